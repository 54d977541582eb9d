// The camera setup dialog: its form, its lists, the values it takes and
// returns with their lower bounds, and how exec ends.
#include "setup/setup.h"

#include "capture/CameraList.h"
#include "tests/support/CameraControlsOf.h"
#include "tests/support/QtWarnings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

namespace {

// The dialog's widgets, found by the object names the window and the style
// rely on; a missing name leaves a null pointer and fails the test using it.
struct Form
{
    explicit Form(const setup &dialog)
        : grpInfo(dialog.findChild<QGroupBox *>("grpInfo"))
        , cboDevice(dialog.findChild<QComboBox *>("cboDevice"))
        , cboSizeX(dialog.findChild<QComboBox *>("cboSizeX"))
        , cboSizeY(dialog.findChild<QComboBox *>("cboSizeY"))
        , cboFPS(dialog.findChild<QComboBox *>("cboFPS"))
        , pshOK(dialog.findChild<QPushButton *>("pshOK"))
        , pshCancel(dialog.findChild<QPushButton *>("pshCancel"))
        , grpCamera(dialog.findChild<QGroupBox *>("grpCamera"))
        , cboFormat(dialog.findChild<QComboBox *>("cboFormat"))
        , chkAutoExposure(dialog.findChild<QCheckBox *>("chkAutoExposure"))
        , cboExposure(dialog.findChild<QComboBox *>("cboExposure"))
        , cboGain(dialog.findChild<QComboBox *>("cboGain"))
        , cboPixelPitch(dialog.findChild<QComboBox *>("cboPixelPitch"))
    {
    }

    bool complete() const
    {
        return grpInfo && cboDevice && cboSizeX && cboSizeY && cboFPS && pshOK && pshCancel && grpCamera
               && cboFormat && chkAutoExposure && cboExposure && cboGain && cboPixelPitch;
    }

    QGroupBox *grpInfo;
    QComboBox *cboDevice;
    QComboBox *cboSizeX;
    QComboBox *cboSizeY;
    QComboBox *cboFPS;
    QPushButton *pshOK;
    QPushButton *pshCancel;
    QGroupBox *grpCamera;
    QComboBox *cboFormat;
    QCheckBox *chkAutoExposure;
    QComboBox *cboExposure;
    QComboBox *cboGain;
    QComboBox *cboPixelPitch;
};

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Replaces the edit text of an editable box the way the operator does.
void type(QComboBox *box, const QString &text)
{
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(box->lineEdit(), text);
}

enum class Ending { ClickOK, ClickCancel, EscapeWhileTyping };

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(CameraControls)

class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    void formLooksAsDesigned();
    void longVideoFileFits();
    void sheetsParseWithoutWarnings();
    void badInputIsSaidAndNotApplied_data();
    void badInputIsSaidAndNotApplied();
    void listsAndDefaults();
    void valueNotInListIsShownAndReturned();
    void typedNumbersAreRaisedToMinimums_data();
    void typedNumbersAreRaisedToMinimums();
    void deviceNumberSelectsItsRow_data();
    void deviceNumberSelectsItsRow();
    void videoFileRows();
    void deviceBeyondListSelectsNothing_data();
    void deviceBeyondListSelectsNothing();
    void execResult_data();
    void execResult();
    void cameraControlsShownAndReturned_data();
    void cameraControlsShownAndReturned();
    void typedControls_data();
    void typedControls();
    void autoExposureLocksTheTime();
    void pixelPitchTyped_data();
    void pixelPitchTyped();
};

