#include "session/IniSyntax.h"

#include <QRect>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace IniSyntax {

namespace {

// Corners far beyond any frame: a rectangle with a coordinate past this is
// refused, so that its right and bottom edges cannot overflow an int.
constexpr int coordinateLimit = 1 << 24;

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next line of `data` from `pos` as QSettings splits a file: leading
// blanks and empty lines skipped, ';' comment lines skipped (and added to
// `comments`), a line ended by a line break outside quotes or by a ';'
// outside quotes, a '\' escaping the character after it (a line break
// too, which continues the line). equalsPos is the first '=' outside
// quotes, -1 for none. False at the end of the data.
bool nextLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen, int &equalsPos, int &comments)
{
    const int size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && isLineSpace(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    bool ended = false;
    while (i < size && !ended) {
        const char ch = data.at(i++);
        switch (ch) {
        case '=':
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        case '\\':
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isLineSpace(data.at(i)))
                    ++i;
                lineStart = i;
                ++comments;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        default:
            break;
        }
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A section or key name: %XX and %UXXXX escapes, '\' for '/'.
QString unescapedKey(const QByteArray &key, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        const char ch = key.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(ch);
            ++i;
            continue;
        }
        const bool wide = key.at(i + 1) == 'U';
        const int first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code = first + digits <= to ? key.mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void chopTrailingBlanks(QString &text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a value with its quotes, escapes and blanks resolved; false
// for a list of strings.
bool unescapedText(const QByteArray &raw, bool utf8, QString &text)
{
    static const char plain[] = "abfnrtv\"?'\\";
    static const char coded[] = "\a\b\f\n\r\t\v\"?'\\";
    const int size = raw.size();
    bool list = false;
    bool inQuotes = false;
    bool quoted = false; // the current string had quotes: its blanks stay
    int chopLimit = 0;   // blanks before this (escaped or quoted ones) stay
    int i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
        chopLimit = text.size();
    };
    skipBlanks();
    while (i < size) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            if (++i >= size) {
                chopLimit = text.size(); // escaping nothing, it still keeps the blanks before it
                break;
            }
            const char e = raw.at(i++);
            if (const char *p = e ? std::strchr(plain, e) : nullptr) {
                text += QLatin1Char(coded[p - plain]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                // As many digits as follow, kept to 16 bits.
                const int base = e == 'x' ? 16 : 8;
                ushort code = e == 'x' ? 0 : ushort(e - '0');
                bool any = e != 'x';
                while (i < size) {
                    const int d = hexDigit(raw.at(i));
                    if (d < 0 || d >= base)
                        break;
                    code = ushort(code * base + d);
                    any = true;
                    ++i;
                }
                if (any)
                    text += QChar(code);
            } else if ((e == '\n' || e == '\r') && i < size) {
                // A continued line: \n, \r, \r\n or \n\r.
                const char next = raw.at(i);
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            list = true;
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < size && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            text += utf8 ? QString::fromUtf8(raw.constData() + i, j - i)
                         : QString::fromLatin1(raw.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(text, chopLimit);
    return !list;
}

// A value's text from a file spelled so that it stands on a line of its
// own, to be written back: "key=" before it and a line break after it must
// read back as this very text, and it must read (unescapedText) as the
// text read from the file. What the end of a file leaves open is closed:
// a '\' escaping nothing, or an escaped '\r' (which would take the line
// break after it along), becomes an empty "\x" (an escape that adds
// nothing, as they do), and a quote still open is closed, so that it
// cannot swallow the lines after it. A value of a file in UTF-8 is spelled
// in ASCII (\x escapes of UTF-16 units, as QSettings writes them), since
// the file written has no byte order mark. None of this changes what the
// value reads as.
QByteArray standingText(const QByteArray &raw, bool utf8)
{
    const int size = raw.size();
    QByteArray out;
    out.reserve(size + 2);
    bool inQuotes = false;
    bool afterHex = false; // out ends in a \x escape of ours, which a hex digit would lengthen
    int i = 0;
    while (i < size) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            afterHex = false;
            if (i + 1 == size || (raw.at(i + 1) == '\r' && i + 2 == size)) {
                out += "\\x";
                break;
            }
            const char e = raw.at(i + 1);
            i += 2;
            if (utf8 && uchar(e) >= 0x80) {
                // The escape adds nothing and ends a run of blanks that
                // would be chopped; so do these, with what follows.
                out += i < size && hexDigit(raw.at(i)) >= 0 ? "\\\n" : "\\x";
            } else {
                out += ch;
                out += e;
            }
            continue;
        }
        if (ch == '"' || ch == ',') {
            afterHex = false;
            inQuotes = inQuotes != (ch == '"');
            out += ch;
            ++i;
            continue;
        }
        // A run of text as unescapedText takes it, decoded as one.
        int j = i + 1;
        while (j < size && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
            ++j;
        const QByteArray run = raw.mid(i, j - i);
        i = j;
        const bool ascii = std::none_of(run.cbegin(), run.cend(), [](char c) { return uchar(c) >= 0x80; });
        if (!utf8 || ascii) {
            out += run;
            continue;
        }
        for (const QChar c : QString::fromUtf8(run)) {
            const ushort u = c.unicode();
            if (u >= 0x80 || (afterHex && hexDigit(char(u)) >= 0)) {
                out += "\\x" + QByteArray::number(u, 16);
                afterHex = true;
            } else {
                out += char(u);
                afterHex = false;
            }
        }
    }
    if (inQuotes)
        out += '"';
    return out;
}

// The arguments of "@Type(a b c)" between its parentheses, split at single
// spaces.
QStringList arguments(const QString &s, int open)
{
    QStringList items;
    QString item;
    for (int i = open + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char(')')) {
            items.append(item);
        } else if (c == QLatin1Char(' ')) {
            items.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return items;
}

} // namespace

QList<Entry> entries(const QByteArray &data, int *iniLines)
{
    QList<Entry> found;
    int lines = 0;
    int pos = 0;
    const bool utf8 = data.startsWith("\xef\xbb\xbf");
    if (utf8)
        pos = 3;
    QString section;
    int lineStart = 0, lineLen = 0, equalsPos = -1;
    while (nextLine(data, pos, lineStart, lineLen, equalsPos, lines)) {
        const char first = data.at(lineStart);
        if (first == '[') {
            // Up to the first ']' on the line; what follows it is ignored.
            const int close = data.indexOf(']', lineStart);
            const int end = close >= 0 && close < lineStart + lineLen ? close : lineStart + lineLen;
            const QByteArray name = data.mid(lineStart + 1, end - lineStart - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                section = unescapedKey(name, 0, name.size());
            ++lines;
        } else if (equalsPos >= 0) {
            int keyEnd = equalsPos;
            while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
                --keyEnd;
            found.append({section, unescapedKey(data, lineStart, keyEnd),
                          standingText(data.mid(equalsPos + 1, lineStart + lineLen - equalsPos - 1), utf8), utf8});
            ++lines;
        } else if (first == '#') {
            ++lines; // a comment to the reader, a line without a key to QSettings
        }
    }
    if (iniLines)
        *iniLines = lines;
    return found;
}

QVariant value(const QByteArray &text, bool utf8)
{
    QString s;
    if (!unescapedText(text, utf8, s))
        return QVariant();
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return s.mid(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime(")))
            return QVariant();
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = arguments(s, 5);
            if (a.size() == 4) {
                int n[4];
                for (int k = 0; k < 4; ++k) {
                    n[k] = a.at(k).toInt();
                    if (n[k] < -coordinateLimit || n[k] > coordinateLimit)
                        return QVariant();
                }
                return QRect(n[0], n[1], n[2], n[3]);
            }
        } else if (s.startsWith(QLatin1String("@Size(")) || s.startsWith(QLatin1String("@Point("))) {
            if (arguments(s, s.indexOf(QLatin1Char('('))).size() == 2)
                return QVariant(); // a size or a point: no value of this program
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

// Everything but printable ASCII is written as \xHHHH (UTF-16 units), as
// QSettings does when no codec is set.
QByteArray escapedText(const QString &text)
{
    QString s = text;
    if (s.startsWith(QLatin1Char('@')))
        s.prepend(QLatin1Char('@'));
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : qAsConst(s)) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && std::isxdigit(ch < 0x80 ? int(ch) : 0)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QByteArray rectText(const QRect &r)
{
    return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toLatin1();
}

QByteArray escapedKey(const QString &key)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (int i = 0; i < key.size(); ++i) {
        const ushort ch = key.at(i).unicode();
        // A '/' at the end is spelled out: a '\' there would escape the '='
        // after the key.
        if (ch == '/' && i + 1 < key.size()) {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xff) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xf];
        }
    }
    return out;
}

QByteArray sectionLine(const QString &section)
{
    const QByteArray name = escapedKey(section);
    if (name.isEmpty())
        return "[General]";
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%General]";
    return '[' + name + ']';
}

} // namespace IniSyntax
