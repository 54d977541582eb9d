// Reading and writing Lumivex.ini: the camera, frame format, zoom, display
// mode and the three areas, read once at start and written once at exit.

#include "app/MainWindow.h"

#include "view/RoiObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace {

QString &settingsPathOverride()
{
    static QString path;
    return path;
}

const QString fileName = QStringLiteral("Lumivex.ini");

// A present key is told from a missing one by the variant's type; a present
// value that does not convert gives the conversion's zero.
int readInt(const QSettings &settings, const char *key, int fallback)
{
    const QVariant v = settings.value(key);
    return v.type() != QVariant::Invalid ? v.toInt() : fallback;
}

double readDouble(const QSettings &settings, const char *key, double fallback)
{
    const QVariant v = settings.value(key);
    return v.type() != QVariant::Invalid ? v.toDouble() : fallback;
}

QRect readRect(const QSettings &settings, const char *key, const QRect &fallback)
{
    const QVariant v = settings.value(key);
    return v.type() != QVariant::Invalid ? v.toRect() : fallback;
}

// An area the operator could neither see nor grab (empty, or wholly outside
// the frame) comes back at its default place; one reaching past the frame
// is cut to it, which measures the same pixels.
QRect usableArea(const QRect &area, const QRect &frame, const QRect &fallback)
{
    const QRect inside = area.intersected(frame);
    return inside.isEmpty() ? fallback : inside;
}

} // namespace

QString MainWindow::settingsFilePath()
{
    if (!settingsPathOverride().isEmpty())
        return settingsPathOverride();

    // Beside the program, where that folder can be written. An installed copy
    // (a prefix's bin folder with the desktop entry in the prefix's share
    // folder) or one in a folder it cannot write keeps its settings in the
    // user's configuration folder instead.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QDir::separator() + fileName;
    const QFileInfo file(beside);
    const bool writable = file.exists() ? file.isWritable() : QFileInfo(dir).isWritable();
    const bool installed = QFileInfo::exists(dir + "/../share/applications/lumivex.desktop");
    if (writable && !installed)
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return config + QDir::separator() + fileName;
}

void MainWindow::setSettingsFilePath(const QString &path)
{
    settingsPathOverride() = path;
}

void MainWindow::loadSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat, this);

    // The members hold the defaults until a present key replaces them.
    const QRect defaultMeasure = measureArea, defaultWhite = whiteArea, defaultBlack = blackArea;
    const double defaultScale = scale;

    settings.beginGroup("SYSTEM");
    deviceNo = readInt(settings, "DEVICE_NO", deviceNo);
    frameWidth = readInt(settings, "X_SIZE", frameWidth);
    frameHeight = readInt(settings, "Y_SIZE", frameHeight);
    frameRate = readInt(settings, "FPS", frameRate);
    scale = readDouble(settings, "SCALE", scale);
    displayMode = readInt(settings, "DISP_MODE", displayMode);
    settings.endGroup();

    settings.beginGroup("MTF");
    measureArea = readRect(settings, "AREA", measureArea);
    whiteArea = readRect(settings, "WHITE_AREA", whiteArea);
    blackArea = readRect(settings, "BLACK_AREA", blackArea);
    settings.endGroup();

    // Only a hand-edited file gives these. A zoom that is zero, negative, not
    // a number or absurdly large would break the view's geometry; a zoom
    // outside the commands' range but usable stays until the next command.
    if (!(scale > 0.0 && scale <= 10.0))
        scale = defaultScale;
    const QRect frame(0, 0, frameWidth, frameHeight);
    measureArea = usableArea(measureArea, frame, defaultMeasure);
    whiteArea = usableArea(whiteArea, frame, defaultWhite);
    blackArea = usableArea(blackArea, frame, defaultBlack);
}

void MainWindow::saveSettings()
{
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat, this);

    settings.beginGroup("SYSTEM");
    settings.setValue("DEVICE_NO", QVariant(deviceNo));
    settings.setValue("X_SIZE", QVariant(frameWidth));
    settings.setValue("Y_SIZE", QVariant(frameHeight));
    settings.setValue("FPS", QVariant(frameRate));
    settings.setValue("SCALE", QVariant(scale));
    settings.setValue("DISP_MODE", QVariant(displayMode));
    settings.endGroup();

    settings.beginGroup("MTF");
    settings.setValue("AREA", QVariant(measureRoi->imageRect()));
    settings.setValue("WHITE_AREA", QVariant(whiteRoi->imageRect()));
    settings.setValue("BLACK_AREA", QVariant(blackRoi->imageRect()));
    settings.endGroup();
}
