#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

// Where the window's child named `objectName` (a button such as "pshStart")
// lies when the program's window has the size `windowSize`, in pixels from
// the window's top-left corner: its centre, or QPoint(-1, -1) if the window
// has no such visible child.
//
// Qt draws a window's buttons itself, so the X server (and xdotool) sees one
// window and nothing inside it. The place is found instead by laying out a
// MainWindow of this build on the current display, with the same settings
// (read from a copy of `settingsFile`, which need not exist), at the same
// size: the same code, fonts and style give the same layout. The window is
// never mapped, so it shows nowhere. Needs a QApplication.
QPoint childCentre(const QString &settingsFile, const QSize &windowSize, const QString &objectName);