void TestSetup::formLooksAsDesigned()
{
    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());

    QCOMPARE(dialog.objectName(), QStringLiteral("setup"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(289, 328));
    QCOMPARE(form.grpInfo->geometry(), QRect(10, 10, 271, 131));
    QCOMPARE(form.grpCamera->geometry(), QRect(10, 150, 271, 138));
    QCOMPARE(form.grpCamera->title(), QStringLiteral("Camera"));
    QCOMPARE(form.chkAutoExposure->text(), QStringLiteral("Auto"));
    // Every control lies inside its group, and the group above the buttons.
    for (QWidget *w : {static_cast<QWidget *>(form.cboFormat), static_cast<QWidget *>(form.chkAutoExposure),
                       static_cast<QWidget *>(form.cboExposure), static_cast<QWidget *>(form.cboGain),
                       static_cast<QWidget *>(form.cboPixelPitch)})
        QVERIFY(form.grpCamera->rect().contains(QRect(w->mapTo(form.grpCamera, QPoint(0, 0)), w->size())));
    QVERIFY(form.grpCamera->geometry().bottom() < form.pshOK->mapTo(&dialog, QPoint(0, 0)).y());
    QCOMPARE(form.grpInfo->title(), QStringLiteral("Information"));
    QCOMPARE(form.pshOK->text(), QStringLiteral("OK"));
    QCOMPARE(form.pshCancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(form.pshOK->size(), QSize(80, 25));
    QCOMPARE(form.pshCancel->size(), QSize(80, 25));
    // The button row is right-aligned, OK before Cancel.
    QCOMPARE(form.pshCancel->mapTo(&dialog, QPoint(form.pshCancel->width(), 0)).x(), 281);
    QVERIFY(form.pshOK->x() < form.pshCancel->x());

    // What the sheets paint: the dialog's grey, bold titles, dark boxes and
    // grey buttons, each with bold 10 pt text where it has text.
    QCOMPARE(dialog.grab().toImage().pixelColor(3, 3), QColor(100, 100, 100));
    for (QGroupBox *group : {form.grpInfo, form.grpCamera}) {
        QVERIFY(group->font().bold());
        QCOMPARE(group->font().pointSize(), 10);
    }
    for (QComboBox *box : {form.cboDevice, form.cboSizeX, form.cboSizeY, form.cboFPS, form.cboFormat,
                           form.cboExposure, form.cboGain}) {
        QCOMPARE(box->grab().toImage().pixelColor(2, 2), QColor(50, 50, 50));
        QCOMPARE(box->font().pointSize(), 10);
    }
    for (QPushButton *button : {form.pshOK, form.pshCancel}) {
        QCOMPARE(button->grab().toImage().pixelColor(button->width() / 2, 2), QColor(80, 80, 80));
        QVERIFY(button->font().bold());
        QVERIFY(button->isFlat());
    }
}

// Every sheet of the dialog parses without a complaint from Qt's style sheet
// parser (which warns, for one, about an alpha colour written without its
// alpha).
void TestSetup::sheetsParseWithoutWarnings()
{
    WarningCollector collector;
    {
        setup dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab();
    }
    const QStringList sheetWarnings = collector.warnings("color") + collector.warnings("stylesheet")
                                      + collector.warnings("QCss");
    QVERIFY2(sheetWarnings.isEmpty(), qPrintable(sheetWarnings.join('\n')));
}

void TestSetup::listsAndDefaults()
{
    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());

    // The dialog offers the program's one camera list, the simulated target
    // last, then a video file played looped or once.
    const QStringList cameras = cameraDescriptions();
    const QStringList videoRows{"Video file, looped\u2026", "Video file, once\u2026"};
    QCOMPARE(items(form.cboDevice), cameras + videoRows);
    QCOMPARE(cameras.last(), QStringLiteral("Simulated target"));
    QVERIFY(!form.cboDevice->isEditable());

    // With 1280 x 720, 1920 x 1080 and 3840 x 2160, in order among the others.
    QCOMPARE(items(form.cboSizeX),
             QStringList({"160", "320", "640", "800", "1024", "1280", "1600", "1920", "2048", "2560", "3840"}));
    QCOMPARE(items(form.cboSizeY),
             QStringList({"120", "240", "480", "600", "720", "768", "1024", "1080", "1200", "1536", "1920", "2160"}));
    QCOMPARE(items(form.cboFPS), QStringList({"5", "10", "15", "20", "30", "60"}));
    for (const QComboBox *box : {form.cboSizeX, form.cboSizeY, form.cboFPS})
        QVERIFY(box->isEditable());

    // Before setValues each list's first item is the value: camera 0, or the
    // simulated target on a machine without a camera.
    int deviceNo = -7, frameWidth = -7, frameHeight = -7, frameRate = -7;
    dialog.getValues(deviceNo, frameWidth, frameHeight, frameRate);
    QCOMPARE(deviceNo, cameras.size() > 1 ? 0 : simulatedCameraNo);
    QCOMPARE(frameWidth, 160);
    QCOMPARE(frameHeight, 120);
    QCOMPARE(frameRate, 5);
}

