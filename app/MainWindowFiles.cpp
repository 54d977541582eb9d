// The window's commands that take results out of the program (readings as
// CSV, a snapshot as PNG) and that bring a video file in as the camera.

#include "app/MainWindow.h"

#include "app/Snapshot.h"
#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "capture/FrameRecorder.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/FittedText.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

// One table drives it: each row becomes an action owned by the window. The rows for Loop and
// Record must stay in the table, because videoLoopAction and `record` are set only when the loop
// meets them and are used without a null check afterwards. The session must exist before this
// runs, since the loop setting is read from it.
void MainWindow::addFileCommands()
{
    struct Command {
        const char *text;
        const char *name;
        QKeySequence keys;
        // The command also identifies the row: the comparisons in the loop below go by this
        // pointer, so texts, keys and order can change without touching them.
        void (MainWindow::*command)();
    };
    const Command commands[] = {
        {"Save readings as CSV\u2026", "actSaveReadings", QKeySequence(Qt::CTRL + Qt::Key_S), &MainWindow::saveReadingsAs},
        {"Save snapshot as PNG\u2026", "actSnapshot", QKeySequence(Qt::CTRL + Qt::Key_P), &MainWindow::saveSnapshotAs},
        {"Play video file\u2026", "actPlayFile", QKeySequence(Qt::CTRL + Qt::Key_O), &MainWindow::chooseVideoFile},
        {"Loop video file", "actVideoLoop", QKeySequence(Qt::CTRL + Qt::Key_L), &MainWindow::toggleVideoLoop},
        {"Record", "actRecord", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_R), &MainWindow::toggleRecording},
    };
    auto *menu = new QMenu(this);
    QAction *record = nullptr;
    for (const Command &c : commands) {
        auto *action = new QAction(QString::fromUtf8(c.text), this);
        action->setObjectName(QLatin1String(c.name));
        action->setShortcut(c.keys);
        // triggered, not toggled: it comes from a click or a key but not from setChecked(), so
        // showing the setting in the loop action never runs toggleVideoLoop() a second time.
        connect(action, &QAction::triggered, this, c.command);
        // On the window, so that the keys work while the menu is closed.
        addAction(action);
        // Record gets a button of its own in place of a menu entry; its action stays on the window
        // for the key and the tooltip.
        if (c.command == &MainWindow::toggleRecording) {
            record = action;
        } else {
            menu->addAction(action);
            if (c.command == &MainWindow::toggleVideoLoop)
                menu->insertSeparator(action);
        }
        if (c.command == &MainWindow::toggleVideoLoop)
            videoLoopAction = action;
    }
    videoLoopAction->setCheckable(true);
    videoLoopAction->setChecked(settings().videoLoop);

    filesButton = new QPushButton(QStringLiteral("Files"));
    filesButton->setObjectName(QStringLiteral("pshFiles"));
    filesButton->setMenu(menu);
    filesButton->setToolTip(QStringLiteral("Readings, snapshot and video files"));
    recordButton = new QPushButton(QStringLiteral("Record"));
    recordButton->setObjectName(QStringLiteral("pshRecord"));
    recordButton->setCheckable(true);
    // While recording the button is red, whatever the status bar says.
    recordButton->setStyleSheet(QStringLiteral("QPushButton:checked{background-color:rgb(190,0,0); border:1px solid rgb(160,160,160);}"));
    recordButton->setToolTip(QStringLiteral("Record (%1)").arg(record->shortcut().toString(QKeySequence::NativeText)));
    // The button shows the recording's state; a click asks the action.
    connect(recordButton, &QPushButton::clicked, this, [this] {
        // A checkable button has already flipped itself when clicked arrives. It is put back to
        // the true state first, so that a cancelled dialog or a failed start leaves it unchecked;
        // startRecording() and stopRecording() set it when the state really changes.
        recordButton->setChecked(recording());
        toggleRecording();
    });
    for (QPushButton *b : {filesButton, recordButton}) {
        b->setFont(QFont("Meiryo UI", 9, -1, false));
        b->setFixedHeight(20);
        // Otherwise a click could take the keyboard focus, and the space bar would then press the
        // button again.
        b->setFocusPolicy(Qt::NoFocus);
        statusBar()->addPermanentWidget(b, 0);
    }
}

