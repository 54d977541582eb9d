#include "session/ReadingLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>

namespace {

// One reading on disk: seconds, value, best (doubles), reason (int32), in
// this machine's byte order; the file never leaves the process.
constexpr int recordSize = 3 * int(sizeof(double)) + int(sizeof(qint32));

void putRecord(QByteArray &out, const ReadingLog::Entry &e)
{
    const qint32 reason = qint32(e.reading.reason);
    out.append(reinterpret_cast<const char *>(&e.seconds), sizeof(double));
    out.append(reinterpret_cast<const char *>(&e.reading.value), sizeof(double));
    out.append(reinterpret_cast<const char *>(&e.best), sizeof(double));
    out.append(reinterpret_cast<const char *>(&reason), sizeof(qint32));
}

ReadingLog::Entry getRecord(const char *in)
{
    ReadingLog::Entry e;
    qint32 reason = 0;
    std::memcpy(&e.seconds, in, sizeof(double));
    std::memcpy(&e.reading.value, in + 8, sizeof(double));
    std::memcpy(&e.best, in + 16, sizeof(double));
    std::memcpy(&reason, in + 24, sizeof(qint32));
    e.reading.reason = Reading::Reason(reason);
    return e;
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

const char *stateName(Reading::State state)
{
    switch (state) {
    case Reading::State::Valid:
        return "valid";
    case Reading::State::Warning:
        return "warning";
    case Reading::State::NoValue:
        return "no value";
    }
    return "";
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
    if (field.contains(',') || field.contains('"') || field.contains('\n')) {
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

// The fields of one CSV line (RFC 4180 quoting); false for an unclosed quote.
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

} // namespace

ReadingLog::ReadingLog(int blockEntries) : blockEntries(qMax(1, blockEntries))
{
    block.reserve(this->blockEntries);
}

ReadingLog::~ReadingLog() = default;

void ReadingLog::clear()
{
    block.clear();
    kept.clear();
    kept.squeeze();
    disk.reset();
    onDisk = 0;
    count = 0;
    bestValue = std::nan("");
    spillFailure = false;
}

void ReadingLog::add(const TimedReading &reading)
{
    if (reading.reading.state() == Reading::State::Valid && !(reading.reading.value <= bestValue))
        bestValue = reading.reading.value;
    block.append({reading.seconds, reading.reading, bestValue});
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
    bestValue = std::nan("");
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
            bytes.reserve(block.size() * recordSize);
            for (const Entry &e : qAsConst(block))
                putRecord(bytes, e);
            if (disk->seek(onDisk * recordSize) && disk->write(bytes) == bytes.size() && disk->flush()) {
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
        if (!disk->seek(0)) {
            if (error)
                *error = QStringLiteral("the readings on disk (%1) cannot be read: %2")
                             .arg(disk->fileName(), disk->errorString());
            return false;
        }
        qint64 left = onDisk;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, blockEntries);
            const QByteArray bytes = disk->read(n * recordSize);
            if (bytes.size() != n * recordSize) {
                if (error)
                    *error = QStringLiteral("the readings on disk (%1) cannot be read: %2")
                                 .arg(disk->fileName(), disk->errorString());
                return false;
            }
            for (qint64 i = 0; i < n; ++i)
                if (!visit(getRecord(bytes.constData() + i * recordSize)))
                    return true;
            left -= n;
        }
    }
    for (const QVector<Entry> *part : {&kept, &block})
        for (const Entry &e : *part)
            if (!visit(e))
                return true;
    return true;
}

QByteArray ReadingLog::csvHeader()
{
    return QByteArrayLiteral("seconds,value,state,reason,best\n");
}

QByteArray ReadingLog::csvLine(const Entry &e)
{
    const bool has = e.reading.hasValue();
    return number(e.seconds) + ',' + (has ? number(e.reading.value) : QByteArray()) + ','
           + stateName(e.reading.state()) + ',' + quoted(e.reading.text()) + ',' + number(e.best) + '\n';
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
    QByteArray chunk = csvHeader();
    bool written = true;
    QString readError;
    const bool read = forEach(
        [&](const Entry &e) {
            chunk += csvLine(e);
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

bool ReadingLog::readCsv(const QString &path, QVector<Entry> *entries, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.readLine() != csvHeader())
        return fail(QStringLiteral("line 1 is not the header of a readings file"));
    entries->clear();
    QList<QByteArray> fields;
    for (int lineNo = 2; !file.atEnd(); ++lineNo) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!splitLine(line, &fields) || fields.size() != 5)
            return fail(QStringLiteral("line %1 does not have the five fields").arg(lineNo));
        Entry e;
        double value = 0;
        if (!parseNumber(fields.at(0), &e.seconds) || std::isnan(e.seconds) || !parseNumber(fields.at(1), &value)
            || !parseNumber(fields.at(4), &e.best))
            return fail(QStringLiteral("line %1 has a field that is not a number").arg(lineNo));
        const QString reasonText = QString::fromUtf8(fields.at(3));
        bool known = false;
        for (Reading::Reason reason : allReasons) {
            const Reading candidate = Reading::without(reason);
            if (candidate.text() == reasonText && fields.at(2) == stateName(candidate.state())) {
                e.reading.reason = reason;
                known = true;
                break;
            }
        }
        if (!known)
            return fail(QStringLiteral("line %1 has an unknown state or reason").arg(lineNo));
        if (e.reading.hasValue() == std::isnan(value))
            return fail(QStringLiteral("line %1: the value does not match the state").arg(lineNo));
        e.reading.value = value;
        entries->append(e);
    }
    return true;
}
