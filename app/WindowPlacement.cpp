/*
 * Fits a saved window rectangle to the screens now present: picks the screen, limits the size,
 * then shifts the position.
 */
#include "app/WindowPlacement.h"

#include <QtGlobal>

QRect placedOnScreen(const QRect &saved, const QVector<QRect> &screens, const QSize &minimum)
{
    if (screens.isEmpty())
        return QRect(saved.topLeft(), saved.size().expandedTo(minimum));
    int holding = -1;
    qint64 most = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect common = saved & screens[i];
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Being strict, this keeps the earlier screen on a tie and never picks one without
        // overlap.
        if (area > most) {
            most = area;
            holding = i;
        }
    }
    const QRect screen = screens.value(holding, screens.first());
    // The minimum is applied last, so it wins over a smaller screen.
    QRect placed(saved.topLeft(), saved.size().boundedTo(screen.size()).expandedTo(minimum));
    if (holding < 0)
        placed.moveCenter(screen.center());
    // A window wider or higher than the screen keeps its top-left corner on it.
    placed.moveLeft(qMax(screen.left(), qMin(placed.left(), screen.right() + 1 - placed.width())));
    placed.moveTop(qMax(screen.top(), qMin(placed.top(), screen.bottom() + 1 - placed.height())));
    return placed;
}
