// lumivex-measure, the real program: its lines, its exit statuses, its end
// when the reader leaves, no display needed, and readings equal to the last
// bit to what the window measures on the same film.

#include "app/MainWindow.h"
#include "tests/support/ReadingsCsv.h"
#include "capture/FocusChart.h"
#include "tests/support/ChartPicture.h"
#include "tests/support/ChartSettings.h"
#include "tests/support/DamagedPicture.h"
#include "capture/SimulatedCamera.h"
#include "session/IniSyntax.h"
#include "session/SettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

namespace {

constexpr int sweepFrames = 40;

// Films the simulated camera's sweep at `size` into an MJPG AVI at `path`,
// every fourth frame, so that the film passes through focus.
bool writeSweep(const QString &path, const QSize &size)
{
    SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
    if (!camera.open(0) || !camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width())
        || !camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height()))
        return false;
    cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 60,
                           cv::Size(size.width(), size.height()));
    if (!writer.isOpened())
        return false;
    cv::Mat frame;
    for (int i = 0; i < sweepFrames * 4; ++i) {
        camera >> frame;
        if (i % 4 == 0)
            writer.write(frame);
    }
    return true;
}


struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result measure(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMIVEX_MEASURE_BINARY), arguments);
    Result r;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        lines << doc.object();
    }
    return lines;
}

} // namespace

