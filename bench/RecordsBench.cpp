// A unit's test and its record: the time from Enter to the verdict at
// 30 fps with FRAMES=8, the edge MTF50's spread from frame to frame on a
// still chart with sensor noise and how often a unit 3 σ from its limit gets
// the same verdict, and records made while the line's PostgreSQL server is
// down, all delivered once it is back and none twice.

#include "bench/Benches.h"

#include "capture/CameraList.h"
#include "measure/EdgeMtf.h"
#include "measure/Reading.h"
#include "measure/SlantedEdge.h"
#include "records/RecordStore.h"
#include "records/TestRun.h"
#include "session/Session.h"
#include "tests/support/PostgresServer.h"
#include "verdict/UnitTest.h"

#include <QDateTime>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace {

// Enter to verdict on the simulated camera at 30 fps, through the session,
// the test and the SQLite journal, as the window runs it.
void verdictTime(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    SettingsFile::Values values;
    values.deviceNo = simulatedCameraNo;
    values.frameRate = 30;
    values.test.contrastMin = {0.1, 0.1, 0.1};
    Session session;
    session.setSettings(values);
    RecordStore store({dir.filePath(QStringLiteral("r.sqlite")), QString()});
    // Connected before the test's own, so that it runs first.
    qint64 lastReadingNs = 0;
    QObject::connect(&session, &Session::readingAdded, [&] { lastReadingNs = nowNs(); });
    TestRun run(&session, &store);
    if (session.start() != Session::Start::Started) {
        report.text("records_verdict", "the simulated camera did not start");
        return;
    }
    wait(500);
    std::vector<double> total, afterLast;
    const int tests = options.quick ? 3 : 15;
    for (int i = 0; i < tests; ++i) {
        QEventLoop loop;
        qint64 doneNs = 0;
        const auto c = QObject::connect(&run, &TestRun::finished, [&] {
            doneNs = nowNs();
            loop.quit();
        });
        QString error;
        const qint64 enterNs = nowNs();
        if (!run.start(QStringLiteral("BENCH-%1").arg(i), &error)) {
            report.text("records_verdict", error);
            return;
        }
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        if (doneNs == 0)
            continue;
        total.push_back((doneNs - enterNs) / 1e6);
        afterLast.push_back((doneNs - lastReadingNs) / 1e6);
    }
    session.stop();
    wait(300);
    const double framesMs = 8 * 1000.0 / 30;
    report.count("records_verdict_tests", total.size());
    report.figure("records_verdict_frames_time_ms", framesMs, 1);
    report.figure("records_verdict_enter_to_verdict_median_ms", median(total), 1);
    report.figure("records_verdict_enter_to_verdict_max_ms", total.empty() ? NAN : *std::max_element(total.begin(), total.end()), 1);
    report.figure("records_verdict_after_last_frame_median_ms", median(afterLast), 2);
    report.figure("records_verdict_after_last_frame_max_ms",
                  afterLast.empty() ? NAN : *std::max_element(afterLast.begin(), afterLast.end()), 2);
    const double worst = total.empty() ? INFINITY : *std::max_element(total.begin(), total.end());
    const double worstAfter = afterLast.empty() ? INFINITY : *std::max_element(afterLast.begin(), afterLast.end());
    report.goal("records_verdict_within_1s", worst <= 1000.0 && worstAfter < 100.0,
                QString("Enter to verdict at most %1 ms, of which after the last frame at most %2 ms (limits 1000 and 100)")
                    .arg(worst, 0, 'f', 1)
                    .arg(worstAfter, 0, 'f', 2));
}

