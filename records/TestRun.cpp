#include "records/TestRun.h"

#include "records/RecordStore.h"
#include "session/Session.h"

TestRun::TestRun(Session *s, RecordStore *r, QObject *parent)
    : QObject(parent)
    , session(s)
    , store(r)
{
    connect(session, &Session::readingAdded, this, &TestRun::take);
    // The areas lie on the frames as they come, whatever size was asked.
    connect(session, &Session::frameArrived, this, [this](const CapturedFrame &frame) {
        if (test && !frame.picture.isNull())
            test->setFrame(frame.picture.size());
    });
    // A run that ends takes the test's frames with it.
    connect(session, &Session::runStopped, this, [this] {
        if (test) {
            test->stop();
            conclude();
        }
    });
}

bool TestRun::start(const QString &serial, QString *error)
{
    if (test) {
        *error = QStringLiteral("a test is running");
        return false;
    }
    const SettingsFile::Values &settings = session->settings();
    UnitTest::Setup setup;
    setup.serial = serial;
    setup.limits = settings.test;
    setup.station = settings.test.stationName();
    setup.frame = settings.frame();
    setup.areas = session->areas();
    setup.pixelPitchUm = settings.pixelPitchUm;
    *error = UnitTest::check(setup);
    if (!error->isEmpty())
        return false;
    test.emplace(setup);
    emit progressed(0);
    return true;
}

void TestRun::take(const TimedReading &reading, const QVector<double> &bests)
{
    if (!test)
        return;
    const bool done = test->add(reading, bests);
    emit progressed(test->progress());
    if (done)
        conclude();
}

void TestRun::conclude()
{
    const UnitRecord record = test->record();
    test.reset();
    QString error;
    const bool stored = store->store(record, &error);
    emit finished(record, stored, error);
}
