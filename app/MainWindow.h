#pragma once

#include "session/SettingsFile.h"
#include "capture/FrameHandoff.h"
#include "measure/Areas.h"
#include "session/ReadingLog.h"
#include "session/Session.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QRect>
#include <QThread>

#include <memory>
#include <optional>

class Capture;
class CameraView;
class QAction;
class QDateTime;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class RoiObject;
class StationLink;
class TrendPlot;
class FieldView;
class FieldPlot;
class MtfCurvePlot;
struct MainWindowForm;

// The program's only window: the live picture with its three area overlays,
// the button row, the value read-out with its trend, and the status bar.
// Its measuring session runs the camera and keeps the readings; the window
// forwards the operator's commands to it and shows what it emits.
// Everything here runs on the GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Where the settings are written (SettingsFile::forProgram has the rule).
    static QString settingsFilePath();
    // How long the window waits for a frame before it says that none come.
    static constexpr int noFramesMs = Session::noFramesMs;
    // Makes every later window read and write the settings at `path`
    // instead; an empty path restores the normal rule.
    static void setSettingsFilePath(const QString &path);

    // Commands whose results leave the program, or that bring a file in.
    // Each takes its path, so that it runs without a dialog; each says in
    // the status bar what it did, or where and why it failed, and a failure
    // changes nothing else (the run's readings stay, the run goes on).
    // Saves every reading of the current (or last) run as CSV.
    bool saveReadings(const QString &path);
    // Saves the picture shown, its areas, the value, its state and the best as PNG.
    bool saveSnapshot(const QString &path);
    // Plays a video file (or a single picture) in place of the camera, from
    // now on at every Start, until Setup picks a camera again.
    bool playVideoFile(const QString &path);
    // Records the frames of the running run (or, when idle, starts one and
    // records it from its first frame) to a video file, with the settings
    // in use, the areas among them, in SettingsFile::areasFilePath(path) beside it. Ends
    // with the run or with stopRecording().
    bool startRecording(const QString &path);
    void stopRecording();
    bool recording() const { return session->recording(); }
    // Every reading since the last Start.
    const ReadingLog &readings() const { return session->readings(); }
    // The measuring session the window shows: its run, readings and bests,
    // to read. Commands go through the window, which keeps what it shows in
    // step with them.
    const Session &measuringSession() const { return *session; }
    // The station's link: further commands and records are handed to it.
    StationLink *stationLink() const { return station; }
    // "Lumivex-<kind>-2026-12-16_09-41-07.<suffix>"
    static QString defaultFileName(const QString &kind, const QString &suffix, const QDateTime &when);

public slots:
    // Shows the newest frame of the run and the readings since the last.
    void redraw(const CapturedFrame &frame, const QVector<TimedReading> &readings);
    void on_pshStart_clicked();
    void on_pshStop_clicked();
    void on_pshZoomIn_clicked();
    void on_pshZoomOut_clicked();
    void on_pshGray_clicked();
    void on_pshColor_clicked();
    // pshDiff is the 100 % zoom button (its picture is ":/images/DIFF"): the
    // name the form has always given it, kept so that its slot connects.
    void on_pshDiff_clicked();
    void on_pshFit_clicked();
    void on_pshSetup_clicked();
    void on_pshCross_toggled(bool checked);
    // Start when idle, Stop when running.
    void toggleRun();
    void resetBest();
    void toggleLargeReadout();
    // With several areas: the read-out shows the lowest area, named, or
    // the first.
    void toggleShowLowest();
    // A further measurement area at the next free place of the default
    // layout (at most nine in all); removing one that is not the first.
    void addArea();
    void removeArea(RoiObject *roi);
    // The same commands with a file dialog.
    void saveReadingsAs();
    void saveSnapshotAs();
    void chooseVideoFile();
    // Whether a video file starts again at its end, or the run ends there.
    void toggleVideoLoop();
    // Starts recording (asking where) or ends it.
    void toggleRecording();
    // "Find chart": the chart's edges are found and measured in place of the
    // operator's areas, which hide meanwhile, untouched; again, they are back.
    void toggleFinding();

