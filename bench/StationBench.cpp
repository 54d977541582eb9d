// The station's link under the goals a line integrator sets: the command
// channel's read round trip and a subscription beside a client that never
// reads (lumivex-measure --listen on the simulated camera, 1080p30), records
// made during a broker outage and the time from a verdict to the line's
// subscriber (a real Mosquitto), and the window's frames at 1080p30 while
// the broker is down or hung.

#include "bench/Benches.h"
#include "bench/BenchSupport.h"
#include "capture/CameraList.h"
#include "station/LinePublisher.h"
#include "tests/station/Mosquitto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <mqtt/async_client.h>

#include <mutex>
#include <thread>

namespace {

// Listening on port 0 lets the system pick a free port. The probe closes when the function
// returns, so the number is not reserved: it only stays unused as long as no other program takes
// it in the meantime.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// lumivex-measure --listen on the simulated camera at 1080p30; its port, or
// 0 when it did not come up.
quint16 startServing(QProcess &process, const QString &folder)
{
    const QString settings = QDir(folder).filePath("Lumivex.ini");
    QFile file(settings);
    file.open(QIODevice::WriteOnly);
    file.write("[SYSTEM]\nX_SIZE=1920\nY_SIZE=1080\nFPS=30\n");
    file.close();
    // Port 0 in the listen address leaves the choice of port to the system, so the real one has to
    // be read from what the program prints.
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("lumivex-measure"),
                  {"--settings", settings, "--listen", "127.0.0.1:0", "simulated"});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(30000))
        return 0;
    const QString address = QJsonDocument::fromJson(process.readLine()).object().value("listening").toString();
    return quint16(address.section(QLatin1Char(':'), -1).toUInt());
}

// A blocking client: the server is another process.
QByteArray ask(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    // A reply can arrive in pieces, so this waits until a whole line is there. The 10 s apply to
    // each wait, not to the whole reply. A timeout or closed connection returns an empty array, in
    // which the callers' contains() finds nothing.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000))
            return {};
    return socket.readLine();
}

