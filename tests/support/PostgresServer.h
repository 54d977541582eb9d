#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private PostgreSQL server for a test: its own cluster in a temporary
// folder (initdb), listening only on a unix socket in that folder (no TCP
// port), started and stopped with pg_ctl. As root it runs as the postgres
// user, which owns the folder. Stopped and removed with the object.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();

    // The folder holding initdb and pg_ctl (the newest installed), or empty.
    static QString binDir();

    // Makes the cluster (once) and starts the server; false with *error.
    bool start(QString *error);
    // Stops it at once (fast shutdown), keeping its data.
    bool stop();
    bool running() const { return up; }
    // The URL of its database `postgres`, as superuser postgres, with
    // `password` in it (trust authentication ignores it).
    QString url(const QString &password = QString()) const;
    // Runs one SQL statement whose answer is one number (a count); -1 on error.
    qint64 number(const QString &sql) const;

private:
    bool run(const QStringList &command, QString *error) const;

    std::unique_ptr<QTemporaryDir> dir;
    bool made = false;
    bool up = false;
};
