/*
 * Sorts field heights into zones, picks the limit that holds for a measurement area and writes the
 * limits as JSON. The integer value of Zone indexes edgeMin, contrastMin and the key table here,
 * so the enumerators' order must match all three. limitFor and check test the pixel pitch the same
 * way: where check returns empty, no edge limit of those areas is dropped for want of a pitch.
 */
#include "verdict/TestLimits.h"

#include <QSysInfo>
#include <QJsonValue>

namespace {

// The zones as the keys name them.
const char *const zoneKeys[] = {"center", "mid", "corner"};

// An unset limit becomes null, so its key still appears in the JSON.
QJsonValue optionalNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

// Both bounds belong to the inner zone: 0.3 is Center and 0.7 is Middle. NaN fails both
// comparisons and ends as Corner.
Zone zoneOf(double fieldHeight)
{
    if (fieldHeight <= 0.3)
        return Zone::Center;
    return fieldHeight <= 0.7 ? Zone::Middle : Zone::Corner;
}

const char *zoneName(Zone zone)
{
    switch (zone) {
    case Zone::Center:
        return "center";
    case Zone::Middle:
        return "middle";
    case Zone::Corner:
        break;
    }
    return "corner";
}

// Compares with zoneName's own strings, case included, so the two can't drift apart. *zone keeps
// its value when nothing matches.
bool zoneFromName(const QString &name, Zone *zone)
{
    for (const Zone z : {Zone::Center, Zone::Middle, Zone::Corner}) {
        if (name == QLatin1String(zoneName(z))) {
            *zone = z;
            return true;
        }
    }
    return false;
}

std::optional<double> TestLimits::limitFor(int index, AreaKind kind, Zone zone, double pixelPitchUm) const
{
    std::optional<double> limit;
    // An area's own limit replaces its zone's, even when it is the lower one.
    const auto own = areaMin.constFind(index);
    if (own != areaMin.cend())
        limit = *own;
    else
        limit = (kind == AreaKind::Edge ? edgeMin : contrastMin)[int(zone)];
    if (!limit || kind != AreaKind::Edge || edgeUnit == EdgeUnit::CyclesPerPixel)
        return limit;
    // lp/mm on the sensor back to cycles per pixel.
    if (!(pixelPitchUm > 0))
        return std::nullopt;
    // 100 lp/mm at a pitch of 3 um gives 100 * 3 / 1000 = 0.3 cycles per pixel.
    return *limit * pixelPitchUm / 1000.0;
}

QString TestLimits::check(double pixelPitchUm, const QVector<MeasureArea> &areas) const
{
    if (edgeUnit != EdgeUnit::LinePairsPerMm || pixelPitchUm > 0)
        return QString();
    bool anyEdgeLimit = edgeMin[0] || edgeMin[1] || edgeMin[2];
    // An own limit counts only where its index names an edge area in the list, since contrast
    // limits need no pitch.
    for (auto i = areaMin.cbegin(); i != areaMin.cend(); ++i)
        anyEdgeLimit = anyEdgeLimit || (i.key() < areas.size() && areas[i.key()].kind == AreaKind::Edge);
    if (!anyEdgeLimit)
        return QString();
    return QStringLiteral("the edge limits are in lp/mm (TEST/EDGE_UNIT=lp_mm) but the pixel pitch "
                          "(SYSTEM/PIXEL_PITCH_UM) is not set");
}

QJsonObject TestLimits::toJson() const
{
    QJsonObject o{{QStringLiteral("frames"), frames},
                  {QStringLiteral("edge_unit"), edgeUnit == EdgeUnit::LinePairsPerMm ? QStringLiteral("lp_mm")
                                                                                     : QStringLiteral("cycles_px")},
                  {QStringLiteral("max_astigmatism"), optionalNumber(maxAstigmatism)},
                  {QStringLiteral("min_balance"), optionalNumber(minBalance)}};
    for (int z = 0; z < 3; ++z) {
        o.insert(QStringLiteral("edge_%1_min").arg(QLatin1String(zoneKeys[z])), optionalNumber(edgeMin[z]));
        o.insert(QStringLiteral("contrast_%1_min").arg(QLatin1String(zoneKeys[z])),
                 optionalNumber(contrastMin[z]));
    }
    QJsonObject own;
    // JSON keys are strings: area 0's limit goes under "0", in the unit it was given in.
    for (auto i = areaMin.cbegin(); i != areaMin.cend(); ++i)
        own.insert(QString::number(i.key()), i.value());
    o.insert(QStringLiteral("area_min"), own);
    return o;
}

QString TestLimits::stationName() const
{
    return station.isEmpty() ? QSysInfo::machineHostName() : station;
}
