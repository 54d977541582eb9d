/*
 * Turns a measured picture into a captioned image and writes it as a PNG. render copies the
 * picture onto a taller canvas, marks the areas on it, and puts the captions and then the context
 * line in a band below; it also attaches the results as text entries, so that they can be read
 * back without the pixels. save takes the finished image and puts it on disk whole or not at all.
 * The texts are measured before the canvas is made, because their wrapped heights decide its size.
 */
#include "app/Snapshot.h"

#include "measure/ValueText.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

const QColor Snapshot::bandColor(40, 40, 40);
const QColor Snapshot::validColor(0, 220, 0);
const QColor Snapshot::warningColor(255, 176, 0);
const QColor Snapshot::noValueColor(150, 150, 150);
const QColor Snapshot::contextColor(200, 200, 200);

namespace {

QString valueText(const Reading &reading)
{
    return reading.hasValue() ? ValueText::formatValue(reading.value) : QStringLiteral("\u2014");
}

// A state without a case of its own also ends at noValueColor.
QColor stateColor(const Reading &reading)
{
    switch (reading.state()) {
    case Reading::State::Valid:
        return Snapshot::validColor;
    case Reading::State::Warning:
        return Snapshot::warningColor;
    case Reading::State::NoValue:
        break;
    }
    return Snapshot::noValueColor;
}

} // namespace

QString Snapshot::stateName(const Reading &reading)
{
    return ValueText::stateName(reading.state(), ValueText::StateNames::Caption);
}

// Empty parts are left out before joining, so no separator stands alone: a time and an exposure
// without a camera give two parts and one dot. With nothing to say the result is empty, and render
// then adds no context band.
QString Snapshot::contextLine(const Context &context)
{
    QStringList parts;
    if (context.when.isValid())
        parts << context.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const QString &part : {context.camera, context.exposure}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}

// Builds the caption from left to right: the value, its unit and line pairs for an edge, the
// reason when the state is not Valid, and the best. Without a value an edge shows just the dash,
// with no unit after it.
QString Snapshot::caption(const Reading &reading, double best, AreaKind kind, double pixelPitchUm)
{
    const QString dot = QStringLiteral("  \u00b7  ");
    QString text;
    if (kind == AreaKind::Edge) {
        text = QStringLiteral("MTF50 ") + valueText(reading);
        if (reading.hasValue()) {
            text += QStringLiteral(" cycles/pixel");
            const QString linePairs = ValueText::formatLinePairs(reading.value, pixelPitchUm);
            if (!linePairs.isEmpty())
                text += dot + linePairs;
        }
    } else {
        text = QStringLiteral("MTF ") + valueText(reading);
    }
    if (reading.state() != Reading::State::Valid)
        text += dot + reading.text();
    // The current value goes along with the best only when it is Valid; otherwise NaN stands in,
    // so that the number of a Warning reading is not passed on as a current value.
    text += dot + ValueText::formatBest(best, reading.state() == Reading::State::Valid ? reading.value : std::nan(""));
    return text;
}

// The case of one area: the name stays empty, and the kind and pixel pitch keep the defaults of
// Measured.
QImage Snapshot::render(const QImage &picture, const QVector<Area> &areas, const Reading &reading, double best,
                        const Context &context)
{
    return render(picture, areas, QVector<Measured>{{QString(), reading, best}}, context);
}

