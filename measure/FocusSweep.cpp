#include "measure/FocusSweep.h"

#include <QStringList>

#include <cmath>
#include <utility>

void FocusSweep::clear()
{
    for (auto &s : series)
        s.clear();
    for (bool &s : seen)
        s = false;
    pairs[0] = pairs[1] = Pair();
    stale = false;
}

void FocusSweep::add(double seconds, const QVector<Reading> &readings, const QVector<MeasureArea> &areas,
                     const QSize &frame)
{
    if (frame.isEmpty() || areas.isEmpty())
        return;
    double sum[Sides] = {};
    int count[Sides] = {};
    bool present[Sides] = {};
    for (int i = 0; i < areas.size(); ++i) {
        if (areas[i].kind != areas.first().kind)
            continue;
        const QRect r = areas[i].place.on(frame);
        // The centre in sixths of the frame: below 2 is the first third, 4
        // and above the last, as the field's balance counts sides.
        const double cx = 6.0 * (r.x() + r.width() / 2.0) / frame.width();
        const double cy = 6.0 * (r.y() + r.height() / 2.0) / frame.height();
        const Side horizontal = cx < 2 ? Left : cx >= 4 ? Right : Sides;
        const Side vertical = cy < 2 ? Top : cy >= 4 ? Bottom : Sides;
        const Reading reading = readings.value(i, Reading::without(Reading::Reason::NoPicture));
        for (const Side side : {horizontal, vertical}) {
            if (side == Sides)
                continue;
            present[side] = true;
            if (reading.hasValue()) {
                sum[side] += reading.value;
                ++count[side];
            }
        }
    }
    for (int s = 0; s < Sides; ++s) {
        seen[s] = present[s];
        std::deque<Sample> &line = series[s];
        line.push_back({seconds, count[s] ? sum[s] / count[s] : nan});
        while (!line.empty() && line.front().seconds < seconds - windowSeconds)
            line.pop_front();
    }
    stale = true;
}

const FocusSweep &FocusSweep::judged() const
{
    if (std::exchange(stale, false)) {
        judge(0, Left, Right);
        judge(1, Top, Bottom);
    }
    return *this;
}

FocusSweep::Peak FocusSweep::lastPeak(Side side) const
{
    const std::deque<Sample> &line = series[side];
    const int n = int(line.size());
    // Each sample smoothed over its neighbours, so that noise makes no peak.
    const auto smooth = [&](int i) {
        double sum = 0;
        int count = 0;
        for (int k = std::max(0, i - 2); k <= std::min(n - 1, i + 2); ++k)
            if (!std::isnan(line[size_t(k)].value)) {
                sum += line[size_t(k)].value;
                ++count;
            }
        return count ? sum / count : nan;
    };
    QVector<double> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = smooth(i);
    // The lowest value after each point, to know at once whether the value
    // fell after it.
    QVector<double> lowestAfter(n + 1, nan);
    for (int i = n - 1; i >= 0; --i)
        lowestAfter[i] = std::isnan(s[i]) || s[i] > lowestAfter[i + 1] ? lowestAfter[i + 1] : s[i];
    // From the newest back: the highest point after which the value fell to
    // fallRatio of it, and the point before it where it was as low. A
    // sweep's newest peak is found first; a rise still going on is passed.
    Peak peak;
    int top = -1;
    for (int i = n - 1; i >= 0; --i) {
        if (std::isnan(s[i]))
            continue;
        if ((top < 0 || s[i] > s[top]) && lowestAfter[i + 1] <= fallRatio * s[i]) {
            top = i;
            continue;
        }
        if (top >= 0 && s[i] <= fallRatio * s[top]) {
            peak.found = true;
            peak.from = line[size_t(i)].seconds;
            break;
        }
    }
    if (!peak.found || s[top] <= 0)
        return Peak();
    // Where the fall after it ends, and the peak's time between samples: the
    // top of the parabola through the point and its neighbours.
    for (int k = top + 1; k < n; ++k)
        if (s[k] <= fallRatio * s[top]) {
            peak.to = line[size_t(k)].seconds;
            break;
        }
    peak.seconds = line[size_t(top)].seconds;
    if (top > 0 && top + 1 < n && !std::isnan(s[top - 1]) && !std::isnan(s[top + 1])) {
        const double t0 = line[size_t(top - 1)].seconds - peak.seconds, t2 = line[size_t(top + 1)].seconds - peak.seconds;
        const double y0 = s[top - 1] - s[top], y2 = s[top + 1] - s[top];
        // y = a t^2 + b t through (t0, y0), (0, 0), (t2, y2).
        const double den = t0 * t2 * (t0 - t2);
        if (den != 0) {
            const double a = (y0 * t2 - y2 * t0) / den;
            const double b = (y2 * t0 * t0 - y0 * t2 * t2) / den;
            if (a < 0) {
                const double shift = -b / (2 * a);
                if (shift > t0 && shift < t2)
                    peak.seconds += shift;
            }
        }
    }
    return peak;
}

void FocusSweep::judge(int index, Side first, Side second) const
{
    Pair &pair = pairs[index];
    pair.present = seen[first] && seen[second];
    if (!pair.present) {
        pair.lag = nan;
        return;
    }
    const Peak a = lastPeak(first), b = lastPeak(second);
    // Both peaks of one sweep: their rises and falls overlap. Otherwise the
    // last answer holds until a sweep shows both.
    if (a.found && b.found && a.from <= b.to && b.from <= a.to)
        pair.lag = b.seconds - a.seconds;
}

QString FocusSweep::text() const
{
    static const char *const names[Sides] = {"Left", "Right", "Top", "Bottom"};
    QStringList lines;
    bool waiting = false;
    for (int i = 0; i < 2; ++i) {
        const Pair &pair = judged().pairs[i];
        if (!pair.present)
            continue;
        if (std::isnan(pair.lag)) {
            waiting = true;
            continue;
        }
        const QLatin1String first(names[2 * i]), second(names[2 * i + 1]);
        const double lag = std::fabs(pair.lag);
        if (lag < 0.005)
            lines << QStringLiteral("%1 and %2 peak together").arg(first, second);
        else
            lines << QStringLiteral("%1 peaks %2 s after %3")
                         .arg(pair.lag > 0 ? second : first)
                         .arg(lag, 0, 'f', 2)
                         .arg(pair.lag > 0 ? first : second);
    }
    if (waiting && lines.isEmpty())
        lines << QStringLiteral("Turn through focus to compare the sides");
    return lines.join(QLatin1Char('\n'));
}
