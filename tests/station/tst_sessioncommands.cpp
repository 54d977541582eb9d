// The session's commands over a real TCP connection, on the simulated
// camera: read gives lumivex-measure's own JSON entries, subscribe streams
// every reading, start, stop and reset_best reach the session; and the
// station's link refuses a set-up it cannot run without naming its secrets.

#include "capture/CameraList.h"
#include "session/Session.h"
#include "station/CommandServer.h"
#include "station/StationLink.h"
#include "tests/station/LineClient.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

SettingsFile::Values simulated()
{
    SettingsFile::Values v;
    v.deviceNo = simulatedCameraNo;
    MeasureArea corner;
    corner.name = QStringLiteral("TL");
    corner.place.rect = QRect(17, 22, 121, 93);
    v.areas.measures.append(corner);
    return v;
}

} // namespace

class TestSessionCommands : public QObject
{
    Q_OBJECT

private slots:
    void commandsDriveTheSession()
    {
        QTemporaryDir dir;
        Session session;
        session.setSettings(simulated());
        StationLink link(&session);
        QString error;
        SettingsFile::Values::Station station;
        station.name = QStringLiteral("line-4");
        QVERIFY2(link.start(station, QStringLiteral("127.0.0.1:0"), dir.filePath("Lumivex.ini"), &error), qPrintable(error));
        QVERIFY(link.commands() && link.commands()->listening());
        QVERIFY(!link.publisher());

        LineClient client;
        QVERIFY(client.connectTo(link.commands()->address().port));
        const QJsonObject hello = client.ask("{\"cmd\":\"hello\"}");
        QCOMPARE(hello.value("station").toString(), QStringLiteral("line-4"));
        for (const char *cmd : {"read", "start", "stop", "reset_best", "subscribe"})
            QVERIFY2(hello.value("commands").toArray().contains(QLatin1String(cmd)), cmd);
        // Nothing measured yet.
        QVERIFY(client.ask("{\"cmd\":\"read\"}").value("error").toString().contains("not started"));

        QSignalSpy started(&session, &Session::runStarted);
        QCOMPARE(client.ask("{\"cmd\":\"start\"}").value("state").toString(), QStringLiteral("running"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(client.ask("{\"cmd\":\"subscribe\"}").value("ok").toBool(), true);
        // Readings as they come, each frame after the one before.
        qint64 lastFrame = -1;
        for (int i = 0; i < 5; ++i) {
            const QJsonObject line = client.next();
            const QJsonArray areas = line.value("areas").toArray();
            QCOMPARE(areas.size(), 2);
            QCOMPARE(areas[1].toObject().value("name").toString(), QStringLiteral("TL"));
            QVERIFY(line.value("frame").toVariant().toLongLong() > lastFrame);
            lastFrame = line.value("frame").toVariant().toLongLong();
        }
        QCOMPARE(client.ask("{\"cmd\":\"unsubscribe\"}").value("ok").toBool(), true);
        const QJsonObject read = client.ask("{\"cmd\":\"read\"}");
        QCOMPARE(read.value("ok").toBool(), true);
        QVERIFY(read.value("frame").toVariant().toLongLong() >= lastFrame);
        const QJsonObject first = read.value("areas").toArray().first().toObject();
        for (const char *key : {"name", "kind", "value", "state", "reason", "best"})
            QVERIFY2(first.contains(QLatin1String(key)), key);
        QVERIFY(first.value("value").toDouble() > 0);

        QSignalSpy reset(&session, &Session::bestReset);
        QCOMPARE(client.ask("{\"cmd\":\"reset_best\"}").value("ok").toBool(), true);
        QCOMPARE(reset.count(), 1);
        QSignalSpy stopped(&session, &Session::runStopped);
        QCOMPARE(client.ask("{\"cmd\":\"stop\"}").value("ok").toBool(), true);
        QVERIFY(stopped.count() == 1 || stopped.wait(10000));
        QCOMPARE(session.state(), Session::State::Idle);
    }

    // A set-up that cannot run says why, and never with its secrets.
    void refusedSetUps_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("mqtt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("anywhere without a token") << "0.0.0.0:0" << "" << "TOKEN";
        QTest::newRow("a host name to listen on") << "station.example:7878" << "" << "numeric";
        QTest::newRow("a broker URL of another scheme") << "" << "http://broker:1883" << "mqtt://";
        QTest::newRow("no broker host") << "" << "mqtt://:1883" << "mqtt://";
        QTest::newRow("a password in a URL of another scheme") << "" << "http://st4:pw-never-shown@broker:1883" << "broker:1883";
    }

    void refusedSetUps()
    {
        QFETCH(QString, listen);
        QFETCH(QString, mqtt);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Session session;
        StationLink link(&session);
        SettingsFile::Values::Station station;
        station.mqtt = mqtt;
        station.mqttUser = QStringLiteral("st4");
        station.mqttPassword = QStringLiteral("pw-never-shown");
        QString error;
        QVERIFY(!link.start(station, listen, dir.filePath("Lumivex.ini"), &error));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY(!error.contains("pw-never-shown"));
        QVERIFY(!link.commands());
        QVERIFY(!link.publisher());
    }

    void defaults()
    {
        SettingsFile::Values::Station station;
        station.name = QStringLiteral("line-4");
        QCOMPARE(StationLink::topic(station), QStringLiteral("lumivex/line-4"));
        QCOMPARE(StationLink::outboxPath(station, QStringLiteral("/etc/lumivex/Lumivex.ini")),
                 QStringLiteral("/etc/lumivex/Lumivex.outbox.db"));
        station.mqttTopic = QStringLiteral("plant/4");
        station.outbox = QStringLiteral("/var/lib/lumivex/outbox.db");
        QCOMPARE(StationLink::topic(station), QStringLiteral("plant/4"));
        QCOMPARE(StationLink::outboxPath(station, QStringLiteral("/etc/lumivex/Lumivex.ini")), station.outbox);
    }
};

QTEST_GUILESS_MAIN(TestSessionCommands)
#include "tst_sessioncommands.moc"
