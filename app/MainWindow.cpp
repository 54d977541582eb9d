#include "app/MainWindow.h"

#include "app/MainWindowForm.h"
#include "app/TestPanel.h"
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "plot/FieldPlot.h"
#include "plot/MtfCurvePlot.h"
#include "plot/TrendPlot.h"
#include "setup/setup.h"
#include "station/StationLink.h"
#include "view/CameraView.h"
#include "view/FieldView.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const char *const plainSheet =
    "QPushButton {border-radius:18px;background-color:rgb(80,80,80);}"
    "QPushButton:hover {background-color:rgb(0,130,200);}"
    "QPushButton:pressed {background-color:rgb(0,80,150);}";

const char *const graySheet =
    "QPushButton {border-radius:18px;background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0 rgb(200, 200, 200), stop:1 rgb(50, 50, 50));}"
    "QPushButton:hover {background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0 rgb(230, 230, 230), stop:1 rgb(80, 80, 80));}"
    "QPushButton:pressed {background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0 rgb(180, 180, 180), stop:1 rgb(30, 30, 30));}";

const char *const colorSheet =
    "QPushButton {border-radius:18px;background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0.25 rgb(200, 50, 50), stop:0.5 rgb(50, 200, 50), stop:0.75 rgb(50, 50, 200));}"
    "QPushButton:hover {background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0.25 rgb(230, 80, 80), stop:0.5 rgb(80, 230, 80), stop:0.75 rgb(80, 80, 230));}"
    "QPushButton:pressed {background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
    "stop:0.25 rgb(180, 30, 30), stop:0.5 rgb(30, 180, 30), stop:0.75 rgb(30, 30, 180));}";

const char *const crossOnSheet =
    "QPushButton {border-radius:18px;background-color:rgb(0,80,150);}"
    "QPushButton:hover {background-color:rgb(0,130,200);}"
    "QPushButton:pressed {background-color:rgb(0,80,150);}";

// One side of the camera view at the given zoom, truncated toward zero.
// Frame sizes and zooms from a hand-edited settings file can make the
// product exceed what a widget can be; it is held at the widget limit.
int viewSide(int frameSide, double zoom)
{
    const double side = std::trunc(double(frameSide) * zoom);
    if (!(side > 0.0))
        return 0;
    return side < double(QWIDGETSIZE_MAX) ? int(side) : QWIDGETSIZE_MAX;
}

