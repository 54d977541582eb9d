#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A link to the line's shared PostgreSQL database, given by a
// postgresql://user:password@host:port/database?option=value URL (libpq's
// form; a unix socket folder as ?host=/run/postgresql). It makes the schema
// on first use, inserts records keyed by their id so that none arrives
// twice, and lists them. Its messages name the server without the password.
// One thread: the one that made it.
class ServerLink
{
public:
    // The schema this program writes; a database of a later one is refused.
    static constexpr int schemaVersion = 1;

    // A record as the journal hands it over.
    struct Row
    {
        QString id;
        QString serial;
        QString station;
        QString time;
        QString verdict;
        QByteArray json;
    };

    static bool isServerUrl(const QString &text);
    // The URL without its password, for messages.
    static QString redacted(const QString &url);

    explicit ServerLink(const QString &url);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // Inserts the rows in one transaction, skipping ids the server holds.
    bool insert(const QVector<Row> &rows, QString *error);
    // The records' JSON, oldest first, of `serial` (all when empty) made at
    // or after `sinceUtc` (ISO 8601; all when empty).
    bool list(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error);

private:
    // Connects and makes the schema where it is missing.
    bool connect(QString *error);
    bool open(QString *error);
    bool makeSchema(QString *error);
    bool insertRows(const QVector<Row> &rows, QString *error);
    bool listRows(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error);
    // A driver's message without the password.
    QString clean(const QString &text) const;
    void disconnect();

    QString url;
    QString connection; // the QSqlDatabase connection's name
    QString password;
    bool schemaReady = false;
};
