#include "app/MainWindow.h"

#include "app/MainWindowForm.h"
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "plot/TrendPlot.h"
#include "setup/setup.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimerEvent>

#include <qcustomplot.h>

#include <cmath>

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

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowForm)
{
    Q_INIT_RESOURCE(lumivex);

    ui->setupUi(this);
    loadSettings();
    updateTitle();
    setStyleSheet("background-color:rgb(90,90,90)");

    initialWindowRect = geometry();
    setMinimumWidth(initialWindowRect.width());
    setMinimumHeight(initialWindowRect.height());

    cameraView = new CameraView(this);
    cameraView->setStyleSheet("background-color:rgb(0,0,0); border:0px;");
    cameraView->setFixedSize(viewSide(frameWidth, 1.0), viewSide(frameHeight, 1.0));

    struct OverlaySpec {
        RoiObject **member;
        QColor text;
        const char *name;
        QColor fill;
        QRect area;
    };
    const OverlaySpec overlays[] = {
        {&whiteRoi, QColor(0, 0, 0), "White", QColor(255, 255, 255), whiteArea},
        {&blackRoi, QColor(255, 255, 255), "Black", QColor(0, 0, 0), blackArea},
        {&measureRoi, QColor(0, 0, 0), nullptr, QColor(200, 200, 0), measureArea},
    };
    for (const OverlaySpec &o : overlays) {
        auto *roi = new RoiObject(cameraView);
        roi->setTextColor(o.text.red(), o.text.green(), o.text.blue());
        if (o.name)
            roi->setName(QString::fromLatin1(o.name));
        roi->setColor(o.fill.red(), o.fill.green(), o.fill.blue());
        roi->setGeometry(o.area);
        roi->show();
        *o.member = roi;
    }

    scrollArea = new QScrollArea(this);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setWidget(cameraView);
    ui->gridLayout->addWidget(scrollArea, 0, 0);

    customPlot = TrendPlot::build(this, &valueText);
    ui->gridLayout->addWidget(customPlot, 0, 1);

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
    for (QLabel *label : {sizeLabel, zoomLabel, fpsLabel, clockLabel, logoLabel})
        ui->statusBar->addPermanentWidget(label, 0);

    initialLayoutRect = ui->gridLayoutWidget->geometry();
    applyZoom();
}

MainWindow::~MainWindow()
{
    if (captureThread.isRunning())
        stopCapture();
    saveSettings();
    delete ui;
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != clockTimerId)
        return;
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
}

void MainWindow::updateTitle()
{
    const QStringList cameras = cameraDescriptions();
    const QString description =
        deviceNo >= 0 && deviceNo < cameras.size() ? cameras.at(deviceNo) : QString();
    setWindowTitle(QString("Lumivex [%1 x %2] - %3").arg(frameWidth).arg(frameHeight).arg(description));
}

void MainWindow::applyZoom()
{
    zoomLabel->setText(QString("%1 %").arg(scale * 100, 3, 'f', 0, QLatin1Char(' ')));
    cameraView->setFixedSize(viewSide(frameWidth, scale), viewSide(frameHeight, scale));
    cameraView->setScale(scale, scale);
    for (RoiObject *roi : {whiteRoi, blackRoi, measureRoi})
        roi->setScale(scale, scale);
}

