// Under a locale whose decimal separator is a comma, every number the
// window shows is written with the program's one separator, the dot: the
// plot's axis, the value, the best, the percentage, the rate, the snapshot's
// caption and Setup's exposure.

#include "TestSettingsFile.h"

#include "app/MainWindow.h"
#include "app/Snapshot.h"
#include "plot/TrendPlot.h"
#include "setup/setup.h"
#include "tests/support/MainWindowProbe.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QtTest>
#include <qcustomplot.h>

#include <clocale>
#include <cstring>

class TestLocale : public QObject
{
    Q_OBJECT

private slots:
    // The machine must have the locale: without it this test proves nothing.
    void initTestCase()
    {
        const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY2(numeric && std::strncmp(numeric, "de_DE", 5) == 0,
                 qPrintable(QString("the locale de_DE.UTF-8 cannot be set (LC_NUMERIC is %1); install it "
                                    "(Debian: locales-all)")
                                .arg(QString::fromLatin1(numeric ? numeric : "unset"))));
        QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
        QCOMPARE(QLocale().decimalPoint(), QChar(','));
    }

    void everyNumberWithADot()
    {
        TestSettingsFile file;
        MainWindow w;
        w.resize(1200, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QImage picture(640, 480, QImage::Format_Grayscale8);
        picture.fill(128);
        TrendPlot *trend = w.findChild<TrendPlot *>();
        QVERIFY(trend);
        // Values of a sweep through focus, from 0.41 up and down to 0.4459.
        for (int i = 0; i <= 30; ++i)
            MainWindowProbe::show(w, picture, 0.4459 + 0.3 * std::sin(i * 0.1));
        QCustomPlot *plot = MainWindowProbe::plot(w);
        plot->replot();

        QStringList shown = plot->yAxis->tickVectorLabels().toList();
        QVERIFY(shown.size() >= 3);
        shown << trend->valueText()->text() << trend->bestText()->text() << trend->percentText()->text()
              << w.findChild<QLabel *>("fpsLabel")->text() << w.findChild<QLabel *>("zoomLabel")->text()
              << Snapshot::caption(Reading::without(Reading::Reason::None), 0.7446);
        Reading current;
        current.reason = Reading::Reason::None;
        current.value = 0.4459;
        shown << Snapshot::caption(current, 0.7446);
        Snapshot::Context context;
        context.exposure = QStringLiteral("exposure %1 ms").arg(16.6);
        shown << Snapshot::contextLine(context);

        setup dialog;
        CameraControls controls;
        controls.autoExposure = false;
        controls.exposureMs = 16.6;
        dialog.setCameraControls(controls);
        shown << dialog.findChild<QComboBox *>("cboExposure")->currentText();
        QCOMPARE(dialog.cameraControls().exposureMs, 16.6);

        for (const QString &text : shown)
            QVERIFY2(!text.contains(','), qPrintable(text));
        QVERIFY2(shown.filter(".").size() >= 6, qPrintable(shown.join(" | ")));
        QCOMPARE(trend->valueText()->text(), QString::number(0.4459 + 0.3 * std::sin(3.0), 'f', 4));
    }
};

int main(int argc, char **argv)
{
    // Before the application reads the locale from the environment.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_locale.moc"
