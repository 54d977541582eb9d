/*
 * Turns the argument list into an Options, and that Options into the settings values a run starts
 * from. parse fills the fields in order and stops at the first check that fails, leaving *error
 * set and the struct partly filled. Help, version and --results return early, so --frames,
 * --seconds and SOURCE are examined only for a measurement or a test. loadSettings relies on a
 * parsed Options: it reads the settings file, then lays the chosen source over what the file said.
 */
#include "cli/Options.h"

#include "capture/CameraList.h"
#include "records/RecordStore.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// The third argument, a value's name, is what makes the parser expect a value; options without one
// are plain switches. parse uses these same objects to register and to look up, so each name is
// spelt once.
const QCommandLineOption settingsOption(QStringLiteral("settings"), QString(), QStringLiteral("FILE"));
const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("jsonl|csv"));
const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
const QCommandLineOption framesOption(QStringLiteral("frames"), QString(), QStringLiteral("N"));
const QCommandLineOption secondsOption(QStringLiteral("seconds"), QString(), QStringLiteral("S"));
const QCommandLineOption curveOption(QStringLiteral("curve"));
const QCommandLineOption findOption(QStringLiteral("find"));
const QCommandLineOption listenOption(QStringLiteral("listen"), QString(), QStringLiteral("ADDRESS:PORT"));
const QCommandLineOption testOption(QStringLiteral("test"), QString(), QStringLiteral("SERIAL"));
const QCommandLineOption resultsOption(QStringLiteral("results"));
const QCommandLineOption serialOption(QStringLiteral("serial"), QString(), QStringLiteral("S"));
const QCommandLineOption sinceOption(QStringLiteral("since"), QString(), QStringLiteral("TIME"));
const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
const QCommandLineOption versionOption(QStringLiteral("version"));