QLabel *statusLabel(const char *name, int width, const QString &text)
{
    auto *label = new QLabel();
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(width, 20);
    label->setText(text);
    label->setFont(QFont("Meiryo UI", 9, -1, false));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The fps tooltip's line on how the pictures are made from the camera's frames.
QString decodingText(CapturedFrame::Decoding decoding)
{
    switch (decoding) {
    case CapturedFrame::Decoding::Backend:
        return QStringLiteral("Frames: pixels as OpenCV's capture backend gives them");
    case CapturedFrame::Decoding::JpegGray:
        return QStringLiteral("Frames: MJPG decoded straight to grey (TurboJPEG)");
    case CapturedFrame::Decoding::JpegColor:
        return QStringLiteral("Frames: MJPG decoded to colour (TurboJPEG)");
    case CapturedFrame::Decoding::JpegBgr:
        return QStringLiteral("Frames: MJPG decoded to colour for the recording (TurboJPEG)");
    }
    return QString();
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowForm)
{
    Q_INIT_RESOURCE(lumivex);

    ui->setupUi(this);
    session = new Session(this);
    connect(session, &Session::runStarted, this, &MainWindow::runStarted);
    connect(session, &Session::runStopped, this, &MainWindow::runStopped);
    connect(session, &Session::startFailed, this, &MainWindow::startFailed);
    connect(session, &Session::frameArrived, this, &MainWindow::redraw);
    connect(session, &Session::sourceEnded, this, [this](qint64 framesRead, qint64 framesInHeader) {
        fileEnded = true;
        fileCutShort = framesInHeader > framesRead ? QStringLiteral(" Only %1 of the %2 frames its header names were read: the file is cut short.")
                                                         .arg(framesRead)
                                                         .arg(framesInHeader)
                                                   : QString();
    });
    connect(session, &Session::message, statusBar(), [this](const QString &text) { statusBar()->showMessage(text); });
    // A shortened message's tooltip goes with it (showStatus sets it after).
    connect(statusBar(), &QStatusBar::messageChanged, statusBar(), [this] { statusBar()->setToolTip(QString()); });
    connect(session, &Session::frameTypeRefused, this, [this](const QString &type) {
        statusBar()->showMessage(QString("The camera delivers frames of type %1, which cannot be measured.").arg(type));
    });
    loadSettings();
    // The line's controller and broker, where [STATION] names them.
    station = new StationLink(session, this);
    connect(station, &StationLink::message, statusBar(), [this](const QString &text) { statusBar()->showMessage(text); });
    QString stationError;
    if (!station->start(settings().station, settings().station.listen, settingsFile.writePath(), &stationError))
        statusBar()->showMessage(stationError);
    // A unit's test through the station's link too: the controller's test
    // command and the records to the broker.
    TestPanel *tests = addTestPanel(this, session, settingsFilePath());
    if (tests->testRun())
        station->serveTests(tests->testRun());
    connect(tests, &TestPanel::runMade, station, &StationLink::serveTests);
    updateTitle();
    setStyleSheet("background-color:rgb(90,90,90)");

    initialWindowRect = geometry();
    setMinimumWidth(initialWindowRect.width());
    setMinimumHeight(initialWindowRect.height());

    cameraView = new CameraView(this);
    cameraView->setObjectName(QStringLiteral("cameraView"));
    cameraView->setStyleSheet("background-color:rgb(0,0,0); border:0px;");
    cameraView->setFixedSize(viewSide(frameWidth, 1.0), viewSide(frameHeight, 1.0));

    struct OverlaySpec {
        RoiObject **member;
        const char *objectName;
        QColor text;
        const char *name;
        QColor fill;
    };
    const OverlaySpec overlays[] = {
        {&whiteRoi, "whiteRoi", QColor(0, 0, 0), "White", QColor(255, 255, 255)},
        {&blackRoi, "blackRoi", QColor(255, 255, 255), "Black", QColor(0, 0, 0)},
        {&measureRoi, "measureRoi", QColor(0, 0, 0), "Measure", QColor(200, 200, 0)},
    };
    for (const OverlaySpec &o : overlays) {
        auto *roi = new RoiObject(cameraView);
        roi->setObjectName(QLatin1String(o.objectName));
        roi->setTextColor(o.text.red(), o.text.green(), o.text.blue());
        roi->setName(QString::fromLatin1(o.name));
        roi->setColor(o.fill.red(), o.fill.green(), o.fill.blue());
        roi->setEditedHandler([this] { areasEdited(); });
        roi->show();
        *o.member = roi;
    }
    connect(cameraView, &CameraView::wheelZoom, this, &MainWindow::wheelZoom);
    // The worker makes each frame's picture at the size the view shows it.
    connect(cameraView, &CameraView::shownPartChanged, session, &Session::setShownPart);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // Bars only for a picture larger than the view; a smaller one is centred.
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->setWidget(cameraView);
    ui->gridLayout->addWidget(scrollArea, 0, 0);

    trend = new TrendPlot(this);
    trend->plot()->setObjectName(QStringLiteral("trendPlot"));
    connect(session, &Session::bestReset, trend, &TrendPlot::resetBest);
    ui->gridLayout->addWidget(trend->plot(), 0, 1);
    // Beside the plot, while there are several areas: the whole field; under
    // it, while the operator asks for it, an edge area's MTF curve.
    fieldView = new FieldView(this);
    fieldView->setFixedWidth(240);
    mtfCurve = new MtfCurvePlot(this);
    mtfCurve->setObjectName(QStringLiteral("mtfCurvePlot"));
    mtfCurve->setFixedSize(240, 220);
    mtfCurve->hide();
    fieldPlot = new FieldPlot(this);
    fieldPlot->setObjectName(QStringLiteral("fieldPlot"));
    fieldPlot->setFixedSize(240, 300);
    fieldPlot->hide();
    trend->setPixelPitch(settings().pixelPitchUm);
    mtfCurve->setPixelPitch(settings().pixelPitchUm);
    lowestButton = new QPushButton(QStringLiteral("Show lowest"));
    lowestButton->setObjectName(QStringLiteral("pshShowLowest"));
    lowestButton->setCheckable(true);
    lowestButton->setFont(QFont("Meiryo UI", 9, -1, false));
    lowestButton->setFixedHeight(22);
    lowestButton->setFocusPolicy(Qt::NoFocus);
    lowestButton->setToolTip(QStringLiteral("The large number shows the lowest area instead of the first"));
    lowestButton->setStyleSheet(QStringLiteral("QPushButton{color:rgb(255,255,255); background-color:rgb(80,80,80);}"
                                               "QPushButton:checked{background-color:rgb(0,110,0); border:1px solid rgb(160,160,160);}"));
    connect(lowestButton, &QPushButton::clicked, this, &MainWindow::toggleShowLowest);
    auto *areaColumn = new QVBoxLayout;
    areaColumn->addWidget(lowestButton, 0);
    areaColumn->addWidget(fieldView, 1);
    areaColumn->addWidget(fieldPlot, 0);
    areaColumn->addWidget(mtfCurve, 0);
    areaColumn->addStretch(0);
    ui->gridLayout->addLayout(areaColumn, 0, 2);

    for (QPushButton *b : {ui->pshStart, ui->pshStop, ui->pshSetup, ui->pshZoomIn, ui->pshZoomOut,
                           ui->pshDiff, ui->pshFit})
        b->setStyleSheet(plainSheet);
    ui->pshGray->setStyleSheet(graySheet);
    ui->pshColor->setStyleSheet(colorSheet);
    ui->pshCross->setStyleSheet(plainSheet);

    struct ButtonSpec {
        QPushButton *button;
        const char *icon;
        int iconSide;
        const char *toolTip;
    };
    const ButtonSpec buttons[] = {
        {ui->pshStart, ":/images/START", 28, "Start"},
        {ui->pshStop, ":/images/STOP", 28, "Stop"},
        {ui->pshSetup, ":/images/SETUP", 28, "Setup"},
        {ui->pshZoomIn, ":/images/ZOOM_IN", 24, "Zoom in"},
        {ui->pshZoomOut, ":/images/ZOOM_OUT", 24, "Zoom out"},
        {ui->pshDiff, ":/images/DIFF", 24, "100%"},
        {ui->pshFit, ":/images/FIT", 24, "Fit size"},
        {ui->pshGray, ":/images/PALETTE", 28, "Gray image"},
        {ui->pshColor, ":/images/PALETTE", 28, "Color image"},
        {ui->pshCross, ":/images/CROSS", 28, "Cross On/Off"},
    };
    for (const ButtonSpec &b : buttons) {
        b.button->setFixedSize(40, 40);
        b.button->setFlat(true);
        b.button->setIcon(QIcon(QString::fromLatin1(b.icon)));
        b.button->setIconSize(QSize(b.iconSide, b.iconSide));
        b.button->setToolTip(QString::fromLatin1(b.toolTip));
    }
    ui->pshCross->setCheckable(true);

    sizeLabel = statusLabel("sizeLabel", 80, "9999 x 9999");
    zoomLabel = statusLabel("zoomLabel", 50, "100 %");
    fpsLabel = statusLabel("fpsLabel", 60, "0.0 fps");
    clockLabel = statusLabel("clockLabel", 100, "AM 00:00:00");

    clockTimerId = startTimer(1000, Qt::CoarseTimer);

    sizeLabel->setText(QString("%1 x %2").arg(frameWidth).arg(frameHeight));

    const QPixmap logo = QPixmap::fromImage(QImage(":/images/LOGO"))
                             .scaled(80, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    auto *logoLabel = new QLabel();
    logoLabel->setPixmap(logo);

    ui->statusBar->setStyleSheet("background-color:rgb(80,80,80); color:rgb(255,255,255);");
    resetBestButton = new QPushButton(QStringLiteral("Reset best"));
    resetBestButton->setObjectName(QStringLiteral("pshResetBest"));
    largeReadoutButton = new QPushButton(QStringLiteral("Large value"));
    largeReadoutButton->setObjectName(QStringLiteral("pshLargeReadout"));
    largeReadoutButton->setCheckable(true);
    // On, the button shows it in the number's green.
    largeReadoutButton->setStyleSheet(QStringLiteral("QPushButton:checked{background-color:rgb(0,110,0); border:1px solid rgb(160,160,160);}"));
    for (QPushButton *b : {resetBestButton, largeReadoutButton}) {
        b->setFont(QFont("Meiryo UI", 9, -1, false));
        b->setFixedHeight(20);
        b->setFocusPolicy(Qt::NoFocus);
        ui->statusBar->addPermanentWidget(b, 0);
    }
    addFileCommands();
    connect(resetBestButton, &QPushButton::clicked, this, &MainWindow::resetBest);
    connect(largeReadoutButton, &QPushButton::clicked, this, &MainWindow::toggleLargeReadout);
    for (QLabel *label : {sizeLabel, zoomLabel, fpsLabel, clockLabel, logoLabel})
        ui->statusBar->addPermanentWidget(label, 0);
    setupShortcuts();

    // Reset areas: a shortcut anywhere in the window, and the context menu
    // of the picture and of each overlay.
    resetAreasAction = new QAction(QStringLiteral("Reset areas"), this);
    resetAreasAction->setObjectName(QStringLiteral("actResetAreas"));
    resetAreasAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
    connect(resetAreasAction, &QAction::triggered, this, &MainWindow::resetAreas);
    addAction(resetAreasAction);
    auto *addAreaAction = new QAction(QStringLiteral("Add area"), this);
    addAreaAction->setObjectName(QStringLiteral("actAddArea"));
    connect(addAreaAction, &QAction::triggered, this, &MainWindow::addArea);
    // The picture's menu is the view's: a scroll area hands its viewport's
    // context menu events to itself, so a menu of the viewport never opens.
    for (QWidget *w : {static_cast<QWidget *>(cameraView), static_cast<QWidget *>(whiteRoi),
                       static_cast<QWidget *>(blackRoi), static_cast<QWidget *>(measureRoi)}) {
        w->addAction(resetAreasAction);
        offerActionsMenu(w);
    }
    cameraView->addAction(addAreaAction);
    addKindSwitch(measureRoi, session->areas().measures.value(0).kind);
    addAreaButton = new QPushButton(QStringLiteral("Add area"));
    addAreaButton->setObjectName(QStringLiteral("pshAddArea"));
    addAreaButton->setFont(QFont("Meiryo UI", 9, -1, false));
    addAreaButton->setFixedHeight(28);
    addAreaButton->setFocusPolicy(Qt::NoFocus);
    addAreaButton->setStyleSheet(plainSheet);
    addAreaButton->setToolTip(QStringLiteral("Add a measurement area (right-click one to remove it)"));
    connect(addAreaButton, &QPushButton::clicked, this, &MainWindow::addArea);
    // In the button row, after the cross-hair: the status bar has no room.
    ui->horizontalLayout_2->insertWidget(ui->horizontalLayout_2->indexOf(ui->pshCross) + 1, addAreaButton);
    addFindChart();
    for (int i = 1; i < session->areas().measures.size(); ++i)
        addMoreOverlay(i - 1);
    placeOverlays();
    trend->setAreas(session->areas().measures);

    // The read-out as the operator left it; the cross-hair always starts off.
    trend->setLargeReadout(settings().largeValue);
    largeReadoutButton->setChecked(settings().largeValue);
    lowestButton->setChecked(showLowest);

    initialLayoutRect = ui->gridLayoutWidget->geometry();
    fitValuePanel();
    applyZoom();
    restoreWindowPlace();
    // A recording that plays brings its areas, and the operator's come back
    // with another source: the overlays show what the session measures.
    connect(session, &Session::areasReplaced, this, [this] {
        if (session->recordedAreasFrame().isValid())
            applyFrameSize(session->recordedAreasFrame().width(), session->recordedAreasFrame().height());
        showAreas(session->areas());
    });
    // A missing file, missing keys or unusable values: the values in use
    // are written at once.
    saveSettings();
}

MainWindow::~MainWindow()
{
    closing = true;
    // No event loop runs from here on: the run ends now, or is left to a
    // camera that hangs.
    session->stopNow(Capture::stopWaitMs);
    session->disconnect(this);
    stopRecording();
    saveSettings();
    delete ui;
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != clockTimerId)
        return;
    if (running()) {
        const double displayRate = tickClock.isValid() && tickClock.elapsed() > 0
                          ? shownSinceTick * 1000.0 / double(tickClock.elapsed())
                          : 0.0;
        shownSinceTick = 0;
        tickClock.start();
        QString decoding = decodingText(frameDecoding);
        if (frameDecoding != CapturedFrame::Decoding::Backend)
            decoding += QStringLiteral("\nCorrupt frames dropped: %1").arg(corruptFrames);
        fpsLabel->setToolTip(QString("Camera: %1 fps\nShown: %2 fps\nSkipped frames: %3\n%4")
                                 .arg(cameraRate, 0, 'f', 1)
                                 .arg(displayRate, 0, 'f', 1)
                                 .arg(session->skippedFrames())
                                 .arg(decoding));
    }
    const QString now = QLocale::system().toString(QDateTime::currentDateTime(), "AP h:mm:ss");
    if (clockLabel->text() != now)
        clockLabel->setText(now);
}

void MainWindow::resizeEvent(QResizeEvent *)
{
    if (initialLayoutRect.isNull())
        return;
    ui->gridLayoutWidget->resize(initialLayoutRect.width() + (width() - initialWindowRect.width()),
                                 initialLayoutRect.height() + (height() - initialWindowRect.height()));
    fitValuePanel();
}

void MainWindow::fitValuePanel()
{
    // The field column's width is not the panel's to grow into, nor is the
    // room the picture needs to stay a picture (a sixth of the layout, and
    // no less than 160 pixels).
    const int column = fieldColumnShown ? fieldColumnWidth() : 0;
    const int room = ui->gridLayoutWidget->width();
    const int picture = std::max(160, room / 6) + ui->gridLayout->horizontalSpacing();
    trend->fitWindow(size(), 300 + std::max(0, width() - initialWindowRect.width() - column) / 4,
                     room - column - picture);
}

QString MainWindow::sourceName() const
{
    if (settings().useVideoFile)
        return QFileInfo(settings().videoFile).fileName();
    return cameraDescription(settings().deviceNo);
}

void MainWindow::updateTitle()
{
    const QString description = sourceName() + (settings().useVideoFile && settings().videoLoop ? QStringLiteral(" (loop)") : QString());
    setWindowTitle(QString("Lumivex [%1 x %2] - %3").arg(frameWidth).arg(frameHeight).arg(description));
}

void MainWindow::applyZoom()
{
    zoomLabel->setText(QString("%1 %").arg(scale * 100, 3, 'f', 0, QLatin1Char(' ')));
    cameraView->setFixedSize(viewSide(frameWidth, scale), viewSide(frameHeight, scale));
    cameraView->setScale(scale, scale);
    for (RoiObject *roi : {whiteRoi, blackRoi, measureRoi})
        roi->setScale(scale, scale);
    for (RoiObject *roi : moreRois)
        roi->setScale(scale, scale);
}

bool MainWindow::startCapture()
{
    measureAreas(areasOnScreen());
    if (!running()) {
        applyZoom();
        trend->reset();
    }
    switch (session->start()) {
    case Session::Start::Started:
    case Session::Start::Queued:
        return true;
    case Session::Start::Running:
        return false;
    case Session::Start::Failed:
        startFailed();
        return false;
    }
    return false;
}

void MainWindow::startFailed()
{
    const Session::StartError &error = session->startError();
    if (error.kind == Session::StartError::DeviceOpen) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumivex"), error.text, QMessageBox::Ok, this);
        box.setInformativeText(error.detail);
        box.exec();
    }
    else if (!error.text.isEmpty())
        reportFailure(error.text, {settings().videoFile});
}

