/*
 * Turns a session's signals into JSON lines and a server's commands into calls on the session. The
 * constructor does the wiring: each reading is kept in `newest`, then formatted by line() for the
 * subscribers and, when wanted, the sink, while the read command formats the kept one again. The
 * other commands call the session, then reply.
 */
#include "station/SessionCommands.h"

#include "cli/ReadingFormat.h"
#include "session/Session.h"
#include "station/CommandServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject error(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

QJsonObject state(const Session &session)
{
    // Indexed by the number of the session's state, so the order must follow Session::State and a
    // new state needs a name here.
    static const char *const names[] = {"idle", "running", "stopping"};
    return {{QStringLiteral("state"), QLatin1String(names[int(session.state())])}};
}

} // namespace

SessionCommands::SessionCommands(Session *s, CommandServer *commandServer, QObject *parent)
    : QObject(parent), session(s), server(commandServer)
{
    connect(session, &Session::readingAdded, this, [this](const TimedReading &reading, const QVector<double> &bests) {
        // Kept before the early return, so that read has an answer even when nobody takes the
        // readings.
        newest.emplace(reading, bests);
        // `sink` is tested first: until setReadingSink() both functions are empty, and calling an
        // empty std::function throws.
        const bool toSink = sink && sinkWanted();
        if (server->subscriberCount() == 0 && !toSink)
            return;
        const QByteArray text = line(reading, bests);
        server->publish(text);
        if (toSink)
            sink(text);
    });
    // A new run's readings are not the last run's.
    connect(session, &Session::runStarted, this, [this] { newest.reset(); });

    server->addCommand(QStringLiteral("read"), [this](const QJsonObject &, const CommandServer::Reply &reply) {
        // A stop does not clear `newest`: the last run's final reading can be read until the next
        // run starts.
        if (!newest) {
            reply(error(session->running() ? QStringLiteral("no reading yet") : QStringLiteral("no reading: the run is not started")));
            return;
        }
        reply(QJsonDocument::fromJson(line(newest->first, newest->second)).object());
    });
    server->addCommand(QStringLiteral("start"), [this](const QJsonObject &, const CommandServer::Reply &reply) {
        if (session->start() == Session::Start::Failed) {
            const QString why = session->startError().text;
            reply(error(why.isEmpty() ? QStringLiteral("no camera to start") : why));
            return;
        }
        reply(state(*session));
    });
    server->addCommand(QStringLiteral("stop"), [this](const QJsonObject &, const CommandServer::Reply &reply) {
        session->stop();
        reply(state(*session));
    });
    server->addCommand(QStringLiteral("reset_best"), [this](const QJsonObject &, const CommandServer::Reply &reply) {
        session->resetBest();
        reply({});
    });
    // The chart's edges in place of the areas ("on": false gives the areas
    // back); the readings from the next frame say which.
    server->addCommand(QStringLiteral("find"), [this](const QJsonObject &command, const CommandServer::Reply &reply) {
        // A missing or non-boolean "on" counts as true, so a bare find, or "on": 0, turns finding
        // on.
        session->setFinding(command.value(QStringLiteral("on")).toBool(true));
        reply({{QStringLiteral("finding"), session->finding()}});
    });
}

void SessionCommands::setReadingSink(std::function<bool()> wanted, std::function<void(const QByteArray &)> readingSink)
{
    sinkWanted = std::move(wanted);
    sink = std::move(readingSink);
}

QByteArray SessionCommands::line(const TimedReading &reading, const QVector<double> &bests) const
{
    // Areas and pixel pitch are the session's at the time of this call; `newest` holds neither.
    return ReadingFormat::jsonLine(reading, bests, session->areas(), session->settings().pixelPitchUm);
}