void TestSetup::valueNotInListIsShownAndReturned()
{
    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());

    dialog.setValues(simulatedCameraNo, 1000, 700, 25);
    QCOMPARE(form.cboSizeX->lineEdit()->text(), QStringLiteral("1000"));
    QCOMPARE(form.cboSizeY->lineEdit()->text(), QStringLiteral("700"));
    QCOMPARE(form.cboFPS->lineEdit()->text(), QStringLiteral("25"));
    // Showing a value does not add it to the choices.
    QCOMPARE(form.cboSizeX->count(), 11);

    int deviceNo = -7, frameWidth = 0, frameHeight = 0, frameRate = 0;
    dialog.getValues(deviceNo, frameWidth, frameHeight, frameRate);
    QCOMPARE(deviceNo, simulatedCameraNo);
    QCOMPARE(frameWidth, 1000);
    QCOMPARE(frameHeight, 700);
    QCOMPARE(frameRate, 25);
}

void TestSetup::typedNumbersAreRaisedToMinimums_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<int>("frameHeight");
    QTest::addColumn<int>("frameRate");

    QTest::newRow("listed") << "640" << "480" << "30" << 640 << 480 << 30;
    QTest::newRow("exactly the minimums") << "160" << "120" << "1" << 160 << 120 << 1;
    QTest::newRow("below the minimums") << "100" << "119" << "0" << 160 << 120 << 1;
    QTest::newRow("negative") << "-5" << "-5" << "-5" << 160 << 120 << 1;
    QTest::newRow("letters") << "wide" << "abc" << "x" << 160 << 120 << 1;
    QTest::newRow("empty") << "" << "" << "" << 160 << 120 << 1;
    QTest::newRow("not an integer") << "12.5e3" << "1,200" << "0x1e" << 160 << 120 << 1;
    QTest::newRow("digits then letters") << "800px" << "600 " << "30fps" << 160 << 600 << 1;
    // No upper bound here: the window copes with huge sizes.
    QTest::newRow("huge") << "99999999" << "99999999" << "100000" << 99999999 << 99999999
                          << 100000;
    QTest::newRow("largest int") << "2147483647" << "2147483647" << "2147483647" << INT_MAX
                                 << INT_MAX << INT_MAX;
    QTest::newRow("beyond int") << "99999999999" << "2147483648" << "-2147483649" << 160 << 120
                                << 1;
}

void TestSetup::typedNumbersAreRaisedToMinimums()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, rate);
    QFETCH(int, frameWidth);
    QFETCH(int, frameHeight);
    QFETCH(int, frameRate);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    dialog.setValues(simulatedCameraNo, 640, 480, 30);
    type(form.cboSizeX, width);
    type(form.cboSizeY, height);
    type(form.cboFPS, rate);
    QCOMPARE(form.cboSizeX->currentText(), width);

    int deviceNo = -7, gotWidth = 0, gotHeight = 0, gotRate = 0;
    dialog.getValues(deviceNo, gotWidth, gotHeight, gotRate);
    QCOMPARE(deviceNo, simulatedCameraNo);
    QCOMPARE(gotWidth, frameWidth);
    QCOMPARE(gotHeight, frameHeight);
    QCOMPARE(gotRate, frameRate);
}

void TestSetup::deviceNumberSelectsItsRow_data()
{
    // The test adds a first camera to the machine's list, so that the
    // cameras are one more than the machine's.
    const int cameras = int(cameraDescriptions().size());
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("row"); // -1: none selected
    QTest::addColumn<int>("returned");
    QTest::newRow("camera 0") << 0 << 0 << 0;
    QTest::newRow("the last camera") << cameras - 1 << cameras - 1 << cameras - 1;
    QTest::newRow("the simulated target") << simulatedCameraNo << cameras << simulatedCameraNo;
    // The simulated target's row, as earlier versions numbered it, or a
    // camera unplugged since: no camera, and no row.
    QTest::newRow("the row after the cameras") << cameras << -1 << -1;
}

