// The settings' [TEST] group: limits read as given, unusable ones named and
// left out, and written back so that they read the same.

#include "session/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Writes small ini texts to a temporary directory and checks the TestLimits that SettingsFile
// makes of them. Loading, saving and reading back each use a fresh SettingsFile on the same path,
// so the last check depends on what reached the disk and not on what an object remembers. The
// metatype lets TestLimits be a column of test data.
Q_DECLARE_METATYPE(TestLimits)

namespace {

// The text follows the [TEST] header directly, so it must consist of bare KEY=value lines; empty
// text leaves the group empty.
SettingsFile::Values loadText(const QString &path, const QByteArray &test, QStringList *rejected = nullptr)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("[SYSTEM]\nPIXEL_PITCH_UM=1.4\n\n[TEST]\n" + test);
    file.close();
    SettingsFile settings(path);
    const SettingsFile::Values v = settings.load();
    if (rejected)
        *rejected = settings.rejectedKeys();
    return v;
}

} // namespace

class TestTestKeys : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TestLimits>("limits");
        QTest::addColumn<QStringList>("rejected");

        QTest::newRow("none") << QByteArray() << TestLimits() << QStringList();
        TestLimits zones;
        zones.frames = 12;
        zones.edgeMin = {0.23, 0.18, 0.133};
        zones.contrastMin[int(Zone::Corner)] = 0.4;
        QTest::newRow("zones") << QByteArray("FRAMES=12\nEDGE_CENTER_MIN=0.23\nEDGE_MID_MIN=0.18\nEDGE_CORNER_MIN=0.133\n"
                                             "CONTRAST_CORNER_MIN=0.4\n")
                               << zones << QStringList();
        TestLimits lpmm;
        lpmm.edgeUnit = TestLimits::EdgeUnit::LinePairsPerMm;
        lpmm.edgeMin[0] = 95;
        // AREA_MIN fills entry 0 and AREA_5_MIN entry 4, one less than the number in the key.
        lpmm.areaMin = {{0, 80}, {4, 70}};
        lpmm.maxAstigmatism = 0.2;
        lpmm.minBalance = 0.85;
        // The value contains a comma, so the text quotes it; it must come back as one string
        // without the quotes.
        lpmm.station = QStringLiteral("Line 2, station 3");
        lpmm.results = QStringLiteral("postgresql://qa@db.line/lumivex");
        QTest::newRow("lp/mm, own limits, checks, station")
            << QByteArray("EDGE_UNIT=lp_mm\nEDGE_CENTER_MIN=95\nAREA_MIN=80\nAREA_5_MIN=70\nMAX_ASTIGMATISM=0.2\n"
                          "MIN_BALANCE=0.85\nSTATION=\"Line 2, station 3\"\nRESULTS=postgresql://qa@db.line/lumivex\n")
            << lpmm << QStringList();
        // Only EDGE_MID_MIN survives; FRAMES=0 and the unknown unit must leave the defaults
        // standing.
        TestLimits bad;
        bad.edgeMin[1] = 0.2;
        QTest::newRow("unusable values")
            << QByteArray("FRAMES=0\nEDGE_UNIT=furlongs\nEDGE_CENTER_MIN=-0.1\nEDGE_MID_MIN=0.2\nEDGE_CORNER_MIN=nan\n"
                          "MAX_ASTIGMATISM=1.5\nAREA_2_MIN=lots\n")
            << bad
            << QStringList{"TEST/FRAMES", "TEST/EDGE_UNIT", "TEST/EDGE_CENTER_MIN", "TEST/EDGE_CORNER_MIN",
                           "TEST/AREA_2_MIN", "TEST/MAX_ASTIGMATISM"};
    }

    void keys()
    {
        QFETCH(QByteArray, text);
        QFETCH(TestLimits, limits);
        QFETCH(QStringList, rejected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumivex.ini"));
        QStringList found;
        const SettingsFile::Values v = loadText(path, text, &found);
        QVERIFY(v.test == limits);
        // Both lists are sorted because the order in which keys are rejected is not part of the
        // check.
        std::sort(found.begin(), found.end());
        std::sort(rejected.begin(), rejected.end());
        QCOMPARE(found, rejected);

        // Written and read back the same; keys not given are not written.
        SettingsFile writer(path);
        writer.load();
        QVERIFY2(writer.save(v), qPrintable(writer.saveError()));
        SettingsFile reader(path);
        QVERIFY(reader.load().test == limits);
        // In the row of unusable values the old text was still on disk before the save, so an
        // empty list shows that the save cleared those entries.
        QVERIFY(reader.rejectedKeys().isEmpty());
        // FRAMES=12 is stored, while the rejected FRAMES=0 loads as the default and its key must
        // be gone.
        QCOMPARE(reader.holds("TEST", "FRAMES"), limits.frames != TestLimits::defaultFrames);
        QCOMPARE(reader.holds("TEST", "EDGE_CORNER_MIN"), limits.edgeMin[2].has_value());
    }

    // A limit taken away is gone from the file, not left behind.
    void removedLimitIsGone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumivex.ini"));
        SettingsFile::Values v = loadText(path, "EDGE_CENTER_MIN=0.23\nAREA_3_MIN=0.3\n");
        v.test.edgeMin[0].reset();
        v.test.areaMin.clear();
        SettingsFile file(path);
        file.load();
        QVERIFY(file.save(v));
        SettingsFile again(path);
        QVERIFY(again.load().test == TestLimits());
        // A leftover key that load ignored would also give default limits, so the keys themselves
        // are looked up.
        QVERIFY(!again.holds("TEST", "EDGE_CENTER_MIN"));
        QVERIFY(!again.holds("TEST", "AREA_3_MIN"));
    }
};

// Needs no display, as only files are touched.
QTEST_GUILESS_MAIN(TestTestKeys)
#include "tst_testkeys.moc"
