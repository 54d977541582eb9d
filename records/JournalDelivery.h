#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class QTimer;
class ServerLink;

// Delivers the journal's waiting records to the line's server on
// RecordStore's delivery thread, so that a server that does not answer
// holds up no caller: its journal connection, its ServerLink and its retry
// timer are made, used and removed on that thread only. Every function
// runs on that thread; RecordStore calls them through queued or blocking
// invocations and deletes the object there when the thread ends.
class JournalDelivery : public QObject
{
    Q_OBJECT

public:
    JournalDelivery(const QString &journal, const QString &serverUrl);
    ~JournalDelivery() override;

    // Delivers every waiting record; true when none waits. Emits delivered
    // for what arrived, and runs the retry timer while records wait.
    bool deliver(QString *error);
    // Delivers, saying a failure by deliveryFailed: after a store, at a
    // listing and on the retry timer.
    void attempt();
    // The server's records (see ServerLink::list).
    bool list(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error);
    // How the last delivery ended: true when nothing waited after it.
    bool lastOutcome(QString *error) const;
    void setRetryInterval(int ms);

signals:
    void delivered(int count);
    void deliveryFailed(const QString &error);

private:
    bool openJournal(QString *error);
    bool journalError(const QString &what, QString *error);
    bool send(QString *error);

    QString journal;
    QString connection; // this thread's connection to the journal
    bool opened = false;
    std::unique_ptr<ServerLink> server;
    QTimer *retryTimer;
    bool lastOk = true;
    QString lastError;
};
