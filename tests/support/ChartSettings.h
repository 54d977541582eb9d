#pragma once

#include "capture/FocusChart.h"

#include <QByteArray>
#include <QRect>
#include <QString>

// Settings whose areas are the chart's on a 640 x 480 frame, so that a film
// of the simulated chart measures, or with the measurement area elsewhere;
// no camera, files played once.
inline QByteArray chartSettings(const QRect &measure = focusChart().measureArea)
{
    const FocusChart &c = focusChart();
    const auto rect = [](const QRect &r) {
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toLatin1();
    };
    return "[MTF]\nAREA=" + rect(measure) + "\nBLACK_AREA=" + rect(c.blackArea) + "\nWHITE_AREA="
           + rect(c.whiteArea) + "\n\n[SYSTEM]\nDEVICE_NO=-1\nDISP_MODE=1\nFPS=30\nSCALE=1\nVIDEO_LOOP=0\nX_SIZE=640\nY_SIZE=480\n";
}
