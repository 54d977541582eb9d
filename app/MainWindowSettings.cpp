// The window's side of Lumivex.ini: which file, and the members and overlays
// it fills and saves. Parsing and checking live in SettingsFile.

#include "app/MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include "capture/CameraList.h"
#include "app/MainWindowForm.h"
#include "app/WindowPlacement.h"
#include "plot/TrendPlot.h"
#include "view/RoiObject.h"

namespace {

const char *const unsavedSettingsText = "The settings cannot be saved";

QString &settingsPathOverride()
{
    static QString path;
    return path;
}

} // namespace

SettingsFile MainWindow::openSettingsFile()
{
    if (!settingsPathOverride().isEmpty())
        return SettingsFile(settingsPathOverride());
    return SettingsFile::forProgram();
}

QString MainWindow::settingsFilePath()
{
    return openSettingsFile().writePath();
}

void MainWindow::setSettingsFilePath(const QString &path)
{
    settingsPathOverride() = path;
}

void MainWindow::loadSettings()
{
    const SettingsFile::Values v = settingsFile.load();
    loaded = v;
    // A first start on a machine without a camera plays the simulated one.
    deviceNo = settingsFile.holds("SYSTEM", "DEVICE_NO") ? v.deviceNo : defaultDeviceNo(availableCameraEntries());
    frameWidth = v.frameWidth;
    frameHeight = v.frameHeight;
    askedFormat = QSize(v.frameWidth, v.frameHeight);
    frameRate = v.frameRate;
    scale = v.scale;
    displayMode = v.displayMode;
    cameraControls = v.controls;
    pixelPitchUm = v.pixelPitchUm;
    showLowest = v.showLowest;
    session->setAreas(SettingsFile::areaSet(v));
    videoFile = v.videoFile;
    videoLoop = v.videoLoop;
    useVideoFile = v.useVideoFile;
    simulatedTilt = v.simulatedTilt;
    largeValueAtStart = v.largeValue;
    windowAtStart = v.window;
    maximisedAtStart = v.maximised;
    // What the file holds already needs no writing; a file with gaps or
    // unusable values gets the values in use written at the first save.
    if (settingsFile.complete())
        lastSaved = v;
}

SettingsFile::Values MainWindow::currentSettings() const
{
    SettingsFile::Values v = loaded;
    v.deviceNo = deviceNo;
    // The format asked of the camera, and the areas as set, carried to it:
    // a film or a camera of another size shows them scaled, and changes
    // neither.
    v.frameWidth = askedFormat.width();
    v.frameHeight = askedFormat.height();
    v.frameRate = frameRate;
    v.scale = scale;
    v.displayMode = displayMode;
    v.controls = cameraControls;
    v.pixelPitchUm = pixelPitchUm;
    v.showLowest = showLowest;
    // A recording plays with its own areas: the file keeps the operator's.
    const std::optional<AreaSet> &own = session->keptOwnAreas();
    SettingsFile::putAreas(&v, own ? *own : areasOnScreen(), askedFormat);
    v.videoFile = videoFile;
    v.videoLoop = videoLoop;
    v.useVideoFile = useVideoFile;
    v.simulatedTilt = simulatedTilt;
    v.largeValue = trend ? trend->largeReadout() : largeValueAtStart;
    // Its place when not maximised, once it has been shown.
    const bool shown = windowHandle() != nullptr;
    v.window = shown ? normalGeometry() : windowAtStart;
    v.maximised = shown ? isMaximized() : maximisedAtStart;
    return v;
}

void MainWindow::saveSettings()
{
    const SettingsFile::Values v = currentSettings();
    // Nothing changed since the last write, and the file is still there.
    if (lastSaved && *lastSaved == v && QFileInfo::exists(settingsFile.writePath()))
        return;
    if (settingsFile.save(v)) {
        lastSaved = v;
        if (settingsUnsaved) {
            showStatus(QStringLiteral("The settings are saved again to %1.")
                           .arg(QDir::toNativeSeparators(settingsFile.writePath())),
                       {settingsFile.writePath()});
            // The message that they could not be is no longer true.
            auto *box = findChild<QMessageBox *>(QStringLiteral("msgFailure"));
            if (box && box->text().startsWith(QLatin1String(unsavedSettingsText)))
                box->close();
        }
        settingsUnsaved = false;
        return;
    }
    // Said once, when it starts failing: each change tries again.
    const QString text = QString::fromLatin1(unsavedSettingsText) + QStringLiteral(" to %1 (%2). Changes made now are lost when Lumivex ends.")
                             .arg(QDir::toNativeSeparators(settingsFile.writePath()), settingsFile.saveError());
    if (closing)
        qWarning("%s", qPrintable(text));
    else if (!settingsUnsaved)
        reportFailure(text, {settingsFile.writePath()});
    settingsUnsaved = true;
}

void MainWindow::restoreWindowPlace()
{
    if (windowAtStart.isNull())
        return;
    QVector<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    setGeometry(placedOnScreen(windowAtStart, screens, minimumSize()));
    if (maximisedAtStart)
        setWindowState(windowState() | Qt::WindowMaximized);
}
