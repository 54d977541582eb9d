/*
 * Draws one edge's MTF curve in a black box with two marked points, or a grey text in the middle
 * when there is nothing to draw. The constructor builds the plot's items once; showCurve then
 * refills, moves and hides them. It decides `shown` first, because placeMarker reads that flag.
 * Curve, markers, texts and value axis follow from the same reading and edge, and one queued
 * replot paints them together.
 */
#include "plot/MtfCurvePlot.h"

#include "measure/ValueText.h"
#include "plot/PlotStyle.h"
#include "plot/TrendPlot.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

const QColor mtf50Color(255, 255, 255);
const QColor quarterColor(90, 170, 255);
const QColor noCurveColor(150, 150, 150);
constexpr double nyquist = 0.5;

// `text` broken into lines of at most `width` pixels in `font`, at spaces.
QString wrapped(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A word wider than `width` still gets a line of its own, unbroken; the test for an empty
        // line keeps it from pushing an empty line out first.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

MtfCurvePlot::MtfCurvePlot(QWidget *parent)
    : QCustomPlot(parent)
{
    setBackground(QBrush(Qt::black, Qt::SolidPattern));
    setLocale(QLocale::c());

    title = new QCPTextElement(this, QString(), PlotStyle::tickFont());
    title->setTextColor(Qt::white);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title);
    plotLayout()->setRowSpacing(0);

    QCPAxisRect *rect = axisRect(0);
    rect->setupFullAxesBox(false);
    for (QCPAxis *axis : {xAxis, yAxis, xAxis2, yAxis2})
        PlotStyle::styleAxis(axis);
    for (QCPAxis *axis : {xAxis2, yAxis2}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    xAxis->setRange(0.0, nyquist);
    xAxis->setLabel(QStringLiteral("cycles/pixel"));
    xAxis->ticker()->setTickCount(5);
    yAxis->setRange(0.0, 1.1);
    yAxis->setLabel(QStringLiteral("MTF"));

    curve = addGraph();
    curve->removeFromLegend();

    mtf50Point = addMarker(&mtf50Text, &mtf50Down, &mtf50Across);
    quarterPoint = addMarker(&quarterText, &quarterDown, &quarterAcross);
    for (auto [point, down, across, label, color] :
         {std::make_tuple(mtf50Point, mtf50Down, mtf50Across, mtf50Text, mtf50Color),
          std::make_tuple(quarterPoint, quarterDown, quarterAcross, quarterText, quarterColor)}) {
        point->setPen(QPen(color, 1.5));
        point->setBrush(color);
        for (QCPItemLine *line : {down, across})
            line->setPen(QPen(color, 1, Qt::DashLine));
        label->setColor(color);
    }
    // The values at the box's top right, one under the other, clear of the
    // curve that falls away below them.
    mtf50Text->position->setType(QCPItemPosition::ptAxisRectRatio);
    mtf50Text->position->setCoords(0.97, 0.04);
    // Hangs 2 pixels below the MTF50 text, so it moves down when that text gains its second line,
    // the line pairs.
    quarterText->position->setParentAnchor(mtf50Text->bottomRight);
    quarterText->position->setCoords(0, 2);

    noCurve = new QCPItemText(this);
    noCurve->position->setType(QCPItemPosition::ptAxisRectRatio);
    noCurve->position->setCoords(0.5, 0.5);
    noCurve->setPositionAlignment(Qt::AlignCenter);
    noCurve->setTextAlignment(Qt::AlignCenter);
    noCurve->setFont(PlotStyle::tickFont());
    noCurve->setColor(noCurveColor);
    // Starts in the empty state: the null edge makes `shown` false. Every item above must exist by
    // now.
    showCurve(QString(), TrendPlot::areaColor(0), Reading(), nullptr);
}

QCPItemTracer *MtfCurvePlot::addMarker(QCPItemText **label, QCPItemLine **down, QCPItemLine **across)
{
    auto *point = new QCPItemTracer(this);
    point->setStyle(QCPItemTracer::tsCircle);
    point->setSize(7);
    *down = new QCPItemLine(this);
    *across = new QCPItemLine(this);
    *label = new QCPItemText(this);
    (*label)->setFont(PlotStyle::tickFont());
    (*label)->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    return point;
}

void MtfCurvePlot::placeMarker(QCPItemTracer *point, QCPItemText *label, QCPItemLine *down, QCPItemLine *across,
                               double frequency, double mtf, const QString &text)
{
    // Either value may be NaN on a shown curve; then only that marker is hidden, and its old place
    // and text stay behind unseen.
    const bool has = shown && !std::isnan(frequency) && !std::isnan(mtf);
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{point, label, down, across})
        item->setVisible(has);
    if (!has)
        return;
    point->position->setCoords(frequency, mtf);
    down->start->setCoords(frequency, 0);
    down->end->setCoords(frequency, mtf);
    across->start->setCoords(0, mtf);
    across->end->setCoords(frequency, mtf);
    label->setText(text);
}

