/*
 * Sends the outbox's records to the broker, a limited number at a time, and reconnects with
 * growing delays. Paho reports outcomes to the listeners on its own threads, and they pass them on
 * through the relay. begin() opens the outbox and connects, onConnected() starts again from the
 * oldest record, pump() publishes, and acked() deletes the row and pumps the next. A record leaves
 * the outbox only in acked(), so a failure or a lost connection just means sending it again.
 */
#include "station/PublisherEngine.h"

#include <QDir>
#include <QTimer>
#include <QUrl>

namespace {

// Paho's own words for a refused connection (MQTT 3.1.1 CONNACK codes).
QString refusal(int code)
{
    switch (code) {
    case 4:
        return QStringLiteral("the broker refused the user name or password");
    case 5:
        return QStringLiteral("the broker refused the user: not authorised");
    case 1:
    case 2:
    case 3:
        return QStringLiteral("the broker refused the connection (code %1)").arg(code);
    // Takes every code outside 1 to 5, among them the -1 that connectNow() passes when connect()
    // throws.
    default:
        return QStringLiteral("the broker cannot be reached");
    }
}

} // namespace

void PublisherEngine::Listener::on_success(const mqtt::token &token)
{
    // The same class listens for connecting and for publishing; this flag tells which outcome has
    // come.
    if (connects) {
        relay->post([](PublisherEngine *e) { e->onConnected(); });
        return;
    }
    // The context is not a real pointer: pump() stored the record's seq in it as a number, so it
    // must not be dereferenced.
    const qint64 seq = qint64(reinterpret_cast<quintptr>(token.get_user_context()));
    relay->post([seq](PublisherEngine *e) { e->acked(seq); });
}

void PublisherEngine::Listener::on_failure(const mqtt::token &token)
{
    if (connects) {
        const int code = token.get_return_code();
        relay->post([code](PublisherEngine *e) { e->onConnectFailed(code); });
        return;
    }
    const qint64 seq = qint64(reinterpret_cast<quintptr>(token.get_user_context()));
    relay->post([seq](PublisherEngine *e) { e->failed(seq); });
}

PublisherEngine::PublisherEngine(const LinePublisher::Config &c, LinePublisher *o)
    : config(c), owner(o), outbox(c.outboxPath),
      recordsTopic((c.topic + QStringLiteral("/records")).toStdString()),
      readingsTopic((c.topic + QStringLiteral("/readings")).toStdString())
{
    relay->engine = this;
}

// After an earlier shutdown() the client is gone already and this call returns early.
PublisherEngine::~PublisherEngine()
{
    shutdown();
}

QString PublisherEngine::serverUri(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    // The empty result is what LinePublisher::check() takes as an unusable URL.
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        return QString();
    const bool tls = scheme == QLatin1String("mqtts");
    const QString host = u.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + u.host() + QLatin1Char(']') : u.host();
    return (tls ? QStringLiteral("ssl://") : QStringLiteral("tcp://")) + host + QLatin1Char(':')
           + QString::number(u.port(tls ? 8883 : 1883));
}