// A camera's row is its device number; the simulated target, in the row
// after the cameras, has a number of its own.
void TestSetup::deviceNumberSelectsItsRow()
{
    QFETCH(int, stored);
    QFETCH(int, row);
    QFETCH(int, returned);
    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    form.cboDevice->insertItem(0, QStringLiteral("First camera"));

    dialog.setValues(stored, 640, 480, 30);
    QCOMPARE(form.cboDevice->currentIndex(), row);
    if (row == form.cboDevice->count() - 3)
        QCOMPARE(form.cboDevice->currentText(), QStringLiteral("Simulated target"));

    int deviceNo = -7, frameWidth = 0, frameHeight = 0, frameRate = 0;
    dialog.getValues(deviceNo, frameWidth, frameHeight, frameRate);
    QCOMPARE(deviceNo, returned);
}

// A video file chosen before is shown in its row and returned with its loop
// choice; a camera row chosen instead returns no file.
void TestSetup::videoFileRows()
{
    setup dialog;
    const Form form(dialog);
    const int cameras = form.cboDevice->count() - 2;
    QString path;
    bool loop = true;
    dialog.setVideoFile(QString(), true, true);
    QVERIFY(!dialog.videoFileChosen(path, loop));

    dialog.setValues(0, 640, 480, 30);
    dialog.setVideoFile(QStringLiteral("/films/sweep 2.avi"), false, true);
    QCOMPARE(form.cboDevice->currentIndex(), cameras + 1);
    // The box is too narrow for the row's words and the name: a shorter word.
    QCOMPARE(form.cboDevice->currentText(), QStringLiteral("Once: sweep 2.avi"));
    QCOMPARE(form.cboDevice->itemText(cameras), QStringLiteral("Looped: sweep 2.avi"));
    QVERIFY(dialog.videoFileChosen(path, loop));
    QCOMPARE(path, QStringLiteral("/films/sweep 2.avi"));
    QVERIFY(!loop);
    int deviceNo = 0, width = 0, height = 0, rate = 0;
    dialog.getValues(deviceNo, width, height, rate);
    QCOMPARE(deviceNo, -1); // a file is no camera row

    form.cboDevice->setCurrentIndex(cameras);
    QVERIFY(dialog.videoFileChosen(path, loop));
    QVERIFY(loop);
    form.cboDevice->setCurrentIndex(0);
    QVERIFY(!dialog.videoFileChosen(path, loop));

    // Shown but not selected: the camera row stays.
    dialog.setVideoFile(QStringLiteral("/films/a.avi"), true, false);
    QCOMPARE(form.cboDevice->currentIndex(), 0);
}

// A long name is shortened in its middle to fit the box, its start and end
// kept; the row's tooltip, and the box's while it is chosen, hold the path.
void TestSetup::longVideoFileFits()
{
    setup dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const Form form(dialog);
    const int once = form.cboDevice->count() - 1;
    const QString path = QStringLiteral("/home/operator/Videos/bench 3/Lumivex-recording-2026-12-16_09-41-07.avi");
    dialog.setVideoFile(path, false, true);
    QCOMPARE(form.cboDevice->currentIndex(), once);
    const QString text = form.cboDevice->currentText();
    QVERIFY2(text.startsWith(QStringLiteral("Once: Lumiv")) && text.endsWith(QStringLiteral("07.avi"))
                 && text.contains(QStringLiteral("\u2026")),
             qPrintable(text));
    QStyleOptionComboBox option;
    option.initFrom(form.cboDevice);
    const QRect field = form.cboDevice->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                QStyle::SC_ComboBoxEditField, form.cboDevice);
    QVERIFY(QFontMetrics(form.cboDevice->font()).horizontalAdvance(text) <= field.width());
    QCOMPARE(form.cboDevice->itemData(once, Qt::ToolTipRole).toString(), path);
    QCOMPARE(form.cboDevice->toolTip(), path);
    form.cboDevice->setCurrentIndex(0);
    QVERIFY(form.cboDevice->toolTip().isEmpty());
}

