#pragma once

#include "verdict/UnitRecord.h"

#include <QDateTime>
#include <QUuid>

// A record as a test gives it: two areas, one with a value, one without.
inline UnitRecord sampleRecord(const QString &serial, bool pass = true, const QString &station = QStringLiteral("S1"))
{
    UnitRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.serial = serial;
    r.station = station;
    r.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    r.version = QStringLiteral("1.0");
    r.pass = pass;
    AreaResult a;
    a.name = QStringLiteral("C");
    a.kind = AreaKind::Edge;
    a.rect = QRect(896, 476, 128, 128);
    a.fieldHeight = 0.01;
    a.frames = 8;
    a.mean = 0.3141;
    a.lowest = 0.31;
    a.highest = 0.32;
    a.limit = 0.23;
    a.pass = true;
    AreaResult b = a;
    b.name = QStringLiteral("TL");
    b.zone = Zone::Corner;
    b.mean = b.lowest = b.highest = AreaResult::nan;
    b.frames = 0;
    b.pass = pass;
    b.reason = QStringLiteral("No edge in the edge area");
    r.areas = {a, b};
    return r;
}