// The camera is open and its loop about to start: nothing of it shown yet.
void MainWindow::runStarted()
{
    // A run the session started again on its own (after Setup) begins a
    // curve of its own too.
    trend->reset();
    // What the status bar said of the last run is over.
    statusBar()->clearMessage();
    lastReadings.clear();
    fileEnded = false;
    shownSinceTick = 0;
    tickClock.start();
    cameraRate = 0;
    frameDecoding = CapturedFrame::Decoding::Backend;
    corruptFrames = 0;
    showCameraRate(0);
    trend->showStarted();
    fieldView->setStopped(false);
    // No curve of this run's yet.
    curves.clear();
    showCurve();
    const bool formatSaid = noteDeliveredFormat(session->acceptedSize());
    noteRefusedControls(session->refusedControls(), formatSaid);
}

void MainWindow::stopCapture()
{
    session->stop();
}

void MainWindow::runStopped()
{
    // Nothing shown from here on is live: the last number stays, marked.
    trend->showStopped();
    fieldView->setStopped(true);
    fpsLabel->setText(QStringLiteral("stopped"));
    fpsLabel->setToolTip(QString());
    stopRecording();
    if (std::exchange(fileEnded, false))
        statusBar()->showMessage(QStringLiteral("End of %1: %2 readings kept. Start plays it again.")
                                     .arg(QFileInfo(settings().videoFile).fileName())
                                     .arg(session->readings().size())
                                 + fileCutShort);
}

