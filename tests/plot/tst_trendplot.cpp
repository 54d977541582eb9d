#include "plot/TrendPlot.h"
#include "measure/ValueText.h"

#include <QtTest>
#include <qcustomplot.h>

#include <memory>

class TestTrendPlot : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> parent;
    TrendPlot *trend = nullptr;
    QCustomPlot *plot = nullptr;
    QCPTextElement *text = nullptr;

    static TimedReading reading(double seconds, double value,
                                Reading::Reason reason = Reading::Reason::None)
    {
        TimedReading r;
        r.seconds = seconds;
        Reading first;
        first.reason = reason;
        first.value = value;
        r.readings = {first};
        return r;
    }
    void append(double seconds, double value) { trend->addReadings({reading(seconds, value)}, std::nan("")); }

    // The plot on a shown window, so that it lays itself out, as high as in
    // the main window of that size.
    void showParent(const QSize &window)
    {
        parent->resize(window);
        parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
        plot->resize(300, window.height() - 90);
    }

    // The brightest pixel next to `at`: where a thin antialiased line is drawn
    // in its own colour.
    static QColor strongest(const QImage &drawn, const QPointF &at)
    {
        QColor best(Qt::black);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = drawn.pixelColor(int(std::round(at.x())) + dx, int(std::round(at.y())) + dy);
                if (c.lightness() > best.lightness())
                    best = c;
            }
        return best;
    }

    // The box of the bright pixels (the glyphs' cores) of `area` in `drawn`.
    static QRect inkBox(const QImage &drawn, const QRect &area)
    {
        QRect box;
        const QRect inside = area & drawn.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (qGray(drawn.pixel(x, y)) > 100)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    // Measurement areas by kind, "C" contrast and "E" edge, at the default
    // layout's places on a 640 x 480 frame, named as the window names them.
    static QVector<MeasureArea> areasOf(const QString &kinds)
    {
        QVector<MeasureArea> areas;
        for (int i = 0; i < kinds.size(); ++i) {
            MeasureArea a;
            a.name = MeasureArea::defaultName(i);
            a.kind = kinds[i] == QLatin1Char('E') ? AreaKind::Edge : AreaKind::Contrast;
            a.place = {i == 0 ? QRect(221, 283, 197, 153) : MeasureArea::defaultPlace(i, QSize(640, 480)),
                       QSize(640, 480)};
            areas.append(a);
        }
        return areas;
    }

    // A frame's reading of every area: each area's value, NaN for none.
    static TimedReading frameReading(double seconds, const QVector<double> &values)
    {
        TimedReading r = reading(seconds, values.value(0), std::isnan(values.value(0)) ? Reading::Reason::NoBars
                                                                                      : Reading::Reason::None);
        for (int i = 1; i < values.size(); ++i) {
            Reading further;
            further.value = values[i];
            further.reason = std::isnan(values[i]) ? Reading::Reason::NoEdge : Reading::Reason::None;
            r.readings.append(further);
        }
        return r;
    }

    // The values of a graph, oldest first.
    static QVector<double> valuesOf(const QCPGraph *graph)
    {
        QVector<double> values;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            values.append(it->value);
        return values;
    }

    // Equal, NaN matching NaN.
    static bool sameValues(const QVector<double> &a, const QVector<double> &b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                return false;
        return true;
    }

private slots:
    void init()
    {
        parent = std::make_unique<QWidget>();
        trend = new TrendPlot(parent.get());
        plot = trend->plot();
        text = trend->valueText();
        plot->resize(300, 400);
    }

    void cleanup() { parent.reset(); }

    void builtAsShown()
    {
        QCOMPARE(plot->parent(), parent.get());
        // Nothing measured yet: a dash in grey, not a green number.
        QCOMPARE(text->text(), QString("\u2014"));
        QCOMPARE(text->textColor(), QColor(150, 150, 150, 255));
        QCOMPARE(text->font().family(), QString("Meiryo"));
        QCOMPARE(text->font().pointSize(), 12);
        QVERIFY(text->font().bold());
        QCOMPARE(plot->plotLayout()->element(0, 0), text);
        QCOMPARE(plot->plotLayout()->element(1, 0), trend->stateText());
        QCOMPARE(plot->plotLayout()->element(2, 0), trend->percentText());
        QCOMPARE(plot->plotLayout()->element(3, 0), trend->bestText());
        QCOMPARE(plot->plotLayout()->element(4, 0), plot->axisRect(0));
        QCOMPARE(plot->plotLayout()->rowSpacing(), -10);
        QCOMPARE(plot->yAxis->range(), QCPRange(0.0, 1.1));
        QVERIFY(plot->xAxis->tickLabels());
        QVERIFY(plot->yAxis->tickLabels());
        QCOMPARE(plot->xAxis->basePen().color(), QColor(Qt::white));
        QCOMPARE(plot->yAxis->tickPen().color(), QColor(Qt::white));
        QCOMPARE(plot->xAxis->tickLabelFont().family(), QString("Meiryo UI"));
        QVERIFY(plot->xAxis2->visible());
        QVERIFY(!plot->xAxis2->ticks());
        QVERIFY(!plot->yAxis2->ticks());
        QCOMPARE(plot->xAxis2->basePen().color(), QColor(Qt::white));
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(plot->graph(0)->pen().color(), QColor(0, 220, 0, 255));
        QCOMPARE(plot->graph(0)->keyAxis(), plot->xAxis);
        QCOMPARE(trend->warningGraph()->pen().color(), QColor(255, 176, 0));
    }

    // Warnings are drawn in amber over the green curve, as discs where they
    // stand alone; the best line's dashes are of neither colour.
    void warningsAndBestLineAsDrawn()
    {
        showParent(QSize(992, 589));
        QVector<TimedReading> run;
        for (int i = 0; i < 60; ++i) {
            const double v = 0.6 + 0.2 * std::sin(i * 0.1);
            run.append(reading(i / 30.0 + 0.0137, v, i >= 20 && i < 26 ? Reading::Reason::WhiteClipped
                                                     : i == 40            ? Reading::Reason::MeasureClipped
                                                                          : Reading::Reason::None));
        }
        // The best of the valid readings, as the session would hand it over.
        double best = 0;
        for (const TimedReading &r : run)
            if (r.at(0).state() == Reading::State::Valid)
                best = std::max(best, r.at(0).value);
        trend->addReadings(run, best);
        const auto warned = trend->warningGraph()->data();
        int points = 0;
        for (auto it = warned->constBegin(); it != warned->constEnd(); ++it)
            points += !std::isnan(it->value);
        QCOMPARE(points, 7);

        plot->replot();
        const QImage drawn = plot->grab().toImage();
        const QRect box = plot->axisRect(0)->rect();
        const auto colourAt = [&](double key, double value) {
            return strongest(drawn, QPointF(plot->xAxis->coordToPixel(key), plot->yAxis->coordToPixel(value)));
        };
        QCOMPARE(colourAt(run[22].seconds, run[22].at(0).value), QColor(255, 176, 0));
        QCOMPARE(colourAt(run[40].seconds, run[40].at(0).value), QColor(255, 176, 0));
        const QColor valid = colourAt(run[10].seconds, run[10].at(0).value);
        QVERIFY(valid.green() > 180 && valid.red() < 40 && valid.blue() < 40);
        // The dashed best line: blue, and no pixel of it amber or green.
        const int y = int(plot->yAxis->coordToPixel(trend->best()));
        int blue = 0;
        for (int x = box.left() + 1; x < int(plot->xAxis->coordToPixel(run[0].seconds)); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            QVERIFY(c.red() <= c.blue());
            blue += c.blue() > 200;
        }
        QVERIFY(blue > 10);
    }

    // After "Reset best" the curve so far is dimmed under the new one, so its
    // old peak stands over the new best line in no live colour; Start clears it.
    void resetBestDimsTheCurveBefore()
    {
        showParent(QSize(992, 589));
        trend->addReadings({reading(0.5, 0.42), reading(0.533, 0.91), reading(0.567, 0.44)}, 0.91);
        trend->resetBest();
        QCOMPARE(plot->graph(0)->dataCount(), 0);
        QCOMPARE(trend->warningGraph()->dataCount(), 0);
        trend->addReadings({reading(0.6, 0.47), reading(0.633, 0.5)}, 0.5);
        QCOMPARE(trend->best(), 0.5);
        QCOMPARE(plot->graph(0)->dataCount(), 2);

        plot->replot();
        const QImage drawn = plot->grab().toImage();
        const QColor peak = strongest(drawn, QPointF(plot->xAxis->coordToPixel(0.533), plot->yAxis->coordToPixel(0.91)));
        // Dim: far from the live green, the amber and the best's blue.
        QVERIFY(peak.green() > 60 && peak.green() < 120 && peak.red() < peak.green() && peak.blue() < peak.green());
        QVERIFY(plot->yAxis->range().contains(0.91));

        trend->reset();
        QCOMPARE(trend->beforeResetGraph()->dataCount(), 0);
    }

    // The time axis is labelled in whole seconds since Start.
    void timeAxisInSeconds()
    {
        showParent(QSize(992, 589));
        append(12.345, 0.5);
        plot->replot();
        const QVector<QString> labels = plot->xAxis->tickVectorLabels();
        QVERIFY(labels.size() >= 3);
        const QVector<double> ticks = plot->xAxis->tickVector();
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(labels[i], QString("%1 s").arg(qRound(ticks[i])));
        QVERIFY(ticks.first() >= 12.345 - 8.0 && ticks.last() <= 12.345);
    }

    // The value axis follows the visible values and the best, from 0 up,
    // at least 0.2 wide, in steps of 0.05.
    void valueAxisFollows_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::newRow("far out of focus") << QVector<double>{0.052, 0.071, 0.063} << 0.0 << 0.2;
        QTest::newRow("near focus, steady") << QVector<double>{0.7146, 0.7152, 0.7139} << 0.6 << 0.85;
        QTest::newRow("a sweep") << QVector<double>{0.12, 0.55, 0.91, 0.43} << 0.0 << 1.0;
        QTest::newRow("near zero") << QVector<double>{0.0, 0.004} << 0.0 << 0.2;
    }

    void valueAxisFollows()
    {
        QFETCH(QVector<double>, values);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QVector<TimedReading> run;
        for (int i = 0; i < values.size(); ++i)
            run.append(reading(2.0 + i / 30.0, values[i]));
        trend->addReadings(run, std::nan(""));
        QCOMPARE(plot->yAxis->range().lower, lower);
        QCOMPARE(plot->yAxis->range().upper, upper);
    }

    void valueText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "0.5000";
        QTest::newRow("negative") << -0.01234 << "-0.0123";
        QTest::newRow("above range") << 1.23456 << "1.2346";
        QTest::newRow("zero") << 0.0 << "0.0000";
    }

    void valueText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ValueText::formatValue(value), text);
    }

    void appendScrollsAndSetsText()
    {
        append(1.5, 0.25);
        QCOMPARE(plot->graph(0)->dataCount(), 1);
        QCOMPARE(plot->xAxis->range().lower, 1.5 - 8.0);
        QCOMPARE(plot->xAxis->range().upper, 1.5);
        QCOMPARE(plot->xAxis2->range(), plot->xAxis->range());
        QCOMPARE(text->text(), QString("0.2500"));
    }

    // A run of a day holds the same memory as a run of a minute: points that
    // have scrolled out are dropped, except the one the visible line starts from.
    void oldPointsDropped()
    {
        for (int ms = 0; ms <= 20000; ms += 100)
            append(ms / 1000.0, 0.5);
        const auto data = plot->graph(0)->data();
        QCOMPARE(data->size(), 81 + 1);
        QCOMPARE(data->constBegin()->key, 11.9);
        QVERIFY(data->constBegin()->key < plot->xAxis->range().lower);
    }

    // The widget paints exactly what the plot draws: its own painting of the
    // background and buffers gives the picture of the library's rendering.
    void paintsWhatThePlotDraws()
    {
        for (int k = 0; k < 300; ++k)
            append(10 + k / 60.0, 0.4 + 0.3 * std::sin(k / 20.0));
        trend->addReadings({reading(15.1, 1.02, Reading::Reason::WhiteClipped)}, 0.7);
        // Over magenta, which shows wherever the widget leaves a pixel unpainted.
        QPixmap target(plot->size());
        target.fill(Qt::magenta);
        plot->render(&target);
        const QImage painted = target.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = plot->toPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(painted.size(), drawn.size());
        // No pixel is left unpainted; the rest differs at most where the
        // buffers' antialiasing of the dashed best line and the warning
        // discs rounds otherwise than drawing straight into a pixmap does.
        int differing = 0;
        int unpainted = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) {
                differing += painted.pixel(x, y) != drawn.pixel(x, y);
                unpainted += painted.pixel(x, y) == QColor(Qt::magenta).rgb();
            }
        QCOMPARE(unpainted, 0);
        QVERIFY2(differing < painted.width() * painted.height() / 200, qPrintable(QString::number(differing)));
    }

    void resetEmptiesWithoutRedraw()
    {
        append(1.0, 0.7);
        const QImage before = plot->grab().toImage();
        trend->reset();
        QCOMPARE(plot->graph(0)->dataCount(), 0);
        QCOMPARE(plot->grab().toImage(), before);
    }

    // Each state shows its number (or a dash), its colour and its reason; a
    // reading without value is a gap in the curve, never a point.
    void readingStates_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("plotted");
        QTest::newRow("valid") << int(Reading::Reason::None) << 0.8123 << "0.8123" << QColor(0, 220, 0) << true;
        QTest::newRow("clipped") << int(Reading::Reason::WhiteClipped) << 0.9061 << "0.9061"
                                 << QColor(255, 176, 0) << true;
        QTest::newRow("too alike") << int(Reading::Reason::TooAlike) << std::nan("") << "\u2014"
                                   << QColor(150, 150, 150) << false;
        QTest::newRow("no frames") << int(Reading::Reason::NoFrames) << std::nan("") << "\u2014"
                                   << QColor(150, 150, 150) << false;
    }

    void readingStates()
    {
        QFETCH(int, reason);
        QFETCH(double, value);
        QFETCH(QString, number);
        QFETCH(QColor, colour);
        QFETCH(bool, plotted);
        append(1.0, 0.5);
        const TimedReading r = reading(1.1, value, Reading::Reason(reason));
        trend->addReadings({r}, std::nan(""));
        QCOMPARE(text->text(), number);
        QCOMPARE(text->textColor(), colour);
        QCOMPARE(trend->stateText()->text().trimmed(), r.at(0).text());
        const auto data = plot->graph(0)->data();
        QCOMPARE(data->size(), 2);
        const double plottedValue = (data->constEnd() - 1)->value;
        QCOMPARE(!std::isnan(plottedValue), plotted);
        // And back to green with the next valid reading.
        append(1.2, 0.6);
        QCOMPARE(text->text(), QString("0.6000"));
        QCOMPARE(text->textColor(), QColor(0, 220, 0));
        QCOMPARE(trend->stateText()->text().trimmed(), QString());
    }

    // After Stop the last number stays, readable but not in a live colour,
    // marked "Stopped" with its reason; a still picture measured again after
    // Stop is shown the same way. A new run starts with a dash.
    void stoppedIsNotLive_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("stateLine");
        QTest::newRow("valid") << int(Reading::Reason::None) << 0.7146 << "0.7146" << "Stopped";
        QTest::newRow("clipped") << int(Reading::Reason::WhiteClipped) << 0.9061 << "0.9061"
                                 << "Stopped  \u00b7  White area over-exposed: value reads high";
        QTest::newRow("no value") << int(Reading::Reason::NoBars) << std::nan("") << "\u2014"
                                  << "Stopped  \u00b7  No bars in the measurement area";
    }

    void stoppedIsNotLive()
    {
        QFETCH(int, reason);
        QFETCH(double, value);
        QFETCH(QString, number);
        QFETCH(QString, stateLine);
        const QColor stopped(200, 200, 200);
        trend->showStarted();
        trend->addReadings({reading(0.5, 0.6), reading(1.0, value, Reading::Reason(reason))}, std::nan(""));
        trend->showStopped();
        QCOMPARE(text->text(), number);
        QCOMPARE(text->textColor(), stopped);
        QCOMPARE(trend->stateText()->text(), stateLine);
        QCOMPARE(trend->stateText()->textColor(), stopped);
        // The curve stays as it was.
        QCOMPARE(plot->graph(0)->dataCount(), 2);

        Reading again;
        again.reason = Reading::Reason(reason);
        again.value = value;
        trend->showReading(again);
        QCOMPARE(text->text(), number);
        QCOMPARE(text->textColor(), stopped);
        QCOMPARE(trend->stateText()->text(), stateLine);

        trend->reset();
        trend->showStarted();
        QCOMPARE(text->text(), QString("\u2014"));
        QCOMPARE(text->textColor(), QColor(150, 150, 150));
        QCOMPARE(trend->stateText()->text(), QString(" "));
    }

    // Stopped before the first frame: nothing to keep but the mark.
    void stoppedBeforeFirstReading()
    {
        trend->showStarted();
        trend->showStopped();
        QCOMPARE(text->text(), QString("\u2014"));
        QCOMPARE(trend->stateText()->text(), QString("Stopped"));
    }

    // Every area has its curve, in its colour, with a gap where it has no
    // value; contrast areas on the left axis, edge areas on the right one,
    // in cycles per pixel, and the first area's best line on the axis of
    // its kind. Each axis follows its own values from 0 up. With one area
    // the plot is as it always was: no legend, no right axis.
    void curvePerArea_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::newRow("one contrast area") << "C";
        QTest::newRow("one edge area") << "E";
        QTest::newRow("contrast, contrast, edge") << "CCE";
        QTest::newRow("edge first, then contrast and edge") << "ECE";
        QTest::newRow("nine areas") << "CECCEECCE";
    }

    void curvePerArea()
    {
        QFETCH(QString, kinds);
        showParent(QSize(992, 589));
        trend->setAreas(areasOf(kinds));
        const int n = kinds.size();
        QCOMPARE(trend->areaCount(), n);
        QCOMPARE(plot->graphCount(), 3 * n);
        QCOMPARE(trend->curveGraph(0), plot->graph(0));

        // Contrast values near 0.6 and MTF50 near 0.27 cycles per pixel; every
        // third frame one area in turn has no value.
        QVector<TimedReading> run;
        QVector<QVector<double>> expected(n);
        for (int k = 0; k < 24; ++k) {
            QVector<double> values;
            for (int i = 0; i < n; ++i) {
                const double v = kinds[i] == QLatin1Char('E') ? 0.2713 + 0.004 * i + 0.001 * (k % 5)
                                                              : 0.5817 + 0.02 * i + 0.003 * (k % 7);
                values.append(k % 3 == 0 && k / 3 % n == i ? std::nan("") : v);
                expected[i].append(values.last());
            }
            run.append(frameReading(3.0 + k * 0.0337, values));
        }
        // A best above the curves, clear of the points looked at below.
        const double best = kinds[0] == QLatin1Char('E') ? 0.3312 : 0.7146;
        trend->addReadings(run, best);

        QSet<QRgb> colours;
        bool edges = false;
        bool contrasts = false;
        for (int i = 0; i < n; ++i) {
            const bool edge = kinds[i] == QLatin1Char('E');
            edges |= edge;
            contrasts |= !edge;
            QCPGraph *curve = trend->curveGraph(i);
            QVERIFY2(sameValues(valuesOf(curve), expected[i]), qPrintable(QString::number(i)));
            QCOMPARE(curve->valueAxis(), edge ? trend->edgeAxis() : trend->contrastAxis());
            QCOMPARE(trend->warningGraph(i)->valueAxis(), curve->valueAxis());
            QCOMPARE(trend->beforeResetGraph(i)->valueAxis(), curve->valueAxis());
            QCOMPARE(curve->pen().color(), TrendPlot::areaColor(i));
            colours.insert(curve->pen().color().rgb());
            // Within its axis's range, which starts at 0.
            for (double v : expected[i])
                QVERIFY(std::isnan(v) || curve->valueAxis()->range().contains(v));
        }
        QCOMPARE(colours.size(), n);
        QCOMPARE(plot->graph(0)->pen().color(), QColor(0, 220, 0));
        QCOMPARE(trend->bestLine()->point1->valueAxis(), kinds[0] == QLatin1Char('E') ? trend->edgeAxis() : trend->contrastAxis());
        QCOMPARE(trend->bestLine()->point1->value(), best);

        QCOMPARE(trend->edgeAxis()->tickLabels(), edges);
        QCOMPARE(trend->edgeAxis()->ticks(), edges);
        QCOMPARE(trend->edgeAxis()->label(), edges ? QString("cycles/pixel") : QString());
        QCOMPARE(trend->contrastAxis()->tickLabels(), contrasts);
        if (edges) {
            // Following the values, not from 0 to the contrast axis's top.
            QVERIFY(trend->edgeAxis()->range().lower >= 0.15);
            QVERIFY(trend->edgeAxis()->range().upper <= 0.4);
        } else {
            QCOMPARE(trend->edgeAxis()->range(), QCPRange(0.0, 0.55));
        }
        if (contrasts) {
            QVERIFY(trend->contrastAxis()->range().lower >= 0.45);
            QVERIFY(trend->contrastAxis()->range().upper <= 0.85);
        }

        // The legend names the areas, only when there are several.
        QCOMPARE(trend->legend()->visible(), n > 1);
        if (n > 1) {
            QCOMPARE(trend->legend()->itemCount(), n);
            for (int i = 0; i < n; ++i)
                QCOMPARE(trend->legend()->itemWithPlottable(trend->curveGraph(i))->plottable()->name(),
                         MeasureArea::defaultName(i) + (kinds[i] == QLatin1Char('E') ? " edge" : ""));
            QCOMPARE(plot->plotLayout()->element(5, 0), trend->legend());
        } else {
            QCOMPARE(plot->plotLayout()->rowCount(), 5);
        }

        // Drawn: a point of each area's (few areas') in its colour, at its
        // height on its own axis.
        plot->replot();
        const QImage drawn = plot->grab().toImage();
        // Its hue: the channels in the proportions of its colour, however
        // the antialiasing dims the line, in a pixel next to the point.
        const auto ofHue = [](const QColor &at, const QColor &own) {
            const double scale = double(std::max({at.red(), at.green(), at.blue()}))
                                 / std::max({own.red(), own.green(), own.blue()});
            return scale > 0.4 && std::abs(at.red() - own.red() * scale) < 30
                   && std::abs(at.green() - own.green() * scale) < 30 && std::abs(at.blue() - own.blue() * scale) < 30;
        };
        for (int i = 0; i < n && n <= 3; ++i) {
            const QPoint point(int(std::round(plot->xAxis->coordToPixel(run[13].seconds))),
                               int(std::round(trend->curveGraph(i)->valueAxis()->coordToPixel(expected[i][13]))));
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    found |= ofHue(drawn.pixelColor(point + QPoint(dx, dy)), TrendPlot::areaColor(i));
            QVERIFY2(found, qPrintable(QString::number(i)));
        }

        // Back to one area: nothing of the others is left.
        trend->setAreas(areasOf(kinds.left(1)));
        QCOMPARE(plot->graphCount(), 3);
        QVERIFY(!trend->legend()->visible());
        QCOMPARE(plot->plotLayout()->rowCount(), 5);
        QCOMPARE(trend->edgeAxis()->tickLabels(), kinds[0] == QLatin1Char('E'));
    }

    // A curve stays with its area: moved (the same areas, one at another
    // place), or another area removed before it, it keeps its points; an
    // area that turns to the other kind starts again on its new axis, and
    // a reading from before an area was added leaves a gap in its curve.
    void curvesFollowTheirAreas()
    {
        trend->setAreas(areasOf("CCC"));
        trend->addReadings({frameReading(1.0, {0.61, 0.52, 0.43}), frameReading(1.033, {0.62, 0.53, 0.44})}, 0.62);

        QVector<MeasureArea> moved = areasOf("CCC");
        moved[1].place.rect.translate(17, -9);
        trend->setAreas(moved);
        QVERIFY(sameValues(valuesOf(trend->curveGraph(1)), {0.52, 0.53}));

        // The area at the top left removed: the top right one is the
        // second now, renamed as the layout names it, with its own curve.
        QVector<MeasureArea> removed{moved[0], moved[2]};
        removed[1].name = MeasureArea::defaultName(1);
        trend->setAreas(removed);
        QCOMPARE(plot->graphCount(), 6);
        QVERIFY(sameValues(valuesOf(trend->curveGraph(0)), {0.61, 0.62}));
        QVERIFY(sameValues(valuesOf(trend->curveGraph(1)), {0.43, 0.44}));

        // Turned into an edge area: its contrast values are gone, not
        // carried to the edge axis.
        removed[1].kind = AreaKind::Edge;
        trend->setAreas(removed);
        QCOMPARE(trend->curveGraph(1)->dataCount(), 0);
        QCOMPARE(trend->curveGraph(1)->valueAxis(), trend->edgeAxis());
        QVERIFY(sameValues(valuesOf(trend->curveGraph(0)), {0.61, 0.62}));

        // An area added: the next frame still measured without it.
        removed.append(areasOf("CCCC")[3]);
        trend->setAreas(removed);
        trend->addReadings({frameReading(1.066, {0.63, 0.31})}, 0.63);
        trend->addReadings({frameReading(1.1, {0.64, 0.32, 0.55})}, 0.64);
        QVERIFY(sameValues(valuesOf(trend->curveGraph(1)), {0.31, 0.32}));
        QVERIFY(sameValues(valuesOf(trend->curveGraph(2)), {std::nan(""), 0.55}));
    }

    // "Reset best" dims every area's curve so far, each in its own colour.
    void resetBestDimsEveryCurve()
    {
        trend->setAreas(areasOf("CE"));
        trend->addReadings({frameReading(2.0, {0.71, 0.28}), frameReading(2.033, {0.72, 0.29})}, 0.72);
        trend->resetBest();
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(trend->curveGraph(i)->dataCount(), 0);
            QCOMPARE(trend->beforeResetGraph(i)->dataCount(), 3); // the points and a gap
        }
        QVERIFY(trend->beforeResetGraph(1)->pen().color() != trend->beforeResetGraph(0)->pen().color());
        QVERIFY(trend->beforeResetGraph(1)->pen().color().lightness() < TrendPlot::areaColor(1).lightness());
    }

    // The best shown is the one the session hands over, never one the plot
    // finds itself: a higher value than the given best leaves it, and the
    // share of it is the current value's. The line sits at its height.
    void bestAsGiven()
    {
        QVERIFY(std::isnan(trend->best()));
        QVERIFY(!trend->bestLine()->visible());
        trend->addReadings({reading(0.1, 0.40), reading(0.2, 0.75), reading(0.3, 0.60)}, 0.75);
        QCOMPARE(trend->best(), 0.75);
        QVERIFY(trend->bestLine()->visible());
        QCOMPARE(trend->bestLine()->point1->value(), 0.75);
        QCOMPARE(trend->bestLine()->point1->valueAxis(), plot->yAxis);
        QCOMPARE(trend->bestText()->text(), QString("Best 0.7500"));
        QCOMPARE(trend->percentText()->text(), QString("80 %"));

        trend->addReadings({reading(0.4, 0.95, Reading::Reason::WhiteClipped),
                            reading(0.5, std::nan(""), Reading::Reason::AboveOne)}, 0.75);
        QCOMPARE(trend->best(), 0.75);
        QCOMPARE(trend->bestText()->text(), QString("Best 0.7500"));
        QCOMPARE(trend->percentText()->text(), QString(" "));

        // A session that has reset its best in between: its best, not the
        // higher value this plot was shown before.
        trend->addReadings({reading(0.55, 0.6642)}, 0.6321);
        QCOMPARE(trend->best(), 0.6321);
        QCOMPARE(trend->bestLine()->point1->value(), 0.6321);
        QCOMPARE(trend->percentText()->text(), QString("105 %"));

        trend->resetBest();
        QVERIFY(std::isnan(trend->best()));
        QCOMPARE(trend->bestText()->text(), QString("Best \u2014"));
        QVERIFY(!trend->bestLine()->visible());
        trend->addReadings({reading(0.6, 0.30)}, 0.30);
        QCOMPARE(trend->best(), 0.30);
        trend->reset();
        QVERIFY(std::isnan(trend->best()));
    }

    // The read-out shows the area it is told to, named, with that area's
    // best on that area's axis; an area the plot does not hold shows the
    // first, unnamed.
    void shownArea_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("best");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("stateLine");
        QTest::addColumn<bool>("onEdgeAxis");

        QTest::newRow("the first, unnamed") << "CCC" << 0 << QString() << QVector<double>{0.7133, 0.4127, 0.5561}
                                            << 0.7421 << "0.7133" << " " << false;
        QTest::newRow("the lowest, a corner") << "CCC" << 1 << "Lowest: TL" << QVector<double>{0.7133, 0.4127, 0.5561}
                                              << 0.4689 << "0.4127" << "Lowest: TL" << false;
        QTest::newRow("the lowest without value")
            << "CCC" << 2 << "Lowest: TR" << QVector<double>{0.7133, 0.4127, std::nan("")} << 0.5018 << "\u2014"
            << "Lowest: TR  \u00b7  No edge in the edge area" << false;
        QTest::newRow("an edge area") << "CEE" << 2 << "Lowest: TR edge" << QVector<double>{0.7133, 0.2281, 0.1374}
                                      << 0.1509 << "0.1374" << "Lowest: TR edge" << true;
        QTest::newRow("an area not held") << "CC" << 5 << "Lowest: L" << QVector<double>{0.6612, 0.5903} << 0.7
                                          << "0.6612" << " " << false;
    }

    void shownArea()
    {
        QFETCH(QString, kinds);
        QFETCH(int, area);
        QFETCH(QString, label);
        QFETCH(QVector<double>, values);
        QFETCH(double, best);
        QFETCH(QString, number);
        QFETCH(QString, stateLine);
        QFETCH(bool, onEdgeAxis);

        trend->setAreas(areasOf(kinds));
        trend->setShownArea(area, label);
        trend->addReadings({frameReading(4.2, values)}, best);
        QCOMPARE(trend->valueText()->text(), number);
        QCOMPARE(trend->stateText()->text(), stateLine);
        QCOMPARE(trend->best(), best);
        QCOMPARE(trend->bestLine()->point1->valueAxis(), onEdgeAxis ? trend->edgeAxis() : trend->contrastAxis());
        trend->showStopped();
        QVERIFY2(trend->stateText()->text().startsWith("Stopped"), qPrintable(trend->stateText()->text()));
        if (!label.isEmpty())
            QCOMPARE(trend->stateText()->text().contains(label), area < kinds.size());
    }

    // An edge area's MTF50 shown large is given in line pairs per mm too,
    // once the pitch is known; a contrast value never is.
    void linePairsUnderAnEdgeValue_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QString>("stateLine");

        QTest::newRow("edge, 2.2 um") << "E" << 2.2 << QVector<double>{0.1374} << "62.5 lp/mm";
        QTest::newRow("edge, 3.45 um") << "EC" << 3.45 << QVector<double>{0.2281, 0.61} << "66.1 lp/mm";
        QTest::newRow("edge, pitch unknown") << "E" << 0.0 << QVector<double>{0.1374} << " ";
        QTest::newRow("contrast, 2.2 um") << "C" << 2.2 << QVector<double>{0.6612} << " ";
        QTest::newRow("edge without value") << "E" << 2.2 << QVector<double>{std::nan("")} << "No bars in the measurement area";
    }

    void linePairsUnderAnEdgeValue()
    {
        QFETCH(QString, kinds);
        QFETCH(double, pitch);
        QFETCH(QVector<double>, values);
        QFETCH(QString, stateLine);
        trend->setAreas(areasOf(kinds));
        trend->setPixelPitch(pitch);
        trend->addReadings({frameReading(2.5, values)}, std::nan(""));
        QCOMPARE(trend->stateText()->text(), stateLine);
    }

    // The number is drawn with its curve: the replot of a reading already
    // shows its number, and nothing is left for a later replot to draw (the
    // last reading before Stop is never followed by one).
    void numberDrawnWithItsCurve()
    {
        append(1.0, 0.25);
        QString seenAtReplot;
        connect(plot, &QCustomPlot::afterReplot, this, [&] { seenAtReplot = text->text(); });
        append(1.1, 0.5);
        QCOMPARE(seenAtReplot, QString("0.5000"));
        const QImage onScreen = plot->grab().toImage();
        plot->replot();
        QCOMPARE(plot->grab().toImage(), onScreen);
    }

    // The large read-out: the digits are a quarter of the window's height
    // and the percentage half as tall, and the panel widens to hold them;
    // the normal view keeps the panel's width and fonts at the first window
    // size. Measured on the drawn plot.
    void largeReadout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("widest"); // the panel's room beside the picture and the field view
        const int any = std::numeric_limits<int>::max();
        QTest::newRow("first size") << QSize(992, 589) << any;
        QTest::newRow("maximised at 1920 x 1080") << QSize(1920, 1050) << any;
        // Too narrow for digits a quarter of the window high: smaller, whole.
        QTest::newRow("1024 x 768 beside the field view") << QSize(1000, 700) << 470;
        QTest::newRow("1280 x 720 beside the field view") << QSize(1280, 690) << 560;
    }

    void largeReadout()
    {
        QFETCH(QSize, window);
        QFETCH(int, widest);
        showParent(window);
        trend->addReadings({reading(1.0, 0.7), reading(1.1, 0.6146)}, 0.7);
        trend->fitWindow(window, 300, widest);
        QCOMPARE(plot->width(), 300);
        trend->setLargeReadout(true);
        QVERIFY(trend->largeReadout());
        QVERIFY(plot->width() > 300 && plot->width() <= widest);
        plot->replot();
        const QImage drawn = plot->grab().toImage();
        const QRect number = inkBox(drawn, text->rect());
        const QRect share = inkBox(drawn, trend->percentText()->rect());
        if (widest == std::numeric_limits<int>::max())
            QVERIFY2(number.height() >= window.height() / 4.0, qPrintable(QString::number(number.height())));
        else // made smaller only as far as the room asks
            QVERIFY2(number.width() >= 0.75 * widest, qPrintable(QString::number(number.width())));
        QVERIFY2(share.height() >= number.height() / 2.0, qPrintable(QString::number(share.height())));
        // Nothing of either cut at the panel's sides.
        for (const QRect &box : {number, share})
            QVERIFY(box.left() > 0 && box.right() < plot->width() - 1);
        QCOMPARE(trend->percentText()->text(), QString("88 %"));

        trend->setLargeReadout(false);
        QCOMPARE(plot->width(), 300);
        QCOMPARE(text->font().pointSize(), 12);
        QCOMPARE(trend->stateText()->font().pointSize(), 9);
    }

    // A long reason is wrapped to the panel's width, never cut.
    void longReasonWraps()
    {
        showParent(QSize(992, 589));
        trend->fitWindow(QSize(992, 589), 300);
        trend->addReadings({reading(1.0, std::nan(""), Reading::Reason::BlackNotBlack)}, std::nan(""));
        trend->showStopped();
        plot->replot();
        const QString line = trend->stateText()->text();
        const QFontMetrics metrics(trend->stateText()->font());
        QVERIFY(metrics.horizontalAdvance(line) > plot->width());
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, plot->width(), 1000), Qt::TextWordWrap, line);
        QVERIFY(trend->stateText()->rect().height() >= wrapped.height());
        QVERIFY(wrapped.height() >= 2 * metrics.lineSpacing());
    }

    // At 98 % of the best and above, as the percentage beside it shows it, a
    // live valid number sits on a calm background once focus has been
    // passed at that best; below it, as a warning, once stopped, or while
    // the value has only risen since the best started again, on black.
    void nearBestCue_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QVector<double>>("before"); // the values since the best started again
        QTest::addColumn<bool>("cue");
        const QVector<double> passed{0.7012, 0.8123, 0.6544};
        QTest::newRow("the best itself") << 0.8123 << int(Reading::Reason::None) << false << passed << true;
        QTest::newRow("98.5 %") << 0.8001 << int(Reading::Reason::None) << false << passed << true;
        QTest::newRow("97.9 %, shown as 98 %") << 0.7953 << int(Reading::Reason::None) << false << passed << true;
        QTest::newRow("97.4 %, shown as 97 %") << 0.7912 << int(Reading::Reason::None) << false << passed << false;
        QTest::newRow("a warning as high") << 0.8123 << int(Reading::Reason::WhiteClipped) << false << passed << false;
        QTest::newRow("at the best, stopped") << 0.8123 << int(Reading::Reason::None) << true << passed << false;
        // A defocused lens right after a reset: 100 % of what it has seen.
        QTest::newRow("only risen since the reset")
            << 0.1862 << int(Reading::Reason::None) << false << QVector<double>{0.1203, 0.1517} << false;
        QTest::newRow("wobbling at the best, never passed")
            << 0.8123 << int(Reading::Reason::None) << false << QVector<double>{0.8099, 0.8123, 0.8051} << false;
        // Passed, then a higher best found: its focus is not passed yet.
        QTest::newRow("a better best since")
            << 0.8123 << int(Reading::Reason::None) << false << QVector<double>{0.7012, 0.5001, 0.7654} << false;
    }

    void nearBestCue()
    {
        QFETCH(double, current);
        QFETCH(int, reason);
        QFETCH(bool, stopped);
        QFETCH(QVector<double>, before);
        QFETCH(bool, cue);
        showParent(QSize(992, 589));
        trend->resetBest();
        double best = 0;
        for (int i = 0; i < before.size(); ++i) {
            best = std::max(best, before[i]);
            trend->addReadings({reading(0.1 * i, before[i])}, best);
        }
        trend->addReadings({reading(1.1, current, Reading::Reason(reason))}, std::max(best, current));
        if (stopped)
            trend->showStopped();
        plot->replot();
        const QImage drawn = plot->grab().toImage();
        const QPoint corner = text->outerRect().topLeft() + QPoint(2, 2);
        QCOMPARE(drawn.pixelColor(corner) == QColor(Qt::black), !cue);
        QCOMPARE(drawn.pixelColor(corner) == QColor(0, 70, 120), cue);
        if (!stopped && reason == int(Reading::Reason::None))
            QCOMPARE(trend->percentText()->text(), QString("%1 %").arg(std::lround(100 * current / std::max(best, current))));
    }

};

QTEST_MAIN(TestTrendPlot)
#include "tst_trendplot.moc"