// A still chart whose frames differ only by sensor noise: the edge MTF50
// from frame to frame, and 30 tests of a unit 3 σ above (and below) its limit.
void noiseRepeatability(Report &report, const BenchOptions &options)
{
    EdgeMeter meter;
    EdgeMeasurement m;
    const int frames = options.quick ? 60 : 240;
    for (const double noise : {0.01, 0.02}) {
        SlantedEdge e;
        e.size = {128, 128};
        e.through = {64.3, 63.8};
        e.angleDegrees = 5;
        e.sigma = 1.2;
        e.dark = 45;
        e.light = 205;
        e.noise = noise; // σ as a share of light - dark: 1.6 and 3.2 grey levels
        std::vector<Reading> readings;
        double sum = 0, squares = 0;
        for (int i = 0; i < frames; ++i) {
            e.seed = std::uint64_t(1000 + i);
            meter.measure(e.render(), cv::Rect(0, 0, 128, 128), m);
            const Reading r = Reading::ofEdge(m);
            readings.push_back(r);
            if (r.hasValue()) {
                sum += r.value;
                squares += r.value * r.value;
            }
        }
        const double n = double(readings.size());
        const double mean = sum / n;
        const double sigma = std::sqrt(std::max(0.0, squares / n - mean * mean));
        const QString tag = QString("records_noise_%1pct").arg(int(std::lround(noise * 100)));
        report.figure(tag + "_mtf50_mean", mean, 4);
        report.figure(tag + "_mtf50_sigma_over_mean_pct", 100.0 * sigma / mean, 3);

        // 30 tests of 8 frames each with the limit 3 σ below and 3 σ above
        // the unit's mean.
        int same[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            TestLimits limits;
            limits.edgeMin = {mean + (side == 0 ? -3 : 3) * sigma, 0, 0};
            UnitTest::Setup setup;
            setup.serial = QStringLiteral("NOISE");
            setup.station = QStringLiteral("bench");
            setup.limits = limits;
            setup.frame = QSize(128, 128);
            setup.areas.measures = {MeasureArea{QStringLiteral("C"), AreaKind::Edge, {QRect(0, 0, 128, 128), QSize()}}};
            for (int t = 0; t < 30; ++t) {
                UnitTest test(setup);
                for (int f = 0; !test.done(); ++f) {
                    TimedReading reading;
                    reading.readings = {readings[std::size_t((t * 8 + f) % readings.size())]};
                    test.add(reading);
                }
                same[side] += test.record().pass == (side == 0);
            }
        }
        report.count(tag + "_3sigma_below_limit_passes_of_30", same[0]);
        report.count(tag + "_3sigma_above_limit_fails_of_30", same[1]);
        if (noise == 0.01) {
            report.goal("records_mtf50_noise_1pct", sigma / mean <= 0.01,
                        QString("σ/mean %1 % at noise 1 % of the step").arg(100.0 * sigma / mean, 0, 'f', 3));
            report.goal("records_3sigma_same_verdict", same[0] == 30 && same[1] == 30,
                        QString("%1 and %2 of 30").arg(same[0]).arg(same[1]));
        }
    }
}

// Records made while the server is down, then delivered once it is back.
void outage(Report &report, const BenchOptions &options)
{
    PostgresServer server;
    QString error;
    if (!server.start(&error)) {
        report.text("records_outage", error);
        return;
    }
    QTemporaryDir dir;
    const RecordStore::Target target{dir.filePath(QStringLiteral("journal.sqlite")), server.url()};
    RecordStore store(target);
    store.setRetryInterval(500);
    UnitRecord r;
    r.station = QStringLiteral("bench");
    r.version = QStringLiteral("1.0");
    r.pass = true;
    const auto make = [&r](int i) {
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.serial = QStringLiteral("OUT-%1").arg(i);
        r.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        return r;
    };
    store.store(make(0), &error);
    server.stop();
    const int records = options.quick ? 100 : 1000;
    const qint64 downNs = nowNs();
    int stored = 0;
    for (int i = 1; i <= records; ++i)
        stored += store.store(make(i), &error);
    const double downS = (nowNs() - downNs) / 1e9;
    report.count("records_outage_records_made_while_down", stored);
    report.figure("records_outage_seconds_down", downS, 2);
    report.text("records_outage_note",
                "the outage lasts as long as making the records takes, not 60 s: what counts is that the server was "
                "down for all of them");
    const int waiting = store.undelivered();
    const qint64 upNs = nowNs();
    server.start(&error);
    // The background retry delivers them.
    while (store.undelivered() > 0 && nowNs() - upNs < 60e9)
        wait(50);
    report.count("records_outage_waiting_when_back", waiting);
    report.figure("records_outage_delivery_after_back_s", (nowNs() - upNs) / 1e9, 2);
    const qint64 onServer = server.number("SELECT count(*) FROM unit_records WHERE serial LIKE 'OUT-%'");
    const qint64 distinct = server.number("SELECT count(DISTINCT serial) FROM unit_records WHERE serial LIKE 'OUT-%'");
    // Delivered again, as after a crash before the journal's mark: skipped.
    {
        QSqlDatabase journal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-mark"));
        journal.setDatabaseName(target.journal);
        journal.open();
        QSqlQuery(journal).exec(QStringLiteral("UPDATE records SET delivered = 0"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-mark"));
    store.deliver(&error);
    const qint64 again = server.number("SELECT count(*) FROM unit_records WHERE serial LIKE 'OUT-%'");
    report.count("records_outage_on_server", onServer);
    report.count("records_outage_on_server_after_second_delivery", again);
    report.goal("records_nothing_lost", onServer == records + 1 && distinct == onServer && again == onServer,
                QString("%1 of %2 arrived, %3 distinct, %4 after delivering all again")
                    .arg(onServer)
                    .arg(records + 1)
                    .arg(distinct)
                    .arg(again));
}

} // namespace

void benchRecords(Report &report, const BenchOptions &options)
{
    verdictTime(report, options);
    noiseRepeatability(report, options);
    outage(report, options);
}