// The window keeps one failure box, found again by its object name. A second failure while it is
// open replaces its text, so repeated failures do not pile up boxes. show() returns at once, where
// exec() would hold the caller until the operator answers.
void MainWindow::reportFailure(const QString &text, const QStringList &paths)
{
    showStatus(text, paths);
    auto *box = findChild<QMessageBox *>(QStringLiteral("msgFailure"));
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumivex"), text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("msgFailure"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
}

// Shortens only when three things hold: the bar is visible, the text names at least one of
// `paths`, and the text is wider than the room. Otherwise the message goes out unchanged.
void MainWindow::showStatus(const QString &text, const QStringList &paths)
{
    QStatusBar *bar = statusBar();
    // The message's room: up to the first of the widgets on the right. Not
    // known before the window is shown; nothing is shortened then.
    int room = bar->width();
    // The leftmost visible child that does not start at the left edge limits the room. With a bar
    // 800 pixels wide and widgets at 500 and 620, the room is 500, and 484 after the margin below.
    for (const QWidget *w : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && w->x() > 0)
            room = std::min(room, w->x());
    }
    room -= 16;
    const QFontMetrics metrics(bar->font());
    QString shown = text;
    QStringList named;
    for (const QString &path : paths) {
        // Paths are matched in their native spelling, so a caller must put them through
        // toNativeSeparators() in its text too. One the text does not name is dropped, or it would
        // take a share of the room for nothing; startRecording() passes such a path when its
        // message names only the video.
        if (text.contains(QDir::toNativeSeparators(path)))
            named << QDir::toNativeSeparators(path);
    }
    if (bar->isVisible() && !named.isEmpty() && metrics.horizontalAdvance(text) > room) {
        QString rest = text;
        for (const QString &path : named)
            rest.remove(path);
        // What the fixed words leave is shared equally: with 484 pixels of room, 184 of them for
        // the words and two paths, each path gets 150. The lower limit of four average characters
        // keeps the share positive when the words alone fill the room.
        const int each = std::max(metrics.averageCharWidth() * 4,
                                  (room - metrics.horizontalAdvance(rest)) / int(named.size()));
        for (const QString &path : named)
            shown.replace(path, FittedText::shortenedPath(path, metrics, each));
    }
    bar->showMessage(shown);
    // Cleared when the message fits, so that the tooltip of an earlier, shortened message does not
    // stay behind.
    bar->setToolTip(shown == text ? QString() : text);
}

QString MainWindow::defaultFileName(const QString &kind, const QString &suffix, const QDateTime &when)
{
    // The time is written with hyphens because Windows allows no colons in file names. The arg()
    // with several strings fills all places in one pass, so a percent sign in `kind` is not taken
    // for another place.
    return QStringLiteral("Lumivex-%1-%2.%3")
        .arg(kind, when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), suffix);
}

// In the folder of the last file, else the documents folder.
QString MainWindow::defaultPath(const QString &kind, const QString &suffix) const
{
    QString folder = lastFolder;
    // The folder may have been deleted, or its drive removed, since it was last used.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(defaultFileName(kind, suffix, QDateTime::currentDateTime()));
}

bool MainWindow::saveReadings(const QString &path)
{
    // Checked before the file is opened, so that an empty run cannot replace an earlier file with
    // one that has no readings.
    if (session->readings().isEmpty()) {
        statusBar()->showMessage(QStringLiteral("No readings to save yet: start a run first."));
        return false;
    }
    QString error;
    if (!session->readings().writeCsv(path, &error)) {
        reportFailure(error + QStringLiteral(" The readings are kept; save them elsewhere."), {path});
        return false;
    }
    // Only a successful save moves the folder where the next dialog starts; after a failure it
    // stays at the last one that worked.
    lastFolder = QFileInfo(path).absolutePath();
    showStatus(QStringLiteral("Saved %1 readings to %2.").arg(session->readings().size()).arg(QDir::toNativeSeparators(path)),
               {path});
    return true;
}

