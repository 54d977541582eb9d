// The state of a reading, judged from small synthetic gray images through
// the meter: each reason, the clipping warnings, and valid cases next to
// each threshold.

#include "capture/SimulatedCamera.h"
#include "measure/Areas.h"
#include "measure/MtfMeter.h"
#include "measure/Reading.h"

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// A 40 x 10 gray image: White in columns 0-9, Black in 10-19, the
// measurement area in 20-39 with bars alternating every two columns.
struct GrayScene
{
    int white = 220;
    int black = 30;
    int barHigh = 200;
    int barLow = 50;
    int whiteClipped = 0; // pixels of the white area set to 255
    int blackClipped = 0; // pixels of the black area set to 0
    int barsClipped = 0;  // pixels of the measurement area set to 255
};

std::vector<quint8> render(const GrayScene &s)
{
    std::vector<quint8> img(40 * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            int v = x < 10 ? s.white : x < 20 ? s.black : ((x - 20) / 2) % 2 ? s.barLow : s.barHigh;
            img[size_t(y * 40 + x)] = quint8(v);
        }
    for (int k = 0; k < s.whiteClipped; ++k)
        img[size_t((k / 10) * 40 + k % 10)] = 255;
    for (int k = 0; k < s.blackClipped; ++k)
        img[size_t((k / 10) * 40 + 10 + k % 10)] = 0;
    // Clipped bar pixels replace high bars (columns 20, 21, 24, 25, ...).
    for (int k = 0, x = 20, y = 0; k < s.barsClipped; ++k) {
        img[size_t(y * 40 + x)] = 255;
        if (++y == 10) {
            y = 0;
            x += ((x - 20) % 4 == 0) ? 1 : 3;
        }
    }
    return img;
}

Reading judge(const GrayScene &s, QRect white = QRect(0, 0, 10, 10), QRect black = QRect(10, 0, 10, 10),
              QRect measure = QRect(20, 0, 20, 10))
{
    const std::vector<quint8> img = render(s);
    MtfMeter meter;
    meter.setImage(img.data(), 40, 10, 8);
    meter.setWhiteArea(white.x(), white.y(), white.width(), white.height());
    meter.setBlackArea(black.x(), black.y(), black.width(), black.height());
    meter.setMeasureArea(measure.x(), measure.y(), measure.width(), measure.height());
    return Reading::judge(meter.measure());
}

// Where a rectangle can lie on the focus chart: inside one of its fields.
enum class Field { White, Black, Bars, Ground };

// A rectangle inside the field, as an operator places one there. Two
// rectangles on the same field lie on different parts of it where it can
// hold both; White or Black on the bars lies where the measurement area is.
QRect placedOn(Field field, bool second = false)
{
    const FocusChart &chart = focusChart();
    switch (field) {
    case Field::White:
        return second ? chart.whiteArea.adjusted(20, 20, -20, -20) : chart.whiteArea;
    case Field::Black:
        return second ? chart.blackArea.adjusted(20, 20, -20, -20) : chart.blackArea;
    case Field::Bars:
        return chart.measureArea;
    case Field::Ground:
        // Beside the turned squares of the sides, towards the chart's edges,
        // clear of their blur and the fields' and bars'.
        return second ? QRect(4, 240, 26, 80) : QRect(610, 240, 26, 80);
    }
    return QRect();
}

// What a measurement area of a synthetic picture holds.
enum class Content { Bars, Border, Corner, Square, Line, Stripe, Flat };

// A 220 x 100 picture: White (230) in columns 0-39, Black (25) in 40-79 and
// the measurement area, 120 x 90, at (90, 5) on a mid-grey ground of 128.
// Bars have `period` pixels, half light and half dark, from `low` to
// `high`; the other contents are dark (low) on the ground, or light (high)
// for a border. All of it blurred by a Gaussian of `blur` pixels, with
// Gaussian noise of `noise` grey levels, rounded and clipped to 0 ... 255;
// `across` turns it by 90 degrees (horizontal bars, a horizontal border)
// and `turn` by a few more.
struct Synthetic
{
    Content content = Content::Bars;
    double period = 16;
    int low = 25;
    int high = 230;
    double blur = 0;
    double noise = 0;
    bool across = false;
    double turn = 0; // degrees clockwise, as shown
};

const QRect syntheticMeasure(90, 5, 120, 90);

