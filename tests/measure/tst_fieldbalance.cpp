// The field's balance from several areas' readings: which side is softer,
// and the lowest area.

#include "measure/FieldBalance.h"

#include <QtTest>

#include <cmath>

namespace {

FieldArea area(const char *name, const QRect &rect, double value, double best, AreaKind kind = AreaKind::Contrast)
{
    FieldArea a;
    a.name = QString::fromLatin1(name);
    a.kind = kind;
    a.rect = rect;
    a.reading.value = value;
    a.reading.reason = std::isnan(value) ? Reading::Reason::NoBars : Reading::Reason::None;
    a.best = best;
    return a;
}

// The default layout's places on a 640 x 480 frame.
const QRect centre(220, 165, 200, 150), topLeft(20, 20, 120, 90), topRight(500, 20, 120, 90),
    bottomLeft(20, 370, 120, 90), bottomRight(500, 370, 120, 90), topMiddle(260, 20, 120, 90);

} // namespace

Q_DECLARE_METATYPE(FieldArea)

class TestFieldBalance : public QObject
{
    Q_OBJECT

private slots:
    void balance_data()
    {
        QTest::addColumn<QVector<FieldArea>>("areas");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lowest");

        // A lens tilted about the vertical axis: the right side is past its
        // best while the left side is at it.
        QTest::newRow("right softer") << QVector<FieldArea>{area("C", centre, 0.7123, 0.7301),
                                                            area("TL", topLeft, 0.6412, 0.6588),
                                                            area("TR", topRight, 0.4907, 0.6120),
                                                            area("BL", bottomLeft, 0.6307, 0.6449),
                                                            area("BR", bottomRight, 0.5020, 0.6033)}
                                      << "Left 98 % \u00b7 Right 82 %  Top 89 % \u00b7 Bottom 91 %" << "TR";
        // Only the top row: no bottom to weigh it against.
        QTest::newRow("top only") << QVector<FieldArea>{area("TL", topLeft, 0.5, 0.5), area("T", topMiddle, 0.45, 0.5),
                                                        area("TR", topRight, 0.25, 0.5)}
                                  << "Left 100 % \u00b7 Right 50 %" << "TR";
        // An area without a value counts for no side and is never the lowest.
        QTest::newRow("a side without value")
            << QVector<FieldArea>{area("C", centre, 0.61, 0.62), area("TL", topLeft, std::nan(""), 0.6),
                                  area("TR", topRight, 0.58, 0.6)}
            << "" << "TR";
        // An edge area's MTF50 has another unit than the first area's
        // contrast: it counts for its side, never for the lowest.
        QTest::newRow("an edge area") << QVector<FieldArea>{area("C", centre, 0.69, 0.9),
                                                            area("TL", topLeft, 0.1184, 0.33, AreaKind::Edge),
                                                            area("TR", topRight, 0.467, 0.486)}
                                      << "Left 36 % \u00b7 Right 96 %" << "TR";
        QTest::newRow("no best yet") << QVector<FieldArea>{area("TL", topLeft, 0.3, std::nan("")),
                                                           area("TR", topRight, 0.4, std::nan(""))}
                                     << "" << "TL";
        QTest::newRow("nothing measured") << QVector<FieldArea>{area("C", centre, std::nan(""), std::nan(""))} << ""
                                          << "";
    }

    void balance()
    {
        QFETCH(QVector<FieldArea>, areas);
        QFETCH(QString, text);
        QFETCH(QString, lowest);
        const FieldBalance b = FieldBalance::of(areas, QSize(640, 480));
        QCOMPARE(b.text(), text);
        QCOMPARE(b.lowest >= 0 ? areas[b.lowest].name : QString(), lowest);
    }

    // The same places on a frame four times as large weigh the same.
    void independentOfTheFrameSize()
    {
        QVector<FieldArea> areas{area("TL", topLeft, 0.5, 0.5), area("TR", topRight, 0.4, 0.5)};
        const QString small = FieldBalance::of(areas, QSize(640, 480)).text();
        for (FieldArea &a : areas)
            a.rect = QRect(a.rect.topLeft() * 4, a.rect.size() * 4);
        QCOMPARE(FieldBalance::of(areas, QSize(2560, 1920)).text(), small);
        QCOMPARE(small, QString("Left 100 % \u00b7 Right 80 %"));
    }
};

QTEST_APPLESS_MAIN(TestFieldBalance)
#include "tst_fieldbalance.moc"
