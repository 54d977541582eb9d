// The field view's miniature: every area's name, value and share are drawn
// whole inside the miniature, wherever the area lies on the frame, and a
// stopped run's field looks stopped.

#include "view/FieldView.h"

#include <QtTest>

class TestFieldView : public QObject
{
    Q_OBJECT

private slots:
    void textsStayInside_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::newRow("at the left edge") << QRect(0, 371, 37, 29);
        QTest::newRow("at the right edge") << QRect(611, 17, 29, 23);
        QTest::newRow("in the middle") << QRect(221, 183, 197, 153);
    }

    void textsStayInside()
    {
        QFETCH(QRect, area);
        FieldView view;
        view.resize(240, 230);
        FieldArea a;
        a.name = QStringLiteral("BL");
        a.rect = area;
        a.reading.reason = Reading::Reason::None;
        a.reading.value = 0.1523;
        a.best = 0.8911;
        FieldArea centre;
        centre.name = QStringLiteral("C");
        centre.rect = QRect(221, 183, 197, 153);
        centre.reading.reason = Reading::Reason::None;
        centre.reading.value = 0.8871;
        centre.best = 0.8912;
        view.setField({centre, a}, QSize(640, 480));
        const QImage drawn = view.grab().toImage();
        // The margins beside and above the miniature stay the background's
        // colour.
        const QColor background(60, 60, 60);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x : {0, 1, 2, drawn.width() - 3, drawn.width() - 2, drawn.width() - 1})
                QVERIFY2(drawn.pixelColor(x, y) == background, qPrintable(QString("%1,%2").arg(x).arg(y)));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY2(drawn.pixelColor(x, y) == background, qPrintable(QString("%1,%2").arg(x).arg(y)));
    }

    // Nine areas at the default places: no label is drawn over another or
    // past the miniature; in the window's column and wider each area is
    // named and the values are shown wherever they have room (the smallest
    // view's miniature has room for only some of the names).
    void labelsNeverCollide_data()
    {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<bool>("allNamed");
        QTest::newRow("the window's column") << QSize(240, 230) << true;
        QTest::newRow("smallest") << QSize(200, 150) << false;
        QTest::newRow("wide") << QSize(420, 330) << true;
    }

    void labelsNeverCollide()
    {
        QFETCH(QSize, view);
        QFETCH(bool, allNamed);
        FieldView field;
        field.resize(view);
        const QSize frame(640, 480);
        QVector<FieldArea> areas;
        for (int i = 0; i <= MeasureArea::defaultPlaces; ++i) {
            FieldArea a;
            a.name = MeasureArea::defaultName(i);
            a.rect = i == 0 ? QRect(220, 285, 200, 150) : MeasureArea::defaultPlace(i, frame);
            a.reading.reason = Reading::Reason::None;
            a.reading.value = 0.5412 + 0.0413 * i;
            a.best = 0.8994;
            areas.append(a);
        }
        field.setField(areas, frame);
        field.grab(); // painted, so placed
        const QVector<FieldView::Label> &labels = field.shownLabels();
        if (allNamed)
            QCOMPARE(labels.size(), areas.size());
        int withValue = 0;
        for (int i = 0; i < labels.size(); ++i) {
            QVERIFY(field.rect().contains(labels[i].box));
            withValue += labels[i].lines.size() > 1;
            for (int k = i + 1; k < labels.size(); ++k)
                QVERIFY2(!labels[i].box.intersects(labels[k].box),
                         qPrintable(labels[i].lines.join(' ') + " over " + labels[k].lines.join(' ')));
        }
        if (allNamed)
            QVERIFY2(withValue >= areas.size() - 2, qPrintable(QString::number(withValue)));
    }

    // Stopped, no area keeps a live colour: a share of 99 % draws grey, as
    // an area without a value does, and the summary says so; started again,
    // the colours come back.
    void stoppedLooksStopped()
    {
        FieldView view;
        view.resize(240, 230);
        FieldArea a;
        a.name = QStringLiteral("C");
        a.rect = QRect(0, 0, 640, 480);
        a.reading.reason = Reading::Reason::None;
        a.reading.value = 0.891;
        a.best = 0.9;
        view.setField({a}, QSize(640, 480));
        const auto fillAtCorner = [&] {
            // Inside the area, clear of its frame and its texts.
            return view.grab().toImage().pixelColor(view.width() / 2 - 40, 10);
        };
        const QColor live = fillAtCorner();
        QVERIFY2(live.green() > live.red() + 60, qPrintable(live.name()));
        view.setStopped(true);
        const QColor stopped = fillAtCorner();
        QVERIFY2(stopped.red() == stopped.green() && stopped.green() == stopped.blue(), qPrintable(stopped.name()));
        QVERIFY(view.summary().startsWith(QStringLiteral("Stopped")));
        view.setStopped(false);
        QCOMPARE(fillAtCorner(), live);
        QVERIFY(!view.summary().contains(QStringLiteral("Stopped")));
    }
};

QTEST_MAIN(TestFieldView)
#include "tst_fieldview.moc"
