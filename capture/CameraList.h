#pragma once

#include "capture/SimulatedCamera.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/videoio.hpp>

#include <memory>

// The program's list of cameras, the one place the window title and the setup
// dialog take camera descriptions from. Device number n (0, 1, ...) is row n
// of the multimedia framework's cameras, in its order. The simulated camera,
// described "Simulated target", is listed after them but has a device number
// of its own, simulatedCameraNo: when a camera is unplugged, the number it
// leaves in the settings names no camera rather than the simulated one.
// Called on the GUI thread.

// One camera as the multimedia framework lists it.
struct CameraEntry
{
    QString deviceName;  // on Linux the device node, "/dev/videoK"
    QString description; // what the operator reads
};

// What a device number opens.
struct CameraSource
{
    enum Kind {
        None,      // no such camera
        Device,    // a capture device, opened by its backend index
        Simulated  // the simulated camera
    };
    Kind kind = None;
    int index = -1; // for Device: the index to open, K of /dev/videoK
    double simulatedTilt = SimulatedCamera::defaultTilt; // for Simulated: its lens tilt
};

extern const char *const simulatedCameraDescription; // "Simulated target"

// The simulated camera's device number. No real camera has it: Linux numbers
// at most 256 video devices, so the rows of the list stay far below it.
constexpr int simulatedCameraNo = 1000;

// The multimedia framework's cameras, in its order.
QList<CameraEntry> availableCameraEntries();

// The rows' descriptions: the cameras', then the simulated camera's.
QStringList cameraDescriptions(const QList<CameraEntry> &cameras);
QStringList cameraDescriptions();

// The row of the list (of `cameras` real cameras and the simulated one after
// them) that shows device number `deviceNo`, -1 for none; and back.
int cameraRow(int deviceNo, int cameras);
int cameraDeviceNo(int row, int cameras);
// What the operator reads for device number `deviceNo`; empty for none.
QString cameraDescription(int deviceNo);
// The camera of a first start: the first one, or the simulated camera on a
// machine without any.
int defaultDeviceNo(const QList<CameraEntry> &cameras);

// What device number `deviceNo` opens. A real camera opens the backend device
// named by its device node /dev/videoK (K), or `deviceNo` when its name holds
// no such number; simulatedCameraNo is the simulated camera; any other number
// is None.
CameraSource cameraSource(const QList<CameraEntry> &cameras, int deviceNo);
CameraSource cameraSource(int deviceNo);

// A camera object for the source, not yet opened (open it with source.index);
// null for None.
std::unique_ptr<cv::VideoCapture> makeCamera(const CameraSource &source);
