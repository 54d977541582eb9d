// The window listens when its settings name [STATION] LISTEN, and the
// controller's start runs the window's own session; without the key it
// listens nowhere.

#include "app/MainWindow.h"
#include "capture/CameraList.h"
#include "station/CommandServer.h"
#include "station/StationLink.h"
#include "tests/station/LineClient.h"

#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowStation : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    void writeSettings(const QByteArray &station)
    {
        QFile file(dir.filePath("Lumivex.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[SYSTEM]\nDEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n" + station);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        MainWindow::setSettingsFilePath(dir.filePath("Lumivex.ini"));
    }

    void listensWhenAsked()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        writeSettings("[STATION]\nLISTEN=127.0.0.1:" + QByteArray::number(port) + "\nNAME=bench-2\n");
        MainWindow window;
        QVERIFY(window.stationLink()->commands());
        LineClient client;
        QVERIFY(client.connectTo(port));
        QCOMPARE(client.ask("{\"cmd\":\"hello\"}").value("station").toString(), QStringLiteral("bench-2"));
        QCOMPARE(client.ask("{\"cmd\":\"start\"}").value("ok").toBool(), true);
        QVERIFY(window.measuringSession().running());
        QCOMPARE(client.ask("{\"cmd\":\"subscribe\"}").value("ok").toBool(), true);
        QVERIFY(client.next().contains("areas"));
        QCOMPARE(client.ask("{\"cmd\":\"stop\"}").value("ok").toBool(), true);
    }

    void listensNowhereByDefault()
    {
        writeSettings(QByteArray());
        MainWindow window;
        QVERIFY(!window.stationLink()->commands());
        QVERIFY(!window.stationLink()->publisher());
    }
};

QTEST_MAIN(TestWindowStation)
#include "tst_windowstation.moc"
