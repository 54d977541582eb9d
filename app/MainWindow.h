#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QRect>
#include <QThread>

#include "app/SettingsFile.h"

#include <optional>

class Capture;
class CameraView;
class QCustomPlot;
class QCPTextElement;
class QAction;
class QLabel;
class QScrollArea;
class RoiObject;
struct MainWindowForm;

// The program's only window: the live picture with its three area overlays,
// the button row, the value read-out with its trend, and the status bar.
// It owns the worker thread and creates and deletes one Capture worker per
// run. Everything here runs on the GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Where the settings are written (SettingsFile::forProgram has the rule).
    static QString settingsFilePath();
    // Makes every later window read and write the settings at `path`
    // instead; an empty path restores the normal rule.
    static void setSettingsFilePath(const QString &path);

public slots:
    void redraw(QImage img, double valueMTF, double cycTime);
    void on_pshStart_clicked();
    void on_pshStop_clicked();
    void on_pshZoomIn_clicked();
    void on_pshZoomOut_clicked();
    void on_pshGray_clicked();
    void on_pshColor_clicked();
    void on_pshDiff_clicked();
    void on_pshFit_clicked();
    void on_pshSetup_clicked();
    void on_pshCross_toggled(bool checked);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class MainWindowTest;

    static SettingsFile openSettingsFile();
    void loadSettings();
    // Writes the settings in use, atomically, unless the file holds them
    // already. Runs after every finished change of the operator's and at
    // close, so that no ending of the program loses one.
    void saveSettings();
    SettingsFile::Values currentSettings() const;
    void updateTitle();
    void applyZoom();
    bool startCapture();
    void stopCapture();
    void changeDisplayMode(int mode);

    // The zoom in whole tenths, held in 0.2 ... 3.0: buttons, wheel and Fit
    // all end here, so 100 % is exactly 1.0 again after any steps.
    void setZoomTenths(int tenths);
    void stepZoom(int steps);

    // The frame size changed (Setup, or a camera that delivers another size
    // than asked): stores it, carries the areas to the same parts of the
    // picture, updates view, size label and title, and saves.
    void applyFrameSize(int width, int height);
    // The areas were changed (a drag ended, Reset areas, a new frame size):
    // a running worker measures them from its next frame, and they are saved.
    void areasEdited();
    // Puts the three areas back at their defaults for the current frame size.
    void resetAreas();
    SettingsFile::Areas areas() const;
    void setAreas(const SettingsFile::Areas &areas);

    MainWindowForm *ui;
    QThread captureThread;
    Capture *capture = nullptr;
    CameraView *cameraView = nullptr;
    QCustomPlot *customPlot = nullptr;
    QCPTextElement *valueText = nullptr;
    RoiObject *whiteRoi = nullptr;
    RoiObject *blackRoi = nullptr;
    RoiObject *measureRoi = nullptr;
    // The trend clock, restarted at every Start. Monotonic, so a change of
    // the system clock or midnight never sends the curve backwards.
    QElapsedTimer startTime;
    QRect initialWindowRect;
    QRect initialLayoutRect;
    // The areas as read from the settings; the overlays hold them from then on.
    QRect measureArea;
    QRect whiteArea;
    QRect blackArea;
    int deviceNo = 0;
    int frameWidth = 640;
    int frameHeight = 480;
    int frameRate = 30;
    double scale = 1.0;
    int displayMode = 0;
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

    // Counts runs; a frame is shown only if it was emitted in the current
    // run, so a frame of a deleted worker is never read.
    quint64 runNumber = 0;
    // True while the stop procedure waits for the worker: a Stop, Setup or
    // close arriving then must not stop the same worker again.
    bool stopping = false;
};