class TestMeasure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settingsPath = dir.filePath("Lumivex.ini");
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(chartSettings());
    }

    // Every line is JSON with what a script needs; a reading without a
    // value has null, and the film's frames are counted from 0.
    void linesAreJson()
    {
        const QString film = dir.filePath("sweep.avi");
        QVERIFY(writeSweep(film, QSize(640, 480)));
        const QString offChart = dir.filePath("offchart.ini");
        QFile file(offChart);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(chartSettings(focusChart().whiteArea));
        file.close();

        const Result r = measure({"--settings", settingsPath, film});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = jsonLines(r.out);
        QCOMPARE(lines.size(), sweepFrames);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].value("frame").toInt(-1), i);
            QCOMPARE(lines[i].value("seconds").toDouble(), i / 60.0);
            const QJsonObject area = lines[i].value("areas").toArray().at(0).toObject();
            QCOMPARE(area.value("name").toString(), QString("C"));
            QCOMPARE(area.value("kind").toString(), QString("contrast"));
            QVERIFY(area.value("value").isDouble());
            QCOMPARE(area.value("state").toString(), QString("ok"));
            QCOMPARE(area.value("reason").toString(), QString());
        }
        QVERIFY(!r.out.contains("nan") && !r.out.contains("inf"));

        // The measurement area on the white field holds no bars.
        const QList<QJsonObject> none = jsonLines(measure({"--settings", offChart, "--frames", "2", film}).out);
        QCOMPARE(none.size(), 2);
        const QJsonObject area = none[0].value("areas").toArray().at(0).toObject();
        QVERIFY(area.value("value").isNull());
        QVERIFY(area.value("best").isNull());
        QCOMPARE(area.value("state").toString(), QString("none"));
        QVERIFY(!area.value("reason").toString().isEmpty());
    }

    // Edge areas give MTF50 in cycles per pixel and, with the pixel pitch
    // known, in line pairs per mm; one on a flat field gives none. The
    // simulated chart's squares turn 5 degrees, their sides sharp near the
    // sweep's start.
    void edgeAreas()
    {
        const QString path = dir.filePath("edge.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(chartSettings() + "PIXEL_PITCH_UM=2.2\n[MTF]\nAREA_2=@Rect(31 247 44 64)\nAREA_2_KIND=edge\n"
                                     "AREA_2_NAME=square\nAREA_3=@Rect(90 70 60 60)\nAREA_3_KIND=edge\n");
        file.close();
        const QList<QJsonObject> lines = jsonLines(measure({"--settings", path, "--frames", "3", "simulated"}).out);
        QCOMPARE(lines.size(), 3);
        for (const QJsonObject &line : lines) {
            const QJsonArray areas = line.value("areas").toArray();
            QCOMPARE(areas.size(), 3);
            const QJsonObject edge = areas.at(1).toObject(), flat = areas.at(2).toObject();
            QCOMPARE(edge.value("name").toString(), QString("square"));
            QCOMPARE(edge.value("kind").toString(), QString("edge"));
            const double mtf50 = edge.value("value").toDouble();
            QVERIFY2(mtf50 > 0.15 && mtf50 < 0.5, qPrintable(QString::number(mtf50)));
            QCOMPARE(edge.value("mtf50_lp_mm").toDouble(), mtf50 * 1000.0 / 2.2);
            // The curve falls through one half at MTF50: above it at Nyquist/4
            // when MTF50 lies beyond.
            const double quarter = edge.value("mtf_nyquist_4").toDouble(std::nan(""));
            QVERIFY2(mtf50 > 0.125 ? quarter > 0.5 && quarter <= 1.0 : quarter < 0.5, qPrintable(QString::number(quarter)));
            QVERIFY(flat.value("value").isNull());
            QVERIFY(flat.value("mtf50_lp_mm").isNull());
            QVERIFY(flat.value("mtf_nyquist_4").isNull());
            QCOMPARE(flat.value("reason").toString(), QString("No edge in the edge area"));
            QVERIFY(!areas.at(0).toObject().contains("mtf50_lp_mm"));
            QVERIFY(!areas.at(0).toObject().contains("mtf_nyquist_4"));
            QVERIFY(!edge.contains("curve"));
        }

        // With --curve, the edge area's whole curve from 0 to 0.5 cycles per
        // pixel: 1 at 0, through one half at its MTF50, the Nyquist/4 value
        // at 0.125; none where there is no value.
        const QList<QJsonObject> curved
            = jsonLines(measure({"--settings", path, "--frames", "2", "--curve", "simulated"}).out);
        QCOMPARE(curved.size(), 2);
        for (const QJsonObject &line : curved) {
            const QJsonArray areas = line.value("areas").toArray();
            const QJsonObject edge = areas.at(1).toObject();
            const QJsonArray curve = edge.value("curve").toArray();
            const double step = edge.value("curve_step").toDouble();
            QVERIFY(step > 0);
            QCOMPARE(curve.size(), int(std::lround(0.5 / step)) + 1);
            QCOMPARE(curve.at(0).toDouble(), 1.0);
            const double mtf50 = edge.value("value").toDouble();
            const int below = int(mtf50 / step), above = below + 1;
            QVERIFY(curve.at(below).toDouble() >= 0.5 && curve.at(above).toDouble() <= 0.5);
            QCOMPARE(curve.at(int(std::lround(0.125 / step))).toDouble(), edge.value("mtf_nyquist_4").toDouble());
            QVERIFY(!areas.at(2).toObject().contains("curve"));
            QVERIFY(!areas.at(0).toObject().contains("curve"));
        }
    }

    // The CSV of two areas, the second named in the settings with a comma
    // and quotes: a column for each, the film's frames and their times, the
    // film named on every line, and the same readings as the JSON lines.
    void csvCarriesEveryArea()
    {
        const QString film = dir.filePath("areas.avi");
        QVERIFY(writeSweep(film, QSize(640, 480)));
        const QString name = QStringLiteral("Bars, \"left\"");
        const QString path = dir.filePath("areas.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(chartSettings() + "[MTF]\nAREA_2=@Rect(233 301 117 93)\nAREA_2_NAME=" + IniSyntax::escapedText(name)
                   + "\n");
        file.close();
        const QString csv = dir.filePath("areas.csv");
        const Result r = measure({"--settings", path, "--format", "csv", "--output", csv, film});
        QCOMPARE(r.exitCode, 0);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readLine(), QByteArray("seconds,value,state,reason,best,frame,source_seconds,source,"
                                                "\"Bars, \"\"left\"\" value\",\"Bars, \"\"left\"\" state\","
                                                "\"Bars, \"\"left\"\" reason\",\"Bars, \"\"left\"\" best\","
                                                "nyquist_4,\"Bars, \"\"left\"\" nyquist_4\"\n"));
        written.close();

        QVector<ReadingLog::Entry> rows;
        ReadingsCsv::Facts facts;
        QString error;
        QVERIFY2(ReadingsCsv::read(csv, &rows, &error, &facts), qPrintable(error));
        QCOMPARE(facts.columns, QStringList{name});
        QCOMPARE(facts.source, QFileInfo(film).absoluteFilePath());
        const QList<QJsonObject> lines = jsonLines(measure({"--settings", path, film}).out);
        QCOMPARE(rows.size(), sweepFrames);
        QCOMPARE(lines.size(), sweepFrames);
        int valid = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const ReadingLog::Entry &row = rows[i];
            QCOMPARE(row.frame, qint64(i));
            QCOMPARE(row.sourceSeconds, i / 60.0);
            QCOMPARE(row.further.size(), 1);
            const QJsonArray areas = lines[i].value("areas").toArray();
            const Reading *readings[] = {&row.reading, &row.further[0].reading};
            for (int a = 0; a < 2; ++a) {
                const QJsonObject json = areas.at(a).toObject();
                QCOMPARE(readings[a]->hasValue(), json.value("value").isDouble());
                if (readings[a]->hasValue())
                    QCOMPARE(readings[a]->value, json.value("value").toDouble());
                QCOMPARE(readings[a]->text(), json.value("reason").toString());
                valid += readings[a]->state() == Reading::State::Valid;
            }
            QCOMPARE(row.further[0].best, areas.at(1).toObject().value("best").toDouble(std::nan("")));
        }
        // Both areas lie on the bars: the sweep gives them values.
        QVERIFY2(valid > sweepFrames, qPrintable(QString::number(valid)));
    }

    // The same film in the window and on the command line gives the same
    // doubles, on a film of the settings' size and on one twice as large,
    // whose very first frame is measured with the areas it is shown with.
    void sameValuesAsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640 x 480") << QSize(640, 480);
        QTest::newRow("1280 x 960") << QSize(1280, 960);
    }

    void sameValuesAsTheWindow()
    {
        QFETCH(QSize, size);
        const QString film = dir.filePath(QStringLiteral("sweep-%1.avi").arg(size.width()));
        QVERIFY(writeSweep(film, size));
        const QString windowSettings = dir.filePath(QStringLiteral("window-%1.ini").arg(size.width()));
        QFile::remove(windowSettings);
        QVERIFY(QFile::copy(settingsPath, windowSettings));

        QVector<double> shown;
        {
            MainWindow::setSettingsFilePath(windowSettings);
            MainWindow w;
            QVERIFY(w.playVideoFile(film));
            QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().startsWith("End of"), 20000);
            QCOMPARE(w.readings().size(), qint64(sweepFrames));
            w.readings().forEach([&](const ReadingLog::Entry &e) {
                shown << e.reading.value;
                return true;
            });
            MainWindow::setSettingsFilePath(QString());
        }
        const Result r = measure({"--settings", settingsPath, film});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = jsonLines(r.out);
        QCOMPARE(lines.size(), shown.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QJsonValue value = lines[i].value("areas").toArray().at(0).toObject().value("value");
            QVERIFY2(!std::isnan(shown[i]), qPrintable(QString::number(i)));
            QCOMPARE(value.toDouble(), shown[i]);
        }
    }

    // A recording without --settings is measured with every area of its
    // areas file, names and kinds included, as the window plays it.
    void recordedAreasCarried()
    {
        const QString film = dir.filePath(QStringLiteral("recorded.avi"));
        QVERIFY(writeSweep(film, QSize(640, 480)));
        SettingsFile::Values v;
        v.areas = AreaSet::of(focusChart().whiteArea, focusChart().blackArea, focusChart().measureArea);
        v.areas.measures[0].name = QStringLiteral("Centre");
        MeasureArea corner;
        corner.name = QStringLiteral("Corner");
        corner.kind = AreaKind::Edge;
        corner.place.rect = QRect(23, 29, 67, 53);
        v.areas.measures.append(corner);
        QVERIFY(SettingsFile(SettingsFile::areasFilePath(film)).save(v));

        const Result r = measure({"--frames", "2", film});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = jsonLines(r.out);
        QCOMPARE(lines.size(), 2);
        const QJsonArray areas = lines[0].value("areas").toArray();
        QCOMPARE(areas.size(), 2);
        QCOMPARE(areas[0].toObject().value("name").toString(), QStringLiteral("Centre"));
        QCOMPARE(areas[1].toObject().value("name").toString(), QStringLiteral("Corner"));
        QCOMPARE(areas[1].toObject().value("kind").toString(), QStringLiteral("edge"));
    }

    // --find on a picture of a chart with clutter, lit unevenly: one entry
    // per edge of every whole square, named E1, E2, ..., each with its
    // rect, the middle of the measured edge, its orientation and field
    // height as the chart has them, and its MTF50 near the truth; settings
    // without White or Black will do. A picture without a chart says so.
    void findsTheChart()
    {
        ChartPicture chart = ChartPicture::grid({1280, 720}, 6, 3, 0.45, true);
        chart.vignetting = 0.3;
        chart.noise = 0.01;
        const QString picture = dir.filePath("chart.png");
        QVERIFY(cv::imwrite(picture.toStdString(), chart.render()));
        const QString bare = dir.filePath("bare.ini");
        QFile file(bare);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[SYSTEM]\nDEVICE_NO=-1\n");
        file.close();

        const Result r = measure({"--settings", bare, "--find", picture});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = jsonLines(r.out);
        QCOMPARE(lines.size(), 1);
        const std::vector<ChartPicture::Edge> truth = chart.edges();
        for (const QJsonObject &line : lines) {
            const QJsonArray areas = line.value("areas").toArray();
            QCOMPARE(areas.size(), int(truth.size()));
            QSet<QString> names;
            for (const QJsonValue &v : areas) {
                const QJsonObject a = v.toObject();
                const QString name = a.value("name").toString();
                QVERIFY2(QRegularExpression("^E[1-9][0-9]*$").match(name).hasMatch(), qPrintable(name));
                names << name;
                QCOMPARE(a.value("kind").toString(), QString("edge"));
                const QJsonArray rect = a.value("rect").toArray(), center = a.value("center").toArray();
                QCOMPARE(rect.size(), 4);
                QCOMPARE(center.size(), 2);
                const QPointF middle(center.at(0).toDouble(), center.at(1).toDouble());
                QVERIFY(QRectF(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt())
                            .contains(middle));
                const auto t = std::min_element(truth.cbegin(), truth.cend(), [&](const auto &p, const auto &q) {
                    return std::hypot(p.middle.x - middle.x(), p.middle.y - middle.y())
                           < std::hypot(q.middle.x - middle.x(), q.middle.y - middle.y());
                });
                QVERIFY(std::hypot(t->middle.x - middle.x(), t->middle.y - middle.y()) < 1);
                if (t->clearlyOriented)
                    QCOMPARE(a.value("orientation").toString(), QString(orientationName(t->orientation)));
                QVERIFY(std::fabs(a.value("field").toDouble() - t->field) < 0.02);
                const double mtf50 = a.value("value").toDouble(std::nan(""));
                QVERIFY2(std::fabs(mtf50 - t->mtf50) < 0.03 * t->mtf50, qPrintable(QString::number(mtf50)));
            }
            QCOMPARE(names.size(), areas.size());
        }

        ChartPicture empty = chart;
        empty.squares.clear();
        const QString clutter = dir.filePath("clutter.png");
        QVERIFY(cv::imwrite(clutter.toStdString(), empty.render()));
        const QList<QJsonObject> none = jsonLines(measure({"--settings", bare, "--find", clutter}).out);
        QCOMPARE(none.size(), 1);
        const QJsonArray areas = none[0].value("areas").toArray();
        QCOMPARE(areas.size(), 1);
        QVERIFY(areas.at(0).toObject().value("value").isNull());
        QCOMPARE(areas.at(0).toObject().value("reason").toString(), QString("No chart found"));
    }

    // Without --find, each of the settings' areas carries its rectangle on
    // the frame: the settings' 640 x 480 areas on a 1280 x 720 picture.
    void settingsAreasCarryTheirRect()
    {
        const QString picture = dir.filePath("plain.png");
        QVERIFY(cv::imwrite(picture.toStdString(), cv::Mat(720, 1280, CV_8UC1, cv::Scalar(128))));
        const QList<QJsonObject> lines = jsonLines(measure({"--settings", settingsPath, "--frames", "1", picture}).out);
        QCOMPARE(lines.size(), 1);
        const QRect set = focusChart().measureArea;
        const QRect on = PlacedArea{set, QSize(640, 480)}.on(QSize(1280, 720));
        QCOMPARE(lines[0].value("areas").toArray().at(0).toObject().value("rect").toArray(),
                 (QJsonArray{on.x(), on.y(), on.width(), on.height()}));
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
        QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
        QTest::newRow("no source") << QStringList{} << 2 << "usage:";
        QTest::newRow("unknown option") << QStringList{"--fast", "x.avi"} << 2 << "--fast";
        QTest::newRow("bad format") << QStringList{"--format", "xml", "x.avi"} << 2 << "xml";
        QTest::newRow("no frames") << QStringList{"--frames", "0", "simulated"} << 2 << "--frames";
        QTest::newRow("find into CSV") << QStringList{"--find", "--format", "csv", "simulated"} << 2 << "--find";
        QTest::newRow("bad seconds") << QStringList{"--seconds", "soon", "simulated"} << 2 << "--seconds";
        QTest::newRow("bad camera") << QStringList{"camera:-3"} << 2 << "camera:-3";
        QTest::newRow("missing file") << QStringList{"/no/such/film.avi"} << 1 << "/no/such/film.avi";
        QTest::newRow("missing settings") << QStringList{"--settings", "/no/such.ini", "simulated"} << 1
                                          << "/no/such.ini";
        QTest::newRow("no such camera") << QStringList{"camera:97"} << 1 << "camera 97";
        // Its header reads; its pixels do not decode.
        const QString damaged = dir.filePath("damaged.png");
        QVERIFY(writeDamagedPicture(damaged));
        QTest::newRow("damaged picture") << QStringList{damaged} << 1 << "damaged.png cannot be played";
    }

    void exitStatuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const Result r = measure(QStringList{"--settings", settingsPath} + arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
        if (exitCode != 0)
            QVERIFY(r.out.isEmpty());
    }

    // Settings that cannot be used are named on standard error, with what
    // is measured instead: the defaults' areas are no silent stand-in.
    void unusableSettingsAreSaid()
    {
        const QString path = dir.filePath("outside.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[MTF]\nAREA=@Rect(5000 5000 10 10)\nWHITE_AREA=@Variant(\\0\\0\\0\\x7f)\n");
        file.close();
        const Result r = measure({"--settings", path, "--frames", "1", "simulated"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("MTF/AREA") && r.err.contains("MTF/WHITE_AREA") && r.err.contains("defaults"),
                 r.err.constData());
        QCOMPARE(jsonLines(r.out).size(), 1);

        // Settings that can all be used say nothing.
        QVERIFY(measure({"--settings", settingsPath, "--frames", "1", "simulated"}).err.isEmpty());
    }

    // A settings file that is no settings file is said, and left as it is.
    void unreadableSettingsAreLeftAlone()
    {
        const QString path = dir.filePath("garbage.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02 binary \n\x03");
        file.close();
        const Result r = measure({"--settings", path, "simulated"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("garbage.ini"), r.err.constData());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList({"garbage.ini*"}).size(), 1);
    }

    // A reader that takes one line and leaves ends the program, and so does
    // --seconds for a camera; neither needs a display.
    void streamsEnd_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("lines");
        QTest::newRow("head -1") << QStringLiteral("'%1' --settings '%2' simulated | head -1") << 1;
        QTest::newRow("seconds") << QStringLiteral("'%1' --settings '%2' --seconds 0.5 simulated") << -1;
        QTest::newRow("csv") << QStringLiteral("'%1' --settings '%2' --format csv --frames 3 simulated") << 4;
    }

    void streamsEnd()
    {
        QFETCH(QString, command);
        QFETCH(int, lines);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start("bash", {"-c", command.arg(LUMIVEX_MEASURE_BINARY, settingsPath) + "; echo status=${PIPESTATUS[0]}"});
        QVERIFY(shell.waitForFinished(20000));
        const QByteArray out = shell.readAllStandardOutput();
        QVERIFY2(out.endsWith("status=0\n"), out.right(200).constData());
        const QList<QByteArray> got = out.left(out.lastIndexOf("status=")).split('\n');
        if (lines > 0)
            QCOMPARE(got.size() - 1, lines);
        else
            QVERIFY2(got.size() > 5 && got.size() < 40, qPrintable(QString::number(got.size())));
        if (command.contains("csv"))
            QCOMPARE(got.first(), QByteArray("seconds,value,state,reason,best,frame,source_seconds,source,nyquist_4"));
    }

private:
    QTemporaryDir dir;
    QString settingsPath;
};

QTEST_MAIN(TestMeasure)
#include "tst_measure.moc"
