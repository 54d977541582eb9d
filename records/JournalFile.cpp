/*
 * Opens a SQLite file under a named Qt connection and makes its schema, reporting a failure as a
 * phrase that callers put after the journal's path. open goes from folder to driver, file,
 * settings, tables and version, and stops at the first step that fails. A failure past the folder
 * step can leave the name registered, so callers run close before they open it again. Nothing is
 * kept here between calls: the connection lives in Qt's registry under its name.
 */
#include "records/JournalFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace JournalFile {

QString errorOf(const QSqlError &e)
{
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.text().trimmed() : text;
}

void close(const QString &connection)
{
    if (QSqlDatabase::contains(connection)) {
        // Unnamed, so that this handle is gone before removeDatabase runs, which needs the
        // connection out of use. The false keeps a closed connection from being opened just to
        // close it.
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

bool open(const QString &connection, const QString &path, QString *what)
{
    const QFileInfo file(path);
    // SQLite makes a missing file but not a missing folder. mkpath also succeeds when the folder
    // is already there.
    if (!QDir().mkpath(file.absolutePath())) {
        *what = QStringLiteral("cannot be made: its folder cannot be made");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isValid()) {
        *what = QStringLiteral("cannot be opened: Qt's SQLite driver (QSQLITE) is not installed");
        return false;
    }
    db.setDatabaseName(path);
    // A reader, or the other connection of this program, may hold the file
    // for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *what = QStringLiteral("cannot be opened: %1").arg(errorOf(db.lastError()));
        return false;
    }
    QSqlQuery q(db);
    // WAL: readers see the last committed record whole while a write goes
    // on; FULL: a committed record survives a power cut.
    const char *const steps[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS records ("
        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " id TEXT NOT NULL UNIQUE,"
        " serial TEXT NOT NULL,"
        " station TEXT NOT NULL,"
        " time TEXT NOT NULL,"
        " verdict TEXT NOT NULL,"
        " record TEXT NOT NULL,"
        " delivered INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS records_time ON records (time)",
        "CREATE INDEX IF NOT EXISTS records_undelivered ON records (delivered)",
    };
    // Runs at every open; IF NOT EXISTS lets the table and index steps pass over what an earlier
    // open made.
    for (const char *step : steps) {
        if (!q.exec(QString::fromLatin1(step))) {
            *what = QStringLiteral("cannot be used: %1").arg(errorOf(q.lastError()));
            return false;
        }
    }
    // max() over an empty table still gives one row, holding NULL, so a new journal shows up below
    // as a null version.
    if (!q.exec(QStringLiteral("SELECT max(version) FROM schema_version"))) {
        *what = QStringLiteral("cannot be read: %1").arg(errorOf(q.lastError()));
        return false;
    }
    const QVariant version = q.next() ? q.value(0) : QVariant();
    q.finish();
    // A new journal gets this program's version. An existing one passes if its version is not
    // higher: with schemaVersion 1, a file marked 2 is refused before a record is read or written.
    if (version.isNull()) {
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(schemaVersion);
        if (!q.exec()) {
            *what = QStringLiteral("cannot be written: %1").arg(errorOf(q.lastError()));
            return false;
        }
    } else if (version.toInt() > schemaVersion) {
        *what = QStringLiteral("has schema version %1, newer than this program's %2").arg(version.toInt()).arg(schemaVersion);
        return false;
    }
    return true;
}

} // namespace JournalFile
