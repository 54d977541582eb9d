/*
 * Turns one 8-bit grey frame and its areas into readings, in the order of the areas. The frame and
 * the White and Black rectangles go to the contrast meter once, then each measurement area goes to
 * the edge or the contrast meter by its kind. A still picture is brought to grey first and takes
 * the same path through a meter of its own.
 */
#include "measure/FrameMeter.h"

#include <opencv2/imgproc.hpp>

#include <optional>

void FrameMeter::measure(const cv::Mat &gray, const AreaSet &areas, QVector<Reading> *readings,
                         QVector<AreaCurve> *curves)
{
    // Each vector is allocated once, at its first element, for all of them.
    readings->clear();
    readings->reserve(qMax(1, areas.measures.size()));
    if (curves)
        curves->clear();
    // QRect's right and bottom are inclusive, hence the + 1: left 10 and right 19 give a width of
    // 10.
    const auto setArea = [](const QRect &r, auto setter) {
        setter(r.left(), r.top(), r.right() - r.left() + 1, r.bottom() - r.top() + 1);
    };
    contrast.setImage(gray.data, gray.cols, gray.rows, 8, int(gray.step));
    setArea(areas.white.rect, [&](int x, int y, int w, int h) { contrast.setWhiteArea(x, y, w, h); });
    setArea(areas.black.rect, [&](int x, int y, int w, int h) { contrast.setBlackArea(x, y, w, h); });
    // The references are summed with the first contrast area and reused.
    std::optional<MeterStats> references;
    for (int i = 0; i < areas.measures.size(); ++i) {
        const MeasureArea &area = areas.measures[i];
        const QRect &r = area.place.rect;
        if (area.kind == AreaKind::Edge) {
            edge.measure(gray, cv::Rect(r.x(), r.y(), r.width(), r.height()), edgeResult);
            readings->append(Reading::ofEdge(edgeResult));
            if (curves) {
                // With five areas and the first edge area at index 2, room for three curves is
                // enough.
                if (curves->isEmpty())
                    curves->reserve(areas.measures.size() - i);
                curves->append({i, edgeResult});
            }
        } else {
            setArea(r, [&](int x, int y, int w, int h) { contrast.setMeasureArea(x, y, w, h); });
            // Sharing holds only while image, White and Black stay unchanged; being local, the
            // references are summed afresh for the next frame.
            const MeterStats stats = contrast.measure(references ? &*references : nullptr);
            if (!references)
                references = stats;
            readings->append(Reading::judge(stats));
        }
    }
    if (areas.measures.isEmpty())
        readings->append(Reading::without(Reading::Reason::MeasureOutside));
}

QVector<Reading> FrameMeter::measurePicture(const QImage &picture, const AreaSet &areas, QVector<AreaCurve> *curves)
{
    // Needed here too, as the early return below never reaches measure.
    if (curves)
        curves->clear();
    if (picture.format() != QImage::Format_Grayscale8 && picture.format() != QImage::Format_RGB888)
        return QVector<Reading>(qMax(1, areas.measures.size()), Reading::without(Reading::Reason::UnsupportedFrame));
    const bool color = picture.format() == QImage::Format_RGB888;
    // Borrows the picture's pixels for this call only.
    const cv::Mat shown(picture.height(), picture.width(), color ? CV_8UC3 : CV_8UC1,
                        const_cast<uchar *>(picture.constBits()), size_t(picture.bytesPerLine()));
    // The loop's grey from the camera's BGR, converted from the RGB shown:
    // the same weights, so the same levels.
    cv::Mat gray = shown;
    // The channel count differs, so cvtColor gives gray its own buffer and leaves the borrowed
    // pixels unwritten.
    if (color)
        cv::cvtColor(shown, gray, cv::COLOR_RGB2GRAY);
    FrameMeter meter;
    QVector<Reading> readings;
    meter.measure(gray, areas.standingOn(picture.size()), &readings, curves);
    return readings;
}
