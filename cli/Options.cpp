#include "cli/Options.h"

#include <cmath>

const char *Options::usage()
{
    return "usage: lumivex-measure [--settings FILE] [--format jsonl|csv] [--output FILE] "
           "[--frames N] [--seconds S] SOURCE\n"
           "SOURCE: a video file or picture, camera:N (row N of the camera list), or simulated\n";
}

bool Options::parse(const QStringList &arguments, Options *o, QString *error)
{
    *o = Options();
    QStringList sources;
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // --name=value and --name value alike.
        QString value;
        bool inlineValue = false;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            value = arg.section(QLatin1Char('='), 1);
            arg = arg.section(QLatin1Char('='), 0, 0);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o->help = true;
        } else if (arg == QLatin1String("--version")) {
            o->version = true;
        } else if (arg == QLatin1String("--settings")) {
            if (!takeValue())
                return false;
            o->settingsPath = value;
        } else if (arg == QLatin1String("--output")) {
            if (!takeValue())
                return false;
            o->outputPath = value;
        } else if (arg == QLatin1String("--format")) {
            if (!takeValue())
                return false;
            if (value == QLatin1String("jsonl"))
                o->format = Format::Jsonl;
            else if (value == QLatin1String("csv"))
                o->format = Format::Csv;
            else {
                *error = QStringLiteral("--format takes jsonl or csv, not %1").arg(value);
                return false;
            }
        } else if (arg == QLatin1String("--frames")) {
            if (!takeValue())
                return false;
            bool ok = false;
            o->frames = value.toLongLong(&ok);
            if (!ok || o->frames < 1) {
                *error = QStringLiteral("--frames takes a whole number of at least 1, not %1").arg(value);
                return false;
            }
        } else if (arg == QLatin1String("--seconds")) {
            if (!takeValue())
                return false;
            bool ok = false;
            o->seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(o->seconds) || o->seconds <= 0) {
                *error = QStringLiteral("--seconds takes a number above 0, not %1").arg(value);
                return false;
            }
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            sources << arg;
        }
    }
    if (o->help || o->version)
        return true;
    if (sources.size() != 1) {
        *error = sources.isEmpty() ? QStringLiteral("no SOURCE given") : QStringLiteral("more than one SOURCE given");
        return false;
    }
    const QString &source = sources.first();
    if (source == QLatin1String("simulated")) {
        o->source = SourceKind::Simulated;
    } else if (source.startsWith(QLatin1String("camera:"))) {
        bool ok = false;
        o->cameraRow = source.mid(7).toInt(&ok);
        if (!ok || o->cameraRow < 0) {
            *error = QStringLiteral("camera:N takes a row of the camera list, 0 or more, not %1").arg(source);
            return false;
        }
        o->source = SourceKind::Camera;
    } else {
        o->source = SourceKind::File;
        o->file = source;
    }
    return true;
}