cv::Mat render(const Synthetic &s)
{
    cv::Mat level(100, 220, CV_32F, cv::Scalar(128));
    level.colRange(0, 40).setTo(230);
    level.colRange(40, 80).setTo(25);
    const QPointF centre = QRectF(syntheticMeasure).center();
    for (int y = 0; y < level.rows; ++y) {
        for (int x = 90 - 10; x < 220; ++x) {
            // u runs across the bars, v along them; both from the area's centre.
            const double c = std::cos(s.turn * M_PI / 180), si = std::sin(s.turn * M_PI / 180);
            const double dx = c * (x + 0.5 - centre.x()) + si * (y + 0.5 - centre.y());
            const double dy = -si * (x + 0.5 - centre.x()) + c * (y + 0.5 - centre.y());
            const double u = s.across ? dy : dx;
            const double v = s.across ? dx : dy;
            float &p = level.at<float>(y, x);
            switch (s.content) {
            case Content::Bars:
                p = float(std::fmod(u + 1000 * s.period, s.period) < s.period / 2 ? s.high : s.low);
                break;
            case Content::Border:
                p = float(u < 10 ? 128 : s.high);
                break;
            case Content::Corner:
                p = float(u > -20 && v > -15 ? s.high : 128);
                break;
            case Content::Square: // 50 pixels a side
                if (std::fabs(u) < 25 && std::fabs(v) < 25)
                    p = float(s.low);
                break;
            case Content::Line:
                if (std::fabs(u - 7) < 2)
                    p = float(s.low);
                break;
            case Content::Stripe:
                if (std::fabs(u) < 25)
                    p = float(s.low);
                break;
            case Content::Flat:
                break;
            }
        }
    }
    if (s.blur > 0)
        cv::GaussianBlur(level, level, cv::Size(), s.blur, s.blur, cv::BORDER_REPLICATE);
    if (s.noise > 0) {
        cv::Mat noise(level.size(), CV_32F);
        cv::RNG rng(4711);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, s.noise);
        level += noise;
    }
    cv::Mat gray;
    level.convertTo(gray, CV_8U); // rounded and saturated
    return gray;
}

Reading judgeSynthetic(const cv::Mat &gray)
{
    MtfMeter meter;
    meter.setImage(gray.data, gray.cols, gray.rows, 8, int(gray.step));
    meter.setWhiteArea(5, 5, 30, 90);
    meter.setBlackArea(45, 5, 30, 90);
    const QRect &m = syntheticMeasure;
    meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
    return Reading::judge(meter.measure());
}

} // namespace

Q_DECLARE_METATYPE(Reading::Reason)
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(Content)

class TestReading : public QObject
{
    Q_OBJECT

private slots:
    void states_data()
    {
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("barHigh");
        QTest::addColumn<int>("barLow");
        QTest::addColumn<int>("whiteClipped");
        QTest::addColumn<int>("blackClipped");
        QTest::addColumn<int>("barsClipped");
        QTest::addColumn<Reading::Reason>("reason");
        QTest::addColumn<double>("value"); // NaN: none

        const double nan = std::nan("");
        using R = Reading::Reason;
        QTest::newRow("valid") << 220 << 30 << 200 << 50 << 0 << 0 << 0 << R::None << 150.0 / 190.0;
        QTest::newRow("difference 20 is enough") << 120 << 100 << 118 << 102 << 0 << 0 << 0 << R::None << 16.0 / 20.0;
        QTest::newRow("difference 19 too alike") << 119 << 100 << 118 << 102 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("equal") << 128 << 128 << 200 << 50 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("black brighter by 19") << 100 << 119 << 118 << 102 << 0 << 0 << 0 << R::TooAlike << nan;
        QTest::newRow("swapped") << 30 << 220 << 200 << 50 << 0 << 0 << 0 << R::Swapped << nan;
        QTest::newRow("value 1.05 stands") << 220 << 20 << 225 << 15 << 0 << 0 << 0 << R::None << 210.0 / 200.0;
        QTest::newRow("value above 1.05") << 220 << 20 << 226 << 15 << 0 << 0 << 0 << R::AboveOne << nan;
        QTest::newRow("flat measurement area") << 220 << 30 << 128 << 128 << 0 << 0 << 0 << R::NoBars << nan;
        // Bars whose mean lies within 5 % of the contrast of a field.
        QTest::newRow("bars on the white field") << 220 << 30 << 222 << 214 << 0 << 0 << 0 << R::NoBars << nan;
        QTest::newRow("faint bars near black") << 220 << 30 << 40 << 30 << 0 << 0 << 0 << R::NoBars << nan;
        QTest::newRow("low bars still bars") << 220 << 30 << 50 << 30 << 0 << 0 << 0 << R::None << 20.0 / 190.0;
        // 0.5 % of the 100 pixels of a reference area is half a pixel: one
        // clipped pixel is too many. The measurement area has 200 pixels.
        QTest::newRow("white clipped") << 220 << 30 << 200 << 50 << 1 << 0 << 0 << R::WhiteClipped << nan;
        QTest::newRow("black clipped") << 220 << 30 << 200 << 50 << 0 << 1 << 0 << R::BlackClipped << nan;
        QTest::newRow("one bar pixel of 200 clipped") << 220 << 30 << 200 << 50 << 0 << 0 << 1 << R::None << nan;
        QTest::newRow("two bar pixels of 200 clipped") << 220 << 30 << 200 << 50 << 0 << 0 << 2 << R::MeasureClipped << nan;
    }