bool MainWindow::saveSnapshot(const QString &path)
{
    const QImage picture = cameraView->image();
    if (picture.isNull()) {
        statusBar()->showMessage(QStringLiteral("No picture to save yet: start a run first."));
        return false;
    }
    QVector<Snapshot::Area> areas;
    QVector<Snapshot::Measured> measured;
    if (finding()) {
        // The found edges, each with its newest reading, in place of the
        // operator's areas, which are not measured meanwhile.
        for (int i = 0; i < lastEdges.size(); ++i) {
            const EdgePlace &edge = lastEdges[i];
            // Areas and readings are appended in step, so the last field, `i`, is also the place
            // of this edge's entry in `measured`. lastReadings holds the edges' readings in the
            // same order while finding.
            areas.append({edge.rect, QColor(255, 255, 170), QColor(0, 0, 0), edge.name, i});
            measured.append({edge.name, lastReadings.value(i), areaBest(i), AreaKind::Edge, settings().pixelPitchUm});
        }
    } else {
        // The white and black areas are drawn without an index, as they have no entry in
        // `measured`.
        for (const RoiObject *roi : {whiteRoi, blackRoi})
            areas.append({roi->imageRect(), roi->color(), roi->textColor(), roi->caption()});
        // The measurement areas as the session measures them, each with its
        // newest reading (none yet for an area added since) and its best.
        QVector<RoiObject *> measureRois = {measureRoi};
        // The first area's overlay, then the further ones, is the session's order. The index `i`
        // therefore fits the column names, the newest readings, the bests and the session's areas
        // alike; another order here would print values beside the wrong areas.
        measureRois += moreRois;
        const QStringList names = ReadingLog::columnNames(session->areas());
        for (int i = 0; i < measureRois.size(); ++i) {
            const RoiObject *roi = measureRois[i];
            areas.append({roi->imageRect(), roi->color(), roi->textColor(), roi->caption(), i});
            measured.append({names.value(i), lastReadings.value(i), session->best(i),
                             session->areas().measures.value(i).kind, settings().pixelPitchUm});
        }
    }
    Snapshot::Context context;
    context.when = QDateTime::currentDateTime();
    context.camera = sourceName();
    const CameraControls &controls = settings().controls;
    // The exposure is a camera setting and says nothing about a file's frames, so for a video file
    // the field is left unset.
    if (!settings().useVideoFile)
        context.exposure = controls.autoExposure ? QStringLiteral("exposure auto")
                                                 : QStringLiteral("exposure %1 ms").arg(controls.exposureMs);
    const QImage image = Snapshot::render(picture, areas, measured, context);
    QString error;
    if (!Snapshot::save(image, path, &error)) {
        reportFailure(error, {path});
        return false;
    }
    lastFolder = QFileInfo(path).absolutePath();
    showStatus(QStringLiteral("Saved the snapshot to %1.").arg(QDir::toNativeSeparators(path)), {path});
    return true;
}

// The file is tried before anything changes: one that does not play leaves
// the run, the source and the settings as they were. A recording of this
// program brings the areas it was measured with: they are used while it
// plays, and the status bar says so; the operator's own stay in the
// settings and come back with the camera.
bool MainWindow::playVideoFile(const QString &path)
{
    // Only its header here: the frames are decoded on the run's own thread.
    FileCamera::Header header;
    QString error;
    if (!FileCamera::readHeader(path, &header, &error)) {
        reportFailure(error, {path});
        return false;
    }
    // The old run is asked to end before the source changes. It may still be stopping when
    // startCapture() is reached below, which then queues the new run behind it.
    stopCapture();
    // The areas on screen are the operator's, a drag's last step included.
    measureAreas(areasOnScreen());
    SettingsFile::Values v = settings();
    // Stored as an absolute path, so that a later program start from another working folder still
    // finds the file.
    v.videoFile = QFileInfo(path).absoluteFilePath();
    v.useVideoFile = true;
    session->setSettings(v);
    lastFolder = QFileInfo(path).absolutePath();
    QString note;
    if (session->recordedAreasFrame().isValid())
        note = QStringLiteral("Areas as recorded, from %1; your own come back with the camera.")
                   .arg(QFileInfo(SettingsFile::areasFilePath(path)).fileName());
    updateTitle();
    // Saved before the start is tried: the file stays the chosen source even if startCapture()
    // returns false.
    saveSettings();
    const bool started = startCapture();
    // Shown last because a new message replaces the one in the bar. When the start failed, the bar
    // is left to what was said about that.
    if (started && !note.isEmpty())
        statusBar()->showMessage(note);
    return started;
}

