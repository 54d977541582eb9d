/*
 * Lets the operator edit the camera, frame size and rate, camera controls, pixel pitch and video
 * file in a frameless dialog. Setters fill the widgets and getters read them back; shown,
 * shownPitchUm, videoPath and lastRow keep what the widgets alone cannot give back. Cameras and
 * video files share one device list, whose last two rows are the video ones. setValues and
 * setVideoFile both select a row there, so setVideoFile has to come second for a chosen file to
 * show. OK closes the dialog only when inputProblem() finds nothing.
 */
#include "setup/setup.h"
#include "ui_setup.h"

#include "capture/CameraList.h"
#include "session/SettingsFile.h"
#include "view/FittedText.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtGlobal>

#include <cmath>

namespace {

const char *const comboSheet =
    "font:10pt Meiryo UI; color:rgb(255,255,255); background-color:rgb(50,50,50);"
    "border:0px; border-radius:1px;";

const char *const buttonSheet =
    "QPushButton {border-radius:12px;font:10pt Meiryo UI; font-weight:bold;"
    "color:rgb(255,255,255); background-color:rgb(80,80,80);}"
    "QPushButton:hover {background-color:rgb(0,130,200);}"
    "QPushButton:pressed {background-color:rgb(0,80,150);}";

// QString::toInt gives 0 for anything that is not a decimal int (surrounding
// blanks are allowed), so bad text ends up at the minimum like a small number.
int numberAtLeast(const QString &text, int minimum)
{
    return qMax(text.toInt(nullptr, 10), minimum);
}

// Used to fill the list, to show the value and to compare the input, so the wording has to come
// from one place. cameraControls() reads it as the camera's own gain because it is no number.
QString cameraGainText()
{
    return QStringLiteral("Camera's own");
}

QString unknownPitchText()
{
    return QStringLiteral("Unknown");
}

} // namespace

setup::setup(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
    , ui(new Ui::setup)
{
    ui->setupUi(this);
    setWindowTitle(tr("Setup"));

    setStyleSheet(QStringLiteral("background-color:rgb(100,100,100);"));
    ui->grpInfo->setStyleSheet(
        QStringLiteral("font:10pt Meiryo UI; font-weight:bold; color:rgb(255,255,255);"));
    ui->grpCamera->setStyleSheet(ui->grpInfo->styleSheet());
    for (QComboBox *box : {ui->cboDevice, ui->cboSizeX, ui->cboSizeY, ui->cboFPS, ui->cboFormat,
                           ui->cboExposure, ui->cboGain, ui->cboPixelPitch})
        box->setStyleSheet(QLatin1String(comboSheet));

    // The cameras in the order of their device numbers, then the simulated
    // one; the list is taken once, here.
    ui->cboDevice->addItems(cameraDescriptions());
    // Placeholders for "looped" and "once", in that order; showVideoRows() gives them their text.
    // cameraRows() relies on exactly two rows being added after the cameras.
    ui->cboDevice->addItems({QString(), QString()});
    // The rows are fitted to the box's width, which the layout gives it.
    ui->formLayout->activate();
    showVideoRows();
    // A row shortened to fit says all of itself in the box's tooltip.
    connect(ui->cboDevice, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int row) {
        ui->cboDevice->setToolTip(ui->cboDevice->itemData(row, Qt::ToolTipRole).toString());
    });
    // Only the operator's choice asks for a file, not setValues.
    connect(ui->cboDevice, QOverload<int>::of(&QComboBox::activated), this, [this](int row) {
        // activated also comes when the current row is picked again, so picking a video row a
        // second time lets the operator change the file. A video row is not kept in lastRow, which
        // is where a cancelled first choice returns to.
        if (row >= cameraRows())
            chooseVideoFile(row);
        else
            lastRow = row;
    });

    // Filled before they become editable, so each list's first item is the
    // edit text until setValues replaces it.
    // With the sizes USB cameras offer most: 1280 x 720, 1920 x 1080 and 3840 x 2160.
    ui->cboSizeX->addItems({"160", "320", "640", "800", "1024", "1280", "1600", "1920", "2048", "2560", "3840"});
    ui->cboSizeX->setEditable(true);
    ui->cboSizeY->addItems({"120", "240", "480", "600", "720", "768", "1024", "1080", "1200", "1536", "1920", "2160"});
    ui->cboSizeY->setEditable(true);
    ui->cboFPS->addItems({"5", "10", "15", "20", "30", "60"});
    ui->cboFPS->setEditable(true);

    // The rows have to stand in the order of PixelFormat, as setCameraControls and
    // cameraControls() cast between row and enum.
    ui->cboFormat->addItems(CameraControls::formatNames());
    ui->cboExposure->addItems({"1", "2", "5", "10", "16.6", "20", "33.3"});
    ui->cboExposure->setEditable(true);
    ui->cboGain->addItems({cameraGainText(), "0", "16", "32", "64", "128"});
    ui->cboGain->setEditable(true);
    // Pitches of common sensors; the datasheet gives the camera's own.
    ui->cboPixelPitch->addItems({unknownPitchText(), "1.12", "1.4", "1.55", "2", "2.2", "2.4", "2.9", "3.45",
                                 "3.75", "4.8", "5.86"});
    ui->cboPixelPitch->setEditable(true);
    // The exposure time is the operator's only while it is not automatic.
    connect(ui->chkAutoExposure, &QCheckBox::toggled, ui->cboExposure, &QWidget::setDisabled);
    setCameraControls(CameraControls());

    for (QPushButton *button : {ui->pshOK, ui->pshCancel}) {
        button->setFixedSize(80, 25);
        button->setStyleSheet(QLatin1String(buttonSheet));
        button->setFlat(true);
    }

    // What is wrong with the input, said above the buttons when OK finds it.
    inputError = new QLabel(this);
    inputError->setObjectName(QStringLiteral("lblInputError"));
    inputError->setWordWrap(true);
    inputError->setStyleSheet(QStringLiteral("font:10pt Meiryo UI; font-weight:bold; color:rgb(255,200,0);"));
    inputError->hide();
    connect(ui->pshOK, &QPushButton::clicked, this, &setup::acceptIfValid);
    connect(ui->pshCancel, &QPushButton::clicked, this, &QDialog::reject);
}

