/*
 * Translates between the [TEST] keys and TestLimits. load() asks the caller's lookup for one key
 * after another and starts from a fresh TestLimits, so a missing key simply leaves the starting
 * value. save() goes the other way and leaves out unset limits and default values. All three
 * functions build the zone and area names from zoneKeys and areaKey().
 */
#include "session/TestKeys.h"

#include "session/IniSyntax.h"

#include <QStringList>

#include <cmath>

namespace {

const char *const zoneKeys[] = {"CENTER", "MID", "CORNER"};
// AREA_MIN is the first measurement area's, AREA_<n>_MIN the n-th's.
constexpr int maxAreaNumber = 9;

// Indexes count from 0 and the names from 1: index 0 is AREA_MIN, 1 is AREA_2_MIN and 8 is
// AREA_9_MIN.
QByteArray areaKey(int index)
{
    return index == 0 ? QByteArray("AREA_MIN") : "AREA_" + QByteArray::number(index + 1) + "_MIN";
}

bool textOf(const QVariant &value, QString *out)
{
    // QSettings reads a value with commas as a list; a name may hold them.
    if (value.type() == QVariant::StringList)
        *out = value.toStringList().join(QStringLiteral(", "));
    else if (value.type() == QVariant::String || value.type() == QVariant::ByteArray)
        *out = value.toString();
    else
        return false;
    return true;
}

bool numberOf(const QVariant &value, double low, double high, double *out)
{
    QString text;
    bool ok = false;
    const double v = textOf(value, &text) ? text.trimmed().toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    *out = v;
    return true;
}

QByteArray numberText(double v)
{
    // The shortest text that reads back as the same double.
    return QVariant(v).toString().toLatin1();
}

} // namespace

namespace TestKeys {

TestLimits load(const Lookup &value, const Reject &reject)
{
    TestLimits t;
    const auto limit = [&](const QByteArray &key, double high, std::optional<double> *out) {
        if (const auto r = value(key)) {
            double v = 0;
            if (numberOf(*r, 0, high, &v))
                *out = v;
            else
                reject(key);
        }
    };
    if (const auto r = value("FRAMES")) {
        double v = 0;
        // The range is checked before the cast to int. "12.0" counts as 12 frames, "12.5" is
        // rejected.
        if (numberOf(*r, 1, TestLimits::maxFrames, &v) && v == std::floor(v))
            t.frames = int(v);
        else
            reject("FRAMES");
    }
    // "cycles_px" is valid but sets nothing, as it is what load() starts from. A value that is no
    // text leaves unit empty and is rejected.
    if (const auto r = value("EDGE_UNIT")) {
        QString unit;
        textOf(*r, &unit);
        unit = unit.trimmed();
        if (unit == QLatin1String("lp_mm"))
            t.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        else if (unit != QLatin1String("cycles_px"))
            reject("EDGE_UNIT");
    }
    for (int z = 0; z < 3; ++z) {
        limit(QByteArray("EDGE_") + zoneKeys[z] + "_MIN", maxLimit, &t.edgeMin[z]);
        limit(QByteArray("CONTRAST_") + zoneKeys[z] + "_MIN", maxLimit, &t.contrastMin[z]);
    }
    for (int i = 0; i < maxAreaNumber; ++i) {
        // An area without a usable limit gets no entry in areaMin, so that "no limit" stays
        // distinct from a limit of 0.
        std::optional<double> own;
        limit(areaKey(i), maxLimit, &own);
        if (own)
            t.areaMin.insert(i, *own);
    }
    limit("MAX_ASTIGMATISM", 1, &t.maxAstigmatism);
    limit("MIN_BALANCE", 1, &t.minBalance);
    if (const auto r = value("STATION")) {
        // The length is counted without surrounding blanks; a longer name is rejected, not cut.
        QString station;
        if (textOf(*r, &station) && station.trimmed().size() <= maxStation)
            t.station = station.trimmed();
        else
            reject("STATION");
    }
    if (const auto r = value("RESULTS")) {
        if (!textOf(*r, &t.results))
            reject("RESULTS");
        t.results = t.results.trimmed();
    }
    return t;
}

QList<QPair<QByteArray, QByteArray>> save(const TestLimits &t)
{
    QList<QPair<QByteArray, QByteArray>> out;
    const auto limit = [&out](const QByteArray &key, const std::optional<double> &v) {
        if (v)
            out.append({key, numberText(*v)});
    };
    if (t.frames != TestLimits::defaultFrames)
        out.append({"FRAMES", QByteArray::number(t.frames)});
    // Only lp_mm is written; a file without the key reads back as the other unit.
    if (t.edgeUnit == TestLimits::EdgeUnit::LinePairsPerMm)
        out.append({QByteArray("EDGE_UNIT"), QByteArray("lp_mm")});
    for (int z = 0; z < 3; ++z) {
        limit(QByteArray("EDGE_") + zoneKeys[z] + "_MIN", t.edgeMin[z]);
        limit(QByteArray("CONTRAST_") + zoneKeys[z] + "_MIN", t.contrastMin[z]);
    }
    for (auto i = t.areaMin.cbegin(); i != t.areaMin.cend(); ++i)
        out.append({areaKey(i.key()), numberText(i.value())});
    limit("MAX_ASTIGMATISM", t.maxAstigmatism);
    limit("MIN_BALANCE", t.minBalance);
    if (!t.station.isEmpty())
        out.append({"STATION", IniSyntax::escapedText(t.station)});
    if (!t.results.isEmpty())
        out.append({"RESULTS", IniSyntax::escapedText(t.results)});
    return out;
}

QList<QByteArray> keys()
{
    QList<QByteArray> all{"FRAMES", "EDGE_UNIT", "MAX_ASTIGMATISM", "MIN_BALANCE", "STATION", "RESULTS"};
    for (int z = 0; z < 3; ++z)
        all << QByteArray("EDGE_") + zoneKeys[z] + "_MIN" << QByteArray("CONTRAST_") + zoneKeys[z] + "_MIN";
    for (int i = 0; i < maxAreaNumber; ++i)
        all << areaKey(i);
    return all;
}

} // namespace TestKeys
