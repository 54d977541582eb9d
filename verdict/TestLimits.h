#pragma once

#include "measure/Areas.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <tuple>

// Where an area lies in the lens's field, by the field height of its middle:
// the centre up to 0.3, the middle up to 0.7, the corners beyond.
enum class Zone { Center, Middle, Corner };

Zone zoneOf(double fieldHeight);
// "center", "middle" or "corner".
const char *zoneName(Zone zone);
// The zone of a name, false for none.
bool zoneFromName(const QString &name, Zone *zone);

// What a unit must reach to pass, as the settings' [TEST] group gives it.
// Every limit is optional: one not given is not judged. Plain data, part of
// SettingsFile::Values and compared in its tie().
struct TestLimits
{
    enum class EdgeUnit { CyclesPerPixel, LinePairsPerMm };

    static constexpr int defaultFrames = 8;
    static constexpr int maxFrames = 1000;

    int frames = defaultFrames;                  // FRAMES: valid readings averaged per area
    EdgeUnit edgeUnit = EdgeUnit::CyclesPerPixel; // EDGE_UNIT: cycles_px or lp_mm
    // EDGE_CENTER_MIN, EDGE_MID_MIN, EDGE_CORNER_MIN: an edge area's lowest
    // MTF50 by zone, in edgeUnit.
    std::array<std::optional<double>, 3> edgeMin;
    // CONTRAST_CENTER_MIN, CONTRAST_MID_MIN, CONTRAST_CORNER_MIN.
    std::array<std::optional<double>, 3> contrastMin;
    // AREA_MIN (measurement area 0) and AREA_<n>_MIN (area n - 1): one
    // area's own limit, in its kind's unit, over its zone's.
    QMap<int, double> areaMin;
    // MAX_ASTIGMATISM: the largest gap between a sagittal and a tangential
    // edge at one place divided by the larger of the two.
    std::optional<double> maxAstigmatism;
    // MIN_BALANCE: the lower side's share of its best divided by the higher
    // side's, left against right and top against bottom.
    std::optional<double> minBalance;
    QString station; // STATION; empty: the host name
    // RESULTS: an SQLite file, or a postgresql:// URL; empty: the default
    // file beside the settings.
    QString results;

    auto tie() const
    {
        return std::tie(frames, edgeUnit, edgeMin, contrastMin, areaMin, maxAstigmatism, minBalance, station,
                        results);
    }
    bool operator==(const TestLimits &o) const { return tie() == o.tie(); }
    bool operator!=(const TestLimits &o) const { return !(*this == o); }

    // Measurement area `index`'s limit in its value's unit (cycles per pixel
    // for an edge area, whatever edgeUnit says), for a sensor of
    // `pixelPitchUm` micrometres; none when no limit applies (or an lp/mm
    // limit without a pitch, which check() refuses).
    std::optional<double> limitFor(int index, AreaKind kind, Zone zone, double pixelPitchUm) const;
    // Why no test of `areas` can run with these limits, or empty: edge
    // limits in lp/mm need the pixel pitch.
    QString check(double pixelPitchUm, const QVector<MeasureArea> &areas) const;
    // The limits as they were given, for a record.
    QJsonObject toJson() const;
    // The station's name: station, or the host name.
    QString stationName() const;
};
