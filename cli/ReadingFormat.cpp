#include "cli/ReadingFormat.h"

#include "session/ReadingLog.h"

#include <QLocale>

#include <cmath>

namespace {

// Shortest text that reads back as the same double; QByteArray::number
// never uses the locale. null for NaN and the infinities.
QByteArray jsonNumber(double v)
{
    if (!std::isfinite(v))
        return QByteArrayLiteral("null");
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

const char *stateName(Reading::State state)
{
    switch (state) {
    case Reading::State::Valid:
        return "ok";
    case Reading::State::Warning:
        return "warning";
    case Reading::State::NoValue:
        return "none";
    }
    return "none";
}

const char *kindName(AreaKind kind)
{
    return kind == AreaKind::Edge ? "edge" : "contrast";
}

} // namespace

QByteArray ReadingFormat::jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(int(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

QByteArray ReadingFormat::jsonLine(const TimedReading &r, const QVector<double> &bests, const AreaSet &areas,
                                   double pixelPitchUm)
{
    QByteArray line = "{\"frame\":";
    line += r.frame >= 0 ? QByteArray::number(r.frame) : QByteArrayLiteral("null");
    line += ",\"seconds\":" + jsonNumber(r.sourceSeconds) + ",\"areas\":[";
    for (int i = 0; i <= r.further.size(); ++i) {
        const Reading &reading = i == 0 ? r.reading : r.further[i - 1];
        const MeasureArea area = areas.measures.value(i);
        const QString name = area.shownName(i);
        if (i > 0)
            line += ',';
        line += "{\"name\":" + jsonString(name) + ",\"kind\":\"" + kindName(area.kind) + "\",\"value\":"
                + jsonNumber(reading.hasValue() ? reading.value : std::nan("")) + ",\"state\":\""
                + stateName(reading.state()) + "\",\"reason\":" + jsonString(reading.text())
                + ",\"best\":" + jsonNumber(bests.value(i, std::nan("")));
        if (area.kind == AreaKind::Edge) {
            const double lpmm = reading.hasValue() && pixelPitchUm > 0 ? reading.value * 1000.0 / pixelPitchUm
                                                                         : std::nan("");
            line += ",\"mtf50_lp_mm\":" + jsonNumber(lpmm);
        }
        line += '}';
    }
    return line + "]}";
}

QByteArray ReadingFormat::csvLine(const TimedReading &r, const QVector<double> &bests, const QString &source)
{
    ReadingLog::Entry entry;
    entry.seconds = r.sourceSeconds;
    entry.frame = r.frame;
    entry.sourceSeconds = r.sourceSeconds;
    entry.reading = r.reading;
    entry.best = bests.value(0, std::nan(""));
    // The areas stay as the settings had them: further area i has column i.
    for (int i = 0; i < r.further.size(); ++i)
        entry.further.append({i, r.further[i], bests.value(i + 1, std::nan(""))});
    return ReadingLog::csvLine(entry, source, int(r.further.size()));
}