void MtfCurvePlot::showCurve(const QString &name, const QColor &color, const Reading &reading,
                             const EdgeMeasurement *edge)
{
    // The code below reads `edge` only where `shown` is true, so this test must keep its null
    // check, ahead of the other tests on the edge.
    shown = reading.hasValue() && edge && edge->status == EdgeMeasurement::Status::Measured && !edge->mtf.empty()
            && edge->frequencyStep > 0;
    title->setText(name.isEmpty() ? QStringLiteral("MTF") : name + QStringLiteral("  \u00b7  MTF"));
    curve->setPen(QPen(color, 1.5));
    QVector<double> keys;
    QVector<double> values;
    double highest = 1.0;
    if (shown) {
        // The 1e-9 keeps the point at 0.5 when rounding lifts it slightly above: with a step of
        // 0.01, k runs from 0 to 50, which is 51 points.
        for (size_t k = 0; k < edge->mtf.size() && k * edge->frequencyStep <= nyquist + 1e-9; ++k) {
            keys.append(k * edge->frequencyStep);
            values.append(edge->mtf[k]);
            highest = std::max(highest, edge->mtf[k]);
        }
    }
    // The keys rise with k, so `true` spares the sort; without a curve the empty vectors clear the
    // old one.
    curve->setData(keys, values, true);
    // Leaves at least 0.05 above the highest point, rounded up to a tenth: 1.23 gives 12.8, then
    // 13, so 1.3, while a curve that stays at or below 1 gets 1.1.
    yAxis->setRange(0.0, std::max(1.1, std::ceil((highest + 0.05) * 10) / 10));

    // The text is built even without a curve, hence the 0 in place of a value; placeMarker then
    // drops it.
    placeMarker(mtf50Point, mtf50Text, mtf50Down, mtf50Across, shown ? edge->mtf50 : std::nan(""), 0.5,
                QStringLiteral("MTF50 %1 c/px").arg(ValueText::formatValue(shown ? edge->mtf50 : 0))
                    + (shown && pitchUm > 0 ? QStringLiteral("\n") + ValueText::formatLinePairs(edge->mtf50, pitchUm)
                                            : QString()));
    placeMarker(quarterPoint, quarterText, quarterDown, quarterAcross, quarterNyquist,
                shown ? edge->mtfAtQuarterNyquist : std::nan(""),
                QStringLiteral("MTF %1 at Nyquist/4").arg(ValueText::formatValue(shown ? edge->mtfAtQuarterNyquist : 0)));

    // Nothing that looks measured where nothing was: the reason instead.
    noCurve->setVisible(!shown);
    const QString reason = reading.hasValue() ? QString() : reading.text();
    // Wrapped for the width at this moment, 240 pixels giving 216 and anything under 104 giving
    // 80; after a resize the breaks stay until the next call.
    noCurve->setText(reason.isEmpty() ? QStringLiteral("no curve")
                                      : QStringLiteral("no curve\n") + wrapped(reason, noCurve->font(), std::max(80, width() - 24)));
    replot(QCustomPlot::rpQueuedReplot);
}
