// lumivex-measure --listen, the real program: it serves the commands on the
// port it prints, measures its source meanwhile, ends on SIGTERM with 0, and
// refuses an address other than loopback without a token (exit 1).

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
