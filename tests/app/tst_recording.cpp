// The window's commands for files: a recorded sweep played as the camera,
// its readings saved as CSV, a snapshot as PNG; and every failure to read or
// write says where and why and loses nothing.

#include "TestSettingsFile.h"
#include "app/MainWindow.h"
#include "tests/support/ReadingsCsv.h"
#include "app/Snapshot.h"
#include "session/IniSyntax.h"
#include "session/SettingsFile.h"
#include "capture/CameraList.h"
#include "capture/FocusChart.h"
#include "tests/support/ChartSettings.h"
#include "tests/support/DamagedPicture.h"
#include "capture/SimulatedCamera.h"
#include "plot/TrendPlot.h"
#include "setup/setup.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MainWindowProbe.h"
#include "tests/support/WindowLayout.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QtTest>

#include <opencv2/videoio.hpp>

#include <cmath>
#include <functional>

namespace {

constexpr int sweepFrames = 90;  // half a sweep: sharp to soft
constexpr double sweepRate = 120;

// Films frames of the simulated camera into an MJPG AVI at `path`.
bool writeSweep(const QString &path)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    if (!camera.open(0))
        return false;
    cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           sweepRate, cv::Size(640, 480));
    if (!writer.isOpened())
        return false;
    cv::Mat frame;
    for (int i = 0; i < sweepFrames; ++i) {
        camera >> frame;
        writer.write(frame);
    }
    return true;
}


} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultFileNames();
    void playSaveAndSnapshot();
    void everyAreaLeaves();
    void failuresLoseNothing();
    void fullDiskReplacesNothing_data();
    void fullDiskReplacesNothing();
    void unplayableFileChangesNothing_data();
    void damagedPictureIsSaid();
    void ownAreasComeBack();
    void unplayableFileChangesNothing();
    void recordAndReplay();
    void recordingToAnUnwritablePlace();
    void commandsHaveKeysAndButtons();
    void fileChosenInSetup();
    void cutFilmIsSaid();

private:
    QTemporaryDir dir;
    QString sweepPath;
};

void TestRecording::initTestCase()
{
    sweepPath = dir.filePath(QStringLiteral("sweep.avi"));
    QVERIFY(writeSweep(sweepPath));
}

void TestRecording::defaultFileNames()
{
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 41, 7));
    QCOMPARE(MainWindow::defaultFileName(QStringLiteral("readings"), QStringLiteral("csv"), when),
             QStringLiteral("Lumivex-readings-2026-12-16_09-41-07.csv"));
}

// The film plays to its end through the worker: every frame gives a
// reading, the run stops by itself without saying that frames stopped, and
// the readings, the snapshot and the file choice leave the program.
void TestRecording::playSaveAndSnapshot()
{
    TestSettingsFile settings;
    settings.write(chartSettings());
    MainWindow w;
    QVERIFY(w.playVideoFile(sweepPath));
    QVERIFY(MainWindowProbe::running(w));
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);
    QVERIFY2(w.statusBar()->currentMessage().contains(QStringLiteral("End of sweep.avi")),
             qPrintable(w.statusBar()->currentMessage()));

    QCOMPARE(w.readings().size(), qint64(sweepFrames));
    int valid = 0;
    w.readings().forEach([&](const ReadingLog::Entry &e) {
        valid += e.reading.state() == Reading::State::Valid;
        return e.reading.reason != Reading::Reason::NoFrames;
    });
    QVERIFY2(valid > sweepFrames / 2, qPrintable(QString::number(valid)));
    QVERIFY(!std::isnan(w.readings().best()));

    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(w.saveReadings(csv));
    QVERIFY(w.statusBar()->currentMessage().contains(QDir::toNativeSeparators(csv)));
    QVector<ReadingLog::Entry> back;
    QString error;
    QVERIFY2(ReadingsCsv::read(csv, &back, &error), qPrintable(error));
    QCOMPARE(back.size(), sweepFrames);
    QCOMPARE(back.last().best, w.readings().best());

    const QString png = dir.filePath(QStringLiteral("shot.png"));
    QVERIFY(w.saveSnapshot(png));
    const QImage shot(png);
    // The band under the picture: the value's line and the line of when and
    // with what, which names the file played.
    QCOMPARE(shot.width(), 640);
    QVERIFY(shot.height() > 480 + Snapshot::bandHeight);
    QCOMPARE(shot.text(QStringLiteral("Camera")), QStringLiteral("sweep.avi"));
    // The measurement area's border, in the complement of its yellow.
    const QRect m = focusChart().measureArea;
    QCOMPARE(shot.pixelColor(m.right(), m.center().y()), QColor(55, 55, 255));
    QCOMPARE(shot.text(QStringLiteral("Best")).toDouble(), w.readings().best());

    // The choice is kept: the file, played without loop, at every Start.
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/VIDEO_FILE")).toString(), QFileInfo(sweepPath).absoluteFilePath());
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/USE_VIDEO_FILE")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/VIDEO_LOOP")).toInt(), 0);
    QVERIFY(w.windowTitle().contains(QStringLiteral("sweep.avi")));
}

