#pragma once

#include "capture/CameraControls.h"
#include "capture/SimulatedCamera.h"
#include "measure/Areas.h"
#include "verdict/TestLimits.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <tuple>

// The areas of the default layout on a frame of `frame`: White on the
// chart's white field, Black on its black field and one measurement area on
// its bars, as they lie on a 640 x 480 frame at (60, 45), (380, 45) and
// (220, 285), each 200 x 150; on other frame sizes the same parts of the
// picture. Each rectangle stands as it is (no frame of its own).
AreaSet defaultChartAreas(const QSize &frame);

// Lumivex.ini: reading, checking and writing the program's settings, without
// any window. The file is in QSettings' INI format (groups SYSTEM and MTF,
// areas as @Rect values), read and written here by hand with QSettings'
// own syntax (IniSyntax.h), so that every line QSettings reads is read the
// same: a damaged or hostile file can make QSettings allocate without bound
// while it decodes a value (@Variant, which is refused here), and it would
// decode every value of the file again on each write.
//
// Loading never fails: every value that is not what its key needs falls back
// to its default, and a file that cannot be read as settings at all is moved
// aside under another name. Saving replaces the file atomically (QSaveFile).
// Keys this program does not know are kept as they are.
//
// To add a setting: a member of Values with its default, added to its
// tie(), and its key in load() and save(). A member left out of tie() fails
// the build of the settings' tests.
class SettingsFile
{
public:
    // What a run is set up with and how the window showed it: everything the
    // file holds, with the defaults of a missing file. The session takes it
    // whole (Session::setSettings); the window shows it.
    struct Values {
        int deviceNo = 0;      // SYSTEM/DEVICE_NO, a device number (CameraList.h); below 0 no camera
        int frameWidth = 640;  // SYSTEM/X_SIZE
        int frameHeight = 480; // SYSTEM/Y_SIZE
        int frameRate = 30;    // SYSTEM/FPS
        double scale = 1.0;    // SYSTEM/SCALE, a whole number of tenths, 0.2 ... 3.0
        int displayMode = 0;   // SYSTEM/DISP_MODE, 0 gray or 1 colour
        // MTF/WHITE_AREA, BLACK_AREA, AREA with AREA_NAME and AREA_KIND, and
        // AREA_2 ... AREA_9 with AREA_<n>_NAME and AREA_<n>_KIND: White, Black
        // and the measurement areas in the order of n, each as it was set:
        // on the frame of its own, or, without one (as read), on the frame
        // size above. The file holds each as it lies on that frame size.
        AreaSet areas = defaultChartAreas(QSize(640, 480));
        // SYSTEM/PIXEL_PITCH_UM, optional: the sensor's pixel pitch in
        // micrometres, for line pairs per mm; 0 where it is not known.
        double pixelPitchUm = 0;
        // SYSTEM/SHOW_LOWEST, optional (1 or 0): with several areas the
        // read-out shows the lowest instead of the first.
        bool showLowest = false;
        // SYSTEM/SIMULATED_TILT, optional: the simulated camera's lens tilt,
        // the seconds by which the right side of its picture passes best
        // focus after the left (SimulatedCamera::setTilt); written only
        // when it is not the default.
        double simulatedTilt = SimulatedCamera::defaultTilt;
        // SYSTEM/EXPOSURE_AUTO (1 or 0), EXPOSURE (milliseconds), GAIN (-1 for
        // the camera's own) and PIXEL_FORMAT (AUTO, MJPG or YUYV), within the
        // limits of CameraControls.
        CameraControls controls;
        QString videoFile;         // SYSTEM/VIDEO_FILE, the video file or picture last chosen; empty: none
        bool videoLoop = true;     // SYSTEM/VIDEO_LOOP, 1: the file starts again at its end; 0: the run ends there
        bool useVideoFile = false; // SYSTEM/USE_VIDEO_FILE, 1: Start plays videoFile instead of the camera
        bool largeValue = false;   // SYSTEM/LARGE_VALUE, 1: the large read-out
        // SYSTEM/WINDOW "x y width height maximised": the window's place when
        // not maximised, and 1 when it was; empty, or a null rectangle, for none.
        QRect window;
        bool maximised = false;
        // [STATION]: the link to the line, all optional (empty: off).
        struct Station
        {
            QString listen;       // LISTEN, ADDRESS:PORT of the command channel; empty: none (window)
            QString token;        // TOKEN, needed to listen on an address other than loopback
            QString name;         // NAME, the station's name in the default topic; empty: the host's name
            QString mqtt;         // MQTT, mqtt://host:port or mqtts://host:port; empty: no publishing
            QString mqttUser;     // MQTT_USER
            QString mqttPassword; // MQTT_PASSWORD, never printed
            QString mqttTopic;    // MQTT_TOPIC; empty: lumivex/<name>
            double mqttReadingsHz = 0; // MQTT_READINGS_HZ, 0 ... 1000; 0: no readings published
            QString outbox;       // OUTBOX, the records' outbox file; empty: beside the settings

