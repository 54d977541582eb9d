#pragma once

#include "verdict/UnitRecord.h"
#include "verdict/UnitTest.h"

#include <QObject>
#include <QString>

#include <optional>

class RecordStore;
class Session;

// A unit's test on a session's readings: started with a serial number, it
// feeds the session's next readings to a UnitTest, stores the record and
// says how it ended. The window, the command line and a network command all
// start tests through it, so that a test is the same whoever asks. Lives on
// the session's thread; neither session nor store is owned.
class TestRun : public QObject
{
    Q_OBJECT

public:
    TestRun(Session *session, RecordStore *store, QObject *parent = nullptr);

    // Starts a test of `serial` on the readings from now on (the session's
    // run must be on, or started by the caller). False with *error, before
    // any frame, when the settings or the serial do not allow a test, or a
    // test runs already.
    bool start(const QString &serial, QString *error);
    bool running() const { return test.has_value(); }
    // Ends a running test without a record.
    void cancel() { test.reset(); }

signals:
    // How far the running test has come, 0 ... 1.
    void progressed(double share);
    // The verdict is in. `stored`: the record is in the journal; else
    // `storeError` says why it is not, and the store keeps it for the next
    // success.
    void finished(const UnitRecord &record, bool stored, const QString &storeError);

private:
    void take(const TimedReading &reading, const QVector<double> &bests);
    // Judges, stores and says so.
    void conclude();

    Session *session;
    RecordStore *store;
    std::optional<UnitTest> test;
};
