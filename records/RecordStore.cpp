/*
 * Writes unit records to a local SQLite journal and, when the target names a server, has a worker
 * on its own thread pass them on. store writes on the calling thread and then queues an attempt;
 * the worker reads the rows through a second connection, so the journal file itself is the
 * hand-over between the threads. deliver, finishDelivery and a listing from the server block the
 * caller until the worker has answered. Without a server no thread is started and listings come
 * from the journal.
 */
#include "records/RecordStore.h"

#include "records/JournalDelivery.h"
#include "records/JournalFile.h"
#include "records/ServerLink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace {

// Numbers the connection names, so that two stores in one process do not take over each other's
// connection.
std::atomic<int> journals{0};

using JournalFile::errorOf;

} // namespace

// Chooses the journal file and the server from one setting. A server URL still gets the default
// journal, where records wait until they are delivered. With the settings in /data/app,
// "out/a.sqlite" becomes /data/app/out/a.sqlite, while an absolute path keeps its place.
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

// Turns a date, or a date with time, into UTC text of one fixed form, which sorts as text in time
// order. Text without a zone counts as local time, and a day alone as its start: two hours ahead
// of UTC, that is 22:00 of the day before. Unreadable text gives an empty string, which a filter
// takes as no limit.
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
{
    // Lets a UnitRecord travel as an argument of queued signals.
    qRegisterMetaType<UnitRecord>();
    if (where.serverUrl.isEmpty())
        return;
    deliveryThread.setObjectName(QStringLiteral("record delivery"));
    // Made without a parent, since moveToThread refuses an object that has one. The interval is
    // set directly here because the worker still belongs to this thread.
    delivery = new JournalDelivery(where.journal, where.serverUrl);
    delivery->setRetryInterval(defaultRetryMs);
    delivery->moveToThread(&deliveryThread);
    connect(&deliveryThread, &QThread::finished, delivery, &QObject::deleteLater);
    // Queued, so that the worker's signals are emitted again on this object's thread.
    connect(delivery, &JournalDelivery::delivered, this, &RecordStore::delivered, Qt::QueuedConnection);
    connect(delivery, &JournalDelivery::deliveryFailed, this, &RecordStore::deliveryFailed, Qt::QueuedConnection);
    deliveryThread.start();
}

RecordStore::~RecordStore()
{
    // A delivery under way ends first (within the server's connect
    // timeout); the worker is deleted on its thread as it finishes.
    deliveryThread.quit();
    // The queued lambdas use this object's members, so the thread has to end before they go. Where
    // it was never started, this returns at once.
    deliveryThread.wait();
    JournalFile::close(connection);
}

// Returns only after `work` has run, so `work` may capture the caller's locals by reference.
// Calling it from the delivery thread itself would deadlock, and callers check first that there is
// a worker.
template<typename Work>
void RecordStore::onDeliveryThread(Work work)
{
    QMetaObject::invokeMethod(delivery, work, Qt::BlockingQueuedConnection);
}

// Goes through the worker's queue because a running timer may be changed only from its own thread.
// Does nothing without a server.
void RecordStore::setRetryInterval(int ms)
{
    if (delivery)
        QMetaObject::invokeMethod(delivery, [d = delivery, ms] { d->setRetryInterval(ms); }, Qt::QueuedConnection);
}

bool RecordStore::journalError(const QString &what, QString *error)
{
    *error = QStringLiteral("the journal %1 %2").arg(QDir::toNativeSeparators(where.journal), what);
    // The next attempt opens the file again: the disk or folder may be back.
    opened = false;
    return false;
}

bool RecordStore::open(QString *error)
{
    if (opened)
        return true;
    // No handle of a connection that failed is left here.
    JournalFile::close(connection);
    QString what;
    if (!JournalFile::open(connection, where.journal, &what))
        return journalError(what, error);
    opened = true;
    return true;
}

