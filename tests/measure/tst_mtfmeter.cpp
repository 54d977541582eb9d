/*
 * Checks the contrast meter on small images held in memory, against numbers worked by hand and
 * against a plain second implementation of the same definition. A typical test builds an Image,
 * attaches it to a meter, sets the white, black and measurement areas and calls compute with a
 * value preset to a marker, so that a result left unwritten shows. Results are compared bit for
 * bit where the order of floating-point steps matters. The last test reads the count of
 * alternations from measure() instead and needs no reference areas.
 */
#include "measure/MtfMeter.h"

#include <QtTest>

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// QTest keeps column values in a QVariant, so clipping_data can only have a MeterArea column if
// the type is declared as a meta-type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(MeterArea)

namespace {

// The value is a ratio of two absolute differences and so cannot be negative; a real result can
// never be mistaken for this marker.
const double untouched = -3.25; // what the caller had in *value

// A small image with pixels set one by one; 1 or 3 bytes per pixel.
struct Image
{
    int width;
    int height;
    int bytesPerPixel;
    // Rows lie top to bottom without padding; a colour pixel is stored blue, green, red.
    std::vector<quint8> bytes;

    // The fill goes into each byte, so a 3-byte image starts as an even grey.
    Image(int w, int h, int bpp, quint8 fill = 0)
        : width(w), height(h), bytesPerPixel(bpp), bytes(size_t(w * h * bpp), fill)
    {
    }
    // Coordinates are not checked. On a 16-pixel-wide grey image (13, 11) is byte 11 * 16 + 13 =
    // 189.
    quint8 *at(int x, int y) { return bytes.data() + (y * width + x) * bytesPerPixel; }
    // Writes one byte only, which is a whole pixel just in 1-byte images; colour images go through
    // setBgr.
    void set(int x, int y, quint8 v) { *at(x, y) = v; }
    void setBgr(int x, int y, quint8 b, quint8 g, quint8 r)
    {
        quint8 *p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    void attach(MtfMeter &meter) const
    {
        // The vector's own storage is handed over, so the tests keep the image in scope as long as
        // the meter. The depth is given in bits: 1 byte becomes 8, 3 become 24.
        meter.setImage(bytes.data(), width, height, bytesPerPixel * 8);
    }
};

bool sameBits(double a, double b)
{
    // Stricter than QCOMPARE, which accepts doubles that differ slightly: a sum taken in another
    // order and rounded differently fails here.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The meter's definition written out as plainly as it reads: luma per pixel,
// clipping, doubles summed pixel by pixel. An empty white or black area gives
// no value, as the program chose.
int referenceCompute(const Image &img, const MeterArea &white, const MeterArea &black,
                     const MeterArea &measure, double *value)
{
    auto luma = [&](int x, int y) -> int {
        const quint8 *p = img.bytes.data() + (y * img.width + x) * img.bytesPerPixel;
        if (img.bytesPerPixel == 1)
            return p[0];
        // The grouping of the additions is part of the definition, since another order may round
        // differently just below a whole number. White gives 128.52 + 65.535 + 24.99 + 16 =
        // 235.045, cut to 235.
        const double v = ((0.504 * p[1] + 0.257 * p[2]) + 0.098 * p[0]) + 16.0;
        return int(v) & 0xff;
    };
    // Both ends are inclusive, so a box with x0 > x1 or y0 > y1 holds no pixel.
    struct Box { long long x0, x1, y0, y1; };
    auto clip = [&](const MeterArea &a) {
        // Widened to 64 bits before adding, as x + width may pass the int range. On a 16 x 12
        // image x = 12 with width 10 ends at 21 and is cut to 15 below.
        Box b{a.x, (long long)a.x + a.width - 1, a.y, (long long)a.y + a.height - 1};
        b.x1 = std::min<long long>(b.x1, img.width - 1);
        b.y1 = std::min<long long>(b.y1, img.height - 1);
        // The start is only raised to 0, not lowered to the image's last column. An area starting
        // at x = 16 of 16 therefore keeps x0 = 16 against x1 = 15 and stays empty.
        b.x0 = std::max<long long>(b.x0, 0);
        b.y0 = std::max<long long>(b.y0, 0);
        return b;
    };
    // Emptiness is reported apart from the mean, because 0 is also the true mean of an all-black
    // area.
    auto mean = [&](const Box &b, bool *empty) {
        long long sum = 0, count = 0;
        for (long long y = b.y0; y <= b.y1; ++y)
            for (long long x = b.x0; x <= b.x1; ++x) {
                sum += luma(int(x), int(y));
                ++count;
            }
        *empty = count == 0;
        return count ? double(sum) / double(count) : 0.0;
    };
    bool emptyBlack, emptyWhite, emptyMeasure;
    const double meanBlack = mean(clip(black), &emptyBlack);
    const double meanWhite = mean(clip(white), &emptyWhite);
    if (emptyBlack || emptyWhite)
        return 0;
    // The absolute difference makes the result the same when the white and black areas are
    // exchanged.
    const double reference = std::fabs(meanWhite - meanBlack);
    if (reference == 0)
        return 0;
    const Box m = clip(measure);
    // The threshold is the area's own mean. An empty area needs no check of its own: nothing is
    // counted below, the contrast stays 0 and the value is not written.
    const double threshold = mean(m, &emptyMeasure);
    // The samples are whole numbers, so these double sums are exact and do not depend on the order
    // of the pixels.
    double sumAbove = 0, sumBelow = 0;
    int countAbove = 0, countBelow = 0;
    for (long long y = m.y0; y <= m.y1; ++y)
        for (long long x = m.x0; x <= m.x1; ++x) {
            const int v = luma(int(x), int(y));
            if (double(v) > threshold) {
                sumAbove += v;
                ++countAbove;
            } else if (double(v) < threshold) {
                sumBelow += v;
                ++countBelow;
            }
        }
    // In a uniform area each pixel equals the threshold, both groups stay empty and both means
    // become 0 instead of a division by zero.
    const double meanAbove = countAbove ? sumAbove / countAbove : 0;
    const double meanBelow = countBelow ? sumBelow / countBelow : 0;
    const double contrast = std::fabs(meanAbove - meanBelow);
    if (contrast == 0)
        return 0;
    if (value)
        *value = contrast / reference;
    return 0;
}

} // namespace

// QTest runs each test slot once per row of the table filled by the slot of the same name ending
// in _data.
class TestMtfMeter : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void thresholdTies();
    void luma_data();
    void luma();
    void lumaEveryColour();
    void clipping_data();
    void clipping();
    void noValue_data();
    void noValue();
    void nullValuePointer();
    void returnCodes();
    void areaBeyond32BitSums();
    void agreesWithDefinition_data();
    void agreesWithDefinition();
    void alternations_data();
    void alternations();
};

// White 230 and 230, black 20 and 20 in row 0; the measurement in row 1.
static Image exampleImage(const std::vector<quint8> &measured)
{
    // Pixels not set stay 0. Row 1 has room for eight measured samples, and the reference
    // difference is 230 - 20 = 210.
    Image img(8, 2, 1);
    img.set(0, 0, 230);
    img.set(1, 0, 230);
    img.set(2, 0, 20);
    img.set(3, 0, 20);
    for (size_t i = 0; i < measured.size(); ++i)
        img.set(int(i), 1, measured[i]);
    return img;
}

// The measured count must match the samples given to exampleImage; a larger one would take in the
// zeros behind them.
static void setExampleAreas(MtfMeter &meter, int measured)
{
    meter.setWhiteArea(0, 0, 2, 1);
    meter.setBlackArea(2, 0, 2, 1);
    meter.setMeasureArea(0, 1, measured, 1);
}

void TestMtfMeter::workedExample()
{
    // The mean is 690 / 6 = 115. Above it 200, 210 and 220 average 210, below it 10, 20 and 30
    // average 20, so the contrast is 190.
    const Image img = exampleImage({10, 20, 30, 200, 210, 220});
    MtfMeter meter;
    img.attach(meter);
    setExampleAreas(meter, 6);
    double value = untouched;
    QCOMPARE(meter.compute(&value), 0);
    QVERIFY(sameBits(value, 190.0 / 210.0));
    QCOMPARE(value, 0.9047619047619048);
}

void TestMtfMeter::thresholdTies()
{
    // Threshold 100: the two pixels equal to it are neither above nor below.
    const Image img = exampleImage({100, 100, 150, 50});
    MtfMeter meter;
    img.attach(meter);
    setExampleAreas(meter, 4);
    double value = untouched;
    QCOMPARE(meter.compute(&value), 0);
    // Above is 150 and below is 50. Counting the ties as above would give 350 / 3 - 50, about
    // 66.7, instead of 100.
    QVERIFY(sameBits(value, 100.0 / 210.0));
}

void TestMtfMeter::luma_data()
{
    // The expected lumas are cut, not rounded: pure blue gives 24.99 + 16 = 40.99 and counts as
    // 40.
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("luma");
    QTest::newRow("white") << 255 << 255 << 255 << 235;
    QTest::newRow("black") << 0 << 0 << 0 << 16;
    QTest::newRow("green") << 0 << 255 << 0 << 144;
    QTest::newRow("red") << 0 << 0 << 255 << 81;
    QTest::newRow("blue") << 255 << 0 << 0 << 40;
    QTest::newRow("mid gray") << 128 << 128 << 128 << 125;
}

// The luma reaches the value through a 24-bit image: the measurement area holds
// the pixel and one of known luma K, so the contrast is |luma - K|, against the
// reference 235 - 16 of a white and a black pixel.
void TestMtfMeter::luma()
{
    QFETCH(int, blue);
    QFETCH(int, green);
    QFETCH(int, red);
    QFETCH(int, luma);
    QCOMPARE(MtfMeter::luma24(quint8(blue), quint8(green), quint8(red)), luma);

    Image img(4, 1, 3);
    img.setBgr(0, 0, quint8(blue), quint8(green), quint8(red));
    // A partner of the same luma would give a contrast of 0 and no value at all, so black, of luma
    // 16, is paired with white instead.
    const int known = luma == 16 ? 235 : 16;
    const quint8 k = luma == 16 ? 255 : 0;
    img.setBgr(1, 0, k, k, k);
    img.setBgr(2, 0, 255, 255, 255);
    img.setBgr(3, 0, 0, 0, 0);
    MtfMeter meter;
    img.attach(meter);
    meter.setMeasureArea(0, 0, 2, 1);
    meter.setWhiteArea(2, 0, 1, 1);
    meter.setBlackArea(3, 0, 1, 1);
    double value = untouched;
    QCOMPARE(meter.compute(&value), 0);
    // With two different pixels the mean lies between them, one above and one below. For blue this
    // is (40 - 16) / 219.
    QVERIFY(sameBits(value, double(std::abs(luma - known)) / 219.0));
}

// The meter works the luma out in integers where it can; every colour must
// give what the double-precision formula gives.
void TestMtfMeter::lumaEveryColour()
{
    // Mismatches are counted over all 16,777,216 colours and checked once at the end, so a failure
    // reports how many there are.
    int mismatches = 0;
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r) {
                const int expected = int(((0.504 * g + 0.257 * r) + 0.098 * b) + 16.0) & 0xff;
                // The counter rises only when the lumas differ, and the first four differences are
                // printed.
                if (MtfMeter::luma24(quint8(b), quint8(g), quint8(r)) != expected && ++mismatches < 5)
                    qWarning("luma of (%d, %d, %d) differs", b, g, r);
            }
    QCOMPARE(mismatches, 0);
}

