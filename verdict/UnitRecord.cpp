/*
 * Turns a unit's test record into JSON and back, and words its failures as text. areaJson and
 * areaOf are a pair, as are toJson and fromJson: a key renamed in one must be renamed in the
 * other, or the value is lost on reading. Numbers that are not finite go out as null and come back
 * as NaN, which margin and failures then test for. The pass flags are stored and read back, not
 * worked out again from values and limits.
 */
#include "verdict/UnitRecord.h"

#include "measure/ValueText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// JSON has no NaN or infinity, so both are written as null.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// The way back from number(): null, a missing key or a value of another type reads as NaN, not as
// a 0 that could pass for a measurement. An infinity written by number() therefore returns as NaN.
double numberOf(const QJsonValue &v)
{
    return v.isDouble() ? v.toDouble() : std::nan("");
}

QString verdictName(bool pass)
{
    return pass ? QStringLiteral("pass") : QStringLiteral("fail");
}

// An empty orientation name, an absent limit and an empty reason are written as null, so each key
// is present in every area.
QJsonObject areaJson(const AreaResult &a)
{
    const QJsonArray rect{a.rect.x(), a.rect.y(), a.rect.width(), a.rect.height()};
    const char *orientation = orientationName(a.orientation);
    return QJsonObject{{QStringLiteral("name"), a.name},
                       {QStringLiteral("kind"), ValueText::kindName(a.kind)},
                       {QStringLiteral("zone"), QLatin1String(zoneName(a.zone))},
                       {QStringLiteral("field_height"), number(a.fieldHeight)},
                       {QStringLiteral("orientation"), *orientation ? QJsonValue(QLatin1String(orientation)) : QJsonValue()},
                       {QStringLiteral("rect"), rect},
                       {QStringLiteral("frames"), a.frames},
                       {QStringLiteral("value"), number(a.mean)},
                       {QStringLiteral("lowest"), number(a.lowest)},
                       {QStringLiteral("highest"), number(a.highest)},
                       {QStringLiteral("mtf50_lp_mm"), number(a.mtf50LpMm)},
                       {QStringLiteral("limit"), a.limit ? QJsonValue(*a.limit) : QJsonValue()},
                       {QStringLiteral("pass"), a.pass},
                       {QStringLiteral("reason"), a.reason.isEmpty() ? QJsonValue() : QJsonValue(a.reason)}};
}

// Only the name, the pass flag and a known zone are required; other fields fall back to NaN, 0,
// empty or Unknown. On false, *a may be partly filled, so the caller has to discard it.
bool areaOf(const QJsonObject &o, AreaResult *a)
{
    if (!o.value(QStringLiteral("name")).isString() || !o.value(QStringLiteral("pass")).isBool())
        return false;
    a->name = o.value(QStringLiteral("name")).toString();
    a->kind = o.value(QStringLiteral("kind")).toString() == QLatin1String("edge") ? AreaKind::Edge : AreaKind::Contrast;
    if (!zoneFromName(o.value(QStringLiteral("zone")).toString(), &a->zone))
        return false;
    a->fieldHeight = numberOf(o.value(QStringLiteral("field_height")));
    const QString orientation = o.value(QStringLiteral("orientation")).toString();
    a->orientation = orientation == QLatin1String("sagittal")     ? EdgeOrientation::Sagittal
                     : orientation == QLatin1String("tangential") ? EdgeOrientation::Tangential
                                                                  : EdgeOrientation::Unknown;
    const QJsonArray rect = o.value(QStringLiteral("rect")).toArray();
    // Anything but four entries gives a null rectangle, which also keeps the indexing within the
    // array.
    a->rect = rect.size() == 4 ? QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt()) : QRect();
    a->frames = o.value(QStringLiteral("frames")).toInt();
    a->mean = numberOf(o.value(QStringLiteral("value")));
    a->lowest = numberOf(o.value(QStringLiteral("lowest")));
    a->highest = numberOf(o.value(QStringLiteral("highest")));
    a->mtf50LpMm = numberOf(o.value(QStringLiteral("mtf50_lp_mm")));
    const QJsonValue limit = o.value(QStringLiteral("limit"));
    // Null has to come back as no limit rather than 0, because margin() treats the two as
    // different from a real limit to divide by.
    a->limit = limit.isDouble() ? std::optional<double>(limit.toDouble()) : std::nullopt;
    a->pass = o.value(QStringLiteral("pass")).toBool();
    a->reason = o.value(QStringLiteral("reason")).toString();
    return true;
}

} // namespace

