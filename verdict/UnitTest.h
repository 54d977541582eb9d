#pragma once

#include "measure/Areas.h"
#include "measure/FrameReading.h"
#include "verdict/TestLimits.h"
#include "verdict/UnitRecord.h"

#include <QSize>
#include <QString>
#include <QVector>

// One unit's test: takes the readings of the frames that follow its start,
// averages the next `frames` valid readings of each measurement area and
// judges them against the limits. An area that has not given them in twice
// as many frames is judged on what it gave, and fails when it gave none.
// A plain engine without signals or threads: whoever owns the readings
// (the window's run, the command line, a network command) feeds it and
// takes its record.
class UnitTest
{
public:
    struct Setup
    {
        QString serial;
        QString station;
        TestLimits limits;
        AreaSet areas; // the measurement areas, in the readings' order
        QSize frame;   // the frame the areas lie on
        double pixelPitchUm = 0;
    };

    static constexpr int maxSerial = 128;

    // Why no test can run with `setup` (a serial that is empty, too long or
    // holds control characters; limits that cannot be applied), or empty.
    static QString check(const Setup &setup);

    explicit UnitTest(const Setup &setup);

    // One frame's readings with each area's best so far (for the balance;
    // NaN where none). True once the verdict is in; later frames change
    // nothing.
    bool add(const TimedReading &reading, const QVector<double> &bests = {});
    bool done() const { return finished; }
    // Ends the test on the readings it has (the frames stopped coming).
    void stop();
    // The frame the areas lie on, where it is known only once frames come.
    void setFrame(const QSize &frame) { setup.frame = frame; }
    // How far the test has come, 0 ... 1.
    double progress() const;
    int framesSeen() const { return seen; }

    // The record of the test; complete once done(), and the same record
    // (id and time) however often it is asked for.
    UnitRecord record() const;

private:
    struct Collected
    {
        int count = 0;
        double sum = 0;
        double lowest = 0;
        double highest = 0;
        double lineDegrees = AreaResult::nan; // the edge's line, once found
        QString lastReason;
    };

    AreaResult judge(int index) const;
    void checkAstigmatism(const QVector<AreaResult> &areas, UnitRecord *record) const;
    void checkBalance(const QVector<AreaResult> &areas, UnitRecord *record) const;

    Setup setup;
    QString id;   // the record's, given when the verdict is in
    QString time;
    QVector<Collected> collected;
    QVector<double> lastBests;
    int seen = 0;
    bool finished = false;
};
