/*
 * Copies the journal rows whose delivered flag is 0 to the server and sets the flag once the
 * server has taken them. Both attempt and deliver end in send, which opens the journal when
 * needed, then reads, inserts and marks one batch after another until a read comes back empty.
 * deliver keeps the outcome for lastOutcome and starts or stops the retry timer, whose timeout
 * leads back to attempt. A journal error clears the opened flag, so the next run opens the file
 * again; a server error leaves the journal connection as it is.
 */
#include "records/JournalDelivery.h"

#include "records/JournalFile.h"
#include "records/ServerLink.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <atomic>

namespace {

// Gives each instance its own connection name: Qt keeps connections by name for the whole process,
// and adding one under a name in use replaces the earlier one.
std::atomic<int> deliveries{0};

} // namespace

JournalDelivery::JournalDelivery(const QString &journalPath, const QString &serverUrl)
    : journal(journalPath)
    , connection(QStringLiteral("lumivex-delivery-%1").arg(++deliveries))
    , server(std::make_unique<ServerLink>(serverUrl))
    , retryTimer(new QTimer(this))
{
    // The timer is a child of this object, so it moves along to the delivery thread and its
    // timeouts run attempt there.
    connect(retryTimer, &QTimer::timeout, this, &JournalDelivery::attempt);
}

JournalDelivery::~JournalDelivery()
{
    server.reset();
    JournalFile::close(connection);
}

void JournalDelivery::setRetryInterval(int ms)
{
    retryTimer->setInterval(ms);
}

bool JournalDelivery::lastOutcome(QString *error) const
{
    // *error is written only on failure. Before the first delivery the outcome counts as good.
    if (!lastOk)
        *error = lastError;
    return lastOk;
}

bool JournalDelivery::journalError(const QString &what, QString *error)
{
    *error = QStringLiteral("the journal %1 %2").arg(QDir::toNativeSeparators(journal), what);
    // Opened again at the next attempt: the disk or folder may be back.
    opened = false;
    return false;
}

bool JournalDelivery::openJournal(QString *error)
{
    if (opened)
        return true;
    // A failed open can leave the name registered; it has to go before the same name is added
    // again.
    JournalFile::close(connection);
    QString what;
    if (!JournalFile::open(connection, journal, &what))
        return journalError(what, error);
    opened = true;
    return true;
}

void JournalDelivery::attempt()
{
    QString error;
    if (!deliver(&error))
        emit deliveryFailed(error);
}

bool JournalDelivery::deliver(QString *error)
{
    lastOk = send(error);
    lastError = lastOk ? QString() : *error;
    // A timer already running is left alone, since starting it again would restart its interval
    // and frequent attempts would keep putting the retry off.
    if (lastOk)
        retryTimer->stop();
    else if (!retryTimer->isActive())
        retryTimer->start();
    return lastOk;
}

bool JournalDelivery::send(QString *error)
{
    if (!openJournal(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // In batches, so that a long outage's records go in steps each
    // committed on both sides.
    constexpr int batch = 200;
    int sent = 0;
    // Called on the way out of the loop, after a failure too: if the third batch fails,
    // delivered(400) is still emitted for the first two.
    const auto report = [&] {
        if (sent > 0)
            emit delivered(sent);
    };
    // Marked rows drop out of the WHERE clause, so the same query without an offset finds the next
    // ones: 450 waiting rows go as 200, 200 and 50, and a fourth, empty read ends the loop.
    for (;;) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, serial, station, time, verdict, record FROM records "
                                 "WHERE delivered = 0 ORDER BY seq LIMIT ?"));
        q.addBindValue(batch);
        if (!q.exec()) {
            report();
            return journalError(QStringLiteral("cannot be read: %1").arg(JournalFile::errorOf(q.lastError())), error);
        }
        QVector<ServerLink::Row> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString().toUtf8()});
        q.finish();
        if (rows.isEmpty())
            break;
        if (!server->insert(rows, error)) {
            report();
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
            // Read before the rollback, which may replace the error. The batch stays unmarked and
            // is not counted in sent.
            const QString why = JournalFile::errorOf(db.lastError());
            db.rollback();
            report();
            return journalError(QStringLiteral("cannot be written: %1").arg(why), error);
        }
        sent += rows.size();
    }
    report();
    return true;
}

bool JournalDelivery::list(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error)
{
    return server->list(serial, sinceUtc, json, error);
}
