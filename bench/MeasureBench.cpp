// lumivex-measure over a recorded 1920 x 1080 MJPG film, against OpenCV
// decoding the same film and nothing else: the command line's cost beyond
// decoding.

#include "bench/Benches.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Renders a sweep of simulated frames into a temporary film, then times two readers of it by wall
// clock: a bare OpenCV read loop in this process and a complete run of lumivex-measure as a child
// process. The child's time therefore includes its start-up and exit. The medians over the rounds
// give the reported ratio and decide the goal.
void benchMeasure(Report &report, const BenchOptions &options)
{
    const int frames = options.quick ? 60 : 300;
    const cv::Size size(1920, 1080);
    QTemporaryDir dir;
    const QString film = dir.filePath("sweep.avi");
    {
        SimulatedCamera camera(SimulatedCamera::Pacing::Unpaced);
        camera.open(0);
        camera.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        camera.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
        // The writer's destructor at the end of this block finishes the AVI, so the film is
        // complete before either side opens it.
        cv::VideoWriter writer(film.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               60, size);
        cv::Mat frame;
        for (int i = 0; i < frames; ++i) {
            camera >> frame;
            writer.write(frame);
        }
    }
    // The default areas of the default frame size, scaled to the film.
    const QString settings = dir.filePath("Lumivex.ini");
    {
        // Leaving the block closes the file and flushes its buffer, so the child process finds the
        // settings on disk.
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write("[SYSTEM]\nX_SIZE=640\nY_SIZE=480\n");
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("lumivex-measure");

    std::vector<double> decodeS, measureS;
    const int rounds = options.quick ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        // Alternating, so that both see the same load.
        qint64 start = nowNs();
        {
            cv::VideoCapture decoder(film.toStdString(), cv::CAP_FFMPEG);
            cv::Mat frame;
            while (decoder.read(frame)) {
            }
        }
        decodeS.push_back((nowNs() - start) / 1e9);

        start = nowNs();
        QProcess run;
        // Standard output is discarded, while standard error stays captured for the failure report
        // below.
        run.setStandardOutputFile(QProcess::nullDevice());
        run.start(program, {"--settings", settings, film});
        run.waitForFinished(600000);
        measureS.push_back((nowNs() - start) / 1e9);
        // One failed round ends the benchmark without figures or a goal.
        if (run.exitCode() != 0) {
            report.text("measure_failed", QString::fromLocal8Bit(run.readAllStandardError()));
            return;
        }
    }
    const double decode = median(decodeS), measure = median(measureS);
    report.figure("measure_1080p_mjpg_decode_only_s", decode);
    report.figure("measure_1080p_mjpg_lumivex_measure_s", measure);
    report.ratio("measure_over_decode", measure / decode);
    // With decoding at 2.00 s the limit is 2.60 s: 2.50 s passes at 1.25 x, 2.70 s misses at 1.35
    // x.
    report.goal("lumivex-measure on a 1080p MJPG film <= 1.3 x OpenCV's decoding alone", measure <= 1.3 * decode,
                QString::asprintf("%.2f x (%.2f s against %.2f s, %d frames)", measure / decode, measure, decode,
                                  frames));
}
