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

    // The texts change at every frame. Their widths come from the font's
    // advances, character by character, and each line is drawn as it
    // stands: measuring and then drawing a laid-out block would lay every
    // text out twice, which was most of the view's work.
    const QFontMetrics metrics = fontMetrics();
    // Static texts are placed by their top, the others by their baseline.
    const qreal ascent = QFontMetricsF(font()).ascent();
    const auto widthOf = [&metrics](const QString &text) {
        int width = 0;
        for (const QChar c : text)
            width += metrics.horizontalAdvance(c);
        return width;
    };
    for (int i = 0; i < areas.size(); ++i) {
        const FieldArea &a = areas[i];
        const QRect r(picture.left() + int(a.rect.x() * scale), picture.top() + int(a.rect.y() * scale),
                      std::max(1, int(a.rect.width() * scale)), std::max(1, int(a.rect.height() * scale)));
        const double percent = a.percentOfBest();
        QColor fill = colorFor(stopped ? std::nan("") : percent);
        const QColor border = fill.darker(150);
        fill.setAlpha(200);
        p.fillRect(r, fill);
        // The lowest area's frame is white and twice as wide. Frames are
        // filled edge by edge: a stroked rectangle costs many times more.
        if (i == fieldBalance.lowest)
            drawFrame(p, r.adjusted(-1, -1, 1, 1), 2, Qt::white);
        else
            drawFrame(p, r.adjusted(0, 0, 1, 1), 1, border);
        const QString value = a.reading.hasValue() ? QString::number(a.reading.value, 'f', 3) : QStringLiteral("\u2014");
        const QString share = std::isnan(percent) ? QString() : QStringLiteral(" %1 %").arg(std::lround(percent));
        // Centred on its area, but kept inside the miniature, so that an
        // area at its edge is read whole.
        const QString lines[] = {a.name, value + share};
        const int widths[] = {widthOf(lines[0]), widthOf(lines[1])};
        QRect box(0, 0, std::max(widths[0], widths[1]), 2 * metrics.height());
        box.moveCenter(r.center());
        box.moveLeft(std::clamp(box.left(), picture.left() + 1, std::max(picture.left() + 1, picture.right() - box.width())));
        box.moveTop(std::clamp(box.top(), picture.top() + 1, std::max(picture.top() + 1, picture.bottom() - box.height())));
        p.setPen(Qt::white);
        const auto at = [&](int k) { return QPoint(box.left() + (box.width() - widths[k]) / 2, box.top() + k * metrics.height() + metrics.ascent()); };
        p.drawStaticText(QPointF(at(0)) - QPointF(0, ascent), nameText(a.name));
        p.drawText(at(1), lines[1]);
    }

    // Line by line while each fits; wrapped, as a block, where one does not.
    p.setPen(Qt::white);
    const QRect below(4, picture.bottom() + 4, width() - 8, textHeight);
    const QString summaryText = summary();
    const QStringList summaryLines = summaryText.split(QLatin1Char('\n'));
    const bool fits = std::all_of(summaryLines.cbegin(), summaryLines.cend(), [&](const QString &line) {
        return widthOf(line) + metrics.averageCharWidth() <= below.width();
    });
    if (fits) {
        for (int k = 0; k < summaryLines.size(); ++k)
            p.drawText(QPoint(below.left(), below.top() + k * metrics.lineSpacing() + metrics.ascent()), summaryLines[k]);
    } else {
        p.drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, summaryText);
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
