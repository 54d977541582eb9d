#include "shown/ShownPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The weights of one view pixel sum to this (8 bits of fraction): a column
// sum of weighted grey levels, at most 255 * 256, fits 16 bits, and a view
// pixel's sum of those, 32.
constexpr int weightOne = 256;

// An RGB32 pixel.
inline std::uint32_t rgb32(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

// One row of view pixels from the weighted column sums: each pixel is its
// Count taps' sum of the sums. Count is a template argument so that the
// taps' loop unrolls; view pixels with fewer taps have zero weights.
template <int Channels, int Count>
void reduceRow(const std::uint16_t *sums, const int *first, const std::uint16_t *weights, int size,
               std::uint32_t *out)
{
    for (int i = 0; i < size; ++i) {
        const std::uint16_t *s = sums + first[i] * Channels;
        const std::uint16_t *w = weights + i * Count;
        std::uint32_t v[Channels] = {};
        for (int k = 0; k < Count; ++k)
            for (int c = 0; c < Channels; ++c)
                v[c] += std::uint32_t(s[k * Channels + c]) * w[k];
        constexpr std::uint32_t half = weightOne * weightOne / 2;
        constexpr int shift = 16; // weightOne squared
        if constexpr (Channels == 1) {
            const std::uint32_t g = (v[0] + half) >> shift;
            out[i] = rgb32(g, g, g);
        } else {
            out[i] = rgb32((v[0] + half) >> shift, (v[1] + half) >> shift, (v[2] + half) >> shift);
        }
    }
}

template <int Channels>
using RowReducer = void (*)(const std::uint16_t *, const int *, const std::uint16_t *, int, std::uint32_t *);

template <int Channels>
RowReducer<Channels> rowReducer(int count)
{
    switch (count) {
    case 1: return reduceRow<Channels, 1>;
    case 2: return reduceRow<Channels, 2>;
    case 3: return reduceRow<Channels, 3>;
    case 4: return reduceRow<Channels, 4>;
    case 5: return reduceRow<Channels, 5>;
    case 6: return reduceRow<Channels, 6>;
    case 7: return reduceRow<Channels, 7>;
    case 8: return reduceRow<Channels, 8>;
    default: return nullptr;
    }
}

} // namespace

// View pixel v covers the picture's [v / scale, (v + 1) / scale): each
// picture pixel weighs by the share of that span it covers.
void ShownPictureMaker::prepare(Taps &taps, int offset, int size, int length, double scale)
{
    if (taps.offset == offset && taps.size == size && taps.length == length && taps.scale == scale)
        return;
    taps.offset = offset;
    taps.size = size;
    taps.length = length;
    taps.scale = scale;
    const double span = 1.0 / scale;
    // As many taps as the view pixel that covers the most picture pixels
    // (ceil(span) or one more, by where its span starts); a picture pixel it
    // only touches within the rounding of the products does not count.
    constexpr double touch = 1e-9;
    taps.count = 1;
    for (int i = 0; i < size; ++i) {
        const double from = (offset + i) * span;
        const double to = std::min((offset + i + 1) * span, double(length));
        taps.count = std::max(taps.count, int(std::ceil(to - touch) - std::floor(from + touch)));
    }
    taps.count = std::min(length, taps.count);
    taps.first.assign(size_t(size), 0);
    taps.weights.assign(size_t(size) * size_t(taps.count), 0);
    for (int i = 0; i < size; ++i) {
        const double from = (offset + i) * span;
        const double to = std::min((offset + i + 1) * span, double(length));
        const int first = std::clamp(int(std::floor(from + touch)), 0, length - taps.count);
        taps.first[size_t(i)] = first;
        std::uint16_t *w = &taps.weights[size_t(i) * size_t(taps.count)];
        int sum = 0;
        int heaviest = 0;
        for (int k = 0; k < taps.count; ++k) {
            const double covered = std::min(to, double(first + k + 1)) - std::max(from, double(first + k));
            w[k] = std::uint16_t(covered > 0 ? std::lround(covered / (to - from) * weightOne) : 0);
            sum += w[k];
            if (w[k] > w[heaviest])
                heaviest = k;
        }
        // The rounding's rest to the heaviest, so that a flat picture stays flat.
        w[heaviest] = std::uint16_t(w[heaviest] + weightOne - sum);
    }
    taps.eights.assign(taps.count <= 8 ? size_t(size) * 8 : 0, 0);
    for (size_t i = 0; i < taps.eights.size() / 8; ++i)
        std::copy_n(&taps.weights[i * size_t(taps.count)], taps.count, &taps.eights[i * 8]);
}

