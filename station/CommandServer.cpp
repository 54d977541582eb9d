/*
 * Serves newline-ended JSON commands over TCP and answers with one JSON line each. Each accepted
 * socket gets a Client entry in clients; serve cuts its bytes into lines, handle answers the
 * built-in commands itself or calls a registered handler, and replies leave through answer and
 * send. A client has at most one command waiting for its reply: busy halts serve until then.
 * Sending can drop the client and with it the table entry, so a Client reference may be dead after
 * answer or send, and code that goes on looks the socket up again.
 */
#include "station/CommandServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Read from a socket a piece at a time, so that a huge line never sits whole
// in memory.
constexpr qint64 readChunk = 64 * 1024;

QByteArray lineOf(const QJsonObject &object)
{
    // Compact form has no line breaks and JSON escapes those inside strings, so a reply cannot be
    // split in two by its own text.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The same time whatever the guess, so that a wrong token says nothing of
// the right one.
bool sameToken(const QString &given, const QString &secret)
{
    const QByteArray a = given.toUtf8(), b = secret.toUtf8();
    // The sizes must count too, because the loop wraps a short guess: "ab" against "abab" matches
    // in each byte, and only 2 ^ 4 = 6 makes it differ.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (int i = 0; i < b.size(); ++i)
        diff |= unsigned(uchar(a.isEmpty() ? 0 : a[i % a.size()]) ^ uchar(b[i]));
    return diff == 0;
}

} // namespace

CommandServer::CommandServer(QObject *parent)
    : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &CommandServer::accept);
}

CommandServer::~CommandServer()
{
    // The sockets are the server's children; their signals must not reach
    // a half-destroyed server.
    for (QTcpSocket *socket : clients.keys())
        socket->disconnect(this);
}

void CommandServer::addCommand(const QString &name, Handler handler)
{
    // A second handler under the same name replaces the first. handle tests the three built-in
    // names before it looks here.
    handlers[name] = std::move(handler);
}

QStringList CommandServer::commands() const
{
    QStringList names{QStringLiteral("hello"), QStringLiteral("subscribe"), QStringLiteral("unsubscribe")};
    for (const auto &h : handlers)
        names << h.first;
    return names;
}

bool CommandServer::listen(const ListenAddress &address, const QString &token, QString *error)
{
    // Checked before anything changes, so a refused address leaves the server listening as it was,
    // with its former token.
    if (!address.loopback() && token.isEmpty()) {
        *error = QStringLiteral("listening on %1, which is not loopback, needs [STATION] TOKEN").arg(address.text());
        return false;
    }
    // A QTcpServer that is already listening refuses to listen again. Closing it ends no accepted
    // connection, but if the new address then fails, the server listens nowhere.
    server->close();
    secret = token;
    if (!server->listen(address.host, address.port)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(address.text(), server->errorString());
        return false;
    }
    return true;
}

bool CommandServer::listening() const
{
    return server->isListening();
}

ListenAddress CommandServer::address() const
{
    ListenAddress a;
    a.host = server->serverAddress();
    // The port really bound: when port 0 was asked for, this is the one the system picked.
    a.port = server->serverPort();
    return a;
}

void CommandServer::close()
{
    server->close();
    // keys() is a copy, which lets drop remove entries during the loop. The empty reason keeps
    // clientDropped from being emitted.
    for (QTcpSocket *socket : clients.keys())
        drop(socket, QString());
}

int CommandServer::subscriberCount() const
{
    int n = 0;
    for (const Client &c : clients)
        n += c.subscribed ? 1 : 0;
    return n;
}

void CommandServer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (clients.size() >= bounds.maxClients) {
            socket->write(lineOf({{QStringLiteral("error"), QStringLiteral("too many clients")}}) + '\n');
            // Unlike abort, this first writes out what is pending, so the client can read why it
            // was turned away. The socket never enters clients.
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            emit clientDropped(QStringLiteral("too many clients"));
            continue;
        }
        // Qt buffers at most a line's worth; the rest waits in the kernel,
        // which slows a client that sends faster than it is answered.
        socket->setReadBufferSize(readChunk);
        Client &c = clients[socket];
        c.socket = socket;
        c.number = nextNumber++;
        c.authenticated = secret.isEmpty();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            clients.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected would otherwise lie unserved until
        // more arrived.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void CommandServer::serve(QTcpSocket *socket)
{
    while (true) {
        // Looked up afresh each round, since the line just handled may have dropped the client,
        // made it busy or begun its disconnection. Unread input stays in the entry for the next
        // call.
        auto it = clients.find(socket);
        if (it == clients.end() || it->busy || socket->state() != QAbstractSocket::ConnectedState)
            return;
        Client &c = *it;
        if (c.inputPos >= c.input.size()) {
            c.input = socket->read(readChunk);
            c.inputPos = 0;
            if (c.input.isEmpty())
                return;
        }
        // With input "ab\ncd", the first round takes "ab" and moves inputPos to 3; the second
        // finds no newline, keeps "cd" in line and reads on for the rest.
        const int newline = c.input.indexOf('\n', c.inputPos);
        const int end = newline < 0 ? c.input.size() : newline;
        if (!c.skipping) {
            c.line.append(c.input.constData() + c.inputPos, end - c.inputPos);
            // Tested after each piece, so line can exceed the limit by at most one piece before it
            // is discarded. The error goes out once; later pieces of that line are not collected.
            if (c.line.size() > bounds.maxLineBytes) {
                c.line.clear();
                c.skipping = true;
                answer(c, QString(), {{QStringLiteral("error"),
                                       QStringLiteral("a line is at most %1 bytes; skipped to its end").arg(bounds.maxLineBytes)}});
                if (!clients.contains(socket))
                    return;
            }
        }
        c.inputPos = newline < 0 ? c.input.size() : newline + 1;
        if (newline < 0)
            continue;
        // This newline ends the oversized line, and what follows it is an ordinary command again.
        if (c.skipping) {
            c.skipping = false;
            continue;
        }
        // Moved out first, so the entry is ready for the next line and the text outlives a dropped
        // client. Trimming also removes the "\r" of a "\r\n" ending.
        const QByteArray line = std::exchange(c.line, QByteArray()).trimmed();
        if (!line.isEmpty())
            handle(c, line);
    }
}

