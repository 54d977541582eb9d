// lumivex-measure --listen, the real program: it serves the commands on the
// port it prints (a unit's test among them), measures its source meanwhile,
// ends on SIGTERM with 0, and refuses an address other than loopback without
// a token (exit 1).

#include "tests/station/LineClient.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestMeasureListen : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString settings(const QByteArray &station)
    {
        const QString path = dir.filePath("Lumivex.ini");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[SYSTEM]\nX_SIZE=640\nY_SIZE=480\n" + station);
        return path;
    }

private slots:
    void servesUntilTerminated()
    {
        QProcess run;
        run.start(LUMIVEX_MEASURE_BINARY, {"--settings", settings(QByteArray()), "--listen", "127.0.0.1:0", "simulated"});
        QVERIFY(run.waitForReadyRead(30000));
        const QString address = QJsonDocument::fromJson(run.readLine()).object().value("listening").toString();
        QVERIFY2(address.startsWith("127.0.0.1:"), qPrintable(address));
        LineClient client;
        QVERIFY(client.connectTo(quint16(address.section(':', -1).toUInt())));
        QCOMPARE(client.ask("{\"cmd\":\"subscribe\"}").value("ok").toBool(), true);
        QVERIFY(client.next().value("areas").toArray().size() == 1);
        QVERIFY(client.ask("{\"cmd\":\"read\"}").value("areas").isArray());
        // Stopped by the controller, it goes on serving.
        QCOMPARE(client.ask("{\"cmd\":\"stop\"}").value("ok").toBool(), true);
        QCOMPARE(client.ask("{\"cmd\":\"start\"}").value("state").toString(), QStringLiteral("running"));
        run.terminate();
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        // Readings go to the channel, not to standard output.
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
    }

    // A unit's test on the controller's command: answered with the record,
    // which is stored as --test stores it; the chart finder on command too.
    void unitTestOnCommand()
    {
        const QString results = dir.filePath("records.sqlite");
        QProcess run;
        run.start(LUMIVEX_MEASURE_BINARY, {"--settings",
                                           settings("[TEST]\nFRAMES=3\nCONTRAST_CENTER_MIN=0.01\nRESULTS="
                                                    + results.toUtf8() + "\n"),
                                           "--listen", "127.0.0.1:0", "simulated"});
        QVERIFY(run.waitForReadyRead(30000));
        const QString address = QJsonDocument::fromJson(run.readLine()).object().value("listening").toString();
        LineClient client;
        QVERIFY(client.connectTo(quint16(address.section(':', -1).toUInt())));
        const QString serial = QStringLiteral("LX-7 \"r\u00f6d\"");
        const QJsonObject record
            = client.ask(QJsonDocument(QJsonObject{{"cmd", "test"}, {"serial", serial}}).toJson(QJsonDocument::Compact));
        QVERIFY2(record.value("ok").toBool(), QJsonDocument(record).toJson().constData());
        QCOMPARE(record.value("serial").toString(), serial);
        QCOMPARE(record.value("verdict").toString(), QStringLiteral("pass"));
        QVERIFY(!record.value("id").toString().isEmpty());
        QVERIFY(!record.contains("store_error"));
        QVERIFY(client.ask("{\"cmd\":\"test\"}").contains("error")); // no serial
        QCOMPARE(client.ask("{\"cmd\":\"find\"}").value("finding").toBool(), true);
        QCOMPARE(client.ask("{\"cmd\":\"find\",\"on\":false}").value("finding").toBool(), false);
        run.terminate();
        QVERIFY(run.waitForFinished(30000));

        QProcess list;
        list.start(LUMIVEX_MEASURE_BINARY, {"--settings", dir.filePath("Lumivex.ini"), "--results"});
        QVERIFY(list.waitForFinished(30000));
        const QJsonObject stored = QJsonDocument::fromJson(list.readAllStandardOutput().trimmed()).object();
        QCOMPARE(stored.value("id").toString(), record.value("id").toString());
        QCOMPARE(stored.value("serial").toString(), serial);
    }

    void refusedWithoutToken()
    {
        QProcess run;
        run.start(LUMIVEX_MEASURE_BINARY, {"--settings", settings("[STATION]\nMQTT_PASSWORD=pw-never-shown\n"), "--listen",
                                           "0.0.0.0:0", "simulated"});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 1);
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(err.contains("TOKEN"), err.constData());
        QVERIFY(!err.contains("pw-never-shown"));
    }
};

QTEST_GUILESS_MAIN(TestMeasureListen)
#include "tst_measurelisten.moc"