void commandChannel(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    QProcess server;
    const quint16 port = startServing(server, dir.path());
    if (port == 0) {
        report.text("station_channel", "lumivex-measure --listen did not come up");
        return;
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    client.waitForConnected(10000);
    // Once readings come.
    for (int i = 0; i < 500 && !ask(client, "{\"cmd\":\"read\"}").contains("\"ok\""); ++i)
        QThread::msleep(20);

    const int reads = options.quick ? 300 : 3000;
    std::vector<double> ms;
    for (int i = 0; i < reads; ++i) {
        const qint64 start = nowNs();
        if (!ask(client, "{\"cmd\":\"read\"}").contains("\"areas\""))
            break;
        ms.push_back((nowNs() - start) / 1e6);
    }
    report.count("station_read_round_trips", ms.size());
    report.figure("station_read_round_trip_median_ms", median(ms), 3);
    const double p99 = percentile(ms, 99);
    report.figure("station_read_round_trip_p99_ms", p99, 3);
    report.goal("read round trip p99 <= 20 ms on loopback (1080p30 measured meanwhile)", p99 <= 20,
                QString::asprintf("%.2f ms over %zu reads", p99, ms.size()));

    // A subscriber beside one that never reads: it keeps the camera's rate.
    QTcpSocket stuck, reader;
    // Qt stops taking data from the system's socket once 4096 bytes lie unread. Later lines then
    // back up towards the server, which is the condition to be tested, instead of collecting in
    // this process.
    stuck.setReadBufferSize(4096);
    stuck.connectToHost(QHostAddress::LocalHost, port);
    reader.connectToHost(QHostAddress::LocalHost, port);
    stuck.waitForConnected(10000);
    reader.waitForConnected(10000);
    stuck.write("{\"cmd\":\"subscribe\"}\n");
    // No event loop runs here and nothing waits on this socket again, so without the flush the
    // command could stay in Qt's write buffer.
    stuck.flush();
    // This takes the reply to the command off the socket before the counting starts.
    ask(reader, "{\"cmd\":\"subscribe\"}");
    const int seconds = options.quick ? 4 : 15;
    qint64 lines = 0, firstFrame = -1, lastFrame = -1;
    const qint64 end = nowNs() + qint64(seconds) * 1000000000;
    while (nowNs() < end) {
        if (!reader.canReadLine() && !reader.waitForReadyRead(1000))
            continue;
        // Several lines can arrive at once, and waitForReadyRead reports only new data, so
        // everything buffered is read before the next wait.
        while (reader.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(reader.readLine()).object();
            if (!line.contains("frame"))
                continue;
            const qint64 frame = line.value("frame").toVariant().toLongLong();
            if (firstFrame < 0)
                firstFrame = frame;
            lastFrame = frame;
            ++lines;
        }
    }
    // The frame numbers tell how many frames were measured, the lines how many arrived. Frames 100
    // to 549 make 450; 445 lines of them are 98.9 %, which misses the goal. If no line came, both
    // ends are still -1, measured is 1 and the share 0.
    const double measured = double(lastFrame - firstFrame + 1);
    report.figure("station_subscription_lines_per_s", double(lines) / seconds, 1);
    report.figure("station_measured_frames_per_s", measured / seconds, 1);
    const double share = measured > 0 ? 100.0 * double(lines) / measured : 0;
    report.figure("station_subscription_percent_of_frames", share, 2);
    report.goal("a subscription keeps the camera's rate beside a client that never reads", share >= 99,
                QString::asprintf("%.2f %% of %.0f frames measured in %d s", share, measured, seconds));
    server.terminate();
    server.waitForFinished(10000);
}

// The line's subscriber on its own thread: every record's id and arrival.
class LineSubscriber
{
public:
    // Consuming starts before the connection, so that no early message is missed. The fixed client
    // id with clean session off asks the broker to keep the subscription and its queued QoS 1
    // messages while this client is away, and reconnecting is left to the library, 1 to 2 s
    // between tries.
    explicit LineSubscriber(quint16 port)
        : client(QStringLiteral("tcp://127.0.0.1:%1").arg(port).toStdString(), "line-system-bench")
    {
        mqtt::connect_options options;
        options.set_clean_session(false);
        options.set_automatic_reconnect(1, 2);
        client.start_consuming();
        client.connect(options)->wait();
        client.subscribe("lumivex/bench/records", 1)->wait();
        // Started last, in the body, when the members it uses are all constructed, including those
        // declared after it.
        thread = std::thread([this] {
            while (!stopping) {
                mqtt::const_message_ptr m;
                // The 200 ms limit lets the thread look at the stop flag regularly even when
                // nothing arrives. An empty pointer carries no record and is passed over.
                if (!client.try_consume_message_for(&m, std::chrono::milliseconds(200)) || !m)
                    continue;
                // Taken before the parsing and the lock, so that neither counts as delivery time.
                const qint64 at = nowNs();
                const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(m->to_string())).object();
                std::lock_guard<std::mutex> lock(mutex);
                arrivals.push_back({record.value("id").toString(), record.value("t_ns").toVariant().toLongLong(), at});
            }
        });
    }
    ~LineSubscriber()
    {
        // The thread uses the client, so it is stopped and joined before the disconnect. Waiting
        // for the disconnect can throw when the connection is already gone, and an exception
        // leaving a destructor would end the program.
        stopping = true;
        thread.join();
        try {
            client.disconnect()->wait();
        } catch (const std::exception &) {
        }
    }
    struct Arrival
    {
        QString id;
        // Copied from the record's t_ns. It and arrivedNs come from nowNs() in this same process,
        // so their difference is a real duration.
        qint64 madeNs;
        qint64 arrivedNs;
    };
    std::vector<Arrival> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves the list empty, so each arrival is handed out once and callers can poll.
        return std::exchange(arrivals, {});
    }

private:
    mqtt::async_client client;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

QJsonObject record(int n)
{
    // Padded to five digits so that comparing ids as text follows the numbers: b00099 sorts before
    // b00100, while b99 would sort after b100. The order check in brokerRecords relies on this.
    return {{"id", QStringLiteral("b%1").arg(n, 5, 10, QLatin1Char('0'))},
            {"serial", QStringLiteral("SN-%1").arg(n)},
            {"verdict", n % 11 == 5 ? "fail" : "pass"},
            {"t_ns", double(nowNs())}};
}

