#pragma once

#include "session/SettingsFile.h"

#include <QObject>

class CommandServer;
class LinePublisher;
class Session;
class SessionCommands;
class TestRun;

// The station's link to the line for one session, as [STATION] sets it up:
// the command channel (when it listens) and the broker's publisher (when
// MQTT is set), the session's readings going to both. The window and
// lumivex-measure each make one; a unit test or a chart finder register
// their commands on commands() and hand their records to publisher().
class StationLink : public QObject
{
    Q_OBJECT

public:
    using Station = SettingsFile::Values::Station;

    explicit StationLink(Session *session, QObject *parent = nullptr);
    ~StationLink() override;

    // Listens at `listen` (empty: no channel) and publishes when the station
    // names a broker; the outbox lies at the station's OUTBOX, else beside
    // `settingsPath`. False with *error (never holding the password or the
    // token) when either cannot be had; nothing runs then.
    bool start(const Station &station, const QString &listen, const QString &settingsPath, QString *error);

    // A unit's test through the link: the channel's {"cmd":"test","serial":…}
    // starts one on `run` (and the session's run, if none is on) and is
    // answered with the record; every record `run` makes is published to the
    // broker. A run given later takes the place of this one; a run deleted
    // leaves the command answering that no test can be run.
    void serveTests(TestRun *run);

    // After a start with a channel or a broker: the commands (listening only
    // with a channel); else null. The publisher: null without a broker.
    CommandServer *commands() const { return server; }
    LinePublisher *publisher() const { return broker; }

    // The station's name: NAME, else the host's name.
    static QString name(const Station &station);
    // MQTT_TOPIC, else lumivex/<name>.
    static QString topic(const Station &station);
    // OUTBOX, else <settings file's base name>.outbox.db beside it.
    static QString outboxPath(const Station &station, const QString &settingsPath);

signals:
    void message(const QString &text);

private:
    Session *session;
    CommandServer *server = nullptr;
    SessionCommands *sessionCommands = nullptr;
    LinePublisher *broker = nullptr;
};
