/*
 * Hands frames across threads through one slot and a list of readings: publish() fills both, and
 * take() empties both by swapping under the same mutex, so no pixels are copied while it is held.
 */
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
    ++count.published;
    if (readings.size() >= maxReadings) {
        readings.removeFirst();
        ++count.droppedReadings;
    }
    readings.append(frame.reading);
    const bool wasEmpty = !latest.has_value();
    if (!wasEmpty)
        ++count.replaced;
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
    ++count.taken;
    if (taken)
        taken->swap(readings);
    // After the swap this holds the caller's old contents, which must not pass for new readings.
    readings.clear();
    return frame;
}

FrameHandoff::Counts FrameHandoff::counts() const
{
    QMutexLocker lock(&mutex);
    return count;
}
