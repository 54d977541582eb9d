// The publisher against a real Mosquitto broker on a port of the test's own:
// records arrive in order with their ids, wait in the outbox while the
// broker is away (stopped, never started, or refusing the user) and all
// arrive once it takes them; readings go at most at their rate.

#include "station/LinePublisher.h"
#include "tests/station/Mosquitto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <mqtt/async_client.h>

#include <memory>


// How long a wait for the broker or the link may take at most on a loaded
// machine: the waits end as soon as what they wait for holds.
constexpr int brokerMs = 30000;

namespace {

// A line system's subscriber: a persistent session (the broker keeps its
// QoS 1 messages while it is away, and across the broker's restart), which
// reconnects by itself.
class Subscriber
{
public:
    Subscriber(quint16 port, const QString &filter)
        : client(QStringLiteral("tcp://127.0.0.1:%1").arg(port).toStdString(), "line-system")
    {
        mqtt::connect_options options;
        options.set_clean_session(false);
        options.set_automatic_reconnect(1, 2);
        client.start_consuming();
        client.connect(options)->wait();
        client.subscribe(filter.toStdString(), 1)->wait();
    }
    ~Subscriber()
    {
        try {
            client.disconnect()->wait();
        } catch (const std::exception &) {
        }
    }
    // The next message's topic and payload; an empty topic when none came
    // within a generous while.
    std::pair<QString, QByteArray> next()
    {
        // A lost connection puts an empty message in the queue: the broker
        // is back later.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        mqtt::const_message_ptr message;
        while (!message) {
            if (!client.try_consume_message_until(&message, until))
                return {};
        }
        return {QString::fromStdString(message->get_topic()), QByteArray::fromStdString(message->to_string())};
    }
    // The ids of records until `count` different ones came, and how many
    // came twice.
    QStringList ids(int count, int *twice)
    {
        QStringList order;
        QSet<QString> seen;
        *twice = 0;
        while (seen.size() < count) {
            const auto [topic, payload] = next();
            if (topic.isEmpty())
                break;
            const QString id = QJsonDocument::fromJson(payload).object().value("id").toString();
            if (seen.contains(id)) {
                ++*twice;
                continue;
            }
            seen.insert(id);
            order << id;
        }
        return order;
    }

private:
    mqtt::async_client client;
};

QJsonObject record(int n)
{
    // As a unit test's record might look: an id, a serial and a verdict.
    return {{QStringLiteral("id"), QStringLiteral("r%1").arg(n, 3, 10, QLatin1Char('0'))},
            {QStringLiteral("serial"), QStringLiteral("SN-%1").arg(4000 + n)},
            {QStringLiteral("verdict"), n % 7 == 3 ? QStringLiteral("fail") : QStringLiteral("pass")},
            {QStringLiteral("mtf50"), 0.3127 + n * 0.0011}};
}

QStringList expectedIds(int from, int to)
{
    QStringList ids;
    for (int n = from; n < to; ++n)
        ids << record(n).value("id").toString();
    return ids;
}

} // namespace

class TestLinePublisher : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    LinePublisher::Config config(const Mosquitto &broker, const QString &outbox = QStringLiteral("outbox.db")) const
    {
        LinePublisher::Config c;
        c.url = broker.url();
        c.topic = QStringLiteral("lumivex/line-4");
        c.outboxPath = dir.filePath(outbox);
        c.clientId = QStringLiteral("lumivex-line-4");
        return c;
    }

