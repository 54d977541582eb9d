#pragma once

#include "records/RecordStore.h"
#include "records/TestRun.h"
#include "verdict/UnitRecord.h"

#include <QDate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QProgressBar;
class Session;

// The operator's side of a unit's test: the serial field (a barcode
// scanner types the serial and Enter, which starts the test), the progress
// over the frames, a large PASS or FAIL with the failing areas and by how
// much, today's counts and the last records. A record the store cannot
// take is said at once; the store keeps it for the next success. Shows the
// session's readings through a TestRun; owns its store and run.
class TestPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int recentRecords = 12;

    TestPanel(Session *session, const QString &settingsPath, QWidget *parent = nullptr);

    // Starts a test of the serial typed, starting the run if none is on.
    void startTest();
    RecordStore *recordStore() const { return store; }
    TestRun *testRun() const { return run; }

signals:
    // A new run was made (the settings' RESULTS changed): tests and records
    // come from it from now on.
    void runMade(TestRun *run);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The store and run for the settings' RESULTS, made again when it changes.
    void useStore();
    void finished(const UnitRecord &record, bool stored, const QString &storeError);
    void showVerdict(const QString &text, const QColor &colour, const QString &detail);
    void addRecent(const UnitRecord &record);
    void showCounts();
    void loadToday();

    Session *session;
    QString settingsPath;
    RecordStore *store = nullptr;
    TestRun *run = nullptr;
    QLineEdit *serial;
    QProgressBar *progress;
    QLabel *verdict;
    QLabel *detail;
    QLabel *counts;
    QLabel *storeState;
    QListWidget *recent;
    QDate today;
    int passed = 0;
    int failed = 0;
};

// Puts a TestPanel beside the window's picture, in a dock that shows when
// the settings hold limits, and the T key that starts a test with the
// serial typed.
TestPanel *addTestPanel(QMainWindow *window, Session *session, const QString &settingsPath);
