#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Driving the real program's window in a real X server with xdotool, as an
// operator's hand would: Qt draws its widgets itself, so everything goes
// through screen positions.

// xdotool's output, trimmed; empty when it failed or took over 20 s.
QString xdotool(const QStringList &args);

// Where an X window lies on the screen, and its size.
QRect windowGeometry(const QString &window);

// A left-button drag in five moves, so that the program sees each of them.
void dragPointer(QPoint from, QPoint to);
