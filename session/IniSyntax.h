#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// QSettings' INI syntax (Qt 5), read and written as QSettings reads and
// writes it: how a file splits into sections and entries, and how keys and
// values are spelled. What a value means is for the caller.
namespace IniSyntax {

// One "key=value" line of a file.
struct Entry
{
    QString section;   // decoded; empty for [General] and the lines before any section
    QString key;       // decoded, '\' read as '/'
    // The value's text as it stands in the file, continued lines and all;
    // spelled, where the file leaves it open at its end or in UTF-8, so that
    // it reads the same on a line of its own in a file without a byte order
    // mark (what the settings file writes of a key it keeps).
    QByteArray value;
    bool utf8 = false; // the file starts with a UTF-8 byte order mark: the value's bytes are UTF-8
};

// The entries of a file, in order, as QSettings finds them: spaces around
// '=' and ';' comments (whole lines, or after a value) left out; a value
// continued over lines that end in '\', or over quoted line breaks;
// %XX escapes in names. *iniLines counts the lines that are sections,
// entries or comments ('#' comment lines too).
QList<Entry> entries(const QByteArray &data, int *iniLines = nullptr);

// A value's text as QSettings reads it: quotes, escapes and trailing blanks
// resolved, and then a string, a byte array (@ByteArray) or a rectangle
// (@Rect). Invalid for a list (a ',' outside quotes), for values of other
// types, and for @Variant, whose decoding can allocate without bound.
// Bytes beyond ASCII are UTF-8 when `utf8`, else Latin-1.
QVariant value(const QByteArray &text, bool utf8 = false);

// How QSettings writes a string value (escapes, quotes where needed, an '@'
// doubled; everything but printable ASCII as \x escapes) and a rectangle.
QByteArray escapedText(const QString &text);
QByteArray rectText(const QRect &rect);

// How QSettings writes a key ('/' as '\', but as %2F at the end, where a
// '\' would escape the '='; other signs as %XX), and the line that opens a
// section.
QByteArray escapedKey(const QString &key);
QByteArray sectionLine(const QString &section);

} // namespace IniSyntax
