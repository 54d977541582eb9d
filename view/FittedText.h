#pragma once

#include <QString>
#include <QStringList>

class QFontMetrics;

// Texts shortened to fit a width rather than cut where the widget ends.
namespace FittedText {

// `path` within `width` pixels: whole when it fits, else its folders
// shortened in the middle ("/home/op/…/films/take.avi"), the file name kept
// whole as long as it fits by itself, and only then shortened too.
QString shortenedPath(const QString &path, const QFontMetrics &metrics, int width);

// The first of `choices`, longest first, that fits in `width` pixels; an
// empty text when none does.
QString firstThatFits(const QStringList &choices, const QFontMetrics &metrics, int width);

} // namespace FittedText