protected:
    void timerEvent(QTimerEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static SettingsFile openSettingsFile();
    void loadSettings();
    // Writes the settings in use, atomically, unless the file holds them
    // already. Runs after every finished change of the operator's and at
    // close, so that no ending of the program loses one.
    void saveSettings();
    // The session's values with the window's own (zoom, read-out, place)
    // put into them, as they are saved.
    SettingsFile::Values currentSettings();
    // What runs are set up with: the session holds it, the window shows it.
    const SettingsFile::Values &settings() const { return session->settings(); }
    // The camera's description or the video file's name.
    QString sourceName() const;
    void updateTitle();
    void applyZoom();
    // The value panel keeps its width at the window's first size and takes a
    // quarter of any width the window gains; the large read-out widens it
    // to its digits.
    void fitValuePanel();
    // The window where the operator left it, on a screen there is now.
    void restoreWindowPlace();
    // Starts a run (or queues it behind a run that is still stopping);
    // false, said to the operator where there is something to say, when none
    // starts.
    bool startCapture();
    // Asks the run to end; the session says when it has.
    void stopCapture();
    bool running() const { return session->running(); }
    void runStarted();
    void runStopped();
    void startFailed();
    void changeDisplayMode(int mode);
    // Shows one frame: its picture (if any) and the readings since the last.
    void showFrame(const CapturedFrame &frame, const QVector<TimedReading> &readings);
    bool noteDeliveredFormat(const QSize &size);
    void noteRefusedControls(const QStringList &refused, bool afterFormat);
    void showCameraRate(double fps);
    void setupShortcuts();
    QString defaultPath(const QString &kind, const QString &suffix) const;
    // Puts the file commands into the status bar and their keys on the window.
    void addFileCommands();
    // A failure to read or write: in the status bar, and in a message box
    // that does not hold up the run. `paths` as in showStatus.
    void reportFailure(const QString &text, const QStringList &paths = {});
    // A status message. The files it names (`paths`, as written in it) are
    // shortened in their middle where the whole does not fit the status
    // bar, each keeping its file name; the whole message is then the
    // status bar's tooltip.
    void showStatus(const QString &text, const QStringList &paths = {});

    // The zoom in whole tenths, held in 0.2 ... 3.0: buttons, wheel and Fit
    // all end here, so 100 % is exactly 1.0 again after any steps.
    void setZoomTenths(int tenths);
    void stepZoom(int steps);
    // Zooms by wheel notches, keeping the picture's point under the pointer
    // (`at`, in the view's pixels) where it is on the screen.
    void wheelZoom(int steps, const QPointF &at);

    // The frame size changed (Setup, or a camera that delivers another size
    // than asked): stores it, carries the areas to the same parts of the
    // picture, updates view, size label and title, and saves.
    void applyFrameSize(int width, int height);
    // The areas were changed (a drag ended, Reset areas, a new frame size):
    // a running worker measures them from its next frame, and they are saved.
    void areasEdited();
    // Puts the areas back at their defaults for the current frame size.
    void resetAreas();
    // Measures and shows `areas` in place of those before (a recording's, or
    // the operator's own back), with an overlay for each.
    void showAreas(const AreaSet &areas);
    // An overlay for further area `index` (0 = the second measurement area).
    void addMoreOverlay(int index);
    // Every overlay at its area's place on the frame size shown.
    void placeOverlays();
    // The "Find chart" button and its key, in the button row after "Add area".
    void addFindChart();
    // Finding on or off, and the window showing it: the overlays hidden or
    // back, the found edges' outlines, the trend's one lane.
    void setFindingShown(bool on);
    bool finding() const { return session->finding(); }
    // While finding: the found edges of a frame drawn over the picture.
    void showEdges(const TimedReading &reading);
    // The areas the trend draws: the operator's, or while finding one edge
    // lane for the edge the number shows.
    QVector<MeasureArea> trendAreas() const;
    // While finding: the edge of `reading` the number shows (nearest the
    // centre, or the lowest with "Show lowest"); -1 without edges.
    int shownEdge(const TimedReading &reading) const;
    // The best of measurement area `index`, or while finding of the newest
    // frame's edge `index`; NaN without one.
    double areaBest(int index) const;
    // While finding: each reading reduced to the shown edge's.
    QVector<TimedReading> shownEdgeReadings(const QVector<TimedReading> &readings) const;
    // Right-clicking `w` opens a menu of its actions. The menu has no parent
    // widget, so that it takes none of the overlays' see-through colours
    // and reads as the desktop's menus do.
    void offerActionsMenu(QWidget *w);
    // The field view and its column, shown while there are several areas
    // (the field plot in its place while finding).
    void showFieldColumn(bool shown);
    int fieldColumnWidth() const;
    // The place of the overlay's area among the measurement areas (-1: none).
    int measureIndex(const RoiObject *roi) const;
    // The field view with each area's reading of this frame.
    void showField(const CapturedFrame &frame);
    // The area the read-out shows: the lowest, named, when the operator asks
    // for it and there are several; else the first. Its index.
    int chooseShownArea();
    // The "Edge area" switch in a measurement overlay's menu.
    void addKindSwitch(RoiObject *roi, AreaKind kind);
    void setAreaKind(RoiObject *roi, AreaKind kind);
    // The overlay's menu and name as they show its area's kind.
    void showKind(RoiObject *roi, AreaKind kind);
    // The overlay's name as it shows its area's name and kind.
    void nameOverlay(RoiObject *roi);
    QString overlayName(RoiObject *roi) const;
    // The "Show MTF curve" entry of an edge area's menu: on, the curve plot
    // shows that area (and no other); off, it hides.
    void chooseCurveArea(RoiObject *roi, bool on);
    // The chosen area's MTF curve of the newest frame, or no plot.
    void showCurve();
    // The areas as the overlays show them: the session's, but for one the
    // operator moves right now or has just let go somewhere else.
    AreaSet areasOnScreen() const;
    // The overlay of measurement area `index` (0: measureRoi).
    RoiObject *measureOverlay(int index) const;
    // The areas measured from now on: a running worker takes them with its
    // next frame, a picture kept after Stop is measured again at once, and
    // the best starts again. False when they are the areas measured already.
    bool measureAreas(const AreaSet &areas);

    MainWindowForm *ui;
    Session *session = nullptr;
    StationLink *station = nullptr; // the command channel and the broker, per [STATION]
    CameraView *cameraView = nullptr;
    TrendPlot *trend = nullptr;
    QPushButton *resetBestButton = nullptr;
    QPushButton *largeReadoutButton = nullptr;
    // The file commands: a "Files" menu button, and Record, whose state
    // shows; their keys are the actions' shortcuts.
    QPushButton *filesButton = nullptr;
    QPushButton *recordButton = nullptr;
    QAction *videoLoopAction = nullptr;
    RoiObject *whiteRoi = nullptr;
    RoiObject *blackRoi = nullptr;
    RoiObject *measureRoi = nullptr;
    // The further measurement areas' overlays, in the session's order.
    QVector<RoiObject *> moreRois;
    QPushButton *addAreaButton = nullptr;
    // "Find chart", checked while finding (the session's, not saved).
    QPushButton *findChartButton = nullptr;
    // While finding: the newest frame's found edges.
    QVector<EdgePlace> lastEdges;
    FieldView *fieldView = nullptr;
    // In the field view's place while finding: MTF50 against field height.
    FieldPlot *fieldPlot = nullptr;
    bool fieldColumnShown = false;
    // Under the field view: the read-out shows the lowest area (showLowest,
    // kept in the settings) or the first.
    QPushButton *lowestButton = nullptr;
    bool showLowest = false;
    // The MTF curve of one edge area, under the field view; curveRoi is the
    // overlay of the area it shows (null: hidden). The newest frame's edge
    // curves, for showing another area's at once (its readings are
    // lastReadings).
    MtfCurvePlot *mtfCurve = nullptr;
    RoiObject *curveRoi = nullptr;
    QVector<AreaCurve> curves;
    // Pictures shown since the clock's last tick, for the display rate.
    int shownSinceTick = 0;
    QElapsedTimer tickClock;
    double cameraRate = 0;
    // How the last picture was decoded, for the fps tooltip.
    CapturedFrame::Decoding frameDecoding = CapturedFrame::Decoding::Backend;
    quint64 corruptFrames = 0;
    QRect initialWindowRect;
    QRect initialLayoutRect;
    // The size of the picture shown: the settings' frame size until a
    // camera or a file delivers another.
    int frameWidth = 640;
    int frameHeight = 480;
    // The zoom: the window's own, saved with the settings.
    double scale = 1.0;
    // The newest reading of every measurement area, the first area's first
    // (for the snapshot).
    QVector<Reading> lastReadings;
    // The run stops because its file played to its end.
    bool fileEnded = false;
    QString fileCutShort; // what the end says of a file cut short
    // Where the last file was saved or opened; the dialogs start there.
    QString lastFolder;
    int clockTimerId = 0;
    QScrollArea *scrollArea = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QLabel *fpsLabel = nullptr;
    QLabel *clockLabel = nullptr;
    QAction *resetAreasAction = nullptr;

    // Chosen once, so that one window reads and writes one place.
    SettingsFile settingsFile = openSettingsFile();
    // What the file holds as far as this window knows; empty until it is
    // known to hold the values in use.
    std::optional<SettingsFile::Values> lastSaved;
    // The last write failed, and the operator was told.
    bool settingsUnsaved = false;
    // In the destructor: failures go to the log, no window is opened.
    bool closing = false;
};
