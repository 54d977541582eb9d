// Lumivex.ini without a window: what loads from what the operator, an
// administrator or a damaged disk leaves in the file, where it is written,
// and that it is written in QSettings' own format.

#include "session/IniSyntax.h"
#include "session/SettingsFile.h"
#include "capture/SimulatedCamera.h"
#include "tests/support/FieldCount.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// These tests drive SettingsFile through real files in a temporary folder: a file's bytes go in,
// load() turns them into Values, and the lists of rejected keys, the completeness flag and the
// write path are checked beside them. Most tests then save and load again through a second
// SettingsFile, so that what is compared comes from the disk and not from the first object.
// QSettings serves as the reference, for the bytes written as well as for what hand-edited lines
// mean. The folder is shared by all tests, so each one relies on cleanup() having emptied it.
// Values is declared to the meta-type system because the data tables carry it in a column.
Q_DECLARE_METATYPE(SettingsFile::Values)

namespace {

// Replaces the whole file, so nothing of an earlier content remains behind a shorter one. The
// checks return from this helper only: a failure is recorded, and the calling test goes on from
// its next line. The file is closed, and so flushed, when the QFile goes out of scope, before a
// SettingsFile or QSettings opens the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened gives an empty array, the same as an empty file. A comparison with
// expected content fails in either case, but a test that something is absent from the file needs
// another check that the file is there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the settings most rows differ in; whatever is not a parameter (camera controls, video
// file, window, station and the rest) keeps the default of Values, and rows that need more set it
// afterwards.
SettingsFile::Values values(int device, int width, int height, int fps, double scale, int mode,
                            QRect white, QRect black, QRect measure)
{
    SettingsFile::Values v;
    v.deviceNo = device;
    v.frameWidth = width;
    v.frameHeight = height;
    v.frameRate = fps;
    v.scale = scale;
    v.displayMode = mode;
    v.areas = AreaSet::of(white, black, measure);
    return v;
}

// The file most rows of load_data() start from, with the keys of each group in alphabetical order
// as QSettings writes them. Many values differ from the defaults on purpose, so that a fallback
// shows: FPS 15 falls back to 30, DEVICE_NO 1 to 0. X_SIZE, Y_SIZE and the video keys equal their
// defaults, so there only the rejected keys tell a fallback from a good read. Rows edit it by
// searching for its exact text, so a change here must be carried into them.
const QByteArray fullFile = "[MTF]\nAREA=@Rect(221 283 197 153)\nBLACK_AREA=@Rect(383 44 201 151)\n"
                            "WHITE_AREA=@Rect(61 47 199 149)\n\n[SYSTEM]\nCROSS=1\nDEVICE_NO=1\nDISP_MODE=1\nEXPOSURE=12.5\n"
                            "EXPOSURE_AUTO=0\nFPS=15\nGAIN=64\nLARGE_VALUE=1\nPIXEL_FORMAT=MJPG\nSCALE=1.3\nUSE_VIDEO_FILE=0\nVIDEO_FILE=\n"
                            "VIDEO_LOOP=1\nWINDOW=120 80 1600 1000 1\nX_SIZE=640\nY_SIZE=480\n";

// The camera controls fullFile holds.
CameraControls fullControls()
{
    // Exposure, gain, automatic exposure and format all differ from what load() falls back to (10
    // ms, -1, on and Auto), so a control that was not read cannot pass for one that was.
    CameraControls c;
    c.autoExposure = false;
    c.exposureMs = 12.5;
    c.gain = 64;
    c.format = CameraControls::Mjpg;
    return c;
}

} // namespace

// Qt Test runs a test's _data() function first, then the test once for each row, with cleanup()
// after each run. The object lives through all of them, and so does its temporary folder.
class SettingsFileTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Lumivex.ini"); }
    // Hidden entries are listed too, so that a leftover temporary file whose name begins with a
    // dot is seen by saveLeavesOnlyTheFile() and removed by cleanup().
    QStringList folder() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

