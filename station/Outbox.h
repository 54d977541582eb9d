#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The records waiting for the broker, in a small SQLite file: each record is
// kept, in the order it came, until the broker acknowledged it, across
// restarts of the program and outages of the broker. Used on one thread
// only, the publisher's (a Qt SQL connection belongs to its thread).
class Outbox
{
public:
    struct Entry
    {
        qint64 seq = 0; // the order of arrival
        QString id;     // the record's own id
        QByteArray payload;
    };

    explicit Outbox(const QString &path);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // Opens or makes the file; false with *error.
    bool open(QString *error);
    // Keeps a record unless one with the same id waits already (true then
    // too); false with *error when it could not be written.
    bool add(const QString &id, const QByteArray &payload, QString *error);
    // The oldest waiting records after `seq`, at most `limit`.
    QVector<Entry> after(qint64 seq, int limit) const;
    // The broker has it.
    bool remove(qint64 seq);
    qint64 count() const;
    const QString &path() const { return file; }

private:
    QString file;
    QString connection; // the Qt SQL connection's unique name
};
