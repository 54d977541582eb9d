#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QRect>
#include <QThread>

class Capture;
class CameraView;
class QCustomPlot;
class QCPTextElement;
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

    // Where the settings file lives (see Settings.cpp for the rule).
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
    // The window's tests, and the probe the benchmark reads it with.
    friend class TestMainWindow;
    friend class TestRuns;
    friend class TestPipeline;
    friend class MainWindowProbe;

    void loadSettings();
    void saveSettings();
    void updateTitle();
    void applyZoom();
    bool startCapture();
    void stopCapture();
    void changeDisplayMode(int mode);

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
    QRect measureArea{220, 285, 200, 150};
    QRect whiteArea{60, 45, 200, 150};
    QRect blackArea{380, 45, 200, 150};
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

    // Counts runs; a frame is shown only if it was emitted in the current
    // run, so a frame of a deleted worker is never read.
    quint64 runNumber = 0;
    // True while the stop procedure waits for the worker: a Stop, Setup or
    // close arriving then must not stop the same worker again.
    bool stopping = false;
};
