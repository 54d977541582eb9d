// lumivex-bench: measures the meter, the capture worker, the window's work per
// frame, the whole pipeline at 60 fps, an MJPG camera's large frames through
// it, its memory over an hour's frames, the slanted-edge measurement, films
// played from files, the command line over a film and the chart finder.
// Prints one figure per line as "name: value", then the ratios and a line per
// goal. Run by hand from the build directory:
//   lumivex-bench [--quick] [--only=meter|worker|window|e2e|mjpg|soak|edge|files|measure|chart|station|records]

#include "bench/Benches.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    BenchOptions options;
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = QString::fromLocal8Bit(argv[i] + 7);
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "usage: %s [--quick] [--only=meter|worker|window|e2e|mjpg|soak|edge|files|measure|chart|station|records]\n", argv[0]);
            return 2;
        }
    }

    // The window is measured offscreen unless a platform was asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::pair<const char *, void (*)(Report &, const BenchOptions &)> sections[] = {
        {"meter", benchMeter}, {"worker", benchWorker}, {"window", benchWindow},
        {"e2e", benchEndToEnd}, {"mjpg", benchMjpg}, {"soak", benchSoak}, {"edge", benchEdge}, {"files", benchFiles},
        {"measure", benchMeasure}, {"chart", benchChart}, {"station", benchStation}, {"records", benchRecords},
    };
    bool known = only.isEmpty();
    for (const auto &s : sections)
        known = known || only == QLatin1String(s.first);
    if (!known) {
        std::fprintf(stderr, "unknown section %s\n", qPrintable(only));
        return 2;
    }

    Report report;
    report.text("mode", options.quick ? "quick" : "full");
    for (const auto &[name, run] : sections) {
        if (only.isEmpty() || only == QLatin1String(name))
            run(report, options);
    }
    report.finish();
    return 0;
}