// Gives a null image for a null picture or when the canvas cannot be allocated. An empty measured
// list still gives a band of bandHeight, without captions.
QImage Snapshot::render(const QImage &picture, const QVector<Area> &areas, const QVector<Measured> &measured,
                        const Context &context)
{
    if (picture.isNull())
        return QImage();
    // The texts wrapped at the picture's width, each line whole.
    QFont font(QStringLiteral("Meiryo UI"));
    font.setPixelSize(bandHeight - 10);
    font.setBold(true);
    QFont small(QStringLiteral("Meiryo UI"));
    small.setPixelSize(bandHeight / 2);
    const QFont areaFont(QStringLiteral("Meiryo UI"), 10);
    // Leaves 6 pixels on either side, so a picture 640 wide wraps its texts at 628. The lower
    // bound keeps the width positive for very narrow pictures.
    const int textWidth = std::max(1, picture.width() - 12);
    // The height of 1 << 20 is just room to wrap into. Width, font and word wrap must match the
    // drawText calls below, or the text drawn will not fit the heights measured here.
    const auto wrapped = [&](const QFont &f, const QString &t) {
        return t.isEmpty() ? QRect()
                           : QFontMetrics(f).boundingRect(QRect(0, 0, textWidth, 1 << 20),
                                                          Qt::AlignLeft | Qt::TextWordWrap, t);
    };
    // A caption for each measurement area, named when there are several.
    const bool several = measured.size() > 1;
    QStringList lines;
    QVector<int> lineHeights;
    int linesHeight = 0;
    for (const Measured &m : measured) {
        lines << (several ? m.name + QStringLiteral("  ") : QString()) + caption(m.reading, m.best, m.kind, m.pixelPitchUm);
        lineHeights << wrapped(font, lines.last()).height();
        linesHeight += lineHeights.last();
    }
    const QString where = contextLine(context);
    const int captionHeight = std::max(bandHeight, linesHeight + 10);
    const int contextHeight = where.isEmpty() ? 0 : wrapped(small, where).height() + 6;
    QImage out(picture.width(), picture.height() + captionHeight + contextHeight, QImage::Format_RGB32);
    if (out.isNull())
        return QImage();
    out.fill(bandColor);
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);

    for (const Area &a : areas) {
        // QRect's inclusive corners: width() and height() count the edge pixels.
        QColor fill = a.fill;
        fill.setAlpha(fillAlpha);
        painter.fillRect(a.area, fill);
        // The border is the fill's opposite colour and opaque: a fill of (255, 0, 0) gets (0, 255,
        // 255). The four strips are one pixel thick and lie inside the area, so they cover its
        // outermost measured pixels and none beyond.
        const QColor border(255 - a.fill.red(), 255 - a.fill.green(), 255 - a.fill.blue());
        painter.fillRect(QRect(a.area.left(), a.area.top(), a.area.width(), 1), border);
        painter.fillRect(QRect(a.area.left(), a.area.bottom(), a.area.width(), 1), border);
        painter.fillRect(QRect(a.area.left(), a.area.top(), 1, a.area.height()), border);
        painter.fillRect(QRect(a.area.right(), a.area.top(), 1, a.area.height()), border);
        painter.setPen(a.text);
        painter.setFont(areaFont);
        painter.drawText(a.area.topLeft() + QPoint(2, 14), a.caption);
        // Under the caption, the area's value in its state's colour on the
        // band's ground, readable on any picture.
        if (several && a.measure >= 0 && a.measure < measured.size()) {
            // An area whose measure is no index into measured, such as -1, gets no box. The box is
            // 6 wider than the value, which leaves 3 pixels on each side of the centred text.
            const Reading &r = measured[a.measure].reading;
            const QString value = valueText(r);
            const QFontMetrics metrics(areaFont);
            const QRect box(a.area.left() + 2, a.area.top() + 18, metrics.horizontalAdvance(value) + 6,
                            metrics.height() + 2);
            painter.fillRect(box, bandColor);
            painter.setPen(stateColor(r));
            painter.drawText(box, Qt::AlignCenter, value);
        }
    }

    // One area's caption fills the band's height; several stand one under
    // the other in the middle of it.
    int y = picture.height() + (several ? (captionHeight - linesHeight) / 2 : 0);
    painter.setFont(font);
    // lines, lineHeights and measured share one index, so each caption takes the colour of its own
    // reading.
    for (int i = 0; i < lines.size(); ++i) {
        const int height = several ? lineHeights[i] : captionHeight;
        painter.setPen(stateColor(measured[i].reading));
        painter.drawText(QRect(6, y, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                         lines[i]);
        y += height;
    }
    if (!where.isEmpty()) {
        painter.setFont(small);
        painter.setPen(contextColor);
        painter.drawText(QRect(6, picture.height() + captionHeight, textWidth, contextHeight - 6),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, where);
    }
    painter.end();

    // Value, State and Best describe the first measurement, while Caption holds the lines of them
    // all. On an empty list value(0) gives a default Measured instead of reading out of range.
    const Reading reading = measured.value(0).reading;
    const double best = measured.value(0).best;
    // With 17 significant digits a double reads back exactly, unlike the rounded text in the
    // caption.
    out.setText(QStringLiteral("Value"), reading.hasValue() ? QString::number(reading.value, 'g', 17) : QString());
    out.setText(QStringLiteral("State"),
                reading.state() == Reading::State::Valid ? stateName(reading)
                                                         : stateName(reading) + QStringLiteral(": ") + reading.text());
    out.setText(QStringLiteral("Best"), std::isnan(best) ? QString() : QString::number(best, 'g', 17));
    out.setText(QStringLiteral("Caption"), lines.join(QLatin1Char('\n')));
    if (context.when.isValid())
        out.setText(QStringLiteral("Time"), context.when.toString(Qt::ISODate));
    if (!context.camera.isEmpty())
        out.setText(QStringLiteral("Camera"), context.camera);
    if (!context.exposure.isEmpty())
        out.setText(QStringLiteral("Exposure"), context.exposure);
    return out;
}

// Returns false on failure and puts the reason in error, which may be null; on success error is
// left as it was.
bool Snapshot::save(const QImage &image, const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Could not save the snapshot to %1: %2.").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("there is no picture yet"));
    // QSaveFile writes to a temporary file and replaces the target at commit, so an earlier
    // snapshot at this path survives a failure before that.
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses fails the commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        // The writer's reason is taken first, then the partial file is discarded; without a commit
        // nothing reaches path.
        const QString why = writer.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
