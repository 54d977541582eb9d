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
    const SettingsFile::Values read = settingsFile.load();
    SettingsFile::Values v = read;
    // A first start on a machine without a camera plays the simulated one.
    if (!settingsFile.holds("SYSTEM", "DEVICE_NO"))
        v.deviceNo = defaultDeviceNo(availableCameraEntries());
    session->setSettings(v);
    // The picture's size until frames come: a recording's own, while one
    // plays with its areas.
    const QSize frame = session->recordedAreasFrame().isValid() ? session->recordedAreasFrame() : v.frame();
    frameWidth = frame.width();
    frameHeight = frame.height();
    scale = v.scale;
    showLowest = v.showLowest;
    // What the file holds already needs no writing; a file with gaps or
    // unusable values gets the values in use written at the first save.
    if (settingsFile.complete())
        lastSaved = read;
}

SettingsFile::Values MainWindow::currentSettings()
{
    // The session's values with what only the window shows: the zoom, the
    // read-out, the window's place.
    SettingsFile::Values v = settings();
    v.scale = scale;
    v.showLowest = showLowest;
    v.largeValue = trend ? trend->largeReadout() : v.largeValue;
    // Its place when not maximised, once it has been shown.
    if (windowHandle()) {
        v.window = normalGeometry();
        v.maximised = isMaximized();
    }
    session->setSettings(v);
    // The operator's areas as the overlays show them (a recording's own are
    // not the operator's), as the file holds them: on its frame size.
    if (!session->recordedAreasFrame().isValid())
        v.areas = areasOnScreen();
    v.areas = v.areas.standingOn(v.frame());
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
    if (settings().window.isNull())
        return;
    QVector<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    setGeometry(placedOnScreen(settings().window, screens, minimumSize()));
    if (settings().maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}
