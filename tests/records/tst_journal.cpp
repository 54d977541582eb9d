// The station's journal: a real SQLite file, what it keeps and lists, and
// what happens when it cannot be written (a folder that takes no file, a
// full disk): the record is kept and written with the next success.

#include "records/RecordStore.h"
#include "tests/records/RecordSamples.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList serialsOf(const QVector<UnitRecord> &records)
{
    QStringList serials;
    for (const UnitRecord &r : records)
        serials << r.serial;
    return serials;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void targets_data()
    {
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("server");
        QTest::newRow("default") << QString() << "/etc/lumivex/Lumivex-results.sqlite" << QString();
        QTest::newRow("relative file") << "line/a.sqlite" << "/etc/lumivex/line/a.sqlite" << QString();
        QTest::newRow("absolute file") << "/var/lib/r.sqlite" << "/var/lib/r.sqlite" << QString();
        QTest::newRow("server") << "postgresql://qa:pw@db.line/lumivex" << "/etc/lumivex/Lumivex-results.sqlite"
                                << "postgresql://qa:pw@db.line/lumivex";
    }

    void targets()
    {
        QFETCH(QString, results);
        const RecordStore::Target t = RecordStore::targetFor(results, QStringLiteral("/etc/lumivex/Lumivex.ini"));
        QTEST(t.journal, "journal");
        QTEST(t.serverUrl, "server");
    }

    void since_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");
        QTest::newRow("UTC") << "2026-12-18T08:00:00Z" << "2026-12-18T08:00:00.000Z";
        QTest::newRow("offset") << "2026-12-18T10:30:00+02:00" << "2026-12-18T08:30:00.000Z";
        QTest::newRow("milliseconds") << "2026-12-18T08:00:00.250Z" << "2026-12-18T08:00:00.250Z";
        QTest::newRow("not a time") << "yesterday" << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void since()
    {
        QFETCH(QString, text);
        QTEST(RecordStore::utcTime(text), "utc");
    }

    // Oldest first, by serial, since a time; a serial with quotes and
    // letters beyond ASCII comes back as it went in.
    void storesAndLists()
    {
        QTemporaryDir dir;
        RecordStore store({dir.filePath(QStringLiteral("r.sqlite")), QString()});
        QSignalSpy stored(&store, &RecordStore::recordStored);
        const QStringList serials{QStringLiteral("A-1"), QStringLiteral("B \"2\"; DROP TABLE records; --"),
                                  QStringLiteral("Ö'ß-镜头"), QStringLiteral("A-1")};
        QVector<UnitRecord> made;
        QString error;
        // A second apart, as units on a line are tested.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (const QString &s : serials) {
            made.append(sampleRecord(s, s != QLatin1String("A-1") || made.isEmpty()));
            made.last().time = start.addSecs(made.size()).toString(Qt::ISODateWithMs);
            QVERIFY2(store.store(made.last(), &error), qPrintable(error));
        }
        QCOMPARE(stored.count(), 4);
        QVector<UnitRecord> listed;
        QVERIFY2(store.records({}, &listed, &error), qPrintable(error));
        QCOMPARE(serialsOf(listed), serials);
        for (int i = 0; i < made.size(); ++i)
            QCOMPARE(listed[i].toJsonLine(), made[i].toJsonLine());

        listed.clear();
        QVERIFY(store.records({QStringLiteral("A-1"), QString()}, &listed, &error));
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed[0].pass && !listed[1].pass);
        listed.clear();
        QVERIFY(store.records({QString(), made[2].time}, &listed, &error));
        QCOMPARE(serialsOf(listed), serials.mid(2));
        listed.clear();
        QVERIFY(store.records({serials[1], QString()}, &listed, &error));
        QCOMPARE(serialsOf(listed), QStringList{serials[1]});
    }

    // Another program reading the file while this one writes: WAL mode, and
    // every row it sees is a whole record.
    void readerSeesWholeRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        RecordStore store({path, QString()});
        QString error;
        QVERIFY(store.open(&error));
        {
            QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            reader.setDatabaseName(path);
            QVERIFY(reader.open());
            QSqlQuery q(reader);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
            q.finish();
            for (int i = 1; i <= 5; ++i) {
                QVERIFY(store.store(sampleRecord(QStringLiteral("R%1").arg(i)), &error));
                QVERIFY(q.exec(QStringLiteral("SELECT record FROM records")));
                int rows = 0;
                while (q.next()) {
                    UnitRecord r;
                    QVERIFY(UnitRecord::fromJson(QJsonDocument::fromJson(q.value(0).toByteArray()).object(), &r));
                    ++rows;
                }
                QCOMPARE(rows, i);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    }

    void unwritableFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("folder is a file") << "file";
    }

    // Said at once, naming the file; the record is kept, not lost.
    void unwritableFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path;
        if (kind == QLatin1String("file")) {
            QFile blocker(dir.filePath(QStringLiteral("results")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir.filePath(QStringLiteral("results/r.sqlite"));
        } else if (::geteuid() == 0) {
            // Root writes through any permission; a read-only file system
            // refuses it too.
            path = QStringLiteral("/proc/self/lumivex-results.sqlite");
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            path = dir.filePath(QStringLiteral("r.sqlite"));
        }
        RecordStore store({path, QString()});
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY(!store.store(sampleRecord(QStringLiteral("K1")), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(store.unwritten(), 1);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A disk that fills: the record that does not fit is kept and written,
    // in its order, with the next one once there is room again. Run in a
    // child process whose files cannot grow (as on a full disk).
    void fullDiskKeepsTheRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            RecordStore store({path, QString()});
            QString error;
            int code = 0;
            if (!store.store(sampleRecord(QStringLiteral("before")), &error))
                code = 10;
            rlimit full{1, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &full);
            if (!code && store.store(sampleRecord(QStringLiteral("full")), &error))
                code = 11;
            if (!code && store.unwritten() != 1)
                code = 12;
            rlimit room{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &room);
            if (!code && !store.store(sampleRecord(QStringLiteral("after")), &error))
                code = 13;
            if (!code && store.unwritten() != 0)
                code = 14;
            ::_exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        RecordStore store({path, QString()});
        QVector<UnitRecord> listed;
        QString error;
        QVERIFY2(store.records({}, &listed, &error), qPrintable(error));
        QCOMPARE(serialsOf(listed), (QStringList{"before", "full", "after"}));
    }

    // A journal of a later version is not written over.
    void newerJournalRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        {
            RecordStore store({path, QString()});
            QString error;
            QVERIFY(store.open(&error));
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
        RecordStore store({path, QString()});
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY2(error.contains(QLatin1String("99")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
