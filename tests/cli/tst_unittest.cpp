// lumivex-measure --test and --results as a line's script runs them: the
// record on standard output, the exit status for the verdict, errors before
// any frame, and the records listed back.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The starting exitCode of -1 means the program did not finish normally. No row expects it, so a
// crash or a hang can't pass for a verdict.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and collects both streams. Each call is a new process, so what one
// run stores reaches the next through files, which listsResults() relies on.
Result measure(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(LUMIVEX_MEASURE_BINARY), arguments);
    Result r;
    // A failed start or two minutes without an end returns the untouched result, exitCode -1 and
    // no output. The QProcess destructor then kills a program that is still running.
    if (!process.waitForFinished(120000))
        return r;
    // QProcess::exitCode() has meaning only after a normal exit, so a crash is mapped to -1.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// Settings for the simulated camera's chart: its default contrast area,
// and the [TEST] group given.
QString writeSettings(const QTemporaryDir &dir, const QByteArray &test)
{
    const QString path = dir.filePath(QStringLiteral("Lumivex.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // `test` lands right behind the [TEST] keys, so its lines join that group. Each needs its own
    // line end, and an empty one leaves just the station.
    file.write("[SYSTEM]\nX_SIZE=640\nY_SIZE=480\nFPS=30\n\n[TEST]\nSTATION=bench 4\n" + test);
    return path;
}

QList<QJsonObject> lines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    // Output ending in a line break splits into a last empty piece, which is skipped. A line that
    // isn't JSON still adds an empty object, so stray text breaks the checks on the number of
    // records.
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

} // namespace

class TestUnitTestCommand : public QObject
{
    Q_OBJECT

private slots:
    void exitStatus_data()
    {
        QTest::addColumn<QByteArray>("test");
        QTest::addColumn<QStringList>("arguments"); // after --settings FILE
        // 0 for a pass, 3 for a fail, 1 when settings, store or source can't be used, 2 for
        // refused arguments.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict"); // empty: no record printed
        QTest::addColumn<QString>("said");    // a part of what stderr says

        // QByteArray::replace() changes its object and fills in every %1, so each row works on a
        // copy: "0.1" gives all three zones the limit 0.1.
        const QByteArray allZones = "CONTRAST_CENTER_MIN=%1\nCONTRAST_MID_MIN=%1\nCONTRAST_CORNER_MIN=%1\n";
        QTest::newRow("pass") << QByteArray(allZones).replace("%1", "0.1") << QStringList{"--test", "LM-1", "simulated"}
                              << 0 << "pass" << QString();
        QTest::newRow("fail") << QByteArray(allZones).replace("%1", "0.99") << QStringList{"--test", "LM-2", "simulated"}
                              << 3 << "fail" << QString();
        QTest::newRow("no limits") << QByteArray() << QStringList{"--test", "LM-3", "simulated"} << 0 << "pass"
                                   << QString();
        QTest::newRow("lp/mm without a pitch") << QByteArray("EDGE_UNIT=lp_mm\nEDGE_CENTER_MIN=60\n")
                                               << QStringList{"--test", "LM-4", "simulated"} << 1 << QString()
                                               << "PIXEL_PITCH_UM";
        // In the settings folder Lumivex.ini is a plain file, so nothing can be created beneath
        // it.
        QTest::newRow("store cannot be made") << QByteArray("RESULTS=Lumivex.ini/r.sqlite\n")
                                              << QStringList{"--test", "LM-5", "simulated"} << 1 << QString()
                                              << "r.sqlite";
        QTest::newRow("source missing") << QByteArray() << QStringList{"--test", "LM-6", "/nonexistent/film.avi"} << 1
                                        << QString() << "film.avi";
        // The serial is a single space: blanks alone count as empty.
        QTest::newRow("empty serial") << QByteArray() << QStringList{"--test", " ", "simulated"} << 2 << QString()
                                      << "serial";
        QTest::newRow("test and results") << QByteArray() << QStringList{"--test", "X", "--results"} << 2 << QString()
                                          << "--results";
        QTest::newRow("test as csv") << QByteArray() << QStringList{"--test", "X", "--format", "csv", "simulated"} << 2
                                     << QString() << "csv";
        QTest::newRow("since not a time") << QByteArray() << QStringList{"--results", "--since", "soon"} << 2
                                          << QString() << "--since";
        QTest::newRow("serial without results") << QByteArray() << QStringList{"--serial", "X", "simulated"} << 2
                                                << QString() << "--results";
    }

    void exitStatus()
    {
        QFETCH(QByteArray, test);
        QFETCH(QStringList, arguments);
        QFETCH(QString, verdict);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const Result r = measure(QStringList{"--settings", writeSettings(dir, test)} + arguments);
        QTEST(r.exitCode, "exitCode");
        // An empty `said` is contained in any text, so rows without one leave stderr unchecked.
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
        const QList<QJsonObject> records = lines(r.out);
        if (verdict.isEmpty()) {
            QVERIFY(records.isEmpty());
            return;
        }
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records[0];
        QCOMPARE(record.value("verdict").toString(), verdict);
        QCOMPARE(record.value("station").toString(), QStringLiteral("bench 4"));
        // Rows with a verdict must keep the serial as their second argument, right after --test.
        QCOMPARE(record.value("serial").toString(), arguments[1]);
        const QJsonObject area = record.value("areas").toArray().at(0).toObject();
        for (const char *key : {"name", "value", "limit", "pass", "zone", "lowest", "highest", "rect"})
            QVERIFY2(area.contains(QLatin1String(key)), key);
        QCOMPARE(area.value("pass").toBool(), verdict == QLatin1String("pass"));
        // Holds for the failing row too: its area misses 0.99 with a real reading, not with a
        // zero.
        QVERIFY(area.value("value").toDouble() > 0.1);
        QVERIFY(QFile::exists(dir.filePath("Lumivex-results.sqlite")));
    }

    // What --test stored, listed oldest first; a serial with quotes and
    // letters beyond ASCII intact in JSON and quoted in CSV.
    void listsResults()
    {
        QTemporaryDir dir;
        // One zone below its limit is enough for exit status 3, so the records listed here are of
        // failed units.
        const QString settings = writeSettings(dir, "CONTRAST_MID_MIN=0.99\n");
        const QStringList serials{QStringLiteral("A-1"), QStringLiteral("B \"2\", Ö镜")};
        for (const QString &s : serials)
            QCOMPARE(measure({"--settings", settings, "--test", s, "simulated"}).exitCode, 3);

        Result r = measure({"--settings", settings, "--results"});
        QCOMPARE(r.exitCode, 0);
        QList<QJsonObject> records = lines(r.out);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].value("serial").toString(), serials[0]);
        QCOMPARE(records[1].value("serial").toString(), serials[1]);
        // Compared as text, and equal times are allowed because two runs may fall on the same
        // stamp.
        QVERIFY(records[0].value("time").toString() <= records[1].value("time").toString());

        r = measure({"--settings", settings, "--results", "--serial", serials[1]});
        QCOMPARE(lines(r.out).size(), 1);
        // No match is not an error: status 0 and no output.
        r = measure({"--settings", settings, "--results", "--since", "2999-01-01"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());

        r = measure({"--settings", settings, "--results", "--format", "csv"});
        // Trimming drops the final line break, so the split gives the header and two records, 3
        // rows.
        const QList<QByteArray> rows = r.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], QByteArray("id,serial,station,time,version,verdict,failures"));
        // The serial holds a comma and quotes, so the field is enclosed and each inner quote
        // doubled: "2" becomes ""2"". The plain station stays bare.
        QVERIFY2(rows[2].contains(QStringLiteral(",\"B \"\"2\"\", Ö镜\",bench 4,").toUtf8()), rows[2].constData());
        QVERIFY(rows[2].contains(",fail,"));
    }
};

// Provides a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestUnitTestCommand)
#include "tst_unittest.moc"
