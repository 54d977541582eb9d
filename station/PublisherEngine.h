#pragma once

#include "station/LinePublisher.h"
#include "station/Outbox.h"

#include <QObject>

#include <mqtt/async_client.h>

#include <memory>
#include <mutex>
#include <set>

class QTimer;

// The work of a LinePublisher on its own thread: the outbox, the MQTT
// client, the reconnection and the order of the records. Paho calls back on
// threads of its own; every call back is posted to this object's thread
// through `relay`, which shutdown() cuts, so no call back reaches it after.
class PublisherEngine : public QObject
{
    Q_OBJECT

public:
    // `owner` only for its atomics and signals, which are thread-safe.
    PublisherEngine(const LinePublisher::Config &config, LinePublisher *owner);
    ~PublisherEngine() override;

    // On the engine's thread.
    void begin();
    void addRecord(const QString &id, const QByteArray &payload);
    void publishReading(const QByteArray &line);
    void shutdown();

    // Paho's URI for an mqtt:// or mqtts:// URL; empty if it is neither.
    static QString serverUri(const QString &url);

private:
    // Posts Paho's call backs to the engine while it lives.
    struct Relay
    {
        std::mutex mutex;
        PublisherEngine *engine = nullptr;
        // `f(engine)` on the engine's thread, unless the engine is gone by
        // then (the posted call dies with it).
        template <typename F>
        void post(F f)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (engine)
                QMetaObject::invokeMethod(engine, [e = engine, f] { if (e->client) f(e); }, Qt::QueuedConnection);
        }
    };
    // Paho holds it by reference: it outlives the client.
    class Listener : public mqtt::iaction_listener
    {
    public:
        explicit Listener(std::shared_ptr<Relay> relay, bool connects) : relay(std::move(relay)), connects(connects) {}
        void on_success(const mqtt::token &token) override;
        void on_failure(const mqtt::token &token) override;

    private:
        std::shared_ptr<Relay> relay;
        bool connects;
    };

    void connectNow();
    void onConnected();
    void onConnectFailed(int code);
    void onLost();
    void acked(qint64 seq);
    void failed(qint64 seq);
    // Sends outbox records until the window of unacknowledged ones is full.
    void pump();
    void say(const QString &text);
    void setConnected(bool on);

    static constexpr int window = 32;
    static constexpr int firstRetryMs = 100;
    static constexpr int maxRetryMs = 2000;

    LinePublisher::Config config;
    LinePublisher *owner;
    Outbox outbox;
    bool outboxOpen = false;
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    Listener acks{relay, false};
    Listener connects{relay, true};
    std::unique_ptr<mqtt::async_client> client; // after the listeners: destroyed first
    std::string recordsTopic, readingsTopic;
    bool isConnected = false;
    bool connecting = false;
    int retryMs = firstRetryMs;
    QTimer *retry = nullptr;
    QString lastSaid;
    // Records sent on this connection and not yet acknowledged, and the
    // newest sent: the next is the oldest record after it.
    std::set<qint64> inflight;
    qint64 lastSent = 0;
};
