#include "measure/ValueText.h"

#include <cmath>

namespace ValueText {

QString formatValue(double value)
{
    return QString("%1").arg(value, 1, 'f', 4, QLatin1Char(' '));
}

QString formatPercent(double current, double best)
{
    if (std::isnan(current) || !(best > 0))
        return QStringLiteral(" ");
    return QStringLiteral("%1 %").arg(current / best * 100.0, 0, 'f', 0);
}

QString formatBest(double best, double current)
{
    if (std::isnan(best))
        return QStringLiteral("Best \u2014");
    const QString text = QStringLiteral("Best ") + formatValue(best);
    if (std::isnan(current) || !(best > 0))
        return text;
    return text + QStringLiteral("  \u00b7  %1 %").arg(current / best * 100.0, 0, 'f', 0);
}

QString formatLinePairs(double cyclesPerPixel, double um)
{
    if (!(um > 0) || !std::isfinite(cyclesPerPixel))
        return QString();
    return QStringLiteral("%1 lp/mm").arg(cyclesPerPixel * 1000.0 / um, 0, 'f', 1);
}

} // namespace ValueText