void PublisherEngine::begin()
{
    retry = new QTimer(this);
    retry->setSingleShot(true);
    connect(retry, &QTimer::timeout, this, &PublisherEngine::connectNow);
    QString error;
    // Opened here and not in the constructor, which runs on the caller's thread: a Qt SQL
    // connection may be used only on the thread that made it.
    outboxOpen = outbox.open(&error);
    // Connecting goes on without an outbox, since readings do not need one.
    if (!outboxOpen)
        say(error + QStringLiteral("; records are not published"));
    owner->pending.store(outboxOpen ? outbox.count() : -1);
    try {
        client = std::make_unique<mqtt::async_client>(serverUri(config.url).toStdString(), config.clientId.toStdString());
        // Captures the relay and not this, because Paho calls the handler on its own thread, where
        // the engine must not be touched directly.
        client->set_connection_lost_handler([r = relay](const std::string &) { r->post([](PublisherEngine *e) { e->onLost(); }); });
    } catch (const std::exception &e) {
        say(QStringLiteral("the MQTT client cannot be made: %1").arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    connectNow();
}

void PublisherEngine::connectNow()
{
    // Keeps a second attempt from overlapping one whose outcome is still awaited.
    if (!client || isConnected || connecting)
        return;
    mqtt::connect_options options;
    // The broker keeps no session between connections; the outbox decides what is sent again.
    options.set_clean_session(true);
    options.set_keep_alive_interval(10);
    options.set_connect_timeout(5);
    const QUrl url(config.url);
    // User and password fall back to the URL separately, so a configured password can go with the
    // URL's user.
    const QString user = config.user.isEmpty() ? url.userName() : config.user;
    const QString password = config.password.isEmpty() ? url.password() : config.password;
    if (!user.isEmpty())
        options.set_user_name(user.toStdString());
    if (!password.isEmpty())
        options.set_password(password.toStdString());
    if (config.url.startsWith(QLatin1String("mqtts"), Qt::CaseInsensitive))
        options.set_ssl(mqtt::ssl_options());
    try {
        connecting = true;
        client->connect(options, nullptr, connects);
    } catch (const std::exception &) {
        connecting = false;
        onConnectFailed(-1);
    }
}

void PublisherEngine::onConnected()
{
    connecting = false;
    retryMs = firstRetryMs;
    // What an earlier connection had in flight no longer counts; records still in the outbox are
    // read and sent again.
    inflight.clear();
    lastSent = 0; // from the oldest record not acknowledged
    setConnected(true);
    say(QStringLiteral("publishing to %1").arg(LinePublisher::shownUrl(config.url)));
    pump();
}

void PublisherEngine::onConnectFailed(int code)
{
    connecting = false;
    say(QStringLiteral("%1 (%2); trying again").arg(refusal(code), LinePublisher::shownUrl(config.url)));
    retry->start(retryMs);
    // Doubled after the timer has started: failures in a row after a connection wait firstRetryMs,
    // then twice and four times that, up to maxRetryMs.
    retryMs = qMin(retryMs * 2, maxRetryMs);
}

void PublisherEngine::onLost()
{
    if (!isConnected)
        return;
    setConnected(false);
    // Late failures of the lost connection's messages then find nothing in flight, and failed()
    // ignores them.
    inflight.clear();
    say(QStringLiteral("the broker %1 went away; records wait in the outbox").arg(LinePublisher::shownUrl(config.url)));
    retry->start(firstRetryMs);
}

void PublisherEngine::addRecord(const QString &id, const QByteArray &payload)
{
    if (!outboxOpen)
        return;
    QString error;
    if (!outbox.add(id, payload, &error)) {
        say(error);
        return;
    }
    // Counted afresh, not incremented, because add() also succeeds for a duplicate that adds no
    // row.
    owner->pending.store(outbox.count());
    pump();
}

void PublisherEngine::publishReading(const QByteArray &line)
{
    if (!isConnected)
        return;
    try {
        client->publish(readingsTopic, line.constData(), size_t(line.size()), 0, false);
    } catch (const std::exception &) {
        // A reading missed is no loss: the next one follows.
    }
}

void PublisherEngine::acked(qint64 seq)
{
    // Frees a place in the window for the pump() below.
    inflight.erase(seq);
    // Acknowledged: whichever connection carried it, the broker has it.
    const QVector<Outbox::Entry> entry = outbox.after(seq - 1, 1);
    // after() returns the next row when this one is gone. If 7 is acknowledged twice, the second
    // lookup may find 8, which must not be removed.
    if (!entry.isEmpty() && entry.first().seq == seq) {
        outbox.remove(seq);
        owner->pending.store(outbox.count());
        emit owner->recordDelivered(entry.first().id);
    }
    pump();
}

void PublisherEngine::failed(qint64 seq)
{
    // The first failure clears the whole set. If 5, 6 and 7 fail together, 5 schedules the resend
    // and the other two return here.
    if (!inflight.count(seq))
        return;
    // Sent again, in order, from the oldest one not acknowledged.
    inflight.clear();
    lastSent = 0;
    // Without a connection nothing is scheduled, as onConnected() pumps anyway.
    if (isConnected)
        QTimer::singleShot(firstRetryMs, this, &PublisherEngine::pump);
}

void PublisherEngine::pump()
{
    if (!isConnected || !outboxOpen || int(inflight.size()) >= window)
        return;
    // Reads only as many as the window has room for. With 5, 6 and 7 in flight and lastSent at 7,
    // it goes on from 8.
    const QVector<Outbox::Entry> entries = outbox.after(lastSent, window - int(inflight.size()));
    for (const Outbox::Entry &e : entries) {
        try {
            client->publish(recordsTopic, e.payload.constData(), size_t(e.payload.size()), 1, false,
                            reinterpret_cast<void *>(quintptr(e.seq)), acks);
        } catch (const std::exception &) {
            // Not connected after all: the connection's loss sends it again.
            return;
        }
        // Marked only after publish() returned, so a record whose publish threw stays beyond
        // lastSent and is read again by the next pump().
        inflight.insert(e.seq);
        lastSent = e.seq;
    }
}

void PublisherEngine::say(const QString &text)
{
    // A broker that stays away is said once, not at every retry.
    if (text == lastSaid)
        return;
    // Only the latest text is compared, so an outage is announced again once another message has
    // come between.
    lastSaid = text;
    emit owner->message(text);
}

void PublisherEngine::setConnected(bool on)
{
    isConnected = on;
    // Stored before the signal, so a slot that asks connected() sees the new value.
    owner->isConnected.store(on);
    emit owner->connectedChanged(on);
}

void PublisherEngine::shutdown()
{
    {
        // Cut before the client is ended, so that callbacks arriving during the disconnect find no
        // engine in the relay.
        std::lock_guard<std::mutex> lock(relay->mutex);
        relay->engine = nullptr;
    }
    if (!client)
        return;
    try {
        // Bounded to one second because LinePublisher's destructor waits for this thread.
        if (client->is_connected())
            client->disconnect(500)->wait_for(std::chrono::milliseconds(1000));
    } catch (const std::exception &) {
    }
    client.reset();
}
