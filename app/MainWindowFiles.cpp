// The window's commands that take results out of the program (readings as
// CSV, a snapshot as PNG) and that bring a video file in as the camera.

#include "app/MainWindow.h"

#include "app/Snapshot.h"
#include "capture/FileCamera.h"
#include "plot/TrendPlot.h"
#include "view/CameraView.h"
#include "view/RoiObject.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>

QString MainWindow::defaultFileName(const QString &kind, const QString &suffix, const QDateTime &when)
{
    return QStringLiteral("Lumivex-%1-%2.%3")
        .arg(kind, when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), suffix);
}

// In the folder of the last file, else the documents folder.
QString MainWindow::defaultPath(const QString &kind, const QString &suffix) const
{
    QString folder = lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(defaultFileName(kind, suffix, QDateTime::currentDateTime()));
}

bool MainWindow::saveReadings(const QString &path)
{
    if (readingLog.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("No readings to save yet: start a run first."));
        return false;
    }
    QString error;
    if (!readingLog.writeCsv(path, &error)) {
        statusBar()->showMessage(error + QStringLiteral(" The readings are kept; save them elsewhere."));
        return false;
    }
    lastFolder = QFileInfo(path).absolutePath();
    statusBar()->showMessage(
        QStringLiteral("Saved %1 readings to %2.").arg(readingLog.size()).arg(QDir::toNativeSeparators(path)));
    return true;
}

bool MainWindow::saveSnapshot(const QString &path)
{
    const QImage picture = cameraView->image();
    if (picture.isNull()) {
        statusBar()->showMessage(QStringLiteral("No picture to save yet: start a run first."));
        return false;
    }
    QVector<Snapshot::Area> areas;
    for (const RoiObject *roi : {whiteRoi, blackRoi, measureRoi})
        areas.append({roi->imageRect(), roi->color(), roi->textColor(), roi->caption()});
    const QImage image = Snapshot::render(picture, areas, lastReading, trend->best());
    QString error;
    if (!Snapshot::save(image, path, &error)) {
        statusBar()->showMessage(error);
        return false;
    }
    lastFolder = QFileInfo(path).absolutePath();
    statusBar()->showMessage(QStringLiteral("Saved the snapshot to %1.").arg(QDir::toNativeSeparators(path)));
    return true;
}

// The file is tried before anything changes: one that does not play leaves
// the run, the source and the settings as they were.
bool MainWindow::playVideoFile(const QString &path)
{
    {
        FileCamera trial(path, videoLoop);
        if (!trial.openFile()) {
            statusBar()->showMessage(trial.error());
            return false;
        }
    }
    stopCapture();
    videoFile = QFileInfo(path).absoluteFilePath();
    useVideoFile = true;
    lastFolder = QFileInfo(path).absolutePath();
    updateTitle();
    saveSettings();
    return startCapture();
}

void MainWindow::videoFileEnded()
{
    redraw(); // the last frames' readings
    stopCapture();
    statusBar()->showMessage(QStringLiteral("End of %1: %2 readings kept. Start plays it again.")
                                 .arg(QFileInfo(videoFile).fileName())
                                 .arg(readingLog.size()));
}

void MainWindow::toggleVideoLoop()
{
    videoLoop = !videoLoop;
    videoLoopButton->setChecked(videoLoop);
    updateTitle();
    saveSettings();
    if (running() && useVideoFile)
        statusBar()->showMessage(videoLoop ? QStringLiteral("The file loops from the next Start.")
                                           : QStringLiteral("The file stops at its end from the next Start."));
}

void MainWindow::saveReadingsAs()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save readings"),
                                                      defaultPath(QStringLiteral("readings"), QStringLiteral("csv")),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        saveReadings(path);
}

void MainWindow::saveSnapshotAs()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save snapshot"),
                                                      defaultPath(QStringLiteral("snapshot"), QStringLiteral("png")),
                                                      QStringLiteral("PNG pictures (*.png)"));
    if (!path.isEmpty())
        saveSnapshot(path);
}

void MainWindow::chooseVideoFile()
{
    QString start = videoFile.isEmpty() ? lastFolder : videoFile;
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Play file"), start,
        QStringLiteral("Videos and pictures (*.avi *.mp4 *.mkv *.mov *.webm *.png *.jpg *.jpeg *.bmp *.tif *.tiff);;"
                       "All files (*)"));
    if (!path.isEmpty())
        playVideoFile(path);
}
