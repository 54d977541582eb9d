#pragma once

#include "measure/FrameReading.h"
#include "measure/Areas.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>

class QTemporaryFile;

// Every reading of one run, in order: its time on the run's clock, the frame
// it came from (its number and its time in the source), and for every
// measurement area the value or no value with the reason, and the best valid
// value up to it. Memory stays bounded however long the run: the newest
// readings are held in a block of blockEntries, and each full block is
// appended to a temporary file that is removed with the log. Should the
// temporary file fail (no space, no temporary folder), blocks stay in memory
// instead: readings are never dropped. Saves as CSV with a dot as decimal
// separator whatever the locale. No widgets; used on one thread (the
// window's, or the command line's).
//
// The CSV file, one reading a line: seconds,value,state,reason,best for the
// first measurement area (the number shown large), then frame,
// source_seconds,source, then four columns for each further area, headed by
// its column name ("TL value,TL state,TL reason,TL best"); last, each area's
// MTF at Nyquist/4 ("nyquist_4", "TL nyquist_4"), set for edge areas that
// measured. An area keeps its
// columns by name: one that was removed leaves its cells empty from then on,
// one that was added has empty cells before it was.
class ReadingLog
{
public:
    // A further area's reading.
    struct AreaEntry {
        int column = 0; // which further area: an index into columns()
        Reading reading;
        double best = std::numeric_limits<double>::quiet_NaN(); // NaN: none yet
    };

    struct Entry {
        double seconds = 0; // since the run's loop started
        qint64 frame = -1;  // in its source; -1 when no frame brought it
        double sourceSeconds = std::numeric_limits<double>::quiet_NaN(); // in its source; NaN: unknown
        Reading reading; // the first measurement area's
        double best = std::numeric_limits<double>::quiet_NaN(); // NaN: none yet
        QVector<AreaEntry> further;
    };

    static constexpr int defaultBlockEntries = 8192;

    explicit ReadingLog(int blockEntries = defaultBlockEntries);
    ~ReadingLog();
    ReadingLog(const ReadingLog &) = delete;
    ReadingLog &operator=(const ReadingLog &) = delete;

    // The name every measurement area's columns carry, in the areas' order:
    // its name (the default name of its place when it has none), with
    // " edge" after an edge area's, so that values of another kind never
    // share a column; a name that an earlier area has already gets " (2)",
    // " (3)", ...
    static QStringList columnNames(const AreaSet &areas);

    // Forgets every reading, the bests and the columns: a new run begins.
    // The source and the areas stay.
    void clear();
    // The camera's name or the file's path the readings come from.
    void setSource(const QString &source);
    const QString &source() const { return sourceName; }
    // The areas of the readings added from now on, for their columns. A
    // reading with one area more or less than these was measured before the
    // change: it keeps the areas before.
    void setAreas(const AreaSet &areas);
    // The further areas' column names, in the order they first read.
    const QStringList &columns() const { return columnList; }

    void add(const TimedReading &reading);
    void add(const QVector<TimedReading> &readings);
    // The bests start again from the next valid reading (the operator reset
    // them, or the areas or the display changed).
    void resetBest();
    // The best valid value since the last reset of measurement area `area`
    // of the areas set last, kept by its column; NaN when there is none.
    double best(int area = 0) const;
    // The bests of the areas of the reading added last, in its order.
    const QVector<double> &latestBest() const { return latestBests; }

    qint64 size() const { return count; }
    bool isEmpty() const { return count == 0; }
    // Readings held in memory right now (the rest are on disk).
    qint64 entriesInMemory() const;
    // True once a block could not go to disk and was kept in memory.
    bool spillFailed() const { return spillFailure; }

    // Calls `visit` for each reading, oldest first, until it returns false.
    // False, with *error set, when a block on disk cannot be read back.
    bool forEach(const std::function<bool(const Entry &)> &visit, QString *error = nullptr) const;

    // The CSV file: a header row naming the further areas' columns, then
    // one line per reading from `source` with that many further areas.
    static QByteArray csvHeader(const QStringList &columns = QStringList());
    static QByteArray csvLine(const Entry &entry, const QString &source, int columns = 0);
    // Writes the whole log atomically to `path`: the file is either complete
    // or not touched. False with *error naming the path and the cause; the
    // log itself is never changed by saving.
    bool writeCsv(const QString &path, QString *error = nullptr) const;

private:
    // The columns of the areas of one set, found as readings first use them.
    struct Naming {
        QStringList names;     // every measurement area's column name, the first area's too
        QVector<int> columns;  // for each further area: its index in columnList, -1 until used
    };

    void spill();
    int columnOf(Naming &areas, int further);

    int blockEntries;
    QVector<Entry> block;        // the newest readings
    QVector<Entry> kept;         // blocks that could not go to disk, oldest first
    std::unique_ptr<QTemporaryFile> disk;
    QVector<qint64> diskBlocks;  // the bytes of each block in `disk`, in order
    qint64 diskBytes = 0;
    qint64 onDisk = 0;           // readings in `disk`, which come before `kept` and `block`
    qint64 count = 0;
    double firstBest = std::numeric_limits<double>::quiet_NaN();
    QVector<double> columnBests; // one for each of columnList
    QVector<double> latestBests;
    bool spillFailure = false;
    QString sourceName;
    Naming naming;               // the areas set last
    Naming before;               // the areas set before them
    QStringList columnList;
};
