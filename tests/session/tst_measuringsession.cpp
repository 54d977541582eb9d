// The measuring session without any window: a run of the simulated camera
// with several areas, its stop without an event loop of its own, a Start
// during a slow stop, a camera that hangs, and a frame size that cannot be
// had.

#include "capture/Capture.h"
#include "capture/CameraList.h"
#include "capture/FrameRecorder.h"
#include "session/Session.h"
#include "tests/support/ChartPicture.h"
#include "tests/support/DamagedPicture.h"
#include "tests/support/SceneCamera.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

#include <opencv2/imgcodecs.hpp>

namespace {

// The simulated chart's areas on 640 x 480, and a corner area off the bars.
AreaSet chartAreas()
{
    AreaSet set = AreaSet::of(QRect(61, 47, 199, 149), QRect(383, 44, 201, 151), QRect(221, 283, 197, 153));
    MeasureArea corner;
    corner.name = QStringLiteral("TL");
    corner.place.rect = QRect(17, 22, 121, 93);
    set.measures.append(corner);
    return set;
}

// What a run of the simulated camera is set up with, measuring `areas`.
SettingsFile::Values simulated(const AreaSet &areas = chartAreas())
{
    SettingsFile::Values v;
    v.deviceNo = simulatedCameraNo;
    v.areas = areas;
    return v;
}

} // namespace

