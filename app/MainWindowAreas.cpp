// The window's further measurement areas: their overlays, adding and
// removing them, the field view that shows them all at once, and the MTF
// curve of the edge area the operator chose.
#include "app/MainWindow.h"

#include "plot/MtfCurvePlot.h"
#include "plot/TrendPlot.h"
#include "session/SettingsFile.h"
#include "view/CameraView.h"
#include "view/FieldView.h"
#include "view/RoiObject.h"

#include <QAction>
#include <QPushButton>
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
    roi->setEditedHandler([this, roi] {
        const int i = moreRois.indexOf(roi);
        if (i >= 0)
            moreAreas[i].place = {roi->imageRect(), QSize(frameWidth, frameHeight)};
        areasEdited();
    });
    auto *remove = new QAction(QStringLiteral("Remove area"), roi);
    remove->setObjectName(QStringLiteral("actRemoveArea"));
    connect(remove, &QAction::triggered, this, [this, roi] { removeArea(roi); });
    roi->addAction(remove);
    addKindSwitch(roi, moreAreas[index].kind);
    roi->addAction(resetAreasAction);
    roi->setContextMenuPolicy(Qt::ActionsContextMenu);
    moreRois.insert(index, roi);
    nameOverlay(roi);
    placeMoreAreas();
    roi->show();
}

void MainWindow::placeMoreAreas()
{
    const QSize frame(frameWidth, frameHeight);
    for (int i = 0; i < moreRois.size(); ++i) {
        // Named by its place among the measurement areas, the first being
        // measureRoi: areaRoi2 ... areaRoi9.
        moreRois[i]->setObjectName(QStringLiteral("areaRoi%1").arg(i + 2));
        moreRois[i]->setArea(moreAreas[i].place.on(frame));
        moreRois[i]->setBounds(QRect(QPoint(0, 0), frame));
    }
    fieldView->setVisible(!moreRois.isEmpty());
    lowestButton->setVisible(!moreRois.isEmpty());
    chooseShownArea();
    nameOverlay(measureRoi);
    addAreaButton->setEnabled(1 + moreRois.size() < SettingsFile::maxMeasureAreas);
}

void MainWindow::setMeasureAreas(const QString &firstName, AreaKind firstKind, const QVector<MeasureArea> &more)
{
    areaName = firstName;
    areaKind = firstKind;
    if (auto *edge = measureRoi->findChild<QAction *>(QStringLiteral("actEdgeArea"))) {
        const QSignalBlocker quiet(edge);
        edge->setChecked(firstKind == AreaKind::Edge);
    }
    qDeleteAll(moreRois);
    moreRois.clear();
    moreAreas = more;
    for (int i = 0; i < moreAreas.size(); ++i)
        addMoreOverlay(i);
    placeMoreAreas();
}

void MainWindow::addArea()
{
    if (1 + moreAreas.size() >= SettingsFile::maxMeasureAreas)
        return;
    const QSize frame(frameWidth, frameHeight);
    MeasureArea area;
    area.place = {MeasureArea::defaultPlace(1 + moreAreas.size(), frame), frame};
    moreAreas.append(area);
    addMoreOverlay(moreAreas.size() - 1);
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
    // Gone at once for whoever looks for it by name; deleted once its own
    // menu, which may have asked for this, has returned.
    RoiObject *gone = moreRois.takeAt(i);
    gone->setObjectName(QString());
    gone->deleteLater();
    moreAreas.removeAt(i);
    // The names that follow the default layout follow the new order.
    for (int k = i; k < moreRois.size(); ++k)
        nameOverlay(moreRois[k]);
    placeMoreAreas();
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
        area.name = set.measures[i].name;
        area.kind = set.measures[i].kind;
        area.rect = set.measures[i].place.on(size);
        area.reading = i == 0 ? frame.reading.reading : frame.reading.further.value(i - 1);
        area.best = session->best(i);
        field.append(area);
    }
    fieldView->setField(field, size);
}

int MainWindow::chooseShownArea()
{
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
    const int i = roi == measureRoi ? 0 : 1 + moreRois.indexOf(roi);
    const QString name = i == 0 ? areaName : moreAreas[i - 1].name;
    const AreaKind kind = i == 0 ? areaKind : moreAreas[i - 1].kind;
    QString shown = name.isEmpty() ? MeasureArea::defaultName(i) : name;
    // Alone, the first area is the measurement area.
    if (i == 0 && moreRois.isEmpty() && name.isEmpty())
        shown = QStringLiteral("Measure");
    return kind == AreaKind::Edge ? shown + QStringLiteral(" edge") : shown;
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
    if (roi == measureRoi)
        areaKind = kind;
    else if (const int i = moreRois.indexOf(roi); i >= 0)
        moreAreas[i].kind = kind;
    auto *curve = roi->findChild<QAction *>(QStringLiteral("actShowMtfCurve"));
    curve->setVisible(kind == AreaKind::Edge);
    if (kind != AreaKind::Edge)
        curve->setChecked(false);
    nameOverlay(roi);
    areasEdited();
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
    mtfCurve->setVisible(curveRoi != nullptr);
    if (!curveRoi)
        return;
    const int i = curveRoi == measureRoi ? 0 : 1 + moreRois.indexOf(curveRoi);
    // The newest frame's reading of the area; one measured before the area
    // was added has none.
    const Reading reading = lastReadings.value(i, Reading::without(Reading::Reason::NoPicture));
    const auto found = std::find_if(curves.cbegin(), curves.cend(), [i](const AreaCurve &c) { return c.area == i; });
    mtfCurve->showCurve(overlayName(curveRoi), TrendPlot::areaColor(i), reading,
                        found != curves.cend() ? &found->edge : nullptr);
}