bool MainWindow::startCapture()
{
    if (captureThread.isRunning() || deviceNo < 0)
        return false;

    capture = new Capture();
    capture->moveToThread(&captureThread);

    const quint64 run = ++runNumber;
    connect(&captureThread, &QThread::started, capture, &Capture::doWork);
    connect(&captureThread, &QThread::finished, capture, &QObject::deleteLater);
    // Queued across the threads; a frame of an earlier run is dropped here,
    // before anything reads its picture.
    connect(capture, &Capture::Invalidata, this, [this, run](QImage img, double valueMTF, double cycTime) {
        if (run == runNumber)
            redraw(img, valueMTF, cycTime);
    });

    capture->setDisplayMode(displayMode);
    capture->setFrameFormat(frameWidth, frameHeight, frameRate);
    capture->setAreas(whiteRoi->imageRect(), blackRoi->imageRect(), measureRoi->imageRect());
    applyZoom();

    TrendPlot::reset(customPlot);
    startTime.start();

    if (capture->open(deviceNo) == 0) {
        captureThread.start(QThread::InheritPriority);
        return true;
    }

    QMessageBox::warning(this, "Lumivex", "Device open error.", QMessageBox::Ok, QMessageBox::NoButton);
    delete capture;
    capture = nullptr;
    return false;
}

void MainWindow::stopCapture()
{
    if (!captureThread.isRunning() || stopping)
        return;
    stopping = true;
    capture->stop();
    delete capture;
    capture = nullptr;
    captureThread.quit();
    captureThread.wait();
    stopping = false;
}

void MainWindow::redraw(QImage img, double valueMTF, double cycTime)
{
    if (!captureThread.isRunning())
        return;
    cameraView->setImage(img);
    // The view holds its own copy now: the worker may reuse the slot.
    if (capture)
        capture->frameTaken();
    TrendPlot::append(customPlot, valueText, startTime.elapsed() / 1000.0, valueMTF);
    fpsLabel->setText(QString("%1 fps").arg(1000.0 / cycTime, 3, 'f', 1, QLatin1Char(' ')));
}

void MainWindow::on_pshStart_clicked()
{
    startCapture();
}

void MainWindow::on_pshStop_clicked()
{
    stopCapture();
}

void MainWindow::on_pshZoomIn_clicked()
{
    scale = scale + 0.1;
    if (scale > 3.0)
        scale = 3.0;
    applyZoom();
}

void MainWindow::on_pshZoomOut_clicked()
{
    scale = scale - 0.1;
    if (scale < 0.2)
        scale = 0.2;
    applyZoom();
}

void MainWindow::on_pshDiff_clicked()
{
    scale = 1.0;
    applyZoom();
}

void MainWindow::on_pshFit_clicked()
{
    const double availW = scrollArea->width() - scrollArea->verticalScrollBar()->width();
    const double availH = scrollArea->height() - scrollArea->horizontalScrollBar()->height();
    const double fitW = 1 / (frameWidth / availW);
    const double fitH = 1 / (frameHeight / availH);
    const double m = fitH > fitW ? fitW : fitH;
    scale = std::floor(10 * m) / 10;
    // A zero or negative frame size gives no usable fit (NaN or infinity).
    if (!(scale >= 0.2))
        scale = 0.2;
    if (scale > 3.0)
        scale = 3.0;
    applyZoom();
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
    displayMode = mode;
    if (captureThread.isRunning() && capture)
        capture->setDisplayMode(displayMode);
    applyZoom();
}

void MainWindow::on_pshCross_toggled(bool checked)
{
    ui->pshCross->setStyleSheet(checked ? crossOnSheet : plainSheet);
    cameraView->setCross(checked);
    cameraView->repaint();
}

void MainWindow::on_pshSetup_clicked()
{
    auto *dialog = new setup(this);
    dialog->setModal(true);
    dialog->setValues(deviceNo, frameWidth, frameHeight, frameRate);
    if (dialog->exec() == QDialog::Accepted) {
        const bool wasRunning = captureThread.isRunning() && !stopping;
        if (wasRunning)
            stopCapture();
        dialog->getValues(deviceNo, frameWidth, frameHeight, frameRate);
        sizeLabel->setText(QString("%1 x %2").arg(frameWidth).arg(frameHeight));
        updateTitle();
        applyZoom();
        if (wasRunning)
            startCapture();
    }
    delete dialog;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && captureThread.isRunning() && capture)
        capture->setAreas(whiteRoi->imageRect(), blackRoi->imageRect(), measureRoi->imageRect());
}
