// A unit's test without a camera: readings as a bench gives them (noise from
// frame to frame, frames without a value, warnings) fed to the engine, and
// the verdict, the record and its JSON checked.

#include "verdict/UnitTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <random>

// QVariant has to know the type before addColumn<TestLimits>() and QFETCH can carry it through the
// data tables.
Q_DECLARE_METATYPE(TestLimits)

namespace {

// The rectangles below are placed for this size; in another frame they would fall at other field
// heights and perhaps in other zones.
const QSize frame(1920, 1080);

// Four areas of a 1920 x 1080 frame: edges in the centre, the middle and a
// corner of the field, and a contrast area in another corner.
AreaSet fieldAreas()
{
    // The order is relied on throughout: readings, a bench's means, the keys of areaMin and
    // AreaCurve::area all go by index, here C 0, M 1, TL 2 and K 3.
    AreaSet set;
    const auto add = [&set](const char *name, AreaKind kind, const QRect &rect) {
        set.measures.append(MeasureArea{QString::fromLatin1(name), kind, {rect, QSize()}});
    };
    add("C", AreaKind::Edge, QRect(896, 476, 128, 128));    // field height 0
    add("M", AreaKind::Edge, QRect(1446, 476, 128, 128));   // 0.5
    // Its centre (104, 94) is 856 and 446 pixels from the frame's centre (960, 540), so 965 of the
    // half diagonal's 1101 pixels. That is past 0.7 and makes it a corner area.
    add("TL", AreaKind::Edge, QRect(40, 30, 128, 128));     // 0.88
    add("K", AreaKind::Contrast, QRect(1700, 900, 200, 150)); // 0.87
    return set;
}

// Reason::None is what makes a reading count. A test that needs a warning sets another reason
// afterwards and keeps the value.
Reading valid(double value)
{
    Reading r;
    r.reason = Reading::Reason::None;
    r.value = value;
    return r;
}

// Frames whose values scatter by `noise` (σ as a share) around `means`; a
// NaN mean gives frames without an edge.
class Bench
{
public:
    // The seed is fixed, so a row sees the same scatter on each run and cannot pass one time and
    // fail the next.
    explicit Bench(QVector<double> means, double noise = 0.01, unsigned seed = 7)
        : means(std::move(means))
        , noise(noise)
        , random(seed)
    {
    }
    TimedReading next()
    {
        TimedReading t;
        t.frame = frameNo++;
        std::normal_distribution<double> n(0.0, noise);
        // Noise is a share of the mean: at 0.01 a mean of 0.30 scatters with a σ of 0.003. One
        // reading is appended per mean, so `means` needs as many entries as the setup has areas.
        for (const double m : qAsConst(means))
            t.readings.append(std::isnan(m) ? Reading::without(Reading::Reason::NoEdge) : valid(m * (1.0 + n(random))));
        return t;
    }

private:
    QVector<double> means;
    double noise;
    std::mt19937 random;
    qint64 frameNo = 0;
};

// A pitch of 0 stands for an unknown one. Edge limits in lp/mm are then refused by
// UnitTest::check(), while limits in cycles per pixel work without it.
UnitTest::Setup setupWith(const TestLimits &limits, double pitch = 0)
{
    UnitTest::Setup s;
    s.serial = QStringLiteral("LM-0001");
    s.station = QStringLiteral("station 1");
    s.limits = limits;
    s.areas = fieldAreas();
    s.frame = frame;
    s.pixelPitchUm = pitch;
    return s;
}

// Feeds frames until the verdict is in; at most `most` frames.
UnitRecord runTest(UnitTest &test, Bench &bench, int most = 1000)
{
    // add() returns true with the frame that completes the test, so the feeding is done in the
    // condition and the body stays empty. If `most` runs out first, the record is taken from an
    // unfinished test.
    for (int i = 0; i < most && !test.add(bench.next()); ++i) {
    }
    return test.record();
}

TestLimits zoneLimits()
{
    TestLimits t;
    // Centre, middle, corner, in the order of Zone. The values fall outwards, so an area judged by
    // the wrong zone's limit shows up in the verdict.
    t.edgeMin = {0.20, 0.15, 0.10};
    t.contrastMin = {0.5, 0.45, 0.40};
    return t;
}

// Names come in the order of the areas, and the expected lists are compared in that order too.
QStringList failing(const UnitRecord &r)
{
    QStringList names;
    for (const AreaResult &a : r.areas) {
        if (!a.pass)
            names << a.name;
    }
    return names;
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name with _data adds, and
// once if there is none. Most tests build a Setup, feed a UnitTest until add() returns true and
// then look at its record. No state is kept between tests.
class TestUnitTest : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<TestLimits>("limits");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<QVector<double>>("means"); // C, M, TL, K
        QTest::addColumn<double>("noise");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<QStringList>("failing");

        const double nan = std::nan("");
        const TestLimits zones = zoneLimits();
        QTest::newRow("pass") << zones << 0.0 << QVector<double>{0.31, 0.24, 0.17, 0.62} << 0.01 << true << QStringList();
        // TL's 0.088 is 12 % under the corner limit of 0.10, far more than noise of 1 % can make
        // up for.
        QTest::newRow("corner edge below") << zones << 0.0 << QVector<double>{0.31, 0.24, 0.088, 0.62} << 0.01 << false
                                           << QStringList{"TL"};
        // 0.12 would pass in the corner; the middle's limit is 0.15.
        QTest::newRow("middle edge below its zone") << zones << 0.0 << QVector<double>{0.31, 0.12, 0.17, 0.62} << 0.01
                                                    << false << QStringList{"M"};
        // K lies in the corner, so its limit is 0.40. The edge limits do not apply to it: 0.35
        // would pass all three of them.
        QTest::newRow("contrast below") << zones << 0.0 << QVector<double>{0.31, 0.24, 0.17, 0.35} << 0.01 << false
                                        << QStringList{"K"};
        // An area without any value fails, although there is no number to hold against its limit.
        QTest::newRow("no value") << zones << 0.0 << QVector<double>{0.31, 0.24, nan, 0.62} << 0.01 << false
                                  << QStringList{"TL"};
        // Equality passes. Each mean sits on the limit of its own zone, for K the corner's 0.40.
        QTest::newRow("exactly at the limit") << zones << 0.0 << QVector<double>{0.20, 0.15, 0.10, 0.40} << 0.0 << true
                                              << QStringList();
        QTest::newRow("no limits: nothing judged") << TestLimits() << 0.0 << QVector<double>{0.05, 0.04, 0.01, 0.1}
                                                   << 0.01 << true << QStringList();
        // Even with no limits set, an area has to give a value to pass.
        QTest::newRow("no limits, no value") << TestLimits() << 0.0 << QVector<double>{0.05, nan, 0.01, 0.1} << 0.01
                                             << false << QStringList{"M"};
        TestLimits own = zones;
        // The key counts from 0 and the setting's name from 1. TL's 0.17 clears its zone's 0.10
        // and still fails, so the area's own limit replaces the zone's.
        own.areaMin.insert(2, 0.2); // AREA_3_MIN: TL's own, above its zone's
        QTest::newRow("area's own limit") << own << 0.0 << QVector<double>{0.31, 0.24, 0.17, 0.62} << 0.01 << false
                                          << QStringList{"TL"};
        TestLimits only = TestLimits();
        // C and M have no limit in their zones. K is in the corner as well, but an edge limit does
        // not judge a contrast area, so its 0.01 passes too.
        only.edgeMin[int(Zone::Corner)] = 0.1; // only the corner judged
        QTest::newRow("one zone given") << only << 0.0 << QVector<double>{0.01, 0.01, 0.17, 0.01} << 0.01 << true
                                        << QStringList();
        // 80 lp/mm on 2 µm pixels is 0.16 cycles per pixel.
        TestLimits lpmm;
        lpmm.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        lpmm.edgeMin[int(Zone::Corner)] = 80;
        // 0.17 cycles per pixel on 2 µm pixels is 0.17 * 1000 / 2 = 85 lp/mm, above the 80 asked
        // for. The noise is halved because the margin is only about 6 %.
        QTest::newRow("lp/mm passes") << lpmm << 2.0 << QVector<double>{0.3, 0.3, 0.17, 0.6} << 0.005 << true
                                      << QStringList();
        // 0.15 cycles per pixel is 75 lp/mm, so TL fails. C and M have no limit.
        QTest::newRow("lp/mm fails") << lpmm << 2.0 << QVector<double>{0.3, 0.3, 0.15, 0.6} << 0.005 << false
                                     << QStringList{"TL"};
    }

