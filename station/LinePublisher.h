#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class PublisherEngine;

// Publishes to the line's MQTT broker: every record to <topic>/records with
// QoS 1, through the outbox on disk (in order, each kept until the broker
// acknowledged it, published again after an outage and a restart; a record
// carries its "id", so a subscriber recognises one that came twice), and
// readings to <topic>/readings with QoS 0 at most at the configured rate,
// dropped while the broker is away. The outbox and the MQTT client live on
// a thread of the publisher's own; the caller's thread only posts to it, so
// a broker that is down or slow never holds up the caller (the GUI thread,
// the measurement). Call it from the thread that made it.
class LinePublisher : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        QString url;      // mqtt://[user[:password]@]host[:port] or mqtts://…
        QString user;     // empty: the URL's, if any
        QString password; // empty: the URL's; never written into a message
        QString topic;    // without a trailing slash
        double readingsHz = 0; // 0: no readings
        QString outboxPath;
        QString clientId;
    };

    // The URL is one the publisher can use; false with *error.
    static bool check(const Config &config, QString *error);
    // The URL as messages show it: without a user or password written in it.
    static QString shownUrl(const QString &url);

    explicit LinePublisher(const Config &config, QObject *parent = nullptr);
    // Waits for the publisher's thread: at most a short disconnect from a
    // connected broker.
    ~LinePublisher() override;

    // Starts the thread: opens the outbox and connects, retrying while the
    // broker is away. False with *error for a URL it cannot use.
    bool start(QString *error);

    // Queues a record (a JSON object with a string "id") for the broker;
    // false (and nothing queued) without an id.
    bool publishRecord(const QJsonObject &record);
    // A reading's JSON line, published when a reading is due at the rate.
    void publishReading(const QByteArray &line);
    // The rate asks for a reading now (cheap: format one only then).
    bool readingDue() const;

    const Config &config() const { return settings; }
    bool connected() const { return isConnected.load(); }
    // Records in the outbox not yet acknowledged; -1 before it is open.
    qint64 pendingRecords() const { return pending.load(); }

signals:
    void connectedChanged(bool connected);
    // The broker acknowledged the record with this id.
    void recordDelivered(const QString &id);
    // Something for the operator's status line (never the password).
    void message(const QString &text);

private:
    friend class PublisherEngine;

    Config settings;
    QThread *thread = nullptr;
    PublisherEngine *engine = nullptr; // lives on `thread`, deleted when it finishes
    QElapsedTimer sinceReading;
    // Written by the engine's thread, read by any.
    std::atomic<bool> isConnected{false};
    std::atomic<qint64> pending{-1};
};
