// lumivex-measure: the window's measurement without the window. It reads the
// window's settings (never writing them), measures every frame of a file, a
// camera or the simulated camera through the same session the window runs,
// and prints one line per reading on standard output.
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "cli/LineOutput.h"
#include "cli/Options.h"
#include "cli/ReadingFormat.h"
#include "cli/TestCommands.h"
#include "records/RecordStore.h"
#include "records/TestRun.h"
#include "session/Session.h"
#include "session/TerminationSignals.h"
#include "station/CommandServer.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

constexpr int exitInput = 1;
constexpr int exitUsage = 2;

void say(const QString &text)
{
    std::fprintf(stderr, "lumivex-measure: %s\n", qPrintable(text));
}

QString lastError()
{
    return QStringLiteral("cannot write the readings: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The window's name: its settings folder is the one read here.
    QCoreApplication::setApplicationName(QStringLiteral("Lumivex"));
    // A reader that leaves (| head -1) ends the run at the next write.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    QString error;
    if (!Options::parse(QCoreApplication::arguments().mid(1), &options, &error)) {
        say(error);
        std::fputs(qPrintable(Options::usage()), stderr);
        return exitUsage;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? qPrintable(Options::helpText()) : "lumivex-measure " LUMIVEX_VERSION "\n", stdout);
        return 0;
    }
    SettingsFile::Values settings;
    QStringList unused;
    QString settingsFile;
    if (!options.loadSettings(&settings, &unused, &error, &settingsFile)) {
        say(error);
        return exitInput;
    }
    if (!unused.isEmpty())
        say(QStringLiteral("the settings' %1 cannot be used here; their defaults are used instead")
                .arg(unused.join(QStringLiteral(", "))));
    if (options.results)
        return TestCommands::listResults(options, settings, settingsFile);
    FileCamera::Header header;
    if (options.source == Options::SourceKind::File && !FileCamera::readHeader(options.file, &header, &error)) {
        say(error);
        return exitInput;
    }
    if (!options.testSerial.isEmpty()) {
        const int code = TestCommands::runTest(options, settings, settingsFile);
        if (Capture::loopsRunning() > 0) {
            std::fflush(nullptr);
            ::_exit(code);
        }
        return code;
    }
    LineOutput output;
    if (!output.open(options.outputPath, &error)) {
        say(error);
        return exitInput;
    }

    Session session;
    session.setPaced(false);
    // As the window plays it: a recording brings the areas it was measured
    // with, unless settings were named.
    session.setRecordedAreasUsed(options.settingsPath.isEmpty());
    session.setSettings(settings);
    session.setFinding(options.find);

    // --listen: the controller's commands and the line's broker instead of
    // lines on standard output, until Ctrl+C.
    std::unique_ptr<RecordStore> store; // with --listen: where the tests' records go
    std::unique_ptr<TestRun> tests;
    StationLink station(&session);
    const bool serving = !options.listen.isEmpty();
    bool quitting = false;
    if (serving) {
        if (!station.start(settings.station, options.listen, options.settingsFilePath(), &error)) {
            say(error);
            return exitInput;
        }
        QObject::connect(&station, &StationLink::message, &app, say);
        // A unit's test on command, its record kept and published as the
        // window's are.
        store = std::make_unique<RecordStore>(RecordStore::targetFor(settings.test.results, options.settingsFilePath()));
        if (store->open(&error)) {
            tests = std::make_unique<TestRun>(&session, store.get());
            station.serveTests(tests.get());
        } else {
            say(error + QStringLiteral("; the station runs no unit's tests"));
        }
        const QJsonObject listening{{QStringLiteral("listening"), station.commands()->address().text()}};
        output.write(QJsonDocument(listening).toJson(QJsonDocument::Compact) + '\n');
    }

    int exitCode = 0;
    qint64 frames = 0;
    bool ended = false;
    const bool progress = options.source == Options::SourceKind::File && ::isatty(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgressMs = -1000;
    const auto finish = [&](int code) {
        if (!std::exchange(ended, true)) {
            exitCode = code;
            session.stop();
        }
    };
    const auto showProgress = [&](const char *end) {
        std::fprintf(stderr, "\r%lld of %lld frames%s", qlonglong(frames), qlonglong(header.frames), end);
    };

    if (options.format == Options::Format::Csv
        && !output.write(ReadingLog::csvHeader(ReadingLog::columnNames(session.areas()).mid(1)))) {
        say(lastError());
        return exitInput;
    }
    QObject::connect(&session, &Session::readingAdded, &app, [&](const TimedReading &reading, const QVector<double> &bests) {
        if (ended || serving)
            return;
        if (!output.write(options.format == Options::Format::Jsonl
                              ? ReadingFormat::jsonLine(reading, bests, session.areas(), settings.pixelPitchUm, options.curves,
                                                        header.size.isEmpty() ? session.acceptedSize() : header.size)
                                    + '\n'
                              : ReadingFormat::csvLine(reading, bests, session.readings().source()))) {
            // A reader that left is an ordinary end of a stream.
            if (errno != EPIPE)
                say(lastError());
            finish(errno == EPIPE ? 0 : exitInput);
            return;
        }
        if (reading.frame >= 0)
            ++frames;
        if (progress && clock.elapsed() - lastProgressMs >= 250) {
            lastProgressMs = clock.elapsed();
            showProgress(qPrintable(QStringLiteral(", %1 frames/s ").arg(double(frames) * 1000.0 / double(lastProgressMs), 0, 'f', 1)));
        }
        if ((options.frames > 0 && frames >= options.frames) || (options.seconds > 0 && reading.sourceSeconds >= options.seconds))
            finish(0);
    });
    QObject::connect(&session, &Session::runStopped, &app, [&] {
        ended = true;
        if (progress)
            showProgress("\n");
        if (!serving || quitting)
            app.exit(exitCode);
    });
    QObject::connect(&session, &Session::message, &app, say);
    // A file whose first frame does not decode after all.
    QObject::connect(&session, &Session::startFailed, &app, [&] {
        say(session.startError().text);
        if (!serving)
            finish(exitInput);
    });
    QObject::connect(&session, &Session::sourceEnded, &app, [](qint64 framesRead, qint64 framesInHeader) {
        if (framesInHeader > framesRead)
            say(QStringLiteral("only %1 of the %2 frames the file's header names were read: the file is cut short")
                    .arg(framesRead)
                    .arg(framesInHeader));
    });
    QObject::connect(&session, &Session::frameTypeRefused, &app, [](const QString &type) {
        say(QStringLiteral("the camera delivers frames of type %1, which cannot be measured").arg(type));
    });
    onTerminationSignals(&app, [&] {
        quitting = true;
        if (serving && session.state() == Session::State::Idle)
            app.exit(0);
        else if (serving)
            session.stop();
        else
            finish(0);
    });
    // A camera that delivers nothing still ends at its time.
    if (options.seconds > 0 && options.source != Options::SourceKind::File)
        QTimer::singleShot(int(qMin(options.seconds * 1000.0, 2.0e9)), &app, [&] { finish(0); });

    if (session.start() != Session::Start::Started) {
        const Session::StartError &why = session.startError();
        if (why.kind == Session::StartError::DeviceOpen || why.kind == Session::StartError::NoCamera)
            say(QStringLiteral("camera %1 cannot be opened (the camera list: %2)")
                    .arg(options.cameraRow)
                    .arg(cameraDescriptions().join(QStringLiteral(", "))));
        else
            say(why.text);
        return exitInput;
    }
    const int code = app.exec();
    // A camera stuck in a read must not keep the process, and the camera, alive.
    if (Capture::loopsRunning() > 0) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
