// The program installed into a prefix, as a desktop program: binary,
// desktop entry, icon, and settings in the user's configuration folder.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class InstallTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir prefix;

    static int run(const QString &program, const QStringList &args, QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(120000))
            return -1;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll());
        return p.exitCode();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix.isValid());
        QString output;
        QCOMPARE(run("cmake", {"--install", LUMIVEX_BUILD_DIR, "--prefix", prefix.path()}, &output), 0);
    }

    void installsBinaryEntryAndIcon()
    {
        QVERIFY(QFileInfo(prefix.filePath("bin/Lumivex")).isExecutable());

        const QString entry = prefix.filePath("share/applications/lumivex.desktop");
        QVERIFY(QFile::exists(entry));
        QString report;
        QVERIFY2(run("desktop-file-validate", {entry}, &report) == 0, qPrintable(report));

        const QImage icon(prefix.filePath("share/icons/hicolor/256x256/apps/lumivex.png"));
        QCOMPARE(icon.size(), QSize(256, 256));
        QVERIFY(icon.hasAlphaChannel());
    }

    void installedProgramKeepsSettingsInConfigFolder()
    {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_CONFIG_HOME", config.path());
        program.setProcessEnvironment(env);
        program.start(prefix.filePath("bin/Lumivex"), QStringList());
        QVERIFY(program.waitForStarted());

        QString window;
        QCOMPARE(run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Lumivex \\["}, &window), 0);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);

        QVERIFY(QFile::exists(config.filePath("Lumivex/Lumivex.ini")));
        QVERIFY(!QFile::exists(prefix.filePath("bin/Lumivex.ini")));
    }
};

QTEST_MAIN(InstallTest)
#include "tst_install.moc"
