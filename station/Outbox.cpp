/*
 * Stores waiting records as rows of one SQLite table, numbered by a growing seq. open() has to
 * succeed first; the other methods then look the connection up by name, and each runs a single
 * statement. A caller pages through the rows by handing after() the last seq it received, and
 * deletes them one by one with remove().
 */
#include "station/Outbox.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Qt registers SQL connections by name for the whole process, so two outboxes need different
// names. Relaxed order is enough because only uniqueness counts.
QAtomicInteger<quint64> connections;

} // namespace

Outbox::Outbox(const QString &path)
    : file(path), connection(QStringLiteral("lumivex-outbox-%1").arg(connections.fetchAndAddRelaxed(1)))
{
}

Outbox::~Outbox()
{
    {
        // The handle lives in its own block: removeDatabase() must not run while a QSqlDatabase
        // copy still refers to the connection. The false keeps the lookup from opening it.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
}

bool Outbox::open(QString *error)
{
    // SQLite creates a missing file but not the directories above it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        *error = QStringLiteral("the outbox %1 cannot be opened: %2").arg(QDir::toNativeSeparators(file), db.lastError().text());
        return false;
    }
    // AUTOINCREMENT never gives a deleted row's seq to a new one, so a late acknowledgement cannot
    // match a newer record.
    QSqlQuery q(db);
    // A record is on disk, whole, once add() returns: the journal is
    // written ahead and synced at every commit.
    for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                  "CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "id TEXT NOT NULL UNIQUE, payload BLOB NOT NULL)"}) {
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = QStringLiteral("the outbox %1 cannot be used: %2").arg(QDir::toNativeSeparators(file), q.lastError().text());
            return false;
        }
    }
    return true;
}

bool Outbox::add(const QString &id, const QByteArray &payload, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // With a duplicate id the insert is ignored and exec() still succeeds, leaving the first
    // payload and its place in the order.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO outbox (id, payload) VALUES (?, ?)"));
    q.addBindValue(id);
    q.addBindValue(payload);
    if (!q.exec()) {
        *error = QStringLiteral("a record cannot be kept in the outbox: %1").arg(q.lastError().text());
        return false;
    }
    return true;
}

QVector<Outbox::Entry> Outbox::after(qint64 seq, int limit) const
{
    QVector<Entry> entries;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // The bound is exclusive and numbering starts at 1, so after(0, n) begins with the oldest row.
    // A failed query returns an empty list, just as an empty table does.
    q.prepare(QStringLiteral("SELECT seq, id, payload FROM outbox WHERE seq > ? ORDER BY seq LIMIT ?"));
    q.addBindValue(seq);
    q.addBindValue(limit);
    if (q.exec()) {
        while (q.next())
            entries.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray()});
    }
    return entries;
}

bool Outbox::remove(qint64 seq)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE seq = ?"));
    q.addBindValue(seq);
    // Also true when no row has this seq.
    return q.exec();
}

qint64 Outbox::count() const
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && q.next() ? q.value(0).toLongLong() : -1;
}
