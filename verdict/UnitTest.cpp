/*
 * Gathers per-area sums over a run of frames and turns them into a judged record on request. The
 * constructor sizes one collector for each measurement area, and one index ties together the
 * areas, the collectors, the readings and the results. Frames go in through add(), which calls
 * stop() once enough have come; stop() freezes the counts and stamps the id and time. Nothing is
 * judged until record(), which works out the areas first and then the checks across them. The
 * frame size is therefore read at record() and must be set by then.
 */
#include "verdict/UnitTest.h"

#include "measure/FieldBalance.h"
#include "measure/ValueText.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// The middle of an area whose corners are pixels of it.
QPointF middleOf(const QRect &rect)
{
    // The corners are inclusive: x 10 with width 5 covers pixels 10 to 14, middle 12; width 4
    // gives 11.5.
    return {rect.x() + (rect.width() - 1) / 2.0, rect.y() + (rect.height() - 1) / 2.0};
}

} // namespace

// Returns the first objection found. The constructor does not call this, so a caller asks before
// it builds a test.
QString UnitTest::check(const Setup &setup)
{
    const QString serial = setup.serial.trimmed();
    if (serial.isEmpty())
        return QStringLiteral("no serial number given");
    if (serial.size() > maxSerial)
        return QStringLiteral("the serial number is longer than %1 characters").arg(maxSerial);
    if (std::any_of(serial.cbegin(), serial.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("the serial number holds control characters");
    if (setup.areas.measures.isEmpty())
        return QStringLiteral("no measurement area to test");
    return setup.limits.check(setup.pixelPitchUm, setup.areas.measures);
}

UnitTest::UnitTest(const Setup &s)
    : setup(s)
    , collected(s.areas.measures.size())
{
    // The same trimming as in check(), so the recorded serial is the one that was checked.
    setup.serial = setup.serial.trimmed();
    // At least 1, because progress() divides by it; the record's limits show the bounded number.
    setup.limits.frames = qBound(1, setup.limits.frames, TestLimits::maxFrames);
}

bool UnitTest::add(const TimedReading &reading, const QVector<double> &bests)
{
    if (finished)
        return true;
    // Frames without a valid reading count too, which is what bounds the length of the test.
    ++seen;
    // An empty list keeps the bests given earlier.
    if (!bests.isEmpty())
        lastBests = bests;
    const int frames = setup.limits.frames;
    bool allHave = true;
    for (int i = 0; i < collected.size(); ++i) {
        Collected &c = collected[i];
        // A full area takes no more, so its mean covers exactly its first `frames` valid readings
        // while slower areas catch up.
        if (c.count < frames) {
            const Reading r = reading.at(i);
            if (r.state() == Reading::State::Valid && std::isfinite(r.value)) {
                // The first reading sets both extremes; starting from the stored 0 would make 0
                // the lowest of positive values.
                c.lowest = c.count ? std::min(c.lowest, r.value) : r.value;
                c.highest = c.count ? std::max(c.highest, r.value) : r.value;
                c.sum += r.value;
                ++c.count;
                for (const AreaCurve &curve : reading.curves) {
                    // One scale for both kinds of edge: a vertical one at 5 degrees is stored as
                    // 95, another as 5. The latest finite angle stays.
                    if (curve.area == i && std::isfinite(curve.edge.angleDegrees))
                        c.lineDegrees = (curve.edge.vertical ? 90.0 : 0.0) + curve.edge.angleDegrees;
                }
            } else {
                c.lastReason = r.text();
            }
        }
        allHave = allHave && c.count >= frames;
    }
    // With 10 frames asked for, the test ends after frame 10 at the earliest and frame 20 at the
    // latest.
    if (allHave || seen >= 2 * frames)
        stop();
    return finished;
}

void UnitTest::stop()
{
    // A second call must not give the record a new id or time.
    if (finished)
        return;
    finished = true;
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

double UnitTest::progress() const
{
    if (finished)
        return 1.0;
    const int frames = setup.limits.frames;
    int fewest = frames;
    for (const Collected &c : collected)
        fewest = std::min(fewest, c.count);
    // The nearer of the two ways to end: with 10 frames asked for, 4 readings in the slowest area
    // and 12 frames seen, it is max(0.4, 0.6) = 0.6.
    return std::max(double(fewest) / frames, double(seen) / (2.0 * frames));
}

AreaResult UnitTest::judge(int index) const
{
    const MeasureArea &area = setup.areas.measures[index];
    const Collected &c = collected[index];
    AreaResult a;
    a.name = area.shownName(index);
    a.kind = area.kind;
    a.rect = area.place.on(setup.frame);
    const QPointF middle = middleOf(a.rect);
    a.fieldHeight = fieldHeight(middle, setup.frame);
    a.zone = zoneOf(a.fieldHeight);
    if (area.kind == AreaKind::Edge && std::isfinite(c.lineDegrees))
        a.orientation = edgeOrientation(middle, c.lineDegrees, setup.frame);
    a.frames = c.count;
    // The limit depends on the zone, so the zone has to be worked out first.
    a.limit = setup.limits.limitFor(index, area.kind, a.zone, setup.pixelPitchUm);
    // Fails even where the area has no limit; the mean and extremes stay NaN.
    if (c.count == 0) {
        a.reason = c.lastReason.isEmpty() ? QStringLiteral("no value") : c.lastReason;
        a.pass = false;
        return a;
    }
    a.mean = c.sum / c.count;
    a.lowest = c.lowest;
    a.highest = c.highest;
    if (area.kind == AreaKind::Edge)
        a.mtf50LpMm = ValueText::linePairsPerMm(a.mean, setup.pixelPitchUm);
    // A mean of values at the limit may come out a rounding below it.
    a.pass = !a.limit || a.mean >= *a.limit - 1e-12 * std::fabs(*a.limit);
    return a;
}

// Call only with maxAstigmatism set, as it is dereferenced. The worst pair decides, and -1 stands
// for no pair yet.
void UnitTest::checkAstigmatism(const QVector<AreaResult> &areas, UnitRecord *record) const
{
    // Two edges lie at one place when their middles are no farther apart
    // than the longer side of either area: the two sides of one square.
    FieldCheck worst{QStringLiteral("astigmatism"), -1, *setup.limits.maxAstigmatism, true, QString()};
    for (const AreaResult &s : areas) {
        if (s.orientation != EdgeOrientation::Sagittal || !std::isfinite(s.mean))
            continue;
        for (const AreaResult &t : areas) {
            if (t.orientation != EdgeOrientation::Tangential || !std::isfinite(t.mean))
                continue;
            const QPointF d = middleOf(s.rect) - middleOf(t.rect);
            const int reach = std::max({s.rect.width(), s.rect.height(), t.rect.width(), t.rect.height()});
            if (std::hypot(d.x(), d.y()) > reach)
                continue;
            // Means of 0.30 and 0.24 give 0.06 / 0.30 = 0.2. Two zero means give NaN, which the
            // comparison below passes over.
            const double gap = std::fabs(s.mean - t.mean) / std::max(s.mean, t.mean);
            if (gap > worst.value) {
                worst.value = gap;
                worst.where = s.name + QLatin1Char('/') + t.name;
            }
        }
    }
    // Without a pair no check is added, so the verdict rests on the others.
    if (worst.value < 0)
        return;
    worst.pass = worst.value <= worst.limit;
    record->checks.append(worst);
}

void UnitTest::checkBalance(const QVector<AreaResult> &areas, UnitRecord *record) const
{
    QVector<FieldArea> field;
    for (int i = 0; i < areas.size(); ++i) {
        const AreaResult &a = areas[i];
        FieldArea f;
        f.name = a.name;
        f.kind = a.kind;
        f.rect = a.rect;
        if (std::isfinite(a.mean)) {
            f.reading.reason = Reading::Reason::None;
            f.reading.value = a.mean;
        }
        // The session's best where it gave one, else the best of the test.
        const double best = lastBests.value(i, AreaResult::nan);
        // If the highest is NaN, this argument order makes std::max return the session's best.
        f.best = std::isfinite(best) ? std::max(best, a.highest) : a.highest;
        field.append(f);
    }
    const FieldBalance b = FieldBalance::of(field, setup.frame);
    // Shares cannot exceed 1, so 2 marks that no pair has been compared.
    FieldCheck check{QStringLiteral("balance"), 2, *setup.limits.minBalance, true, QString()};
    const auto pair = [&check](double one, double other, const QString &where) {
        // A side without a value drops its pair; the last condition also prevents division by
        // zero.
        if (std::isnan(one) || std::isnan(other) || std::max(one, other) <= 0)
            return;
        // Sides of 0.4 and 0.5 give 0.8, whichever is the weaker; the smaller share of the two
        // pairs is judged.
        const double share = std::min(one, other) / std::max(one, other);
        if (share < check.value) {
            check.value = share;
            check.where = where;
        }
    };
    pair(b.left, b.right, QStringLiteral("left/right"));
    pair(b.top, b.bottom, QStringLiteral("top/bottom"));
    if (check.value > 1)
        return;
    check.pass = check.value >= check.limit;
    record->checks.append(check);
}

UnitRecord UnitTest::record() const
{
    UnitRecord r;
    r.id = id;
    r.serial = setup.serial;
    r.station = setup.station.isEmpty() ? setup.limits.stationName() : setup.station;
    r.time = time;
    r.version = QStringLiteral(LUMIVEX_VERSION);
    r.limits = setup.limits.toJson();
    for (int i = 0; i < collected.size(); ++i)
        r.areas.append(judge(i));
    if (setup.limits.maxAstigmatism)
        checkAstigmatism(r.areas, &r);
    if (setup.limits.minBalance)
        checkBalance(r.areas, &r);
    // Stays false until the test has ended, whatever the areas say so far; an empty list of checks
    // counts as passed.
    r.pass = finished && std::all_of(r.areas.cbegin(), r.areas.cend(), [](const AreaResult &a) { return a.pass; })
             && std::all_of(r.checks.cbegin(), r.checks.cend(), [](const FieldCheck &c) { return c.pass; });
    return r;
}
