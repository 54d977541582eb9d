#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings Qt and the program print while it lives (from any
// thread), instead of printing them; the handler before it is restored at
// its end. One at a time.
class WarningCollector
{
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

    // The warnings so far that contain `text` (case-insensitive); all of
    // them for an empty text.
    QStringList warnings(const QString &text = QString()) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex mutex;
    QStringList collected; // guarded by mutex
    QtMessageHandler previous = nullptr;
};
