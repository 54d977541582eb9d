// The frame hand-off under a stalling window: a camera stamps each frame's
// number into its pixels at 60 Hz while the GUI thread sleeps a second at a
// time. What the window shows must always be whole frames, in order, with
// their own values; frames must never pile up, and no reading is lost.

#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "capture/Capture.h"
#include "view/CameraView.h"
#include "tests/support/FakeCamera.h"
#include "tests/support/MainWindowProbe.h"

#include <QPushButton>
#include <QtTest>
#include <qcustomplot.h>

#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The contrast of frame n's bars, so its MTF value is contrastOf(n) / 255.
int contrastOf(int n)
{
    return 40 + (n % 100) * 2;
}

// Frame n: white and black fields under the default reference areas, bars of
// contrastOf(n) under the measurement area, and n written in three gray
// bytes at the top-left and the bottom-right corner.
class StampingCamera : public FakeCamera
{
public:
    cv::VideoCapture &operator>>(cv::Mat &image) override
    {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        image.create(480, 640, CV_8UC3);
        image.setTo(cv::Scalar::all(128));
        image(cv::Rect(60, 45, 200, 150)).setTo(cv::Scalar::all(255));
        image(cv::Rect(380, 45, 200, 150)).setTo(cv::Scalar::all(0));
        const int c = contrastOf(number);
        for (int x = 0; x < 200; ++x)
            image(cv::Rect(220 + x, 285, 1, 150)).setTo(cv::Scalar::all((x / 8) % 2 ? 0 : c));
        for (int k = 0; k < 3; ++k) {
            const cv::Scalar byte = cv::Scalar::all((number >> (8 * k)) & 0xff);
            image(cv::Rect(4 * k, 0, 4, 4)).setTo(byte);
            image(cv::Rect(628 + 4 * k, 476, 4, 4)).setTo(byte);
        }
        ++number;
        return *this;
    }

private:
    int number = 0;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

int stampAt(const QImage &img, int x, int y)
{
    int n = 0;
    for (int k = 0; k < 3; ++k)
        n |= qGray(img.pixel(x + 4 * k + 1, y + 1)) << (8 * k);
    return n;
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT

private slots:
    void stalledWindowShowsWholeFramesInOrder()
    {
        TestSettingsFile file;
        Capture::setCameraFactory([](int) { return std::make_unique<StampingCamera>(); });
        MainWindow w;
        const Session &session = w.measuringSession();
        QCustomPlot *plot = MainWindowProbe::plot(w);
        const CameraView *view = MainWindowProbe::view(w);
        w.findChild<QPushButton *>("pshStart")->click();
        QVERIFY(session.worker());

        int shown = 0;
        int last = -1;
        int mismatches = 0;
        quint64 mostInFlight = 0;
        // Called for every replot; those without a new point are not frames.
        double lastKey = -1;
        connect(plot, &QCustomPlot::afterReplot, this, [&] {
            const auto data = plot->graph(0)->data();
            if (data->isEmpty() || (data->constEnd() - 1)->key == lastKey)
                return;
            lastKey = (data->constEnd() - 1)->key;
            const QImage img = view->image();
            const int n = stampAt(img, 0, 0);
            const double value = (data->constEnd() - 1)->value;
            if (n != stampAt(img, 628, 476) || value != contrastOf(n) / 255.0 || n <= last)
                ++mismatches;
            last = n;
            ++shown;
            mostInFlight = qMax(mostInFlight, session.frames()->counts().pending());
        });

        // Three stalls of a second, with half a second of normal work after each.
        for (int stall = 0; stall < 3; ++stall) {
            QTest::qWait(500);
            QThread::sleep(1);
        }
        QTest::qWait(500);
        const quint64 skipped = session.worker()->skippedFrames();
        const quint64 measured = session.worker()->emittedFrames();
        const int plotted = plot->graph(0)->dataCount();
        w.findChild<QPushButton *>("pshStop")->click();
        Capture::setCameraFactory({});

        QVERIFY2(shown > 60, qPrintable(QString::number(shown)));
        QCOMPARE(mismatches, 0);
        QVERIFY(mostInFlight <= 1);
        // Each stall skips about 60 pictures rather than queueing them, but
        // every frame's reading reaches the curve.
        QVERIFY2(skipped >= 120, qPrintable(QString::number(skipped)));
        QVERIFY2(quint64(plotted) + 1 >= measured,
                 qPrintable(QString("%1 of %2").arg(plotted).arg(measured)));
    }
};

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