template <int Channels>
void ShownPictureMaker::reduce(const cv::Mat &picture, QImage &out)
{
    const int width = picture.cols * Channels;
    rowSums.resize(size_t(width));
    std::uint16_t *sums = rowSums.data();
    const RowReducer<Channels> row = rowReducer<Channels>(columns.count);
    for (int y = 0; y < rows.size; ++y) {
        const std::uint16_t *w = &rows.weights[size_t(y) * size_t(rows.count)];
        const int first = rows.first[size_t(y)];
        // Down the columns first, in 16 bits over whole rows: that loop
        // runs vectorised, and leaves the costlier step across a row one
        // row of view pixels to make.
        bool started = false;
        for (int k = 0; k < rows.count; ++k) {
            const std::uint16_t wk = w[k];
            if (wk == 0)
                continue;
            const std::uint8_t *p = picture.ptr<std::uint8_t>(first + k);
            if (!started) {
                for (int x = 0; x < width; ++x)
                    sums[x] = std::uint16_t(p[x] * wk);
                started = true;
            } else {
                for (int x = 0; x < width; ++x)
                    sums[x] = std::uint16_t(sums[x] + p[x] * wk);
            }
        }
        row(sums, columns.first.data(), columns.weights.data(), columns.size,
            reinterpret_cast<std::uint32_t *>(out.scanLine(y)));
    }
}

ShownPicture ShownPictureMaker::make(const cv::Mat &picture, const ShownPart &part, QImage *buffer)
{
    ShownPicture shown;
    const int channels = picture.channels();
    if (!part.isValid() || picture.depth() != CV_8U || (channels != 1 && channels != 3)
        || QSize(picture.cols, picture.rows) != part.frame)
        return shown;
    const QRect source = part.pictureRect();
    const QSize size = part.reduces() ? part.view.size() : source.size();
    QImage image;
    if (buffer && buffer->size() == size && buffer->format() == QImage::Format_RGB32 && buffer->isDetached())
        image = std::move(*buffer);
    else
        image = QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return shown;
    if (part.reduces()) {
        prepare(columns, part.view.left(), size.width(), picture.cols, part.scale);
        prepare(rows, part.view.top(), size.height(), picture.rows, part.scale);
        if (columns.count > 8 || rows.count > 8)
            return shown; // zooms below 1/7 are not shown
        if (channels == 1) {
            if (!reduceGrey(picture, image))
                reduce<1>(picture, image);
        }
        else
            reduce<3>(picture, image);
    } else {
        // Borrows the image's pixels for the conversion; RGB32 lies in memory
        // as OpenCV's BGRA.
        cv::Mat target(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
        const cv::Mat part8 = picture(cv::Rect(source.x(), source.y(), source.width(), source.height()));
        cv::cvtColor(part8, target, channels == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_RGB2BGRA);
    }
    shown.image = std::move(image);
    shown.part = part;
    return shown;
}

ShownPicture ShownPictureMaker::make(const QImage &picture, const ShownPart &part, QImage *buffer)
{
    QImage source = picture;
    if (source.format() != QImage::Format_Grayscale8 && source.format() != QImage::Format_RGB888)
        source = source.convertToFormat(source.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (source.isNull())
        return ShownPicture();
    // Borrows the picture's pixels for the call.
    const cv::Mat mat(source.height(), source.width(), source.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC1,
                      const_cast<uchar *>(source.constBits()), size_t(source.bytesPerLine()));
    return make(mat, part, buffer);
}