void brokerRecords(Report &report, const BenchOptions &options)
{
    QTemporaryDir dir;
    Mosquitto broker;
    if (!broker.start()) {
        report.text("station_broker", "mosquitto did not start");
        return;
    }
    LineSubscriber line(broker.port());
    LinePublisher::Config config;
    config.url = broker.url();
    // LineSubscriber listens on this topic with "/records" added, so the two have to be changed
    // together.
    config.topic = "lumivex/bench";
    config.outboxPath = dir.filePath("outbox.db");
    config.clientId = "lumivex-bench";
    LinePublisher publisher(config);
    QString error;
    publisher.start(&error);
    for (int i = 0; i < 500 && !publisher.connected(); ++i)
        wait(20);

    // Verdict to delivery with the broker up: one record every 20 ms.
    const int count = options.quick ? 100 : 500;
    for (int n = 0; n < count; ++n) {
        publisher.publishRecord(record(n));
        wait(20);
    }
    std::vector<double> ms;
    // Polls for about 10 s at most. A lost record therefore ends in a smaller count, which fails
    // the goal, and not in an endless wait.
    for (int i = 0; i < 500 && int(ms.size()) < count; ++i) {
        for (const auto &a : line.taken())
            ms.push_back((a.arrivedNs - a.madeNs) / 1e6);
        if (int(ms.size()) < count)
            wait(20);
    }
    report.count("station_records_up_delivered", ms.size());
    report.figure("station_verdict_to_delivery_median_ms", median(ms), 2);
    const double p99 = percentile(ms, 99);
    report.figure("station_verdict_to_delivery_p99_ms", p99, 2);
    report.goal("verdict to the line's subscriber p99 <= 100 ms (broker up, outbox synced per record)",
                p99 <= 100 && int(ms.size()) == count, QString::asprintf("%.2f ms, %zu of %d records", p99, ms.size(), count));

    // An outage: 1000 records made while the broker is stopped, all of them
    // to arrive once it is back.
    const int outageS = options.quick ? 5 : 60;
    const int made = 1000;
    broker.stop();
    const qint64 outageStart = nowNs();
    qint64 longestCallNs = 0;
    for (int n = 0; n < made; ++n) {
        // Each due time is counted from the start of the outage, so a slow call does not delay all
        // later records. Over 60 s the records are 60 ms apart, over 5 s they are 5 ms apart.
        const qint64 due = outageStart + qint64(n) * outageS * 1000000000LL / made;
        if (due > nowNs())
            wait(int((due - nowNs()) / 1000000));
        const qint64 start = nowNs();
        // Numbering goes on from the first phase, so ids stay unique and rising: 500 to 1499 in a
        // full run.
        publisher.publishRecord(record(count + n));
        longestCallNs = qMax(longestCallNs, nowNs() - start);
    }
    // The last record is due one interval before the end, at 59.94 s of 60, so the rest of the
    // outage is waited out here.
    wait(int(qMax<qint64>(0, outageStart + qint64(outageS) * 1000000000 - nowNs()) / 1000000));
    report.count("station_outage_s", quint64(outageS));
    report.count("station_outage_records_made", quint64(made));
    report.figure("station_outage_longest_publish_call_ms", longestCallNs / 1e6, 3);
    // The count is unsigned, so a negative number would turn into a huge one without the lower
    // bound of 0.
    report.count("station_outage_records_waiting", quint64(qMax<qint64>(0, publisher.pendingRecords())));
    const qint64 back = nowNs();
    broker.start();
    QSet<QString> ids;
    int twice = 0;
    bool inOrder = true;
    QString last;
    for (int i = 0; i < 3000 && ids.size() < made; ++i) {
        for (const auto &a : line.taken()) {
            // A repeated id is counted and left out of the order check, since QoS 1 allows a
            // message to come twice. For new ids, b00503 followed by b00502 clears inOrder for
            // good.
            if (ids.contains(a.id)) {
                ++twice;
                continue;
            }
            inOrder = inOrder && a.id > last;
            last = a.id;
            ids.insert(a.id);
        }
        if (ids.size() < made)
            wait(20);
    }
    // Includes the broker's own start and the time both clients need to reconnect.
    const double deliveredS = (nowNs() - back) / 1e9;
    report.count("station_outage_records_delivered", quint64(ids.size()));
    report.count("station_outage_records_came_twice", quint64(twice));
    report.figure("station_outage_all_delivered_after_restart_s", deliveredS, 2);
    report.goal(QString::asprintf("1000 records made during a %d s broker outage all reach the subscriber, in order", outageS),
                ids.size() == made && inOrder,
                QString::asprintf("%d of %d, %s, %.2f s after the broker came back%s", int(ids.size()), made,
                                  inOrder ? "in order" : "out of order", deliveredS,
                                  options.quick ? " (outage shortened to 5 s by --quick)" : ""));
}

void windowWithBrokerAway(Report &report, const BenchOptions &options)
{
    const int seconds = options.quick ? 5 : 10;
    // Down: nothing listens on the port, the connection is refused at once.
    const QVariantMap down{{"STATION/MQTT", QStringLiteral("mqtt://127.0.0.1:%1").arg(freePort())},
                           {"STATION/MQTT_READINGS_HZ", 30}, {"STATION/NAME", "bench"}};
    shownPercentAt1080p30(report, "station_broker_down_1080p30_", down, seconds);
    // Hung: the port takes the connection but never answers.
    QTcpServer hung;
    hung.listen(QHostAddress::LocalHost, 0);
    // The system still completes connections for the listening socket, but Qt never accepts them,
    // so a client gets connected and then waits for an answer to its MQTT greeting. The server
    // object has to live until the measurement below returns.
    hung.pauseAccepting();
    const QVariantMap slow{{"STATION/MQTT", QStringLiteral("mqtt://127.0.0.1:%1").arg(hung.serverPort())},
                           {"STATION/MQTT_READINGS_HZ", 30}, {"STATION/NAME", "bench"}};
    shownPercentAt1080p30(report, "station_broker_hung_1080p30_", slow, seconds);
}

} // namespace

void benchStation(Report &report, const BenchOptions &options)
{
    // The parts run one after another, so the 1080p30 server of the first has ended before the
    // others take their times.
    commandChannel(report, options);
    brokerRecords(report, options);
    windowWithBrokerAway(report, options);
}
