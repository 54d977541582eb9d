#pragma once

#include <QString>

class QSqlError;

// The station's journal file as one SQLite connection sees it: opened by
// name on the calling thread (WAL, a busy timeout, the schema made where it
// is missing) and closed again. RecordStore's writer and its delivery
// thread each open their own connection with it.
namespace JournalFile {

// The journal's schema version.
constexpr int schemaVersion = 1;

// Opens `path` as the connection `connection` of the calling thread. False
// with *what saying what failed ("cannot be opened: …"), the connection
// left for close().
bool open(const QString &connection, const QString &path, QString *what);
// Removes the connection; every handle of it must be gone.
void close(const QString &connection);
// A driver's message, the database's own where it gave one.
QString errorOf(const QSqlError &e);

} // namespace JournalFile