bool RecordStore::write(const UnitRecord &r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return journalError(QStringLiteral("cannot be written: %1").arg(errorOf(db.lastError())), error);
    QSqlQuery q(db);
    // An id the journal already holds is skipped and still counts as written, so a record handed
    // over twice makes one row.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO records (id, serial, station, time, verdict, record) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(r.id);
    q.addBindValue(r.serial);
    q.addBindValue(r.station);
    q.addBindValue(r.time);
    q.addBindValue(r.pass ? QStringLiteral("pass") : QStringLiteral("fail"));
    // The whole record as JSON, from which journalRecords rebuilds it; the columns beside it serve
    // filtering and sorting.
    q.addBindValue(QString::fromUtf8(r.toJsonLine()));
    if (!q.exec() || !db.commit()) {
        // When the insert passed and the commit failed, only the database has the error. It is
        // taken before the rollback can replace it.
        const QString why = errorOf(q.lastError().isValid() ? q.lastError() : db.lastError());
        db.rollback();
        return journalError(QStringLiteral("cannot be written: %1").arg(why), error);
    }
    return true;
}

bool RecordStore::store(const UnitRecord &record, QString *error)
{
    // Appended before anything can fail, so an unwritten record stays in memory and goes first at
    // the next store: after two failed calls, a good third one writes three records in order and
    // emits recordStored for each.
    kept.append(record);
    if (!open(error))
        return false;
    while (!kept.isEmpty()) {
        if (!write(kept.first(), error))
            return false;
        // Taken off the list before the signal, so a slot that calls store again does not meet the
        // same record.
        const UnitRecord written = kept.takeFirst();
        emit recordStored(written);
    }
    // One attempt queued takes every record written before it runs.
    if (delivery && !attemptQueued.exchange(true)) {
        QMetaObject::invokeMethod(
            delivery,
            [this] {
                // Cleared before the attempt, not after it: a record written while the attempt
                // runs then queues another one instead of being left waiting.
                attemptQueued = false;
                delivery->attempt();
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool RecordStore::finishDelivery(QString *error)
{
    if (!delivery)
        return true;
    bool ok = true;
    // Runs behind the attempts already queued, so the outcome covers the records stored before
    // this call.
    onDeliveryThread([&] { ok = delivery->lastOutcome(error); });
    return ok;
}

// Gives 0 as well when there is no server or the journal cannot be opened or read.
int RecordStore::undelivered()
{
    QString error;
    if (!delivery || !open(&error))
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM records WHERE delivered = 0")) && q.next() ? q.value(0).toInt() : 0;
}

bool RecordStore::deliver(QString *error)
{
    if (!delivery)
        return true;
    // The journal and its schema are made here first.
    if (!open(error))
        return false;
    bool ok = true;
    onDeliveryThread([&] { ok = delivery->deliver(error); });
    return ok;
}

bool RecordStore::records(const Filter &filter, QVector<UnitRecord> *records, QString *error)
{
    if (!delivery)
        return journalRecords(filter, records, error);
    // This station's waiting records first, then the line's, the caller
    // waiting for both.
    QString why;
    // A failed open or delivery does not stop the listing: it is reported through deliveryFailed,
    // while the return value follows the server's answer alone.
    bool sent = open(&why);
    QVector<QByteArray> json;
    bool ok = true;
    onDeliveryThread([&] {
        sent = sent && delivery->deliver(&why);
        ok = delivery->list(filter.serial, filter.sinceUtc, &json, error);
    });
    if (!sent)
        emit deliveryFailed(why);
    if (!ok)
        return false;
    // Entries that do not parse as a record are left out. Results are appended to what the
    // caller's list already holds.
    for (const QByteArray &text : qAsConst(json)) {
        UnitRecord r;
        if (UnitRecord::fromJson(QJsonDocument::fromJson(text).object(), &r))
            records->append(r);
    }
    return true;
}

bool RecordStore::journalRecords(const Filter &filter, QVector<UnitRecord> *records, QString *error)
{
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
    q.prepare(QStringLiteral("SELECT record FROM records WHERE %1 ORDER BY time, seq").arg(where.join(QStringLiteral(" AND "))));
    // Bound in the order the conditions were added, because the placeholders are matched by
    // position.
    if (!filter.serial.isEmpty())
        q.addBindValue(filter.serial);
    if (!filter.sinceUtc.isEmpty())
        q.addBindValue(filter.sinceUtc);
    if (!q.exec())
        return journalError(QStringLiteral("cannot be read: %1").arg(errorOf(q.lastError())), error);
    while (q.next()) {
        UnitRecord r;
        if (UnitRecord::fromJson(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object(), &r))
            records->append(r);
    }
    return true;
}
