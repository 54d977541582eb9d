#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class MainWindow;
class QWidget;

// Lays out a MainWindow of this build at `windowSize`, with the settings read
// from a copy of `settingsFile` (which need not exist), without mapping it,
// and hands it to `use`. False, with `use` not called, when the copy cannot
// be made. Needs a QApplication.
bool withLaidOutWindow(const QString &settingsFile, const QSize &windowSize,
                       const std::function<void(MainWindow &)> &use);

// Where the program's window, at the size `windowSize`, has its visible child
// whose object name or class name is `name` (a button such as "pshStart", or
// "CameraView"): its rectangle in pixels from the window's top-left corner,
// or a null rectangle if there is none.
//
// Qt draws a window's buttons itself, so the X server (and xdotool) sees one
// window and nothing inside it. The place is found instead by laying out a
// MainWindow of this build on the current display, with the same settings
// (read from a copy of `settingsFile`, which need not exist), at the same
// size: the same code, fonts and style give the same layout. That window is
// never mapped, so it shows nowhere. Needs a QApplication.
QRect childGeometry(const QString &settingsFile, const QSize &windowSize, const QString &name);

// The colour that covers most of `widget` as it draws itself now: a button's
// fill rather than its text.
QColor mostCommonColor(QWidget *widget);
