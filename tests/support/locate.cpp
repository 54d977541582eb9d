// lumivex-locate SETTINGS WIDTH HEIGHT NAME...
//
// Prints, one line "x y" per NAME, where the program's window of WIDTH x
// HEIGHT with the settings file SETTINGS has the centre of its child NAME
// (an object name such as "pshStart", or a class name), in pixels from the
// window's top-left corner; for scripts that drive the program with xdotool.
// Run it on the program's display. Exits 1 if a name is not found.

#include "tests/support/WindowLayout.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: lumivex-locate SETTINGS WIDTH HEIGHT NAME...\n");
        return 2;
    }
    const QSize size(args.at(2).toInt(), args.at(3).toInt());
    int result = 0;
    for (const QString &name : args.mid(4)) {
        const QRect child = childGeometry(args.at(1), size, name);
        if (child.isNull()) {
            std::fprintf(stderr, "lumivex-locate: no %s in the window\n", qPrintable(name));
            result = 1;
            continue;
        }
        std::printf("%d %d\n", child.center().x(), child.center().y());
    }
    return result;
}