    void verdict()
    {
        QFETCH(TestLimits, limits);
        QFETCH(double, pitch);
        QFETCH(QVector<double>, means);
        QFETCH(double, noise);
        const UnitTest::Setup setup = setupWith(limits, pitch);
        // An empty string means that the setup is accepted; otherwise it holds the message.
        QCOMPARE(UnitTest::check(setup), QString());
        UnitTest test(setup);
        Bench bench(means, noise);
        const UnitRecord r = runTest(test, bench);
        QTEST(r.pass, "pass");
        QTEST(failing(r), "failing");
        // One failure per failed area and nothing besides, as none of these rows sets a limit for
        // astigmatism or balance.
        QCOMPARE(r.failures().size(), failing(r).size());
        for (const AreaResult &a : r.areas) {
            // Areas that gave values have exactly the frames asked for. In the rows where one area
            // has no value the test runs on waiting for it, and this holds that the full areas
            // stop counting meanwhile.
            if (!std::isnan(a.mean))
                QCOMPARE(a.frames, limits.frames);
        }
    }

    void linePairsNeedAPitch_data()
    {
        QTest::addColumn<TestLimits>("limits");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<bool>("refused");
        TestLimits zone;
        zone.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        zone.edgeMin[0] = 60;
        TestLimits own;
        own.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        // Index 0 is C, an edge area, so this limit is in lp/mm as well and needs the pitch just
        // as a zone's limit does.
        own.areaMin.insert(0, 60);
        TestLimits contrastOnly;
        contrastOnly.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        // The unit is lp/mm, but no edge has a limit, so nothing has to be converted and a missing
        // pitch does no harm.
        contrastOnly.contrastMin[0] = 0.5;
        QTest::newRow("zone limit, no pitch") << zone << 0.0 << true;
        QTest::newRow("area limit, no pitch") << own << 0.0 << true;
        QTest::newRow("zone limit with pitch") << zone << 1.4 << false;
        QTest::newRow("no edge limit, no pitch") << contrastOnly << 0.0 << false;
        TestLimits contrastOwn;
        contrastOwn.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        contrastOwn.areaMin.insert(3, 0.5); // K, a contrast area
        QTest::newRow("contrast area's own limit, no pitch") << contrastOwn << 0.0 << false;
    }

