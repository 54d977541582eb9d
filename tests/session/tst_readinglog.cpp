// The reading log of a run: the best of every area so far, memory bounded by
// blocks on disk, and CSV files that say where each reading comes from, keep
// every area in columns of its name, and read back exactly under a locale
// with a decimal comma; files of the first area alone read back too.

#include "session/ReadingLog.h"
#include "tests/support/ReadingsCsv.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <string>

namespace {

TimedReading valid(double seconds, double value, Reading::Reason reason = Reading::Reason::None)
{
    TimedReading t;
    t.seconds = seconds;
    Reading first;
    first.reason = reason;
    first.value = value;
    t.readings = {first};
    return t;
}

TimedReading without(double seconds, Reading::Reason reason)
{
    TimedReading t;
    t.seconds = seconds;
    t.readings = {Reading::without(reason)};
    return t;
}

// A run as a 30 fps camera gives it: times that are not round, values of
// every state, every reason without value.
QVector<TimedReading> mixedRun()
{
    QVector<TimedReading> run;
    const Reading::Reason none[] = {
        Reading::Reason::NoPicture, Reading::Reason::WhiteOutside, Reading::Reason::BlackOutside,
        Reading::Reason::MeasureOutside, Reading::Reason::TooAlike, Reading::Reason::Swapped,
        Reading::Reason::NoBars, Reading::Reason::AboveOne, Reading::Reason::NoFrames,
        Reading::Reason::UnsupportedFrame,
    };
    double t = 0.0123456789;
    for (int i = 0; i < 40; ++i) {
        t += 1.0 / 30.0;
        const int end = run.size();
        const double v = 0.5 + 0.4 * std::sin(i * 0.3) + 1e-13 * i;
        if (i % 7 == 3)
            run.append(without(t, none[size_t(i / 7) % std::size(none)]));
        else if (i % 11 == 5)
            run.append(valid(t, v, i % 2 ? Reading::Reason::WhiteClipped : Reading::Reason::MeasureClipped));
        else
            run.append(valid(t, v));
        // A film's frames, counted from 17 and timed at 29.97 fps; a camera
        // that delivered nothing brings no frame.
        if (run[end].at(0).reason != Reading::Reason::NoFrames) {
            run[end].frame = 17 + i;
            run[end].sourceSeconds = (17 + i) / 29.97;
        }
    }
    // The reasons that name a misplaced reference read back too.
    run.append(without(t + 0.05, Reading::Reason::WhiteNotWhite));
    run.append(without(t + 0.07, Reading::Reason::BlackNotBlack));
    run.append(valid(t + 0.1, 1.3000000000000003 - 0.3)); // exactly as a sum of steps gives it
    run.append(valid(t + 0.2, 0.0001, Reading::Reason::BlackClipped)); // a warning keeps its value
    return run;
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

Q_DECLARE_METATYPE(TimedReading)

class TestReadingLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bestCountsValidReadingsOnly();
    void roundTrip_data();
    void roundTrip();
    void oneAreaLinesAsBefore_data();
    void oneAreaLinesAsBefore();
    void areasKeepTheirColumns_data();
    void areasKeepTheirColumns();
    void earlierFilesRead();
    void memoryStaysBounded();
    void unwritablePlaces_data();
    void unwritablePlaces();
    void foreignFilesAreRefused_data();
    void foreignFilesAreRefused();
};

// A decimal comma in Qt's default locale and in the C library's: nothing of
// the log may follow either. Qt carries its own locale data; the C library's
// German comes from the system (Debian's locales-all, which scripts/test.sh
// installs). Without it the test fails at its start and says why: run under
// the C locale, it would prove nothing about the comma.
void TestReadingLog::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(QLocale().decimalPoint(), QLatin1Char(','));
    QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"),
             "The C library has no locale de_DE.UTF-8, so nothing shows that the readings CSV keeps its dots under "
             "a decimal comma. Install Debian's locales-all (scripts/deps.sh --test, as scripts/test.sh does) or "
             "generate the locale (locale-gen).");
    QVERIFY2(std::localeconv()->decimal_point == std::string(","), "de_DE.UTF-8 has no decimal comma");
}

