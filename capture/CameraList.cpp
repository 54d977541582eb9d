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

CameraSource cameraSource(const QList<CameraEntry> &cameras, int row)
{
    CameraSource source;
    if (row < 0 || row > cameras.size())
        return source;
    if (row == cameras.size()) {
        source.kind = CameraSource::Simulated;
        source.index = 0;
        return source;
    }
    static const QRegularExpression node(QStringLiteral("^/dev/video(\\d+)$"));
    const QRegularExpressionMatch match = node.match(cameras.at(row).deviceName);
    bool ok = false;
    const int k = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    source.kind = CameraSource::Device;
    source.index = ok ? k : row;
    return source;
}

CameraSource cameraSource(int row)
{
    return cameraSource(availableCameraEntries(), row);
}

std::unique_ptr<cv::VideoCapture> makeCamera(const CameraSource &source)
{
    switch (source.kind) {
    case CameraSource::Device:
        return std::make_unique<cv::VideoCapture>();
    case CameraSource::Simulated:
        return std::make_unique<SimulatedCamera>();
    case CameraSource::None:
        break;
    }
    return nullptr;
}
