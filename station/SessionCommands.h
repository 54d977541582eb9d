#pragma once

#include "measure/FrameReading.h"

#include <QObject>
#include <QVector>

#include <functional>
#include <optional>

class CommandServer;
class Session;

// The session's commands on a command channel: read (the newest reading, as
// lumivex-measure's JSON lines print it), start, stop and reset_best, and
// every reading to the channel's subscribers. A reading is formatted once,
// only when someone takes it. Lives on the session's thread.
class SessionCommands : public QObject
{
    Q_OBJECT

public:
    SessionCommands(Session *session, CommandServer *server, QObject *parent = nullptr);

    // Also hands each reading's JSON line to `sink` (the broker's readings),
    // which is called only while `wanted` says so.
    void setReadingSink(std::function<bool()> wanted, std::function<void(const QByteArray &)> sink);

private:
    QByteArray line(const TimedReading &reading, const QVector<double> &bests) const;

    Session *session;
    CommandServer *server;
    // The newest reading and the bests with it, for read.
    std::optional<std::pair<TimedReading, QVector<double>>> newest;
    std::function<bool()> sinkWanted;
    std::function<void(const QByteArray &)> sink;
};
