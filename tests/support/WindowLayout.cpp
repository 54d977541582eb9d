#include "tests/support/WindowLayout.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

QPoint childCentre(const QString &settingsFile, const QSize &windowSize, const QString &objectName)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return QPoint(-1, -1);
    const QString copy = dir.filePath("Lumivex.ini");
    if (QFile::exists(settingsFile) && !QFile::copy(settingsFile, copy))
        return QPoint(-1, -1);
    MainWindow::setSettingsFilePath(copy);
    QPoint centre(-1, -1);
    {
        MainWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        window.resize(windowSize);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        auto *child = window.findChild<QWidget *>(objectName);
        if (child && child->isVisible())
            centre = child->mapTo(&window, child->rect().center());
    }
    MainWindow::setSettingsFilePath(QString());
    return centre;
}
