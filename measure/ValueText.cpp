/*
 * Turns measured numbers, states and area kinds into text, with NaN standing for an unknown
 * number. shownPercent and linePairsPerMm hold the checks and the arithmetic; their format
 * functions only test the result for NaN.
 */
#include "measure/ValueText.h"

#include <cmath>

namespace ValueText {

QString formatValue(double value)
{
    return QString("%1").arg(value, 1, 'f', 4, QLatin1Char(' '));
}

double shownPercent(double current, double best)
{
    // Written as a negation so that a NaN best is caught along with zero and negative ones.
    if (std::isnan(current) || !(best > 0))
        return std::nan("");
    return std::round(current / best * 100.0);
}

QString formatPercent(double current, double best)
{
    const double percent = shownPercent(current, best);
    return std::isnan(percent) ? QStringLiteral(" ") : QStringLiteral("%1 %").arg(percent, 0, 'f', 0);
}

QString formatBest(double best, double current)
{
    if (std::isnan(best))
        return QStringLiteral("Best \u2014");
    const QString text = QStringLiteral("Best ") + formatValue(best);
    if (std::isnan(current) || !(best > 0))
        return text;
    return text + QStringLiteral("  \u00b7  ") + formatPercent(current, best);
}

double linePairsPerMm(double cyclesPerPixel, double um)
{
    if (!(um > 0) || !std::isfinite(cyclesPerPixel))
        return std::nan("");
    // 0.25 cycles per pixel at 5 micrometres gives 50 line pairs per mm.
    return cyclesPerPixel * 1000.0 / um;
}

QString formatLinePairs(double cyclesPerPixel, double um)
{
    const double lpmm = linePairsPerMm(cyclesPerPixel, um);
    return std::isnan(lpmm) ? QString() : QStringLiteral("%1 lp/mm").arg(lpmm, 0, 'f', 1);
}

QString stateName(Reading::State state, StateNames names)
{
    // Rows follow the order of StateNames and columns that of Reading::State; reordering either
    // enum without the table mixes up the names.
    static const char *const table[][3] = {
        {"ok", "warning", "none"},
        {"valid", "warning", "no value"},
        {"Valid", "Warning", "No value"},
    };
    return QLatin1String(table[int(names)][int(state)]);
}

QString kindName(AreaKind kind)
{
    return kind == AreaKind::Edge ? QStringLiteral("edge") : QStringLiteral("contrast");
}

} // namespace ValueText
