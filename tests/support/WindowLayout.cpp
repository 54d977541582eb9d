/*
 * Lays out a real MainWindow off screen and reads places and colours from widgets. childGeometry()
 * searches inside the callback of withLaidOutWindow(), because the window and its children are
 * gone once that returns. The settings path is set through a static call, so it points at the copy
 * only while the window is in use.
 */
#include "tests/support/WindowLayout.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

bool withLaidOutWindow(const QString &settingsFile, const QSize &windowSize,
                       const std::function<void(MainWindow &)> &use)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString copy = dir.filePath("Lumivex.ini");
    if (QFile::exists(settingsFile) && !QFile::copy(settingsFile, copy))
        return false;
    MainWindow::setSettingsFilePath(copy);
    {
        // The inner block destroys the window before the path is reset and the directory with the
        // copy is removed.
        MainWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        window.resize(windowSize);
        // Delivers the layout requests that show and resize posted, so that `use` sees final
        // positions.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        use(window);
    }
    MainWindow::setSettingsFilePath(QString());
    return true;
}

QRect childGeometry(const QString &settingsFile, const QSize &windowSize, const QString &name)
{
    QRect geometry;
    withLaidOutWindow(settingsFile, windowSize, [&](MainWindow &window) {
        for (const QWidget *child : window.findChildren<QWidget *>()) {
            if (child->isVisible()
                && (child->objectName() == name || QLatin1String(child->metaObject()->className()) == name)) {
                geometry = QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
                break;
            }
        }
    });
    return geometry;
}

QColor mostCommonColor(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    QHash<QRgb, int> counts;
    QRgb most = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // On a tie the colour that got there first stays.
            if (++counts[c] > counts.value(most))
                most = c;
        }
    }
    return QColor(most);
}
