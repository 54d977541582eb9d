#include "chart/ChartTracker.h"

#include <cmath>

double ChartTracker::reachOf(const ChartSquare &square)
{
    // A few pixels of drift a frame, and more for a large square seen close.
    return 10 + 0.1 * square.shortestSide();
}

void ChartTracker::reset()
{
    tracked.clear();
    searchDue = true;
}

void ChartTracker::search(const cv::Mat &grey)
{
    finder.find(grey, &found);
    claimed.assign(found.size(), false);
    kept.clear();
    // Every known square takes the nearest found one of its kind; one that the
    // search missed is looked for where it was before it is given up.
    for (Tracked &t : tracked) {
        const cv::Point2d centre = t.square.centre();
        const double limit = std::max(reachOf(t.square), 0.3 * t.square.shortestSide());
        int nearest = -1;
        double distance = limit;
        for (size_t i = 0; i < found.size(); ++i) {
            const cv::Point2d d = found[i].centre() - centre;
            const double dist = std::hypot(d.x, d.y);
            if (!claimed[i] && found[i].darkOnLight == t.square.darkOnLight && dist < distance) {
                distance = dist;
                nearest = int(i);
            }
        }
        if (nearest >= 0) {
            claimed[size_t(nearest)] = true;
            t.square = found[size_t(nearest)];
            kept.push_back(t);
        } else if (finder.follow(grey, t.square, reachOf(t.square), &t.square)) {
            kept.push_back(t);
        }
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (!claimed[i])
            kept.push_back({found[i], {}});
    }
    tracked.swap(kept);
}

void ChartTracker::track(const cv::Mat &grey, double seconds, QVector<EdgePlace> *edges)
{
    edges->clear();
    searched = searchDue || seconds - lastSearch >= searchSeconds || seconds < lastSearch;
    if (searched) {
        search(grey);
        lastSearch = seconds;
        searchDue = false;
    } else {
        kept.clear();
        for (Tracked &t : tracked) {
            if (finder.follow(grey, t.square, reachOf(t.square), &t.square))
                kept.push_back(t);
            else
                searchDue = true; // lost: the next frame searches for what is there now
        }
        tracked.swap(kept);
    }
    const cv::Size frame = grey.size();
    for (Tracked &t : tracked) {
        for (int side = 0; side < ChartSquare::sides; ++side) {
            EdgePlace place;
            if (!t.square.edgeArea(ChartSquare::Facing(side), frame, &place))
                continue;
            int &name = t.names[size_t(side)];
            if (name == 0)
                name = ++lastName;
            place.name = QStringLiteral("E%1").arg(name);
            edges->append(place);
        }
    }
}
