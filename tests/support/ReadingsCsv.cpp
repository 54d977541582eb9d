#include "tests/support/ReadingsCsv.h"

#include "measure/ValueText.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>

namespace {

QByteArray stateName(Reading::State state)
{
    return ValueText::stateName(state, ValueText::StateNames::Csv).toLatin1();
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


// One area's four fields (value, state, reason, best) read back; an empty
// string when they are whole, else what is wrong with them.
QString parseArea(const QList<QByteArray> &fields, int at, Reading *reading, double *best)
{
    double value = 0;
    if (!parseNumber(fields.at(at), &value) || !parseNumber(fields.at(at + 3), best))
        return QStringLiteral("has a field that is not a number");
    const QString reasonText = QString::fromUtf8(fields.at(at + 2));
    bool known = false;
    // Every reason, to read a reason back from its text.
    for (int r = 0; r <= int(Reading::lastReason); ++r) {
        const auto reason = Reading::Reason(r);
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


// The readings file's columns: the first area's, then those that say where
// the readings come from, then four for each further area.
const QList<QByteArray> firstColumns = {"seconds", "value", "state", "reason", "best"};
const QList<QByteArray> sourceColumns = {"frame", "source_seconds", "source"};
const char *const areaColumnSuffixes[] = {" value", " state", " reason", " best"};
const char *const nyquistColumn = "nyquist_4";

// An area's MTF at Nyquist/4 read back: empty unless an edge area measured.
bool parseNyquist(const QList<QByteArray> &fields, int at, Reading *reading)
{
    if (at < 0)
        return true;
    double mtf = std::nan("");
    if (!parseNumber(fields.at(at), &mtf) || (!std::isnan(mtf) && !reading->hasValue()))
        return false;
    reading->mtfQuarterNyquist = mtf;
    return true;
}

} // namespace

bool ReadingsCsv::read(const QString &path, QVector<ReadingLog::Entry> *entries, QString *error, Facts *facts)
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
    // Files since the MTF at Nyquist/4 end with one such column for each
    // area, the first area's headed by the bare suffix.
    const int nyquistAt = int(fields.indexOf(nyquistColumn));
    const int areasEnd = nyquistAt >= 0 ? nyquistAt : int(fields.size());
    if (!header
        || (!oldFormat
            && (fields.mid(firstColumns.size(), sourceColumns.size()) != sourceColumns
                || (areasEnd - areasAt) % 4 != 0 || areasEnd < areasAt)))
        return fail(QStringLiteral("line 1 is not the header of a readings file"));
    Facts found;
    found.oldFormat = oldFormat;
    for (int at = areasAt; at < areasEnd && !oldFormat; at += 4) {
        const QString first = QString::fromUtf8(fields.at(at));
        const QString name = first.left(first.size() - int(std::strlen(areaColumnSuffixes[0])));
        for (int k = 0; k < 4; ++k)
            if (QString::fromUtf8(fields.at(at + k)) != name + QLatin1String(areaColumnSuffixes[k]))
                return fail(QStringLiteral("line 1 is not the header of a readings file"));
        found.columns.append(name);
    }
    if (nyquistAt >= 0) {
        bool whole = fields.size() == nyquistAt + 1 + found.columns.size();
        for (int c = 0; whole && c < found.columns.size(); ++c)
            whole = QString::fromUtf8(fields.at(nyquistAt + 1 + c)) == found.columns.at(c) + ' ' + QLatin1String(nyquistColumn);
        if (!whole)
            return fail(QStringLiteral("line 1 is not the header of a readings file"));
    }
    found.nyquistColumns = nyquistAt >= 0;
    const int width = int(fields.size());
    entries->clear();
    for (int lineNo = lines + 1; !file.atEnd(); lineNo = lines + 1) {
        if (!readRecord(file, &fields, &lines) || fields.size() != width)
            return fail(QStringLiteral("line %1 does not have the %2 fields").arg(lineNo).arg(width));
        ReadingLog::Entry e;
        const auto wrong = [&](const QString &what) {
            return fail(QStringLiteral("line %1 %2").arg(lineNo).arg(what));
        };
        if (!parseNumber(fields.at(0), &e.seconds) || std::isnan(e.seconds))
            return wrong(QStringLiteral("has a field that is not a number"));
        QString why = parseArea(fields, 1, &e.reading, &e.best);
        if (!why.isEmpty())
            return wrong(why);
        if (!parseNyquist(fields, nyquistAt, &e.reading))
            return wrong(QStringLiteral("has an MTF at Nyquist/4 that is not a number or has no value"));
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
            const int nyquist = nyquistAt >= 0 ? nyquistAt + 1 + c : -1;
            if (empty && (nyquist < 0 || fields.at(nyquist).isEmpty()))
                continue; // no reading of this area on this line
            ReadingLog::AreaEntry a;
            a.column = c;
            why = parseArea(fields, at, &a.reading, &a.best);
            if (!why.isEmpty())
                return wrong(why);
            if (!parseNyquist(fields, nyquist, &a.reading))
                return wrong(QStringLiteral("has an MTF at Nyquist/4 that is not a number or has no value"));
            e.further.append(a);
        }
        entries->append(e);
    }
    if (facts)
        *facts = found;
    return true;
}