class TestMeasuringSession : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Capture::setCameraFactory({}); }

    void runAndStop()
    {
        Session session;
        session.setSettings(simulated());
        QSignalSpy started(&session, &Session::runStarted);
        QSignalSpy stopped(&session, &Session::runStopped);
        QVector<QVector<double>> bests;
        connect(&session, &Session::readingAdded, this,
                [&](const TimedReading &r, const QVector<double> &b) {
                    QCOMPARE(r.readings.size(), 2);
                    bests << b;
                });
        QCOMPARE(session.start(), Session::Start::Started);
        QCOMPARE(started.count(), 1);
        QCOMPARE(session.start(), Session::Start::Running);
        QTRY_VERIFY(session.readings().size() >= 5);
        session.stop();
        QCOMPARE(session.state(), Session::State::Idle);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!session.worker());
        // Every reading reached the log, the last best is the session's.
        QCOMPARE(qint64(bests.size()), session.readings().size());
        QCOMPARE(bests.last().value(0), session.best(0));
        QVERIFY(session.best(0) > 0.5);
        // The corner holds no bars: it never has a value to be the best.
        QVERIFY(std::isnan(session.best(1)));
        session.resetBest();
        QVERIFY(std::isnan(session.best(0)) && std::isnan(session.best(1)));
    }

    // Readings on their way to the session when an area is removed were
    // measured with the areas before: they join neither the log nor what is
    // shown, where they would be taken for the areas now.
    void readingsOfChangedAreasAreLeftOut()
    {
        Session session;
        session.setSettings(simulated());
        AreaSet three = chartAreas();
        MeasureArea other = three.measures[1];
        other.name = QStringLiteral("TR");
        other.place.rect = QRect(502, 22, 121, 93);
        three.measures.append(other);
        session.setAreas(three);
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_VERIFY(session.readings().size() >= 3);
        // The worker measures on while nothing takes its readings.
        QThread::msleep(200);
        session.setAreas(chartAreas());
        QVector<int> further;
        connect(&session, &Session::readingAdded, this,
                [&](const TimedReading &r, const QVector<double> &) { further << r.readings.size() - 1; });
        QVector<int> shown;
        connect(&session, &Session::frameArrived, this, [&](const CapturedFrame &, const QVector<TimedReading> &readings) {
            for (const TimedReading &r : readings)
                shown << r.readings.size() - 1;
        });
        QTRY_VERIFY(further.size() >= 3);
        session.stop();
        QCOMPARE(further, QVector<int>(further.size(), 1));
        QVERIFY(shown.size() >= 3);
        QCOMPARE(shown, QVector<int>(shown.size(), 1));
    }

    // Finding turned on during a run: the readings measure the chart's 32
    // edges, named, and none measured with the areas joins the log after
    // the switch; turned off, the operator's areas, never changed, are
    // measured again. A frame without a chart says so.
    void findingDuringARun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ChartPicture chart = ChartPicture::grid({960, 540}, 4, 2, 0.45, false);
        chart.noise = 0.01;
        const QString picture = dir.filePath("chart.png");
        QVERIFY(cv::imwrite(picture.toStdString(), chart.render()));
        Session session;
        SettingsFile::Values v = simulated();
        v.useVideoFile = true;
        v.videoFile = picture;
        session.setSettings(v);
        const AreaSet own = session.areas();
        QVector<TimedReading> logged;
        connect(&session, &Session::readingAdded, this,
                [&](const TimedReading &r, const QVector<double> &) { logged << r; });
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_VERIFY(!logged.isEmpty());
        QCOMPARE(logged.last().readings.size(), 2);
        QVERIFY(logged.last().edges.isEmpty());

        session.setFinding(true);
        logged.clear();
        QTRY_VERIFY(logged.size() >= 3);
        for (const TimedReading &r : logged) {
            QCOMPARE(r.edges.size(), 32);
            QCOMPARE(r.readings.size(), 32);
            QCOMPARE(r.edges.first().name, QStringLiteral("E1"));
            QVERIFY(r.readings.first().hasValue());
        }
        QCOMPARE(session.areas(), own);

        session.setFinding(false);
        logged.clear();
        QTRY_VERIFY(logged.size() >= 3);
        for (const TimedReading &r : logged) {
            QVERIFY(r.edges.isEmpty());
            QCOMPARE(r.readings.size(), 2);
        }
        session.stop();

        // A grey picture, no chart.
        QVERIFY(cv::imwrite(picture.toStdString(), cv::Mat(540, 960, CV_8UC1, cv::Scalar(150))));
        session.setFinding(true);
        logged.clear();
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_VERIFY(!logged.isEmpty());
        QCOMPARE(logged.first().readings.size(), 1);
        QCOMPARE(logged.first().readings.first().text(), QStringLiteral("No chart found"));
        session.stop();
    }

    // A camera whose read outlasts Stop's own wait: the stop ends when the
    // loop does, and a Start meanwhile is carried out then.
    void startQueuedBehindASlowStop()
    {
        auto scene = std::make_shared<SceneCamera::Scene>();
        scene->picture = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128));
        scene->periodMs = 600;
        Capture::setCameraFactory([scene](int) { return std::make_unique<SceneCamera>(scene); });
        Session session;
        session.setAreas(chartAreas());
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_VERIFY_WITH_TIMEOUT(session.readings().size() >= 1, 3000);
        QTest::qWait(400);
        session.stop();
        QSignalSpy stopped(&session, &Session::runStopped);
        if (session.state() == Session::State::Stopping) {
            QCOMPARE(session.start(), Session::Start::Queued);
            QTRY_COMPARE_WITH_TIMEOUT(session.state(), Session::State::Running, 3000);
            QCOMPARE(stopped.count(), 1);
        } else {
            QCOMPARE(session.start(), Session::Start::Started); // the loop ended within the wait
        }
        session.stopNow(Capture::stopWaitMs);
        QCOMPARE(session.state(), Session::State::Idle);
    }

    // A camera that hangs: the stop gives up after the worker's wait and
    // says so; its camera is busy until the read returns.
    void hungCamera()
    {
        auto scene = std::make_shared<SceneCamera::Scene>();
        scene->picture = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128));
        Capture::setCameraFactory([scene](int) { return std::make_unique<SceneCamera>(scene); });
        Session session;
        QSignalSpy said(&session, &Session::message);
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_VERIFY(session.readings().size() >= 1);
        scene->setHang(true);
        QTest::qWait(100);
        session.stop();
        QTRY_COMPARE_WITH_TIMEOUT(session.state(), Session::State::Idle, 3000);
        QCOMPARE(said.count(), 1);
        QVERIFY(said.first().first().toString().contains("does not answer"));
        QCOMPARE(session.start(), Session::Start::Failed);
        QCOMPARE(session.startError().kind, Session::StartError::Busy);
        scene->setHang(false);
        QTRY_COMPARE(Capture::loopsRunning(), 0);
        QCOMPARE(session.start(), Session::Start::Started);
    }

    // A frame size whose frames cannot be had is refused with its size named.
    void frameSizeRefused()
    {
        Session session;
        SettingsFile::Values v = simulated();
        v.frameWidth = 0;
        session.setSettings(v);
        QCOMPARE(session.start(), Session::Start::Failed);
        QCOMPARE(session.startError().kind, Session::StartError::FrameFormat);
        QVERIFY2(session.startError().text.contains("0 x 480"), qPrintable(session.startError().text));
        QCOMPARE(session.state(), Session::State::Idle);
    }
    // A recording needs no window: the film holds the frames measured while
    // it ran, and beside it the areas as they lie on its frames, with the
    // names and kinds the settings gave.
    void recordsWithoutAWindow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString film = dir.filePath("take.avi");
        Session session;
        SettingsFile::Values v = simulated();
        v.frameWidth = 320;
        v.frameHeight = 240;
        session.setSettings(v);
        // Set on 640 x 480, as the window's areas are.
        AreaSet areas = chartAreas();
        const QSize setOn(640, 480);
        areas.white.frame = areas.black.frame = setOn;
        for (MeasureArea &m : areas.measures)
            m.place.frame = setOn;
        areas.measures[0].name = QStringLiteral("Centre");
        areas.measures[1].kind = AreaKind::Edge;
        session.setAreas(areas);
        QCOMPARE(session.start(), Session::Start::Started);
        QString error;
        bool areasKept = false;
        QVERIFY(session.startRecording(film, &error, &areasKept));
        QVERIFY(areasKept && session.recording());
        QTRY_VERIFY(session.recordingNow()->measured() >= 6);
        const std::shared_ptr<FrameRecorder> recorded = session.stopRecording();
        QVERIFY(recorded && !session.recording());
        QVERIFY2(recorded->failure().isEmpty(), qPrintable(recorded->failure()));
        // Under load the recorder drops frames rather than hold up the
        // measurement; it never loses one it took, and its queue takes the
        // first two whatever the load.
        QCOMPARE(recorded->frames(), recorded->measured() - recorded->dropped());
        QVERIFY(recorded->frames() >= 2);
        QVERIFY(session.running()); // the run goes on
        session.stop();

        SettingsFile beside(SettingsFile::areasFilePath(film));
        const SettingsFile::Values back = beside.load();
        QCOMPARE(back.frame(), QSize(320, 240));
        QCOMPARE(back.areas.white.rect, areas.white.on(QSize(320, 240)));
        QCOMPARE(back.areas.measures.size(), 2);
        QCOMPARE(back.areas.measures[0].place.rect, areas.measures[0].place.on(QSize(320, 240)));
        QCOMPARE(back.areas.measures[0].name, QStringLiteral("Centre"));
        QCOMPARE(back.areas.measures[1].kind, AreaKind::Edge);
        QVERIFY(back.areas.measures[1].name.isEmpty()); // "TL", its place's own
        QCOMPARE(back.areas.measures[1].place.rect, areas.measures[1].place.on(QSize(320, 240)));
        QVERIFY(!back.useVideoFile);
    }

    // A file is checked by its header at Start, and decoded on the loop's
    // thread: a picture whose data is damaged starts a run that then fails,
    // said with the file's name; one that cannot be a picture fails at once.
    void filesOpenOnTheLoopsThread()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString damaged = dir.filePath("damaged.png");
        QVERIFY(writeDamagedPicture(damaged));
        const QString missing = dir.filePath("gone.png");

        Session session;
        SettingsFile::Values v;
        v.useVideoFile = true;
        v.videoFile = missing;
        session.setSettings(v);
        QCOMPARE(session.start(), Session::Start::Failed);
        QCOMPARE(session.startError().kind, Session::StartError::File);
        QVERIFY2(session.startError().text.contains("gone.png"), qPrintable(session.startError().text));

        v.videoFile = damaged;
        session.setSettings(v);
        QSignalSpy failed(&session, &Session::startFailed);
        QSignalSpy stopped(&session, &Session::runStopped);
        QCOMPARE(session.start(), Session::Start::Started);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(session.startError().kind, Session::StartError::File);
        QVERIFY2(session.startError().text.contains("damaged.png") && session.startError().text.contains("cannot be played"),
                 qPrintable(session.startError().text));
        QTRY_COMPARE(stopped.count(), 1);
        QCOMPARE(session.state(), Session::State::Idle);
        QCOMPARE(session.readings().size(), 0);

        // A whole picture of an odd size: decoded by the loop, not the caller.
        const QString picture = dir.filePath("chart.png");
        QImage image(173, 97, QImage::Format_Grayscale8);
        image.fill(140);
        QVERIFY(image.save(picture));
        Capture worker;
        worker.openFileInLoop(picture, false, false);
        QThread thread;
        worker.moveToThread(&thread);
        QThread *openedOn = nullptr;
        QSize openedSize;
        connect(&worker, &Capture::fileOpened, &worker,
                [&](QSize size, double) {
                    openedOn = QThread::currentThread();
                    openedSize = size;
                    worker.requestStop();
                },
                Qt::DirectConnection);
        connect(&thread, &QThread::started, &worker, &Capture::doWork);
        thread.start();
        QTRY_VERIFY(openedOn != nullptr);
        thread.quit();
        QVERIFY(thread.wait(5000));
        QCOMPARE(openedOn, &thread);
        QCOMPARE(openedSize, QSize(173, 97));
    }
};

QTEST_GUILESS_MAIN(TestMeasuringSession)
#include "tst_measuringsession.moc"