setup::~setup() = default;

// Checks the boxes in turn and stops at the first bad one, returning the sentence to show and
// setting *field to the box to focus. An empty result means that the input can be accepted; *field
// is then untouched. The getters replace bad text quietly, so this is where the operator learns of
// it.
QString setup::inputProblem(QWidget **field) const
{
    // Text with a fraction, such as "640.5", fails toInt and so counts as no whole number. The
    // parsed number itself is not used by the callers, only the verdict.
    const auto whole = [](const QComboBox *box, int low, int high, int *value) {
        bool ok = false;
        *value = box->currentText().trimmed().toInt(&ok, 10);
        return ok && *value >= low && *value <= high;
    };
    int value = 0;
    const struct {
        QComboBox *box;
        const char *what;
        int low;
        int high;
    } numbers[] = {
        {ui->cboSizeX, "The width", 160, SettingsFile::maxFrameSide},
        {ui->cboSizeY, "The height", 120, SettingsFile::maxFrameSide},
        {ui->cboFPS, "The frame rate", 1, SettingsFile::maxFrameRate},
    };
    for (const auto &n : numbers) {
        if (!whole(n.box, n.low, n.high, &value)) {
            *field = n.box;
            return QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4.")
                .arg(QLatin1String(n.what), n.box->currentText().trimmed())
                .arg(n.low)
                .arg(n.high);
        }
    }
    bool ok = false;
    const double ms = ui->cboExposure->currentText().trimmed().toDouble(&ok);
    if (!ui->chkAutoExposure->isChecked()
        && (!ok || !(ms >= CameraControls::minExposureMs && ms <= CameraControls::maxExposureMs))) {
        *field = ui->cboExposure;
        return QStringLiteral("The exposure \"%1\" is not a time from %2 to %3 ms.")
            .arg(ui->cboExposure->currentText().trimmed())
            .arg(CameraControls::minExposureMs)
            .arg(CameraControls::maxExposureMs);
    }
    const QString gain = ui->cboGain->currentText().trimmed();
    // A typed -1 is refused although the settings store the camera's own gain that way; here it is
    // chosen by its words.
    if (gain != cameraGainText() && !whole(ui->cboGain, 0, CameraControls::maxGain, &value)) {
        *field = ui->cboGain;
        return QStringLiteral("The gain \"%1\" is not a whole number from 0 to %2, nor \"%3\".")
            .arg(gain)
            .arg(CameraControls::maxGain)
            .arg(cameraGainText());
    }
    const QString pitch = ui->cboPixelPitch->currentText().trimmed();
    const double um = pitch.toDouble(&ok);
    // An empty box, "Unknown" and 0 all pass, and pixelPitch() returns 0 for each of them.
    if (!pitch.isEmpty() && pitch != unknownPitchText() && (!ok || !(um >= 0 && um <= SettingsFile::maxPixelPitchUm))) {
        *field = ui->cboPixelPitch;
        return QStringLiteral("The pixel pitch \"%1\" is not a size from 0 to %2 \u00b5m, nor \"%3\".")
            .arg(pitch)
            .arg(SettingsFile::maxPixelPitchUm)
            .arg(unknownPitchText());
    }
    return QString();
}

