#include "records/RecordStore.h"

#include "records/ServerLink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace {

std::atomic<int> journals{0};

QString errorOf(const QSqlError &e)
{
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.text().trimmed() : text;
}

} // namespace

RecordStore::Target RecordStore::targetFor(const QString &results, const QString &settingsPath)
{
    const QDir beside = QFileInfo(settingsPath).absoluteDir();
    const QString defaultJournal = beside.filePath(QStringLiteral("Lumivex-results.sqlite"));
    if (results.isEmpty())
        return {defaultJournal, QString()};
    if (ServerLink::isServerUrl(results))
        return {defaultJournal, results};
    // A relative path lies beside the settings, as the default does.
    return {QDir::cleanPath(beside.absoluteFilePath(results)), QString()};
}

QString RecordStore::utcTime(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            time = day.startOfDay();
    }
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

RecordStore::RecordStore(const Target &target, QObject *parent)
    : QObject(parent)
    , where(target)
    , connection(QStringLiteral("lumivex-journal-%1").arg(++journals))
    , retryTimer(new QTimer(this))
{
    qRegisterMetaType<UnitRecord>();
    if (!where.serverUrl.isEmpty())
        server = std::make_unique<ServerLink>(where.serverUrl);
    retryTimer->setInterval(defaultRetryMs);
    connect(retryTimer, &QTimer::timeout, this, &RecordStore::retry);
}

RecordStore::~RecordStore()
{
    server.reset();
    closeJournal();
}

void RecordStore::setRetryInterval(int ms)
{
    retryTimer->setInterval(ms);
}

bool RecordStore::journalError(const QString &what, QString *error)
{
    *error = QStringLiteral("the journal %1 %2").arg(QDir::toNativeSeparators(where.journal), what);
    // The next attempt opens the file again: the disk or folder may be back.
    opened = false;
    return false;
}

void RecordStore::closeJournal()
{
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

bool RecordStore::open(QString *error)
{
    if (opened)
        return true;
    // No handle of a connection that failed is left here.
    closeJournal();
    const QFileInfo file(where.journal);
    if (!QDir().mkpath(file.absolutePath()))
        return journalError(QStringLiteral("cannot be made: its folder cannot be made"), error);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (!db.isValid())
            return journalError(QStringLiteral("cannot be opened: Qt's SQLite driver (QSQLITE) is not installed"), error);
        db.setDatabaseName(where.journal);
        // A reader may hold the file for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return journalError(QStringLiteral("cannot be opened: %1").arg(errorOf(db.lastError())), error);
        QSqlQuery q(db);
        // WAL: readers see the last committed record whole while a write
        // goes on; FULL: a committed record survives a power cut.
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
        for (const char *step : steps) {
            if (!q.exec(QString::fromLatin1(step)))
                return journalError(QStringLiteral("cannot be used: %1").arg(errorOf(q.lastError())), error);
        }
        if (!q.exec(QStringLiteral("SELECT max(version) FROM schema_version")))
            return journalError(QStringLiteral("cannot be read: %1").arg(errorOf(q.lastError())), error);
        const QVariant version = q.next() ? q.value(0) : QVariant();
        if (version.isNull()) {
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(schemaVersion);
            if (!q.exec())
                return journalError(QStringLiteral("cannot be written: %1").arg(errorOf(q.lastError())), error);
        } else if (version.toInt() > schemaVersion) {
            return journalError(QStringLiteral("has schema version %1, newer than this program's %2")
                                    .arg(version.toInt())
                                    .arg(schemaVersion),
                                error);
        }
    }
    opened = true;
    return true;
}