// Two areas, the second named in the settings with a comma and quotes: the
// CSV has its columns and says on every line which frame of which file the
// reading came from; the snapshot has a line for each area. An area added
// after the run is measured on the picture kept for the snapshot; the
// readings, which never measured it, have no column for it.
void TestRecording::everyAreaLeaves()
{
    const QString name = QStringLiteral("Bars, \"left\"");
    TestSettingsFile settings;
    settings.write(chartSettings() + "[MTF]\nAREA_2=@Rect(233 301 117 93)\nAREA_2_NAME=" + IniSyntax::escapedText(name)
                   + "\n");
    MainWindow w;
    QVERIFY(w.playVideoFile(sweepPath));
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);

    const QString csv = dir.filePath(QStringLiteral("areas.csv"));
    QVERIFY(w.saveReadings(csv));
    QVector<ReadingLog::Entry> back;
    ReadingsCsv::Facts facts;
    QString error;
    QVERIFY2(ReadingsCsv::read(csv, &back, &error, &facts), qPrintable(error));
    QCOMPARE(facts.source, QFileInfo(sweepPath).absoluteFilePath());
    QCOMPARE(facts.columns, QStringList{name});
    QCOMPARE(back.size(), sweepFrames);
    int valid = 0;
    for (int i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i].frame, qint64(i));
        QCOMPARE(back[i].sourceSeconds, i / sweepRate);
        QCOMPARE(back[i].further.size(), 1);
        valid += back[i].further[0].reading.state() == Reading::State::Valid;
    }
    QVERIFY2(valid > sweepFrames / 2, qPrintable(QString::number(valid)));
    QCOMPARE(back.last().further[0].best, w.readings().best(1));

    const QString png = dir.filePath(QStringLiteral("areas.png"));
    QVERIFY(w.saveSnapshot(png));
    QStringList lines = QImage(png).text(QStringLiteral("Caption")).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("C  MTF 0.")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(name + QStringLiteral("  MTF 0.")), qPrintable(lines[1]));

    w.findChild<QPushButton *>(QStringLiteral("pshAddArea"))->click();
    QVERIFY(w.saveSnapshot(png));
    lines = QImage(png).text(QStringLiteral("Caption")).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[2].startsWith(QStringLiteral("BL  MTF ")), qPrintable(lines[2]));
    QVERIFY2(!lines[2].contains(Reading::without(Reading::Reason::NoPicture).text()), qPrintable(lines[2]));
    QVERIFY(w.saveReadings(csv));
    QVERIFY(ReadingsCsv::read(csv, &back, &error, &facts));
    QCOMPARE(facts.columns, QStringList{name});
}

