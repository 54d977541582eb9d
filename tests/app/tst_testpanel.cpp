// The operator's test panel on the simulated camera: a serial and Enter
// (as a barcode scanner types them) give a painted PASS or FAIL with the
// failing area named, today's counts and the record in the list; a record
// the store cannot take is said at once and kept.

#include "app/TestPanel.h"
#include "capture/CameraList.h"
#include "session/Session.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

SettingsFile::Values simulated(double limit, const QString &results = QString())
{
    SettingsFile::Values v;
    v.deviceNo = simulatedCameraNo;
    v.areas.measures[0].name = QStringLiteral("Bars");
    v.test.contrastMin = {limit, limit, limit};
    v.test.station = QStringLiteral("panel");
    v.test.results = results;
    return v;
}

// The colour painted behind the verdict, at the label's left edge.
QColor verdictColour(QLabel *label)
{
    const QImage picture = label->grab().toImage();
    return picture.pixelColor(3, picture.height() / 2);
}

} // namespace

class TestTestPanel : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("green");
        QTest::newRow("pass") << 0.1 << "PASS" << true;
        QTest::newRow("fail") << 0.99 << "FAIL" << false;
    }

    void verdict()
    {
        QFETCH(double, limit);
        QFETCH(QString, shown);
        QFETCH(bool, green);
        QTemporaryDir dir;
        Session session;
        session.setSettings(simulated(limit));
        TestPanel panel(&session, dir.filePath(QStringLiteral("Lumivex.ini")));
        panel.show();
        auto *serial = panel.findChild<QLineEdit *>(QStringLiteral("serialEdit"));
        auto *verdict = panel.findChild<QLabel *>(QStringLiteral("lblVerdict"));
        auto *detail = panel.findChild<QLabel *>(QStringLiteral("lblVerdictDetail"));
        auto *counts = panel.findChild<QLabel *>(QStringLiteral("lblTodayCounts"));
        auto *recent = panel.findChild<QListWidget *>(QStringLiteral("recentRecords"));
        QVERIFY(serial && verdict && detail && counts && recent);
        QCOMPARE(counts->text(), QStringLiteral("Today: 0 pass · 0 fail"));

        QTest::keyClicks(serial, QStringLiteral("LM-Ö\"7\""));
        QTest::keyClick(serial, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(verdict->text(), shown, 20000);
        const QColor c = verdictColour(verdict);
        QCOMPARE(c.green() > c.red(), green);
        QCOMPARE(detail->text().contains(QLatin1String("Bars")), !green);
        QCOMPARE(counts->text(), green ? QStringLiteral("Today: 1 pass · 0 fail") : QStringLiteral("Today: 0 pass · 1 fail"));
        QCOMPARE(recent->count(), 1);
        QVERIFY(recent->item(0)->text().contains(QStringLiteral("LM-Ö\"7\"")));
        // Ready for the next unit's scan.
        QVERIFY(serial->isEnabled() && serial->text().isEmpty());
        session.stop();
        QTRY_COMPARE(session.state(), Session::State::Idle);

        // A window opened again today counts what was stored.
        Session again;
        again.setSettings(simulated(limit));
        TestPanel later(&again, dir.filePath(QStringLiteral("Lumivex.ini")));
        later.show();
        QCOMPARE(later.findChild<QLabel *>(QStringLiteral("lblTodayCounts"))->text(), counts->text());
        QCOMPARE(later.findChild<QListWidget *>(QStringLiteral("recentRecords"))->count(), 1);
    }

    // Said at once, and kept for the next success.
    void recordNotStored()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        Session session;
        session.setSettings(simulated(0.1, QStringLiteral("blocked/r.sqlite")));
        TestPanel panel(&session, dir.filePath(QStringLiteral("Lumivex.ini")));
        panel.show();
        auto *serial = panel.findChild<QLineEdit *>(QStringLiteral("serialEdit"));
        auto *state = panel.findChild<QLabel *>(QStringLiteral("lblStoreState"));
        QTest::keyClicks(serial, QStringLiteral("LM-9"));
        QTest::keyClick(serial, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(QLatin1String("Not stored")), 20000);
        QVERIFY(state->text().contains(QLatin1String("r.sqlite")));
        QCOMPARE(panel.recordStore()->unwritten(), 1);
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("lblVerdict"))->text(), QStringLiteral("PASS"));

        // The place is fixed in the settings: the kept record is stored
        // with the next unit's, nothing lost.
        session.setSettings(simulated(0.1, QStringLiteral("r.sqlite")));
        QTest::keyClicks(serial, QStringLiteral("LM-10"));
        QTest::keyClick(serial, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(serial->isEnabled() && serial->text().isEmpty(), 20000);
        QCOMPARE(panel.recordStore()->unwritten(), 0);
        QVERIFY(state->text().isEmpty());
        QVector<UnitRecord> stored;
        QString error;
        QVERIFY(panel.recordStore()->records({}, &stored, &error));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].serial, QStringLiteral("LM-9"));
        QCOMPARE(stored[1].serial, QStringLiteral("LM-10"));
        session.stop();
        QTRY_COMPARE(session.state(), Session::State::Idle);
    }
};

QTEST_MAIN(TestTestPanel)
#include "tst_testpanel.moc"