void TestReadingLog::cleanupTestCase()
{
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

void TestReadingLog::bestCountsValidReadingsOnly()
{
    ReadingLog log;
    log.add({valid(0.1, 0.4), valid(0.2, 0.9, Reading::Reason::WhiteClipped), without(0.3, Reading::Reason::NoBars),
             valid(0.4, 0.6)});
    log.resetBest();
    log.add({without(0.5, Reading::Reason::TooAlike), valid(0.6, 0.5), valid(0.7, 0.3)});
    QVector<double> bests;
    log.forEach([&](const ReadingLog::Entry &e) {
        bests.append(e.best);
        return true;
    });
    QCOMPARE(bests.size(), 7);
    QCOMPARE(bests[0], 0.4);
    QCOMPARE(bests[1], 0.4); // a warning's value reads high: never the best
    QCOMPARE(bests[2], 0.4);
    QCOMPARE(bests[3], 0.6);
    QVERIFY(std::isnan(bests[4])); // after the reset, until the next valid reading
    QCOMPARE(bests[5], 0.5);
    QCOMPARE(bests[6], 0.5);
    QCOMPARE(log.best(), 0.5);
    log.clear();
    QVERIFY(log.isEmpty());
    QVERIFY(std::isnan(log.best()));
}

void TestReadingLog::roundTrip_data()
{
    QTest::addColumn<int>("blockEntries");
    QTest::addColumn<int>("repeats");
    QTest::newRow("in memory") << ReadingLog::defaultBlockEntries << 1;
    QTest::newRow("blocks of 1 on disk") << 1 << 1;
    QTest::newRow("blocks of 7, part in memory") << 7 << 3;
}

void TestReadingLog::roundTrip()
{
    QFETCH(int, blockEntries);
    QFETCH(int, repeats);
    QVector<TimedReading> run;
    for (int k = 0; k < repeats; ++k)
        run += mixedRun();

    ReadingLog log(blockEntries);
    log.add(run);
    QCOMPARE(log.size(), qint64(run.size()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    QString error;
    QVERIFY2(log.writeCsv(path, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("seconds,value,state,reason,best,frame,source_seconds,source,nyquist_4"));
    QCOMPARE(lines.size(), run.size() + 2); // header, readings, the empty rest after the last newline
    // Nine fields on every line: no decimal comma split one.
    for (int i = 1; i <= run.size(); ++i)
        QCOMPARE(lines[i].count(','), 8);
    // The first reading: 0.0123456789 + 1/30 s, value 0.5 exactly, frame 17
    // at 17 / 29.97 s, from no source named.
    QVERIFY2(lines[1].startsWith("0.04567901") && lines[1].contains(",0.5,valid,,0.5,17,0.567233900")
                 && lines[1].endsWith(",,"),
             lines[1].constData());

    QVector<ReadingLog::Entry> back;
    QVERIFY2(ReadingsCsv::read(path, &back, &error), qPrintable(error));
    QCOMPARE(back.size(), run.size());
    int i = 0;
    bool sameAsLog = log.forEach([&](const ReadingLog::Entry &e) {
        const ReadingLog::Entry &b = back[i];
        const bool ok = b.seconds == e.seconds && b.reading.reason == e.reading.reason && same(b.best, e.best)
                        && (e.reading.hasValue() ? b.reading.value == e.reading.value : std::isnan(b.reading.value))
                        && b.frame == e.frame && same(b.sourceSeconds, e.sourceSeconds) && b.further.isEmpty();
        if (!ok)
            qWarning("line %d differs", i + 2);
        ++i;
        return ok;
    });
    QVERIFY(sameAsLog);
    QCOMPARE(i, run.size());
    // The values the camera gave, bit for bit.
    QCOMPARE(back[run.size() - 2].reading.value, 1.3000000000000003 - 0.3);
    QCOMPARE(back.last().reading.reason, Reading::Reason::BlackClipped);
    QCOMPARE(back.last().reading.value, 0.0001);
}

// A run of one area: the first five columns of every line are byte for
// byte those files had before they said where their readings came from, so
// that scripts reading them by position go on working; frame, time in the
// source and the source follow, then the MTF at Nyquist/4 (none for a
// contrast area). A reading no frame brought has neither frame nor time.
void TestReadingLog::oneAreaLinesAsBefore_data()
{
    QTest::addColumn<TimedReading>("reading");
    QTest::addColumn<QByteArray>("firstFive");
    QTest::addColumn<QByteArray>("rest");
    TimedReading exact = valid(0.30000000000000004, 0.1 + 0.7);
    exact.frame = 9;
    exact.sourceSeconds = 9 / 30.0;
    QTest::newRow("valid, every digit") << exact << QByteArray("0.30000000000000004,0.7999999999999999,valid,,0.7999999999999999")
                                        << QByteArray("9,0.3,Simulated target");
    TimedReading warning = valid(1.5, 0.9061, Reading::Reason::WhiteClipped);
    warning.frame = 1234567;
    warning.sourceSeconds = 1234567 / 29.97;
    QTest::newRow("warning, no best yet")
        << warning << QByteArray("1.5,0.9061,warning,White area over-exposed: value reads high,")
        << QByteArray("1234567,41193.426760093425,Simulated target");
    // As the session makes it when the camera delivers nothing.
    TimedReading stalled = without(2.25, Reading::Reason::NoFrames);
    QTest::newRow("no frame") << stalled << QByteArray("2.25,,no value,No frames from the camera,")
                              << QByteArray(",,Simulated target");
}

void TestReadingLog::oneAreaLinesAsBefore()
{
    QFETCH(TimedReading, reading);
    QFETCH(QByteArray, firstFive);
    QFETCH(QByteArray, rest);
    ReadingLog log;
    log.setSource(QStringLiteral("Simulated target"));
    log.add(reading);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    QVERIFY(log.writeCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             "seconds,value,state,reason,best,frame,source_seconds,source,nyquist_4\n" + firstFive + ',' + rest + ",\n");

    QVector<ReadingLog::Entry> back;
    ReadingsCsv::Facts facts;
    QVERIFY(ReadingsCsv::read(path, &back, nullptr, &facts));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].frame, reading.frame);
    QVERIFY(same(back[0].sourceSeconds, reading.frame < 0 ? std::nan("") : reading.sourceSeconds));
    QCOMPARE(facts.source, QStringLiteral("Simulated target"));
    QVERIFY(facts.columns.isEmpty());
}

namespace {

MeasureArea area(const QString &name, AreaKind kind = AreaKind::Contrast)
{
    MeasureArea a;
    a.name = name;
    a.kind = kind;
    return a;
}

AreaSet areasNamed(const QVector<MeasureArea> &measures)
{
    AreaSet set;
    set.measures = measures;
    return set;
}

TimedReading areasReading(double seconds, qint64 frame, const QVector<Reading> &areas)
{
    TimedReading t;
    t.seconds = seconds;
    t.frame = frame;
    t.sourceSeconds = frame / 25.0;
    t.readings = areas;
    return t;
}

Reading value(double v, Reading::Reason reason = Reading::Reason::None)
{
    Reading r;
    r.reason = reason;
    r.value = v;
    return r;
}

} // namespace

void TestReadingLog::areasKeepTheirColumns_data()
{
    QTest::addColumn<int>("blockEntries");
    QTest::newRow("in memory") << ReadingLog::defaultBlockEntries;
    QTest::newRow("blocks of 1 on disk") << 1;
    QTest::newRow("blocks of 2, part in memory") << 2;
}

// Several areas, whose names come from the settings file and hold commas
// and quotes, changed during the run: each area's readings stay in the
// columns of its name, a reading measured before a change keeps the areas
// it was measured with, and the file reads back as written, through the
// temporary file as well.
void TestReadingLog::areasKeepTheirColumns()
{
    QFETCH(int, blockEntries);
    const QString far = QStringLiteral("Left, \"far\"");
    ReadingLog log(blockEntries);
    log.setSource(QStringLiteral("/films/sweep, \"take 2\".avi"));
    log.setAreas(areasNamed({area(QStringLiteral("C")), area(QStringLiteral("TL")), area(far)}));
    const Reading noBars = Reading::without(Reading::Reason::NoBars);
    const Reading noFrames = Reading::without(Reading::Reason::NoFrames);
    log.add(areasReading(0.04, 0, {value(0.5), value(0.25), noBars}));
    TimedReading stalled = areasReading(2.04, -1, {noFrames, noFrames, noFrames});
    log.add(stalled);
    // TL removed: the reading in flight was measured with it.
    log.setAreas(areasNamed({area(QStringLiteral("C")), area(far)}));
    log.add(areasReading(2.08, 1, {value(0.625, Reading::Reason::WhiteClipped), value(0.375), value(0.125)}));
    log.add(areasReading(2.12, 2, {value(0.5), value(0.0625)}));
    // An edge area joins; an edge value never shares a column with contrast.
    log.setAreas(areasNamed({area(QStringLiteral("C")), area(far), area(QStringLiteral("sq"), AreaKind::Edge)}));
    Reading edge = value(0.21);
    edge.mtfQuarterNyquist = 0.7312500000000001;
    log.add(areasReading(2.16, 3, {value(0.4), value(0.3), edge}));

    QCOMPARE(log.columns(), QStringList({QStringLiteral("TL"), far, QStringLiteral("sq edge")}));
    // The bests by area, of the areas set last.
    QCOMPARE(log.best(0), 0.5);
    QCOMPARE(log.best(1), 0.3);
    QCOMPARE(log.best(2), 0.21);
    QCOMPARE(log.latestBest(), QVector<double>({0.5, 0.3, 0.21}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("areas.csv"));
    QString error;
    QVERIFY2(log.writeCsv(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray source = "\"/films/sweep, \"\"take 2\"\".avi\"";
    const QByteArray expected
        = "seconds,value,state,reason,best,frame,source_seconds,source,TL value,TL state,TL reason,TL best,"
          "\"Left, \"\"far\"\" value\",\"Left, \"\"far\"\" state\",\"Left, \"\"far\"\" reason\",\"Left, \"\"far\"\" best\","
          "sq edge value,sq edge state,sq edge reason,sq edge best,"
          "nyquist_4,TL nyquist_4,\"Left, \"\"far\"\" nyquist_4\",sq edge nyquist_4\n"
          "0.04,0.5,valid,,0.5,0,0," + source + ",0.25,valid,,0.25,,no value,No bars in the measurement area,,,,,,,,,\n"
          "2.04,,no value,No frames from the camera,0.5,,," + source
        + ",,no value,No frames from the camera,0.25,,no value,No frames from the camera,,,,,,,,,\n"
          "2.08,0.625,warning,White area over-exposed: value reads high,0.5,1,0.04," + source
        + ",0.375,valid,,0.375,0.125,valid,,0.125,,,,,,,,\n"
          "2.12,0.5,valid,,0.5,2,0.08," + source + ",,,,,0.0625,valid,,0.125,,,,,,,,\n"
          "2.16,0.4,valid,,0.5,3,0.12," + source + ",,,,,0.3,valid,,0.3,0.21,valid,,0.21,,,,0.7312500000000001\n";
    QCOMPARE(file.readAll(), expected);

    QVector<ReadingLog::Entry> back;
    ReadingsCsv::Facts facts;
    QVERIFY2(ReadingsCsv::read(path, &back, &error, &facts), qPrintable(error));
    QCOMPARE(facts.columns, log.columns());
    QCOMPARE(facts.source, log.source());
    QVERIFY(!facts.oldFormat);
    QCOMPARE(back.size(), 5);
    int i = 0;
    QVERIFY(log.forEach([&](const ReadingLog::Entry &e) {
        const ReadingLog::Entry &b = back[i++];
        bool ok = b.seconds == e.seconds && b.frame == e.frame && same(b.sourceSeconds, e.sourceSeconds)
                  && b.reading.reason == e.reading.reason && same(b.reading.value, e.reading.value)
                  && same(b.best, e.best) && b.further.size() == e.further.size();
        for (int k = 0; ok && k < e.further.size(); ++k) {
            const ReadingLog::AreaEntry &x = e.further[k], &y = b.further[k];
            ok = x.column == y.column && x.reading.reason == y.reading.reason
                 && same(x.reading.hasValue() ? x.reading.value : std::nan(""), y.reading.value)
                 && same(x.best, y.best) && same(x.reading.mtfQuarterNyquist, y.reading.mtfQuarterNyquist);
        }
        return ok;
    }));
    QCOMPARE(i, 5);
    QCOMPARE(back.last().further.last().reading.mtfQuarterNyquist, 0.7312500000000001);
}

// A file saved before the readings said where they came from: the first
// area's five columns alone.
void TestReadingLog::earlierFilesRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("earlier.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("seconds,value,state,reason,best\n0.0333,0.61,valid,,0.61\n"
               "0.0667,,no value,No bars in the measurement area,0.61\r\n");
    file.close();
    QVector<ReadingLog::Entry> back;
    ReadingsCsv::Facts facts;
    QString error;
    QVERIFY2(ReadingsCsv::read(path, &back, &error, &facts), qPrintable(error));
    QVERIFY(facts.oldFormat);
    QVERIFY(facts.source.isEmpty() && facts.columns.isEmpty());
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].seconds, 0.0333);
    QCOMPARE(back[0].reading.value, 0.61);
    QCOMPARE(back[1].reading.reason, Reading::Reason::NoBars);
    QCOMPARE(back[1].best, 0.61);
    for (const ReadingLog::Entry &e : back) {
        QCOMPARE(e.frame, qint64(-1));
        QVERIFY(std::isnan(e.sourceSeconds));
        QVERIFY(e.further.isEmpty());
    }
}

void TestReadingLog::memoryStaysBounded()
{
    constexpr int block = 100;
    ReadingLog log(block);
    const int n = 100 * block + 37;
    for (int k = 0; k < n; ++k)
        log.add(valid(k / 30.0, 0.5 + 0.4 * std::sin(k * 0.01)));
    QCOMPARE(log.size(), qint64(n));
    QVERIFY(!log.spillFailed());
    QVERIFY2(log.entriesInMemory() < block, qPrintable(QString::number(log.entriesInMemory())));
    int k = 0;
    QVERIFY(log.forEach([&](const ReadingLog::Entry &e) { return e.seconds == k++ / 30.0; }));
    QCOMPARE(k, n);
}

void TestReadingLog::unwritablePlaces_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing/readings.csv");
    QTest::newRow("folder that is a file") << QStringLiteral("plain.txt/readings.csv");
    QTest::newRow("path that is a folder") << QStringLiteral("folder");
}

// Saving fails with the path and the cause, and the log is as before: a
// second try elsewhere saves every reading.
void TestReadingLog::unwritablePlaces()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    {
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    ReadingLog log(5);
    log.add(mixedRun());
    const QString bad = dir.filePath(relative);
    QString error;
    QVERIFY(!log.writeCsv(bad, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(bad)), qPrintable(error));
    QVERIFY2(error.size() > QDir::toNativeSeparators(bad).size() + 30, qPrintable(error)); // a cause follows
    QVERIFY(!QFileInfo(bad).isFile());

    const QString good = dir.filePath(QStringLiteral("readings.csv"));
    QVERIFY2(log.writeCsv(good, &error), qPrintable(error));
    QVector<ReadingLog::Entry> back;
    QVERIFY(ReadingsCsv::read(good, &back, &error));
    QCOMPARE(back.size(), mixedRun().size());
}

void TestReadingLog::foreignFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("where");
    QTest::newRow("no header") << QByteArray("1.0,0.5,valid,,0.5\n") << QStringLiteral("line 1");
    QTest::newRow("decimal comma") << QByteArray("seconds,value,state,reason,best\n1,5,0,5,valid,,0,5\n")
                                   << QStringLiteral("line 2");
    QTest::newRow("value without state") << QByteArray("seconds,value,state,reason,best\n1.5,,valid,,\n")
                                         << QStringLiteral("line 2");
    QTest::newRow("unknown reason")
        << QByteArray("seconds,value,state,reason,best\n1.5,0.5,valid,,\n2.0,,no value,Lens cap on,\n")
        << QStringLiteral("line 3");
    const QByteArray header = "seconds,value,state,reason,best,frame,source_seconds,source,TL value,TL state,TL "
                              "reason,TL best\n";
    QTest::newRow("an area's columns of two names")
        << QByteArray("seconds,value,state,reason,best,frame,source_seconds,source,TL value,TL state,TR reason,TL "
                      "best\n")
        << QStringLiteral("line 1");
    QTest::newRow("an area's columns cut short")
        << QByteArray("seconds,value,state,reason,best,frame,source_seconds,source,TL value,TL state\n")
        << QStringLiteral("line 1");
    QTest::newRow("a line without an area's cells") << header + "1.5,0.5,valid,,0.5,3,0.1,cam\n"
                                                     << QStringLiteral("line 2");
    QTest::newRow("an area's unknown reason")
        << header + "1.5,0.5,valid,,0.5,3,0.1,cam,0.2,valid,,0.2\n1.6,0.5,valid,,0.5,4,0.2,cam,,no value,Fog,\n"
        << QStringLiteral("line 3");
    QTest::newRow("frame not a number") << header + "1.5,0.5,valid,,0.5,3.5,0.1,cam,,,,\n"
                                        << QStringLiteral("line 2");
    QTest::newRow("a quote left open")
        << header + "1.5,0.5,valid,,0.5,3,0.1,\"cam,,,,\n" << QStringLiteral("line 2");
    QTest::newRow("another source") << header + "1.5,0.5,valid,,0.5,3,0.1,cam,,,,\n1.6,0.5,valid,,0.5,4,0.2,other,,,,\n"
                                    << QStringLiteral("line 3");
}

void TestReadingLog::foreignFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVector<ReadingLog::Entry> back;
    QString error;
    QVERIFY(!ReadingsCsv::read(path, &back, &error));
    QVERIFY2(error.contains(where), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestReadingLog)
#include "tst_readinglog.moc"
