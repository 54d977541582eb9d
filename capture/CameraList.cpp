/*
 * Translates between device numbers, list rows and openable camera sources. Descriptions and
 * sources both go through cameraRow, which places the simulated camera one past the real ones. The
 * overloads without a camera list query the framework at each call, so their answers follow the
 * cameras present at that moment.
 */
#include "capture/CameraList.h"

#include "capture/SimulatedCamera.h"

#include <QCameraInfo>
#include <QRegularExpression>

const char *const simulatedCameraDescription = "Simulated target";

QList<CameraEntry> availableCameraEntries()
{
    QList<CameraEntry> cameras;
    const QList<QCameraInfo> infos = QCameraInfo::availableCameras();
    for (const QCameraInfo &info : infos)
        cameras.append({info.deviceName(), info.description()});
    return cameras;
}

QStringList cameraDescriptions(const QList<CameraEntry> &cameras)
{
    QStringList rows;
    for (const CameraEntry &camera : cameras)
        rows.append(camera.description);
    rows.append(QString::fromLatin1(simulatedCameraDescription));
    return rows;
}

QStringList cameraDescriptions()
{
    return cameraDescriptions(availableCameraEntries());
}

int cameraRow(int deviceNo, int cameras)
{
    // With two cameras, number 1000 gives row 2, number 1 gives row 1, and number 2 gives -1.
    if (deviceNo == simulatedCameraNo)
        return cameras;
    return deviceNo >= 0 && deviceNo < cameras ? deviceNo : -1;
}

int cameraDeviceNo(int row, int cameras)
{
    if (row == cameras)
        return simulatedCameraNo;
    return row >= 0 && row < cameras ? row : -1;
}

QString cameraDescription(int deviceNo)
{
    const QStringList rows = cameraDescriptions();
    // The rows include the simulated camera, hence the minus one; value() turns row -1 into an
    // empty string.
    return rows.value(cameraRow(deviceNo, int(rows.size()) - 1));
}

int defaultDeviceNo(const QList<CameraEntry> &cameras)
{
    return cameras.isEmpty() ? simulatedCameraNo : 0;
}

CameraSource cameraSource(const QList<CameraEntry> &cameras, int deviceNo)
{
    CameraSource source;
    const int row = cameraRow(deviceNo, int(cameras.size()));
    if (row < 0)
        return source;
    if (row == cameras.size()) {
        source.kind = CameraSource::Simulated;
        source.index = 0;
        return source;
    }
    // Row and index can differ: "/dev/video2" listed at row 0 opens index 2.
    static const QRegularExpression node(QStringLiteral("^/dev/video(\\d+)$"));
    // Here deviceNo equals row, so at() stays in range.
    const QRegularExpressionMatch match = node.match(cameras.at(deviceNo).deviceName);
    bool ok = false;
    const int k = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    source.kind = CameraSource::Device;
    // ok stays false without a match and turns false when the digits overflow an int; both fall
    // back to deviceNo.
    source.index = ok ? k : deviceNo;
    return source;
}

CameraSource cameraSource(int deviceNo)
{
    return cameraSource(availableCameraEntries(), deviceNo);
}

std::unique_ptr<cv::VideoCapture> makeCamera(const CameraSource &source)
{
    switch (source.kind) {
    case CameraSource::Device:
        return std::make_unique<cv::VideoCapture>();
    case CameraSource::Simulated: {
        auto camera = std::make_unique<SimulatedCamera>();
        camera->setTilt(source.simulatedTilt);
        return camera;
    }
    case CameraSource::None:
        break;
    }
    return nullptr;
}