void MainWindow::redraw(const CapturedFrame &frame, const QVector<TimedReading> &readings)
{
    showFrame(frame, readings);
}

void MainWindow::showFrame(const CapturedFrame &frame, const QVector<TimedReading> &readings)
{
    if (!frame.picture.isNull()) {
        if (frame.picture.width() != frameWidth || frame.picture.height() != frameHeight) {
            noteDeliveredFormat(frame.picture.size());
            applyFrameSize(frame.picture.width(), frame.picture.height());
        }
        cameraView->setImage(frame.picture, frame.shown);
        ++shownSinceTick;
        frameDecoding = frame.decoding;
        corruptFrames = frame.corruptFrames;
    }
    // A frame measured before the areas last changed keeps the readings
    // shown until one measured with the areas on screen comes.
    if (session->measuredWithTheAreas(frame.reading)) {
        if (finding())
            showEdges(frame.reading);
        else
            showField(frame);
        lastReadings = frame.reading.readings;
        curves = frame.reading.curves;
        showCurve();
    }
    const int shownArea = chooseShownArea();
    // Without new readings: the picture kept after Stop, measured again.
    if (readings.isEmpty() && !running())
        trend->showReading(lastReadings.value(shownArea));
    else
        trend->addReadings(finding() ? shownEdgeReadings(readings) : readings, areaBest(shownArea));
    showCameraRate(frame.cameraFps);
}

