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
// the process): seconds, frame, source seconds, value, best, reason, the
// number of further areas; then for each further area its column, reason,
// value and best.
template <typename T>
void put(QByteArray &out, T v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

template <typename T>
T get(const char *&in)
{
    T v;
    std::memcpy(&v, in, sizeof(T));
    in += sizeof(T);
    return v;
}

constexpr int fixedRecordSize = 4 * int(sizeof(double)) + int(sizeof(qint64)) + 2 * int(sizeof(qint32));
constexpr int areaRecordSize = 2 * int(sizeof(qint32)) + 2 * int(sizeof(double));

void putRecord(QByteArray &out, const ReadingLog::Entry &e)
{
    put(out, e.seconds);
    put(out, e.frame);
    put(out, e.sourceSeconds);
    put(out, e.reading.value);
    put(out, e.best);
    put(out, qint32(e.reading.reason));
    put(out, qint32(e.further.size()));
    for (const ReadingLog::AreaEntry &a : e.further) {
        put(out, qint32(a.column));
        put(out, qint32(a.reading.reason));
        put(out, a.reading.value);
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
    e->best = get<double>(in);
    e->reading.reason = Reading::Reason(get<qint32>(in));
    const qint32 further = get<qint32>(in);
    if (further < 0 || end - in < qint64(further) * areaRecordSize)
        return false;
    e->further.resize(further);
    for (ReadingLog::AreaEntry &a : e->further) {
        a.column = get<qint32>(in);
        a.reading.reason = Reading::Reason(get<qint32>(in));
        a.reading.value = get<double>(in);
        a.best = get<double>(in);
    }
    return true;
}

// Every reason, to read a reason back from its text; a reason missing here
// makes readCsv refuse the lines that carry it.
constexpr Reading::Reason allReasons[] = {
    Reading::Reason::None,         Reading::Reason::WhiteClipped,   Reading::Reason::BlackClipped,
    Reading::Reason::MeasureClipped, Reading::Reason::NoPicture,    Reading::Reason::WhiteOutside,
    Reading::Reason::BlackOutside, Reading::Reason::MeasureOutside, Reading::Reason::TooAlike,
    Reading::Reason::Swapped,      Reading::Reason::NoBars,         Reading::Reason::AboveOne,
    Reading::Reason::NoFrames,     Reading::Reason::UnsupportedFrame, Reading::Reason::WhiteNotWhite,
    Reading::Reason::BlackNotBlack, Reading::Reason::NoEdge,        Reading::Reason::EdgeAngle,
    Reading::Reason::EdgeContrast, Reading::Reason::EdgeClipped,    Reading::Reason::EdgeTooSmall,
};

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

QByteArray quoted(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

// The fields of one CSV record (RFC 4180 quoting); false for an unclosed quote.
bool splitLine(const QByteArray &line, QList<QByteArray> *fields)
{
    fields->clear();
    QByteArray field;
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (inQuotes) {
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            fields->append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields->append(field);
    return !inQuotes;
}

// The next record of `file`, which goes on over the next lines while a
// quoted field holds a line break; *lines counts the lines read. False for
// a quote still open at the end of the file.
bool readRecord(QFile &file, QList<QByteArray> *fields, int *lines)
{
    QByteArray record;
    for (;;) {
        QByteArray line = file.readLine();
        ++*lines;
        const bool ended = line.endsWith('\n');
        if (ended)
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        record += line;
        if (splitLine(record, fields))
            return true;
        if (!ended || file.atEnd())
            return false;
        record += '\n';
    }
}

bool parseNumber(const QByteArray &text, double *v)
{
    if (text.isEmpty()) {
        *v = std::nan("");
        return true;
    }
    bool ok = false;
    *v = text.toDouble(&ok);
    return ok && std::isfinite(*v);
}

QByteArray areaFields(const Reading &reading, double best)
{
    return (reading.hasValue() ? number(reading.value) : QByteArray()) + ',' + stateName(reading.state()) + ','
           + quoted(reading.text()) + ',' + number(best);
}

// One area's four fields (value, state, reason, best) read back; an empty
// string when they are whole, else what is wrong with them.
QString parseArea(const QList<QByteArray> &fields, int at, Reading *reading, double *best)
{
    double value = 0;
    if (!parseNumber(fields.at(at), &value) || !parseNumber(fields.at(at + 3), best))
        return QStringLiteral("has a field that is not a number");
    const QString reasonText = QString::fromUtf8(fields.at(at + 2));
    bool known = false;
    for (Reading::Reason reason : allReasons) {
        const Reading candidate = Reading::without(reason);
        if (candidate.text() == reasonText && fields.at(at + 1) == stateName(candidate.state())) {
            reading->reason = reason;
            known = true;
            break;
        }
    }
    if (!known)
        return QStringLiteral("has an unknown state or reason");
    if (reading->hasValue() == std::isnan(value))
        return QStringLiteral("has a value that does not match its state");
    reading->value = value;
    return QString();
}

// The first area's columns, as every readings file begins; then what files
// that say where their readings come from add before the further areas.
const QList<QByteArray> firstColumns = {"seconds", "value", "state", "reason", "best"};
const QList<QByteArray> sourceColumns = {"frame", "source_seconds", "source"};
const char *const areaColumnSuffixes[] = {" value", " state", " reason", " best"};

} // namespace

ReadingLog::ReadingLog(int blockEntries) : blockEntries(qMax(1, blockEntries))
{
    block.reserve(this->blockEntries);
}

ReadingLog::~ReadingLog() = default;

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
    if (names == naming.names)
        return;
    before = naming;
    naming.names = names;
    naming.columns.fill(-1, qMax(0, int(names.size()) - 1));
}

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
    const int areas = qMax(1, int(reading.readings.size()));
    latestBests.resize(areas);
    latestBests[0] = e.best;
    if (areas > 1) {
        // A reading measured with the areas before the last change still
        // goes to their columns; with neither, to the default names'.
        Naming *names = naming.names.size() == areas ? &naming : before.names.size() == areas ? &before : nullptr;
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

QByteArray ReadingLog::csvHeader(const QStringList &columns)
{
    QByteArray header = firstColumns.join(',') + ',' + sourceColumns.join(',');
    for (const QString &name : columns)
        for (const char *suffix : areaColumnSuffixes)
            header += ',' + quoted(name + QLatin1String(suffix));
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
    for (const AreaEntry *a : qAsConst(at))
        line += a ? ',' + areaFields(a->reading, a->best) : QByteArrayLiteral(",,,,");
    return line + '\n';
}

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
            return written;
        },
        &readError);
    if (!read)
        return fail(readError);
    if (written && !chunk.isEmpty())
        written = file.write(chunk) == chunk.size();
    if (!written) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool ReadingLog::readCsv(const QString &path, QVector<Entry> *entries, QString *error, CsvFacts *facts)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QList<QByteArray> fields;
    int lines = 0;
    // The header: the first area's columns alone (as files were before
    // they said where their readings came from), or followed by the
    // source's and four for each further area.
    const bool header = readRecord(file, &fields, &lines) && fields.mid(0, firstColumns.size()) == firstColumns;
    const bool oldFormat = header && fields.size() == firstColumns.size();
    const int areasAt = int(firstColumns.size() + sourceColumns.size());
    if (!header
        || (!oldFormat
            && (fields.mid(firstColumns.size(), sourceColumns.size()) != sourceColumns
                || (fields.size() - areasAt) % 4 != 0 || fields.size() < areasAt)))
        return fail(QStringLiteral("line 1 is not the header of a readings file"));
    CsvFacts found;
    found.oldFormat = oldFormat;
    for (int at = areasAt; at < fields.size() && !oldFormat; at += 4) {
        const QString first = QString::fromUtf8(fields.at(at));
        const QString name = first.left(first.size() - int(std::strlen(areaColumnSuffixes[0])));
        for (int k = 0; k < 4; ++k)
            if (QString::fromUtf8(fields.at(at + k)) != name + QLatin1String(areaColumnSuffixes[k]))
                return fail(QStringLiteral("line 1 is not the header of a readings file"));
        found.columns.append(name);
    }
    const int width = int(fields.size());
    entries->clear();
    for (int lineNo = lines + 1; !file.atEnd(); lineNo = lines + 1) {
        if (!readRecord(file, &fields, &lines) || fields.size() != width)
            return fail(QStringLiteral("line %1 does not have the %2 fields").arg(lineNo).arg(width));
        Entry e;
        const auto wrong = [&](const QString &what) {
            return fail(QStringLiteral("line %1 %2").arg(lineNo).arg(what));
        };
        if (!parseNumber(fields.at(0), &e.seconds) || std::isnan(e.seconds))
            return wrong(QStringLiteral("has a field that is not a number"));
        QString why = parseArea(fields, 1, &e.reading, &e.best);
        if (!why.isEmpty())
            return wrong(why);
        if (!oldFormat) {
            bool ok = true;
            if (!fields.at(5).isEmpty())
                e.frame = fields.at(5).toLongLong(&ok);
            if (!ok || e.frame < -1 || !parseNumber(fields.at(6), &e.sourceSeconds))
                return wrong(QStringLiteral("has a field that is not a number"));
            const QString source = QString::fromUtf8(fields.at(7));
            if (entries->isEmpty())
                found.source = source;
            else if (source != found.source)
                return wrong(QStringLiteral("names another source than the lines before it"));
        }
        for (int c = 0; c < found.columns.size(); ++c) {
            const int at = areasAt + 4 * c;
            bool empty = true;
            for (int k = 0; k < 4; ++k)
                empty = empty && fields.at(at + k).isEmpty();
            if (empty)
                continue; // no reading of this area on this line
            AreaEntry a;
            a.column = c;
            why = parseArea(fields, at, &a.reading, &a.best);
            if (!why.isEmpty())
                return wrong(why);
            e.further.append(a);
        }
        entries->append(e);
    }
    if (facts)
        *facts = found;
    return true;
}
