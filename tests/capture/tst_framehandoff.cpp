// The hand-off between the worker and the window on its own: the newest
// frame wins, each frame is taken at most once, and the readings of the
// frames in between stay, up to their bound.

#include "capture/FrameHandoff.h"

#include <QtTest>

namespace {

CapturedFrame frameAt(double seconds)
{
    CapturedFrame f;
    f.picture = QImage(2, 2, QImage::Format_Grayscale8);
    f.reading.seconds = seconds;
    Reading reading;
    reading.reason = Reading::Reason::None;
    reading.value = seconds / 10000.0;
    f.reading.readings = {reading};
    return f;
}

} // namespace

class TestFrameHandoff : public QObject
{
    Q_OBJECT

private slots:
    void newestOnceWithEveryReading()
    {
        FrameHandoff h;
        QVERIFY(!h.take());
        QVERIFY(h.publish(frameAt(1)));  // the window has to be told
        QVERIFY(!h.publish(frameAt(2))); // it already was
        QVERIFY(!h.publish(frameAt(3)));
        QCOMPARE(h.counts().pending(), quint64(1));

        QVector<TimedReading> readings;
        const std::optional<CapturedFrame> f = h.take(&readings);
        QVERIFY(f);
        QCOMPARE(f->reading.seconds, 3.0);
        QCOMPARE(readings.size(), 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(readings[k].seconds, double(k + 1));

        QVERIFY(!h.take(&readings)); // once
        const FrameHandoff::Counts c = h.counts();
        QCOMPARE(c.published, quint64(3));
        QCOMPARE(c.replaced, quint64(2));
        QCOMPARE(c.taken, quint64(1));
        QCOMPARE(c.pending(), quint64(0));
        QVERIFY(h.publish(frameAt(4))); // taken: the next one is told again
    }

    // A window that takes nothing for long keeps the newest readings only.
    void readingsBounded()
    {
        FrameHandoff h;
        const int n = FrameHandoff::maxReadings + 100;
        for (int k = 0; k < n; ++k)
            h.publish(frameAt(k));
        QVector<TimedReading> readings;
        QVERIFY(h.take(&readings));
        QCOMPARE(readings.size(), FrameHandoff::maxReadings);
        QCOMPARE(readings.first().seconds, 100.0);
        QCOMPARE(readings.last().seconds, double(n - 1));
        QCOMPARE(h.counts().droppedReadings, quint64(100));
    }

    // A replaced picture is let go at once, so its buffer is free again.
    void replacedPictureReleased()
    {
        FrameHandoff h;
        CapturedFrame first = frameAt(1);
        const QImage mine = first.picture;
        h.publish(std::move(first));
        QVERIFY(!mine.isDetached());
        h.publish(frameAt(2));
        QVERIFY(mine.isDetached());
    }
};

QTEST_GUILESS_MAIN(TestFrameHandoff)
#include "tst_framehandoff.moc"
