// Where an added measurement area goes: the default layout's first place
// that no area covers, the reference areas included.

#include "measure/Areas.h"

#include <QtTest>

namespace {

// The default White, Black and first area of a 640 x 480 frame, set there.
AreaSet defaults()
{
    const QSize set(640, 480);
    AreaSet a;
    a.white = {QRect(60, 45, 200, 150), set};
    a.black = {QRect(380, 45, 200, 150), set};
    MeasureArea first;
    first.place = {QRect(220, 285, 200, 150), set};
    a.measures.append(first);
    return a;
}

// `set` with areas at the default places `places`, as set on 640 x 480.
AreaSet withPlaces(AreaSet set, const QVector<int> &places)
{
    for (const int place : places) {
        MeasureArea m;
        m.place = {MeasureArea::defaultPlace(place, QSize(640, 480)), QSize(640, 480)};
        set.measures.append(m);
    }
    return set;
}

} // namespace

Q_DECLARE_METATYPE(AreaSet)

class TestAreaLayout : public QObject
{
    Q_OBJECT

private slots:
    void freePlace_data()
    {
        QTest::addColumn<AreaSet>("set");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("place");

        const QSize vga(640, 480);
        // White covers the top left corner and Black the top right; the
        // first area covers the bottom middle.
        QTest::newRow("defaults: bottom left first") << defaults() << vga << 3;
        QTest::newRow("then bottom right") << withPlaces(defaults(), {3}) << vga << 4;
        QTest::newRow("then the top middle, between White and Black") << withPlaces(defaults(), {3, 4}) << vga << 5;
        QTest::newRow("then the side middles") << withPlaces(defaults(), {3, 4, 5}) << vga << 7;
        QTest::newRow("then on White, as no place is free") << withPlaces(defaults(), {3, 4, 5, 7, 8}) << vga << 1;
        QTest::newRow("then on Black") << withPlaces(defaults(), {3, 4, 5, 7, 8, 1}) << vga << 2;
        QTest::newRow("the bottom middle last, on the first area")
            << withPlaces(defaults(), {3, 4, 5, 7, 8, 1, 2}) << vga << 6;
        QTest::newRow("a removed corner is free again") << withPlaces(defaults(), {4, 5, 7, 8}) << vga << 3;

        // White and Black moved off the top corners, on a frame of another
        // size than they were set on.
        AreaSet moved = defaults();
        moved.white = {QRect(161, 121, 99, 71), vga};
        moved.black = {QRect(383, 121, 97, 73), vga};
        QTest::newRow("references moved: top left first, at 1280 x 720") << moved << QSize(1280, 720) << 1;
        // An area dragged a pixel into a place covers it.
        AreaSet dragged = defaults();
        dragged.measures[0].place.rect = QRect(139, 283, 197, 153);
        QTest::newRow("first area touching the bottom left") << dragged << vga << 4;
        // Every place covered: the place of the area's number, as before.
        AreaSet full = withPlaces(defaults(), {1, 2, 3, 4, 5, 6, 7, 8});
        QTest::newRow("nine areas: the last place") << full << vga << 8;
    }

    void freePlace()
    {
        QFETCH(AreaSet, set);
        QFETCH(QSize, frame);
        QFETCH(int, place);
        QCOMPARE(set.freePlace(frame), place);
    }
};

QTEST_GUILESS_MAIN(TestAreaLayout)
#include "tst_arealayout.moc"
