#include "app/Snapshot.h"

#include "plot/TrendPlot.h"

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
    return reading.hasValue() ? TrendPlot::formatValue(reading.value) : QStringLiteral("\u2014");
}

} // namespace

QString Snapshot::stateName(const Reading &reading)
{
    switch (reading.state()) {
    case Reading::State::Valid:
        return QStringLiteral("Valid");
    case Reading::State::Warning:
        return QStringLiteral("Warning");
    case Reading::State::NoValue:
        return QStringLiteral("No value");
    }
    return QString();
}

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

QString Snapshot::caption(const Reading &reading, double best)
{
    const QString dot = QStringLiteral("  \u00b7  ");
    QString text = QStringLiteral("MTF ") + valueText(reading);
    if (reading.state() != Reading::State::Valid)
        text += dot + reading.text();
    text += dot + TrendPlot::formatBest(best, reading.state() == Reading::State::Valid ? reading.value : std::nan(""));
    return text;
}

QImage Snapshot::render(const QImage &picture, const QVector<Area> &areas, const Reading &reading, double best,
                        const Context &context)
{
    if (picture.isNull())
        return QImage();
    // Both texts wrapped at the picture's width, each line whole.
    QFont font(QStringLiteral("Meiryo UI"));
    font.setPixelSize(bandHeight - 10);
    font.setBold(true);
    QFont small(QStringLiteral("Meiryo UI"));
    small.setPixelSize(bandHeight / 2);
    const QString text = caption(reading, best);
    const QString where = contextLine(context);
    const int textWidth = std::max(1, picture.width() - 12);
    const auto wrapped = [&](const QFont &f, const QString &t) {
        return t.isEmpty() ? QRect()
                           : QFontMetrics(f).boundingRect(QRect(0, 0, textWidth, 1 << 20),
                                                          Qt::AlignLeft | Qt::TextWordWrap, t);
    };
    const int captionHeight = std::max(bandHeight, wrapped(font, text).height() + 10);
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
        const QColor border(255 - a.fill.red(), 255 - a.fill.green(), 255 - a.fill.blue());
        painter.fillRect(QRect(a.area.left(), a.area.top(), a.area.width(), 1), border);
        painter.fillRect(QRect(a.area.left(), a.area.bottom(), a.area.width(), 1), border);
        painter.fillRect(QRect(a.area.left(), a.area.top(), 1, a.area.height()), border);
        painter.fillRect(QRect(a.area.right(), a.area.top(), 1, a.area.height()), border);
        painter.setPen(a.text);
        painter.setFont(QFont(QStringLiteral("Meiryo UI"), 10));
        painter.drawText(a.area.topLeft() + QPoint(2, 14), a.caption);
    }

    const QColor color = reading.state() == Reading::State::Valid     ? validColor
                         : reading.state() == Reading::State::Warning ? warningColor
                                                                      : noValueColor;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(6, picture.height(), textWidth, captionHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
    if (!where.isEmpty()) {
        painter.setFont(small);
        painter.setPen(contextColor);
        painter.drawText(QRect(6, picture.height() + captionHeight, textWidth, contextHeight - 6),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, where);
    }
    painter.end();

    out.setText(QStringLiteral("Value"), reading.hasValue() ? QString::number(reading.value, 'g', 17) : QString());
    out.setText(QStringLiteral("State"),
                reading.state() == Reading::State::Valid ? stateName(reading)
                                                         : stateName(reading) + QStringLiteral(": ") + reading.text());
    out.setText(QStringLiteral("Best"), std::isnan(best) ? QString() : QString::number(best, 'g', 17));
    out.setText(QStringLiteral("Caption"), text);
    if (context.when.isValid())
        out.setText(QStringLiteral("Time"), context.when.toString(Qt::ISODate));
    if (!context.camera.isEmpty())
        out.setText(QStringLiteral("Camera"), context.camera);
    if (!context.exposure.isEmpty())
        out.setText(QStringLiteral("Exposure"), context.exposure);
    return out;
}

bool Snapshot::save(const QImage &image, const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Could not save the snapshot to %1: %2.").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("there is no picture yet"));
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses fails the commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        const QString why = writer.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