void TestSetup::deviceBeyondListSelectsNothing_data()
{
    // Offsets from the end of the list, so the rows do not depend on how many
    // cameras the machine has.
    QTest::addColumn<int>("pastEnd");
    QTest::addColumn<bool>("negative");

    QTest::newRow("one past the last row") << 0 << false;
    QTest::newRow("far beyond") << 98 << false;
    QTest::newRow("negative") << 0 << true;
}

void TestSetup::deviceBeyondListSelectsNothing()
{
    QFETCH(int, pastEnd);
    QFETCH(bool, negative);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    const int stored = negative ? -3 : form.cboDevice->count() + pastEnd;

    dialog.setValues(stored, 800, 600, 15);
    QCOMPARE(form.cboDevice->currentIndex(), -1);
    QVERIFY(form.cboDevice->currentText().isEmpty());
    // The box says which camera the settings name, not nothing.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage drawn = form.cboDevice->grab().toImage();
    const QColor ground = drawn.pixelColor(drawn.width() / 2, 2);
    int textPixels = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width() / 2; ++x)
            textPixels += drawn.pixelColor(x, y) != ground && std::abs(drawn.pixelColor(x, y).lightness() - ground.lightness()) > 60;
    QVERIFY2(textPixels > 40, qPrintable(QString::number(textPixels)));

    int deviceNo = 0, frameWidth = 0, frameHeight = 0, frameRate = 0;
    dialog.getValues(deviceNo, frameWidth, frameHeight, frameRate);
    QCOMPARE(deviceNo, -1);
    // The other values are unaffected.
    QCOMPARE(frameWidth, 800);
    QCOMPARE(frameHeight, 600);
    QCOMPARE(frameRate, 15);
}

void TestSetup::execResult_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << Ending::ClickOK << int(QDialog::Accepted);
    QTest::newRow("Cancel") << Ending::ClickCancel << int(QDialog::Rejected);
    QTest::newRow("Escape") << Ending::EscapeWhileTyping << int(QDialog::Rejected);
}

void TestSetup::badInputIsSaidAndNotApplied_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said"); // empty: the values are taken
    QTest::newRow("width with letters") << "cboSizeX" << "abc123" << "The width \"abc123\"";
    QTest::newRow("width too small") << "cboSizeX" << "100" << "The width \"100\"";
    QTest::newRow("height empty") << "cboSizeY" << "" << "The height \"\"";
    QTest::newRow("rate 0") << "cboFPS" << "0" << "The frame rate \"0\"";
    QTest::newRow("rate -5") << "cboFPS" << "-5" << "The frame rate \"-5\"";
    QTest::newRow("rate 29.97") << "cboFPS" << "29.97" << "The frame rate \"29.97\"";
    QTest::newRow("exposure of words") << "cboExposure" << "long" << "The exposure \"long\"";
    QTest::newRow("gain of words") << "cboGain" << "high" << "The gain \"high\"";
    QTest::newRow("pitch past the limit") << "cboPixelPitch" << "250" << "The pixel pitch \"250\"";
    QTest::newRow("good width") << "cboSizeX" << " 1280 " << "";
    QTest::newRow("unknown pitch") << "cboPixelPitch" << "Unknown" << "";
}

// OK with a value that is none says which and what is wrong above the
// buttons, and leaves the dialog open with nothing applied; good values
// are taken.
void TestSetup::badInputIsSaidAndNotApplied()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, said);
    setup dialog;
    const Form form(dialog);
    dialog.setValues(0, 640, 480, 30);
    CameraControls manual;
    manual.autoExposure = false;
    dialog.setCameraControls(manual);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    type(dialog.findChild<QComboBox *>(field), text);
    QTest::mouseClick(form.pshOK, Qt::LeftButton);
    auto *message = dialog.findChild<QLabel *>("lblInputError");
    QVERIFY(message);
    if (said.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!message->isVisible());
        return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(message->isVisible());
    QVERIFY2(message->text().startsWith(said), qPrintable(message->text()));
    // Whole, above the buttons, inside the dialog.
    QVERIFY(message->geometry().bottom() < form.pshOK->mapTo(&dialog, QPoint(0, 0)).y());
    QVERIFY(dialog.rect().contains(QRect(form.pshCancel->mapTo(&dialog, QPoint(0, 0)), form.pshCancel->size())));
    QVERIFY(dialog.findChild<QComboBox *>(field)->hasFocus());
}

