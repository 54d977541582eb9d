#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// A real Mosquitto broker for one test, on a free loopback port of its own,
// with its configuration (and, for users, a password file made with
// mosquitto_passwd) in a temporary folder. Stopped and started again on the
// same port, as a broker that goes away and comes back.
class Mosquitto
{
public:
    Mosquitto()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        brokerPort = probe.serverPort();
    }
    ~Mosquitto() { stop(); }

    // Only `user` with `password` may connect.
    bool requireUser(const QString &user, const QString &password)
    {
        QProcess passwd;
        passwd.start(QStringLiteral("mosquitto_passwd"), {"-b", "-c", dir.filePath("passwd"), user, password});
        if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0)
            return false;
        users = true;
        return true;
    }

    bool start()
    {
        QFile config(dir.filePath("mosquitto.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Persistent, as a line's broker is: a subscriber's session and its
        // waiting messages outlive a restart.
        QByteArray text = "listener " + QByteArray::number(brokerPort) + " 127.0.0.1\n"
                          "persistence true\npersistence_location " + dir.path().toUtf8() + "/\n"
                          "log_dest file " + dir.filePath("mosquitto.log").toUtf8() + "\n";
        // As root, the broker would drop to its own user, which cannot read
        // the test's folder.
        text += "user root\n";
        text += users ? "allow_anonymous false\npassword_file " + dir.filePath("passwd").toUtf8() + "\n"
                      : QByteArray("allow_anonymous true\n");
        config.write(text);
        config.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("mosquitto"), {"-c", config.fileName()});
        if (!process.waitForStarted(10000))
            return false;
        // Up once it accepts a connection. The broker says nothing when it
        // listens, so its port is tried until it answers, it ends, or a bound
        // far beyond any start has passed; between tries the wait ends at
        // once should the broker end.
        const QDeadlineTimer deadline(60000);
        for (;;) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, brokerPort);
            if (socket.waitForConnected(5000))
                return true;
            if (process.state() != QProcess::Running || deadline.hasExpired())
                return false;
            process.waitForFinished(25);
        }
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    quint16 port() const { return brokerPort; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort); }
    // What the broker logged, for a failure's message.
    QByteArray log() const
    {
        QFile file(dir.filePath("mosquitto.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
    QProcess process;
    quint16 brokerPort = 0;
    bool users = false;
};
