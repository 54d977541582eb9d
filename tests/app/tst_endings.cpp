// The real program in a real X server, ended the hard ways: a change made
// just before a SIGKILL is there at the next start, SIGHUP ends it like
// closing the window, and settings files it cannot use never keep the
// window from coming up. The pointer and the wheel are driven with xdotool.

#include "session/SettingsFile.h"
#include "capture/CameraList.h"
#include "tests/support/WindowLayout.h"
#include "tests/support/XPointer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The program copied into a folder of its own, beside its settings file.
class Program
{
public:
    explicit Program(const QTemporaryDir &dir)
        : binary(dir.filePath("Lumivex"))
        , settings(dir.filePath("Lumivex.ini"))
    {
        if (!QFile::exists(binary))
            QFile::copy(LUMIVEX_BINARY, binary);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Starts it and waits for its window; false if none appears.
    bool start()
    {
        process.start(binary, QStringList());
        if (!process.waitForStarted())
            return false;
        window = xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(process.processId()),
                          "--name", "^Lumivex \\["})
                     .split('\n')
                     .first();
        if (window.isEmpty())
            return false;
        origin = windowGeometry(window).topLeft();
        locateView();
        return true;
    }

    // Where the view lies in the window, centred in its scroll area while
    // it fits: as this build lays the window out with the settings the
    // program has now (call again after a zoom).
    void locateView()
    {
        view = childGeometry(settings, windowGeometry(window).size(), "CameraView").topLeft();
    }

    bool signal(int number)
    {
        ::kill(pid_t(process.processId()), number);
        return process.waitForFinished(20000);
    }

    // A view pixel on the screen.
    QPoint screen(int x, int y) const { return origin + view + QPoint(x, y); }

    QColor viewPixel(int x, int y) const
    {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
        return shot.pixelColor(view + QPoint(x, y));
    }


    QString binary;
    QString settings;
    QProcess process;
    QString window;
    QPoint origin;
    QPoint view;
};

// The white overlay's fill over the black view before any frame, and the
// black view itself.
bool isFill(const QColor &c)
{
    return c.red() > 30 && c.red() < 80 && c.red() == c.green() && c.green() == c.blue();
}
bool isBlack(const QColor &c)
{
    return c == QColor(0, 0, 0);
}

QByteArray simulatedCameraLine()
{
    return "DEVICE_NO=" + QByteArray::number(simulatedCameraNo) + "\n";
}

} // namespace

class EndingsTest : public QObject
{
    Q_OBJECT

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    // A drag and a wheel turn over an overlay, then SIGKILL: the next start
    // has both. The wheel zooms the window about the pointer.
    void changesSurviveSigkill()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("Lumivex.ini");
        write(ini, "[SYSTEM]\n" + simulatedCameraLine());
        {
            Program program(dir);
            QVERIFY2(program.start(), "the window did not appear");
            QTRY_VERIFY(isFill(program.viewPixel(65, 50)));
            dragPointer(program.screen(160, 120), program.screen(200, 150));
            QTRY_COMPARE(SettingsFile(ini).load().areas.white.rect, QRect(100, 75, 200, 150));

            // One notch away from the user over the white overlay.
            const QPoint over = program.screen(200, 150);
            xdotool({"mousemove", QString::number(over.x()), QString::number(over.y()), "click", "4"});
            QTRY_COMPARE(SettingsFile(ini).load().scale, 1.1);
            // Zoomed about the pointer: the white area is still under it.
            const auto screenPixel = [](const QPoint &at) {
                return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
            };
            QTRY_VERIFY(isFill(screenPixel(over)));

            QVERIFY(program.signal(SIGKILL));
            QCOMPARE(program.process.exitStatus(), QProcess::CrashExit);
        }
        Program again(dir);
        QVERIFY2(again.start(), "the window did not appear again");
        // Where the area was moved to, at 110 %, and not where it was.
        QTRY_VERIFY(isFill(again.viewPixel(200, 86)));
        QVERIFY(isBlack(again.viewPixel(100, 60)));
        QVERIFY(again.signal(SIGTERM));
        QCOMPARE(again.process.exitCode(), 0);
        const SettingsFile::Values v = SettingsFile(ini).load();
        QCOMPARE(v.areas.white.rect, QRect(100, 75, 200, 150));
        QCOMPARE(v.scale, 1.1);
    }

    // Closing the terminal ends the program as closing its window does.
    void sighupEndsLikeClosing()
    {
        QTemporaryDir dir;
        write(dir.filePath("Lumivex.ini"), "[SYSTEM]\n" + simulatedCameraLine());
        Program program(dir);
        QVERIFY2(program.start(), "the window did not appear");
        QVERIFY(program.signal(SIGHUP));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a variant that would allocate gigabytes") << "variant";
        QTest::newRow("10 MB") << "big";
        QTest::newRow("a directory") << "directory";
    }

    // The window comes up; what was unusable gets its default, what was
    // usable stays, and the file is one the next start can read.
    void unusableFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString ini = dir.filePath("Lumivex.ini");
        if (kind == "variant")
            write(ini, "[MTF]\nAREA=@Variant(\\0\\0\\0\\x0b\\x3b\\x9a\\xca\\0)\nWHITE_AREA=@Rect(100 75 200 150)\n"
                       "\n[SYSTEM]\n" + simulatedCameraLine());
        else if (kind == "big")
            write(ini, QByteArray(10 * 1024 * 1024, 'x'));
        else
            QVERIFY(QDir(dir.path()).mkdir("Lumivex.ini"));

        Program program(dir);
        QVERIFY2(program.start(), "the window did not appear");
        QVERIFY(program.signal(SIGTERM));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);

        QVERIFY(QFileInfo(ini).isFile());
        SettingsFile file(ini);
        const SettingsFile::Values v = file.load();
        QVERIFY(file.complete());
        QCOMPARE(v.areas.measures[0].place.rect, QRect(220, 285, 200, 150));
        if (kind == "variant") {
            QCOMPARE(v.areas.white.rect, QRect(100, 75, 200, 150));
        } else {
            QCOMPARE(v.areas.white.rect, QRect(60, 45, 200, 150));
            const QStringList aside = QDir(dir.path()).entryList({"Lumivex.ini.unreadable-*"},
                                                                QDir::AllEntries | QDir::NoDotAndDotDot);
            QCOMPARE(aside.size(), 1);
        }
    }
};

QTEST_MAIN(EndingsTest)
#include "tst_endings.moc"
