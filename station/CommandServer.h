#pragma once

#include "station/ListenAddress.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>

class QTcpServer;
class QTcpSocket;

// The station's command channel: JSON lines over TCP, one reply line per
// command, each reply carrying "cmd" and "ok":true or "error". The server
// answers hello and subscribe itself; every other command is registered by
// whoever can carry it out (SessionCommands for a session's run; a unit
// test or a chart finder add theirs the same way). Bounded everywhere: a
// line longer than the limit is answered with an error and skipped, clients
// beyond the limit are turned away, and a client whose unsent replies and
// readings pass the backlog bound is dropped, so that a client that stops
// reading never holds up the others or the measurement. Lives on the thread
// that created it (the GUI thread in the window) and never waits there.
class CommandServer : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxLineBytes = 64 * 1024;
        int maxClients = 128;
        qint64 maxBacklogBytes = 1024 * 1024;
    };

    // Answers one command; call it exactly once, at once or later on the
    // server's thread (a client that left meanwhile gets nothing).
    using Reply = std::function<void(const QJsonObject &reply)>;
    using Handler = std::function<void(const QJsonObject &command, const Reply &reply)>;

    explicit CommandServer(QObject *parent = nullptr);
    ~CommandServer() override;

    void setLimits(const Limits &limits) { bounds = limits; }
    const Limits &limits() const { return bounds; }
    // What hello's reply says the station is.
    void setStationName(const QString &name) { station = name; }

    // Makes `name` a command; a later registration replaces it. A command
    // that is not registered is answered {"error":"unknown command …"}.
    void addCommand(const QString &name, Handler handler);
    QStringList commands() const;

    // Listens at `address`. An address other than loopback needs a token;
    // with a token set, every client sends {"cmd":"hello","token":…} first.
    // False with *error when it cannot listen (the token is never named).
    bool listen(const ListenAddress &address, const QString &token, QString *error);
    bool listening() const;
    // Where it listens, with the port it got for port 0.
    ListenAddress address() const;
    void close();

    // Sends `line` (one JSON object, no newline) to every subscribed client.
    void publish(const QByteArray &line);
    int clientCount() const { return int(clients.size()); }
    int subscriberCount() const;

signals:
    // A client was turned away or dropped, and why.
    void clientDropped(const QString &why);

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        QByteArray input; // read from the socket, not handled yet
        int inputPos = 0;
        QByteArray line;  // the line being gathered
        bool skipping = false; // the rest of a line that was too long
        bool busy = false;     // a command's reply is awaited: later lines wait
        bool inHandler = false;
        bool authenticated = false;
        bool subscribed = false;
        quint64 number = 0;
    };

    void accept();
    void serve(QTcpSocket *socket);
    void handle(Client &client, const QByteArray &line);
    // False when the client was dropped for its backlog.
    bool answer(Client &client, const QString &cmd, QJsonObject reply);
    // False when the client was dropped for its backlog.
    bool send(Client &client, const QByteArray &line);
    void drop(QTcpSocket *socket, const QString &why);
    Client *find(QTcpSocket *socket, quint64 number);

    QTcpServer *server = nullptr;
    Limits bounds;
    QString secret;
    QString station;
    std::map<QString, Handler> handlers;
    QHash<QTcpSocket *, Client> clients;
    quint64 nextNumber = 1;
};
