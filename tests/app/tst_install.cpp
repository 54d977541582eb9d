// Where the settings go outside the build tree: the program installed into a
// prefix (binary, desktop entry, icon, settings in the user's configuration
// folder), and a copy in a folder its user cannot write.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class InstallTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir prefix;

    // Starts `binary` under this X server with its configuration folder at
    // `config`, waits for its window, ends it with SIGTERM as a logout would,
    // and returns its exit code. `prefix` goes before the program (to run it
    // as another user).
    static int runUntilTerminated(const QStringList &prefix, const QString &binary, const QString &config)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_CONFIG_HOME", config);
        program.setProcessEnvironment(env);
        program.start(prefix.isEmpty() ? binary : prefix.first(), prefix.mid(1) + QStringList(binary));
        if (!program.waitForStarted())
            return -1;
        QString window;
        if (run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Lumivex \\["}, &window) != 0)
            return -1;
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(20000))
            return -1;
        return program.exitCode();
    }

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
        QCOMPARE(runUntilTerminated({}, prefix.filePath("bin/Lumivex"), config.path()), 0);
        QVERIFY(QFile::exists(config.filePath("Lumivex/Lumivex.ini")));
        QVERIFY(!QFile::exists(prefix.filePath("bin/Lumivex.ini")));
    }

    // A copy in a folder it may not write. Root may write anywhere, so as root
    // the program runs as the unprivileged user "nobody".
    void unwritableFolderKeepsSettingsInConfigFolder()
    {
        QTemporaryDir folder, config;
        const QString binary = folder.filePath("Lumivex");
        QVERIFY(QFile::copy(LUMIVEX_BINARY, binary));
        const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                              | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(folder.path(), readable));
        QVERIFY(QFile::setPermissions(config.path(), readable | QFile::WriteOwner | QFile::WriteGroup
                                                         | QFile::WriteOther));
        QStringList asUser;
        const QByteArray ownKey = qgetenv("XAUTHORITY");
        if (::geteuid() == 0) {
            asUser = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            // The X server's key, if it has one, readable by that user too.
            // Without XAUTHORITY, X clients look in ~/.Xauthority; without
            // that either, the server takes clients without a key.
            const QString key = ownKey.isEmpty() ? QDir::home().filePath(".Xauthority") : QString::fromLocal8Bit(ownKey);
            if (QFile::exists(key)) {
                const QString copy = config.filePath("Xauthority");
                QVERIFY(QFile::copy(key, copy));
                QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
                qputenv("XAUTHORITY", copy.toLocal8Bit());
            }
        }
        const int exitCode = runUntilTerminated(asUser, binary, config.path());
        if (ownKey.isEmpty())
            qunsetenv("XAUTHORITY");
        else
            qputenv("XAUTHORITY", ownKey);
        QCOMPARE(exitCode, 0);
        QVERIFY(QFile::exists(config.filePath("Lumivex/Lumivex.ini")));
        QVERIFY(!QFile::exists(folder.filePath("Lumivex.ini")));
        QFile::setPermissions(folder.path(), readable | QFile::WriteOwner);
    }
};

QTEST_MAIN(InstallTest)
#include "tst_install.moc"