private slots:
    // Empties the folder after every row, since the next one expects to find only what it writes
    // itself; the row "no file" would otherwise read its predecessor's settings.
    void cleanup()
    {
        for (const QString &name : folder()) {
            const QString p = dir.filePath(name);
            // lockedPreset() leaves a read-only file behind, and some platforms refuse to delete
            // one. The execute bit is for directories, which cannot be entered, and so not
            // emptied, without it.
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (QFileInfo(p).isDir())
                QDir(p).removeRecursively();
            else
                QFile::remove(p);
        }
    }

    // Values compare by one tie() of their members: one left out of it
    // would make a change of it unseen, and the window would never save it.
    void oneComparisonOfEveryMember()
    {
        using Values = SettingsFile::Values;
        // Both counts are constants, so a member missing from tie() already stops the build at the
        // static_assert. The QCOMPARE after it repeats the check at run time, which gives the test
        // something to report.
        constexpr std::size_t members = FieldCount::of<Values>();
        constexpr std::size_t compared = std::tuple_size_v<decltype(std::declval<const Values &>().tie())>;
        static_assert(members == compared, "a member of SettingsFile::Values is missing from its tie()");
        QCOMPARE(compared, members);
    }

    // The rows are the 640 x 480 areas scaled by width and height separately, with halves rounded
    // up. On 320 x 240 the top 45 becomes 22.5 and so 23; on 1920 x 1080 the factors are 3 and
    // 2.25, so the left edge 60 becomes 180, the top 45 becomes 101.25 and so 101, and the height
    // 150 becomes 337.5 and so 338.
    void defaultAreas_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("white");
        QTest::addColumn<QRect>("black");
        QTest::addColumn<QRect>("measure");
        QTest::newRow("640 x 480") << QSize(640, 480) << QRect(60, 45, 200, 150) << QRect(380, 45, 200, 150)
                                   << QRect(220, 285, 200, 150);
        QTest::newRow("1280 x 960") << QSize(1280, 960) << QRect(120, 90, 400, 300) << QRect(760, 90, 400, 300)
                                    << QRect(440, 570, 400, 300);
        QTest::newRow("320 x 240") << QSize(320, 240) << QRect(30, 23, 100, 75) << QRect(190, 23, 100, 75)
                                   << QRect(110, 143, 100, 75);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QRect(180, 101, 600, 338)
                                     << QRect(1140, 101, 600, 338) << QRect(660, 641, 600, 338);
    }

    // The same parts of the picture on every frame size.
    void defaultAreas()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, white);
        QFETCH(QRect, black);
        QFETCH(QRect, measure);
        const AreaSet a = defaultChartAreas(frame);
        QCOMPARE(a.white.rect, white);
        QCOMPARE(a.black.rect, black);
        QCOMPARE(a.measures.size(), 1);
        QCOMPARE(a.measures[0].place.rect, measure);
        // Checked apart from the exact numbers: rounding up must not push an area over the
        // picture's edge, whatever the expected rectangles say.
        const QRect picture(QPoint(0, 0), frame);
        QVERIFY(picture.contains(a.white.rect) && picture.contains(a.black.rect)
                && picture.contains(a.measures[0].place.rect));
    }

    // A tolerance of 0 belongs to the sizes that are 2 and 4 times 640 x 480, where each
    // coordinate has an exact counterpart. At 800 x 600 the factor is 1.25: 61 becomes 76.25,
    // which no whole pixel can hold, so the way back may be off by one.
    void scaledAreaRoundTrip_data()
    {
        QTest::addColumn<QSize>("other");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("1280 x 960") << QSize(1280, 960) << 0;
        QTest::newRow("800 x 600") << QSize(800, 600) << 1;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 1;
        QTest::newRow("1024 x 768") << QSize(1024, 768) << 1;
        QTest::newRow("2560 x 1920") << QSize(2560, 1920) << 0;
    }

    // 640 x 480 to another size and back: within a pixel, exact for whole
    // ratios; the area stays on the picture throughout.
    void scaledAreaRoundTrip()
    {
        QFETCH(QSize, other);
        QFETCH(int, tolerance);
        const QSize base(640, 480);
        // Besides three ordinary areas these are the edge cases: the first corner, the last corner
        // (631 + 9 = 640 and 471 + 9 = 480, so it touches the last pixels) and the whole picture.
        // Those are the ones a rounding error would push outside.
        for (const QRect &area : {QRect(61, 47, 199, 149), QRect(383, 44, 201, 151), QRect(221, 283, 197, 153),
                                  QRect(0, 0, 9, 9), QRect(631, 471, 9, 9), QRect(0, 0, 640, 480)}) {
            const QRect there = SettingsFile::scaledArea(area, base, other);
            QVERIFY(QRect(QPoint(0, 0), other).contains(there));
            const QRect back = SettingsFile::scaledArea(there, other, base);
            // All four edges are compared rather than position and size, so an area that kept its
            // place but grew or shrank by more than the tolerance fails too.
            for (int d : {back.left() - area.left(), back.top() - area.top(), back.right() - area.right(),
                          back.bottom() - area.bottom()})
                QVERIFY2(qAbs(d) <= tolerance, qPrintable(QString("%1 -> %2 -> %3").arg(QVariant(area).toString(),
                                                                                          QVariant(there).toString(),
                                                                                          QVariant(back).toString())));
        }
    }

    // Each row gives the bytes of a file and three results. A key is rejected when its value could
    // not be used as it stands. The file is complete when it already holds every required key with
    // the value in use; a missing, rejected or adjusted value makes it false, while a missing
    // optional key does not.
    void load_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<SettingsFile::Values>("expected");
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<bool>("complete");

        // The values load() gives when the file offers nothing: rows with an empty or nearly empty
        // file expect these, changed only where the file says so.
        const SettingsFile::Values defaults;
        const QRect w(61, 47, 199, 149), b(383, 44, 201, 151), m(221, 283, 197, 153);
        SettingsFile::Values full = values(1, 640, 480, 15, 1.3, 1, w, b, m);
        full.controls = fullControls();
        full.largeValue = true;
        full.window = QRect(120, 80, 1600, 1000);
        full.maximised = true;
        // The values are taken by copy, so each row changes its own and `full` stays as it is for
        // the rows that follow.
        const auto with = [](SettingsFile::Values v, auto change) {
            change(v);
            return v;
        };
        // Works on a copy of the file and replaces every occurrence of the text. The text must
        // therefore be specific enough: "AREA=" alone would also hit BLACK_AREA and WHITE_AREA,
        // which is why the rows name the whole rectangle. A text that is not found leaves the file
        // unchanged, and the row would then test fullFile itself.
        const auto replaced = [](QByteArray ini, const char *from, const char *to) { return ini.replace(from, to); };

        // A null array, not merely an empty one: load() writes no file for it, so this row covers
        // a first start.
        QTest::newRow("no file") << QByteArray() << defaults << QStringList() << false;
        // As an editor saves an emptied file: no damage, nothing kept aside.
        QTest::newRow("only a byte order mark") << QByteArray("\xef\xbb\xbf\r\n") << defaults << QStringList() << false;
        QTest::newRow("every key") << fullFile << full << QStringList() << true;
        QTest::newRow("CR LF line ends") << QByteArray(fullFile).replace("\n", "\r\n") << full << QStringList() << true;
        // In QSettings' format @Variant introduces a serialised value. The area's key is rejected
        // and the area falls back to its default for 640 x 480, while the other keys of the file
        // are still used.
        QTest::newRow("a variant that would allocate gigabytes")
            << replaced(fullFile, "AREA=@Rect(221 283 197 153)", "AREA=@Variant(\\0\\0\\0\\x0b\\x3b\\x9a\\xca\\0)")
            << with(full, [](auto &v) { v.areas.measures[0].place.rect = QRect(220, 285, 200, 150); }) << QStringList{"MTF/AREA"}
            << false;
        QTest::newRow("the variant as the whole file")
            << QByteArray("[MTF]\nAREA=@Variant(\\0\\0\\0\\x0b\\x3b\\x9a\\xca\\0)\n") << defaults
            << QStringList{"MTF/AREA"} << false;
        // The default width is 640, the same as in fullFile, so the expected values do not change;
        // that the key was refused shows in the rejected keys and the completeness only. The rows
        // for other bad widths work the same way.
        QTest::newRow("empty value") << replaced(fullFile, "X_SIZE=640", "X_SIZE=")
                                     << full << QStringList{"SYSTEM/X_SIZE"} << false;
        QTest::newRow("not a number") << replaced(fullFile, "FPS=15", "FPS=fast")
                                      << with(full, [](auto &v) { v.frameRate = 30; }) << QStringList{"SYSTEM/FPS"}
                                      << false;
        // A whole number is required: 15.5 is not cut to 15 but refused, and the rate becomes the
        // default 30.
        QTest::newRow("a fraction for an int") << replaced(fullFile, "FPS=15", "FPS=15.5")
                                               << with(full, [](auto &v) { v.frameRate = 30; })
                                               << QStringList{"SYSTEM/FPS"} << false;
        QTest::newRow("a rectangle for an int") << replaced(fullFile, "DEVICE_NO=1", "DEVICE_NO=@Rect(1 2 3 4)")
                                                << with(full, [](auto &v) { v.deviceNo = 0; })
                                                << QStringList{"SYSTEM/DEVICE_NO"} << false;
        // The search text begins with a line break because "VIDEO_FILE=" is also part of
        // USE_VIDEO_FILE. The file name is quoted because a bare comma would make it a list.
        QTest::newRow("video file played once")
            << replaced(replaced(replaced(fullFile, "\nVIDEO_FILE=", "\nVIDEO_FILE=\"/films/sweep 1,2.avi\""),
                                 "VIDEO_LOOP=1", "VIDEO_LOOP=0"),
                        "USE_VIDEO_FILE=0", "USE_VIDEO_FILE=1")
            << with(full, [](auto &v) {
                   v.videoFile = QStringLiteral("/films/sweep 1,2.avi");
                   v.videoLoop = false;
                   v.useVideoFile = true;
               })
            << QStringList() << true;
        // A rule across two keys: USE_VIDEO_FILE=1 is a valid value by itself, but it is rejected,
        // and stays off, while VIDEO_FILE is empty.
        QTest::newRow("video file to play but none named")
            << replaced(fullFile, "USE_VIDEO_FILE=0", "USE_VIDEO_FILE=1") << full
            << QStringList{"SYSTEM/USE_VIDEO_FILE"} << false;
        // An unquoted comma makes a list in QSettings' format. Neither part is taken as the name:
        // the key is rejected and the file name stays empty.
        QTest::newRow("video file as a list") << replaced(fullFile, "\nVIDEO_FILE=", "\nVIDEO_FILE=a.avi, b.avi") << full
                                              << QStringList{"SYSTEM/VIDEO_FILE"} << false;
        QTest::newRow("large value 2") << replaced(fullFile, "LARGE_VALUE=1", "LARGE_VALUE=2")
                                       << with(full, [](auto &v) { v.largeValue = false; })
                                       << QStringList{"SYSTEM/LARGE_VALUE"} << false;
        // Earlier versions kept the cross-hair; its key is no setting now.
        QTest::newRow("cross yes") << replaced(fullFile, "CROSS=1", "CROSS=yes") << full << QStringList() << true;
        QTest::newRow("video loop 2") << replaced(fullFile, "VIDEO_LOOP=1", "VIDEO_LOOP=2") << full
                                      << QStringList{"SYSTEM/VIDEO_LOOP"} << false;
        // Negative device numbers are accepted as written, here and in the next row: neither is
        // rejected and the file counts as complete.
        QTest::newRow("no camera") << replaced(fullFile, "DEVICE_NO=1", "DEVICE_NO=-1")
                                   << with(full, [](auto &v) { v.deviceNo = -1; }) << QStringList() << true;
        QTest::newRow("device below -1") << replaced(fullFile, "DEVICE_NO=1", "DEVICE_NO=-3")
                                         << with(full, [](auto &v) { v.deviceNo = -3; }) << QStringList() << true;
        QTest::newRow("width 0") << replaced(fullFile, "X_SIZE=640", "X_SIZE=0") << full
                                 << QStringList{"SYSTEM/X_SIZE"} << false;
        // This width fits an int and is refused for its size alone; the one in the next row does
        // not fit an int at all. Both must end at 640.
        QTest::newRow("width absurd") << replaced(fullFile, "X_SIZE=640", "X_SIZE=100000000") << full
                                      << QStringList{"SYSTEM/X_SIZE"} << false;
        QTest::newRow("width beyond int") << replaced(fullFile, "X_SIZE=640", "X_SIZE=99999999999999999999") << full
                                          << QStringList{"SYSTEM/X_SIZE"} << false;
        QTest::newRow("fps 0") << replaced(fullFile, "FPS=15", "FPS=0")
                               << with(full, [](auto &v) { v.frameRate = 30; }) << QStringList{"SYSTEM/FPS"} << false;
        QTest::newRow("display mode 7") << replaced(fullFile, "DISP_MODE=1", "DISP_MODE=7")
                                        << with(full, [](auto &v) { v.displayMode = 0; })
                                        << QStringList{"SYSTEM/DISP_MODE"} << false;
        // A zoom a hair away from a step is set to the step itself, exactly 1.3 here. The key is
        // not rejected, but the file is not complete, since it holds another number than the one
        // in use.
        QTest::newRow("a sum of zoom steps") << replaced(fullFile, "SCALE=1.3", "SCALE=1.3000000000000003") << full
                                             << QStringList() << false;
        QTest::newRow("zoom 0.9999999999999983") << replaced(fullFile, "SCALE=1.3", "SCALE=0.9999999999999983")
                                                 << with(full, [](auto &v) { v.scale = 1.0; }) << QStringList()
                                                 << false;
        // A zoom beyond the range is brought to its nearer end: 5 becomes 3.0, and 0.05 becomes
        // 0.2 in the next row. Neither is rejected.
        QTest::newRow("zoom 5") << replaced(fullFile, "SCALE=1.3", "SCALE=5")
                                << with(full, [](auto &v) { v.scale = 3.0; }) << QStringList() << false;
        QTest::newRow("zoom 0.05") << replaced(fullFile, "SCALE=1.3", "SCALE=0.05")
                                   << with(full, [](auto &v) { v.scale = 0.2; }) << QStringList() << false;
        // These have no nearest usable zoom, so unlike 5 or 0.05 they are rejected and the zoom
        // becomes 1.0. "nan" and "inf" matter because a conversion to double can accept them as
        // numbers.
        for (const char *bad : {"0", "-2", "nan", "inf", "x"})
            QTest::newRow(QByteArray("zoom ") + bad)
                << replaced(fullFile, "SCALE=1.3", QByteArray("SCALE=") + bad)
                << with(full, [](auto &v) { v.scale = 1.0; }) << QStringList{"SYSTEM/SCALE"} << false;
        // The part on the picture is kept: 640 - 600 leaves a width of 40 and 480 - 400 a height
        // of 80. The key is reported all the same, because the area in use is not the one written.
        QTest::newRow("area reaching past the frame is cut to it")
            << replaced(fullFile, "WHITE_AREA=@Rect(61 47 199 149)", "WHITE_AREA=@Rect(600 400 100 100)")
            << with(full, [](auto &v) { v.areas.white.rect = QRect(600, 400, 40, 80); }) << QStringList{"MTF/WHITE_AREA"}
            << false;
        // 630 + 10 = 640 and 470 + 10 = 480, so the area ends exactly with the picture. It must be
        // taken unchanged; an off-by-one in the bounds check would cut or refuse it.
        QTest::newRow("area on the frame's last pixels")
            << replaced(fullFile, "WHITE_AREA=@Rect(61 47 199 149)", "WHITE_AREA=@Rect(630 470 10 10)")
            << with(full, [](auto &v) { v.areas.white.rect = QRect(630, 470, 10, 10); }) << QStringList() << true;
        // Nothing of this area lies on the picture, so there is nothing to cut it to and the
        // default area takes its place.
        QTest::newRow("area outside the frame")
            << replaced(fullFile, "WHITE_AREA=@Rect(61 47 199 149)", "WHITE_AREA=@Rect(100000 5 10 10)")
            << with(full, [](auto &v) { v.areas.white.rect = QRect(60, 45, 200, 150); })
            << QStringList{"MTF/WHITE_AREA"} << false;
        QTest::newRow("area without size")
            << replaced(fullFile, "BLACK_AREA=@Rect(383 44 201 151)", "BLACK_AREA=@Rect(-500 -500 -20 -30)")
            << with(full, [](auto &v) { v.areas.black.rect = QRect(380, 45, 200, 150); })
            << QStringList{"MTF/BLACK_AREA"} << false;
        // Left edge plus width is 4000000000, beyond the largest int of 2147483647. A bounds check
        // that added them as ints would overflow; the area has to be recognised as outside and
        // replaced by the default.
        QTest::newRow("area near the int limit")
            << replaced(fullFile, "AREA=@Rect(221 283 197 153)", "AREA=@Rect(2000000000 2000000000 2000000000 2000000000)")
            << with(full, [](auto &v) { v.areas.measures[0].place.rect = QRect(220, 285, 200, 150); }) << QStringList{"MTF/AREA"}
            << false;
        QTest::newRow("area garbage")
            << replaced(fullFile, "AREA=@Rect(221 283 197 153)", "AREA=@Rect(a b c d)")
            << with(full, [](auto &v) { v.areas.measures[0].place.rect = QRect(220, 285, 200, 150); }) << QStringList{"MTF/AREA"}
            << false;
        // The default areas follow the frame size the file gives, not 640 x 480, so the size must
        // be known before they are filled in: white is at 120, 90 with 400 x 300 here. Missing
        // keys leave the file incomplete but are not rejected.
        QTest::newRow("missing areas on 1280 x 960")
            << QByteArray("[SYSTEM]\nX_SIZE=1280\nY_SIZE=960\n")
            << with(defaults, [](auto &v) {
                   v.frameWidth = 1280;
                   v.frameHeight = 960;
                   v.areas = defaultChartAreas(QSize(1280, 960));
               })
            << QStringList() << false;
        // A known key name in another group is no setting: the width stays at its default, and the
        // key is not reported either.
        QTest::newRow("key in the wrong group") << QByteArray("[MTF]\nX_SIZE=800\n") << defaults << QStringList()
                                                << false;
        // Each camera control falls back on its own.
        QTest::newRow("exposure 0") << replaced(fullFile, "EXPOSURE=12.5", "EXPOSURE=0")
                                    << with(full, [](auto &v) { v.controls.exposureMs = 10; })
                                    << QStringList{"SYSTEM/EXPOSURE"} << false;
        // Just under the limit of 0.1 and still refused. Unlike the zoom, an exposure out of range
        // is not moved to the nearest limit but replaced by the default of 10.
        QTest::newRow("exposure just below the shortest") << replaced(fullFile, "EXPOSURE=12.5", "EXPOSURE=0.09999")
                                                          << with(full, [](auto &v) { v.controls.exposureMs = 10; })
                                                          << QStringList{"SYSTEM/EXPOSURE"} << false;
        QTest::newRow("exposure the shortest") << replaced(fullFile, "EXPOSURE=12.5", "EXPOSURE=0.1")
                                               << with(full, [](auto &v) { v.controls.exposureMs = 0.1; })
                                               << QStringList() << true;
        QTest::newRow("exposure the longest") << replaced(fullFile, "EXPOSURE=12.5", "EXPOSURE=1000")
                                              << with(full, [](auto &v) { v.controls.exposureMs = 1000; })
                                              << QStringList() << true;
        for (const char *bad : {"1000.5", "-3", "nan", "inf", "long"})
            QTest::newRow(QByteArray("exposure ") + bad)
                << replaced(fullFile, "EXPOSURE=12.5", QByteArray("EXPOSURE=") + bad)
                << with(full, [](auto &v) { v.controls.exposureMs = 10; }) << QStringList{"SYSTEM/EXPOSURE"} << false;
        // The file has automatic exposure off, so the fallback to on is visible. A 2 counts
        // neither as on nor as off.
        QTest::newRow("exposure auto 2") << replaced(fullFile, "EXPOSURE_AUTO=0", "EXPOSURE_AUTO=2")
                                         << with(full, [](auto &v) { v.controls.autoExposure = true; })
                                         << QStringList{"SYSTEM/EXPOSURE_AUTO"} << false;
        QTest::newRow("exposure auto 1") << replaced(fullFile, "EXPOSURE_AUTO=0", "EXPOSURE_AUTO=1")
                                         << with(full, [](auto &v) { v.controls.autoExposure = true; })
                                         << QStringList() << true;
        QTest::newRow("gain the camera's own") << replaced(fullFile, "GAIN=64", "GAIN=-1")
                                               << with(full, [](auto &v) { v.controls.gain = -1; })
                                               << QStringList() << true;
        QTest::newRow("gain the highest") << replaced(fullFile, "GAIN=64", "GAIN=10000")
                                          << with(full, [](auto &v) { v.controls.gain = 10000; })
                                          << QStringList() << true;
        // -2 ends at the same gain as the accepted -1, and only the rejected key tells them apart.
        // 10001 is one above the highest gain, and 6.5 is not cut to 6.
        for (const char *bad : {"-2", "10001", "6.5", "high"})
            QTest::newRow(QByteArray("gain ") + bad)
                << replaced(fullFile, "GAIN=64", QByteArray("GAIN=") + bad)
                << with(full, [](auto &v) { v.controls.gain = -1; }) << QStringList{"SYSTEM/GAIN"} << false;
        QTest::newRow("pixel format YUYV") << replaced(fullFile, "PIXEL_FORMAT=MJPG", "PIXEL_FORMAT=YUYV")
                                           << with(full, [](auto &v) { v.controls.format = CameraControls::Yuyv; })
                                           << QStringList() << true;
        QTest::newRow("pixel format AUTO") << replaced(fullFile, "PIXEL_FORMAT=MJPG", "PIXEL_FORMAT=AUTO")
                                           << with(full, [](auto &v) { v.controls.format = CameraControls::Auto; })
                                           << QStringList() << true;
        // Format names are matched with their case, so "mjpg" is refused although "MJPG" is good.
        // An empty value is refused too; its row is named "empty" so that it can be told apart in
        // the output.
        for (const char *bad : {"mjpg", "H264", ""})
            QTest::newRow(QByteArray("pixel format ") + (*bad ? bad : "empty"))
                << replaced(fullFile, "PIXEL_FORMAT=MJPG", QByteArray("PIXEL_FORMAT=") + bad)
                << with(full, [](auto &v) { v.controls.format = CameraControls::Auto; })
                << QStringList{"SYSTEM/PIXEL_FORMAT"} << false;
        // The window's place: five whole numbers in a screen's range, or
        // empty for none; anything else leaves the window where Qt puts it.
        QTest::newRow("window on a screen to the left")
            << replaced(fullFile, "WINDOW=120 80 1600 1000 1", "WINDOW=-1900 0 1280 800 0")
            << with(full, [](auto &v) { v.window = QRect(-1900, 0, 1280, 800); v.maximised = false; })
            << QStringList() << true;
        QTest::newRow("window empty") << replaced(fullFile, "WINDOW=120 80 1600 1000 1", "WINDOW=")
                                      << with(full, [](auto &v) { v.window = QRect(); v.maximised = false; })
                                      << QStringList() << true;
        // Each text breaks the form in its own way: too few or too many numbers, a width of 0, a
        // negative height, a last number other than 0 or 1, a position or size out of range,
        // letters, commas, which make it a list, and a rectangle. The whole place is dropped each
        // time, the maximised flag with it; no part of it is used.
        for (const char *bad : {"120 80 1600 1000", "120 80 0 1000 0", "120 80 1600 -5 0", "120 80 1600 1000 2",
                                "99999 80 1600 1000 0", "120 80 1600 1000000 0", "a b c d e", "120,80,1600,1000,0",
                                "120 80 1600 1000 0 7", "@Rect(120 80 1600 1000)"})
            QTest::newRow(QByteArray("window ") + bad)
                << replaced(fullFile, "WINDOW=120 80 1600 1000 1", QByteArray("WINDOW=") + bad)
                << with(full, [](auto &v) { v.window = QRect(); v.maximised = false; })
                << QStringList{"SYSTEM/WINDOW"} << false;
        // Optional keys: the pixel pitch (micrometres, 0 unknown) and the
        // read-out's lowest area, each falling back alone.
        QTest::newRow("pixel pitch") << replaced(fullFile, "[SYSTEM]\n", "[SYSTEM]\nPIXEL_PITCH_UM=3.45\n")
                                     << with(full, [](auto &v) { v.pixelPitchUm = 3.45; }) << QStringList() << true;
        // The key is added at the head of the group, since fullFile has no optional keys. That
        // fullFile counts as complete without it shows that it is optional.
        QTest::newRow("show lowest") << replaced(fullFile, "[SYSTEM]\n", "[SYSTEM]\nSHOW_LOWEST=1\n")
                                     << with(full, [](auto &v) { v.showLowest = true; }) << QStringList() << true;
        for (const char *bad : {"-2.2", "100.5", "fine", "nan"})
            QTest::newRow(QByteArray("pixel pitch ") + bad)
                << replaced(fullFile, "[SYSTEM]\n", QByteArray("[SYSTEM]\nPIXEL_PITCH_UM=") + bad + "\n") << full
                << QStringList{"SYSTEM/PIXEL_PITCH_UM"} << false;
        for (const char *bad : {"2", "yes", "0.5"})
            QTest::newRow(QByteArray("show lowest ") + bad)
                << replaced(fullFile, "[SYSTEM]\n", QByteArray("[SYSTEM]\nSHOW_LOWEST=") + bad + "\n") << full
                << QStringList{"SYSTEM/SHOW_LOWEST"} << false;
        // The simulated camera's lens tilt: optional, within half a sweep
        // either way; a file without it has the default tilt.
        for (const auto &[text, tilt] : {std::pair("-1.25", -1.25), std::pair("0", 0.0), std::pair("3", 3.0)})
            QTest::newRow(QByteArray("simulated tilt ") + text)
                << replaced(fullFile, "GAIN=64", QByteArray("GAIN=64\nSIMULATED_TILT=") + text)
                << with(full, [tilt = tilt](auto &v) { v.simulatedTilt = tilt; }) << QStringList() << true;
        // Both limits are tested from just outside or beyond: 3 is accepted above, 3.01 is not.
        // Trailing text as in "0.6s" spoils the whole value, and the tilt in use is then the
        // default one, as in a file without the key.
        for (const char *bad : {"3.01", "-7", "nan", "inf", "0.6s", ""})
            QTest::newRow(QByteArray("simulated tilt ") + (*bad ? bad : "empty"))
                << replaced(fullFile, "GAIN=64", QByteArray("GAIN=64\nSIMULATED_TILT=") + bad) << full
                << QStringList{"SYSTEM/SIMULATED_TILT"} << false;
        // The station's link: optional keys, the password kept as written.
        const QByteArray station = "\n[STATION]\nLISTEN=0.0.0.0:7878\nTOKEN=s3cret\nNAME=line 4\n"
                                   "MQTT=mqtts://broker:8883\nMQTT_USER=st4\nMQTT_PASSWORD=\"p;w=1\"\n"
                                   "MQTT_TOPIC=plant/line4\nMQTT_READINGS_HZ=2.5\nOUTBOX=/var/lib/outbox.db\n";
        // The values are listed in the order of the members of Station. The quotes around the
        // password are needed in the file because a bare semicolon would start a comment; they are
        // not part of the value read.
        QTest::newRow("station") << fullFile + station << with(full, [](auto &v) {
            v.station = {"0.0.0.0:7878", "s3cret", "line 4", "mqtts://broker:8883", "st4", "p;w=1", "plant/line4", 2.5,
                         "/var/lib/outbox.db"};
        }) << QStringList() << true;
        // A bad rate is refused alone, and with no other station key in the file the station
        // equals the default one.
        for (const char *bad : {"-1", "1001", "often", ""})
            QTest::newRow(QByteArray("readings rate ") + (*bad ? bad : "empty"))
                << fullFile + "\n[STATION]\nMQTT_READINGS_HZ=" + bad + "\n" << full
                << QStringList{"STATION/MQTT_READINGS_HZ"} << false;
        // Blanks around the key, the equals sign and the value do not count. The frame rate is
        // read; the file is incomplete because the other required keys are not there, not because
        // of the comments.
        QTest::newRow("comments and blanks") << QByteArray("; a comment\n\n# another\n[SYSTEM]\n  FPS = 20  \n")
                                             << with(defaults, [](auto &v) { v.frameRate = 20; }) << QStringList()
                                             << false;
    }

    // Loads the row's file, compares each member by itself so that a failure names it, then saves
    // the result and reads it back through a second object.
    void load()
    {
        QFETCH(QByteArray, ini);
        QFETCH(SettingsFile::Values, expected);
        QFETCH(QStringList, rejected);
        QFETCH(bool, complete);
        // Null means that no file exists, while an empty but non-null array would be written as an
        // empty file.
        if (!ini.isNull())
            writeFile(path(), ini);
        SettingsFile file(path());
        const SettingsFile::Values v = file.load();
        QCOMPARE(v.deviceNo, expected.deviceNo);
        QCOMPARE(v.frameWidth, expected.frameWidth);
        QCOMPARE(v.frameHeight, expected.frameHeight);
        QCOMPARE(v.frameRate, expected.frameRate);
        // Compared with == because QCOMPARE treats nearly equal doubles as equal:
        // 1.3000000000000003 would pass for 1.3, and the rows about zoom steps would prove
        // nothing.
        QVERIFY2(v.scale == expected.scale, qPrintable(QString::number(v.scale, 'g', 17)));
        QCOMPARE(v.displayMode, expected.displayMode);
        QCOMPARE(v.areas.white.rect, expected.areas.white.rect);
        QCOMPARE(v.areas.black.rect, expected.areas.black.rect);
        QCOMPARE(v.areas.measures[0].place.rect, expected.areas.measures[0].place.rect);
        QCOMPARE(v.controls.autoExposure, expected.controls.autoExposure);
        QCOMPARE(v.controls.exposureMs, expected.controls.exposureMs);
        QCOMPARE(v.controls.gain, expected.controls.gain);
        QCOMPARE(v.controls.format, expected.controls.format);
        QCOMPARE(v.videoFile, expected.videoFile);
        QCOMPARE(v.videoLoop, expected.videoLoop);
        QCOMPARE(v.useVideoFile, expected.useVideoFile);
        QCOMPARE(v.window, expected.window);
        QCOMPARE(v.maximised, expected.maximised);
        QCOMPARE(v.pixelPitchUm, expected.pixelPitchUm);
        QCOMPARE(v.showLowest, expected.showLowest);
        QCOMPARE(v.simulatedTilt, expected.simulatedTilt);
        QVERIFY(v.station == expected.station);
        QCOMPARE(file.rejectedKeys(), rejected);
        QCOMPARE(file.complete(), complete);
        // Bad values cost single keys only. Moving the whole file aside is left to files that
        // cannot be read as settings at all, as in unusableFile().
        QVERIFY(file.keptAsidePath().isEmpty());

        // The values in use reach the file, and read back the same; the
        // cross-hair of earlier versions is gone from it.
        QVERIFY(file.save(v));
        QVERIFY(!readFile(path()).contains("CROSS"));
        // Optional groups and keys are written only when they differ from the default: the tilt
        // here, the whole [STATION] group below. A file that never had them does not gain them by
        // a save.
        QCOMPARE(readFile(path()).contains("SIMULATED_TILT"), v.simulatedTilt != SimulatedCamera::defaultTilt);
        QCOMPARE(readFile(path()).contains("[STATION]"), !(v.station == SettingsFile::Values::Station()));
        // A new object has to take everything from the disk. It must find the file complete even
        // in the rows where the first load did not, since the save put the values in use in place
        // of missing, rejected or adjusted ones.
        SettingsFile again(path());
        QVERIFY(again.load() == v);
        QVERIFY(again.complete());
    }

    // Named, edge and further measurement areas: optional keys, each
    // falling back alone; a file without them is one plain area.
    void measureAreas_data()
    {
        QTest::addColumn<QByteArray>("mtf");
        QTest::addColumn<QStringList>("areas"); // "name kind x y w h", the first area's included
        QTest::addColumn<QStringList>("rejected");

        const QByteArray first = "AREA=@Rect(221 283 197 153)\n";
        QTest::newRow("one plain area") << first << QStringList{"C contrast 221 283 197 153"} << QStringList();
        QTest::newRow("named edge area") << first + "AREA_NAME=Centre\nAREA_KIND=edge\n"
                                         << QStringList{"Centre edge 221 283 197 153"} << QStringList();
        // An area without a name is shown under one chosen by its index in the list, so the second
        // area reads "TL" here. The third has a name and a kind of its own and takes neither from
        // the others.
        QTest::newRow("corners") << first + "AREA_2=@Rect(17 22 121 93)\nAREA_3=@Rect(503 19 118 88)\n"
                                                "AREA_3_NAME=upper right\nAREA_3_KIND=edge\n"
                                 << QStringList{"C contrast 221 283 197 153", "TL contrast 17 22 121 93",
                                                "upper right edge 503 19 118 88"}
                                 << QStringList();
        // Numbers may be skipped: AREA_4 becomes the second area of the list. It is also shown as
        // "TL", although it lies low in the picture, because the shown name depends on the index
        // and not on the place.
        QTest::newRow("a gap in the numbers") << first + "AREA_4=@Rect(17 370 121 93)\n"
                                              << QStringList{"C contrast 221 283 197 153", "TL contrast 17 370 121 93"}
                                              << QStringList();
        // Each bad key is dealt with alone. AREA_2 has no width and AREA_3 is no rectangle, so
        // both are left out; AREA_4 is cut to 640 - 600 = 40 by 480 - 400 = 80 and loses only its
        // name, so it becomes the second area. AREA_10 is not read as an area and therefore not
        // reported. The rejected keys are compared in this order.
        QTest::newRow("hostile values fall back alone")
            << first + "AREA_KIND=sharpest\nAREA_2=@Rect(17 22 0 93)\nAREA_3=@Variant(\\0\\0\\0\\x0b)\n"
                       "AREA_4=@Rect(600 400 121 93)\nAREA_4_NAME=a name far longer than any overlay shows\nAREA_10=@Rect(1 1 5 5)\n"
            << QStringList{"C contrast 221 283 197 153", "TL contrast 600 400 40 80"}
            << QStringList{"MTF/AREA_KIND", "MTF/AREA_2", "MTF/AREA_3", "MTF/AREA_4", "MTF/AREA_4_NAME"};
    }

    void measureAreas()
    {
        QFETCH(QByteArray, mtf);
        QFETCH(QStringList, areas);
        QFETCH(QStringList, rejected);
        // The size and both reference areas are usable, so what is rejected in the MTF group comes
        // from the row's own lines.
        writeFile(path(), "[MTF]\nBLACK_AREA=@Rect(383 44 201 151)\nWHITE_AREA=@Rect(61 47 199 149)\n" + mtf
                              + "\n[SYSTEM]\nX_SIZE=640\nY_SIZE=480\n");
        SettingsFile file(path());
        const SettingsFile::Values v = file.load();
        QStringList got;
        const AreaSet set = v.frameAreas();
        // Each area is turned into one line of text with its name, kind and pixels on 640 x 480,
        // so that a failure shows which area differs and how.
        for (int i = 0; i < set.measures.size(); ++i) {
            const MeasureArea &a = set.measures[i];
            const QRect r = a.place.on(QSize(640, 480));
            got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(a.shownName(i), a.kind == AreaKind::Edge ? "edge" : "contrast")
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        }
        QCOMPARE(got, areas);
        QStringList mtfRejected = file.rejectedKeys().filter("MTF/");
        QCOMPARE(mtfRejected, rejected);

        // Saved and read again, the same areas; one area fewer leaves no key
        // of it behind, and a plain area writes none of the optional keys.
        QVERIFY(file.save(v));
        SettingsFile again(path());
        const SettingsFile::Values back = again.load();
        QVERIFY(back == v);
        // Reduced to one area without a name and of the contrast kind, which is the plain case
        // that needs no optional key. Saving it over the richer file shows that keys of removed
        // areas are deleted and not just left unwritten.
        SettingsFile::Values fewer = back;
        fewer.areas.measures.resize(1);
        fewer.areas.measures[0].name.clear();
        fewer.areas.measures[0].kind = AreaKind::Contrast;
        QVERIFY(again.save(fewer));
        QSettings written(path(), QSettings::IniFormat);
        written.beginGroup("MTF");
        // The pattern is tied to the start of the key, so WHITE_AREA and BLACK_AREA do not match,
        // and neither does AREA_10, which is not one of the program's keys.
        QCOMPARE(written.childKeys().filter(QRegularExpression("^AREA_([2-9]|NAME|KIND)")), QStringList());
        QVERIFY(written.childKeys().contains("AREA"));
    }

    // What QSettings itself writes for the same values, byte for byte, and
    // what it reads back from our file.
    void sameFormatAsQSettings()
    {
        // The white area begins at -60, outside the picture. save() writes it as given; cutting to
        // the frame belongs to load(), so the rectangle is expected unchanged in the file.
        SettingsFile::Values v = values(2, 1280, 960, 60, 1.3, 1, QRect(-60, 45, 200, 150),
                                        QRect(380, 45, 200, 150), QRect(220, 285, 200, 150));
        v.controls = fullControls();
        v.controls.exposureMs = 16.6; // no exact double
        // The name has letters beyond ASCII, a blank and a semicolon, so both the escapes and the
        // quotes of the format are needed to write it.
        v.videoFile = QStringLiteral("/home/j\u00f6rg/Sch\u00e4rfe; take 2.avi");
        v.videoLoop = false;
        v.useVideoFile = true;
        v.largeValue = true;
        v.window = QRect(-1200, 30, 1600, 1000);
        QVERIFY(SettingsFile(path()).save(v));

        const QString other = dir.filePath("other.ini");
        {
            // QSettings writes to disk at the latest when it is destroyed, so the block must end
            // before the file is compared.
            QSettings settings(other, QSettings::IniFormat);
            settings.beginGroup("SYSTEM");
            settings.setValue("DEVICE_NO", QVariant(v.deviceNo));
            settings.setValue("X_SIZE", QVariant(v.frameWidth));
            settings.setValue("Y_SIZE", QVariant(v.frameHeight));
            settings.setValue("FPS", QVariant(v.frameRate));
            settings.setValue("SCALE", QVariant(v.scale));
            settings.setValue("DISP_MODE", QVariant(v.displayMode));
            // Switches are stored as 0 and 1. A bool given to QSettings would be written as a word
            // and the bytes would differ, hence the conversions to int here and below.
            settings.setValue("EXPOSURE_AUTO", QVariant(0));
            settings.setValue("EXPOSURE", QVariant(v.controls.exposureMs));
            settings.setValue("GAIN", QVariant(v.controls.gain));
            settings.setValue("PIXEL_FORMAT", QVariant("MJPG"));
            settings.setValue("VIDEO_FILE", QVariant(v.videoFile));
            settings.setValue("VIDEO_LOOP", QVariant(int(v.videoLoop)));
            settings.setValue("USE_VIDEO_FILE", QVariant(int(v.useVideoFile)));
            settings.setValue("LARGE_VALUE", QVariant(int(v.largeValue)));
            settings.setValue("WINDOW", QVariant("-1200 30 1600 1000 0"));
            settings.endGroup();
            settings.beginGroup("MTF");
            settings.setValue("AREA", QVariant(v.areas.measures[0].place.rect));
            settings.setValue("WHITE_AREA", QVariant(v.areas.white.rect));
            settings.setValue("BLACK_AREA", QVariant(v.areas.black.rect));
            settings.endGroup();
        }
        // The order of the setValue() calls does not matter, since QSettings sorts the keys. The
        // comparison also shows that optional keys left at their defaults, such as the station's,
        // do not appear in our file.
        QCOMPARE(readFile(path()), readFile(other));

        QSettings settings(path(), QSettings::IniFormat);
        QCOMPARE(settings.value("MTF/WHITE_AREA").toRect(), QRect(-60, 45, 200, 150));
        QCOMPARE(settings.value("SYSTEM/SCALE").toDouble(), 1.3);
        QCOMPARE(settings.value("SYSTEM/X_SIZE").toInt(), 1280);
        QCOMPARE(settings.value("SYSTEM/EXPOSURE").toDouble(), 16.6);
        QCOMPARE(settings.value("SYSTEM/PIXEL_FORMAT").toString(), QString("MJPG"));
    }

    // File names spelled as QSettings spells them, and read as it reads them.
    void textAsQSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("/films/sweep.avi");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces at the ends") << QStringLiteral(" take 1.avi ");
        QTest::newRow("list and key signs") << QStringLiteral("a,b;c=d.avi");
        QTest::newRow("quotes and backslashes") << QStringLiteral("C:\\Films\\\"best\".avi");
        QTest::newRow("beyond ASCII") << QStringLiteral("/home/j\u00f6rg/Sch\u00e4rfe \u00b5m \u6d4b.avi");
        // In this format a \x escape runs on through all hex digits that follow. The "1a" after
        // the escaped letter would be read as part of it unless the writer escapes those
        // characters as well.
        QTest::newRow("hex digit after an escape") << QStringLiteral("/tmp/\u00e91a.avi");
        // A leading @ introduces typed values such as @Rect, so text that begins with one has to
        // be marked when written to come back as text.
        QTest::newRow("at sign first") << QStringLiteral("@take.avi");
        QTest::newRow("tab") << QStringLiteral("a\tb.avi");
    }

    void textAsQSettings()
    {
        QFETCH(QString, text);
        const QString other = dir.filePath("other.ini");
        {
            QSettings settings(other, QSettings::IniFormat);
            settings.setValue("SYSTEM/VIDEO_FILE", text);
        }
        // The first line is the [SYSTEM] header, so index 1 is the only key. It is compared with
        // what IniSyntax writes, and then IniSyntax reads QSettings' own spelling back;
        // "VIDEO_FILE=" is 11 characters long.
        const QByteArray line = readFile(other).split('\n').value(1);
        QCOMPARE(line, "VIDEO_FILE=" + IniSyntax::escapedText(text));
        const QVariant back = IniSyntax::value(line.mid(11));
        // The type is checked first because toString() also turns numbers and other types into
        // text, which would hide a value that was read as something else.
        QCOMPARE(back.type(), QVariant::String);
        QCOMPARE(back.toString(), text);
    }

    // Lines as hand-editing leaves them, in every form QSettings reads: the
    // program reads the same value from each. Where QSettings finds no
    // such value (no key, or text that is no number), the program takes
    // its default.
    void readAsQSettingsReads_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("usable"); // to QSettings; else `expected` is the program's default
        // For lines both readers must understand: QSettings has to find the value, and the program
        // has to read the same one.
        const auto row = [](const char *name, const QByteArray &ini, const char *key, const QVariant &expected) {
            QTest::newRow(name) << ini << QString::fromLatin1(key) << expected << true;
        };
        // For lines that give no usable width. The program must then use 640, so the files
        // themselves say 800, which would show at once if it had been read.
        const auto none = [](const char *name, const QByteArray &ini) {
            QTest::newRow(name) << ini << QStringLiteral("SYSTEM/X_SIZE") << QVariant(640) << false;
        };
        const char *width = "SYSTEM/X_SIZE";
        row("a comment after the value", "[SYSTEM]\nX_SIZE=800 ; wide\n", width, 800);
        row("a comment right after it", "[SYSTEM]\nX_SIZE=800;wide\n", width, 800);
        row("a comment after a tab", "[SYSTEM]\nX_SIZE=800\t; wide\n", width, 800);
        row("spaces around =", "[SYSTEM]\nX_SIZE = 800\n", width, 800);
        row("tabs around key and value", "[SYSTEM]\n\tX_SIZE\t=\t800\t\n", width, 800);
        row("indented lines", "  [SYSTEM]\n  X_SIZE=800\n", width, 800);
        row("quoted", "[SYSTEM]\nX_SIZE=\"800\"\n", width, 800);
        row("quoted, then a comment", "[SYSTEM]\nX_SIZE=\"800\" ; wide\n", width, 800);
        row("blanks inside the quotes", "[SYSTEM]\nX_SIZE=\" 800 \"\n", width, 800);
        row("quotes around a part", "[SYSTEM]\nX_SIZE=\"8\"00\n", width, 800);
        // Inside quotes a line break belongs to the value, so the text is "800" and a line break;
        // the conversion to a number ignores white space at the ends. In the next row the quote
        // runs on to the end of the file.
        row("a quote closed on the next line", "[SYSTEM]\nX_SIZE=\"800\n\"\n", width, 800);
        row("a quote never closed", "[SYSTEM]\nX_SIZE=\"800\n", width, 800);
        // A backslash at the end of a line joins it to the next, giving "8" + "00". The indent of
        // the next line would stay in the value, which is why the row with an indented "00"
        // further down is no number.
        row("a line continued", "[SYSTEM]\nX_SIZE=8\\\n00\n", width, 800);
        row("a line continued, CR LF", "[SYSTEM]\r\nX_SIZE=8\\\r\n00\r\n", width, 800);
        row("hex escapes", "[SYSTEM]\nX_SIZE=\\x38\\x30\\x30\n", width, 800);
        row("octal escapes", "[SYSTEM]\nX_SIZE=\\070\\060\\060\n", width, 800);
        // Keys and section names use % and two hex digits where values use a backslash: %5F is the
        // underscore, and %54 in the next row is the T of SYSTEM.
        row("an escape in the key", "[SYSTEM]\nX%5FSIZE=800\n", width, 800);
        row("an escape in the section", "[SYS%54EM]\nX_SIZE=800\n", width, 800);
        row("blanks in the brackets", "[ SYSTEM ]\nX_SIZE=800\n", width, 800);
        row("a comment after the section", "[SYSTEM] ; the camera\nX_SIZE=800\n", width, 800);
        row("a byte order mark", "\xef\xbb\xbf[SYSTEM]\nX_SIZE=800\n", width, 800);
        row("CR line ends", "[SYSTEM]\rX_SIZE=800\r", width, 800);
        row("a key given twice: the last", "[SYSTEM]\nX_SIZE=640\nX_SIZE=800\n", width, 800);
        row("a section given twice", "[SYSTEM]\nX_SIZE=640\n[MTF]\nAREA=@Rect(1 2 3 4)\n[SYSTEM]\nX_SIZE=800\n",
            width, 800);
        row("a line that is no setting", "[SYSTEM]\nwide frames\nX_SIZE=800\n", width, 800);
        // If the backslash joined the lines here as it does in a value, the good line below would
        // vanish into the comment and the width would be 640.
        row("a comment does not continue", "[SYSTEM]\n; X_SIZE=8\\\nX_SIZE=800\n", width, 800);
        row("a sign and a leading zero", "[SYSTEM]\nX_SIZE=+0800\n", width, 800);
        row("a byte array", "[SYSTEM]\nX_SIZE=@ByteArray(800)\n", width, 800);
        row("a string", "[SYSTEM]\nX_SIZE=@String(800)\n", width, 800);
        row("the simulated camera, noted", "[SYSTEM]\nDEVICE_NO=1000 ; simulated\n", "SYSTEM/DEVICE_NO", 1000);
        row("display mode, then a comment", "[SYSTEM]\nDISP_MODE=1;colour\n", "SYSTEM/DISP_MODE", 1);
        row("a zoom, then a comment", "[SYSTEM]\nSCALE=1.5 ; 150 %\n", "SYSTEM/SCALE", 1.5);
        row("a zoom quoted with blanks", "[SYSTEM]\nSCALE=\" 1.5 \"\n", "SYSTEM/SCALE", 1.5);
        row("an exposure, quoted", "[SYSTEM]\nEXPOSURE=\"16.6\"\n", "SYSTEM/EXPOSURE", 16.6);
        row("a pixel format, quoted", "[SYSTEM]\nPIXEL_FORMAT=\"MJPG\" ; fast\n", "SYSTEM/PIXEL_FORMAT", "MJPG");
        const QRect bars(221, 283, 197, 153);
        row("an area, then a comment", "[MTF]\nAREA=@Rect(221 283 197 153) ; bars\n", "MTF/AREA", bars);
        row("an area, quoted", "[MTF]\nAREA=\"@Rect(221 283 197 153)\"\n", "MTF/AREA", bars);
        row("an area with a sign", "[MTF]\nAREA=@Rect(+221 283 197 153)\n", "MTF/AREA", bars);
        row("an area continued", "[MTF]\nAREA=@Rect(221 283\\\n 197 153)\n", "MTF/AREA", bars);
        const char *film = "SYSTEM/VIDEO_FILE";
        row("a file name, quoted, then a comment", "[SYSTEM]\nVIDEO_FILE=\"/films/take 1.avi\" ; best\n", film,
            "/films/take 1.avi");
        row("a file name beginning with @", "[SYSTEM]\nVIDEO_FILE=@take.avi\n", film, "@take.avi");
        // Without a byte order mark bytes above 127 are taken as Latin-1, so the single byte F6 is
        // the letter ö. With the mark, as in the next row, the same letter is read from its two
        // UTF-8 bytes.
        row("a file name in Latin-1", "[SYSTEM]\nVIDEO_FILE=/films/j\xf6rg.avi\n", film,
            QStringLiteral("/films/j\u00f6rg.avi"));
        row("a file name in UTF-8 after a byte order mark",
            "\xef\xbb\xbf[SYSTEM]\nVIDEO_FILE=/films/j\xc3\xb6rg.avi\n", film, QStringLiteral("/films/j\u00f6rg.avi"));
        row("a file name with escapes", "[SYSTEM]\nVIDEO_FILE=/films/\\x4e2d\\x6587.avi\n", film,
            QStringLiteral("/films/\u4e2d\u6587.avi"));

        none("a section in lower case", "[system]\nX_SIZE=800\n");
        none("a key in lower case", "[SYSTEM]\nx_size=800\n");
        none("a '#' before the key", "[SYSTEM]\n#X_SIZE=800\n");
        none("an escaped =", "[SYSTEM]\nX_SIZE\\=800\n");
        none("the group in the key", "[General]\nSYSTEM\\X_SIZE=800\n");
        none("a comment inside quotes", "[SYSTEM]\nX_SIZE=\"800 ; wide\"\n");
        // Only a semicolon starts a comment after a value. The '#' and the word behind it stay in
        // the text, which is then no number.
        none("a '#' comment after the value", "[SYSTEM]\nX_SIZE=800 # wide\n");
        none("a list", "[SYSTEM]\nX_SIZE=800, 600\n");
        none("a blank between quoted parts", "[SYSTEM]\nX_SIZE=8 \"00\"\n");
        none("a continued line's indent", "[SYSTEM]\nX_SIZE=8\\\n  00\n");
        // The quote opened on the first line closes only at the end of the second, so X_SIZE holds
        // both lines as text and no Y_SIZE is set.
        none("a quote over the next key", "[SYSTEM]\nX_SIZE=\"800\nY_SIZE=600\"\n");
    }

    void readAsQSettingsReads()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(bool, usable);
        // A file of its own for each row: QSettings keeps the files it has
        // read, and can miss a rewrite of the same size within a second.
        static int rows = 0;
        const QString file = dir.filePath(QString("row%1.ini").arg(++rows));
        writeFile(file, ini);

        QSettings settings(file, QSettings::IniFormat);
        QVariant theirs = settings.value(key);
        // A missing key gives an invalid value and is not converted. Otherwise convert() changes
        // the variant in place to the expected type, so the comparison below is between values of
        // one type.
        QCOMPARE(theirs.isValid() && theirs.convert(expected.userType()), usable);
        if (usable)
            QCOMPARE(theirs, expected);

        SettingsFile ours(file);
        const SettingsFile::Values v = ours.load();
        // The program's values under the names of their keys, so that one comparison serves rows
        // about different settings. A row about another key needs an entry here, or it would be
        // compared with an invalid value.
        const QMap<QString, QVariant> read{
            {"SYSTEM/X_SIZE", v.frameWidth},
            {"SYSTEM/DEVICE_NO", v.deviceNo},
            {"SYSTEM/DISP_MODE", v.displayMode},
            {"SYSTEM/SCALE", v.scale},
            {"SYSTEM/EXPOSURE", v.controls.exposureMs},
            {"SYSTEM/PIXEL_FORMAT", CameraControls::formatName(v.controls.format).toUpper()},
            {"MTF/AREA", v.areas.measures[0].place.rect},
            {"SYSTEM/VIDEO_FILE", v.videoFile},
        };
        QCOMPARE(read.value(key), expected);
        // A readable key must not be rejected. An unusable one is rejected only if the file really
        // holds it: "800 # wide" is reported, while "x_size" in lower case is another key and
        // X_SIZE counts as missing. X_SIZE can be fixed here because none() uses no other key.
        QCOMPARE(ours.rejectedKeys().contains(key), usable ? false : ours.holds("SYSTEM", "X_SIZE"));
    }

    // Keys of other versions or other programs stay, including the ones
    // that were not usable for this program's keys.
    void unknownKeysKept()
    {
        // Holds keys outside the program's own: one above all groups, one of its names in the
        // wrong group, another program's group with a comment, an escaped blank and a continued
        // line, and a group with an escaped letter. [%General] is how QSettings spells a group
        // really called General, as [General] stands for keys without a group.
        writeFile(path(), "[General]\ntop=1\n\n[MTF]\nX_SIZE=800\nAREA=garbage\n\n[OTHER]\nNAME=a b c ; kept\n"
                          "two%20words=2\nlong=\"a\\\nb\"\n[%General]\nx=7\n[Sch%E4rfe]\nwert=8\n");
        SettingsFile file(path());
        const SettingsFile::Values v = file.load();
        QVERIFY(file.save(v));
        QSettings settings(path(), QSettings::IniFormat);
        QCOMPARE(settings.value("top").toInt(), 1);
        QCOMPARE(settings.value("MTF/X_SIZE").toInt(), 800);
        QCOMPARE(settings.value("OTHER/NAME").toString(), QString("a b c"));
        QCOMPARE(settings.value("OTHER/two words").toInt(), 2);
        QCOMPARE(settings.value("OTHER/long").toString(), QString("ab"));
        QCOMPARE(settings.value("General/x").toInt(), 7);
        QCOMPARE(settings.value(QStringLiteral("Sch\u00e4rfe/wert")).toInt(), 8);
        // AREA is the program's own key, so its unusable text is replaced by the area in use.
        // X_SIZE in the MTF group stayed at 800 above, and the width written under SYSTEM is the
        // default, not taken from it.
        QCOMPARE(settings.value("MTF/AREA").toRect(), QRect(220, 285, 200, 150));
        QCOMPARE(settings.value("SYSTEM/X_SIZE").toInt(), 640);
    }

    void unusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("10 MB") << "big";
        QTest::newRow("binary") << "binary";
        QTest::newRow("no line of settings") << "text";
        QTest::newRow("a directory") << "directory";
    }

    // A file that cannot be read as settings at all is moved aside intact,
    // and the defaults are written in its place.
    void unusableFile()
    {
        QFETCH(QString, kind);
        // The binary content is given with its length, 20 bytes of settings and 3 bytes after
        // them, because a plain C string would end at the zero byte. Its first lines are valid,
        // yet nothing of them may be used: the result must equal the defaults.
        QByteArray content;
        if (kind == "big")
            content = QByteArray(10 * 1024 * 1024, 'x');
        else if (kind == "binary")
            content = QByteArray("[SYSTEM]\nX_SIZE=800\n\0\x01\x02", 23);
        else if (kind == "text")
            content = "this is not\na settings file\n";
        if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("Lumivex.ini"));
            // A file inside the directory shows later that the directory was moved with its
            // content and not emptied or created anew.
            writeFile(path() + "/inside", "kept");
        } else {
            writeFile(path(), content);
        }

        SettingsFile file(path());
        const SettingsFile::Values v = file.load();
        QVERIFY(v == SettingsFile::Values());
        QVERIFY(!file.complete());
        const QString aside = file.keptAsidePath();
        // Only the beginning of the new name is fixed, and the path reported by the object is the
        // one used to look for the old content.
        QVERIFY(aside.startsWith(path() + ".unreadable-"));
        if (kind == "directory")
            QCOMPARE(readFile(aside + "/inside"), QByteArray("kept"));
        else
            QCOMPARE(readFile(aside), content);

        QVERIFY(file.save(v));
        // In the directory row this succeeds only because load() has moved the directory away,
        // which frees the name for a regular file.
        QVERIFY(QFileInfo(path()).isFile());
        SettingsFile again(path());
        QVERIFY(again.load() == v);
        QVERIFY(again.complete());
    }

    // The save replaces the file in one step: no temporary file is left,
    // and a file that is being replaced is never seen half written.
    void saveLeavesOnlyTheFile()
    {
        SettingsFile file(path());
        SettingsFile::Values v = file.load();
        // Repeated saves through one object, each with another frame rate so that each has
        // something new to write. A temporary file left by any of them would show in the folder,
        // and the last rate, 20, must be the one on disk.
        for (int i = 0; i < 20; ++i) {
            v.frameRate = i + 1;
            QVERIFY(file.save(v));
        }
        QCOMPARE(folder(), QStringList{"Lumivex.ini"});
        QCOMPARE(SettingsFile(path()).load().frameRate, 20);
    }

    // A preset beside the program that its user may not write (as an
    // administrator locks it): read, and the user's changes go to the
    // user's own file, which wins from then on; the preset stays as it was.
    void lockedPreset()
    {
        const QString preset = path();
        const QString user = dir.filePath("config/Lumivex/Lumivex.ini");
        writeFile(preset, fullFile);
        QVERIFY(QFile::setPermissions(preset, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        SettingsFile file(preset, user);
        SettingsFile::Values v = file.load();
        QCOMPARE(v.deviceNo, 1);
        QCOMPARE(v.areas.white.rect, QRect(61, 47, 199, 149));
        // Where a save will go is known after loading, before anything is written: the preset
        // supplies the values, and the user's path is the target.
        QCOMPARE(file.writePath(), user);

        v.areas.white.rect = QRect(70, 50, 100, 100);
        v.scale = 2.0;
        QVERIFY(file.save(v));
        QCOMPARE(readFile(preset), fullFile);
        // The folders of the user's path do not exist before this point, so save() must have
        // created them.
        QVERIFY(QFileInfo(user).isFile());

        // A new object with the same two paths, as at the next start. The device number was never
        // changed by the user; it is still 1 because the save wrote the full set of values, those
        // from the preset included.
        SettingsFile next(preset, user);
        const SettingsFile::Values loaded = next.load();
        QCOMPARE(loaded.areas.white.rect, QRect(70, 50, 100, 100));
        QCOMPARE(loaded.scale, 2.0);
        QCOMPARE(loaded.deviceNo, 1);
    }

    // A writable file beside the program is the only one read and written.
    void writablePrimary()
    {
        const QString user = dir.filePath("config/Lumivex.ini");
        writeFile(path(), fullFile);
        QDir().mkpath(dir.filePath("config"));
        // A different rate in the user's file shows which one is read: 15 comes from the writable
        // file beside the program, 5 would come from here. That the user's file exists is not
        // enough for it to win.
        writeFile(user, "[SYSTEM]\nFPS=5\n");
        SettingsFile file(path(), user);
        QCOMPARE(file.load().frameRate, 15);
        QCOMPARE(file.writePath(), path());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