            auto tie() const
            {
                return std::tie(listen, token, name, mqtt, mqttUser, mqttPassword, mqttTopic, mqttReadingsHz, outbox);
            }
            bool operator==(const Station &o) const { return tie() == o.tie(); }
        };
        Station station;
        // TEST/...: a unit's test, its limits and where its records go;
        // every key optional (TestLimits.h).
        TestLimits test;

        // Every member, for the one comparison.
        auto tie() const
        {
            return std::tie(deviceNo, frameWidth, frameHeight, frameRate, scale, displayMode, areas, pixelPitchUm,
                            showLowest, simulatedTilt, controls, videoFile, videoLoop, useVideoFile, largeValue,
                            window, maximised, station, test);
        }
        bool operator==(const Values &o) const { return tie() == o.tie(); }
        bool operator!=(const Values &o) const { return !(*this == o); }

        QSize frame() const { return QSize(frameWidth, frameHeight); }
        // The areas, each with the frame it was set on.
        AreaSet frameAreas() const { return areas.setOn(frame()); }
    };

    // Limits of what the file may hold.
    static constexpr int maxFrameSide = 16384;
    static constexpr int maxFrameRate = 1000;
    static constexpr int minZoomTenths = 2;
    static constexpr int maxZoomTenths = 30;
    static constexpr qint64 maxFileSize = 64 * 1024;
    // Measurement areas at most, the first one included.
    static constexpr int maxMeasureAreas = 9;
    static constexpr int maxAreaName = 24;
    static constexpr double maxPixelPitchUm = 100;
    // A window's coordinates and sides beyond this are none a screen has.
    static constexpr int maxWindowCoordinate = 32767;

    // A rectangle on a frame of size `from`, carried to a frame of size `to`
    // (scaledArea in Areas.h).
    static QRect scaledArea(const QRect &area, const QSize &from, const QSize &to);
    // A zoom rounded to whole tenths and held in 0.2 ... 3.0.
    static int zoomTenths(double scale);

    // Where a recording keeps the settings it was made with, beside it:
    // "take.avi" -> "take.areas.ini", in the same folder.
    static QString areasFilePath(const QString &videoPath);
    // The settings a recording was made with, read from its areas file
    // without changing it: true when that file reads as settings and was
    // made on frames of `filmSize`, so that its areas lie on the film where
    // they were measured.
    static bool recordedWith(const QString &videoPath, const QSize &filmSize, Values *values);

    // A file read from and written to `path`.
    explicit SettingsFile(const QString &path);
    // A preset at `primary` that may be locked against writing: it is read
    // first; when it cannot be written, `fallback` (the per-user file) is
    // read on top of it and takes every write.
    SettingsFile(const QString &primary, const QString &fallback);
    // The program's own file: beside the program, or in the user's
    // configuration folder for an installed copy.
    static SettingsFile forProgram();

    Values load();
    // Read only: load() then leaves a file that cannot be read as settings
    // where it is (unreadablePath() names it) and nothing may save.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The file of the last load() that could not be read as settings, or empty.
    const QString &unreadablePath() const { return m_unreadable; }
    // Writes all values atomically to writePath(); false if that failed,
    // with the reason in saveError().
    bool save(const Values &values);
    const QString &saveError() const { return m_saveError; }

    // After load(): where the values came from and what fell back.
    QString writePath() const;
    // The keys ("GROUP/KEY") that were present but unusable.
    const QStringList &rejectedKeys() const { return m_rejected; }
    // False if any key was missing or unusable, or the file was moved aside.
    bool complete() const { return m_complete; }
    // Where an unreadable file was moved to, or empty.
    const QString &keptAsidePath() const { return m_keptAside; }
    // Whether the file holds GROUP/KEY, usable or not.
    bool holds(const char *group, const char *key) const;

private:
    // A value as it stands in the file, and whether its bytes are UTF-8.
    struct Raw
    {
        QByteArray text;
        bool utf8 = false;
    };
    // One group of the file ("" for [General]): key to value.
    using Group = QMap<QString, Raw>;
    using Content = QMap<QString, Group>;

    bool readFile(const QString &path, Content &content);
    bool primaryWritable() const;

    QString m_primary;
    QString m_fallback;
    Content m_content; // everything read, for keys this program does not know
    QStringList m_rejected;
    QString m_keptAside;
    QString m_unreadable;
    bool m_readOnly = false;
    QString m_saveError;
    bool m_complete = true;
};
