#include "records/ServerLink.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace {

std::atomic<int> connections{0};

QString errorOf(const QSqlError &e)
{
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.text().trimmed() : text;
}

} // namespace

bool ServerLink::isServerUrl(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

QString ServerLink::redacted(const QString &url)
{
    QUrl u(url);
    QUrlQuery query(u);
    if (query.hasQueryItem(QStringLiteral("password"))) {
        query.removeAllQueryItems(QStringLiteral("password"));
        u.setQuery(query);
    }
    return u.toDisplayString(QUrl::RemovePassword);
}

ServerLink::ServerLink(const QString &u)
    : url(u)
    , connection(QStringLiteral("lumivex-server-%1").arg(++connections))
{
    const QUrl parsed(url);
    password = parsed.password();
    if (password.isEmpty())
        password = QUrlQuery(parsed).queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
}

ServerLink::~ServerLink()
{
    disconnect();
}

void ServerLink::disconnect()
{
    if (QSqlDatabase::contains(connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    schemaReady = false;
}

QString ServerLink::clean(const QString &text) const
{
    QString out = text;
    if (!password.isEmpty())
        out.replace(password, QStringLiteral("***"));
    return out;
}

bool ServerLink::connect(QString *error)
{
    if (schemaReady && QSqlDatabase::database(connection, false).isOpen())
        return true;
    disconnect();
    // Every handle of the connection is gone before it is removed.
    schemaReady = open(error) && makeSchema(error);
    if (!schemaReady)
        disconnect();
    return schemaReady;
}

bool ServerLink::open(QString *error)
{
    const QUrl u(url);
    if (!u.isValid() || !isServerUrl(url)) {
        *error = QStringLiteral("%1 is not a postgresql:// URL").arg(redacted(url));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    if (!db.isValid()) {
        *error = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed");
        return false;
    }
    // libpq's own options ride along; host, user and password may stand in
    // the query too (a unix socket folder as host).
    QUrlQuery query(u);
    QString host = u.host();
    QString user = u.userName();
    QStringList options;
    bool timeoutGiven = false;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("password"))
            continue;
        else {
            options << key + QLatin1Char('=') + value;
            timeoutGiven = timeoutGiven || key == QLatin1String("connect_timeout");
        }
    }
    // A server that cannot be reached must not hold the test up for long.
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=3");
    db.setHostName(host);
    if (u.port() > 0)
        db.setPort(u.port());
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(u.path().mid(1).isEmpty() ? user : u.path(QUrl::FullyDecoded).mid(1));
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        *error = QStringLiteral("the server %1 cannot be reached: %2").arg(redacted(url), clean(errorOf(db.lastError())));
        return false;
    }
    return true;
}

bool ServerLink::makeSchema(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    // Stations that start together make it once: the lock holds the others
    // until the first has committed.
    const char *const steps[] = {
        // "already exists, skipping" is no news.
        "SET client_min_messages TO warning",
        "SELECT pg_advisory_xact_lock(74531021)",
        "CREATE TABLE IF NOT EXISTS lumivex_schema (version integer NOT NULL)",
        "CREATE TABLE IF NOT EXISTS unit_records ("
        " id uuid PRIMARY KEY,"
        " serial text NOT NULL,"
        " station text NOT NULL,"
        " time timestamptz NOT NULL,"
        " verdict text NOT NULL CHECK (verdict IN ('pass', 'fail')),"
        " record jsonb NOT NULL,"
        " received timestamptz NOT NULL DEFAULT now())",
        "CREATE INDEX IF NOT EXISTS unit_records_time ON unit_records (time)",
        "CREATE INDEX IF NOT EXISTS unit_records_serial ON unit_records (serial)",
    };
    const auto fail = [&](const QSqlError &e) {
        *error = QStringLiteral("the schema on %1 cannot be made: %2").arg(redacted(url), clean(errorOf(e)));
        db.rollback();
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());
    for (const char *step : steps) {
        if (!q.exec(QString::fromLatin1(step)))
            return fail(q.lastError());
    }
    if (!q.exec(QStringLiteral("SELECT max(version) FROM lumivex_schema")))
        return fail(q.lastError());
    const QVariant found = q.next() ? q.value(0) : QVariant();
    if (found.isNull()) {
        q.prepare(QStringLiteral("INSERT INTO lumivex_schema (version) VALUES (?)"));
        q.addBindValue(schemaVersion);
        if (!q.exec())
            return fail(q.lastError());
    } else if (found.toInt() > schemaVersion) {
        *error = QStringLiteral("the database on %1 has schema version %2, newer than this program's %3")
                     .arg(redacted(url))
                     .arg(found.toInt())
                     .arg(schemaVersion);
        db.rollback();
        return false;
    }
    if (!db.commit())
        return fail(db.lastError());
    return true;
}

bool ServerLink::insert(const QVector<Row> &rows, QString *error)
{
    if (!connect(error))
        return false;
    // A failure connects again next time: the server may have gone.
    const bool ok = insertRows(rows, error);
    if (!ok)
        disconnect();
    return ok;
}

bool ServerLink::insertRows(const QVector<Row> &rows, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    const auto fail = [&](const QSqlError &e) {
        *error = QStringLiteral("records cannot be written to %1: %2").arg(redacted(url), clean(errorOf(e)));
        if (db.isOpen())
            db.rollback();
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());
    if (!q.prepare(QStringLiteral("INSERT INTO unit_records (id, serial, station, time, verdict, record) "
                                  "VALUES (CAST(? AS uuid), ?, ?, CAST(? AS timestamptz), ?, CAST(? AS jsonb)) "
                                  "ON CONFLICT (id) DO NOTHING")))
        return fail(q.lastError());
    for (const Row &r : rows) {
        q.addBindValue(r.id);
        q.addBindValue(r.serial);
        q.addBindValue(r.station);
        q.addBindValue(r.time);
        q.addBindValue(r.verdict);
        q.addBindValue(QString::fromUtf8(r.json));
        if (!q.exec())
            return fail(q.lastError());
    }
    if (!db.commit())
        return fail(db.lastError());
    return true;
}

bool ServerLink::list(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error)
{
    if (!connect(error))
        return false;
    const bool ok = listRows(serial, sinceUtc, json, error);
    if (!ok)
        disconnect();
    return ok;
}

bool ServerLink::listRows(const QString &serial, const QString &sinceUtc, QVector<QByteArray> *json, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    // Only the conditions asked for, each value bound.
    QStringList where{QStringLiteral("true")};
    if (!serial.isEmpty())
        where << QStringLiteral("serial = ?");
    if (!sinceUtc.isEmpty())
        where << QStringLiteral("time >= CAST(? AS timestamptz)");
    q.prepare(QStringLiteral("SELECT CAST(record AS text) FROM unit_records WHERE %1 ORDER BY time, id")
                  .arg(where.join(QStringLiteral(" AND "))));
    if (!serial.isEmpty())
        q.addBindValue(serial);
    if (!sinceUtc.isEmpty())
        q.addBindValue(sinceUtc);
    if (!q.exec()) {
        *error = QStringLiteral("the records on %1 cannot be read: %2").arg(redacted(url), clean(errorOf(q.lastError())));
        return false;
    }
    while (q.next())
        json->append(q.value(0).toString().toUtf8());
    return true;
}
