#include "view/FieldView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

FieldView::FieldView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fieldView"));
    setMinimumSize(200, 150);
    // The paint fills the whole view first: the window's background need
    // not be painted under it at every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FieldView::setField(const QVector<FieldArea> &fieldAreas, const QSize &frameSize, const QString &peakOrder)
{
    areas = fieldAreas;
    peaks = peakOrder;
    frame = frameSize;
    fieldBalance = FieldBalance::of(areas, frame);
    update();
}

void FieldView::setStopped(bool on)
{
    if (on == stopped)
        return;
    stopped = on;
    update();
}

QString FieldView::summary() const
{
    QString text = stopped ? QStringLiteral("Stopped") : QString();
    if (fieldBalance.lowest >= 0) {
        const FieldArea &low = areas[fieldBalance.lowest];
        text += (text.isEmpty() ? QString() : QStringLiteral("  \u00b7  "))
                + QStringLiteral("Lowest %1 %2").arg(low.name).arg(low.reading.value, 0, 'f', 4);
    }
    if (!peaks.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + peaks;
    return text;
}

QColor FieldView::colorFor(double percent)
{
    // The colour of the whole percent shown beside it.
    percent = std::round(percent);
    if (std::isnan(percent))
        return QColor(110, 110, 110);
    if (percent >= 98)
        return QColor(0, 170, 0);
    if (percent >= 90)
        return QColor(150, 190, 0);
    if (percent >= 75)
        return QColor(230, 160, 0);
    return QColor(210, 50, 40);
}

namespace {

// A line's width from the font's advances, character by character: cheaper
// than laying the line out, and the same for the texts the view draws.
int advanceOf(const QFontMetrics &metrics, const QString &text)
{
    int width = 0;
    for (const QChar c : text)
        width += metrics.horizontalAdvance(c);
    return width;
}

// A frame `width` pixels wide inside `rect`.
void drawFrame(QPainter &p, const QRect &rect, int width, const QColor &color)
{
    p.fillRect(QRect(rect.left(), rect.top(), rect.width(), width), color);
    p.fillRect(QRect(rect.left(), rect.bottom() - width + 1, rect.width(), width), color);
    p.fillRect(QRect(rect.left(), rect.top(), width, rect.height()), color);
    p.fillRect(QRect(rect.right() - width + 1, rect.top(), width, rect.height()), color);
}

} // namespace

void FieldView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(60, 60, 60));
    labels.clear();
    if (frame.isEmpty())
        return;
    // The miniature keeps the frame's shape above three lines of text: the
    // lowest, and the peak order, wrapped where a line does not fit.
    const int textHeight = 3 * fontMetrics().height() + 6;
    const QRect room = rect().adjusted(4, 4, -4, -4 - textHeight);
    const double scale = std::min(double(room.width()) / frame.width(), double(room.height()) / frame.height());
    if (!(scale > 0))
        return;
    const QSize mini(int(frame.width() * scale), int(frame.height() * scale));
    const QRect picture(room.left() + (room.width() - mini.width()) / 2, room.top(), mini.width(), mini.height());
    p.fillRect(picture, Qt::black);
    drawFrame(p, picture, 1, QColor(150, 150, 150));

    // The tiles first, then their labels.
    QVector<QRect> tiles(areas.size());
    for (int i = 0; i < areas.size(); ++i) {
        const FieldArea &a = areas[i];
        const QRect r(picture.left() + int(a.rect.x() * scale), picture.top() + int(a.rect.y() * scale),
                      std::max(1, int(a.rect.width() * scale)), std::max(1, int(a.rect.height() * scale)));
        tiles[i] = r;
        QColor fill = colorFor(stopped ? std::nan("") : a.percentOfBest());
        const QColor border = fill.darker(150);
        fill.setAlpha(200);
        p.fillRect(r, fill);
        // The lowest area's frame is white and twice as wide. Frames are
        // filled edge by edge: a stroked rectangle costs many times more.
        if (i == fieldBalance.lowest)
            drawFrame(p, r.adjusted(-1, -1, 1, 1), 2, Qt::white);
        else
            drawFrame(p, r.adjusted(0, 0, 1, 1), 1, border);
    }
    // Placed in the view's font; where some area would go unnamed, again
    // in smaller fonts, down to two thirds of it.
    // The texts change at every frame. Their widths come from the font's
    // advances, character by character, and each line is drawn as it
    // stands: measuring and then drawing a laid-out block would lay every
    // text out twice, which was most of the view's work.
    const QRect inside = picture.adjusted(1, 1, -1, -1);
    QFont labelFont = font();
    const qreal fullSize = QFontInfo(labelFont).pointSizeF();
    for (qreal size = fullSize;; size -= 0.5) {
        labelFont.setPointSizeF(size);
        placeLabels(tiles, inside, QFontMetrics(labelFont));
        if (labels.size() == areas.size() || size - 0.5 < fullSize * 2 / 3)
            break;
    }
    p.setPen(Qt::white);
    const bool ownFont = labelFont.pointSizeF() == fullSize;
    p.setFont(labelFont);
    const QFontMetrics labelMetrics(labelFont);
    // Static texts are placed by their top, the others by their baseline.
    const qreal labelAscent = QFontMetricsF(labelFont).ascent();
    for (const Label &label : qAsConst(labels)) {
        for (int k = 0; k < label.lines.size(); ++k) {
            const QString &line = label.lines[k];
            const QPoint origin(label.box.left() + 1 + (label.box.width() - 2 - advanceOf(labelMetrics, line)) / 2,
                                label.box.top() + k * labelMetrics.height() + labelMetrics.ascent());
            // Names keep their layout from paint to paint in the view's font.
            if (k == 0 && ownFont)
                p.drawStaticText(QPointF(origin) - QPointF(0, labelAscent), nameText(line));
            else
                p.drawText(origin, line);
        }
    }
    p.setFont(font());

    // Line by line while each fits; wrapped, as a block, where one does not.
    const QFontMetrics metrics = fontMetrics();
    const QRect below(4, picture.bottom() + 4, width() - 8, textHeight);
    const QString summaryText = summary();
    const QStringList summaryLines = summaryText.split(QLatin1Char('\n'));
    const bool fits = std::all_of(summaryLines.cbegin(), summaryLines.cend(), [&](const QString &line) {
        return advanceOf(metrics, line) + metrics.averageCharWidth() <= below.width();
    });
    if (fits) {
        for (int k = 0; k < summaryLines.size(); ++k)
            p.drawText(QPoint(below.left(), below.top() + k * metrics.lineSpacing() + metrics.ascent()), summaryLines[k]);
    } else {
        p.drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, summaryText);
    }
}

