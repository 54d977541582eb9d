/*
 * Hands records and readings from the caller's thread to an engine living on a thread of its own.
 * start() checks the settings, builds the engine and moves it over; after that the calls into it
 * are queued, so the caller never waits for the outbox or the broker. Connection state and the
 * pending count come back through atomics. The destructor joins the thread, so the engine cannot
 * outlive the owner it points to.
 */
#include "station/LinePublisher.h"

#include "station/PublisherEngine.h"

#include <QJsonDocument>
#include <QThread>
#include <QUrl>

bool LinePublisher::check(const Config &config, QString *error)
{
    if (PublisherEngine::serverUri(config.url).isEmpty()) {
        *error = QStringLiteral("[STATION] MQTT takes mqtt://host[:port] or mqtts://host[:port], not %1").arg(shownUrl(config.url));
        return false;
    }
    if (config.topic.isEmpty() || config.topic.contains(QLatin1Char('#')) || config.topic.contains(QLatin1Char('+'))) {
        *error = QStringLiteral("the topic %1 cannot be published to").arg(config.topic);
        return false;
    }
    return true;
}

QString LinePublisher::shownUrl(const QString &url)
{
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

LinePublisher::LinePublisher(const Config &config, QObject *parent)
    : QObject(parent), settings(config)
{
    // A topic of slashes alone ends up empty here, and start() then refuses it through check().
    while (settings.topic.endsWith(QLatin1Char('/')))
        settings.topic.chop(1);
}

LinePublisher::~LinePublisher()
{
    if (!thread)
        return;
    // The engine ends its connection and is deleted on its own thread.
    QMetaObject::invokeMethod(engine, [e = engine] { e->shutdown(); }, Qt::QueuedConnection);
    // If the event loop ends before the queued shutdown runs, the engine's destructor calls
    // shutdown() itself.
    thread->quit();
    thread->wait();
    delete thread;
}

bool LinePublisher::start(QString *error)
{
    if (thread)
        return true;
    if (!check(settings, error))
        return false;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("mqtt publisher"));
    // Takes this as its owner, not as a QObject parent: an object with a parent cannot be moved to
    // another thread.
    engine = new PublisherEngine(settings, this);
    engine->moveToThread(thread);
    connect(thread, &QThread::started, engine, &PublisherEngine::begin);
    connect(thread, &QThread::finished, engine, &QObject::deleteLater);
    thread->start();
    return true;
}

bool LinePublisher::publishRecord(const QJsonObject &record)
{
    const QJsonValue id = record.value(QStringLiteral("id"));
    if (!engine || !id.isString() || id.toString().isEmpty())
        return false;
    const QByteArray payload = QJsonDocument(record).toJson(QJsonDocument::Compact);
    QMetaObject::invokeMethod(engine, [e = engine, id = id.toString(), payload] { e->addRecord(id, payload); },
                              Qt::QueuedConnection);
    return true;
}

bool LinePublisher::readingDue() const
{
    // Before the first reading the clock is invalid, so one is due at once. At 5 Hz the next is
    // due after 1e9 / 5 = 200,000,000 ns.
    return engine && settings.readingsHz > 0 && isConnected.load()
           && (!sinceReading.isValid() || double(sinceReading.nsecsElapsed()) >= 1e9 / settings.readingsHz);
}

void LinePublisher::publishReading(const QByteArray &line)
{
    if (!readingDue())
        return;
    sinceReading.start();
    QMetaObject::invokeMethod(engine, [e = engine, line] { e->publishReading(line); }, Qt::QueuedConnection);
}
