/*
 * Takes a unit from serial number to verdict. Enter in the serial field or the T key leads to
 * startTest, which brings store and run in line with the settings, starts an idle session and
 * hands the serial to the TestRun. The run's signals bring back the progress and, at the end, the
 * record that becomes verdict, counts and a line in the list. Store and run are made and replaced
 * together in useStore, which has to come before anything that reads the journal or starts a test.
 */
#include "app/TestPanel.h"

#include "records/TestRun.h"
#include "session/Session.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Shown in the machine's local time: a record's 08:41:07.250Z reads 09:41:07 where the clock is
// one hour ahead of UTC. A time that does not parse gives an empty text.
QString timeText(const UnitRecord &r)
{
    return QDateTime::fromString(r.time, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// Builds the widgets only. Store and run stay null until the panel is first shown or a test is
// started, so the accessors can return null before that.
TestPanel::TestPanel(Session *s, const QString &path, QWidget *parent)
    : QWidget(parent)
    , session(s)
    , settingsPath(path)
    , serial(new QLineEdit(this))
    , progress(new QProgressBar(this))
    , verdict(new QLabel(this))
    , detail(new QLabel(this))
    , counts(new QLabel(this))
    , storeState(new QLabel(this))
    , recent(new QListWidget(this))
{
    setObjectName(QStringLiteral("testPanel"));
    serial->setObjectName(QStringLiteral("serialEdit"));
    serial->setPlaceholderText(QStringLiteral("Serial number, Enter to test"));
    progress->setObjectName(QStringLiteral("testProgress"));
    progress->setRange(0, 100);
    progress->setValue(0);
    verdict->setObjectName(QStringLiteral("lblVerdict"));
    verdict->setAlignment(Qt::AlignCenter);
    verdict->setMinimumHeight(90);
    // A label paints its palette's Window colour only with this set; showVerdict relies on it for
    // the green and red.
    verdict->setAutoFillBackground(true);
    QFont big = verdict->font();
    big.setPointSize(40);
    big.setBold(true);
    verdict->setFont(big);
    detail->setObjectName(QStringLiteral("lblVerdictDetail"));
    detail->setWordWrap(true);
    counts->setObjectName(QStringLiteral("lblTodayCounts"));
    storeState->setObjectName(QStringLiteral("lblStoreState"));
    storeState->setWordWrap(true);
    storeState->setStyleSheet(QStringLiteral("color: rgb(255, 90, 90);"));
    recent->setObjectName(QStringLiteral("recentRecords"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(serial);
    layout->addWidget(progress);
    layout->addWidget(verdict);
    layout->addWidget(detail);
    layout->addWidget(counts);
    layout->addWidget(storeState);
    layout->addWidget(recent, 1);

    connect(serial, &QLineEdit::returnPressed, this, &TestPanel::startTest);
}

void TestPanel::showEvent(QShowEvent *event)
{
    // The journal is opened once the panel is wanted, not by every window.
    if (!store) {
        // loadToday reads through the store, so the store has to exist first.
        useStore();
        loadToday();
    }
    QWidget::showEvent(event);
}

void TestPanel::useStore()
{
    // Worked out from the settings at each call, so a changed RESULTS takes effect with the next
    // test. While journal and server stay the same, the present store and run are kept.
    const RecordStore::Target target = RecordStore::targetFor(session->settings().test.results, settingsPath);
    if (store && store->target().journal == target.journal && store->target().serverUrl == target.serverUrl)
        return;
    // Records the old store still keeps go to the new one.
    const QVector<UnitRecord> carried = store ? store->unwrittenRecords() : QVector<UnitRecord>();
    // The run was given the store's pointer, so it goes first. The unwritten records have been
    // copied out by now.
    delete run;
    delete store;
    store = new RecordStore(target, this);
    QString error;
    for (const UnitRecord &r : carried)
        store->store(r, &error);
    run = new TestRun(session, store, this);
    // The share runs from 0 to 1 and is cut to whole percent: 0.375 shows 37. These connections
    // end with the run and store that send them, so making new ones leaves no double calls.
    connect(run, &TestRun::progressed, this, [this](double share) { progress->setValue(int(share * 100)); });
    connect(run, &TestRun::finished, this, &TestPanel::finished);
    connect(store, &RecordStore::deliveryFailed, this, [this](const QString &why) {
        storeState->setText(QStringLiteral("Kept here for the server: %1 (%2 waiting)").arg(why).arg(store->undelivered()));
    });
    // One delivery is not enough to clear the message: records may still wait for the journal or
    // for the server.
    connect(store, &RecordStore::delivered, this, [this] {
        if (store->unwritten() == 0 && store->undelivered() == 0)
            storeState->clear();
    });
    // The former run is already deleted here, so a listener has to drop its old pointer and take
    // this one.
    emit runMade(run);
}

void TestPanel::startTest()
{
    // Checked before useStore, which could otherwise delete the run in the middle of its test.
    if (run && run->running())
        return;
    if (!store) {
        useStore();
        loadToday();
    }
    useStore();
    // Only a failed start ends the attempt; a session already under way is used as it is.
    if (session->state() == Session::State::Idle && session->start() == Session::Start::Failed) {
        showVerdict(QStringLiteral("—"), palette().color(QPalette::Window), session->startError().text);
        return;
    }
    QString error;
    // When the run refuses, the field stays enabled with its text, so the operator can correct the
    // serial and press Enter again.
    if (!run->start(serial->text(), &error)) {
        showVerdict(QStringLiteral("—"), palette().color(QPalette::Window), error);
        return;
    }
    // Locked until finished() enables it, so the serial shown stays that of the unit under test.
    serial->setEnabled(false);
    showVerdict(QStringLiteral("…"), palette().color(QPalette::Window),
                QStringLiteral("Testing %1").arg(serial->text().trimmed()));
}

void TestPanel::showVerdict(const QString &text, const QColor &colour, const QString &detailText)
{
    verdict->setText(text);
    QPalette p = verdict->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::white);
    verdict->setPalette(p);
    detail->setText(detailText);
}

void TestPanel::finished(const UnitRecord &record, bool stored, const QString &storeError)
{
    // A disabled field cannot take the focus, so it is enabled first. Empty and focused, it is
    // ready for the next scan.
    serial->setEnabled(true);
    serial->clear();
    serial->setFocus();
    progress->setValue(100);
    const QStringList failures = record.failures();
    showVerdict(record.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                record.pass ? QColor(0, 150, 60) : QColor(200, 30, 30),
                record.serial + (failures.isEmpty() ? QString() : QStringLiteral(": ") + failures.join(QStringLiteral(", "))));
    // Three outcomes: not stored shows why; stored with nothing waiting for the server clears the
    // message; stored but still undelivered leaves the text as it is.
    if (!stored)
        storeState->setText(QStringLiteral("Not stored: %1. Kept (%2 waiting) and stored with the next success.")
                                .arg(storeError)
                                .arg(store->unwritten()));
    else if (store->undelivered() == 0)
        storeState->clear();
    if (QDate::currentDate() != today)
        loadToday();
    (record.pass ? passed : failed) += 1;
    showCounts();
    addRecent(record);
}

void TestPanel::addRecent(const UnitRecord &r)
{
    recent->insertItem(0, QStringLiteral("%1  %2  %3").arg(timeText(r), r.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), r.serial));
    recent->item(0)->setForeground(r.pass ? QColor(0, 150, 60) : QColor(200, 30, 30));
    // takeItem hands the item over to the caller, hence the delete. New lines go in at the top, so
    // the one dropped is the earliest added.
    while (recent->count() > recentRecords)
        delete recent->takeItem(recent->count() - 1);
}

void TestPanel::showCounts()
{
    counts->setText(QStringLiteral("Today: %1 pass · %2 fail").arg(passed).arg(failed));
}

// Today's records of this station, for the counts and the list.
void TestPanel::loadToday()
{
    today = QDate::currentDate();
    passed = failed = 0;
    recent->clear();
    QVector<UnitRecord> records;
    QString error;
    const QString station = session->settings().test.stationName();
    // From the journal: the window never waits for the line's server.
    if (!store->journalRecords({QString(), RecordStore::utcTime(today.toString(Qt::ISODate))}, &records, &error))
        storeState->setText(error);
    // The journal can hold other stations' records, which are passed over. All of this station's
    // count, but the list keeps just the last recentRecords of them.
    for (const UnitRecord &r : qAsConst(records)) {
        if (r.station != station)
            continue;
        (r.pass ? passed : failed) += 1;
        addRecent(r);
    }
    showCounts();
}

TestPanel *addTestPanel(QMainWindow *window, Session *session, const QString &settingsPath)
{
    auto *dock = new QDockWidget(QStringLiteral("Test"), window);
    // QMainWindow saves and restores a dock's place by its object name.
    dock->setObjectName(QStringLiteral("testDock"));
    auto *panel = new TestPanel(session, settingsPath, dock);
    dock->setWidget(panel);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    // A station set up with limits tests; others measure as before.
    dock->setVisible(session->settings().test != TestLimits());
    // With the focus in the serial field, a plain T is typed into the serial and does not trigger
    // the shortcut.
    auto *key = new QShortcut(QKeySequence(Qt::Key_T), window);
    QObject::connect(key, &QShortcut::activated, panel, [dock, panel] {
        if (dock->isVisible())
            panel->startTest();
    });
    return panel;
}