// Saving to places that cannot be written says where and why; the readings
// stay, and a save elsewhere then has them all.
void TestRecording::failuresLoseNothing()
{
    TestSettingsFile settings;
    settings.write(chartSettings());
    MainWindow w;
    QVERIFY(!w.saveReadings(dir.filePath(QStringLiteral("nothing.csv"))));
    QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("No readings")));
    QVERIFY(!w.saveSnapshot(dir.filePath(QStringLiteral("nothing.png"))));
    QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("No picture")));

    QVERIFY(w.playVideoFile(sweepPath));
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);
    const qint64 count = w.readings().size();
    QCOMPARE(count, qint64(sweepFrames));

    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString &bad : {dir.filePath(QStringLiteral("plain.txt/run.csv")),
                               dir.filePath(QStringLiteral("missing/run.csv"))}) {
        QVERIFY(!w.saveReadings(bad));
        const QString message = w.statusBar()->currentMessage();
        QVERIFY2(message.contains(QDir::toNativeSeparators(bad)) && message.contains(QStringLiteral("kept")),
                 qPrintable(message));
        // Said in a box as well, which does not hold up the window.
        auto *box = w.findChild<QMessageBox *>(QStringLiteral("msgFailure"));
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), message);
        QVERIFY(!w.saveSnapshot(QString(bad).replace(QStringLiteral(".csv"), QStringLiteral(".png"))));
        QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("Could not save the snapshot")));
        QCOMPARE(w.readings().size(), count);
    }
    QVERIFY(w.saveReadings(dir.filePath(QStringLiteral("after.csv"))));
    QVector<ReadingLog::Entry> back;
    QVERIFY(ReadingsCsv::read(dir.filePath(QStringLiteral("after.csv")), &back));
    QCOMPARE(back.size(), int(count));
}

void TestRecording::fullDiskReplacesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("settings") << QStringLiteral("Lumivex.ini");
    QTest::newRow("readings") << QStringLiteral("readings.csv");
    QTest::newRow("snapshot") << QStringLiteral("snapshot.png");
}

// A disk that fills while a file is replaced: the write says it failed, and
// the file is the one written before, whole, with nothing left beside it.
void TestRecording::fullDiskReplacesNothing()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    // The file's kind of content, larger with each `round`.
    const auto write = [&](int round) {
        if (name.endsWith(QStringLiteral(".ini"))) {
            SettingsFile::Values v;
            v.videoFile = QStringLiteral("/videos/") + QString(round * 200, QLatin1Char('v'));
            return SettingsFile(path).save(v);
        }
        if (name.endsWith(QStringLiteral(".csv"))) {
            ReadingLog log;
            for (int k = 0; k < round * 50; ++k) {
                TimedReading r;
                r.seconds = k / 30.0;
                r.readings = {Reading()};
                r.readings[0].value = 0.5;
                log.add(r);
            }
            return log.writeCsv(path);
        }
        QImage picture(64 * round, 48 * round, QImage::Format_RGB888);
        picture.fill(QColor(30, 60, 90));
        return Snapshot::save(picture, path);
    };
    QVERIFY(write(1));
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    QVERIFY(old.size() > 100);

    QCOMPARE(underFileSizeLimit(100, [&] { return write(2); }), std::optional<bool>(false));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestRecording::unplayableFileChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QStringLiteral("gone.avi") << QStringLiteral("does not exist");
    QTest::newRow("folder") << QStringLiteral("afolder") << QStringLiteral("is a folder");
    QTest::newRow("not a video") << QStringLiteral("plain.txt") << QStringLiteral("cannot be played");
}

// A file that does not play leaves the run going, the readings, and the
// file chosen before as they were, and names itself.
void TestRecording::unplayableFileChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    QDir(dir.path()).mkpath(QStringLiteral("afolder"));
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a film\n");
    plain.close();

    TestSettingsFile settings;
    QByteArray ini = chartSettings();
    ini.replace("VIDEO_LOOP=0", "VIDEO_LOOP=1");
    settings.write(ini);
    MainWindow w;
    QVERIFY(w.playVideoFile(sweepPath));
    QTRY_VERIFY(w.readings().size() > 3);
    const QString path = dir.filePath(name);
    QVERIFY(!w.playVideoFile(path));
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)) && message.contains(why), qPrintable(message));
    QVERIFY(MainWindowProbe::running(w));
    const qint64 before = w.readings().size();
    QTRY_VERIFY(w.readings().size() > before); // the same run goes on
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/VIDEO_FILE")).toString(), QFileInfo(sweepPath).absoluteFilePath());
}