void TestSetup::execResult()
{
    QFETCH(Ending, ending);
    QFETCH(int, result);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    dialog.setValues(0, 640, 480, 30);

    // Runs inside exec's own event loop, once the dialog is up.
    QTimer::singleShot(0, &dialog, [&] {
        type(form.cboSizeX, QStringLiteral("1024"));
        switch (ending) {
        case Ending::ClickOK:
            QTest::mouseClick(form.pshOK, Qt::LeftButton);
            break;
        case Ending::ClickCancel:
            QTest::mouseClick(form.pshCancel, Qt::LeftButton);
            break;
        case Ending::EscapeWhileTyping:
            QTest::keyClick(form.cboSizeX->lineEdit(), Qt::Key_Escape);
            break;
        }
    });
    // Should the action above fail to close the dialog, end exec with a
    // result none of the rows expects instead of hanging.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });

    QCOMPARE(dialog.exec(), result);
    QVERIFY(!dialog.isVisible());
}

void TestSetup::cameraControlsShownAndReturned_data()
{
    QTest::addColumn<CameraControls>("controls");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("exposure");
    QTest::addColumn<QString>("gain");

    QTest::newRow("the camera's choices") << CameraControls() << "Auto" << "10" << "Camera's own";
    QTest::newRow("fixed, MJPG") << controlsOf(false, 12.5, 40, CameraControls::Mjpg) << "MJPG" << "12.5" << "40";
    QTest::newRow("automatic with a time kept, YUYV")
        << controlsOf(true, 33.3, 0, CameraControls::Yuyv) << "YUYV" << "33.3" << "0";
    QTest::newRow("the limits") << controlsOf(false, 0.1, 10000, CameraControls::Auto) << "Auto" << "0.1" << "10000";
}

// What the window gives is shown, and comes back unchanged on OK.
void TestSetup::cameraControlsShownAndReturned()
{
    QFETCH(CameraControls, controls);
    QFETCH(QString, format);
    QFETCH(QString, exposure);
    QFETCH(QString, gain);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    QCOMPARE(items(form.cboFormat), QStringList({"Auto", "MJPG", "YUYV"}));
    QVERIFY(!form.cboFormat->isEditable());
    QVERIFY(form.cboExposure->isEditable());
    QVERIFY(form.cboGain->isEditable());
    // Before setCameraControls the dialog shows the camera's choices.
    QVERIFY(dialog.cameraControls() == CameraControls());

    dialog.setCameraControls(controls);
    QCOMPARE(form.cboFormat->currentText(), format);
    QCOMPARE(form.chkAutoExposure->isChecked(), controls.autoExposure);
    QCOMPARE(form.cboExposure->isEnabled(), !controls.autoExposure);
    QCOMPARE(form.cboExposure->currentText(), exposure);
    QCOMPARE(form.cboGain->currentText(), gain);
    QVERIFY(dialog.cameraControls() == controls);
}

void TestSetup::typedControls_data()
{
    QTest::addColumn<QString>("exposure");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<double>("exposureMs");
    QTest::addColumn<int>("gainValue");

    // Given 20 ms and gain 8 before the typing.
    QTest::newRow("listed") << "16.6" << "64" << 16.6 << 64;
    QTest::newRow("typed with blanks") << " 7.25 " << " 3 " << 7.25 << 3;
    QTest::newRow("below the shortest") << "0" << "0" << 0.1 << 0;
    QTest::newRow("negative") << "-4" << "-4" << 0.1 << -1;
    QTest::newRow("beyond the longest and the highest") << "5000" << "99999" << 1000.0 << 10000;
    QTest::newRow("letters keep the time, leave the gain") << "long" << "high" << 20.0 << -1;
    QTest::newRow("empty") << "" << "" << 20.0 << -1;
    QTest::newRow("the camera's own gain") << "20" << "Camera's own" << 20.0 << -1;
    QTest::newRow("a fraction of gain") << "20" << "4.5" << 20.0 << -1;
    QTest::newRow("no number") << "nan" << "2147483648" << 20.0 << -1;
}

