/*
 * Reduces the areas' readings in a single pass to the index of the lowest value and four side
 * means, which text() then words. Raw values decide the lowest, while the sides average
 * percentages of each area's own best, so areas of different kinds can share a side. NaN stands
 * for a missing figure from percentOfBest() through to text(), which drops a pair lacking either
 * side.
 */
#include "measure/FieldBalance.h"

#include <QStringList>

#include <cmath>

double FieldArea::percentOfBest() const
{
    // Negated so that a NaN best, which compares false, is refused along with zero and negative
    // ones.
    if (!reading.hasValue() || !(best > 0))
        return FieldBalance::nan;
    return 100.0 * reading.value / best;
}

FieldBalance FieldBalance::of(const QVector<FieldArea> &areas, const QSize &frame)
{
    FieldBalance b;
    struct Side
    {
        double sum = 0;
        int count = 0;
        void add(double v)
        {
            sum += v;
            ++count;
        }
        double mean() const { return count ? sum / count : FieldBalance::nan; }
    } left, right, top, bottom;
    double lowestValue = 0;
    for (int i = 0; i < areas.size(); ++i) {
        const FieldArea &a = areas[i];
        const bool comparable = a.kind == areas.first().kind && a.reading.hasValue();
        // The strict comparison keeps the earliest of equal values.
        if (comparable && (b.lowest < 0 || a.reading.value < lowestValue)) {
            b.lowest = i;
            lowestValue = a.reading.value;
        }
        const double percent = a.percentOfBest();
        if (std::isnan(percent) || frame.isEmpty())
            continue;
        // The centre in sixths of the frame: below 2 is the first third,
        // 4 and above the last.
        const double cx = 6.0 * (a.rect.x() + a.rect.width() / 2.0) / frame.width();
        const double cy = 6.0 * (a.rect.y() + a.rect.height() / 2.0) / frame.height();
        // On a frame 1200 wide, an area at x = 300 of width 200 gives cx = 2 and counts for
        // neither side.
        if (cx < 2)
            left.add(percent);
        else if (cx >= 4)
            right.add(percent);
        if (cy < 2)
            top.add(percent);
        else if (cy >= 4)
            bottom.add(percent);
    }
    b.left = left.mean();
    b.right = right.mean();
    b.top = top.mean();
    b.bottom = bottom.mean();
    return b;
}

QString FieldBalance::text() const
{
    QStringList pairs;
    const auto pair = [&pairs](const char *first, double a, const char *second, double b) {
        if (!std::isnan(a) && !std::isnan(b))
            pairs << QStringLiteral("%1 %2 % \u00b7 %3 %4 %")
                         .arg(QLatin1String(first))
                         .arg(std::lround(a))
                         .arg(QLatin1String(second))
                         .arg(std::lround(b));
    };
    pair("Left", left, "Right", right);
    pair("Top", top, "Bottom", bottom);
    return pairs.join(QStringLiteral("  "));
}
