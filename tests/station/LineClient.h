#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

// A real TCP client of the command channel, for tests that run the server
// on their own thread: every wait runs the event loop until the line comes
// (or the connection ends), never for a set time.
class LineClient
{
public:
    QTcpSocket socket;

    bool connectTo(quint16 port)
    {
        QSignalSpy connected(&socket, &QTcpSocket::connected);
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.state() == QAbstractSocket::ConnectedState || connected.wait(10000);
    }
    void send(const QByteArray &line) { socket.write(line + '\n'); }
    // The next line, or an empty array when the connection ended first.
    QByteArray nextLine()
    {
        while (!socket.canReadLine()) {
            if (socket.state() == QAbstractSocket::UnconnectedState)
                return {};
            // Until data or the end comes; the timer only bounds a failure.
            QEventLoop loop;
            QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
            if (!socket.canReadLine() && loop.exec() != 0)
                return {};
        }
        return socket.readLine().trimmed();
    }
    QJsonObject next() { return QJsonDocument::fromJson(nextLine()).object(); }
    // The reply to `line`, past readings of a subscription still on their way.
    QJsonObject ask(const QByteArray &line)
    {
        send(line);
        QJsonObject reply = next();
        while (reply.contains("areas") && !reply.contains("cmd"))
            reply = next();
        return reply;
    }
    // Waits until the server closed the connection.
    bool closedByServer()
    {
        QSignalSpy gone(&socket, &QTcpSocket::disconnected);
        return socket.state() == QAbstractSocket::UnconnectedState || gone.wait(10000);
    }
};
