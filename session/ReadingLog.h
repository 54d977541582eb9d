#pragma once

#include "capture/FrameHandoff.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>

class QTemporaryFile;

// Every reading of one run, in order: its time on the run's clock, the value
// or no value with the reason, and the best valid value up to it. Memory
// stays bounded however long the run: the newest readings are held in a
// block of blockEntries, and each full block is appended to a temporary file
// that is removed with the log. Should the temporary file fail (no space, no
// temporary folder), blocks stay in memory instead: readings are never
// dropped. Saves as CSV with a dot as decimal separator whatever the locale.
// No widgets; used on one thread (the window's).
class ReadingLog
{
public:
    struct Entry {
        double seconds = 0; // since the run's loop started
        Reading reading;
        double best = std::numeric_limits<double>::quiet_NaN(); // NaN: none yet
    };

    static constexpr int defaultBlockEntries = 8192;

    explicit ReadingLog(int blockEntries = defaultBlockEntries);
    ~ReadingLog();
    ReadingLog(const ReadingLog &) = delete;
    ReadingLog &operator=(const ReadingLog &) = delete;

    // Forgets every reading and the best: a new run begins.
    void clear();
    void add(const TimedReading &reading);
    void add(const QVector<TimedReading> &readings);
    // The best starts again from the next valid reading (the operator reset
    // it, or the areas or the display changed).
    void resetBest();
    // The best valid value since the last reset; NaN when there is none.
    double best() const { return bestValue; }

    qint64 size() const { return count; }
    bool isEmpty() const { return count == 0; }
    // Readings held in memory right now (the rest are on disk).
    qint64 entriesInMemory() const;
    // True once a block could not go to disk and was kept in memory.
    bool spillFailed() const { return spillFailure; }

    // Calls `visit` for each reading, oldest first, until it returns false.
    // False, with *error set, when a block on disk cannot be read back.
    bool forEach(const std::function<bool(const Entry &)> &visit, QString *error = nullptr) const;

    // The CSV file: a header row, then one line per reading.
    static QByteArray csvHeader();
    static QByteArray csvLine(const Entry &entry);
    // Writes the whole log atomically to `path`: the file is either complete
    // or not touched. False with *error naming the path and the cause; the
    // log itself is never changed by saving.
    bool writeCsv(const QString &path, QString *error = nullptr) const;
    // Reads a file written by writeCsv. False with *error (naming the line)
    // on anything else.
    static bool readCsv(const QString &path, QVector<Entry> *entries, QString *error = nullptr);

private:
    void spill();

    int blockEntries;
    QVector<Entry> block;        // the newest readings
    QVector<Entry> kept;         // blocks that could not go to disk, oldest first
    std::unique_ptr<QTemporaryFile> disk;
    qint64 onDisk = 0;           // readings in `disk`, which come before `kept` and `block`
    qint64 count = 0;
    double bestValue = std::numeric_limits<double>::quiet_NaN();
    bool spillFailure = false;
};