void MainWindow::showCameraRate(double fps)
{
    cameraRate = fps;
    fpsLabel->setText(QString("%1 fps").arg(cameraRate, 3, 'f', 1, QLatin1Char(' ')));
}

// The camera gives another frame size than asked: say so (true when it was
// said). The picture is then shown, and the areas scaled, at the size it has.
bool MainWindow::noteDeliveredFormat(const QSize &size)
{
    if (!size.isValid() || size == QSize(frameWidth, frameHeight))
        return false;
    if (settings().useVideoFile) {
        statusBar()->showMessage(QString("The video file is %1 x %2.").arg(size.width()).arg(size.height()));
        return true;
    }
    statusBar()->showMessage(QString("The camera gives %1 x %2 instead of the %3 x %4 asked.")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(frameWidth)
                                 .arg(frameHeight));
    return true;
}

// The camera runs on without the controls it did not take; the operator
// learns which, after what was just said about the format, if anything.
void MainWindow::noteRefusedControls(const QStringList &refused, bool afterFormat)
{
    if (refused.isEmpty())
        return;
    const QString text = QString("The camera does not take the %1 set in Setup.").arg(refused.join(", "));
    statusBar()->showMessage(afterFormat ? statusBar()->currentMessage() + ' ' + text : text);
}

void MainWindow::on_pshStart_clicked()
{
    startCapture();
}

