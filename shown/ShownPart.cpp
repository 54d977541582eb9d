#include "shown/ShownPart.h"

#include <cmath>

namespace {

// As the view's painter samples at and above 100 %: view pixel v shows the
// picture pixel under its centre, (v + 0.5) / scale; the margin keeps
// products that should land on a pixel's border from falling either side.
constexpr double border = 1e-9;

int pictureAt(int v, double scale)
{
    return int(std::floor((v + 0.5) / scale - border));
}

} // namespace

QSize ShownPart::viewSize(const QSize &frame, double scale)
{
    if (!(scale > 0) || frame.isEmpty())
        return QSize();
    const double w = std::trunc(frame.width() * scale);
    const double h = std::trunc(frame.height() * scale);
    // A zoom from a hand-edited file may make sides that no widget has.
    constexpr double most = 1 << 24;
    return QSize(int(std::min(w, most)), int(std::min(h, most)));
}

bool ShownPart::isValid() const
{
    return !frame.isEmpty() && scale > 0 && !view.isEmpty()
           && QRect(QPoint(), viewSize(frame, scale)).contains(view);
}

QRect ShownPart::pictureRect() const
{
    if (!isValid())
        return QRect();
    const QRect bounds(QPoint(), frame);
    return QRect(QPoint(pictureAt(view.left(), scale), pictureAt(view.top(), scale)),
                 QPoint(pictureAt(view.right(), scale), pictureAt(view.bottom(), scale)))
        .intersected(bounds);
}
