/*
 * Carries out one unit's test, or lists the stored records, and returns the exit status. runTest
 * checks the limits and opens the store before it builds the session and the test, connects their
 * signals, starts the session and then the test, and waits in the event loop. The finished handler
 * prints the record, sets the exit code and stops the session; runStopped then leaves the loop
 * with that code. listResults works without an event loop.
 */
#include "cli/TestCommands.h"

#include "capture/Capture.h"
#include "records/RecordStore.h"
#include "records/TestRun.h"
#include "session/Session.h"
#include "session/TerminationSignals.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int exitInput = 1;

// Goes to standard error, so that standard output carries nothing but records.
void say(const QString &text)
{
    std::fprintf(stderr, "lumivex-measure: %s\n", qPrintable(text));
}

void print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A CSV field, quoted where it must be.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // replace() changes its string in place, hence the copy. The text a"b comes out as "a""b".
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QByteArray csvLine(const UnitRecord &r)
{
    // The order must match csvHeader(). The failures share one field, joined by semicolons.
    const QStringList fields{r.id, r.serial, r.station, r.time, r.version,
                             r.pass ? QStringLiteral("pass") : QStringLiteral("fail"),
                             r.failures().join(QStringLiteral("; "))};
    QStringList quoted;
    for (const QString &f : fields)
        quoted << csvField(f);
    return quoted.join(QLatin1Char(',')).toUtf8();
}

} // namespace

namespace TestCommands {

QByteArray csvHeader()
{
    return "id,serial,station,time,version,verdict,failures";
}

int runTest(const Options &options, const SettingsFile::Values &settings, const QString &settingsFile)
{
    const QString limitsError = settings.test.check(settings.pixelPitchUm, settings.areas.measures);
    if (!limitsError.isEmpty()) {
        say(limitsError);
        return exitInput;
    }
    RecordStore store(RecordStore::targetFor(settings.test.results, settingsFile));
    QString error;
    if (!store.open(&error)) {
        say(error);
        return exitInput;
    }

    Session session;
    session.setPaced(false);
    session.setRecordedAreasUsed(options.settingsPath.isEmpty());
    session.setSettings(settings);
    // Declared after the session and the store it points to, so it is destroyed before them.
    TestRun run(&session, &store);
    // Stays at this value when the run stops before a verdict, as after a failed start or a
    // termination signal.
    int exitCode = exitInput;
    QObject::connect(&run, &TestRun::finished, [&](const UnitRecord &record, bool stored, const QString &why) {
        print(record.toJsonLine());
        if (!stored)
            say(QStringLiteral("the record cannot be stored: %1").arg(why));
        // The program ends next: its delivery is waited for here.
        QString undelivered;
        if (stored && !store.finishDelivery(&undelivered))
            say(QStringLiteral("the record waits in the journal for the server: %1").arg(undelivered));
        // A record that was not stored outranks the verdict: even a pass then exits with 1. One
        // that is stored but still undelivered keeps its 0 or 3.
        exitCode = !stored ? exitInput : record.pass ? 0 : exitFail;
        session.stop();
    });
    QObject::connect(&session, &Session::runStopped, qApp, [&] { qApp->exit(exitCode); });
    QObject::connect(&session, &Session::message, qApp, say);
    QObject::connect(&session, &Session::startFailed, qApp, [&] {
        say(session.startError().text);
        run.cancel();
        session.stop();
    });
    onTerminationSignals(qApp, [&] {
        run.cancel();
        session.stop();
    });
    if (session.start() != Session::Start::Started) {
        say(session.startError().text.isEmpty() ? QStringLiteral("the source cannot be opened") : session.startError().text);
        return exitInput;
    }
    // Comes after the session has started; if the test is refused, the session is stopped again
    // before returning.
    if (!run.start(options.testSerial, &error)) {
        say(error);
        session.stop();
        return exitInput;
    }
    return QCoreApplication::exec();
}

int listResults(const Options &options, const SettingsFile::Values &settings, const QString &settingsFile)
{
    RecordStore store(RecordStore::targetFor(settings.test.results, settingsFile));
    // Connected before records() is called, so a failure signalled during that call is reported.
    // It is only a note: the listing goes on and the exit status does not change.
    QObject::connect(&store, &RecordStore::deliveryFailed, [](const QString &why) {
        say(QStringLiteral("this station's waiting records are not on the server yet: %1").arg(why));
    });
    QVector<UnitRecord> records;
    QString error;
    if (!store.records({options.serialFilter, options.sinceUtc}, &records, &error)) {
        say(error);
        return exitInput;
    }
    const bool csv = options.format == Options::Format::Csv;
    // Printed even when no record matches, so the CSV has its header in any case.
    if (csv)
        print(csvHeader());
    for (const UnitRecord &r : qAsConst(records))
        print(csv ? csvLine(r) : r.toJsonLine());
    return 0;
}

} // namespace TestCommands