void TestMtfMeter::clipping_data()
{
    // The white area under test on a 16 x 12 image; the expected pixels as
    // inclusive columns c0..c1 and rows r0..r1 (c0 > c1 for none).
    QTest::addColumn<MeterArea>("area");
    QTest::addColumn<int>("c0");
    QTest::addColumn<int>("c1");
    QTest::addColumn<int>("r0");
    QTest::addColumn<int>("r1");
    QTest::newRow("inside") << MeterArea{2, 1, 3, 2} << 2 << 4 << 1 << 2;
    // Columns -10 to 9 are asked for, and 0 to 9 remain.
    QTest::newRow("left of the image") << MeterArea{-10, 0, 20, 2} << 0 << 9 << 0 << 1;
    QTest::newRow("above the image, empty") << MeterArea{0, -5, 4, 5} << 1 << 0 << 0 << 0;
    QTest::newRow("past the right edge") << MeterArea{12, 2, 10, 3} << 12 << 15 << 2 << 4;
    QTest::newRow("past the bottom edge") << MeterArea{1, 9, 2, 10} << 1 << 2 << 9 << 11;
    QTest::newRow("starts at x = W") << MeterArea{16, 0, 3, 3} << 1 << 0 << 0 << 0;
    QTest::newRow("starts at y = H") << MeterArea{0, 12, 3, 3} << 1 << 0 << 0 << 0;
    QTest::newRow("width 0") << MeterArea{3, 3, 0, 2} << 1 << 0 << 0 << 0;
    QTest::newRow("height 0") << MeterArea{3, 3, 2, 0} << 1 << 0 << 0 << 0;
    QTest::newRow("negative width") << MeterArea{3, 3, -2, 2} << 1 << 0 << 0 << 0;
    QTest::newRow("one row") << MeterArea{2, 5, 6, 1} << 2 << 7 << 5 << 5;
    QTest::newRow("one column") << MeterArea{4, 2, 1, 5} << 4 << 4 << 2 << 6;
    QTest::newRow("larger than the image") << MeterArea{-3, -3, 100, 100} << 0 << 15 << 0 << 11;
    QTest::newRow("far edge beyond int") << MeterArea{INT_MAX - 1, 0, INT_MAX, 1} << 1 << 0 << 0 << 0;
}