private slots:
    void cleanup()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void recordsInOrder()
    {
        Mosquitto broker;
        QVERIFY(broker.start());
        Subscriber line(broker.port(), QStringLiteral("lumivex/line-4/records"));
        LinePublisher publisher(config(broker));
        QString error;
        QVERIFY(publisher.start(&error));
        QSignalSpy delivered(&publisher, &LinePublisher::recordDelivered);
        QVERIFY(!publisher.publishRecord({{QStringLiteral("serial"), QStringLiteral("no id")}}));
        for (int n = 0; n < 20; ++n)
            QVERIFY(publisher.publishRecord(record(n)));
        // Each as it was given, whole.
        for (int n = 0; n < 20; ++n) {
            const auto [topic, payload] = line.next();
            QCOMPARE(topic, QStringLiteral("lumivex/line-4/records"));
            QCOMPARE(QJsonDocument::fromJson(payload).object(), record(n));
        }
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 20, brokerMs);
        QCOMPARE(delivered.first().first().toString(), QStringLiteral("r000"));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.pendingRecords(), qint64(0), brokerMs);
    }

    void brokerStoppedAndRestarted_data()
    {
        QTest::addColumn<bool>("inFlight");
        QTest::newRow("between records") << false;
        QTest::newRow("with records in flight") << true;
    }

    // The broker stopped and restarted while 40 units are tested: every
    // record arrives, in order when the broker stopped between records; one
    // sent again carries the same id.
    void brokerStoppedAndRestarted()
    {
        QFETCH(bool, inFlight);
        Mosquitto broker;
        QVERIFY(broker.start());
        Subscriber line(broker.port(), QStringLiteral("lumivex/line-4/records"));
        LinePublisher publisher(config(broker));
        QString error;
        QVERIFY(publisher.start(&error));
        QSignalSpy messages(&publisher, &LinePublisher::message);
        QSignalSpy delivered(&publisher, &LinePublisher::recordDelivered);
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), brokerMs);
        for (int n = 0; n < 10; ++n)
            publisher.publishRecord(record(n));
        // Stopped as the first ten go out, or once the broker has them.
        if (!inFlight)
            QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 10, brokerMs);

        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!publisher.connected(), brokerMs);
        for (int n = 10; n < 30; ++n)
            publisher.publishRecord(record(n));
        // Kept, not lost, while the broker is away, with those of the first
        // ten that it never acknowledged.
        QTRY_COMPARE_WITH_TIMEOUT(publisher.pendingRecords(), qint64(30 - delivered.count()), brokerMs);
        QVERIFY(broker.start());
        for (int n = 30; n < 40; ++n)
            publisher.publishRecord(record(n));

        int twice = 0;
        QStringList ids = line.ids(40, &twice);
        // Records the broker had taken but not yet passed on when it stopped
        // come again after those it passed on first: every record arrives,
        // and in order wherever the broker stopped between records.
        if (inFlight)
            ids.sort();
        if (ids != expectedIds(0, 40))
            qWarning("%s", broker.log().constData());
        QCOMPARE(ids, expectedIds(0, 40));
        QTRY_COMPARE_WITH_TIMEOUT(publisher.pendingRecords(), qint64(0), brokerMs);
        QVERIFY(publisher.connected());
        QStringList said;
        for (const auto &m : messages)
            said << m.first().toString();
        QVERIFY2(said.join('\n').contains("went away"), qPrintable(said.join('\n')));
        qInfo("%d records came twice", twice);
    }

    // Records made while the broker was never there outlive the program:
    // the next publisher on the same outbox delivers them.
    void outboxOutlivesTheProgram()
    {
        Mosquitto broker;
        {
            LinePublisher offline(config(broker));
            QString error;
            QVERIFY(offline.start(&error));
            for (int n = 0; n < 5; ++n)
                offline.publishRecord(record(n));
            // The same record given twice waits once.
            offline.publishRecord(record(4));
            QTRY_COMPARE_WITH_TIMEOUT(offline.pendingRecords(), qint64(5), brokerMs);
            QVERIFY(!offline.connected());
        }
        QVERIFY(broker.start());
        Subscriber line(broker.port(), QStringLiteral("lumivex/line-4/records"));
        LinePublisher publisher(config(broker));
        QString error;
        QVERIFY(publisher.start(&error));
        publisher.publishRecord(record(5));
        int twice = 0;
        QCOMPARE(line.ids(6, &twice), expectedIds(0, 6));
        QCOMPARE(twice, 0);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.pendingRecords(), qint64(0), brokerMs);
    }

    void brokerRefusesTheUser_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("inUrl");
        QTest::newRow("wrong password") << "st4" << "guess-1234" << false;
        QTest::newRow("unknown user") << "intruder" << "line-pw-9" << false;
        QTest::newRow("no user") << "" << "" << false;
        QTest::newRow("wrong password in the URL") << "st4" << "guess-1234" << true;
    }

    // Refused: said once, without the password; the records wait, and the
    // right user delivers them.
    void brokerRefusesTheUser()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, inUrl);
        Mosquitto broker;
        QVERIFY(broker.requireUser(QStringLiteral("st4"), QStringLiteral("line-pw-9")));
        QVERIFY(broker.start());
        {
            LinePublisher::Config c = config(broker);
            if (inUrl) {
                c.url = QStringLiteral("mqtt://%1:%2@127.0.0.1:%3").arg(user, password).arg(broker.port());
            } else {
                c.user = user;
                c.password = password;
            }
            LinePublisher refused(c);
            QSignalSpy messages(&refused, &LinePublisher::message);
            QString error;
            QVERIFY(refused.start(&error));
            for (int n = 0; n < 3; ++n)
                refused.publishRecord(record(n));
            QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() && messages.last().first().toString().contains("refused"), brokerMs);
            for (const auto &m : messages)
                QVERIFY(password.isEmpty() || !m.first().toString().contains(password));
            QTRY_COMPARE_WITH_TIMEOUT(refused.pendingRecords(), qint64(3), brokerMs);
            QVERIFY(!refused.connected());
        }
        LinePublisher::Config c = config(broker);
        c.user = QStringLiteral("st4");
        c.password = QStringLiteral("line-pw-9");
        LinePublisher accepted(c);
        QSignalSpy delivered(&accepted, &LinePublisher::recordDelivered);
        QString error;
        QVERIFY(accepted.start(&error));
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 3, brokerMs);
        QCOMPARE(delivered.last().first().toString(), QStringLiteral("r002"));
    }

    // Readings at most at their rate, QoS 0, beside the records: a second
    // reading within the period is not sent.
    void readingsAtTheirRate()
    {
        Mosquitto broker;
        QVERIFY(broker.start());
        Subscriber line(broker.port(), QStringLiteral("lumivex/line-4/#"));
        LinePublisher::Config c = config(broker);
        c.readingsHz = 0.05; // one per 20 s: the second below is always too early
        LinePublisher publisher(c);
        QString error;
        QVERIFY(publisher.start(&error));
        QVERIFY(!publisher.readingDue()); // not connected yet
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), brokerMs);
        QTRY_VERIFY_WITH_TIMEOUT(publisher.readingDue(), brokerMs);
        publisher.publishReading("{\"frame\":1,\"areas\":[]}");
        QVERIFY(!publisher.readingDue());
        publisher.publishReading("{\"frame\":2,\"areas\":[]}");
        publisher.publishRecord(record(0));
        // In the order sent on the one connection: the reading, the record,
        // and no second reading between.
        auto [topic, payload] = line.next();
        QCOMPARE(topic, QStringLiteral("lumivex/line-4/readings"));
        QCOMPARE(payload, QByteArray("{\"frame\":1,\"areas\":[]}"));
        std::tie(topic, payload) = line.next();
        QCOMPARE(topic, QStringLiteral("lumivex/line-4/records"));

        LinePublisher::Config off = config(broker, QStringLiteral("other.db"));
        LinePublisher none(off);
        QVERIFY(none.start(&error));
        QTRY_VERIFY_WITH_TIMEOUT(none.connected(), brokerMs);
        QVERIFY(!none.readingDue());
    }
};

QTEST_GUILESS_MAIN(TestLinePublisher)
#include "tst_linepublisher.moc"
