#include "app/Snapshot.h"

#include "plot/TrendPlot.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

const QColor Snapshot::bandColor(40, 40, 40);
const QColor Snapshot::validColor(0, 220, 0);
const QColor Snapshot::warningColor(255, 176, 0);
const QColor Snapshot::noValueColor(150, 150, 150);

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

QString Snapshot::caption(const Reading &reading, double best)
{
    const QString dot = QStringLiteral("  \u00b7  ");
    QString text = QStringLiteral("MTF ") + valueText(reading);
    if (reading.state() != Reading::State::Valid)
        text += dot + reading.text();
    text += dot + TrendPlot::formatBest(best, reading.state() == Reading::State::Valid ? reading.value : std::nan(""));
    return text;
}

QImage Snapshot::render(const QImage &picture, const QVector<Area> &areas, const Reading &reading, double best)
{
    if (picture.isNull())
        return QImage();
    QImage out(picture.width(), picture.height() + bandHeight, QImage::Format_RGB32);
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
    QFont font(QStringLiteral("Meiryo UI"));
    font.setPixelSize(bandHeight - 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(6, picture.height(), picture.width() - 12, bandHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     caption(reading, best));
    painter.end();

    out.setText(QStringLiteral("Value"), reading.hasValue() ? QString::number(reading.value, 'g', 17) : QString());
    out.setText(QStringLiteral("State"),
                reading.state() == Reading::State::Valid ? stateName(reading)
                                                         : stateName(reading) + QStringLiteral(": ") + reading.text());
    out.setText(QStringLiteral("Best"), std::isnan(best) ? QString() : QString::number(best, 'g', 17));
    out.setText(QStringLiteral("Caption"), caption(reading, best));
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