// The area under test is the white area, with the black area on a pixel of 0
// and a measurement area of 0 and 255 beside it: the value is then
// 255 / mean(white area), which tells which pixels the area covered.
void TestMtfMeter::clipping()
{
    QFETCH(MeterArea, area);
    QFETCH(int, c0);
    QFETCH(int, c1);
    QFETCH(int, r0);
    QFETCH(int, r1);

    Image img(16, 12, 1);
    cv::RNG rng(7);
    // The upper bound is exclusive, so the samples run from 1 to 254. That keeps the mean of a
    // white area that holds any of them above 0, and with it the reference.
    for (quint8 &b : img.bytes)
        b = quint8(rng.uniform(1, 255));
    // The measured pair 0 and 255 has its mean at 127.5, which makes the contrast exactly 255.
    img.set(13, 11, 0);
    img.set(14, 11, 255);
    img.set(15, 11, 0);
    MtfMeter meter;
    img.attach(meter);
    meter.setMeasureArea(13, 11, 2, 1);
    meter.setBlackArea(15, 11, 1, 1);
    meter.setWhiteArea(area.x, area.y, area.width, area.height);

    double value = untouched;
    QCOMPARE(meter.compute(&value), 0);
    if (c0 > c1) {
        // An area without pixels must leave the caller's value alone.
        QCOMPARE(value, untouched);
        return;
    }
    long long sum = 0, count = 0;
    for (int y = r0; y <= r1; ++y)
        for (int x = c0; x <= c1; ++x) {
            sum += *img.at(x, y);
            ++count;
        }
    QVERIFY(sameBits(value, 255.0 / (double(sum) / double(count))));
}

