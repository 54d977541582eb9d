/*
 * Runs xdotool once per action and reads a window's place from its output.
 */
#include "tests/support/XPointer.h"

#include <QProcess>

QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start("xdotool", args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        // Waits for the killed process to be gone before `p` is destroyed.
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QRect windowGeometry(const QString &window)
{
    QRect r;
    for (const QString &line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
        // Each setter leaves the other values alone, so the order of the lines does not matter.
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            r.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            r.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            r.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            r.setHeight(value.toInt());
    }
    return r;
}

void dragPointer(QPoint from, QPoint to)
{
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
    xdotool({"mousedown", "1"});
    for (int i = 1; i <= 5; ++i) {
        // Multiplied before dividing, so the fifth move lands exactly on `to`: from (0,0) to
        // (10,20) the first goes to (2,4).
        const QPoint p = from + (to - from) * i / 5;
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    xdotool({"mouseup", "1"});
}
