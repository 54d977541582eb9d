// The window's further measurement areas: their overlays, adding and
// removing them, the field view that shows them all at once, and the MTF
// curve of the edge area the operator chose.
#include "app/MainWindow.h"
#include "app/MainWindowForm.h"

#include "plot/FieldPlot.h"
#include "plot/MtfCurvePlot.h"
#include "plot/TrendPlot.h"
#include "session/SettingsFile.h"
#include "view/CameraView.h"
#include "view/FieldView.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>
#include <utility>

void MainWindow::addMoreOverlay(int index)
{
    auto *roi = new RoiObject(cameraView);
    roi->setTextColor(0, 0, 0);
    roi->setColor(200, 200, 0);
    roi->setScale(scale, scale);
    roi->setEditedHandler([this] { areasEdited(); });
    auto *remove = new QAction(QStringLiteral("Remove area"), roi);
    remove->setObjectName(QStringLiteral("actRemoveArea"));
    connect(remove, &QAction::triggered, this, [this, roi] { removeArea(roi); });
    roi->addAction(remove);
    addKindSwitch(roi, session->areas().measures.value(index + 1).kind);
    roi->addAction(resetAreasAction);
    offerActionsMenu(roi);
    moreRois.insert(index, roi);
    placeOverlays();
    // Hidden while the chart's found edges are measured.
    roi->setVisible(!finding());
}

void MainWindow::offerActionsMenu(QWidget *w)
{
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [w](const QPoint &at) {
        QMenu menu;
        menu.addActions(w->actions());
        menu.exec(w->mapToGlobal(at));
    });
}

void MainWindow::placeOverlays()
{
    const QSize frame(frameWidth, frameHeight);
    const QRect bounds(QPoint(0, 0), frame);
    // Each scaled from where it was set, not from where it was last shown:
    // the rounding never adds up, and its own size gives it back exactly.
    const AreaSet &set = session->areas();
    whiteRoi->setArea(set.white.on(frame));
    blackRoi->setArea(set.black.on(frame));
    for (RoiObject *roi : {whiteRoi, blackRoi})
        roi->setBounds(bounds);
    for (int i = 0; i < set.measures.size(); ++i) {
        RoiObject *roi = measureOverlay(i);
        if (!roi)
            continue;
        // Named by its place among the measurement areas, the first being
        // measureRoi: areaRoi2 ... areaRoi9.
        if (i > 0)
            roi->setObjectName(QStringLiteral("areaRoi%1").arg(i + 1));
        roi->setArea(set.measures[i].place.on(frame));
        roi->setBounds(bounds);
        nameOverlay(roi);
    }
    showFieldColumn(finding() || !moreRois.isEmpty());
    chooseShownArea();
    addAreaButton->setEnabled(!finding() && 1 + moreRois.size() < SettingsFile::maxMeasureAreas);
}

void MainWindow::showFieldColumn(bool shown)
{
    fieldView->setVisible(shown && !finding());
    fieldPlot->setVisible(shown && finding());
    lowestButton->setVisible(shown);
    if (shown == fieldColumnShown)
        return;
    fieldColumnShown = shown;
    // The column would take its width from the picture: the window grows by
    // it as far as its screen allows, and gives it back when the column goes.
    // A maximised window keeps its size.
    if (!isMaximized() && !isFullScreen()) {
        const int column = fieldColumnWidth();
        int wanted = width() + (shown ? column : -column);
        if (const QScreen *screen = this->screen(); shown && screen && isVisible()) {
            const QRect room = screen->availableGeometry();
            const int frame = frameGeometry().width() - width();
            wanted = std::max(width(), std::min(wanted, room.right() + 1 - frameGeometry().left() - frame));
        }
        resize(std::max(wanted, minimumWidth()), height());
    }
    fitValuePanel();
}

int MainWindow::fieldColumnWidth() const
{
    return fieldView->width() + ui->gridLayout->horizontalSpacing();
}

int MainWindow::measureIndex(const RoiObject *roi) const
{
    if (roi == measureRoi)
        return 0;
    const int i = moreRois.indexOf(const_cast<RoiObject *>(roi));
    return i < 0 ? -1 : i + 1;
}

void MainWindow::showAreas(const AreaSet &areas)
{
    measureAreas(areas);
    showKind(measureRoi, areas.measures.value(0).kind);
    if (curveRoi && curveRoi != measureRoi)
        chooseCurveArea(curveRoi, false);
    qDeleteAll(moreRois);
    moreRois.clear();
    for (int i = 1; i < areas.measures.size(); ++i)
        addMoreOverlay(i - 1);
    placeOverlays();
    areasEdited();
}

void MainWindow::addArea()
{
    AreaSet set = areasOnScreen();
    if (finding() || set.measures.size() >= SettingsFile::maxMeasureAreas)
        return;
    const QSize frame(frameWidth, frameHeight);
    MeasureArea area;
    const int place = set.freePlace(frame);
    area.place = {MeasureArea::defaultPlace(place, frame), frame};
    // Named by its place, wherever it comes in the list.
    area.name = MeasureArea::defaultName(place);
    set.measures.append(area);
    measureAreas(set);
    addMoreOverlay(moreRois.size());
    // Scrolled into sight where the zoom shows only part of the picture.
    scrollArea->ensureWidgetVisible(moreRois.last(), 20, 20);
    statusBar()->showMessage(QStringLiteral("Area %1 added: drag it onto bars.").arg(moreRois.last()->caption()));
    areasEdited();
}

