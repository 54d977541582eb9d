// The reading log of a run: the best so far, memory bounded by blocks on
// disk, and CSV files that read back exactly under a locale with a decimal
// comma.

#include "session/ReadingLog.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <string>

namespace {

TimedReading valid(double seconds, double value, Reading::Reason reason = Reading::Reason::None)
{
    TimedReading t;
    t.seconds = seconds;
    t.reading.reason = reason;
    t.reading.value = value;
    return t;
}

TimedReading without(double seconds, Reading::Reason reason)
{
    TimedReading t;
    t.seconds = seconds;
    t.reading = Reading::without(reason);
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
        const double v = 0.5 + 0.4 * std::sin(i * 0.3) + 1e-13 * i;
        if (i % 7 == 3)
            run.append(without(t, none[size_t(i / 7) % std::size(none)]));
        else if (i % 11 == 5)
            run.append(valid(t, v, i % 2 ? Reading::Reason::WhiteClipped : Reading::Reason::MeasureClipped));
        else
            run.append(valid(t, v));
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

class TestReadingLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bestCountsValidReadingsOnly();
    void roundTrip_data();
    void roundTrip();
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
    QCOMPARE(lines.first(), QByteArray("seconds,value,state,reason,best"));
    QCOMPARE(lines.size(), run.size() + 2); // header, readings, the empty rest after the last newline
    // Five fields on every line: no decimal comma split one.
    for (int i = 1; i <= run.size(); ++i)
        QCOMPARE(lines[i].count(','), 4);
    // The first reading: 0.0123456789 + 1/30 s, value 0.5 exactly.
    QVERIFY2(lines[1].startsWith("0.04567901") && lines[1].endsWith(",0.5,valid,,0.5"), lines[1].constData());

    QVector<ReadingLog::Entry> back;
    QVERIFY2(ReadingLog::readCsv(path, &back, &error), qPrintable(error));
    QCOMPARE(back.size(), run.size());
    int i = 0;
    bool sameAsLog = log.forEach([&](const ReadingLog::Entry &e) {
        const ReadingLog::Entry &b = back[i];
        const bool ok = b.seconds == e.seconds && b.reading.reason == e.reading.reason && same(b.best, e.best)
                        && (e.reading.hasValue() ? b.reading.value == e.reading.value : std::isnan(b.reading.value));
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
    QVERIFY(ReadingLog::readCsv(good, &back, &error));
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
    QVERIFY(!ReadingLog::readCsv(path, &back, &error));
    QVERIFY2(error.contains(where), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestReadingLog)
#include "tst_readinglog.moc"