void FieldView::placeLabels(const QVector<QRect> &tiles, const QRect &inside, const QFontMetrics &metrics)
{
    // Each label where it overlaps no other and stays inside the miniature:
    // on its tile, or above, below, beside it; failing that with the value
    // alone, then the name alone; failing all, none (the tile's colour
    // still tells).
    labels.clear();
    for (int i = 0; i < areas.size(); ++i) {
        const FieldArea &a = areas[i];
        const QRect &r = tiles[i];
        const double percent = a.percentOfBest();
        const QString value = a.reading.hasValue() ? QString::number(a.reading.value, 'f', 3) : QStringLiteral("\u2014");
        const QString share = std::isnan(percent) ? QString() : QStringLiteral(" %1 %").arg(std::lround(percent));
        const QStringList choices[] = {{a.name, value + share}, {a.name, value}, {a.name}};
        bool placed = false;
        for (const QStringList &lines : choices) {
            int wide = 0;
            for (const QString &line : lines)
                wide = std::max(wide, advanceOf(metrics, line));
            QRect box(0, 0, wide + 2, int(lines.size()) * metrics.height());
            const QPoint centre = r.center();
            const QPoint places[] = {centre, QPoint(centre.x(), r.top() - box.height() / 2 - 1),
                                     QPoint(centre.x(), r.bottom() + box.height() / 2 + 2),
                                     QPoint(r.left() - box.width() / 2 - 1, centre.y()),
                                     QPoint(r.right() + box.width() / 2 + 2, centre.y())};
            for (const QPoint &at : places) {
                box.moveCenter(at);
                // Kept inside the miniature, so that an area at its edge is read whole.
                box.moveLeft(std::clamp(box.left(), inside.left(), std::max(inside.left(), inside.right() - box.width() + 1)));
                box.moveTop(std::clamp(box.top(), inside.top(), std::max(inside.top(), inside.bottom() - box.height() + 1)));
                if (!inside.contains(box)
                    || std::any_of(labels.cbegin(), labels.cend(), [&box](const Label &l) { return l.box.intersects(box); }))
                    continue;
                labels.append({box, lines});
                placed = true;
                break;
            }
            if (placed)
                break;
        }
    }
}

const QStaticText &FieldView::nameText(const QString &name)
{
    // A name is laid out once; renamed areas leave their old names behind,
    // so the store is emptied now and then.
    if (font() != namesFont || names.size() > 32) {
        names.clear();
        namesFont = font();
    }
    auto found = names.find(name);
    if (found == names.end()) {
        QStaticText text(name);
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font());
        found = names.insert(name, text);
    }
    return *found;
}
