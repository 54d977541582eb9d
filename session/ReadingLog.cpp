/*
 * Keeps a growing log of timed readings within bounded memory and writes it out as CSV. Entries
 * gather in a block; a full block goes to a temporary file, or stays in memory for good once that
 * file has failed. Further areas are stored under column numbers given out by name, and these
 * numbers index both the CSV columns and the running bests, so area changes in the middle of a log
 * keep old entries readable. Saving replays disk first, then memory, which is the order the
 * readings were added in.
 */
#include "session/ReadingLog.h"
#include "measure/ValueText.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>

namespace {

// One reading on disk, in this machine's byte order (the file never leaves
// the process): seconds, frame, source seconds, value, MTF at Nyquist/4,
// best, reason, the number of further areas; then for each further area its
// column, reason, value, MTF at Nyquist/4 and best.
template <typename T>
void put(QByteArray &out, T v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// The type asked for must be the one put() wrote at this place, since the bytes carry no tag.
// Nothing is checked here; getRecord tests the length first.
template <typename T>
T get(const char *&in)
{
    T v;
    std::memcpy(&v, in, sizeof(T));
    in += sizeof(T);
    return v;
}

// 5 * 8 + 8 + 2 * 4 = 56 bytes, and 2 * 4 + 3 * 8 = 32 for each further area, so a reading of
// three areas takes 56 + 2 * 32 = 120. These sizes, putRecord and getRecord have to change
// together.
constexpr int fixedRecordSize = 5 * int(sizeof(double)) + int(sizeof(qint64)) + 2 * int(sizeof(qint32));
constexpr int areaRecordSize = 2 * int(sizeof(qint32)) + 3 * int(sizeof(double));

void putRecord(QByteArray &out, const ReadingLog::Entry &e)
{
    put(out, e.seconds);
    put(out, e.frame);
    put(out, e.sourceSeconds);
    put(out, e.reading.value);
    put(out, e.reading.mtfQuarterNyquist);
    put(out, e.best);
    put(out, qint32(e.reading.reason));
    put(out, qint32(e.further.size()));
    for (const ReadingLog::AreaEntry &a : e.further) {
        put(out, qint32(a.column));
        put(out, qint32(a.reading.reason));
        put(out, a.reading.value);
        put(out, a.reading.mtfQuarterNyquist);
        put(out, a.best);
    }
}

// Reads the record at `in` and moves past it; false when the bytes up to
// `end` do not hold it.
bool getRecord(const char *&in, const char *end, ReadingLog::Entry *e)
{
    if (end - in < fixedRecordSize)
        return false;
    e->seconds = get<double>(in);
    e->frame = get<qint64>(in);
    e->sourceSeconds = get<double>(in);
    e->reading.value = get<double>(in);
    e->reading.mtfQuarterNyquist = get<double>(in);
    e->best = get<double>(in);
    e->reading.reason = Reading::Reason(get<qint32>(in));
    const qint32 further = get<qint32>(in);
    // Checked before the resize, so that a damaged count cannot ask for a huge allocation. The
    // product is taken in 64 bits because a large count times 32 would overflow an int.
    if (further < 0 || end - in < qint64(further) * areaRecordSize)
        return false;
    // The caller reuses one entry for many records; resizing drops areas left over from a longer
    // one before.
    e->further.resize(further);
    for (ReadingLog::AreaEntry &a : e->further) {
        a.column = get<qint32>(in);
        a.reading.reason = Reading::Reason(get<qint32>(in));
        a.reading.value = get<double>(in);
        a.reading.mtfQuarterNyquist = get<double>(in);
        a.best = get<double>(in);
    }
    return true;
}


QByteArray stateName(Reading::State state)
{
    return ValueText::stateName(state, ValueText::StateNames::Csv).toLatin1();
}

// Shortest text that reads back as the same double; QByteArray::number
// never uses the locale. Empty for NaN.
QByteArray number(double v)
{
    if (std::isnan(v))
        return QByteArray();
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// Quotes a field only where CSV needs it, doubling the quotes inside: a "b", c becomes "a ""b"",
// c".
QByteArray quoted(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

// Four cells in the order of areaColumnSuffixes. A reading without a value leaves its first cell
// empty but keeps the comma, and the best so far is still written.
QByteArray areaFields(const Reading &reading, double best)
{
    return (reading.hasValue() ? number(reading.value) : QByteArray()) + ',' + stateName(reading.state()) + ','
           + quoted(reading.text()) + ',' + number(best);
}

// The first area's columns, as every readings file begins; then what files
// that say where their readings come from add before the further areas.
const QList<QByteArray> firstColumns = {"seconds", "value", "state", "reason", "best"};
const QList<QByteArray> sourceColumns = {"frame", "source_seconds", "source"};
const char *const areaColumnSuffixes[] = {" value", " state", " reason", " best"};
// After every area's columns, so that the columns above keep their places:
// each area's MTF at Nyquist/4 (an edge area's, with a value), the first
// area's headed by the bare suffix.
const char *const nyquistColumnSuffix = "nyquist_4";

QByteArray nyquistField(const Reading &reading)
{
    return reading.hasValue() ? number(reading.mtfQuarterNyquist) : QByteArray();
}

} // namespace

ReadingLog::ReadingLog(int blockEntries) : blockEntries(qMax(1, blockEntries))
{
    // The parameter hides the member of the same name; this-> picks the one raised to at least 1.
    block.reserve(this->blockEntries);
}

ReadingLog::~ReadingLog() = default;

// Names are made unique because columns are found by name alone. Two areas called A give "A" and
// "A (2)"; a third that is itself called "A (2)" becomes "A (2) (2)".
QStringList ReadingLog::columnNames(const AreaSet &areas)
{
    QStringList names;
    for (int i = 0; i < areas.measures.size(); ++i) {
        const MeasureArea &area = areas.measures[i];
        QString name = area.shownName(i);
        if (area.kind == AreaKind::Edge)
            name += QStringLiteral(" edge");
        QString unique = name;
        for (int n = 2; names.contains(unique); ++n)
            unique = QStringLiteral("%1 (%2)").arg(name).arg(n);
        names.append(unique);
    }
    return names;
}

// The current area names stay, but their column numbers go back to -1 because the list they index
// is emptied. The previous naming is dropped whole, and the temporary file may be tried again.
void ReadingLog::clear()
{
    block.clear();
    kept.clear();
    kept.squeeze();
    disk.reset();
    diskBlocks.clear();
    diskBytes = 0;
    onDisk = 0;
    count = 0;
    firstBest = std::nan("");
    columnBests.clear();
    latestBests.clear();
    spillFailure = false;
    columnList.clear();
    naming.columns.fill(-1);
    before = Naming();
}

void ReadingLog::setSource(const QString &source)
{
    sourceName = source;
}

void ReadingLog::setAreas(const AreaSet &areas)
{
    const QStringList names = columnNames(areas);
    // Returning here for unchanged names keeps the cached column numbers and, in `before`, the
    // last naming that really differed.
    if (names == naming.names)
        return;
    before = naming;
    naming.names = names;
    // The first area has fixed columns of its own, so there is one number fewer than names; -1
    // means not looked up yet.
    naming.columns.fill(-1, qMax(0, int(names.size()) - 1));
}

// Gives a further area its column on first use and remembers it. Index 1 stands for the third
// name, as the first area is not counted. A name seen earlier in the log gets its old column back;
// a new one extends columnList and columnBests together, which must stay equally long.
int ReadingLog::columnOf(Naming &areas, int further)
{
    int &column = areas.columns[further];
    if (column < 0) {
        const QString &name = areas.names.at(further + 1);
        column = int(columnList.indexOf(name));
        if (column < 0) {
            column = int(columnList.size());
            columnList.append(name);
            columnBests.append(std::nan(""));
        }
    }
    return column;
}

void ReadingLog::add(const TimedReading &reading)
{
    // Written as !(value <= best) so that a best of NaN, meaning none yet, gives way to the first
    // valid reading; a plain > would never be true against NaN.
    const auto better = [](const Reading &r, double *best) {
        if (r.state() == Reading::State::Valid && !(r.value <= *best))
            *best = r.value;
        return *best;
    };
    Entry e;
    e.seconds = reading.seconds;
    if (reading.frame >= 0) {
        e.frame = reading.frame;
        e.sourceSeconds = reading.sourceSeconds;
    }
    e.reading = reading.at(0);
    e.best = better(e.reading, &firstBest);
    // At least one, so that latestBests has a slot for the first area even when the list of
    // readings is empty.
    const int areas = qMax(1, int(reading.readings.size()));
    latestBests.resize(areas);
    latestBests[0] = e.best;
    if (areas > 1) {
        // A reading measured with the areas before the last change still
        // goes to their columns; with neither, to the default names'.
        Naming *names = naming.names.size() == areas ? &naming : before.names.size() == areas ? &before : nullptr;
        // This naming lasts for one reading only, yet later ones land in the same columns, because
        // columnOf finds the names again in columnList.
        Naming defaults;
        if (!names) {
            AreaSet unnamed;
            unnamed.measures.resize(areas);
            defaults.names = columnNames(unnamed);
            defaults.columns.fill(-1, areas - 1);
            names = &defaults;
        }
        e.further.reserve(areas - 1);
        for (int i = 1; i < areas; ++i) {
            const int column = columnOf(*names, i - 1);
            const double best = better(reading.readings[i], &columnBests[column]);
            e.further.append({column, reading.readings[i], best});
            latestBests[i] = best;
        }
    }
    block.append(e);
    ++count;
    if (block.size() >= blockEntries)
        spill();
}

void ReadingLog::add(const QVector<TimedReading> &readings)
{
    for (const TimedReading &r : readings)
        add(r);
}

// Entries already logged keep the best they were stored with; only later ones start afresh.
// Columns stay assigned.
void ReadingLog::resetBest()
{
    firstBest = std::nan("");
    columnBests.fill(std::nan(""));
    latestBests.fill(std::nan(""));
}

double ReadingLog::best(int area) const
{
    if (area == 0)
        return firstBest;
    if (area < 0 || area >= naming.names.size())
        return std::nan("");
    // Looked up by name, since the cached number is still -1 until a reading arrives after
    // setAreas. An area whose name was used before therefore shows its earlier best at once.
    const int column = int(columnList.indexOf(naming.names.at(area)));
    return column < 0 ? std::nan("") : columnBests.at(column);
}

qint64 ReadingLog::entriesInMemory() const
{
    return qint64(block.size()) + qint64(kept.size());
}

// Moves the full block to the temporary file; once that has failed, blocks
// stay in memory so that the order on disk, then in memory, holds.
void ReadingLog::spill()
{
    if (!spillFailure) {
        if (!disk) {
            disk = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/lumivex-readings-XXXXXX"));
            if (!disk->open())
                disk.reset();
        }
        if (disk) {
            QByteArray bytes;
            bytes.reserve(block.size() * fixedRecordSize);
            for (const Entry &e : qAsConst(block))
                putRecord(bytes, e);
            // The seek is needed because forEach moves the position in the same file. The flush
            // brings a refused write to light before the block is cleared, and the counters move
            // only after success, so a partly written block is never read back.
            if (disk->seek(diskBytes) && disk->write(bytes) == bytes.size() && disk->flush()) {
                diskBlocks.append(bytes.size());
                diskBytes += bytes.size();
                onDisk += block.size();
                block.clear();
                return;
            }
        }
        spillFailure = true;
    }
    kept += block;
    block.clear();
}

// False means that the disk could not be read; a visitor that stops early still gives true.
// Entries from disk share one object, so a visitor must copy what it wants to keep.
bool ReadingLog::forEach(const std::function<bool(const Entry &)> &visit, QString *error) const
{
    if (onDisk > 0) {
        const auto fail = [&] {
            if (error)
                *error = QStringLiteral("the readings on disk (%1) cannot be read: %2")
                             .arg(disk->fileName(), disk->errorString());
            return false;
        };
        if (!disk->seek(0))
            return fail();
        Entry e;
        for (const qint64 size : diskBlocks) {
            // One block at a time, so that replaying a long log needs memory for no more than a
            // block's bytes.
            const QByteArray bytes = disk->read(size);
            if (bytes.size() != size)
                return fail();
            const char *in = bytes.constData();
            const char *const end = in + bytes.size();
            while (in < end) {
                if (!getRecord(in, end, &e))
                    return fail();
                if (!visit(e))
                    return true;
            }
        }
    }
    for (const QVector<Entry> *part : {&kept, &block})
        for (const Entry &e : *part)
            if (!visit(e))
                return true;
    return true;
}

// With one further column B the header ends "source,B value,B state,B reason,B best,nyquist_4,B
// nyquist_4". csvLine must put its cells in the same order.
QByteArray ReadingLog::csvHeader(const QStringList &columns)
{
    QByteArray header = firstColumns.join(',') + ',' + sourceColumns.join(',');
    for (const QString &name : columns)
        for (const char *suffix : areaColumnSuffixes)
            header += ',' + quoted(name + QLatin1String(suffix));
    header += ',' + QByteArray(nyquistColumnSuffix);
    for (const QString &name : columns)
        header += ',' + quoted(name + ' ' + QLatin1String(nyquistColumnSuffix));
    return header + '\n';
}

QByteArray ReadingLog::csvLine(const Entry &e, const QString &source, int columns)
{
    const bool fromFrame = e.frame >= 0;
    QByteArray line = number(e.seconds) + ',' + areaFields(e.reading, e.best) + ','
                      + (fromFrame ? QByteArray::number(e.frame) : QByteArray()) + ','
                      + (fromFrame ? number(e.sourceSeconds) : QByteArray()) + ',' + quoted(source);
    // Each column's cells, empty where the reading has no area of it.
    QVector<const AreaEntry *> at(columns, nullptr);
    for (const AreaEntry &a : e.further)
        if (a.column >= 0 && a.column < columns)
            at[a.column] = &a;
    // Four commas match the leading one and the three inside areaFields, so an absent area still
    // fills its four cells.
    for (const AreaEntry *a : qAsConst(at))
        line += a ? ',' + areaFields(a->reading, a->best) : QByteArrayLiteral(",,,,");
    line += ',' + nyquistField(e.reading);
    for (const AreaEntry *a : qAsConst(at))
        line += ',' + (a ? nyquistField(a->reading) : QByteArray());
    return line + '\n';
}

// QSaveFile replaces the target only on commit, so every failure before that leaves an existing
// file as it was.
bool ReadingLog::writeCsv(const QString &path, QString *error) const
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Could not save the readings to %1: %2.").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses fails where it is made.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // Taken from the whole log's columns, so entries from before a column appeared are padded with
    // empty cells.
    QByteArray chunk = csvHeader(columnList);
    const int columns = int(columnList.size());
    bool written = true;
    QString readError;
    const bool read = forEach(
        [&](const Entry &e) {
            chunk += csvLine(e, sourceName, columns);
            if (chunk.size() >= 64 * 1024) {
                written = file.write(chunk) == chunk.size();
                chunk.clear();
            }
            // A failed write stops the replay, but forEach still returns true then, which is why
            // `written` is tested apart from `read`.
            return written;
        },
        &readError);
    if (!read)
        return fail(readError);
    if (written && !chunk.isEmpty())
        written = file.write(chunk) == chunk.size();
    if (!written) {
        // Fetched before the cancel, while it still describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