    // Said before any frame is taken, naming the missing setting.
    void linePairsNeedAPitch()
    {
        QFETCH(TestLimits, limits);
        QFETCH(double, pitch);
        QFETCH(bool, refused);
        const QString error = UnitTest::check(setupWith(limits, pitch));
        // `refused` is the expected outcome: a message has to be there in exactly those rows.
        QCOMPARE(!error.isEmpty(), refused);
        if (refused)
            QVERIFY2(error.contains(QLatin1String("PIXEL_PITCH_UM")), qPrintable(error));
    }

    void serials_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("quotes and umlauts") << QStringLiteral("SN \"Ö'ß\" 7") << true;
        QTest::newRow("chinese") << QStringLiteral("镜头-0042") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
        QTest::newRow("control character") << QStringLiteral("SN\t1") << false;
        // One character over the longest serial accepted.
        QTest::newRow("too long") << QString(UnitTest::maxSerial + 1, QLatin1Char('x')) << false;
    }

    void serials()
    {
        QFETCH(QString, serial);
        UnitTest::Setup setup = setupWith(zoneLimits());
        setup.serial = serial;
        QTEST(UnitTest::check(setup).isEmpty(), "accepted");
    }

    // The mean, lowest and highest are of valid frames only: warnings and
    // frames without a value are left out, and the test waits for them.
    void averagesValidFramesOnly()
    {
        TestLimits limits;
        // Four valid readings end the test. They arrive with the sixth frame, below the limit of
        // twice the frames, which would be eight.
        limits.frames = 4;
        UnitTest::Setup setup = setupWith(limits);
        setup.areas.measures.resize(1);
        UnitTest test(setup);
        Reading clipped = valid(0.9);
        // Now a warning that still carries a value. If 0.9 were counted, it would be the highest
        // and would lift the mean.
        clipped.reason = Reading::Reason::EdgeTooNarrow;
        const QVector<Reading> frames{valid(0.30), Reading::without(Reading::Reason::NoEdge), clipped, valid(0.26),
                                      valid(0.28), valid(0.32)};
        bool done = false;
        for (const Reading &r : frames) {
            // Checked before each frame: the test must not end while valid readings are still
            // missing, and `done` may turn true only with the last one.
            QVERIFY(!done);
            TimedReading t;
            t.readings = {r};
            done = test.add(t);
        }
        QVERIFY(done);
        const AreaResult a = test.record().areas.at(0);
        QCOMPARE(a.frames, 4);
        QCOMPARE(a.mean, (0.30 + 0.26 + 0.28 + 0.32) / 4);
        QCOMPARE(a.lowest, 0.26);
        QCOMPARE(a.highest, 0.32);
    }

    // An area that gives too few valid readings ends the test after twice
    // the frames: judged on what it gave, or failed with its reason.
    void twiceTheFramesAtMost()
    {
        TestLimits limits = zoneLimits();
        limits.frames = 5;
        UnitTest::Setup setup = setupWith(limits);
        // Only C and M are left, matching the two readings given per frame.
        setup.areas.measures.resize(2);
        UnitTest test(setup);
        int fed = 0;
        // The lambda builds a new frame for each call of add() from the current value of `fed`.
        // That counter goes up only when the test is not finished, so it ends at 9 for ten frames.
        while (!test.add([&] {
            TimedReading t;
            // C gives a value every third frame; M never finds its edge.
            t.readings = {fed % 3 == 0 ? valid(0.3) : Reading::without(Reading::Reason::EdgeContrast),
                          Reading::without(Reading::Reason::NoEdge)};
            return t;
        }())) {
            ++fed;
            QVERIFY(fed < 100);
        }
        // Twice the five frames asked for, since neither area reaches five valid readings.
        QCOMPARE(test.framesSeen(), 10);
        const UnitRecord r = test.record();
        // C gave values at frames 0, 3, 6 and 9. Four readings are fewer than asked for, but their
        // mean of 0.3 is judged and passes the centre's 0.20.
        QCOMPARE(r.areas[0].frames, 4);
        QVERIFY(r.areas[0].pass);
        QVERIFY(!r.areas[1].pass);
        // M never gave a value, so the record holds the text of the reason its readings had.
        QCOMPARE(r.areas[1].reason, Reading::without(Reading::Reason::NoEdge).text());
        QVERIFY(!r.pass);
        QVERIFY(r.failures().join(QLatin1Char(' ')).contains(QLatin1String("No edge")));
    }

    void zones_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("zone");
        QTest::newRow("centre") << 0.0 << int(Zone::Center);
        // The upper bound of a zone belongs to it: 0.3 is centre and 0.7 is middle, and the next
        // zone starts just above.
        QTest::newRow("0.3 is still the centre") << 0.3 << int(Zone::Center);
        QTest::newRow("just past 0.3") << 0.3001 << int(Zone::Middle);
        QTest::newRow("0.7 is still the middle") << 0.7 << int(Zone::Middle);
        QTest::newRow("just past 0.7") << 0.7001 << int(Zone::Corner);
        QTest::newRow("the very corner") << 1.0 << int(Zone::Corner);
    }

    void zones()
    {
        QFETCH(double, height);
        QTEST(int(zoneOf(height)), "zone");
    }

    // Each area's zone, field height and, for a found edge, its orientation.
    void placeOfEachArea()
    {
        UnitTest::Setup setup = setupWith(zoneLimits());
        UnitTest test(setup);
        Bench bench({0.3, 0.3, 0.3, 0.6});
        for (bool done = false; !done;) {
            TimedReading t = bench.next();
            // M's edge runs nearly vertically: across its radius.
            AreaCurve curve;
            // Index 1 is M, the only area given a curve here.
            curve.area = 1;
            curve.edge.vertical = true;
            curve.edge.angleDegrees = 5;
            t.curves = {curve};
            done = test.add(t);
        }
        const UnitRecord r = test.record();
        QCOMPARE(r.areas[0].zone, Zone::Center);
        QCOMPARE(r.areas[1].zone, Zone::Middle);
        // M's centre is 550 pixels right of the frame's centre, and 550 / 1101 is 0.4995.
        QVERIFY(std::fabs(r.areas[1].fieldHeight - 0.5) < 0.01);
        // M lies level with the frame's centre, so its radius is horizontal and a nearly vertical
        // edge crosses it.
        QCOMPARE(r.areas[1].orientation, EdgeOrientation::Tangential);
        QCOMPARE(r.areas[2].zone, Zone::Corner);
        // No curve was ever given for TL, so its edge's direction stays unknown.
        QCOMPARE(r.areas[2].orientation, EdgeOrientation::Unknown);
        QCOMPARE(r.areas[3].zone, Zone::Corner);
        QCOMPARE(r.areas[3].rect, QRect(1700, 900, 200, 150));
    }

    void astigmatism_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<bool>("pass");
        // Sagittal 0.30 against tangential 0.21 at one place: a gap of 0.3.
        QTest::newRow("within") << 0.35 << true;
        QTest::newRow("beyond") << 0.25 << false;
    }

    void astigmatism()
    {
        QFETCH(double, limit);
        TestLimits limits;
        // No other limit is set, so the verdict of the whole unit hangs on this check alone.
        limits.maxAstigmatism = limit;
        UnitTest::Setup setup = setupWith(limits);
        // Two sides of one square right of the centre, and a third edge far away.
        setup.areas.measures = {MeasureArea{QStringLiteral("S"), AreaKind::Edge, {QRect(1400, 380, 100, 100), QSize()}},
                                MeasureArea{QStringLiteral("T"), AreaKind::Edge, {QRect(1470, 450, 100, 100), QSize()}},
                                MeasureArea{QStringLiteral("F"), AreaKind::Edge, {QRect(100, 500, 100, 100), QSize()}}};
        UnitTest test(setup);
        // F has the lowest value and a tangential edge. Paired with S it would give a gap of (0.30
        // - 0.10) / 0.30 = 0.67, so a wrong pairing shows in both the value and the name.
        Bench bench({0.30, 0.21, 0.10}, 0.0);
        for (bool done = false; !done;) {
            TimedReading t = bench.next();
            AreaCurve s, tan, far;
            s.area = 0; // horizontal line through a point right of the centre: along the radius
            s.edge.vertical = false;
            s.edge.angleDegrees = 4;
            tan.area = 1;
            tan.edge.vertical = true;
            tan.edge.angleDegrees = 4;
            far.area = 2;
            far.edge.vertical = true;
            far.edge.angleDegrees = 4;
            // The curves are given with every frame, in the order of the areas, each naming its
            // area by index.
            t.curves = {s, tan, far};
            done = test.add(t);
        }
        const UnitRecord r = test.record();
        QCOMPARE(r.checks.size(), 1);
        QCOMPARE(r.checks[0].name, QStringLiteral("astigmatism"));
        // The gap is a share of the higher value: (0.30 - 0.21) / 0.30 = 0.3.
        QVERIFY(std::fabs(r.checks[0].value - 0.3) < 1e-9);
        // Names the two areas compared. Their centres are about 100 pixels apart, while F is on
        // the other side of the frame.
        QCOMPARE(r.checks[0].where, QStringLiteral("S/T"));
        QTEST(r.checks[0].pass, "pass");
        QTEST(r.pass, "pass");
    }

    void balance_data()
    {
        QTest::addColumn<QVector<double>>("means"); // left, right
        QTest::addColumn<bool>("pass");
        // 0.29 / 0.30 is 0.97, above the 0.85 asked for.
        QTest::newRow("even") << QVector<double>{0.30, 0.29} << true;
        // 0.21 / 0.30 is 0.70, below it.
        QTest::newRow("right soft") << QVector<double>{0.30, 0.21} << false;
    }

    // Each side's share of its best, lower over higher, against MIN_BALANCE.
    void balance()
    {
        QFETCH(QVector<double>, means);
        TestLimits limits;
        limits.minBalance = 0.85;
        UnitTest::Setup setup = setupWith(limits);
        setup.areas.measures = {MeasureArea{QStringLiteral("L"), AreaKind::Edge, {QRect(50, 480, 128, 128), QSize()}},
                                MeasureArea{QStringLiteral("R"), AreaKind::Edge, {QRect(1740, 480, 128, 128), QSize()}}};
        UnitTest test(setup);
        Bench bench(means, 0.0);
        // Both sides reached 0.31 while the lens was focused.
        while (!test.add(bench.next(), {0.31, 0.31})) {
        }
        const UnitRecord r = test.record();
        QCOMPARE(r.checks.size(), 1);
        QCOMPARE(r.checks[0].where, QStringLiteral("left/right"));
        // Both bests are 0.31, so they cancel out of the ratio of the shares and the plain means
        // can be compared here. With different bests this expectation would no longer hold.
        QVERIFY(std::fabs(r.checks[0].value - std::min(means[0], means[1]) / std::max(means[0], means[1])) < 1e-9);
        QTEST(r.pass, "pass");
    }

    // The record as JSON and back: every field, unknowns as null (never NaN),
    // a serial with quotes and letters beyond ASCII intact.
    void recordJson()
    {
        UnitTest::Setup setup = setupWith(zoneLimits(), 1.12);
        // The spaces at both ends are there to be trimmed; those inside have to stay.
        setup.serial = QStringLiteral("  SN \"Ö'ß\" 镜头  ");
        UnitTest test(setup);
        // M never gives a value, which puts an unknown into the record and makes the verdict a
        // fail.
        Bench bench({0.31, std::nan(""), 0.17, 0.62});
        const UnitRecord r = runTest(test, bench);
        QCOMPARE(r.serial, QStringLiteral("SN \"Ö'ß\" 镜头"));
        // One test, one record: asked again, the same id and time.
        QCOMPARE(test.record().id, r.id);
        QCOMPARE(test.record().time, r.time);
        QVERIFY(!QUuid(r.id).isNull());
        QVERIFY(QDateTime::fromString(r.time, Qt::ISODateWithMs).isValid());
        QVERIFY(r.time.endsWith(QLatin1Char('Z')));
        const QByteArray line = r.toJsonLine();
        QVERIFY(!line.contains('\n'));
        // This searches the whole line, names and keys included, so a new key containing "inf",
        // such as "info", would trip it too.
        QVERIFY(!line.contains("nan") && !line.contains("NaN") && !line.contains("inf"));
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
        QCOMPARE(o.value(QStringLiteral("serial")).toString(), r.serial);
        QCOMPARE(o.value(QStringLiteral("station")).toString(), QStringLiteral("station 1"));
        const QJsonObject m = o.value(QStringLiteral("areas")).toArray().at(1).toObject();
        QVERIFY(m.value(QStringLiteral("value")).isNull());
        // The limit is written even though there was no value to judge by it.
        QCOMPARE(m.value(QStringLiteral("limit")).toDouble(), 0.15);
        QCOMPARE(m.value(QStringLiteral("pass")).toBool(), false);
        const QJsonObject c = o.value(QStringLiteral("areas")).toArray().at(0).toObject();
        // The limits are in cycles per pixel here, but with a pitch known the value is given in
        // lp/mm as well: 0.31 * 1000 / 1.12 is about 277.
        QCOMPARE(c.value(QStringLiteral("mtf50_lp_mm")).toDouble(), r.areas[0].mean * 1000 / 1.12);
        QCOMPARE(o.value(QStringLiteral("limits")).toObject().value(QStringLiteral("edge_mid_min")).toDouble(), 0.15);

        UnitRecord back;
        QVERIFY(UnitRecord::fromJson(o, &back));
        // Comparing the written lines takes in the unknown fields too; as numbers they are NaN,
        // which is not equal to itself.
        QCOMPARE(back.toJsonLine(), line);
        // A serial that is a number, with every other field absent, is refused.
        QVERIFY(!UnitRecord::fromJson(QJsonObject{{QStringLiteral("serial"), 1}}, &back));
    }
};

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestUnitTest)
#include "tst_unittest.moc"
