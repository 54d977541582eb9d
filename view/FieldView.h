#pragma once

#include "measure/FieldBalance.h"

#include <QHash>
#include <QStaticText>
#include <QWidget>

// The field at a glance: a miniature of the frame with each measurement area
// at its place, showing its value and its share of its own best, coloured by
// how close it is to that best; under it the lowest area and which side
// peaks first as the lens is turned through focus. Shows what it is given;
// holds no measurement of its own.
class FieldView : public QWidget
{
    Q_OBJECT

public:
    explicit FieldView(QWidget *parent = nullptr);

    // `peakOrder`: what the last sweep through focus showed of the sides
    // (FocusSweep::text()), one line a pair of sides.
    void setField(const QVector<FieldArea> &areas, const QSize &frame, const QString &peakOrder = QString());
    // After Stop nothing shown is live: the areas lose their live colours
    // (grey, as the stopped number is) and the summary says "Stopped".
    void setStopped(bool stopped);
    bool isStopped() const { return stopped; }
    const FieldBalance &balance() const { return fieldBalance; }
    // The lines under the miniature: the lowest area and the peak order.
    QString summary() const;
    // A label as the last paint placed it: its box in the view and its
    // lines (the name, then the value and share where they fit).
    struct Label
    {
        QRect box;
        QStringList lines;
    };
    const QVector<Label> &shownLabels() const { return labels; }
    // The colour an area is drawn in for its share of best (NaN: no value).
    static QColor colorFor(double percentOfBest);

    QSize sizeHint() const override { return QSize(300, 230); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Places every area's label on or beside its tile (`tiles`, in the
    // view) inside `inside`, none over another, in the font of `metrics`.
    void placeLabels(const QVector<QRect> &tiles, const QRect &inside, const QFontMetrics &metrics);
    // An area's name laid out in the view's font, kept from paint to paint.
    const QStaticText &nameText(const QString &name);

    QVector<FieldArea> areas;
    bool stopped = false;
    QSize frame;
    FieldBalance fieldBalance;
    QString peaks;
    QVector<Label> labels;
    QHash<QString, QStaticText> names;
    QFont namesFont;
};