void setup::acceptIfValid()
{
    QWidget *field = nullptr;
    const QString problem = inputProblem(&field);
    if (problem.isEmpty()) {
        accept();
        return;
    }
    // Said above the buttons, which move down to make room; nothing applies.
    inputError->setText(problem);
    // Positions are measured from grpCamera, which does not move, so pressing OK repeatedly does
    // not push the buttons further down. If the group's bottom is 300, a message 40 high starts at
    // 304 and has its bottom at 343, and the buttons start at 347.
    const int top = ui->grpCamera->geometry().bottom() + 4;
    inputError->setGeometry(ui->grpCamera->x(), top, ui->grpCamera->width(),
                            inputError->heightForWidth(ui->grpCamera->width()));
    inputError->show();
    ui->horizontalLayoutWidget->move(ui->horizontalLayoutWidget->x(), inputError->geometry().bottom() + 4);
    // The window grows or shrinks with the message, whose height depends on how many lines it
    // wraps to.
    setFixedHeight(ui->horizontalLayoutWidget->geometry().bottom() + 8);
    field->setFocus();
}

void setup::setValues(const int &deviceNo, const int &frameWidth, const int &frameHeight,
                      const int &frameRate)
{
    // A number outside the camera list (a camera that has gone away) leaves
    // no row selected.
    ui->cboDevice->setCurrentIndex(cameraRow(deviceNo, cameraRows() - 1));
    // The empty box says which camera the settings name.
    ui->cboDevice->setPlaceholderText(deviceNo < 0 ? tr("No camera") : tr("Camera %1 missing").arg(deviceNo));
    // This is -1 when the camera is missing, so a cancelled file choice returns to the empty box
    // and its placeholder.
    lastRow = ui->cboDevice->currentIndex();
    // The box is editable, so a size that is not in its list, such as 1936, is shown as it is.
    ui->cboSizeX->setCurrentText(QString::number(frameWidth));
    ui->cboSizeY->setCurrentText(QString::number(frameHeight));
    ui->cboFPS->setCurrentText(QString::number(frameRate));
}

// Only the lower limits are held here: "abc" or "90" as the width gives 160. The upper limits are
// checked by inputProblem() before OK closes the dialog. The list's camera rows less one, the
// simulated camera's, give the number of real cameras.
void setup::getValues(int &deviceNo, int &frameWidth, int &frameHeight, int &frameRate) const
{
    deviceNo = cameraDeviceNo(ui->cboDevice->currentIndex(), cameraRows() - 1);
    frameWidth = numberAtLeast(ui->cboSizeX->currentText(), 160);
    frameHeight = numberAtLeast(ui->cboSizeY->currentText(), 120);
    frameRate = numberAtLeast(ui->cboFPS->currentText(), 1);
}

void setup::setCameraControls(const CameraControls &controls)
{
    // cameraControls() starts from this copy, so an exposure text that is no number gives back the
    // time set here.
    shown = controls;
    ui->cboFormat->setCurrentIndex(int(controls.format));
    ui->chkAutoExposure->setChecked(controls.autoExposure);
    // Set directly as well, because toggled is not emitted when the check box already has this
    // state.
    ui->cboExposure->setEnabled(!controls.autoExposure);
    ui->cboExposure->setCurrentText(QString::number(controls.exposureMs));
    ui->cboGain->setCurrentText(controls.gain == CameraControls::cameraGain ? cameraGainText()
                                                                             : QString::number(controls.gain));
}

CameraControls setup::cameraControls() const
{
    CameraControls controls = shown;
    // No selected row (-1) becomes 0, the first format.
    controls.format = CameraControls::PixelFormat(qBound(0, ui->cboFormat->currentIndex(), 2));
    controls.autoExposure = ui->chkAutoExposure->isChecked();
    bool ok = false;
    const double ms = ui->cboExposure->currentText().trimmed().toDouble(&ok);
    if (ok && std::isfinite(ms))
        controls.exposureMs = qBound(CameraControls::minExposureMs, ms, CameraControls::maxExposureMs);
    const int gain = ui->cboGain->currentText().toInt(&ok, 10);
    // Words, an empty box and negative numbers all give the camera's own gain; a number above
    // maxGain is lowered to it.
    controls.gain = ok && gain >= 0 ? qMin(gain, CameraControls::maxGain) : CameraControls::cameraGain;
    return controls;
}

