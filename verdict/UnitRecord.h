#pragma once

#include "measure/Areas.h"
#include "measure/FieldPlace.h"
#include "verdict/TestLimits.h"

#include <QJsonObject>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>
#include <optional>

// What one measurement area gave over a unit's test and how it was judged.
struct AreaResult
{
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    QString name;
    AreaKind kind = AreaKind::Contrast;
    Zone zone = Zone::Center;
    double fieldHeight = nan;
    EdgeOrientation orientation = EdgeOrientation::Unknown; // edge areas with a found edge
    QRect rect;                                             // on the frame, corners inclusive
    int frames = 0;                                         // valid readings averaged
    double mean = nan;                                      // NaN without a valid reading
    double lowest = nan;
    double highest = nan;
    double mtf50LpMm = nan;      // an edge area's mean in lp/mm where the pitch is known
    std::optional<double> limit; // in the value's unit; none: not judged
    bool pass = false;
    QString reason; // why there is no value (the meter's words); empty with one

    bool judged() const { return limit.has_value(); }
    // mean - limit as a share of the limit (negative below it); NaN unless judged with a value.
    double margin() const;
};

// A check over several areas (astigmatism, balance) and how it was judged.
struct FieldCheck
{
    QString name; // "astigmatism", "balance"
    double value = AreaResult::nan;
    double limit = AreaResult::nan;
    bool pass = false;
    QString where; // the areas or sides it was found at
};

// The record of one unit's test: plain data that the window, the command
// line, the store and the network all take as it is.
struct UnitRecord
{
    QString id;      // unique, a UUID without braces
    QString serial;
    QString station;
    QString time;    // UTC, ISO 8601 with milliseconds ("2026-12-18T08:11:41.123Z")
    QString version; // of the program that tested
    QJsonObject limits; // TestLimits::toJson() of the limits used
    bool pass = false;
    QVector<AreaResult> areas;
    QVector<FieldCheck> checks;

    // The areas and checks that failed, each with by how much:
    // "TL 0.2100 < 0.2300 (-8.7 %)", "TR no value (no edge)".
    QStringList failures() const;
    // One JSON object, the form --test prints and the store keeps: numbers
    // that read back as the same double, null for what is not known.
    QJsonObject toJson() const;
    // The record of toJson(); false for an object that is not one.
    static bool fromJson(const QJsonObject &json, UnitRecord *record);
    // toJson() on one line.
    QByteArray toJsonLine() const;
};

Q_DECLARE_METATYPE(UnitRecord)