// A picture whose header reads but whose pixels do not decode gets as far
// as its run, which then ends and names it.
void TestRecording::damagedPictureIsSaid()
{
    const QString path = dir.filePath(QStringLiteral("damaged.png"));
    QVERIFY(writeDamagedPicture(path));
    TestSettingsFile settings;
    settings.write(chartSettings());
    MainWindow w;
    QVERIFY(w.playVideoFile(path));
    QTRY_VERIFY(!MainWindowProbe::running(w));
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)) && message.contains(QStringLiteral("cannot be played")),
             qPrintable(message));
    QCOMPARE(w.readings().size(), 0);
}

// The simulated camera at 5 fps, where neighbouring frames differ in focus
// by more than the codec loses.
QByteArray simulatedCameraSettings(const QRect &measure = focusChart().measureArea)
{
    return chartSettings(measure)
        .replace("DEVICE_NO=-1", "DEVICE_NO=" + QByteArray::number(simulatedCameraNo))
        .replace("FPS=30", "FPS=5");
}

namespace {

// Answers the Setup dialog that opens next: `edit` changes it, then OK.
void answer(std::function<void(setup *)> edit)
{
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, edit] {
        auto *dialog = qobject_cast<setup *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->deleteLater();
        edit(dialog);
        dialog->findChild<QPushButton *>("pshOK")->click();
    });
    poll->start(20);
}

} // namespace

