/*
 * Qt's message handler is a plain function, so the static handle() finds the living collector
 * through an atomic pointer. Warnings are stored under its mutex; other messages go on to the
 * previous handler.
 */
#include "tests/support/QtWarnings.h"

#include <QMutexLocker>

#include <atomic>

namespace {

std::atomic<WarningCollector *> active{nullptr};

} // namespace

WarningCollector::WarningCollector()
{
    WarningCollector *none = nullptr;
    // The slot is claimed before the handler is installed; a second collector ends the program
    // here.
    if (!active.compare_exchange_strong(none, this))
        qFatal("WarningCollector: one at a time");
    previous = qInstallMessageHandler(&WarningCollector::handle);
}

WarningCollector::~WarningCollector()
{
    // Restored first, so new messages stop coming here before the pointer is cleared.
    qInstallMessageHandler(previous);
    active = nullptr;
}

QStringList WarningCollector::warnings(const QString &text) const
{
    QMutexLocker lock(&mutex);
    return text.isEmpty() ? collected : collected.filter(text, Qt::CaseInsensitive);
}

void WarningCollector::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    WarningCollector *collector = active;
    if (collector && type == QtWarningMsg) {
        QMutexLocker lock(&collector->mutex);
        collector->collected << message;
        return;
    }
    if (collector && collector->previous)
        collector->previous(type, context, message);
}