void MainWindow::toggleRun()
{
    if (running())
        stopCapture();
    else
        startCapture();
}

void MainWindow::resetBest()
{
    session->resetBest();
}

void MainWindow::toggleShowLowest()
{
    showLowest = !showLowest;
    lowestButton->setChecked(showLowest);
    chooseShownArea();
    saveSettings();
}

void MainWindow::toggleLargeReadout()
{
    trend->setLargeReadout(!trend->largeReadout());
    // The panel's new width at once, not with the next layout pass.
    ui->gridLayout->activate();
    largeReadoutButton->setChecked(trend->largeReadout());
    saveSettings();
}

// Keys for the hands that hold the lens; each button's tooltip names its key.
void MainWindow::setupShortcuts()
{
    struct Key {
        QKeySequence keys;
        QPushButton *button; // its tooltip names the key
        void (MainWindow::*command)();
    };
    const Key keys[] = {
        {QKeySequence(Qt::Key_F5), ui->pshStart, &MainWindow::on_pshStart_clicked},
        {QKeySequence(Qt::SHIFT + Qt::Key_F5), ui->pshStop, &MainWindow::on_pshStop_clicked},
        {QKeySequence(Qt::Key_Plus), ui->pshZoomIn, &MainWindow::on_pshZoomIn_clicked},
        {QKeySequence(Qt::Key_Minus), ui->pshZoomOut, &MainWindow::on_pshZoomOut_clicked},
        {QKeySequence(Qt::Key_0), ui->pshDiff, &MainWindow::on_pshDiff_clicked},
        {QKeySequence(Qt::Key_F), ui->pshFit, &MainWindow::on_pshFit_clicked},
        {QKeySequence(Qt::Key_R), resetBestButton, &MainWindow::resetBest},
        {QKeySequence(Qt::Key_L), largeReadoutButton, &MainWindow::toggleLargeReadout},
    };
    connect(new QShortcut(QKeySequence(Qt::Key_Space), this), &QShortcut::activated, this, &MainWindow::toggleRun);
    for (const Key &k : keys) {
        auto *shortcut = new QShortcut(k.keys, this);
        connect(shortcut, &QShortcut::activated, this, k.command);
        QString names = k.keys.toString(QKeySequence::NativeText);
        if (k.button == ui->pshStart || k.button == ui->pshStop)
            names += QStringLiteral(", Space");
        const QString name = k.button->toolTip().isEmpty() ? k.button->text() : k.button->toolTip();
        k.button->setToolTip(QString("%1 (%2)").arg(name, names));
    }
}

