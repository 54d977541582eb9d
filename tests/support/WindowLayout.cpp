#include "tests/support/WindowLayout.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

QRect childGeometry(const QString &settingsFile, const QSize &windowSize, const QString &name)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return QRect();
    const QString copy = dir.filePath("Lumivex.ini");
    if (QFile::exists(settingsFile) && !QFile::copy(settingsFile, copy))
        return QRect();
    MainWindow::setSettingsFilePath(copy);
    QRect geometry;
    {
        MainWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        window.resize(windowSize);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        for (const QWidget *child : window.findChildren<QWidget *>()) {
            if (child->isVisible()
                && (child->objectName() == name || QLatin1String(child->metaObject()->className()) == name)) {
                geometry = QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
                break;
            }
        }
    }
    MainWindow::setSettingsFilePath(QString());
    return geometry;
}
