#pragma once

#include "verdict/UnitRecord.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>

class JournalDelivery;

// Where a station keeps its units' records. Every record goes first, in one
// transaction, into the station's journal: an SQLite file in WAL mode, so
// that a program reading it while this one writes sees whole records only.
// With a postgresql:// URL the journal's records are then delivered to the
// line's shared database, keyed by their id (never twice), after each
// store(), at a listing, and by a timer while any wait. Delivery runs on a
// thread of the store's own (JournalDelivery, with its own connections), so
// that a server that does not answer never holds up store(); its signals
// arrive queued on the owner's thread. A record the journal cannot take is
// kept in memory and written with the next store(): nothing is lost while
// the program runs. Called from one thread: the one that made it.
class RecordStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultRetryMs = 30000;

    // Where records go, from the settings' RESULTS and the settings file's
    // path: an SQLite file as the journal (RESULTS when it names one, else
    // Lumivex-results.sqlite beside the settings) and a server URL or none.
    struct Target
    {
        QString journal;
        QString serverUrl;
    };
    static Target targetFor(const QString &results, const QString &settingsPath);

    // Which records to list.
    struct Filter
    {
        QString serial;   // empty: every serial
        QString sinceUtc; // ISO 8601 in UTC; empty: from the first
    };
    // A time as --since takes it (ISO 8601, a date alone its local
    // midnight; without an offset, local time) in the records' UTC form;
    // empty for what is none.
    static QString utcTime(const QString &text);

    explicit RecordStore(const Target &target, QObject *parent = nullptr);
    ~RecordStore() override;

    const Target &target() const { return where; }
    // Opens the journal, making it and its schema where they are missing.
    // store() opens it too; this says early whether it can be had.
    bool open(QString *error);
    // Writes the record (and any kept before) to the journal, then asks the
    // delivery thread to take it to the server, without waiting for it.
    // False with *error when the journal refused it: it is kept. A record in
    // the journal but not yet on the server is stored: delivered or
    // deliveryFailed says later how its delivery went.
    bool store(const UnitRecord &record, QString *error);
    // Waits for the deliveries asked for so far (for a program about to
    // end); true when nothing waited after the last, else its reason.
    bool finishDelivery(QString *error);
    // Records kept in memory that the journal has not taken.
    int unwritten() const { return int(kept.size()); }
    const QVector<UnitRecord> &unwrittenRecords() const { return kept; }
    // Records in the journal not yet on the server; 0 without one.
    int undelivered();
    // Delivers every waiting record to the server, waiting for it; true
    // when none waits.
    bool deliver(QString *error);
    // The records, oldest first: the server's (all the line's stations')
    // when one is set, after delivering this station's, waiting for the
    // server; else the journal's.
    bool records(const Filter &filter, QVector<UnitRecord> *records, QString *error);
    // This station's records from its journal, oldest first, never waiting
    // for a server: what a window lists.
    bool journalRecords(const Filter &filter, QVector<UnitRecord> *records, QString *error);
    // How often the timer tries again while records wait for the server.
    void setRetryInterval(int ms);

signals:
    // A record is in the journal (and perhaps on the server already).
    void recordStored(const UnitRecord &record);
    // Records reached the server (queued from the delivery thread).
    void delivered(int count);
    // The server could not take the waiting records; they wait in the
    // journal (queued from the delivery thread).
    void deliveryFailed(const QString &error);

private:
    bool write(const UnitRecord &record, QString *error);
    // Says what failed; the journal is opened again at the next attempt.
    bool journalError(const QString &what, QString *error);
    // Runs `work` on the delivery thread and waits for it.
    template<typename Work>
    void onDeliveryThread(Work work);

    Target where;
    QString connection; // the owner's thread's connection to the journal
    bool opened = false;
    QVector<UnitRecord> kept;
    // With a server: the delivery thread and its worker, which lives there
    // and is deleted there when the thread finishes (no Qt parent). Only
    // that thread touches the worker; this one reaches it by queued and
    // blocking invocations.
    QThread deliveryThread;
    JournalDelivery *delivery = nullptr;
    // An attempt to deliver is queued on the delivery thread: set by
    // store() when it queues one, cleared there as the attempt begins.
    std::atomic<bool> attemptQueued{false};
};