void MainWindow::on_pshStop_clicked()
{
    stopCapture();
}

void MainWindow::on_pshZoomIn_clicked()
{
    stepZoom(1);
}

void MainWindow::on_pshZoomOut_clicked()
{
    stepZoom(-1);
}

void MainWindow::on_pshDiff_clicked()
{
    setZoomTenths(10);
}

void MainWindow::stepZoom(int steps)
{
    setZoomTenths(SettingsFile::zoomTenths(scale) + steps);
}

void MainWindow::wheelZoom(int steps, const QPointF &at)
{
    const double before = scale;
    const QPoint onScreen = cameraView->mapTo(scrollArea->viewport(), at.toPoint());
    stepZoom(steps);
    // The view has its new size and the scroll bars their new ranges: put
    // the point back under the pointer (a picture smaller than the room
    // stays centred, its bars having no range).
    const QPointF moved = at * (scale / before);
    scrollArea->horizontalScrollBar()->setValue(int(std::lround(moved.x() - onScreen.x())));
    scrollArea->verticalScrollBar()->setValue(int(std::lround(moved.y() - onScreen.y())));
}

void MainWindow::setZoomTenths(int tenths)
{
    scale = qBound(SettingsFile::minZoomTenths, tenths, SettingsFile::maxZoomTenths) / 10.0;
    applyZoom();
    saveSettings();
}

void MainWindow::on_pshFit_clicked()
{
    // A picture that fits needs no scroll bars: the whole view is its room.
    const QSize room = scrollArea->maximumViewportSize();
    const double availW = room.width();
    const double availH = room.height();
    const double fitW = 1 / (frameWidth / availW);
    const double fitH = 1 / (frameHeight / availH);
    const double m = fitH > fitW ? fitW : fitH;
    // The largest tenth not above m. A zero or negative frame size gives no
    // usable fit (NaN or infinity).
    const double tenths = std::floor(10 * m);
    setZoomTenths(tenths >= SettingsFile::minZoomTenths ? int(qMin(tenths, double(SettingsFile::maxZoomTenths)))
                                                        : SettingsFile::minZoomTenths);
}

void MainWindow::on_pshGray_clicked()
{
    changeDisplayMode(Capture::Gray);
}

void MainWindow::on_pshColor_clicked()
{
    changeDisplayMode(Capture::Color);
}

// Stored for the next Start; a running worker takes it from its next frame.
void MainWindow::changeDisplayMode(int mode)
{
    session->setDisplayMode(mode);
    applyZoom();
    saveSettings();
}

void MainWindow::on_pshCross_toggled(bool checked)
{
    ui->pshCross->setStyleSheet(checked ? crossOnSheet : plainSheet);
    cameraView->setCross(checked);
    cameraView->viewport()->repaint();
}

