/*
 * Builds the command channel and the broker's publisher from the station's settings and joins both
 * to one session. start() makes each as a local and hands them to the members only when both have
 * succeeded, then lets a SessionCommands feed them the readings. serveTests() looks at those
 * members, so it has an effect only after a start() that set up a channel or a broker.
 */
#include "station/StationLink.h"

#include "station/CommandServer.h"
#include "station/LinePublisher.h"
#include "station/SessionCommands.h"

#include "records/TestRun.h"
#include "session/Session.h"
#include "verdict/UnitRecord.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QSysInfo>

#include <memory>

StationLink::StationLink(Session *s, QObject *parent)
    : QObject(parent), session(s)
{
}

StationLink::~StationLink() = default;

QString StationLink::name(const Station &station)
{
    return station.name.isEmpty() ? QSysInfo::machineHostName() : station.name;
}

QString StationLink::topic(const Station &station)
{
    return station.mqttTopic.isEmpty() ? QStringLiteral("lumivex/") + name(station) : station.mqttTopic;
}

QString StationLink::outboxPath(const Station &station, const QString &settingsPath)
{
    if (!station.outbox.isEmpty())
        return station.outbox;
    // completeBaseName() drops only the last suffix: for line.2.ini the outbox is
    // line.2.outbox.db, in the same folder.
    const QFileInfo settings(settingsPath);
    return settings.absoluteDir().filePath(settings.completeBaseName() + QStringLiteral(".outbox.db"));
}

bool StationLink::start(const Station &station, const QString &listen, const QString &settingsPath, QString *error)
{
    std::unique_ptr<CommandServer> channel;
    if (!listen.isEmpty()) {
        ListenAddress address;
        if (!ListenAddress::parse(listen, &address, error))
            return false;
        channel = std::make_unique<CommandServer>(this);
        // Set before listen(), so the name is in place before a client can connect.
        channel->setStationName(name(station));
        if (!channel->listen(address, station.token, error))
            return false;
        connect(channel.get(), &CommandServer::clientDropped, this, &StationLink::message);
    }
    std::unique_ptr<LinePublisher> publisher;
    if (!station.mqtt.isEmpty()) {
        LinePublisher::Config config;
        config.url = station.mqtt;
        config.user = station.mqttUser;
        config.password = station.mqttPassword;
        config.topic = topic(station);
        config.readingsHz = station.mqttReadingsHz;
        config.outboxPath = outboxPath(station, settingsPath);
        // An MQTT broker drops the older of two connections with the same client id, so stations
        // sharing a broker need different names.
        config.clientId = QStringLiteral("lumivex-") + name(station);
        publisher = std::make_unique<LinePublisher>(config, this);
        if (!publisher->start(error))
            return false;
        connect(publisher.get(), &LinePublisher::message, this, &StationLink::message);
    }
    // Until here an early return destroys whatever was made and leaves the members untouched.
    server = channel.release();
    broker = publisher.release();
    if (server || broker) {
        // Without a channel the readings still go to the broker.
        if (!server)
            server = new CommandServer(this);
        // Needs a server even when nothing listens, since its handler asks for the subscriber
        // count at each reading.
        sessionCommands = new SessionCommands(session, server, this);
        // readingDue() is asked before the line is made, so a reading that neither the broker nor
        // a subscriber takes is not formatted.
        if (broker)
            sessionCommands->setReadingSink([b = broker] { return b->readingDue(); },
                                            [b = broker](const QByteArray &line) { b->publishReading(line); });
    }
    return true;
}

void StationLink::serveTests(TestRun *run)
{
    if (broker)
        connect(run, &TestRun::finished, broker,
                [b = broker](const UnitRecord &record) { b->publishRecord(record.toJson()); });
    if (!server)
        return;
    // The command can outlive the run; the QPointer turns null when the run is deleted, which the
    // handler checks first.
    const QPointer<TestRun> tests(run);
    server->addCommand(QStringLiteral("test"), [this, tests](const QJsonObject &command, const CommandServer::Reply &reply) {
        // Holds `reply` by reference, so it serves only while this handler runs; the answer sent
        // later, at the verdict, uses a copy.
        const auto error = [&reply](const QString &text) { reply({{QStringLiteral("error"), text}}); };
        if (!tests) {
            error(QStringLiteral("no unit's test on this station"));
            return;
        }
        const QString serial = command.value(QStringLiteral("serial")).toString();
        // A session that is already running is left as it is; in any other state, stopping
        // included, it is started first.
        if (session->state() != Session::State::Running && session->start() == Session::Start::Failed) {
            const QString why = session->startError().text;
            error(why.isEmpty() ? QStringLiteral("no camera to start") : why);
            return;
        }
        QString why;
        // The answer is connected only after the test has started, so a refused one leaves no
        // connection behind to answer a second time.
        if (!tests->start(serial, &why)) {
            error(why);
            return;
        }
        // Answered with the record once the verdict is in, as --test prints it.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(tests, &TestRun::finished, this, [reply, once](const UnitRecord &record, bool stored, const QString &storeError) {
            // Without this, the next test's record would also go to this client. The handle is
            // shared because it is filled in only once connect() returns, after the lambda has
            // been made.
            disconnect(*once);
            QJsonObject answer = record.toJson();
            // A record that could not be stored is still sent, with the reason added.
            if (!stored)
                answer.insert(QStringLiteral("store_error"), storeError);
            reply(answer);
        });
    });
}
