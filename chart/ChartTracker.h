#pragma once

#include "chart/ChartFinder.h"
#include "measure/EdgePlace.h"

#include <QVector>

#include <array>
#include <vector>

// Follows a chart's edges from frame to frame and names them: "E1", "E2",
// ... in the order they are first seen, each name kept by its edge while the
// chart or the camera drifts and the focus changes, and never handed to
// another edge (an edge lost and found again gets a new one). A full search
// runs on the first frame, every searchSeconds of source time and on the
// frame after a square was lost; between searches each square is looked for
// only around where it was. A plain object; the thread that measures keeps
// one.
class ChartTracker
{
public:
    // At least twice a second of the source's time, new squares are looked for.
    static constexpr double searchSeconds = 0.4;

    // The chart's edges in `grey` (CV_8UC1), seen at `seconds` of the
    // source's time, into *edges (cleared first): every edge area that can be
    // placed, with its name and where it lies, square by square in the order
    // they were first seen. A time that runs back (a film that starts again)
    // starts a full search.
    void track(const cv::Mat &grey, double seconds, QVector<EdgePlace> *edges);
    // Whether the last track() searched the whole frame.
    bool searchedLast() const { return searched; }
    // Forgets every edge; names go on from the last one handed out.
    void reset();

private:
    struct Tracked
    {
        ChartSquare square;
        std::array<int, ChartSquare::sides> names{}; // 0: none yet (not measurable so far)
    };

    void search(const cv::Mat &grey);
    // How far a square is looked for around where it was.
    static double reachOf(const ChartSquare &square);

    ChartFinder finder;
    std::vector<Tracked> tracked;
    std::vector<Tracked> kept; // the next frame's list, built beside it
    std::vector<ChartSquare> found;
    std::vector<bool> claimed;
    int lastName = 0;
    double lastSearch = 0;
    bool searchDue = true;
    bool searched = false;
};
