/*
 * Measures texts with the caller's font metrics to pick or shorten them, keeping no state between
 * calls.
 */
#include "view/FittedText.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

namespace FittedText {

QString shortenedPath(const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
    // Cut from the original path, so the folder keeps its own separators, the last one included.
    const QString folder = path.left(path.size() - name.size());
    const int nameWidth = metrics.horizontalAdvance(name);
    const QString ellipsis = QStringLiteral("\u2026");
    // At width 100, a 95-pixel name and a 10-pixel ellipsis leave no room for any folder.
    if (folder.isEmpty() || nameWidth + metrics.horizontalAdvance(ellipsis) > width)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    return metrics.elidedText(folder, Qt::ElideMiddle, width - nameWidth) + name;
}

QString firstThatFits(const QStringList &choices, const QFontMetrics &metrics, int width)
{
    for (const QString &text : choices) {
        // The order decides: a longer text listed after one that fits is not reached.
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    return QString();
}

} // namespace FittedText
