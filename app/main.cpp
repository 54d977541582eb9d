#include "app/MainWindow.h"
#include "capture/Capture.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Runs inside the signal handler: only async-signal-safe calls.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM (a logout, kill), SIGINT (Ctrl+C in the terminal) and SIGHUP (the
// terminal closed) end the program as closing the window does: the event
// loop returns, and the window's destructor stops a run and writes the
// settings.
void quitOnTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    quitOnTerminationSignals(app);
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
