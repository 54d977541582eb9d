// The snapshot: the picture with the areas drawn as their overlays look, and
// the value, its state and the best written below it and into the PNG's
// text; with several measurement areas, every area's value on its overlay
// and a line for each in the band.

#include "app/Snapshot.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(Reading)

namespace {

const QVector<Snapshot::Area> areas = {
    {QRect(10, 10, 60, 40), QColor(255, 255, 255), QColor(0, 0, 0), QStringLiteral("White 60 x 40")},
    {QRect(100, 10, 60, 40), QColor(0, 0, 0), QColor(255, 255, 255), QStringLiteral("Black 60 x 40")},
    {QRect(50, 80, 81, 51), QColor(200, 200, 0), QColor(0, 0, 0), QStringLiteral("Measure 81 x 51")},
};

Reading reading(Reading::Reason reason, double value)
{
    Reading r;
    r.reason = reason;
    r.value = value;
    return r;
}

QColor blended(const QColor &fill, const QColor &under)
{
    const double a = Snapshot::fillAlpha / 255.0;
    return QColor(int(std::lround(fill.red() * a + under.red() * (1 - a))),
                  int(std::lround(fill.green() * a + under.green() * (1 - a))),
                  int(std::lround(fill.blue() * a + under.blue() * (1 - a))));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
           && std::abs(a.blue() - b.blue()) <= 1;
}

int countColour(const QImage &image, const QRect &where, const QColor &colour)
{
    int n = 0;
    for (int y = where.top(); y <= where.bottom(); ++y)
        for (int x = where.left(); x <= where.right(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void picture_data();
    void picture();
    void everyArea_data();
    void everyArea();
    void edgeCaption_data();
    void edgeCaption();
    void captionNotCut_data();
    void captionNotCut();
    void unwritablePlaces_data();
    void unwritablePlaces();
};

void TestSnapshot::picture_data()
{
    QTest::addColumn<bool>("colour");
    QTest::addColumn<Reading>("current");
    QTest::addColumn<double>("best");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("caption");
    const double nan = std::nan("");
    QTest::newRow("gray, valid") << false << reading(Reading::Reason::None, 0.51234) << 0.6
                                 << QStringLiteral("Valid")
                                 << QStringLiteral("MTF 0.5123  \u00b7  Best 0.6000  \u00b7  85 %");
    QTest::newRow("colour, warning") << true << reading(Reading::Reason::WhiteClipped, 0.7000000000000001) << 0.6
                                     << QStringLiteral("Warning: White area over-exposed: value reads high")
                                     << QStringLiteral("MTF 0.7000  \u00b7  White area over-exposed: value reads "
                                                       "high  \u00b7  Best 0.6000");
    QTest::newRow("colour, no value, no best")
        << true << Reading::without(Reading::Reason::NoBars) << nan
        << QStringLiteral("No value: No bars in the measurement area")
        << QStringLiteral("MTF \u2014  \u00b7  No bars in the measurement area  \u00b7  Best \u2014");
}

// An edge area's MTF50 keeps its unit in the picture, and its line pairs
// per mm where the pixel pitch is known.
void TestSnapshot::edgeCaption_data()
{
    QTest::addColumn<Reading>("current");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<QString>("caption");
    QTest::newRow("with the pitch") << reading(Reading::Reason::None, 0.036) << 2.2
                                    << QStringLiteral("MTF50 0.0360 cycles/pixel  \u00b7  16.4 lp/mm  \u00b7  Best 0.0400  \u00b7  90 %");
    QTest::newRow("pitch unknown") << reading(Reading::Reason::None, 0.036) << 0.0
                                   << QStringLiteral("MTF50 0.0360 cycles/pixel  \u00b7  Best 0.0400  \u00b7  90 %");
    QTest::newRow("no value") << Reading::without(Reading::Reason::TwoEdges) << 2.2
                              << QStringLiteral("MTF50 \u2014  \u00b7  Two edges in the edge area  \u00b7  Best 0.0400");
}

void TestSnapshot::edgeCaption()
{
    QFETCH(Reading, current);
    QFETCH(double, pitch);
    QFETCH(QString, caption);
    QCOMPARE(Snapshot::caption(current, 0.04, AreaKind::Edge, pitch), caption);
}

void TestSnapshot::picture()
{
    QFETCH(bool, colour);
    QFETCH(Reading, current);
    QFETCH(double, best);
    QFETCH(QString, state);
    QFETCH(QString, caption);

    const QColor under = colour ? QColor(10, 120, 200) : QColor(128, 128, 128);
    QImage picture(200, 150, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    picture.fill(under);

    QCOMPARE(Snapshot::caption(current, best), caption);
    const QImage image = Snapshot::render(picture, areas, current, best);
    QCOMPARE(image.width(), 200);
    // At least one line; the caption wraps at this width.
    QVERIFY(image.height() > 150 + Snapshot::bandHeight);

    for (const Snapshot::Area &a : areas) {
        const QColor border(255 - a.fill.red(), 255 - a.fill.green(), 255 - a.fill.blue());
        // The four edges are the area's own pixels (inclusive corners).
        for (const QPoint &p : {a.area.bottomLeft(), a.area.bottomRight(), a.area.topRight(),
                                QPoint(a.area.center().x(), a.area.bottom()), QPoint(a.area.right(), a.area.center().y())})
            QCOMPARE(image.pixelColor(p), border);
        // Inside, away from the caption at the top left: the translucent fill.
        const QPoint inside = a.area.bottomRight() - QPoint(3, 3);
        QVERIFY2(near(image.pixelColor(inside), blended(a.fill, under)),
                 qPrintable(image.pixelColor(inside).name()));
        // Just outside: the picture untouched.
        QCOMPARE(image.pixelColor(a.area.bottomRight() + QPoint(1, 1)), under);
    }
    // The captions are drawn in the text colour: the black one on the black area.
    QVERIFY(countColour(image, QRect(102, 12, 50, 14), QColor(255, 255, 255)) > 10);

    // The band holds text in the state's colour, and none of the others'.
    const QRect band(0, 150, 200, image.height() - 150);
    const QColor colours[] = {Snapshot::validColor, Snapshot::warningColor, Snapshot::noValueColor};
    const int mine = int(current.state());
    for (int k = 0; k < 3; ++k) {
        const int n = countColour(image, band, colours[k]);
        if (k == mine)
            QVERIFY2(n > 20, qPrintable(QString::number(n)));
        else
            QCOMPARE(n, 0);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snapshot.png"));
    QString error;
    QVERIFY2(Snapshot::save(image, path, &error), qPrintable(error));
    const QImage back(path);
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(back.text(QStringLiteral("State")), state);
    QCOMPARE(back.text(QStringLiteral("Caption")), caption);
    QCOMPARE(back.text(QStringLiteral("Value")).toDouble(), current.hasValue() ? current.value : 0.0);
    QCOMPARE(back.text(QStringLiteral("Value")).isEmpty(), !current.hasValue());
    QCOMPARE(back.text(QStringLiteral("Best")).isEmpty(), std::isnan(best));
}

void TestSnapshot::everyArea_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one area: as it always was") << 1;
    QTest::newRow("two areas") << 2;
    QTest::newRow("four areas, in every state") << 4;
}

// Each measurement area's value stands on its overlay in its state's colour
// and has its line in the band, named; a single area shows no value on its
// overlay (the band has it).
void TestSnapshot::everyArea()
{
    QFETCH(int, count);
    const QVector<Snapshot::Measured> all = {
        {QStringLiteral("C"), reading(Reading::Reason::None, 0.51234), 0.6},
        {QStringLiteral("TL"), reading(Reading::Reason::WhiteClipped, 0.7131), std::nan("")},
        {QStringLiteral("Bars, \"left\""), Reading::without(Reading::Reason::NoBars), 0.4},
        {QStringLiteral("sq edge"), reading(Reading::Reason::None, 0.2207), 0.25},
    };
    const QVector<Snapshot::Measured> measured = all.mid(0, count);
    QVector<Snapshot::Area> drawn = areas.mid(0, 2);
    const QRect places[] = {QRect(50, 80, 81, 51), QRect(171, 13, 77, 45), QRect(181, 97, 101, 57),
                            QRect(13, 163, 93, 61)};
    for (int i = 0; i < count; ++i)
        drawn.append({places[i], QColor(200, 200, 0), QColor(0, 0, 0),
                      measured[i].name + QStringLiteral(" %1 x %2").arg(places[i].width()).arg(places[i].height()), i});
    QImage picture(301, 239, QImage::Format_Grayscale8);
    picture.fill(128);
    const QImage image = Snapshot::render(picture, drawn, measured);
    QCOMPARE(image.width(), 301);

    const QColor colours[] = {Snapshot::validColor, Snapshot::warningColor, Snapshot::noValueColor};
    for (int i = 0; i < count; ++i) {
        // The value on the band's ground, under the caption: a dash, drawn
        // thin, is grey over it; digits have whole pixels in the colour.
        const QRect label(places[i].left() + 2, places[i].top() + 16, 60, 20);
        const Reading &r = measured[i].reading;
        int ink = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ink += r.hasValue() ? c == colours[int(r.state())]
                                    : c.red() == c.green() && c.green() == c.blue() && c.red() >= 100;
            }
        const int ground = countColour(image, label, Snapshot::bandColor);
        if (count == 1)
            QVERIFY(ink == 0 && ground == 0);
        else
            QVERIFY2(ink > 1 && ground > 20, qPrintable(QStringLiteral("area %1: %2, %3").arg(i).arg(ink).arg(ground)));
    }

    // A line for each area, named when there are several, in its state's
    // colour; the band holds them all.
    QStringList lines;
    for (const Snapshot::Measured &m : measured)
        lines << (count > 1 ? m.name + QStringLiteral("  ") : QString()) + Snapshot::caption(m.reading, m.best);
    QCOMPARE(image.text(QStringLiteral("Caption")), lines.join(QLatin1Char('\n')));
    QCOMPARE(image.text(QStringLiteral("Value")).toDouble(), 0.51234);
    QCOMPARE(image.text(QStringLiteral("Best")).toDouble(), 0.6);
    const QRect band(0, 239, 301, image.height() - 239);
    QVERIFY(band.height() >= count * (Snapshot::bandHeight - 10));
    for (int k = 0; k < 3; ++k) {
        bool present = false;
        for (const Snapshot::Measured &m : measured)
            present = present || int(m.reading.state()) == k;
        QCOMPARE(countColour(image, band, colours[k]) > 20, present);
    }
    if (count == 1)
        QCOMPARE(image, Snapshot::render(picture, drawn, measured[0].reading, measured[0].best));

    // Another value of the last area changes its overlay and its line alone.
    QVector<Snapshot::Measured> other = measured;
    other.last().reading.value += 0.1111;
    if (!other.last().reading.hasValue())
        other.last().reading = reading(Reading::Reason::None, 0.3333);
    const QImage changed = Snapshot::render(picture, drawn, other);
    QCOMPARE(changed.size(), image.size());
    const auto differs = [&](const QRect &where) {
        int n = 0;
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x)
                n += image.pixel(x, y) != changed.pixel(x, y);
        return n;
    };
    for (int i = 0; i < count; ++i)
        QCOMPARE(differs(places[i]) > 0, count > 1 && i == count - 1);
    QVERIFY(differs(band) > 0);
}

// The caption and the line that says when, with which camera and exposure,
// are wrapped at the picture's width and the band holds every line: no text
// at the band's right edge or its foot. The pictures the issue found cut.
void TestSnapshot::captionNotCut_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Reading>("current");
    QTest::newRow("640 x 480, amber") << QSize(640, 480) << reading(Reading::Reason::WhiteClipped, 0.9061);
    QTest::newRow("320 x 240, amber") << QSize(320, 240) << reading(Reading::Reason::WhiteClipped, 0.9061);
    QTest::newRow("160 x 120, no value")
        << QSize(160, 120) << Reading::without(Reading::Reason::BlackNotBlack);
}

void TestSnapshot::captionNotCut()
{
    QFETCH(QSize, size);
    QFETCH(Reading, current);
    QImage picture(size, QImage::Format_Grayscale8);
    picture.fill(128);
    Snapshot::Context context;
    context.when = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 7));
    context.camera = QStringLiteral("HD Pro Webcam C920 (usb-0000:00:14.0-2)");
    context.exposure = QStringLiteral("exposure 16.6 ms");
    const QImage image = Snapshot::render(picture, areas, current, 0.8123, context);
    QCOMPARE(image.width(), size.width());
    const QRect band(0, size.height(), size.width(), image.height() - size.height());

    const QFontMetrics bold([] {
        QFont f(QStringLiteral("Meiryo UI"));
        f.setPixelSize(Snapshot::bandHeight - 10);
        f.setBold(true);
        return f;
    }());
    const QString caption = Snapshot::caption(current, 0.8123);
    // Every line of the wrapped caption fits in the band.
    QVERIFY(band.height() >= bold.boundingRect(QRect(0, 0, size.width() - 12, 10000), Qt::TextWordWrap, caption).height());
    const auto ink = [&](const QRect &where) {
        int n = 0;
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x)
                n += image.pixelColor(x, y) != Snapshot::bandColor;
        return n;
    };
    QVERIFY(ink(band) > 100);
    QCOMPARE(ink(QRect(band.right() - 2, band.top(), 3, band.height())), 0);
    QCOMPARE(ink(QRect(0, band.bottom() - 1, band.width(), 2)), 0);
    // The context in its own colour, under the caption.
    QVERIFY(countColour(image, band, Snapshot::contextColor) > 20);

    QCOMPARE(image.text(QStringLiteral("Time")), QStringLiteral("2026-12-16T09:41:07"));
    QCOMPARE(image.text(QStringLiteral("Camera")), context.camera);
    QCOMPARE(image.text(QStringLiteral("Exposure")), context.exposure);
    QCOMPARE(Snapshot::contextLine(context),
             QStringLiteral("2026-12-16 09:41:07  \u00b7  HD Pro Webcam C920 (usb-0000:00:14.0-2)  \u00b7  exposure 16.6 ms"));
}

void TestSnapshot::unwritablePlaces_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing/snapshot.png");
    QTest::newRow("folder that is a file") << QStringLiteral("plain.txt/snapshot.png");
}

void TestSnapshot::unwritablePlaces()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QImage picture(40, 30, QImage::Format_Grayscale8);
    picture.fill(90);
    const QString path = dir.filePath(relative);
    QString error;
    QVERIFY(!Snapshot::save(Snapshot::render(picture, areas, Reading(), std::nan("")), path, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
