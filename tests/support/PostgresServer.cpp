/*
 * Drives the installed server programs as child processes: start() makes the cluster when there is
 * none yet and launches the server, and stop() shuts it down so that a later start() finds the
 * same data. Both go through run(), which waits for the command to end and switches user when
 * needed. number() connects through the socket in the temporary folder, so it needs a successful
 * start() first.
 */
#include "tests/support/PostgresServer.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {

bool asRoot()
{
    // PostgreSQL's initdb and server refuse to run as root, so this decides whether run() changes
    // user.
    return ::geteuid() == 0;
}

// Qt's connection names are process-wide, so all instances draw their numbers from this one
// counter.
std::atomic<int> queries{0};

} // namespace

PostgresServer::PostgresServer()
    : dir(std::make_unique<QTemporaryDir>())
{
}

PostgresServer::~PostgresServer()
{
    // The server must be down before the member `dir` is destroyed, which deletes the data folder.
    stop();
}

QString PostgresServer::binDir()
{
    // Debian keeps each version's server programs apart; take the newest.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Digits compare as numbers, so 16 comes before 9 in this descending order; plain text order
    // would put 9 first.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), [&](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    for (const QString &v : qAsConst(versions)) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        // A version's folder without both programs is passed over for the next older one.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

bool PostgresServer::run(const QStringList &command, QString *error) const
{
    QStringList args = command;
    QString program = args.takeFirst();
    if (asRoot()) {
        // Gives `runuser -u postgres -- program args`; the `--` keeps runuser from taking the
        // program's own options, such as -D, as its own.
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args;
        program = QStringLiteral("runuser");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The wait, two minutes at most, also fails when the program could not be started.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2").arg(command.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// `error` must not be null here, unlike in run(), since the early failures write to it unchecked.
bool PostgresServer::start(QString *error)
{
    const QString bin = binDir();
    if (bin.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server is installed (/usr/lib/postgresql/*/bin)");
        return false;
    }
    if (!dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = dir->filePath(QStringLiteral("data"));
    if (!made) {
        // The server runs as postgres, which must own its folder.
        if (asRoot() && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), dir->path()}) != 0) {
            *error = QStringLiteral("the folder cannot be given to the postgres user");
            return false;
        }
        if (!run({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C")},
                 error))
            return false;
        // Set only once initdb has succeeded, so a failed attempt is repeated by the next start().
        made = true;
    }
    // No TCP at all: the socket in the private folder is the only way in.
    const QString options = QStringLiteral("-k %1 -c listen_addresses= -c fsync=off").arg(dir->path());
    // With -w pg_ctl returns only once the server is ready, so queries can follow at once.
    if (!run({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
              dir->filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")},
             error))
        return false;
    up = true;
    return true;
}

bool PostgresServer::stop()
{
    if (!up)
        return true;
    // If pg_ctl fails, `up` stays true and a later call, the destructor's included, tries again.
    up = !run({binDir() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir->filePath(QStringLiteral("data")),
               QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
              nullptr);
    return !up;
}

QString PostgresServer::url(const QString &password) const
{
    const QString user = password.isEmpty() ? QStringLiteral("postgres") : QStringLiteral("postgres:") + password;
    return QStringLiteral("postgresql://%1@/postgres?host=%2").arg(user, dir->path());
}

qint64 PostgresServer::number(const QString &sql) const
{
    const QString name = QStringLiteral("postgres-server-query-%1").arg(++queries);
    qint64 result = -1;
    {
        // The inner block destroys the query and the connection object before removeDatabase(),
        // which would otherwise warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(dir->path());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                result = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
