#include "capture/FrameHandoff.h"

#include <QMutexLocker>

FrameHandoff::FrameHandoff()
{
    readings.reserve(maxReadings);
}

bool FrameHandoff::publish(CapturedFrame frame)
{
    // The replaced picture is released outside the lock.
    std::optional<CapturedFrame> old;
    QMutexLocker lock(&mutex);
    ++publishedCount;
    if (readings.size() >= maxReadings) {
        readings.removeFirst();
        ++droppedCount;
    }
    readings.append(frame.reading);
    const bool wasEmpty = !latest.has_value();
    if (!wasEmpty)
        ++replacedCount;
    old.swap(latest);
    latest = std::move(frame);
    return wasEmpty;
}

std::optional<CapturedFrame> FrameHandoff::take(QVector<TimedReading> *taken)
{
    std::optional<CapturedFrame> frame;
    QMutexLocker lock(&mutex);
    if (!latest)
        return frame;
    frame.swap(latest);
    ++takenCount;
    if (taken)
        taken->swap(readings);
    readings.clear();
    return frame;
}

quint64 FrameHandoff::published() const
{
    QMutexLocker lock(&mutex);
    return publishedCount;
}

quint64 FrameHandoff::replaced() const
{
    QMutexLocker lock(&mutex);
    return replacedCount;
}

quint64 FrameHandoff::taken() const
{
    QMutexLocker lock(&mutex);
    return takenCount;
}

quint64 FrameHandoff::droppedReadings() const
{
    QMutexLocker lock(&mutex);
    return droppedCount;
}