void TestMtfMeter::noValue_data()
{
    QTest::addColumn<QRect>("white");
    QTest::addColumn<QRect>("black");
    QTest::addColumn<QRect>("measure");
    // Row 0: 230 230 20 20; row 1: 10 20 30 200 210 220 77 77.
    QTest::newRow("uniform measurement area") << QRect(0, 0, 2, 1) << QRect(2, 0, 2, 1) << QRect(6, 1, 2, 1);
    QTest::newRow("equal reference means") << QRect(0, 1, 6, 1) << QRect(0, 1, 6, 1) << QRect(0, 1, 6, 1);
    QTest::newRow("empty measurement area") << QRect(0, 0, 2, 1) << QRect(2, 0, 2, 1) << QRect(0, 1, 0, 1);
    // Taking the missing mean as 0 would give a reference of 20 and a value of 190 / 20 = 9.5, so
    // the area has to be refused.
    QTest::newRow("empty white area") << QRect(0, 0, 0, 0) << QRect(2, 0, 2, 1) << QRect(0, 1, 6, 1);
    // Column 20 lies outside the 8-pixel-wide image.
    QTest::newRow("empty black area") << QRect(0, 0, 2, 1) << QRect(20, 0, 2, 1) << QRect(0, 1, 6, 1);
}

void TestMtfMeter::noValue()
{
    QFETCH(QRect, white);
    QFETCH(QRect, black);
    QFETCH(QRect, measure);
    const Image img = exampleImage({10, 20, 30, 200, 210, 220, 77, 77});
    MtfMeter meter;
    img.attach(meter);
    meter.setWhiteArea(white.x(), white.y(), white.width(), white.height());
    meter.setBlackArea(black.x(), black.y(), black.width(), black.height());
    meter.setMeasureArea(measure.x(), measure.y(), measure.width(), measure.height());
    double value = untouched;
    // Having no value is not an error: the code is still 0, and a caller can tell only by the
    // value it had set beforehand.
    QCOMPARE(meter.compute(&value), 0);
    QCOMPARE(value, untouched);
}

