#pragma once

#include <QString>
#include <QStringList>

// What the operator fixes on the camera besides its frame format: exposure,
// gain and the pixel format it sends. Kept by the window and its settings
// file, edited in the setup dialog and applied by Capture::open at Start,
// through the camera's properties (a camera that refuses one runs on
// without it). A plain value; any thread.
struct CameraControls
{
    enum PixelFormat { Auto, Mjpg, Yuyv };

    // Limits of the values, which the dialog and the settings file hold to.
    static constexpr double minExposureMs = 0.1;
    static constexpr double maxExposureMs = 1000.0;
    static constexpr int maxGain = 10000;
    // A gain of this value leaves the camera's gain as it is.
    static constexpr int cameraGain = -1;

    // True: the camera sets its exposure itself; false: exposureMs holds.
    bool autoExposure = true;
    // The exposure time in milliseconds, minExposureMs ... maxExposureMs;
    // kept while the exposure is automatic, for when it is fixed again.
    double exposureMs = 10.0;
    // The camera's gain in its own units, 0 ... maxGain, or cameraGain.
    int gain = cameraGain;
    PixelFormat format = Auto;

    bool operator==(const CameraControls &o) const
    {
        return autoExposure == o.autoExposure && exposureMs == o.exposureMs && gain == o.gain
               && format == o.format;
    }
    bool operator!=(const CameraControls &o) const { return !(*this == o); }

    // "Auto", "MJPG" or "YUYV": the dialog's choices and the settings file's
    // spelling.
    static QString formatName(PixelFormat format);
    // The format named (exactly as formatName spells it); false for any
    // other text, leaving `format` as it was.
    static bool formatFromName(const QString &name, PixelFormat &format);
    static QStringList formatNames();
};
