#pragma once

#include "capture/CameraControls.h"

// Camera controls from their four values, for the rows of a test table.
inline CameraControls controlsOf(bool autoExposure, double exposureMs, int gain,
                                 CameraControls::PixelFormat format)
{
    CameraControls c;
    c.autoExposure = autoExposure;
    c.exposureMs = exposureMs;
    c.gain = gain;
    c.format = format;
    return c;
}