    void states()
    {
        QFETCH(int, white);
        QFETCH(int, black);
        QFETCH(int, barHigh);
        QFETCH(int, barLow);
        QFETCH(int, whiteClipped);
        QFETCH(int, blackClipped);
        QFETCH(int, barsClipped);
        QFETCH(Reading::Reason, reason);
        QFETCH(double, value);
        const Reading r = judge({white, black, barHigh, barLow, whiteClipped, blackClipped, barsClipped});
        QCOMPARE(int(r.reason), int(reason));
        QCOMPARE(r.hasValue(), r.state() != Reading::State::NoValue);
        if (!r.hasValue())
            QVERIFY(std::isnan(r.value));
        else if (!std::isnan(value))
            QCOMPARE(r.value, value);
        QCOMPARE(r.text().isEmpty(), r.state() == Reading::State::Valid);
    }

    // An area without a pixel in the picture is named; the first one missing
    // decides.
    void areasOutside_data()
    {
        QTest::addColumn<QRect>("white");
        QTest::addColumn<QRect>("black");
        QTest::addColumn<QRect>("measure");
        QTest::addColumn<int>("reason");
        const QRect w(0, 0, 10, 10), b(10, 0, 10, 10), m(20, 0, 20, 10);
        using R = Reading::Reason;
        QTest::newRow("white zero-sized") << QRect(0, 0, 0, 10) << b << m << int(R::WhiteOutside);
        QTest::newRow("white left of the picture") << QRect(-20, 0, 10, 10) << b << m << int(R::WhiteOutside);
        QTest::newRow("black below the picture") << w << QRect(10, 10, 10, 10) << m << int(R::BlackOutside);
        QTest::newRow("measurement right of the picture") << w << b << QRect(40, 0, 20, 10) << int(R::MeasureOutside);
        QTest::newRow("never set") << QRect() << QRect() << QRect() << int(R::WhiteOutside);
        QTest::newRow("half outside still measures") << w << b << QRect(30, 5, 20, 10) << int(R::None);
    }

    void areasOutside()
    {
        QFETCH(QRect, white);
        QFETCH(QRect, black);
        QFETCH(QRect, measure);
        QFETCH(int, reason);
        QCOMPARE(int(judge(GrayScene(), white, black, measure).reason), reason);
    }

    // Each rectangle on each field of the simulated camera's chart, the
    // others in place, and some pairs misplaced together: the reason names
    // the rectangle that lies wrong when the bars can tell, sharp or blurred.
    void placementsOnTheChart_data()
    {
        QTest::addColumn<Field>("white");
        QTest::addColumn<Field>("black");
        QTest::addColumn<Field>("measure");
        QTest::addColumn<Reading::Reason>("reason");
        QTest::addColumn<int>("frame");
        using F = Field;
        using R = Reading::Reason;
        struct Row {
            const char *name;
            F white, black, measure;
            R reason;
        };
        const Row rows[] = {
            {"all in place", F::White, F::Black, F::Bars, R::None},
            {"White on the black field", F::Black, F::Black, F::Bars, R::WhiteNotWhite},
            {"White on the bars", F::Bars, F::Black, F::Bars, R::WhiteNotWhite},
            {"White on the ground", F::Ground, F::Black, F::Bars, R::WhiteNotWhite},
            {"Black on the white field", F::White, F::White, F::Bars, R::BlackNotBlack},
            {"Black on the bars", F::White, F::Bars, F::Bars, R::BlackNotBlack},
            {"Black on the ground", F::White, F::Ground, F::Bars, R::BlackNotBlack},
            {"measurement on the white field", F::White, F::Black, F::White, R::NoBars},
            {"measurement on the black field", F::White, F::Black, F::Black, R::NoBars},
            {"measurement on the ground", F::White, F::Black, F::Ground, R::NoBars},
            {"White and Black swapped", F::Black, F::White, F::Bars, R::Swapped},
            {"White and Black on the ground", F::Ground, F::Ground, F::Bars, R::TooAlike},
            {"White and Black on the bars", F::Bars, F::Bars, F::Bars, R::TooAlike},
            {"White on the ground, measurement on the white field", F::Ground, F::Black, F::White, R::NoBars},
        };
        // Frame 0 of a sweep is the sharpest, frame 90 (3 s at 30 fps) the softest.
        for (int frame : {0, 90}) {
            for (const Row &r : rows)
                QTest::addRow("%s, frame %d", r.name, frame) << r.white << r.black << r.measure << r.reason << frame;
        }
    }

