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
//   lumivex-probe close-while-stopping SETTINGS MS
//     The window with a camera that hangs in a read: Start, Stop, and MS
//     milliseconds later the window is closed, ending as the program does.
//     The process must end whatever the camera does.
//
// Exits 1 if something asked for is not there, 2 on a wrong command line.

#include "app/MainWindow.h"
#include "capture/CameraList.h"
#include "capture/Capture.h"
#include "tests/support/SceneCamera.h"
#include "tests/support/WindowLayout.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: lumivex-probe place SETTINGS WIDTH HEIGHT NAME...\n"
                         "       lumivex-probe simulated-camera\n"
                         "       lumivex-probe close-while-stopping SETTINGS MS\n");
    return 2;
}

int closeWhileStopping(QApplication &app, const QString &settings, int delayMs)
{
    auto scene = std::make_shared<SceneCamera::Scene>();
    scene->picture = cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    Capture::setCameraFactory([scene](int) { return std::make_unique<SceneCamera>(scene); });
    MainWindow::setSettingsFilePath(settings);
    int code;
    {
        MainWindow window;
        window.show();
        const auto click = [&window](const char *name) { window.findChild<QPushButton *>(name)->click(); };
        QTimer::singleShot(0, &window, [&] {
            click("pshStart");
            QTimer::singleShot(200, &window, [&] {
                scene->setHang(true);
                QTimer::singleShot(50, &window, [&] {
                    click("pshStop");
                    QTimer::singleShot(delayMs, &window, [&] { window.close(); });
                });
            });
        });
        code = app.exec();
    }
    // As the program ends: a loop stuck in a read does not keep it alive.
    if (Capture::loopsRunning() > 0) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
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

    if (command == "close-while-stopping" && args.size() == 4)
        return closeWhileStopping(app, args.at(2), args.at(3).toInt());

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