// A run recorded from its first frame plays back later with the areas it
// was measured with, even after the areas in use changed: the same number
// of readings, each within the codec's loss of the live one, the best at
// the same frame.
void TestRecording::recordAndReplay()
{
    TestSettingsFile settings;
    settings.write(simulatedCameraSettings());
    const QString take = dir.filePath(QStringLiteral("take.avi"));
    QVector<Reading> live;
    qint64 frames = 0;
    QRect recordedSecond;
    {
        MainWindow w;
        // A second area, as added on the bench, with the first named.
        w.addArea();
        QVERIFY(w.startRecording(take));
        QVERIFY(MainWindowProbe::running(w));
        QVERIFY(w.recording());
        // Red while recording, whatever the status bar says meanwhile.
        auto *record = w.findChild<QPushButton *>(QStringLiteral("pshRecord"));
        QCOMPARE(mostCommonColor(record), QColor(190, 0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(w.readings().size() >= 12, 20000);
        w.on_pshStop_clicked();
        QVERIFY(!w.recording());
        QCOMPARE(mostCommonColor(record), mostCommonColor(w.findChild<QPushButton *>(QStringLiteral("pshFiles"))));
        frames = w.readings().size();
        QCOMPARE(w.statusBar()->currentMessage(),
                 QStringLiteral("Recorded %1 frames to %2.").arg(frames).arg(QDir::toNativeSeparators(take)));
        w.readings().forEach([&](const ReadingLog::Entry &e) {
            live.append(e.reading);
            return true;
        });

        // Beside the film: the areas it was measured with, at its frame size.
        SettingsFile beside(SettingsFile::areasFilePath(take));
        QCOMPARE(SettingsFile::areasFilePath(take), dir.filePath(QStringLiteral("take.areas.ini")));
        const SettingsFile::Values recorded = beside.load();
        QVERIFY(beside.complete());
        QCOMPARE(recorded.areas.measures[0].place.rect, focusChart().measureArea);
        QCOMPARE(recorded.areas.measures.size(), 2);
        recordedSecond = recorded.areas.measures[1].place.rect;
        QCOMPARE(recorded.frameRate, 5);

    }

    // Played in a window whose areas lie elsewhere, as on another machine.
    settings.write(simulatedCameraSettings(QRect(10, 300, 100, 100)));
    MainWindow w;
    QCOMPARE(settings.value(QStringLiteral("MTF/AREA")).toRect(), QRect(10, 300, 100, 100));

    QVERIFY(w.playVideoFile(take));
    QVERIFY2(w.statusBar()->currentMessage().contains(QStringLiteral("take.areas.ini")),
             qPrintable(w.statusBar()->currentMessage()));
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);
    QCOMPARE(w.readings().size(), frames);
    // The second area came with the film, with an overlay of its own; the
    // settings keep the operator's own areas meanwhile.
    QCOMPARE(w.findChildren<QAction *>(QStringLiteral("actRemoveArea")).size(), 1);
    QCOMPARE(settings.value(QStringLiteral("MTF/AREA")).toRect(), QRect(10, 300, 100, 100));
    QVERIFY(!settings.keys().contains(QStringLiteral("MTF/AREA_2")));
    QVector<Reading> replayed;
    w.readings().forEach([&](const ReadingLog::Entry &e) {
        replayed.append(e.reading);
        return true;
    });
    int bestLive = -1, bestReplayed = -1;
    double worst = 0;
    for (int i = 0; i < live.size(); ++i) {
        QCOMPARE(replayed[i].state(), live[i].state());
        if (live[i].hasValue())
            worst = std::max(worst, std::fabs(replayed[i].value - live[i].value));
        if (live[i].state() == Reading::State::Valid && (bestLive < 0 || live[i].value > live[bestLive].value))
            bestLive = i;
        if (replayed[i].state() == Reading::State::Valid
            && (bestReplayed < 0 || replayed[i].value > replayed[bestReplayed].value))
            bestReplayed = i;
    }
    qInfo("replayed values differ from the live ones by at most %.5f", worst);
    QVERIFY2(worst < 0.003, qPrintable(QString::number(worst)));
    QVERIFY(bestLive >= 0);
    QCOMPARE(bestReplayed, bestLive);
    QCOMPARE(settings.value(QStringLiteral("MTF/AREA")).toRect(), QRect(10, 300, 100, 100));
}

// The operator's own areas are kept aside while a recording plays with its
// own, across a restart, and come back when Setup picks the camera again.
void TestRecording::ownAreasComeBack()
{
    TestSettingsFile settings;
    settings.write(simulatedCameraSettings());
    const QString take = dir.filePath(QStringLiteral("own.avi"));
    {
        MainWindow w;
        w.addArea();
        QVERIFY(w.startRecording(take));
        QTRY_VERIFY_WITH_TIMEOUT(w.readings().size() >= 4, 20000);
        w.on_pshStop_clicked();
    }
    settings.write(simulatedCameraSettings(QRect(13, 301, 97, 71)));
    {
        MainWindow w;
        QVERIFY(w.playVideoFile(take));
        QCOMPARE(w.findChildren<QAction *>(QStringLiteral("actRemoveArea")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);
    }
    QCOMPARE(settings.value(QStringLiteral("MTF/AREA")).toRect(), QRect(13, 301, 97, 71));
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/USE_VIDEO_FILE")).toInt(), 1);

    // Started again, the recording still plays with its areas.
    MainWindow w;
    QCOMPARE(w.findChildren<QAction *>(QStringLiteral("actRemoveArea")).size(), 1);
    answer([](setup *dialog) {
        dialog->findChild<QComboBox *>("cboDevice")->setCurrentIndex(int(cameraDescriptions().size()) - 1);
    });
    w.on_pshSetup_clicked();
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/USE_VIDEO_FILE")).toInt(), 0);
    QCOMPARE(w.findChildren<QAction *>(QStringLiteral("actRemoveArea")).size(), 0);
    QCOMPARE(settings.value(QStringLiteral("MTF/AREA")).toRect(), QRect(13, 301, 97, 71));
    w.on_pshStop_clicked();
}

// The run goes on, unrecorded, and says where and why.
void TestRecording::recordingToAnUnwritablePlace()
{
    TestSettingsFile settings;
    settings.write(simulatedCameraSettings());
    MainWindow w;
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    w.on_pshStart_clicked();
    QVERIFY(MainWindowProbe::running(w));
    const QString bad = dir.filePath(QStringLiteral("plain.txt/take.avi"));
    QVERIFY(!w.startRecording(bad));
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.contains(QDir::toNativeSeparators(bad)) && message.contains(QStringLiteral("without recording")),
             qPrintable(message));
    QVERIFY(!w.recording());
    QVERIFY(MainWindowProbe::running(w));
    const qint64 before = w.readings().size();
    QTRY_VERIFY_WITH_TIMEOUT(w.readings().size() > before, 5000);
    QVERIFY(!QFileInfo::exists(SettingsFile::areasFilePath(bad)));
}

// Every command has a key and a visible control: the Files menu, or the
// Record button; no key is taken twice.
void TestRecording::commandsHaveKeysAndButtons()
{
    TestSettingsFile settings;
    MainWindow w;
    auto *files = w.findChild<QPushButton *>(QStringLiteral("pshFiles"));
    QVERIFY(files && files->menu());
    const struct {
        const char *action;
        const char *key;
    } commands[] = {
        {"actSaveReadings", "Ctrl+S"},
        {"actSnapshot", "Ctrl+P"},
        {"actPlayFile", "Ctrl+O"},
        {"actVideoLoop", "Ctrl+L"},
        {"actRecord", "Ctrl+Shift+R"},
    };
    for (const auto &c : commands) {
        auto *action = w.findChild<QAction *>(QLatin1String(c.action));
        QVERIFY2(action, c.action);
        QCOMPARE(action->shortcut().toString(), QLatin1String(c.key));
        QVERIFY(w.actions().contains(action));
        QCOMPARE(files->menu()->actions().contains(action), QByteArray(c.action) != "actRecord");
    }
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("pshRecord"))->toolTip().contains(QStringLiteral("Ctrl+Shift+R")));

    QStringList keys;
    for (const QShortcut *s : w.findChildren<QShortcut *>())
        keys << s->key().toString();
    for (const QAction *a : w.findChildren<QAction *>())
        if (!a->shortcut().isEmpty())
            keys << a->shortcut().toString();
    QCOMPARE(keys.removeDuplicates(), 0);

    // The loop choice, from its key, is kept.
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actVideoLoop"))->isChecked());
    w.toggleVideoLoop();
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("actVideoLoop"))->isChecked());
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/VIDEO_LOOP")).toInt(), 0);
}

