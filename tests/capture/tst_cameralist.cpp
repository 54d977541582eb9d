/*
 * Checks how a camera number from the settings turns into the camera that is opened. A table of
 * made-up camera lists goes through cameraSource(), so those cases depend on no hardware. The last
 * test takes the list of the machine it runs on and follows simulatedCameraNo from its source
 * through makeCamera() to an open camera.
 */
#include "capture/CameraList.h"
#include "capture/SimulatedCamera.h"

#include <QtTest>

// The test table keeps its columns as meta-types; declaring the element type also covers the
// QList<CameraEntry> column.
Q_DECLARE_METATYPE(CameraEntry)
Q_DECLARE_METATYPE(CameraSource::Kind)

class TestCameraList : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void descriptions();
    void systemList();
};

namespace {

// Node numbers differ from rows on purpose: row 0 is node 2 and row 1 is node 0, so mixing up the
// two fails a case.
const QList<CameraEntry> threeCameras = {{QStringLiteral("/dev/video2"), QStringLiteral("Lens A")},
                                         {QStringLiteral("/dev/video0"), QStringLiteral("Lens B")},
                                         {QStringLiteral("usb-cam"), QStringLiteral("Lens C")}};

} // namespace

void TestCameraList::rows_data()
{
    QTest::addColumn<QList<CameraEntry>>("cameras");
    QTest::addColumn<int>("deviceNo");
    QTest::addColumn<CameraSource::Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::newRow("device node 2") << threeCameras << 0 << CameraSource::Device << 2;
    QTest::newRow("device node 0") << threeCameras << 1 << CameraSource::Device << 0;
    // "usb-cam" ends in no digits, so this 2 is the row itself, while the 2 of the first case
    // comes from /dev/video2.
    QTest::newRow("no node number: the row") << threeCameras << 2 << CameraSource::Device << 2;
    QTest::newRow("simulated") << threeCameras << simulatedCameraNo << CameraSource::Simulated << 0;
    // Where the simulated camera's row is: the number of a camera unplugged
    // since, which must not open the simulation.
    QTest::newRow("the row after the cameras") << threeCameras << 3 << CameraSource::None << -1;
    QTest::newRow("beyond") << threeCameras << 4 << CameraSource::None << -1;
    QTest::newRow("negative") << threeCameras << -1 << CameraSource::None << -1;
    QTest::newRow("below -1") << threeCameras << -3 << CameraSource::None << -1;
    QTest::newRow("no camera: simulated") << QList<CameraEntry>() << simulatedCameraNo << CameraSource::Simulated
                                          << 0;
    // With no camera the simulated target is described in row 0, yet number 0 still gives no
    // source.
    QTest::newRow("no camera: 0") << QList<CameraEntry>() << 0 << CameraSource::None << -1;
}

void TestCameraList::rows()
{
    QFETCH(QList<CameraEntry>, cameras);
    QFETCH(int, deviceNo);
    QFETCH(CameraSource::Kind, kind);
    QFETCH(int, index);
    const CameraSource source = cameraSource(cameras, deviceNo);
    QCOMPARE(source.kind, kind);
    QCOMPARE(source.index, index);
}

void TestCameraList::descriptions()
{
    QCOMPARE(cameraDescriptions(threeCameras),
             QStringList({"Lens A", "Lens B", "Lens C", "Simulated target"}));
    // An empty list still gives one row, so rows.last() in systemList() is valid on a machine
    // without cameras.
    QCOMPARE(cameraDescriptions(QList<CameraEntry>()), QStringList{"Simulated target"});
}

// Whatever is attached, the simulated camera is the last row, described
// there and in the title by its own number, and opens; the row's index is
// no camera.
void TestCameraList::systemList()
{
    const QStringList rows = cameraDescriptions();
    QCOMPARE(rows.last(), QStringLiteral("Simulated target"));
    QCOMPARE(cameraDescription(simulatedCameraNo), QStringLiteral("Simulated target"));
    QCOMPARE(cameraDescription(int(rows.size()) - 1), QString());
    const CameraSource simulated = cameraSource(simulatedCameraNo);
    QCOMPARE(simulated.kind, CameraSource::Simulated);
    std::unique_ptr<cv::VideoCapture> camera = makeCamera(simulated);
    // Must come before the static_cast below: a failed QVERIFY leaves the test, so the cast is
    // reached only with the right type.
    QVERIFY(dynamic_cast<SimulatedCamera *>(camera.get()));
    QCOMPARE(static_cast<SimulatedCamera *>(camera.get())->tilt(), SimulatedCamera::defaultTilt);
    QVERIFY(camera->open(simulated.index));
    // The lens tilt the source asks for.
    CameraSource straight = simulated;
    straight.simulatedTilt = 0;
    // The temporary camera lives until the comparison ends, so the raw pointer is still valid when
    // tilt() is called.
    QCOMPARE(static_cast<SimulatedCamera *>(makeCamera(straight).get())->tilt(), 0.0);
    QVERIFY(!makeCamera(cameraSource(int(rows.size()) - 1)));
}

QTEST_GUILESS_MAIN(TestCameraList)
#include "tst_cameralist.moc"