void CommandServer::handle(Client &c, const QByteArray &line)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    // Valid JSON can fail here too: "[1]" parses without error and is answered "not a JSON
    // object".
    if (!doc.isObject()) {
        answer(c, QString(), {{QStringLiteral("error"), parseError.error != QJsonParseError::NoError
                                                            ? QStringLiteral("not JSON: %1").arg(parseError.errorString())
                                                            : QStringLiteral("not a JSON object")}});
        return;
    }
    const QJsonObject command = doc.object();
    const QJsonValue cmdValue = command.value(QStringLiteral("cmd"));
    if (!cmdValue.isString()) {
        answer(c, QString(), {{QStringLiteral("error"), QStringLiteral("no \"cmd\" string")}});
        return;
    }
    const QString cmd = cmdValue.toString();
    if (cmd == QLatin1String("hello")) {
        if (!secret.isEmpty() && !sameToken(command.value(QStringLiteral("token")).toString(), secret)) {
            // A wrong guess costs the connection.
            if (answer(c, cmd, {{QStringLiteral("error"), QStringLiteral("wrong token")}}))
                c.socket->disconnectFromHost();
            return;
        }
        c.authenticated = true;
        answer(c, cmd, {{QStringLiteral("station"), station},
                        {QStringLiteral("commands"), QJsonArray::fromStringList(commands())}});
        return;
    }
    if (!c.authenticated) {
        answer(c, cmd, {{QStringLiteral("error"), QStringLiteral("send {\"cmd\":\"hello\",\"token\":...} first")}});
        return;
    }
    if (cmd == QLatin1String("subscribe") || cmd == QLatin1String("unsubscribe")) {
        c.subscribed = cmd == QLatin1String("subscribe");
        answer(c, cmd, {});
        return;
    }
    const auto handler = handlers.find(cmd);
    if (handler == handlers.end()) {
        answer(c, cmd, {{QStringLiteral("error"), QStringLiteral("unknown command %1").arg(cmd)}});
        return;
    }
    // Set before the call because the handler may reply before it returns. inHandler tells the
    // reply which case it is in.
    c.busy = true;
    c.inHandler = true;
    QTcpSocket *const socket = c.socket;
    const quint64 number = c.number;
    handler->second(command, [this, socket, number, cmd](const QJsonObject &reply) {
        Client *client = find(socket, number);
        // Ignores a reply whose client has gone, or that comes when none is awaited.
        if (!client || !client->busy)
            return;
        client->busy = false;
        answer(*client, cmd, reply);
        // Lines that waited for this reply: at once for a reply given late,
        // by the serving loop for one given inside the handler.
        if (!client->inHandler && clients.contains(socket))
            QMetaObject::invokeMethod(this, [this, socket] { serve(socket); }, Qt::QueuedConnection);
    });
    // The handler may have led to the client's removal, so c is not used again.
    if (Client *client = find(socket, number))
        client->inHandler = false;
}

bool CommandServer::answer(Client &c, const QString &cmd, QJsonObject reply)
{
    if (!cmd.isEmpty())
        reply.insert(QStringLiteral("cmd"), cmd);
    // An empty reply to "subscribe" thus becomes {"cmd":"subscribe","ok":true}; one with "error"
    // gets no "ok".
    if (!reply.contains(QStringLiteral("error")))
        reply.insert(QStringLiteral("ok"), true);
    return send(c, lineOf(reply));
}

bool CommandServer::send(Client &c, const QByteArray &line)
{
    c.socket->write(line);
    c.socket->write("\n", 1);
    // write only queues, so a client that reads too slowly shows as a growing backlog. False means
    // that c no longer exists.
    if (c.socket->bytesToWrite() <= bounds.maxBacklogBytes)
        return true;
    drop(c.socket, QStringLiteral("a client's backlog passed %1 bytes").arg(bounds.maxBacklogBytes));
    return false;
}

void CommandServer::publish(const QByteArray &line)
{
    // Dropping a client changes the table: go by a copy of the subscribers.
    QList<QTcpSocket *> subscribers;
    for (const Client &c : qAsConst(clients))
        if (c.subscribed)
            subscribers << c.socket;
    for (QTcpSocket *socket : qAsConst(subscribers)) {
        const auto it = clients.find(socket);
        if (it != clients.end())
            send(*it, line);
    }
}

void CommandServer::drop(QTcpSocket *socket, const QString &why)
{
    // Removing the entry first makes a repeated drop harmless.
    if (!clients.remove(socket))
        return;
    // Disconnected before abort, whose disconnected signal would otherwise run the cleanup from
    // accept as well. deleteLater matters because this can run inside one of the socket's own
    // signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!why.isEmpty())
        emit clientDropped(why);
}

CommandServer::Client *CommandServer::find(QTcpSocket *socket, quint64 number)
{
    const auto it = clients.find(socket);
    // A new socket may get the address of a deleted one; the number keeps a late reply from
    // reaching the wrong client.
    return it != clients.end() && it->number == number ? &*it : nullptr;
}
