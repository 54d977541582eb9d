#pragma once

#include "capture/CameraControls.h"

#include <QDialog>

class QLabel;

#include <memory>

namespace Ui {
class setup;
}

// The camera setup dialog: picks the camera (or a video file), the frame
// size and the frame rate, and the camera controls (pixel format, exposure,
// gain). It stores nothing and never touches the camera; the main window
// fills it with setValues, runs it modally and reads it back with getValues
// on OK.
// GUI thread only.
class setup : public QDialog
{
    Q_OBJECT

public:
    explicit setup(QWidget *parent = nullptr);
    ~setup() override;

    // Selects the row of camera deviceNo (none when the list has no such
    // camera) and puts the three numbers into the edit fields of their boxes.
    void setValues(const int &deviceNo, const int &frameWidth, const int &frameHeight,
                   const int &frameRate);

    // deviceNo is the device number of the selected camera (CameraList.h),
    // -1 when none is selected. The three numbers are
    // the decimal texts of their boxes, raised to at least 160, 120 and 1;
    // text that is no int (letters, "12.5", "1,024", beyond int range) counts
    // as 0, blanks around the digits are ignored. There is no upper bound.
    void getValues(int &deviceNo, int &frameWidth, int &frameHeight, int &frameRate) const;

    // Shows the controls: the format's row, Auto ticked for automatic
    // exposure (the exposure time then shown but not editable), the exposure
    // in milliseconds and the gain's number, or "Camera's own".
    void setCameraControls(const CameraControls &controls);
    // The controls shown. The exposure is the decimal number typed, held in
    // CameraControls' limits; text that is no number keeps the value given
    // to setCameraControls. The gain is the whole number typed, held at most
    // at CameraControls::maxGain; anything else, "Camera's own" included,
    // leaves the camera's gain as it is.
    CameraControls cameraControls() const;

    // The sensor's pixel pitch in micrometres, for line pairs per mm; 0 is
    // unknown and shows "Unknown". pixelPitch() is the number typed when it
    // is above 0 and at most maxPixelPitchUm, 0 for "Unknown", "0" or an
    // empty box, and otherwise the value given to setPixelPitch.
    void setPixelPitch(double um);
    double pixelPitch() const;

    // The two rows after the cameras play a video file (or a picture) in
    // place of a camera: looped, or once to its end. Choosing one of them
    // asks for the file; setVideoFile shows the file chosen before, and
    // selects its row when `selected`.
    void setVideoFile(const QString &path, bool loop, bool selected);
    // True when a video-file row is selected and a file is chosen; then the
    // file and whether it loops.
    bool videoFileChosen(QString &path, bool &loop) const;

private:
    // What is wrong with the values typed, naming the field (and that field
    // in *field); empty when every field holds a usable value.
    QString inputProblem(QWidget **field) const;
    // OK: applies the values, or says what is wrong and applies nothing.
    void acceptIfValid();
    void chooseVideoFile(int row);
    void showVideoRows();
    // The camera list's rows, the simulated camera's the last; the two video
    // rows follow.
    int cameraRows() const;

    std::unique_ptr<Ui::setup> ui;
    CameraControls shown; // as given to setCameraControls
    double shownPitchUm = 0; // as given to setPixelPitch
    int lastRow = -1;     // the row before a video row was picked
    QString videoPath;
    QLabel *inputError = nullptr; // what OK found wrong; hidden until then
};