// A film cut short ends with how many of its frames were read of how many
// its header names; a whole one says nothing of the kind.
void TestRecording::cutFilmIsSaid()
{
    TestSettingsFile settings;
    settings.write(chartSettings());
    const QString cut = dir.filePath(QStringLiteral("cut.avi"));
    QFile::remove(cut);
    QVERIFY(QFile::copy(sweepPath, cut));
    QFile file(cut);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 2));
    file.close();
    for (const QString &path : {sweepPath, cut}) {
        MainWindow w;
        QVERIFY(w.playVideoFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().startsWith("End of"), 10000);
        const QString said = w.statusBar()->currentMessage();
        if (path == sweepPath) {
            QVERIFY2(!said.contains("cut short"), qPrintable(said));
        } else {
            QVERIFY2(said.contains(QStringLiteral("of the %1 frames its header names were read").arg(sweepFrames)),
                     qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("Only %1 ").arg(w.readings().size())), qPrintable(said));
        }
    }
}

QTEST_MAIN(TestRecording)
// Setup's camera list offers the file as well: chosen there, played once,
// it runs to its end and the choice is kept; a camera picked in Setup later
// takes its place again.
void TestRecording::fileChosenInSetup()
{
    TestSettingsFile settings;
    settings.write(chartSettings());
    MainWindow w;

    answer([this](setup *dialog) { dialog->setVideoFile(sweepPath, false, true); });
    w.on_pshSetup_clicked();
    QVERIFY(MainWindowProbe::running(w));
    QVERIFY(w.windowTitle().contains(QStringLiteral("sweep.avi")));
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/USE_VIDEO_FILE")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/VIDEO_LOOP")).toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::running(w), 20000);
    QCOMPARE(w.readings().size(), qint64(sweepFrames));

    // The dialog shows the file it plays; the simulated camera replaces it.
    answer([](setup *dialog) {
        QComboBox *device = dialog->findChild<QComboBox *>("cboDevice");
        // The box is too narrow for "Video file, once: " and the name.
        QCOMPARE(device->currentText(), QStringLiteral("Once: sweep.avi"));
        device->setCurrentIndex(int(cameraDescriptions().size()) - 1);
    });
    w.on_pshSetup_clicked();
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/USE_VIDEO_FILE")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("SYSTEM/DEVICE_NO")).toInt(), simulatedCameraNo);
}

#include "tst_recording.moc"