void TestMtfMeter::nullValuePointer()
{
    const Image img = exampleImage({10, 20, 30, 200, 210, 220});
    MtfMeter meter;
    img.attach(meter);
    setExampleAreas(meter, 6);
    QCOMPARE(meter.compute(nullptr), 0);
}

void TestMtfMeter::returnCodes()
{
    MtfMeter meter;
    double value = untouched;
    // No image has been set yet.
    QCOMPARE(meter.compute(&value), -1);
    QCOMPARE(value, untouched);

    const Image img = exampleImage({10, 20, 30, 200, 210, 220});
    setExampleAreas(meter, 6);
    for (int bits : {16, 32, 0}) {
        // An unsupported depth is accepted here and reported only by compute, as -2.
        QCOMPARE(meter.setImage(img.bytes.data(), img.width, img.height, bits), 0);
        QCOMPARE(meter.compute(&value), -2);
        QCOMPARE(value, untouched);
    }

    // A null image is refused and the one set before stays, 8 bits included.
    QCOMPARE(meter.setImage(img.bytes.data(), img.width, img.height, 8), 0);
    // The refused call names 24 bits; had that depth been kept, the next compute would not read
    // the 8-bit samples as before.
    QCOMPARE(meter.setImage(nullptr, 1, 1, 24), -1);
    QCOMPARE(meter.compute(&value), 0);
    QVERIFY(sameBits(value, 190.0 / 210.0));
}

// 9,000,000 pixels of 255 sum to more than a 32-bit int holds.
void TestMtfMeter::areaBeyond32BitSums()
{
    const int side = 3000;
    // One row more than the white square, cleared below to serve as the black area.
    Image img(side, side + 1, 1, 255);
    std::memset(img.at(0, side), 0, size_t(side));
    MtfMeter meter;
    img.attach(meter);
    meter.setWhiteArea(0, 0, side, side);
    meter.setBlackArea(0, side, side, 1);
    // The mean is 255 * 3000 / 3001, about 254.9, so the 255s count as above and the black row as
    // below: 255 / 255 = 1.
    meter.setMeasureArea(0, 0, side, side + 1);
    double value = untouched;
    QCOMPARE(meter.compute(&value), 0);
    QCOMPARE(value, 1.0);
}

void TestMtfMeter::agreesWithDefinition_data()
{
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("levels"); // distinct sample values; few give many ties
    QTest::newRow("8 bit, all levels") << 1 << 256;
    QTest::newRow("8 bit, 3 levels") << 1 << 3;
    QTest::newRow("24 bit, all levels") << 3 << 256;
    QTest::newRow("24 bit, 2 levels") << 3 << 2;
}

// Random images and areas, partly outside the image: code and value agree to
// the last bit with the definition.
void TestMtfMeter::agreesWithDefinition()
{
    QFETCH(int, bytesPerPixel);
    QFETCH(int, levels);
    // The seed follows from the table row, so a failing round comes up again on the next run.
    cv::RNG rng(quint64(bytesPerPixel * 1000 + levels));
    // Starts run from half an image before the edge to the last column or row, and sizes from -2
    // to 3 beyond the image, so empty, negative and clipped areas all can occur.
    auto randomArea = [&](int w, int h) {
        MeterArea a;
        a.x = rng.uniform(-w / 2, w);
        a.y = rng.uniform(-h / 2, h);
        a.width = rng.uniform(-2, w + 4);
        a.height = rng.uniform(-2, h + 4);
        return a;
    };
    int written = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = rng.uniform(1, 40);
        const int h = rng.uniform(1, 30);
        Image img(w, h, bytesPerPixel);
        // Spreads the levels over the byte range: 3 levels give a step of 127 and the samples 0,
        // 127 and 254.
        const int step = levels > 1 ? 255 / (levels - 1) : 0;
        for (quint8 &b : img.bytes)
            b = quint8(rng.uniform(0, levels) * step);
        const MeterArea white = randomArea(w, h);
        const MeterArea black = randomArea(w, h);
        const MeterArea measure = randomArea(w, h);

        MtfMeter meter;
        img.attach(meter);
        meter.setWhiteArea(white.x, white.y, white.width, white.height);
        meter.setBlackArea(black.x, black.y, black.width, black.height);
        meter.setMeasureArea(measure.x, measure.y, measure.width, measure.height);
        // Both sides start from the same marker, so a value written by only one of them shows as a
        // difference.
        double value = untouched;
        double expected = untouched;
        QCOMPARE(meter.compute(&value), referenceCompute(img, white, black, measure, &expected));
        QVERIFY2(sameBits(value, expected),
                 qPrintable(QString("round %1: %2 instead of %3")
                                .arg(round)
                                .arg(value, 0, 'g', 17)
                                .arg(expected, 0, 'g', 17)));
        written += value != untouched;
    }
    // The random cases must exercise the written value, not only the refusals.
    QVERIFY(written > 50);
}