bool RecordStore::write(const UnitRecord &r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return journalError(QStringLiteral("cannot be written: %1").arg(errorOf(db.lastError())), error);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO records (id, serial, station, time, verdict, record) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(r.id);
    q.addBindValue(r.serial);
    q.addBindValue(r.station);
    q.addBindValue(r.time);
    q.addBindValue(r.pass ? QStringLiteral("pass") : QStringLiteral("fail"));
    q.addBindValue(QString::fromUtf8(r.toJsonLine()));
    if (!q.exec() || !db.commit()) {
        const QString why = errorOf(q.lastError().isValid() ? q.lastError() : db.lastError());
        db.rollback();
        return journalError(QStringLiteral("cannot be written: %1").arg(why), error);
    }
    return true;
}

bool RecordStore::store(const UnitRecord &record, QString *error)
{
    kept.append(record);
    if (!open(error))
        return false;
    while (!kept.isEmpty()) {
        if (!write(kept.first(), error))
            return false;
        const UnitRecord written = kept.takeFirst();
        emit recordStored(written);
    }
    if (server) {
        QString why;
        if (!deliver(&why))
            emit deliveryFailed(why);
    }
    return true;
}

int RecordStore::undelivered()
{
    QString error;
    if (!server || !open(&error))
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM records WHERE delivered = 0")) && q.next() ? q.value(0).toInt() : 0;
}

bool RecordStore::deliver(QString *error)
{
    if (!server)
        return true;
    if (!open(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // In batches, so that a long outage's records go in steps each
    // committed on both sides.
    constexpr int batch = 200;
    int sent = 0;
    for (;;) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, serial, station, time, verdict, record FROM records "
                                 "WHERE delivered = 0 ORDER BY seq LIMIT ?"));
        q.addBindValue(batch);
        if (!q.exec())
            return journalError(QStringLiteral("cannot be read: %1").arg(errorOf(q.lastError())), error);
        QVector<ServerLink::Row> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString().toUtf8()});
        q.finish();
        if (rows.isEmpty())
            break;
        if (!server->insert(rows, error)) {
            if (sent > 0)
                emit delivered(sent);
            retryTimer->start();
            return false;
        }
        // On the server now; a crash before this mark sends them again,
        // and the server skips the ids it holds.
        db.transaction();
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("UPDATE records SET delivered = 1 WHERE id = ?"));
        for (const ServerLink::Row &row : qAsConst(rows)) {
            mark.addBindValue(row.id);
            mark.exec();
        }
        if (!db.commit()) {
            db.rollback();
            return journalError(QStringLiteral("cannot be written: %1").arg(errorOf(db.lastError())), error);
        }
        sent += rows.size();
    }
    retryTimer->stop();
    if (sent > 0)
        emit delivered(sent);
    return true;
}

void RecordStore::retry()
{
    QString error;
    if (!deliver(&error))
        emit deliveryFailed(error);
}

bool RecordStore::records(const Filter &filter, QVector<UnitRecord> *records, QString *error)
{
    QVector<QByteArray> json;
    if (server) {
        QString why;
        if (!deliver(&why))
            emit deliveryFailed(why);
        if (!server->list(filter.serial, filter.sinceUtc, &json, error))
            return false;
    } else {
        if (!open(error))
            return false;
        // Only the conditions asked for, each value bound.
        QStringList where{QStringLiteral("1 = 1")};
        if (!filter.serial.isEmpty())
            where << QStringLiteral("serial = ?");
        if (!filter.sinceUtc.isEmpty())
            where << QStringLiteral("time >= ?");
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT record FROM records WHERE %1 ORDER BY time, seq")
                      .arg(where.join(QStringLiteral(" AND "))));
        if (!filter.serial.isEmpty())
            q.addBindValue(filter.serial);
        if (!filter.sinceUtc.isEmpty())
            q.addBindValue(filter.sinceUtc);
        if (!q.exec())
            return journalError(QStringLiteral("cannot be read: %1").arg(errorOf(q.lastError())), error);
        while (q.next())
            json.append(q.value(0).toString().toUtf8());
    }
    for (const QByteArray &text : qAsConst(json)) {
        UnitRecord r;
        if (UnitRecord::fromJson(QJsonDocument::fromJson(text).object(), &r))
            records->append(r);
    }
    return true;
}
