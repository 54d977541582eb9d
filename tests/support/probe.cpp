// lumivex-probe: answers for scripts that drive the program with xdotool
// (scripts/screenshots.sh), from this build's own code.
//
//   lumivex-probe place SETTINGS WIDTH HEIGHT NAME...
//     One line "x y" per NAME: the centre of the program's child NAME (an
//     object name such as "pshStart", or a class name) in its window of
//     WIDTH x HEIGHT with the settings file SETTINGS, in pixels from the
//     window's top-left corner. Run it on the program's display.
//
//   lumivex-probe simulated-camera
//     The device number of the simulated camera.
//
// Exits 1 if something asked for is not there, 2 on a wrong command line.

#include "capture/CameraList.h"
#include "tests/support/WindowLayout.h"

#include <QApplication>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: lumivex-probe place SETTINGS WIDTH HEIGHT NAME...\n"
                         "       lumivex-probe simulated-camera\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);

    if (command == "simulated-camera" && args.size() == 2) {
        std::printf("%d\n", simulatedCameraNo);
        return 0;
    }

    if (command != "place" || args.size() < 6)
        return usage();
    const QSize size(args.at(3).toInt(), args.at(4).toInt());
    int result = 0;
    for (const QString &name : args.mid(5)) {
        const QRect child = childGeometry(args.at(2), size, name);
        if (child.isNull()) {
            std::fprintf(stderr, "lumivex-probe: no %s in the window\n", qPrintable(name));
            result = 1;
            continue;
        }
        std::printf("%d %d\n", child.center().x(), child.center().y());
    }
    return result;
}