namespace {

// What a 24 x 12 measurement area holds, pixel by pixel.
enum class Pattern { Flat, VerticalBorder, HorizontalBorder, Square, Bars2, Bars1, Bars2Across, Bars3Across, Checkers };

// Coordinates count from the measurement area's corner, not the image's.
int patternLevel(Pattern pattern, int x, int y)
{
    switch (pattern) {
    case Pattern::Flat:
        return 128;
    case Pattern::VerticalBorder:
        return x < 10 ? 40 : 200;
    case Pattern::HorizontalBorder:
        return y < 5 ? 200 : 40;
    case Pattern::Square:
        return x >= 8 && x < 16 && y >= 3 && y < 9 ? 30 : 128;
    case Pattern::Bars2:
        return (x / 2) % 2 ? 50 : 200;
    case Pattern::Bars1:
        return x % 2 ? 50 : 200;
    case Pattern::Bars2Across:
        return (y / 2) % 2 ? 50 : 200;
    case Pattern::Bars3Across:
        return (y / 3) % 2 ? 200 : 50;
    case Pattern::Checkers:
        // Each row and each column holds as many light as dark pixels, so their averages are all
        // 125 and show no stripes.
        return (x / 2 + y / 2) % 2 ? 50 : 200;
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(Pattern)

void TestMtfMeter::alternations_data()
{
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("alternations");
    const struct {
        const char *name;
        Pattern pattern;
        int alternations;
    } rows[] = {
        {"flat", Pattern::Flat, 0},
        {"vertical border", Pattern::VerticalBorder, 1},
        {"horizontal border", Pattern::HorizontalBorder, 1},
        {"square", Pattern::Square, 2},
        // 24 columns of bars 2 wide: a turn at each of the 11 bar edges.
        {"vertical bars of 2", Pattern::Bars2, 11},
        {"vertical bars of 1", Pattern::Bars1, 23},
        {"horizontal bars of 2", Pattern::Bars2Across, 5},
        {"horizontal bars of 3", Pattern::Bars3Across, 3},
        // Neither its rows nor its columns alternate on average.
        {"checkers", Pattern::Checkers, 0},
    };
    for (const int bytesPerPixel : {1, 3}) {
        for (const auto &r : rows)
            QTest::addRow("%s, %d bit", r.name, 8 * bytesPerPixel) << r.pattern << bytesPerPixel << r.alternations;
    }
}

// The measurement area's turns from light to dark across its stripes, in a
// 24 x 12 area at (3, 2) of a picture filled with other levels around it.
void TestMtfMeter::alternations()
{
    QFETCH(Pattern, pattern);
    QFETCH(int, bytesPerPixel);
    QFETCH(int, alternations);
    // The area sits off the image's corner on a ground of 90, so reading beyond its bounds could
    // add turns.
    Image img(30, 16, bytesPerPixel, 90);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            // Grey of the luma wanted: 255 x (luma - 16) / 219, rounded.
            const int level = patternLevel(pattern, x, y);
            if (bytesPerPixel == 1) {
                img.set(x + 3, y + 2, quint8(level));
            } else {
                // The inverse of the luma formula for greys: level 200 becomes 214, whose luma is
                // 199. Levels must be at least 16, or the byte would wrap; the lowest used is 30.
                const quint8 grey = quint8(std::lround(255.0 * (level - 16) / 219));
                img.setBgr(x + 3, y + 2, grey, grey, grey);
            }
        }
    MtfMeter meter;
    img.attach(meter);
    meter.setMeasureArea(3, 2, 24, 12);
    // White and black areas are never set here, as the count comes from the measurement area
    // alone.
    QCOMPARE(meter.measure().alternations, alternations);
}

QTEST_APPLESS_MAIN(TestMtfMeter)
#include "tst_mtfmeter.moc"
