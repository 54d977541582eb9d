#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/videoio.hpp>

#include <memory>

// The program's list of cameras, the one place the window title and the setup
// dialog take camera descriptions from. Row n of the list is what device
// number n opens: first the multimedia framework's cameras in its order, then
// the simulated camera, described "Simulated target". With no camera attached
// the simulated camera is row 0. Called on the GUI thread.

// One camera as the multimedia framework lists it.
struct CameraEntry
{
    QString deviceName;  // on Linux the device node, "/dev/videoK"
    QString description; // what the operator reads
};

// What a row of the list opens.
struct CameraSource
{
    enum Kind {
        None,      // no such row
        Device,    // a capture device, opened by its backend index
        Simulated  // the simulated camera
    };
    Kind kind = None;
    int index = -1; // for Device: the index to open, K of /dev/videoK
};

extern const char *const simulatedCameraDescription; // "Simulated target"

// The multimedia framework's cameras, in its order.
QList<CameraEntry> availableCameraEntries();

// The rows' descriptions: the cameras', then the simulated camera's.
QStringList cameraDescriptions(const QList<CameraEntry> &cameras);
QStringList cameraDescriptions();

// What row `row` opens. A real camera opens the backend device named by its
// device node /dev/videoK (K), or `row` when its name holds no such number;
// the row after the cameras is the simulated camera; any other row is None.
CameraSource cameraSource(const QList<CameraEntry> &cameras, int row);
CameraSource cameraSource(int row);

// A camera object for the source, not yet opened (open it with source.index);
// null for None.
std::unique_ptr<cv::VideoCapture> makeCamera(const CameraSource &source);
