/*
 * Renders one TimedReading as a JSON object or as a row of the readings CSV. jsonLine makes one
 * entry per reading, describing it by the found edges when there are any and by the settings'
 * areas otherwise. csvLine repacks the reading into a ReadingLog::Entry and leaves the text to
 * ReadingLog. In both, readings and bests are matched by index alone, and a missing best becomes
 * NaN.
 */
#include "cli/ReadingFormat.h"

#include "measure/ValueText.h"
#include "session/ReadingLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// QJsonDocument writes a finite double as the shortest text that reads back
// as the same double, and NaN or an infinity as null.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

} // namespace

QByteArray ReadingFormat::jsonLine(const TimedReading &r, const QVector<double> &bests, const AreaSet &areas,
                                   double pixelPitchUm, bool curves, const QSize &frame)
{
    const auto rectOf = [](const QRect &rect) {
        return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
    };
    // The found edges' own areas, or no area at all when no chart was found.
    const bool found = !r.edges.isEmpty()
                       || (r.readings.size() == 1 && r.readings.first().reason == Reading::Reason::NoChart);
    const AreaSet measured = found ? edgeAreaSet(r.edges) : areas;
    QJsonArray entries;
    for (int i = 0; i < r.readings.size(); ++i) {
        const Reading &reading = r.readings[i];
        MeasureArea area = measured.measures.value(i);
        // A frame without a chart has one reading and no edges, so i = 0 is already past the end
        // and value(i) gave a default area. Setting the kind keeps the MTF keys in that entry, as
        // null.
        if (found && i >= r.edges.size())
            area.kind = AreaKind::Edge;
        const double value = reading.hasValue() ? reading.value : std::nan("");
        QJsonObject entry{{QStringLiteral("name"), found ? area.name : area.shownName(i)},
                          {QStringLiteral("kind"), ValueText::kindName(area.kind)},
                          {QStringLiteral("value"), number(value)},
                          {QStringLiteral("state"), ValueText::stateName(reading.state(), ValueText::StateNames::Json)},
                          {QStringLiteral("reason"), reading.text()},
                          {QStringLiteral("best"), number(bests.value(i, std::nan("")))}};
        if (found && i < r.edges.size()) {
            const EdgePlace &edge = r.edges[i];
            entry.insert(QStringLiteral("rect"), rectOf(edge.rect));
            entry.insert(QStringLiteral("center"), QJsonArray{edge.center.x(), edge.center.y()});
            entry.insert(QStringLiteral("orientation"), QString::fromLatin1(orientationName(edge.orientation)));
            entry.insert(QStringLiteral("field"), number(edge.field));
        } else if (!found && i < areas.measures.size()) {
            entry.insert(QStringLiteral("rect"), rectOf(area.place.on(frame)));
        }
        if (area.kind == AreaKind::Edge) {
            entry.insert(QStringLiteral("mtf50_lp_mm"), number(ValueText::linePairsPerMm(value, pixelPitchUm)));
            entry.insert(QStringLiteral("mtf_nyquist_4"), number(reading.hasValue() ? reading.mtfQuarterNyquist : std::nan("")));
            // Curves are not stored by position: each names its area, and an area may have none,
            // so it is searched for.
            const auto curve = std::find_if(r.curves.cbegin(), r.curves.cend(), [i](const AreaCurve &c) { return c.area == i; });
            if (curves && reading.hasValue() && curve != r.curves.cend()) {
                QJsonArray points;
                for (const double mtf : curve->edge.mtf)
                    points.append(number(mtf));
                entry.insert(QStringLiteral("curve"), points);
                // Point k of the curve lies at k * curve_step: with a step of 0.01, point 25 is
                // the MTF at 0.25 cycles per pixel.
                entry.insert(QStringLiteral("curve_step"), curve->edge.frequencyStep);
            }
        }
        entries.append(entry);
    }
    // A negative frame number means there is none. QJsonObject keeps its keys sorted, so the line
    // reads areas, frame, seconds whatever the order here.
    const QJsonObject line{{QStringLiteral("frame"), r.frame >= 0 ? QJsonValue(r.frame) : QJsonValue()},
                           {QStringLiteral("seconds"), number(r.sourceSeconds)},
                           {QStringLiteral("areas"), entries}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

QByteArray ReadingFormat::csvLine(const TimedReading &r, const QVector<double> &bests, const QString &source)
{
    ReadingLog::Entry entry;
    entry.seconds = r.sourceSeconds;
    entry.frame = r.frame;
    entry.sourceSeconds = r.sourceSeconds;
    // Reading 0 fills the row's main columns and the others go to further, shifted by one: reading
    // 2 gets column 1.
    entry.reading = r.at(0);
    entry.best = bests.value(0, std::nan(""));
    // The areas stay as the settings had them: further area i has column i.
    for (int i = 1; i < r.readings.size(); ++i)
        entry.further.append({i - 1, r.readings[i], bests.value(i, std::nan(""))});
    // The count of further columns: three readings give 2, and none gives 0 instead of -1.
    return ReadingLog::csvLine(entry, source, qMax(0, int(r.readings.size()) - 1));
}
