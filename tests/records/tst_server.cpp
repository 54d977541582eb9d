// The line's shared database: a real PostgreSQL server started by the test
// on a private socket. Records reach it from the journal once and only
// once, through an outage, from two stations at once, and no message shows
// the URL's password. Delivery runs on the store's own thread: a server
// that does not answer never holds store() up, and the signals arrive on
// the owner's thread.

#include "records/RecordStore.h"
#include "tests/records/RecordSamples.h"
#include "tests/support/PostgresServer.h"

#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Records the delivered signals said arrived.
int deliveredCount(const QSignalSpy &delivered)
{
    int n = 0;
    for (const QList<QVariant> &d : delivered)
        n += d.at(0).toInt();
    return n;
}

constexpr int serverMs = 30000;

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

    PostgresServer server;
    QTemporaryDir dir;
    int journals = 0;

    RecordStore::Target target(const QString &url)
    {
        return {dir.filePath(QStringLiteral("journal-%1.sqlite").arg(++journals)), url};
    }
    qint64 onServer(const QString &where = QStringLiteral("true"))
    {
        return server.number(QStringLiteral("SELECT count(*) FROM unit_records WHERE %1").arg(where));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    // The schema with its version made on first use; records listed from
    // the server, oldest first, as they were stored.
    void deliversAndLists()
    {
        RecordStore store(target(server.url()));
        QSignalSpy delivered(&store, &RecordStore::delivered);
        QString error;
        const QStringList serials{QStringLiteral("P-1"), QStringLiteral("P \"2\" ' ; --"), QStringLiteral("Ö-镜头-3")};
        QVector<UnitRecord> made;
        for (const QString &s : serials) {
            made.append(sampleRecord(s));
            QVERIFY2(store.store(made.last(), &error), qPrintable(error));
        }
        QTRY_COMPARE_WITH_TIMEOUT(deliveredCount(delivered), 3, serverMs);
        QCOMPARE(store.undelivered(), 0);
        QCOMPARE(server.number(QStringLiteral("SELECT max(version) FROM lumivex_schema")), qint64(1));
        QVector<UnitRecord> listed;
        QVERIFY2(store.records({QStringLiteral("P \"2\" ' ; --"), QString()}, &listed, &error), qPrintable(error));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toJsonLine(), made[1].toJsonLine());
        listed.clear();
        QVERIFY(store.records({QString(), made[0].time}, &listed, &error));
        QVERIFY(listed.size() >= 3);
        for (int i = 1; i < listed.size(); ++i)
            QVERIFY(listed[i - 1].time <= listed[i].time);
    }

    // The server goes down during a test and comes back: the records wait
    // in the journal, the retry delivers them, and none arrives twice, even
    // when the journal's mark of delivery was lost.
    void outageThenBack()
    {
        const QString password = QStringLiteral("s3cr3t-pw");
        RecordStore store(target(server.url(password)));
        store.setRetryInterval(50);
        QSignalSpy failed(&store, &RecordStore::deliveryFailed);
        QSignalSpy delivered(&store, &RecordStore::delivered);
        QString error;
        QVERIFY(store.store(sampleRecord(QStringLiteral("O-0")), &error));
        QTRY_COMPARE_WITH_TIMEOUT(store.undelivered(), 0, serverMs);
        const qint64 before = onServer();

        QVERIFY(server.stop());
        for (int i = 1; i <= 20; ++i)
            QVERIFY2(store.store(sampleRecord(QStringLiteral("O-%1").arg(i), i % 3 != 0), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, serverMs);
        for (const QList<QVariant> &f : qAsConst(failed))
            QVERIFY2(!f.at(0).toString().contains(password), qPrintable(f.at(0).toString()));
        QCOMPARE(store.undelivered(), 20);
        QVector<UnitRecord> listed;
        QVERIFY(!store.records({}, &listed, &error));
        QVERIFY2(!error.contains(password), qPrintable(error));

        delivered.clear();
        QVERIFY(server.start(&error));
        QTRY_VERIFY_WITH_TIMEOUT(deliveredCount(delivered) >= 20, serverMs);
        QTRY_COMPARE(store.undelivered(), 0);
        QCOMPARE(onServer(), before + 20);
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'O-%'")), qint64(21));

        // As after a crash between the server's commit and the journal's mark.
        {
            QSqlDatabase journal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mark"));
            journal.setDatabaseName(store.target().journal);
            QVERIFY(journal.open());
            QSqlQuery q(journal);
            QVERIFY(q.exec(QStringLiteral("UPDATE records SET delivered = 0")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("mark"));
        QCOMPARE(store.undelivered(), 21);
        QVERIFY2(store.deliver(&error), qPrintable(error));
        QCOMPARE(store.undelivered(), 0);
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'O-%'")), qint64(21));
    }

    // Two stations start on a new database at once: one schema, every
    // record once.
    void twoStationsAtOnce()
    {
        QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM (SELECT 1) x")), qint64(1));
        const QString url = server.url();
        constexpr int each = 40;
        QStringList errors;
        QMutex guard;
        QVector<QThread *> stations;
        for (int s = 0; s < 2; ++s) {
            const RecordStore::Target t = target(url);
            stations.append(QThread::create([t, s, &errors, &guard] {
                RecordStore store(t);
                QString error;
                for (int i = 0; i < each; ++i) {
                    if (!store.store(sampleRecord(QStringLiteral("T%1-%2").arg(s).arg(i), true,
                                                  QStringLiteral("station %1").arg(s)),
                                     &error)
                        || !store.deliver(&error) || store.undelivered() != 0) {
                        QMutexLocker lock(&guard);
                        errors << error;
                        return;
                    }
                }
            }));
        }
        for (QThread *t : stations)
            t->start();
        for (QThread *t : stations) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'T%'")), qint64(2 * each));
        QCOMPARE(server.number(QStringLiteral("SELECT count(DISTINCT station) FROM unit_records WHERE serial LIKE 'T%'")),
                 qint64(2));
        QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM lumivex_schema")), qint64(1));
    }

    void passwordNeverShown_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("in the user part") << "postgresql://qa:Pa55w0rd@/lumivex?host=/nonexistent/socket";
        QTest::newRow("as an option") << "postgresql:///lumivex?host=/nonexistent/socket&user=qa&password=Pa55w0rd";
        QTest::newRow("unreachable host") << "postgresql://qa:Pa55w0rd@192.0.2.1:1/lumivex?connect_timeout=1";
    }

    void passwordNeverShown()
    {
        QFETCH(QString, url);
        RecordStore store(target(url));
        QSignalSpy failed(&store, &RecordStore::deliveryFailed);
        QString error;
        QVERIFY(store.store(sampleRecord(QStringLiteral("W-1")), &error));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, serverMs);
        const QString said = failed.at(0).at(0).toString();
        QVERIFY2(!said.contains(QLatin1String("Pa55w0rd")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("lumivex")), qPrintable(said));
        QVector<UnitRecord> listed;
        QVERIFY(!store.records({}, &listed, &error));
        QVERIFY2(!error.contains(QLatin1String("Pa55w0rd")), qPrintable(error));
        QCOMPARE(store.undelivered(), 1);
    }

    // A database made by a later version is left alone; the records wait.
    void newerSchemaRefused()
    {
        QCOMPARE(server.number(QStringLiteral("SELECT count(*) FROM (SELECT 1) x")), qint64(1));
        QVERIFY(server.number(QStringLiteral("WITH u AS (UPDATE lumivex_schema SET version = 7 RETURNING 1) SELECT count(*) FROM u")) >= 1);
        RecordStore store(target(server.url()));
        QSignalSpy failed(&store, &RecordStore::deliveryFailed);
        QString error;
        QVERIFY(store.store(sampleRecord(QStringLiteral("N-1")), &error));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, serverMs);
        QVERIFY2(failed.at(0).at(0).toString().contains(QLatin1String("version 7")), qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(store.undelivered(), 1);
        QCOMPARE(onServer(QStringLiteral("serial = 'N-1'")), qint64(0));
        server.number(QStringLiteral("WITH u AS (UPDATE lumivex_schema SET version = 1 RETURNING 1) SELECT count(*) FROM u"));
    }

    // A server host that takes the connection and never answers (a listener
    // whose connections nobody serves) holds libpq for its whole
    // connect_timeout. store() returns long before that could end: the
    // journal has the records, the delivery thread waits, and its failure
    // arrives on the owner's thread without the password. The same journal
    // with a server that answers then delivers every record, once.
    void storeNeverWaitsForTheServer()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        constexpr int connectTimeoutS = 10;
        const QString password = QStringLiteral("Hush-Pa55");
        const QString url = QStringLiteral("postgresql://qa:%1@127.0.0.1:%2/lumivex?connect_timeout=%3&sslmode=disable")
                                .arg(password)
                                .arg(silent.serverPort())
                                .arg(connectTimeoutS);
        const RecordStore::Target silentTarget = target(url);
        const QStringList serials{QStringLiteral("S-1"), QStringLiteral("S \"2\""), QStringLiteral("S-Ü3")};
        {
            RecordStore store(silentTarget);
            QSignalSpy failed(&store, &RecordStore::deliveryFailed);
            QThread *failedOn = nullptr;
            connect(&store, &RecordStore::deliveryFailed, this, [&failedOn] { failedOn = QThread::currentThread(); });
            QString error;
            QElapsedTimer clock;
            clock.start();
            for (const QString &s : serials)
                QVERIFY2(store.store(sampleRecord(s), &error), qPrintable(error));
            // A bound, not a speed: one store waiting for the server takes
            // connectTimeoutS seconds; three such stores together stay below
            // one second on any machine that gets here at all.
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(store.undelivered(), serials.size());
            QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, (connectTimeoutS + 30) * 1000);
            QCOMPARE(failedOn, QThread::currentThread());
            const QString said = failed.at(0).at(0).toString();
            QVERIFY2(said.contains(QLatin1String("lumivex")), qPrintable(said));
            QVERIFY2(!said.contains(password), qPrintable(said));
            QCOMPARE(store.undelivered(), serials.size());
        }
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'S%'")), qint64(0));

        RecordStore store({silentTarget.journal, server.url()});
        QSignalSpy delivered(&store, &RecordStore::delivered);
        QString error;
        QVERIFY2(store.store(sampleRecord(QStringLiteral("S-4")), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(deliveredCount(delivered), serials.size() + 1, serverMs);
        QCOMPARE(store.undelivered(), 0);
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'S%'")), qint64(serials.size() + 1));
        QVERIFY2(store.deliver(&error), qPrintable(error));
        QCOMPARE(onServer(QStringLiteral("serial LIKE 'S%'")), qint64(serials.size() + 1));
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