// Zero, a negative or too large pitch and NaN are all kept as 0 and shown as "Unknown".
void setup::setPixelPitch(double um)
{
    shownPitchUm = um > 0 && um <= SettingsFile::maxPixelPitchUm ? um : 0;
    ui->cboPixelPitch->setCurrentText(shownPitchUm > 0 ? QString::number(shownPitchUm) : unknownPitchText());
}

// Empty or "Unknown" means 0, not known. Text that is no usable size gives the pitch last set by
// setPixelPitch instead of dropping it.
double setup::pixelPitch() const
{
    const QString text = ui->cboPixelPitch->currentText().trimmed();
    if (text.isEmpty() || text == unknownPitchText())
        return 0;
    bool ok = false;
    const double um = text.toDouble(&ok);
    if (!ok || !std::isfinite(um) || um < 0 || um > SettingsFile::maxPixelPitchUm)
        return shownPitchUm;
    return um;
}

// The path is kept and named in the rows even when a camera is selected, so the file stays on
// offer. With an empty path the selection is left alone, whatever `selected` says.
void setup::setVideoFile(const QString &path, bool loop, bool selected)
{
    videoPath = path;
    showVideoRows();
    if (selected && !path.isEmpty())
        ui->cboDevice->setCurrentIndex(cameraRows() + (loop ? 0 : 1));
}

// When it returns false, path and loop are unchanged. With no row selected the index is -1, which
// counts as no video row.
bool setup::videoFileChosen(QString &path, bool &loop) const
{
    const int row = ui->cboDevice->currentIndex();
    if (row < cameraRows() || videoPath.isEmpty())
        return false;
    path = videoPath;
    loop = row == cameraRows();
    return true;
}

// Asks for the file; without one the row chosen before comes back.
void setup::chooseVideoFile(int row)
{
    const QString start = videoPath.isEmpty() ? QString() : QFileInfo(videoPath).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Play video file"), start,
        tr("Videos and pictures (*.avi *.mp4 *.mkv *.mov *.webm *.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All files (*)"));
    if (path.isEmpty()) {
        // With an earlier file the picked row stays, as both video rows can play that file:
        // cancelling still switches between looped and once. Without one there is nothing to play,
        // so the last camera row returns.
        ui->cboDevice->setCurrentIndex(videoPath.isEmpty() ? lastRow : row);
        return;
    }
    videoPath = path;
    showVideoRows();
    ui->cboDevice->setCurrentIndex(row);
}

// The simulated camera is included. With two real cameras the rows are 0 and 1, the simulated one
// is 2, looped is 3 and once is 4, and this returns 3.
int setup::cameraRows() const
{
    return ui->cboDevice->count() - 2;
}

// The file's name after each row's words, or after a shorter word where
// the box is too narrow for both, and only then shortened in its middle;
// the whole path in the row's tooltip.
void setup::showVideoRows()
{
    QComboBox *box = ui->cboDevice;
    box->ensurePolished(); // the style sheet's font
    QStyleOptionComboBox option;
    option.initFrom(box);
    // The width the style leaves for the text, without the arrow and the frame.
    const int room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    const QFontMetrics metrics(box->font());
    const QString words[] = {tr("Video file, looped"), tr("Video file, once")};
    const QString shortWords[] = {tr("Looped"), tr("Once")};
    const QString name = QFileInfo(videoPath).fileName();
    for (int k = 0; k < 2; ++k) {
        // Without a file the row ends in an ellipsis, as picking it opens the file dialog.
        QString text = words[k] + QStringLiteral("\u2026");
        if (!videoPath.isEmpty()) {
            const QString head = shortWords[k] + QStringLiteral(": ");
            text = FittedText::firstThatFits({words[k] + QStringLiteral(": ") + name, head + name}, metrics, room);
            // Neither form fits, so the short word stays whole and the name gets the rest: with
            // 200 pixels of room and a head 60 wide, the name is shortened to 140.
            if (text.isEmpty())
                text = head + FittedText::shortenedPath(name, metrics, room - metrics.horizontalAdvance(head));
        }
        box->setItemText(cameraRows() + k, text);
        box->setItemData(cameraRows() + k, QDir::toNativeSeparators(videoPath), Qt::ToolTipRole);
    }
    // A new file on the row already selected changes no index, so the box's tooltip has to be
    // renewed here.
    box->setToolTip(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString());
}