void TestSetup::typedControls()
{
    QFETCH(QString, exposure);
    QFETCH(QString, gain);
    QFETCH(double, exposureMs);
    QFETCH(int, gainValue);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    dialog.setCameraControls(controlsOf(false, 20, 8, CameraControls::Auto));
    type(form.cboExposure, exposure);
    type(form.cboGain, gain);
    const CameraControls c = dialog.cameraControls();
    QCOMPARE(c.exposureMs, exposureMs);
    QCOMPARE(c.gain, gainValue);
    QVERIFY(!c.autoExposure);
}

// Ticking Auto hands the exposure time back to the camera; the time typed
// stays for when it is fixed again.
void TestSetup::autoExposureLocksTheTime()
{
    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    dialog.setCameraControls(controlsOf(false, 20, -1, CameraControls::Auto));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    type(form.cboExposure, "12.5");
    QTest::mouseClick(form.chkAutoExposure, Qt::LeftButton, {}, QPoint(5, form.chkAutoExposure->height() / 2));
    QVERIFY(form.chkAutoExposure->isChecked());
    QVERIFY(!form.cboExposure->isEnabled());
    CameraControls c = dialog.cameraControls();
    QVERIFY(c.autoExposure);
    QCOMPARE(c.exposureMs, 12.5);

    QTest::mouseClick(form.chkAutoExposure, Qt::LeftButton, {}, QPoint(5, form.chkAutoExposure->height() / 2));
    QVERIFY(form.cboExposure->isEnabled());
    c = dialog.cameraControls();
    QVERIFY(!c.autoExposure);
    QCOMPARE(c.exposureMs, 12.5);
}

void TestSetup::pixelPitchTyped_data()
{
    QTest::addColumn<double>("given");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed"); // null: nothing typed
    QTest::addColumn<double>("pitch");

    QTest::newRow("unknown shown") << 0.0 << "Unknown" << QString() << 0.0;
    QTest::newRow("a sensor's pitch shown") << 3.45 << "3.45" << QString() << 3.45;
    QTest::newRow("an odd pitch shown") << 1.867 << "1.867" << QString() << 1.867;
    QTest::newRow("hostile given") << -2.0 << "Unknown" << QString() << 0.0;
    QTest::newRow("typed with blanks") << 2.2 << "2.2" << " 5.86 " << 5.86;
    QTest::newRow("unknown typed") << 2.2 << "2.2" << "Unknown" << 0.0;
    QTest::newRow("zero typed") << 2.2 << "2.2" << "0" << 0.0;
    QTest::newRow("emptied") << 2.2 << "2.2" << "" << 0.0;
    QTest::newRow("letters keep the pitch") << 2.2 << "2.2" << "fine" << 2.2;
    QTest::newRow("negative keeps the pitch") << 2.2 << "2.2" << "-1.4" << 2.2;
    QTest::newRow("beyond any sensor keeps the pitch") << 2.2 << "2.2" << "250" << 2.2;
    QTest::newRow("no number keeps the pitch") << 2.2 << "2.2" << "inf" << 2.2;
    QTest::newRow("a comma is no decimal point") << 2.2 << "2.2" << "1,4" << 2.2;
}

// The pitch for line pairs per mm: shown as given, read back as typed,
// and anything that is no pitch keeps what was there.
void TestSetup::pixelPitchTyped()
{
    QFETCH(double, given);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(double, pitch);

    setup dialog;
    const Form form(dialog);
    QVERIFY(form.complete());
    dialog.setPixelPitch(given);
    QCOMPARE(form.cboPixelPitch->currentText(), shown);
    if (!typed.isNull())
        type(form.cboPixelPitch, typed);
    QCOMPARE(dialog.pixelPitch(), pitch);
}

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