void MainWindow::on_pshSetup_clicked()
{
    SettingsFile::Values v = settings();
    auto *dialog = new setup(this);
    dialog->setModal(true);
    dialog->setValues(v.deviceNo, v.frameWidth, v.frameHeight, v.frameRate);
    dialog->setCameraControls(v.controls);
    dialog->setPixelPitch(v.pixelPitchUm);
    dialog->setVideoFile(v.videoFile, v.videoLoop, v.useVideoFile);
    QString file;
    bool loop = v.videoLoop;
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!accepted) {
        delete dialog;
        return;
    }
    v.pixelPitchUm = dialog->pixelPitch();
    trend->setPixelPitch(v.pixelPitchUm);
    mtfCurve->setPixelPitch(v.pixelPitchUm);
    v.controls = dialog->cameraControls();
    if (dialog->videoFileChosen(file, loop)) {
        v.videoLoop = loop;
        videoLoopAction->setChecked(loop);
        delete dialog;
        session->setSettings(v);
        saveSettings();
        // Plays it at once, as the Files menu does; a file that cannot be
        // played is named and changes nothing.
        playVideoFile(file);
        return;
    }
    int width = v.frameWidth;
    int height = v.frameHeight;
    dialog->getValues(v.deviceNo, width, height, v.frameRate);
    delete dialog;
    // A camera picked in Setup replaces a video file, and its areas are the
    // operator's own again (the session's rule). The areas keep the frame
    // they were set on, so that they cover the same parts of a picture of
    // any size.
    v.useVideoFile = false;
    v.frameWidth = width;
    v.frameHeight = height;
    session->setSettings(v);
    applyFrameSize(width, height);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The number always belongs to the areas on screen, a moving one too.
    if (event->buttons() & Qt::LeftButton)
        measureAreas(areasOnScreen());
}

void MainWindow::applyFrameSize(int width, int height)
{
    const QSize from(frameWidth, frameHeight);
    const QSize to(width, height);
    const bool changed = from != to && !to.isEmpty();
    if (changed) {
        frameWidth = width;
        frameHeight = height;
        placeOverlays();
    }
    sizeLabel->setText(QString("%1 x %2").arg(frameWidth).arg(frameHeight));
    updateTitle();
    applyZoom();
    if (changed)
        areasEdited();
    else
        saveSettings();
}

AreaSet MainWindow::areasOnScreen() const
{
    const QSize frame(frameWidth, frameHeight);
    const auto placed = [&](const PlacedArea &asSet, const RoiObject *roi) {
        const QRect shown = roi ? roi->imageRect() : asSet.on(frame);
        return asSet.on(frame) == shown ? asSet : PlacedArea{shown, frame};
    };
    AreaSet set = session->areas();
    set.white = placed(set.white, whiteRoi);
    set.black = placed(set.black, blackRoi);
    for (int i = 0; i < set.measures.size(); ++i)
        set.measures[i].place = placed(set.measures[i].place, measureOverlay(i));
    return set;
}

RoiObject *MainWindow::measureOverlay(int index) const
{
    return index == 0 ? measureRoi : moreRois.value(index - 1);
}

void MainWindow::areasEdited()
{
    measureAreas(areasOnScreen());
    trend->setAreas(trendAreas());
    saveSettings();
}

bool MainWindow::measureAreas(const AreaSet &areas)
{
    // A drag that moved nothing (over the window's background, or an
    // overlay let go where it was) changes no reading.
    if (areas == session->areas())
        return false;
    // The session measures a picture kept after Stop again (frameArrived)
    // and starts the best again.
    session->setAreas(areas);
    return true;
}

void MainWindow::resetAreas()
{
    // While finding, the operator's own areas come back as they were.
    if (finding()) {
        setFindingShown(false);
        return;
    }
    const QSize frame(frameWidth, frameHeight);
    const AreaSet defaults = defaultChartAreas(frame);
    AreaSet set = session->areas();
    set.white = {defaults.white.rect, frame};
    set.black = {defaults.black.rect, frame};
    for (int i = 0; i < set.measures.size(); ++i) {
        MeasureArea &area = set.measures[i];
        area.place = {i == 0 ? defaults.measures[0].place.rect : MeasureArea::defaultPlace(i, frame), frame};
        // A place's name goes with the place: a name of the default layout
        // becomes that of the area's new place; one of the operator's stays.
        for (int place = 0; place <= MeasureArea::defaultPlaces; ++place) {
            if (area.name == MeasureArea::defaultName(place))
                area.name.clear();
        }
    }
    measureAreas(set);
    placeOverlays();
    areasEdited();
}
