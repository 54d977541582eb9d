// The command channel with real TCP clients in the same process: what a
// line's controller may send (garbage, huge lines, a hundred clients, a
// client that never reads or leaves mid-reply, wrong tokens) never stops the
// channel from answering the others.

#include "station/CommandServer.h"
#include "tests/station/LineClient.h"

#include <QJsonArray>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A server on a free loopback port with a "read" that answers at once.
struct Served
{
    CommandServer server;

    explicit Served(const QString &token = QString(), const CommandServer::Limits &limits = {})
    {
        server.setLimits(limits);
        server.addCommand(QStringLiteral("read"), [](const QJsonObject &, const CommandServer::Reply &reply) {
            reply({{QStringLiteral("value"), 0.5}});
        });
        ListenAddress address;
        QString error;
        listening = server.listen(address, token, &error);
    }
    bool listening = false;
    quint16 port() const { return server.address().port; }
};

} // namespace

class TestCommandServer : public QObject
{
    Q_OBJECT

private slots:
    void listenAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("port alone") << "7878" << true << "127.0.0.1" << 7878 << true;
        QTest::newRow("loopback") << "127.0.0.1:7878" << true << "127.0.0.1" << 7878 << true;
        QTest::newRow("localhost") << "localhost:80" << true << "127.0.0.1" << 80 << true;
        QTest::newRow("IPv6 loopback") << "[::1]:5" << true << "::1" << 5 << true;
        QTest::newRow("every address") << "0.0.0.0:7878" << true << "0.0.0.0" << 7878 << false;
        QTest::newRow("a LAN address") << "192.168.4.20:7878" << true << "192.168.4.20" << 7878 << false;
        QTest::newRow("a host name") << "station.example:7878" << false << "" << 0 << false;
        QTest::newRow("port too large") << "127.0.0.1:65536" << false << "" << 0 << false;
        QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0 << false;
        QTest::newRow("empty") << "" << false << "" << 0 << false;
    }

    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        ListenAddress address;
        QString error;
        QCOMPARE(ListenAddress::parse(text, &address, &error), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, loopback);
        QCOMPARE(address.host.toString(), host);
        QCOMPARE(int(address.port), port);
        QCOMPARE(address.loopback(), loopback);
    }

    // Safe by default: an address the network reaches needs a token, and
    // the refusal does not print it.
    void otherThanLoopbackNeedsToken()
    {
        CommandServer server;
        ListenAddress anywhere;
        QVERIFY(ListenAddress::parse(QStringLiteral("0.0.0.0:0"), &anywhere, nullptr));
        QString error;
        QVERIFY(!server.listen(anywhere, QString(), &error));
        QVERIFY2(error.contains(QLatin1String("TOKEN")), qPrintable(error));
        QVERIFY(!server.listening());
        QVERIFY(server.listen(anywhere, QStringLiteral("s3cret"), &error));
        QVERIFY(!error.contains(QLatin1String("s3cret")));
    }

    // A line that is not a command gets an error, and the connection goes
    // on: the next command is answered.
    void badLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error");
        QTest::newRow("garbage") << QByteArray("hello?") << "not JSON";
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5) << "not JSON";
        QTest::newRow("an array") << QByteArray("[1,2]") << "not a JSON object";
        QTest::newRow("no cmd") << QByteArray("{\"command\":\"read\"}") << "no \"cmd\"";
        QTest::newRow("cmd not a string") << QByteArray("{\"cmd\":5}") << "no \"cmd\"";
        QTest::newRow("unknown command") << QByteArray("{\"cmd\":\"format_disk\"}") << "unknown command format_disk";
        QTest::newRow("a command not there yet") << QByteArray("{\"cmd\":\"test\",\"serial\":\"A1\"}") << "unknown command test";
        QTest::newRow("a line of 10 MB") << QByteArray(10 * 1024 * 1024, 'x') << "at most 65536 bytes";
        QTest::newRow("a 10 MB command") << QByteArray("{\"cmd\":\"read\",\"pad\":\"") + QByteArray(10 * 1024 * 1024, ' ') + "\"}"
                                         << "at most 65536 bytes";
    }

    void badLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        Served s;
        QVERIFY(s.listening);
        LineClient client;
        QVERIFY(client.connectTo(s.port()));
        client.send(line);
        const QJsonObject reply = client.next();
        QVERIFY2(reply.value("error").toString().contains(error), QJsonDocument(reply).toJson().constData());
        QVERIFY(!reply.contains("ok"));
        // Nothing more for that line, and the connection goes on.
        const QJsonObject read = client.ask("{\"cmd\":\"read\"}");
        QCOMPARE(read.value("ok").toBool(), true);
        QCOMPARE(read.value("cmd").toString(), QStringLiteral("read"));
        QCOMPARE(read.value("value").toDouble(), 0.5);
    }

    void tokens_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("closed");
        QTest::newRow("right token") << QByteArray("{\"cmd\":\"hello\",\"token\":\"s3cret\"}") << true << false;
        QTest::newRow("wrong token") << QByteArray("{\"cmd\":\"hello\",\"token\":\"s3cre\"}") << false << true;
        QTest::newRow("longer token") << QByteArray("{\"cmd\":\"hello\",\"token\":\"s3crets\"}") << false << true;
        QTest::newRow("no token") << QByteArray("{\"cmd\":\"hello\"}") << false << true;
        QTest::newRow("no hello") << QByteArray("{\"cmd\":\"read\"}") << false << false;
        QTest::newRow("subscribe first") << QByteArray("{\"cmd\":\"subscribe\"}") << false << false;
    }

    void tokens()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, accepted);
        QFETCH(bool, closed);
        Served s(QStringLiteral("s3cret"));
        QVERIFY(s.listening);
        LineClient client;
        QVERIFY(client.connectTo(s.port()));
        const QJsonObject reply = client.ask(first);
        QCOMPARE(reply.value("ok").toBool(), accepted);
        QCOMPARE(reply.contains("error"), !accepted);
        QVERIFY(!QJsonDocument(reply).toJson().contains("s3cret"));
        if (closed) {
            QVERIFY(client.closedByServer());
            return;
        }
        // Without a hello, nothing but errors; with it, answers.
        const QJsonObject read = client.ask("{\"cmd\":\"read\"}");
        QCOMPARE(read.value("ok").toBool(), accepted);
        if (!accepted)
            QVERIFY(read.value("error").toString().contains("hello"));
        // And no readings reach a client that never said hello.
        s.server.publish("{\"frame\":1}");
        QCOMPARE(client.ask("{\"cmd\":\"read\"}").value("ok").toBool(), accepted);
    }

    void hundredClientsAtOnce()
    {
        Served s;
        QVERIFY(s.listening);
        std::vector<std::unique_ptr<LineClient>> clients;
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<LineClient>());
            clients.back()->socket.connectToHost(QHostAddress::LocalHost, s.port());
        }
        // All at once: every one asks before any is answered.
        for (auto &c : clients)
            c->send("{\"cmd\":\"hello\"}" "\n" "{\"cmd\":\"read\"}");
        for (auto &c : clients) {
            const QJsonObject hello = c->next();
            QCOMPARE(hello.value("cmd").toString(), QStringLiteral("hello"));
            QVERIFY(hello.value("commands").toArray().contains(QStringLiteral("read")));
            QCOMPARE(c->next().value("value").toDouble(), 0.5);
        }
        QCOMPARE(s.server.clientCount(), 100);
    }

    void clientsBeyondTheLimit()
    {
        CommandServer::Limits limits;
        limits.maxClients = 3;
        Served s(QString(), limits);
        LineClient clients[3];
        for (LineClient &c : clients) {
            QVERIFY(c.connectTo(s.port()));
            QCOMPARE(c.ask("{\"cmd\":\"read\"}").value("ok").toBool(), true);
        }
        LineClient fourth;
        QVERIFY(fourth.connectTo(s.port()));
        QCOMPARE(fourth.next().value("error").toString(), QStringLiteral("too many clients"));
        QVERIFY(fourth.closedByServer());
        // A place that frees up is a place again.
        clients[0].socket.disconnectFromHost();
        QTRY_COMPARE(s.server.clientCount(), 2);
        LineClient fifth;
        QVERIFY(fifth.connectTo(s.port()));
        QCOMPARE(fifth.ask("{\"cmd\":\"read\"}").value("ok").toBool(), true);
    }

    // A subscriber that stops reading is dropped once its backlog passes the
    // bound, while a subscriber beside it gets every line, in order.
    void clientThatNeverReads()
    {
        CommandServer::Limits limits;
        limits.maxBacklogBytes = 256 * 1024;
        Served s(QString(), limits);
        QSignalSpy dropped(&s.server, &CommandServer::clientDropped);
        LineClient stuck, reader;
        stuck.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        QVERIFY(stuck.connectTo(s.port()));
        QVERIFY(reader.connectTo(s.port()));
        QCOMPARE(stuck.ask("{\"cmd\":\"subscribe\"}").value("ok").toBool(), true);
        QCOMPARE(reader.ask("{\"cmd\":\"subscribe\"}").value("ok").toBool(), true);
        // The stuck client takes no more than a few bytes from the kernel;
        // its buffers fill first, then the server's backlog.
        stuck.socket.setReadBufferSize(4096);

        const QByteArray pad(1000, 'r');
        int published = 0, received = 0;
        bool inOrder = true;
        const auto readAll = [&] {
            while (reader.socket.canReadLine()) {
                const QJsonObject line = QJsonDocument::fromJson(reader.socket.readLine()).object();
                inOrder = inOrder && line.value("n").toInt() == received;
                ++received;
            }
        };
        connect(&reader.socket, &QTcpSocket::readyRead, this, readAll);
        while (dropped.isEmpty() && published < 100000) {
            for (int i = 0; i < 64; ++i, ++published)
                s.server.publish("{\"n\":" + QByteArray::number(published) + ",\"pad\":\"" + pad + "\"}");
            // The reader keeps up: it takes all before the next burst.
            while (received < published && reader.socket.state() == QAbstractSocket::ConnectedState)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCOMPARE(dropped.count(), 1);
        QVERIFY2(dropped.first().first().toString().contains("backlog"), qPrintable(dropped.first().first().toString()));
        QCOMPARE(s.server.subscriberCount(), 1);
        QTRY_COMPARE(received, published);
        QVERIFY(inOrder);
        QCOMPARE(s.server.clientCount(), 1);
    }

    // A client that leaves before its reply, or while a long one is being
    // written, costs nothing: the reply goes nowhere and others are served.
    void clientLeavesMidReply_data()
    {
        QTest::addColumn<int>("replyBytes");
        QTest::newRow("before the reply") << 0;
        QTest::newRow("during a long reply") << 900 * 1024;
    }

    void clientLeavesMidReply()
    {
        QFETCH(int, replyBytes);
        Served s;
        CommandServer::Reply pending;
        s.server.addCommand(QStringLiteral("slow"), [&](const QJsonObject &, const CommandServer::Reply &reply) {
            if (replyBytes == 0)
                pending = reply;
            else
                reply({{QStringLiteral("blob"), QString(replyBytes, QLatin1Char('b'))}});
        });
        {
            LineClient leaving;
            QVERIFY(leaving.connectTo(s.port()));
            leaving.send("{\"cmd\":\"slow\"}");
            leaving.socket.flush();
            if (replyBytes > 0) {
                // A part of the reply, then gone.
                QSignalSpy ready(&leaving.socket, &QTcpSocket::readyRead);
                QVERIFY(ready.wait(10000));
            } else {
                QTRY_VERIFY(s.server.clientCount() == 1 && pending);
            }
            leaving.socket.abort();
        }
        QTRY_COMPARE(s.server.clientCount(), 0);
        if (pending)
            pending({{QStringLiteral("late"), true}});
        LineClient next;
        QVERIFY(next.connectTo(s.port()));
        QCOMPARE(next.ask("{\"cmd\":\"read\"}").value("value").toDouble(), 0.5);
    }

    // A command answered later holds the client's following lines back, so
    // that replies come in the order of the commands.
    void repliesInOrder()
    {
        Served s;
        s.server.addCommand(QStringLiteral("later"), [this](const QJsonObject &, const CommandServer::Reply &reply) {
            QTimer::singleShot(20, this, [reply] { reply({{QStringLiteral("late"), true}}); });
        });
        LineClient client;
        QVERIFY(client.connectTo(s.port()));
        client.send("{\"cmd\":\"later\"}" "\n" "{\"cmd\":\"read\"}" "\n" "{\"cmd\":\"later\"}" "\n" "{\"cmd\":\"read\"}");
        for (const char *cmd : {"later", "read", "later", "read"})
            QCOMPARE(client.next().value("cmd").toString(), QLatin1String(cmd));
    }
};

QTEST_GUILESS_MAIN(TestCommandServer)
#include "tst_commandserver.moc"