// The distance from the limit as a share of it, negative below: a mean of 0.27 against a limit of
// 0.30 gives -0.03 / 0.30 = -0.1. NaN stands for no margin, as with a limit of 0, which can't be
// divided by.
double AreaResult::margin() const
{
    if (!limit || !std::isfinite(mean) || *limit == 0)
        return std::nan("");
    // fabs keeps the sign tied to the side of the limit the mean lies on, even if the limit is
    // negative.
    return (mean - *limit) / std::fabs(*limit);
}

// One line of text for each failed area, then for each failed check, in the order they are stored.
// A record without failures gives an empty list.
QStringList UnitRecord::failures() const
{
    QStringList out;
    for (const AreaResult &a : areas) {
        if (a.pass)
            continue;
        // Without a finite mean there is nothing to set against the limit, so the reason is given
        // instead.
        if (!std::isfinite(a.mean))
            out << QStringLiteral("%1 no value (%2)").arg(a.name, a.reason);
        else
            out << QStringLiteral("%1 %2 < %3 (%4 %)")
                       .arg(a.name, ValueText::formatValue(a.mean), ValueText::formatValue(a.limit.value_or(std::nan(""))))
                       .arg(a.margin() * 100.0, 0, 'f', 1);
    }
    for (const FieldCheck &c : checks) {
        if (!c.pass)
            out << QStringLiteral("%1 %2 at %3 (limit %4)")
                       .arg(c.name, ValueText::formatValue(c.value), c.where, ValueText::formatValue(c.limit));
    }
    return out;
}

QJsonObject UnitRecord::toJson() const
{
    QJsonArray areaList;
    for (const AreaResult &a : areas)
        areaList.append(areaJson(a));
    QJsonArray checkList;
    for (const FieldCheck &c : checks)
        checkList.append(QJsonObject{{QStringLiteral("name"), c.name},
                                     {QStringLiteral("value"), number(c.value)},
                                     {QStringLiteral("limit"), number(c.limit)},
                                     {QStringLiteral("pass"), c.pass},
                                     {QStringLiteral("where"), c.where}});
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("serial"), serial},
                       {QStringLiteral("station"), station},
                       {QStringLiteral("time"), time},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("verdict"), verdictName(pass)},
                       {QStringLiteral("limits"), limits},
                       {QStringLiteral("areas"), areaList},
                       {QStringLiteral("checks"), checkList}};
}

// Reads into a local record and assigns it at the end, so *record is unchanged when false is
// returned.
bool UnitRecord::fromJson(const QJsonObject &o, UnitRecord *record)
{
    UnitRecord r;
    const QString verdict = o.value(QStringLiteral("verdict")).toString();
    // The verdict must be one of the two known words; otherwise a missing or misspelt one would
    // read as a fail.
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("serial")).isString()
        || (verdict != QLatin1String("pass") && verdict != QLatin1String("fail")))
        return false;
    r.id = o.value(QStringLiteral("id")).toString();
    r.serial = o.value(QStringLiteral("serial")).toString();
    r.station = o.value(QStringLiteral("station")).toString();
    r.time = o.value(QStringLiteral("time")).toString();
    r.version = o.value(QStringLiteral("version")).toString();
    r.pass = verdict == QLatin1String("pass");
    r.limits = o.value(QStringLiteral("limits")).toObject();
    // A missing list reads as empty and is accepted, but a single unreadable area rejects the
    // whole record.
    for (const QJsonValue &v : o.value(QStringLiteral("areas")).toArray()) {
        AreaResult a;
        if (!areaOf(v.toObject(), &a))
            return false;
        r.areas.append(a);
    }
    // Checks are read leniently, unlike areas: a missing number becomes NaN and a missing pass
    // flag becomes false.
    for (const QJsonValue &v : o.value(QStringLiteral("checks")).toArray()) {
        const QJsonObject c = v.toObject();
        // The values fill the check by position, so their order must follow the order of its
        // members.
        r.checks.append({c.value(QStringLiteral("name")).toString(), numberOf(c.value(QStringLiteral("value"))),
                         numberOf(c.value(QStringLiteral("limit"))), c.value(QStringLiteral("pass")).toBool(),
                         c.value(QStringLiteral("where")).toString()});
    }
    *record = r;
    return true;
}

// Compact output holds no line breaks, and those inside strings are escaped, so the record stays
// on one line. No newline is added at the end; a caller writing several records has to separate
// them.
QByteArray UnitRecord::toJsonLine() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}
