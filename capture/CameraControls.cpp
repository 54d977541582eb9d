/*
 * Spells the pixel formats as text and reads them back, with formatName as the single source of
 * the spelling for both directions.
 */
#include "capture/CameraControls.h"

QString CameraControls::formatName(PixelFormat format)
{
    switch (format) {
    case Mjpg:
        return QStringLiteral("MJPG");
    case Yuyv:
        return QStringLiteral("YUYV");
    case Auto:
        break;
    }
    return QStringLiteral("Auto");
}

bool CameraControls::formatFromName(const QString &name, PixelFormat &format)
{
    // A new format must join this list too, or its name is not recognised.
    for (PixelFormat f : {Auto, Mjpg, Yuyv}) {
        if (name == formatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

QStringList CameraControls::formatNames()
{
    return {formatName(Auto), formatName(Mjpg), formatName(Yuyv)};
}