bool MainWindow::startRecording(const QString &path)
{
    if (recording()) {
        const QString now = session->recordingNow()->path();
        showStatus(QStringLiteral("Already recording to %1.").arg(QDir::toNativeSeparators(now)), {now});
        return false;
    }
    // Without a run, the session starts one and records it from its
    // first frame.
    const bool wasRunning = running();
    if (!wasRunning)
        measureAreas(areasOnScreen());
    QString error;
    bool areasKept = false;
    if (!session->startRecording(path, &error, &areasKept)) {
        // Idle before and after means that the run itself did not start, which startFailed()
        // reports if the session holds a start error. In every other case a run is going and only
        // the recording failed, so the message says that the measurement continues.
        if (!wasRunning && !running()) {
            if (session->startError().kind != Session::StartError::None)
                startFailed();
            return false;
        }
        reportFailure(error + QStringLiteral(" The run goes on without recording."), {path});
        return false;
    }
    lastFolder = QFileInfo(path).absolutePath();
    recordButton->setChecked(true);
    // Areas that could not be written do not fail the command: the video is being recorded, so it
    // returns true and only the message differs.
    showStatus(areasKept ? QStringLiteral("Recording to %1.").arg(QDir::toNativeSeparators(path))
                         : QStringLiteral("Recording to %1, but the areas could not be written to %2.")
                               .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(SettingsFile::areasFilePath(path))),
               {path, SettingsFile::areasFilePath(path)});
    return true;
}

void MainWindow::stopRecording()
{
    // The session hands the recorder over, and the shared pointer keeps it alive while its path,
    // counts and failure are read here. It is null when nothing was being recorded, and then
    // neither message nor button changes.
    const std::shared_ptr<FrameRecorder> recorded = session->stopRecording();
    if (!recorded)
        return;
    const QString name = QDir::toNativeSeparators(recorded->path());
    const QString failure = recorded->failure();
    // The measurement never waits for the encoder; what it could not take is said.
    const QString dropped = recorded->dropped() == 0
                                ? QString()
                                : QStringLiteral(" %1 of the %2 frames measured were dropped: the encoding could not keep up.")
                                      .arg(recorded->dropped())
                                      .arg(recorded->measured());
    // The note on dropped frames is added to either message: a recording can be complete as a file
    // and still lack frames, for example 12 of 600 measured.
    if (failure.isEmpty())
        showStatus(QStringLiteral("Recorded %1 frames to %2.").arg(recorded->frames()).arg(name) + dropped, {name});
    else
        reportFailure(QStringLiteral("The recording to %1 ended early: %2. It holds %3 frames.")
                          .arg(name, failure)
                          .arg(recorded->frames())
                          + dropped,
                      {name});
    recordButton->setChecked(false);
}

void MainWindow::toggleRecording()
{
    if (recording()) {
        stopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record"),
                                                      defaultPath(QStringLiteral("recording"), QStringLiteral("avi")),
                                                      QStringLiteral("AVI videos (*.avi)"));
    // An empty path means that the dialog was cancelled. Whether a run is going is looked up in
    // startRecording(), after the dialog, as that may have changed while it was open.
    if (!path.isEmpty())
        startRecording(path);
}

void MainWindow::toggleVideoLoop()
{
    SettingsFile::Values v = settings();
    // The stored setting is flipped and the action's check mark then follows it, so the two agree
    // whether the command came from the menu, the key or a direct call.
    v.videoLoop = !v.videoLoop;
    session->setSettings(v);
    videoLoopAction->setChecked(v.videoLoop);
    updateTitle();
    saveSettings();
    // Said only while a file is playing, because only then does the change not show at once.
    if (running() && v.useVideoFile)
        statusBar()->showMessage(v.videoLoop ? QStringLiteral("The file loops from the next Start.")
                                           : QStringLiteral("The file stops at its end from the next Start."));
}

void MainWindow::saveReadingsAs()
{
    // The dialog itself asks before an existing file is replaced; saveReadings(), called directly
    // with a path, does not ask.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save readings"),
                                                      defaultPath(QStringLiteral("readings"), QStringLiteral("csv")),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        saveReadings(path);
}

void MainWindow::saveSnapshotAs()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save snapshot"),
                                                      defaultPath(QStringLiteral("snapshot"), QStringLiteral("png")),
                                                      QStringLiteral("PNG pictures (*.png)"));
    if (!path.isEmpty())
        saveSnapshot(path);
}

void MainWindow::chooseVideoFile()
{
    // Given a file's path, the dialog opens in its folder with that file selected. Without an
    // earlier video it starts in the last folder used, and failing that in the movies folder.
    QString start = settings().videoFile.isEmpty() ? lastFolder : settings().videoFile;
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Play file"), start,
        QStringLiteral("Videos and pictures (*.avi *.mp4 *.mkv *.mov *.webm *.png *.jpg *.jpeg *.bmp *.tif *.tiff);;"
                       "All files (*)"));
    if (!path.isEmpty())
        playVideoFile(path);
}
