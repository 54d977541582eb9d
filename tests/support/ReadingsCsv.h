#pragma once

#include "session/ReadingLog.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Reads back the readings CSV that ReadingLog writes, for the tests to hold
// a written file against what was measured: every field checked, the file
// refused with the line that is wrong.
namespace ReadingsCsv {

// What a readings file says beside its readings.
struct Facts
{
    QString source;      // the camera or the file the readings came from
    QStringList columns; // the further areas' column names, in order
    bool oldFormat = false; // only the first area's five columns
    bool nyquistColumns = false; // ends with each area's MTF at Nyquist/4
};

// Reads a file written by ReadingLog::writeCsv, or by an earlier version
// that wrote only the first area's five columns (their frame is -1, their
// source time NaN). False with *error (naming the line) on anything else.
bool read(const QString &path, QVector<ReadingLog::Entry> *entries, QString *error = nullptr, Facts *facts = nullptr);

} // namespace ReadingsCsv