    void placementsOnTheChart()
    {
        QFETCH(Field, white);
        QFETCH(Field, black);
        QFETCH(Field, measure);
        QFETCH(Reading::Reason, reason);
        QFETCH(int, frame);
        SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
        QVERIFY(camera.open(0));
        QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, frame));
        cv::Mat bgr;
        camera >> bgr;
        QCOMPARE(bgr.type(), CV_8UC3);
        MtfMeter meter;
        meter.setImage(bgr.data, bgr.cols, bgr.rows, 24, int(bgr.step));
        const QRect w = placedOn(white), b = placedOn(black, white == black), m = placedOn(measure);
        meter.setWhiteArea(w.x(), w.y(), w.width(), w.height());
        meter.setBlackArea(b.x(), b.y(), b.width(), b.height());
        meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
        const Reading r = Reading::judge(meter.measure());
        QCOMPARE(r.text(), Reading::without(reason).text());
    }

    // What the measurement area must hold to give a value: bars, that is
    // stripes turning from light to dark again and again, whatever their
    // width, blur, noise, contrast and direction. A border, a corner, a
    // square, a line or a flat field is not bars, however far its light
    // and dark parts lie apart.
    void barsOrNot_data()
    {
        QTest::addColumn<Content>("content");
        QTest::addColumn<double>("period");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<double>("blur");
        QTest::addColumn<double>("noise");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<double>("turn");
        QTest::addColumn<bool>("across");
        struct Row {
            const char *name;
            Content content;
            double period;
            int low, high;
            double blur, noise;
            bool bars;
            double turn = 0;
        };
        using C = Content;
        const Row rows[] = {
            {"sharp bars", C::Bars, 16, 25, 230, 0, 0, true},
            {"sharp bars with noise", C::Bars, 16, 25, 230, 0, 2, true},
            {"bars blurred to a tenth", C::Bars, 16, 25, 230, 5, 2, true},
            {"bars blurred to a twentieth", C::Bars, 16, 25, 230, 5.8, 1, true},
            {"bars of two pixels", C::Bars, 2, 25, 230, 0, 2, true},
            {"bars of two pixels, blurred", C::Bars, 2, 25, 230, 0.6, 2, true},
            {"bars of three pixels, blurred", C::Bars, 3, 25, 230, 0.8, 2, true},
            {"wide bars, three periods", C::Bars, 40, 25, 230, 2, 2, true},
            {"low-contrast bars", C::Bars, 16, 110, 146, 1, 2, true},
            {"low-contrast bars, blurred", C::Bars, 10, 100, 160, 2.5, 2, true},
            {"bars under strong noise", C::Bars, 16, 60, 190, 1, 12, true},
            {"faint bars under noise", C::Bars, 12, 90, 170, 3, 6, true},
            {"bars turned 3 degrees", C::Bars, 16, 25, 230, 1, 2, true, 3},
            {"fine bars turned 1 degree", C::Bars, 4, 25, 230, 0.5, 2, true, 1},
            {"vertical border", C::Border, 0, 25, 230, 0, 0, false},
            {"vertical border, blurred and noisy", C::Border, 0, 25, 230, 3, 3, false},
            {"dark border", C::Border, 0, 25, 25, 1, 2, false},
            {"corner of a field", C::Corner, 0, 25, 230, 1, 2, false},
            {"turned square", C::Square, 0, 25, 230, 0.5, 2, false, 5},
            {"turned square, blurred", C::Square, 0, 25, 230, 4, 2, false, 5},
            {"turned border", C::Border, 0, 25, 230, 1, 2, false, 5},
            {"line", C::Line, 0, 25, 230, 0.5, 1, false},
            {"wide stripe", C::Stripe, 0, 25, 230, 1, 1, false},
            {"flat field", C::Flat, 0, 25, 230, 0, 0, false},
            {"flat field under strong noise", C::Flat, 0, 25, 230, 0, 10, false},
            {"flat field under very strong noise", C::Flat, 0, 25, 230, 0, 25, false},
        };
        for (const bool across : {false, true}) {
            for (const Row &r : rows) {
                QTest::addRow("%s, %s", r.name, across ? "across" : "upright")
                    << r.content << r.period << r.low << r.high << r.blur << r.noise << r.bars << r.turn << across;
            }
        }
    }

    void barsOrNot()
    {
        QFETCH(Content, content);
        QFETCH(double, period);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(double, blur);
        QFETCH(double, noise);
        QFETCH(bool, bars);
        QFETCH(double, turn);
        QFETCH(bool, across);
        const Reading r = judgeSynthetic(render({content, period, low, high, blur, noise, across, turn}));
        if (bars) {
            QVERIFY2(r.hasValue(), qPrintable(r.text()));
        } else {
            QCOMPARE(r.text(), Reading::without(Reading::Reason::NoBars).text());
        }
    }

    // The nine default areas on the simulated camera's chart, through the
    // focus sweep: the centre and the bottom row lie on bars and measure at
    // every focus, the others lie on the fields' borders and the squares
    // and give no value.
    void defaultPlacesOnTheChart_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("tilted");
        QTest::addColumn<bool>("colour");
        // Frame 0 of a sweep is the sharpest, frame 90 (3 s at 30 fps) the softest.
        for (const int number : {0, 20, 45, 70, 90}) {
            QTest::addRow("640 x 480, frame %d", number) << QSize(640, 480) << number << false << false;
            QTest::addRow("640 x 480 in colour, frame %d", number) << QSize(640, 480) << number << false << true;
            QTest::addRow("1280 x 960, frame %d", number) << QSize(1280, 960) << number << false << false;
            QTest::addRow("800 x 600 through a tilted lens, frame %d", number)
                << QSize(800, 600) << number << true << false;
        }
    }

    void defaultPlacesOnTheChart()
    {
        QFETCH(QSize, frame);
        QFETCH(int, number);
        QFETCH(bool, tilted);
        QFETCH(bool, colour);
        SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
        QVERIFY(camera.open(0));
        QVERIFY(camera.set(cv::CAP_PROP_FRAME_WIDTH, frame.width()));
        QVERIFY(camera.set(cv::CAP_PROP_FRAME_HEIGHT, frame.height()));
        QVERIFY(!tilted || camera.setTilt(SimulatedCamera::defaultTilt));
        QVERIFY(camera.set(cv::CAP_PROP_POS_FRAMES, number));
        cv::Mat bgr, picture;
        camera >> bgr;
        QCOMPARE(bgr.size(), cv::Size(frame.width(), frame.height()));
        if (colour)
            picture = bgr;
        else
            cv::cvtColor(bgr, picture, cv::COLOR_BGR2GRAY);

        const FocusChart &chart = focusChart();
        const QSize chartFrame(640, 480);
        MtfMeter meter;
        meter.setImage(picture.data, picture.cols, picture.rows, colour ? 24 : 8, int(picture.step));
        const QRect w = scaledArea(chart.whiteArea, chartFrame, frame);
        const QRect b = scaledArea(chart.blackArea, chartFrame, frame);
        meter.setWhiteArea(w.x(), w.y(), w.width(), w.height());
        meter.setBlackArea(b.x(), b.y(), b.width(), b.height());
        const QStringList onBars{"C", "BL", "BR", "B"};
        QStringList wrong;
        for (int place = 0; place <= MeasureArea::defaultPlaces; ++place) {
            const QRect m = place == 0 ? scaledArea(chart.measureArea, chartFrame, frame)
                                       : MeasureArea::defaultPlace(place, frame);
            meter.setMeasureArea(m.x(), m.y(), m.width(), m.height());
            const Reading r = Reading::judge(meter.measure());
            const QString name = MeasureArea::defaultName(place);
            const bool bars = onBars.contains(name);
            if (bars ? !r.hasValue() : r.reason != Reading::Reason::NoBars)
                wrong << name + QStringLiteral(": ") + (r.hasValue() ? QString::number(r.value) : r.text());
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // No image measured at all is no value either.
    void noPicture()
    {
        MtfMeter meter;
        QVERIFY(Reading::judge(meter.measure()).reason == Reading::Reason::NoPicture);
        QVERIFY(!Reading::without(Reading::Reason::NoFrames).hasValue());
        QCOMPARE(Reading::without(Reading::Reason::NoFrames).text(), QString("No frames from the camera"));
    }
};

QTEST_GUILESS_MAIN(TestReading)
#include "tst_reading.moc"
