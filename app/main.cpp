#include "app/MainWindow.h"
#include "capture/Capture.h"
#include "session/TerminationSignals.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A termination signal ends the program as closing the window does: the
    // event loop returns, and the window's destructor stops a run and
    // writes the settings.
    onTerminationSignals(&app, [] { QCoreApplication::quit(); });
    int code;
    {
        MainWindow window;
        window.show();
        code = app.exec();
    }
    // The settings are written. A worker stuck in a camera read that never
    // returns must not keep the process, and the camera, alive.
    if (Capture::loopsRunning() > 0) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