// The option's name as typed on the command line.
QString typed(const QString &name)
{
    // The parser reports unknown names without their dashes: "x" becomes "-x" and "frame" becomes
    // "--frame".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString Options::usage()
{
    return QStringLiteral("usage: lumivex-measure [--settings FILE] [--format jsonl|csv] [--output FILE] "
                          "[--frames N] [--seconds S] [--curve] [--find] [--listen ADDRESS:PORT] SOURCE\n"
                          "       lumivex-measure --test SERIAL [--settings FILE] SOURCE\n"
                          "       lumivex-measure --results [--settings FILE] [--serial S] [--since TIME] [--format jsonl|csv]\n"
                          "SOURCE: a video file or picture, camera:N (row N of the camera list), or simulated\n");
}

QString Options::helpText()
{
    return usage()
           + QStringLiteral(
               "Measures every frame with the areas of the settings (the window's, or --settings FILE)\n"
               "and prints one line per frame: JSON (jsonl, the default) or the window's readings CSV.\n"
               "Files are measured as fast as they decode; cameras until --frames, --seconds or Ctrl+C.\n"
               "--curve adds each edge area's whole MTF curve to its JSON entry.\n"
               "--find measures every edge of the chart's slanted squares, found in each frame, in place\n"
               "of the settings' areas (JSON lines only); each entry adds its rect, center, orientation\n"
               "(sagittal or tangential) and field height.\n"
               "--listen serves the station's command channel (JSON lines over TCP) and publishes to the\n"
               "settings' [STATION] MQTT broker instead of printing; it runs until Ctrl+C.\n"
               "--test SERIAL judges the next frames against the settings' [TEST] limits, stores the record\n"
               "and prints it as one JSON line. --results prints the stored records, oldest first\n"
               "(--since takes ISO 8601: 2026-12-18 or 2026-12-18T08:00:00Z).\n"
               "Exit status: 0 done (a test: pass), 3 a test's fail, 1 a source, settings file or record\n"
               "store that cannot be used, 2 bad arguments.\n");
}

bool Options::parse(const QStringList &arguments, Options *o, QString *error)
{
    *o = Options();
    // QCommandLineParser skips the first entry as the program's name, so parse puts one in front
    // of arguments that come without it; otherwise the first real argument would be lost.
    QCommandLineParser parser;
    parser.addOptions({settingsOption, formatOption, outputOption, framesOption, secondsOption, curveOption,
                       findOption, listenOption, testOption, resultsOption, serialOption, sinceOption, helpOption, versionOption});
    // This only describes SOURCE to the parser, which enforces no count; the number of sources is
    // checked further down.
    parser.addPositionalArgument(QStringLiteral("SOURCE"), QString());
    // parse(), not process(): a usage error is said here and exits with 2.
    if (!parser.parse(QStringList{QStringLiteral("lumivex-measure")} + arguments)) {
        // An empty list means another kind of failure, such as an option without its value, and
        // then the parser's own text is used.
        const QStringList unknown = parser.unknownOptionNames();
        *error = unknown.isEmpty() ? parser.errorText()
                                   : QStringLiteral("unknown option %1").arg(typed(unknown.first()));
        return false;
    }
    // These two win over every check below, so --help beside a bad --format still succeeds. An
    // unknown option has already failed above.
    o->help = parser.isSet(helpOption);
    o->version = parser.isSet(versionOption);
    if (o->help || o->version)
        return true;
    // value() is empty for an option that was not given, which is what the empty defaults of these
    // fields mean. An explicit empty value therefore counts as not given.
    o->settingsPath = parser.value(settingsOption);
    o->outputPath = parser.value(outputOption);
    o->curves = parser.isSet(curveOption);
    o->listen = parser.value(listenOption);
    // Guarded by isSet, because the empty value of an absent option would be refused as a format;
    // without the option Jsonl stays. The comparison is case-sensitive.
    if (parser.isSet(formatOption)) {
        const QString format = parser.value(formatOption);
        if (format != QLatin1String("jsonl") && format != QLatin1String("csv")) {
            *error = QStringLiteral("--format takes jsonl or csv, not %1").arg(format);
            return false;
        }
        // Has to be settled before the --find and --test checks below, which both refuse Csv.
        o->format = format == QLatin1String("csv") ? Format::Csv : Format::Jsonl;
    }
    o->find = parser.isSet(findOption);
    // The CSV's columns are the settings' areas; found edges come and go.
    if (o->find && o->format == Format::Csv) {
        *error = QStringLiteral("--find writes JSON lines only, not --format csv");
        return false;
    }
    o->results = parser.isSet(resultsOption);
    if (parser.isSet(testOption)) {
        // Trimmed before the check, so a serial of blanks is refused too. A non-empty testSerial
        // is what later selects the test, so an empty one would silently turn into a plain
        // measurement.
        o->testSerial = parser.value(testOption).trimmed();
        if (o->testSerial.isEmpty()) {
            *error = QStringLiteral("--test takes a serial number, not an empty one");
            return false;
        }
        if (o->results || o->format == Format::Csv) {
            *error = QStringLiteral("--test prints its record as JSON and goes with neither --results nor --format csv");
            return false;
        }
    }
    // Refused rather than ignored, so nobody takes an ordinary run for a filtered one.
    if ((parser.isSet(serialOption) || parser.isSet(sinceOption)) && !o->results) {
        *error = QStringLiteral("--serial and --since go with --results");
        return false;
    }
    // From here --results leaves without reaching the source checks: source keeps its default File
    // with an empty file name, and --frames or --seconds are not looked at.
    if (o->results) {
        o->serialFilter = parser.value(serialOption);
        if (parser.isSet(sinceOption)) {
            // An empty result means the text was no usable time. It must fail here, since an empty
            // sinceUtc is also the state without --since and the filter would vanish unnoticed.
            o->sinceUtc = RecordStore::utcTime(parser.value(sinceOption));
            if (o->sinceUtc.isEmpty()) {
                *error = QStringLiteral("--since takes an ISO 8601 time or date, not %1").arg(parser.value(sinceOption));
                return false;
            }
        }
        if (!parser.positionalArguments().isEmpty()) {
            *error = QStringLiteral("--results takes no SOURCE");
            return false;
        }
        return true;
    }
    bool ok = true;
    if (parser.isSet(framesOption)) {
        // ok turns false for text, fractions and numbers beyond 64 bits. Zero is refused as well,
        // because the run applies the limit only when it is above 0, so 0 would mean no limit.
        o->frames = parser.value(framesOption).toLongLong(&ok);
        if (!ok || o->frames < 1) {
            *error = QStringLiteral("--frames takes a whole number of at least 1, not %1").arg(parser.value(framesOption));
            return false;
        }
    }
    if (parser.isSet(secondsOption)) {
        o->seconds = parser.value(secondsOption).toDouble(&ok);
        if (!ok || !std::isfinite(o->seconds) || o->seconds <= 0) {
            *error = QStringLiteral("--seconds takes a number above 0, not %1").arg(parser.value(secondsOption));
            return false;
        }
    }
    const QStringList sources = parser.positionalArguments();
    if (sources.size() != 1) {
        *error = sources.isEmpty() ? QStringLiteral("no SOURCE given") : QStringLiteral("more than one SOURCE given");
        return false;
    }
    const QString &source = sources.first();
    // Only this exact spelling selects the simulated camera; "Simulated" falls through to a file
    // name. A file really called simulated can be given as ./simulated.
    if (source == QLatin1String("simulated")) {
        o->source = SourceKind::Simulated;
    } else if (source.startsWith(QLatin1String("camera:"))) {
        // Skips the seven characters of "camera:", so "camera:2" gives row 2, while "camera:"
        // leaves an empty text that fails the conversion. Whether the row exists is not checked
        // here.
        o->cameraRow = source.mid(7).toInt(&ok);
        if (!ok || o->cameraRow < 0) {
            *error = QStringLiteral("camera:N takes a row of the camera list, 0 or more, not %1").arg(source);
            return false;
        }
        o->source = SourceKind::Camera;
    } else {
        // Anything else is taken as a path, without a look at the disk.
        o->source = SourceKind::File;
        o->file = source;
    }
    return true;
}

QString Options::settingsFilePath() const
{
    // Must follow the same rule as the *settingsFile set in loadSettings, so that both name one
    // file.
    return settingsPath.isEmpty() ? SettingsFile::forProgram().writePath() : settingsPath;
}

bool Options::loadSettings(SettingsFile::Values *values, QStringList *unused, QString *error, QString *settingsFile) const
{
    // Only a file named by the user has to exist and open; the program's own file skips these
    // checks.
    if (!settingsPath.isEmpty()) {
        const QFileInfo info(settingsPath);
        if (!info.exists()) {
            *error = QStringLiteral("the settings file %1 does not exist").arg(QDir::toNativeSeparators(settingsPath));
            return false;
        }
        // Opening it tests the permission, and isFile() rules out a directory. The probe closes at
        // the end of this block, before the settings are loaded.
        QFile probe(settingsPath);
        if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the settings file %1 cannot be read").arg(QDir::toNativeSeparators(settingsPath));
            return false;
        }
    }
    SettingsFile settings = settingsPath.isEmpty() ? SettingsFile::forProgram() : SettingsFile(settingsPath);
    // Set before load(), so that the loading itself is already bound by it.
    settings.setReadOnly(true);
    SettingsFile::Values v = settings.load();
    // Catches a file that opened but could not be read as settings, and the program's own file,
    // which had no probe. *values is assigned only at the end, so a failure leaves the caller's
    // values untouched.
    if (!settings.unreadablePath().isEmpty()) {
        *error = QStringLiteral("%1 cannot be read as settings").arg(QDir::toNativeSeparators(settings.unreadablePath()));
        return false;
    }
    *unused = settings.rejectedKeys();
    if (settingsFile)
        *settingsFile = settingsPath.isEmpty() ? settings.writePath() : settingsPath;
    // Measured in grey, from the source asked for; a file plays once, as
    // fast as it decodes.
    v.displayMode = 0;
    // Written for each kind of source, since the file read may have the other choice stored.
    v.useVideoFile = source == SourceKind::File;
    if (source == SourceKind::File) {
        v.videoFile = file;
        v.videoLoop = false;
    } else {
        // The row counts within the camera list, not by device number, so it is converted using
        // the list's length at this moment.
        v.deviceNo = source == SourceKind::Camera ? cameraDeviceNo(cameraRow, availableCameraEntries().size())
                                                  : simulatedCameraNo;
    }
    *values = v;
    return true;
}
