// lumivex-measure: the window's measurement without the window. It reads the
// window's settings (never writing them), measures every frame of a file, a
// camera or the simulated camera through the same session the window runs,
// and prints one line per reading on standard output.
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "capture/FileCamera.h"
#include "cli/Options.h"
#include "cli/ReadingFormat.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "session/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int exitInput = 1;
constexpr int exitUsage = 2;

void say(const QString &text)
{
    std::fprintf(stderr, "lumivex-measure: %s\n", qPrintable(text));
}

// Where the readings go, a line at a time, each flushed at once so that a
// script reading the pipe gets every reading as it is measured.
class Output
{
public:
    bool open(const QString &path, QString *error)
    {
        if (path.isEmpty()) {
            file = stdout;
            return true;
        }
        file = std::fopen(QFile::encodeName(path).constData(), "w");
        if (!file) {
            *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path),
                                                                QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        owned = true;
        return true;
    }
    ~Output()
    {
        if (owned)
            std::fclose(file);
    }
    // False once a write failed; errno then says why (EPIPE: the reader left).
    bool write(const QByteArray &line)
    {
        errno = 0;
        return std::fwrite(line.constData(), 1, size_t(line.size()), file) == size_t(line.size())
               && std::fflush(file) == 0;
    }

private:
    std::FILE *file = nullptr;
    bool owned = false;
};

// The settings the window would use, read without writing anything; a file
// that cannot be had is a failure of the input.
bool readSettings(const QString &path, SettingsFile::Values *values, QString *error)
{
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (!info.exists()) {
            *error = QStringLiteral("the settings file %1 does not exist").arg(QDir::toNativeSeparators(path));
            return false;
        }
        QFile probe(path);
        if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the settings file %1 cannot be read").arg(QDir::toNativeSeparators(path));
            return false;
        }
    }
    SettingsFile file = path.isEmpty() ? SettingsFile::forProgram() : SettingsFile(path);
    file.setReadOnly(true);
    *values = file.load();
    if (!file.unreadablePath().isEmpty()) {
        *error = QStringLiteral("%1 cannot be read as settings").arg(QDir::toNativeSeparators(file.unreadablePath()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The window's name: its settings folder is the one read here.
    QCoreApplication::setApplicationName(QStringLiteral("Lumivex"));
    // A reader that leaves (| head -1) ends the run at the next write.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    Options options;
    QString error;
    if (!Options::parse(arguments, &options, &error)) {
        say(error);
        std::fputs(Options::usage(), stderr);
        return exitUsage;
    }
    if (options.help) {
        std::fputs(Options::usage(), stdout);
        std::fputs("Measures every frame with the areas of the settings (the window's, or --settings FILE)\n"
                   "and prints one line per frame: JSON (jsonl, the default) or the window's readings CSV.\n"
                   "Files are measured as fast as they decode; cameras until --frames, --seconds or Ctrl+C.\n"
                   "Exit status: 0 done, 1 a source or settings file that cannot be read, 2 bad arguments.\n",
                   stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lumivex-measure %s\n", LUMIVEX_VERSION);
        return 0;
    }

    SettingsFile::Values settings;
    if (!readSettings(options.settingsPath, &settings, &error)) {
        say(error);
        return exitInput;
    }

    Session::Source source;
    source.simulatedTilt = settings.simulatedTilt;
    qint64 totalFrames = -1;
    if (options.source == Options::SourceKind::File) {
        FileCamera::Header header;
        if (!FileCamera::readHeader(options.file, &header, &error)) {
            say(error);
            return exitInput;
        }
        const QSize fileSize = header.size;
        totalFrames = header.frames;
        source.file = options.file;
        source.loop = false;
        source.paced = false;
        // As the window plays it: a recording brings the areas it was
        // measured with, unless settings were named.
        SettingsFile::Values recorded;
        if (options.settingsPath.isEmpty() && SettingsFile::recordedWith(options.file, fileSize, &recorded)) {
            settings.areas = recorded.areas;
            settings.areaName = recorded.areaName;
            settings.areaKind = recorded.areaKind;
            settings.moreAreas = recorded.moreAreas;
            settings.frameWidth = fileSize.width();
            settings.frameHeight = fileSize.height();
        }
    } else if (options.source == Options::SourceKind::Camera) {
        source.deviceNo = cameraDeviceNo(options.cameraRow, availableCameraEntries().size());
    } else {
        source.deviceNo = simulatedCameraNo;
    }

    Output output;
    if (!output.open(options.outputPath, &error)) {
        say(error);
        return exitInput;
    }

    Session session;
    session.setSource(source);
    session.setFrameFormat(settings.frameWidth, settings.frameHeight, settings.frameRate);
    session.setCameraControls(settings.controls);
    session.setDisplayMode(Capture::Gray);
    session.setAreas(SettingsFile::areaSet(settings));

    int exitCode = 0;
    qint64 frames = 0;
    bool ended = false;
    const bool progress = options.source == Options::SourceKind::File && ::isatty(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgressMs = -1000;
    const auto finish = [&](int code) {
        if (ended)
            return;
        ended = true;
        exitCode = code;
        session.stop();
    };

    if (options.format == Options::Format::Csv
        && !output.write(ReadingLog::csvHeader(ReadingLog::columnNames(session.areas()).mid(1)))) {
        say(QStringLiteral("cannot write the readings: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return exitInput;
    }
    QObject::connect(&session, &Session::readingAdded, &app,
                     [&](const TimedReading &reading, const QVector<double> &bests) {
                         if (ended)
                             return;
                         const QByteArray line
                             = options.format == Options::Format::Jsonl
                                   ? ReadingFormat::jsonLine(reading, bests, session.areas(), settings.pixelPitchUm) + '\n'
                                   : ReadingFormat::csvLine(reading, bests, session.readings().source());
                         if (!output.write(line)) {
                             // A reader that left is an ordinary end of a stream.
                             if (errno != EPIPE)
                                 say(QStringLiteral("cannot write the readings: %1")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
                             finish(errno == EPIPE ? 0 : exitInput);
                             return;
                         }
                         if (reading.frame >= 0)
                             ++frames;
                         if (progress && clock.elapsed() - lastProgressMs >= 250) {
                             lastProgressMs = clock.elapsed();
                             std::fprintf(stderr, "\r%lld of %lld frames, %.1f frames/s ", qlonglong(frames),
                                          qlonglong(totalFrames),
                                          lastProgressMs > 0 ? double(frames) * 1000.0 / double(lastProgressMs) : 0.0);
                         }
                         if ((options.frames > 0 && frames >= options.frames)
                             || (options.seconds > 0 && reading.sourceSeconds >= options.seconds))
                             finish(0);
                     });
    QObject::connect(&session, &Session::runStopped, &app, [&] {
        ended = true;
        if (progress)
            std::fprintf(stderr, "\r%lld of %lld frames\n", qlonglong(frames), qlonglong(totalFrames));
        app.exit(exitCode);
    });
    QObject::connect(&session, &Session::message, &app, [](const QString &text) { say(text); });
    // A file whose first frame does not decode after all.
    QObject::connect(&session, &Session::startFailed, &app, [&] {
        say(session.startError().text);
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
    onTerminationSignals(&app, [&] { finish(0); });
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