void MainWindow::removeArea(RoiObject *roi)
{
    const int i = moreRois.indexOf(roi);
    if (i < 0)
        return;
    if (roi == curveRoi)
        chooseCurveArea(roi, false);
    AreaSet set = areasOnScreen();
    set.measures.removeAt(i + 1);
    measureAreas(set);
    // Gone at once for whoever looks for it by name; deleted once its own
    // menu, which may have asked for this, has returned.
    RoiObject *gone = moreRois.takeAt(i);
    gone->setObjectName(QString());
    gone->deleteLater();
    // The names that follow the default layout follow the new order.
    placeOverlays();
    areasEdited();
}

void MainWindow::showField(const CapturedFrame &frame)
{
    if (moreRois.isEmpty() || frame.reading.frame < 0)
        return;
    const AreaSet set = session->areas();
    QVector<FieldArea> field;
    const QSize size(frameWidth, frameHeight);
    for (int i = 0; i < set.measures.size(); ++i) {
        FieldArea area;
        area.name = set.measures[i].shownName(i);
        area.kind = set.measures[i].kind;
        area.rect = set.measures[i].place.on(size);
        area.reading = frame.reading.readings.value(i);
        area.best = session->best(i);
        field.append(area);
    }
    fieldView->setField(field, size, session->focusSweep().text());
}

int MainWindow::chooseShownArea()
{
    if (finding()) {
        // The trend's one lane is the edge shown.
        TimedReading newest;
        newest.edges = lastEdges;
        newest.readings = lastReadings;
        const int edge = shownEdge(newest);
        trend->setShownArea(0, edge < 0 ? QString()
                                        : (showLowest ? QStringLiteral("Lowest: ") : QStringLiteral("Centre: ")) + lastEdges[edge].name);
        return std::max(0, edge);
    }
    const int lowest = fieldView->balance().lowest;
    const bool several = !moreRois.isEmpty();
    const int index = showLowest && several && lowest > 0 && lowest <= moreRois.size() ? lowest : 0;
    RoiObject *roi = index == 0 ? measureRoi : moreRois[index - 1];
    trend->setShownArea(index, showLowest && several ? QStringLiteral("Lowest: ") + overlayName(roi) : QString());
    return index;
}

void MainWindow::nameOverlay(RoiObject *roi)
{
    roi->setName(overlayName(roi));
    roi->update();
}

QString MainWindow::overlayName(RoiObject *roi) const
{
    const int i = measureIndex(roi);
    const MeasureArea area = session->areas().measures.value(i);
    // Alone, the first area is the measurement area.
    const QString shown = i == 0 && moreRois.isEmpty() && area.name.isEmpty() ? QStringLiteral("Measure")
                                                                                : area.shownName(i);
    return area.kind == AreaKind::Edge ? shown + QStringLiteral(" edge") : shown;
}

void MainWindow::addKindSwitch(RoiObject *roi, AreaKind kind)
{
    auto *edge = new QAction(QStringLiteral("Edge area (MTF50)"), roi);
    edge->setObjectName(QStringLiteral("actEdgeArea"));
    edge->setCheckable(true);
    edge->setChecked(kind == AreaKind::Edge);
    connect(edge, &QAction::toggled, this,
            [this, roi](bool on) { setAreaKind(roi, on ? AreaKind::Edge : AreaKind::Contrast); });
    roi->addAction(edge);
    // Only an edge area has a curve to show.
    auto *curve = new QAction(QStringLiteral("Show MTF curve"), roi);
    curve->setObjectName(QStringLiteral("actShowMtfCurve"));
    curve->setCheckable(true);
    curve->setVisible(kind == AreaKind::Edge);
    connect(curve, &QAction::toggled, this, [this, roi](bool on) { chooseCurveArea(roi, on); });
    roi->addAction(curve);
}

void MainWindow::setAreaKind(RoiObject *roi, AreaKind kind)
{
    AreaSet set = areasOnScreen();
    const int i = measureIndex(roi);
    if (i < 0 || i >= set.measures.size())
        return;
    set.measures[i].kind = kind;
    measureAreas(set);
    showKind(roi, kind);
    areasEdited();
}

void MainWindow::showKind(RoiObject *roi, AreaKind kind)
{
    auto *edge = roi->findChild<QAction *>(QStringLiteral("actEdgeArea"));
    {
        const QSignalBlocker quiet(edge);
        edge->setChecked(kind == AreaKind::Edge);
    }
    auto *curve = roi->findChild<QAction *>(QStringLiteral("actShowMtfCurve"));
    curve->setVisible(kind == AreaKind::Edge);
    if (kind != AreaKind::Edge)
        curve->setChecked(false);
    nameOverlay(roi);
}

void MainWindow::chooseCurveArea(RoiObject *roi, bool on)
{
    if (on) {
        // One curve at a time: the area shown before gives its entry up.
        RoiObject *before = std::exchange(curveRoi, roi);
        if (before && before != roi)
            before->findChild<QAction *>(QStringLiteral("actShowMtfCurve"))->setChecked(false);
    } else if (roi == curveRoi) {
        curveRoi = nullptr;
    }
    showCurve();
}

void MainWindow::showCurve()
{
    // The chosen area is not measured while finding.
    mtfCurve->setVisible(curveRoi != nullptr && !finding());
    if (!curveRoi || finding())
        return;
    const int i = measureIndex(curveRoi);
    // The newest frame's reading of the area; one measured before the area
    // was added has none.
    const Reading reading = lastReadings.value(i, Reading::without(Reading::Reason::NoPicture));
    const auto found = std::find_if(curves.cbegin(), curves.cend(), [i](const AreaCurve &c) { return c.area == i; });
    mtfCurve->showCurve(overlayName(curveRoi), TrendPlot::areaColor(i), reading,
                        found != curves.cend() ? &found->edge : nullptr);
}
