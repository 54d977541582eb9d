// The compiled-in pictures: each loads under ":/images/", is an 8-bit RGBA PNG
// of its size and shows a white motif on transparency; the logo's wheel is in
// colour.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QtTest>

namespace {

enum Kind { Icon, DiscWithCutOut, Logo };

struct Coverage
{
    int opaque = 0;
    int transparent = 0;
};

Coverage coverage(const QImage &image, const QRect &region)
{
    Coverage c;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            c.opaque += alpha == 255;
            c.transparent += alpha == 0;
        }
    }
    return c;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void appIcon();
};

void TestResources::initTestCase()
{
    Q_INIT_RESOURCE(lumivex);
}

void TestResources::picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("START") << "START" << QSize(32, 32) << DiscWithCutOut;
    QTest::newRow("STOP") << "STOP" << QSize(32, 32) << DiscWithCutOut;
    QTest::newRow("SETUP") << "SETUP" << QSize(32, 32) << Icon;
    QTest::newRow("ZOOM_IN") << "ZOOM_IN" << QSize(32, 32) << Icon;
    QTest::newRow("ZOOM_OUT") << "ZOOM_OUT" << QSize(32, 32) << Icon;
    QTest::newRow("DIFF") << "DIFF" << QSize(32, 32) << Icon;
    QTest::newRow("FIT") << "FIT" << QSize(32, 32) << Icon;
    QTest::newRow("PALETTE") << "PALETTE" << QSize(48, 48) << Icon;
    QTest::newRow("CROSS") << "CROSS" << QSize(32, 32) << Icon;
    QTest::newRow("LOGO") << "LOGO" << QSize(420, 150) << Logo;
}

void TestResources::picture()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(Kind, kind);

    const QString path = ":/images/" + name;

    // The stored file itself: a PNG whose header says 8 bits per channel,
    // colour type 6 (red, green, blue and alpha).
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(26);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(int(head.at(24)), 8);
    QCOMPARE(int(head.at(25)), 6);

    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());

    // Not blank: a real share of the picture is drawn, and the rest is clear.
    const Coverage all = coverage(image, image.rect());
    const int pixels = size.width() * size.height();
    QVERIFY2(all.opaque >= pixels / 20, qPrintable(QString::number(all.opaque)));
    QVERIFY2(all.transparent >= pixels / 5, qPrintable(QString::number(all.transparent)));

    if (kind == Logo) {
        // The wheel at the left has colour; the wordmark at the right is white.
        bool coloured = false;
        for (int y = 0; y < size.height() && !coloured; ++y) {
            for (int x = 0; x < size.height() && !coloured; ++x) {
                const QColor c = image.pixelColor(x, y);
                coloured = c.alpha() == 255 && c.hsvSaturation() > 200;
            }
        }
        QVERIFY(coloured);
        const QRect wordmark(size.height(), 0, size.width() - size.height(), size.height());
        QVERIFY(coverage(image, wordmark).opaque > 0);
        for (int y = wordmark.top(); y <= wordmark.bottom(); ++y) {
            for (int x = wordmark.left(); x <= wordmark.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) >= 16 && (qRed(p) < 250 || qGreen(p) < 250 || qBlue(p) < 250))
                    QFAIL(qPrintable(QString("wordmark pixel (%1, %2) is not white").arg(x).arg(y)));
            }
        }
        return;
    }

    // Icons are white wherever they are drawn, anti-aliased edges included.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) >= 16 && (qRed(p) < 250 || qGreen(p) < 250 || qBlue(p) < 250))
                QFAIL(qPrintable(QString("pixel (%1, %2) is not white").arg(x).arg(y)));
        }
    }

    if (kind == DiscWithCutOut) {
        // The triangle or square is cut out of the disc: clear at the centre,
        // while the disc around it stays solid.
        const QPoint centre(size.width() / 2, size.height() / 2);
        QVERIFY(coverage(image, QRect(centre - QPoint(3, 3), QSize(6, 6))).transparent > 0);
        for (const QPoint &rim : {QPoint(16, 2), QPoint(2, 16), QPoint(29, 16), QPoint(16, 29)})
            QCOMPARE(qAlpha(image.pixel(rim)), 255);
    }
}

void TestResources::appIcon()
{
    // The application icon is built beside the resources for installing.
    const QImage icon(QStringLiteral(LUMIVEX_APP_ICON_FILE));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(256, 256));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(128, 128)), 255);
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
