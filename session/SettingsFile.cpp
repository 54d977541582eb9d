#include "session/SettingsFile.h"

#include "capture/FocusChart.h"
#include "measure/Areas.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const QString fileName = QStringLiteral("Lumivex.ini");

// The frame the default areas were laid out on.
const QSize defaultFrame(640, 480);

// Coordinates far beyond any frame; rejecting them early keeps QRect's
// right and bottom edges from overflowing.
constexpr qint64 coordinateLimit = 1 << 24;

QByteArray unquoted(const QByteArray &raw)
{
    const QByteArray v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        return v.mid(1, v.size() - 2);
    return v;
}

bool parseInt(const QByteArray &raw, int &out)
{
    bool ok = false;
    const int v = QString::fromLatin1(unquoted(raw)).toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

bool parseDouble(const QByteArray &raw, double &out)
{
    bool ok = false;
    const double v = QString::fromLatin1(unquoted(raw)).toDouble(&ok);
    if (ok)
        out = v;
    return ok;
}

// QSettings' spelling of a rectangle: @Rect(x y width height).
bool parseRect(const QByteArray &raw, QRect &out)
{
    static const QRegularExpression pattern(
        QStringLiteral("^@Rect\\(\\s*(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)\\s*\\)$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(unquoted(raw)));
    if (!m.hasMatch())
        return false;
    qint64 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = m.captured(i + 1).toLongLong(&ok);
        if (!ok || n[i] < -coordinateLimit || n[i] > coordinateLimit)
            return false;
    }
    out = QRect(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
    return true;
}

// "x y width height maximised", or empty for no place; anything else, or
// sides and places no screen has, is none.
bool parseWindow(const QByteArray &raw, QRect &window, bool &maximised)
{
    QString text;
    if (!SettingsFile::unescapedText(raw, text))
        return false;
    if (text.trimmed().isEmpty()) {
        window = QRect();
        maximised = false;
        return true;
    }
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 5)
        return false;
    int n[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok, 10);
        if (!ok || std::abs(qint64(n[i])) > SettingsFile::maxWindowCoordinate)
            return false;
    }
    if (n[2] < 1 || n[3] < 1 || (n[4] != 0 && n[4] != 1))
        return false;
    window = QRect(n[0], n[1], n[2], n[3]);
    maximised = n[4] == 1;
    return true;
}

QString windowText(const QRect &window, bool maximised)
{
    if (window.isNull())
        return QString();
    return QStringLiteral("%1 %2 %3 %4 %5").arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height()).arg(int(maximised));
}

QByteArray rectText(const QRect &r)
{
    return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toLatin1();
}

// The area as the program uses it: as stored when it lies inside the frame,
// cut to the frame when it reaches past it, and the default when nothing of
// it lies on the frame (or it has no size).
QRect usableArea(const QRect &area, const QSize &frame, const QRect &fallback)
{
    if (area.width() <= 0 || area.height() <= 0)
        return fallback;
    const QRect inside = area.intersected(QRect(QPoint(0, 0), frame));
    return inside.isEmpty() ? fallback : inside;
}

// The folder and the file can take an atomic replacement: QSaveFile writes a
// new file in the folder and renames it over the old one. A file without any
// write permission is a locked preset even for a user (root) whom the
// system would let write it.
bool canReplace(const QString &path)
{
    const QFileInfo file(path);
    if (!QFileInfo(file.absolutePath()).isWritable())
        return false;
    if (!file.exists() && !file.isSymLink())
        return true;
    const auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return file.isFile() && file.isWritable() && (file.permissions() & anyWrite);
}

QString asideName(const QString &path)
{
    const QString base = path + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

} // namespace

SettingsFile::Values::Values()
    : areas(defaultAreas(defaultFrame))
{
}

bool SettingsFile::Values::operator==(const Values &o) const
{
    return deviceNo == o.deviceNo && frameWidth == o.frameWidth && frameHeight == o.frameHeight
           && frameRate == o.frameRate && scale == o.scale && displayMode == o.displayMode && areas == o.areas
           && controls == o.controls
           && videoFile == o.videoFile && videoLoop == o.videoLoop && useVideoFile == o.useVideoFile
           && largeValue == o.largeValue && cross == o.cross && window == o.window && maximised == o.maximised;
}

// QSettings' escaping of a string in INI files, which writes everything but
// printable ASCII as \xHHHH (UTF-16 units) when no codec is set.
QByteArray SettingsFile::escapedText(const QString &text)
{
    QString s = text;
    if (s.startsWith(QLatin1Char('@')))
        s.prepend(QLatin1Char('@'));
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : qAsConst(s)) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && std::isxdigit(ch < 0x80 ? int(ch) : 0)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

bool SettingsFile::unescapedText(const QByteArray &raw, QString &out)
{
    const QByteArray v = raw.trimmed();
    QString text;
    bool inQuotes = false;
    for (int i = 0; i < v.size(); ++i) {
        const char c = v.at(i);
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ',' && !inQuotes) {
            return false; // a list of strings
        } else if (c == '\\') {
            if (++i >= v.size())
                return false;
            const char e = v.at(i);
            static const char plain[] = "abfnrtv";
            static const char coded[] = "\a\b\f\n\r\t\v";
            if (const char *p = std::strchr(plain, e); p && e != 0) {
                text += QChar(coded[p - plain]);
            } else if (e == '"' || e == '\\' || e == '\'' || e == '?') {
                text += QChar(e);
            } else if (e == 'x') {
                uint ch = 0;
                int n = 0;
                while (i + 1 < v.size() && std::isxdigit(uchar(v.at(i + 1))) && n < 4) {
                    ch = ch * 16 + uint(QByteArray(1, v.at(++i)).toUInt(nullptr, 16));
                    ++n;
                }
                if (n == 0)
                    return false;
                text += QChar(ushort(ch));
            } else if (e >= '0' && e <= '7') {
                uint ch = uint(e - '0');
                for (int n = 1; n < 3 && i + 1 < v.size() && v.at(i + 1) >= '0' && v.at(i + 1) <= '7'; ++n)
                    ch = ch * 8 + uint(v.at(++i) - '0');
                text += QChar(ushort(ch));
            } else {
                return false;
            }
        } else {
            if (uchar(c) >= 0x80)
                return false; // QSettings would read it through a codec; not one of ours
            text += QLatin1Char(c);
        }
    }
    if (inQuotes)
        return false;
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1Char('@')))
        return false; // a variant of another type
    out = text;
    return true;
}

SettingsFile::Areas SettingsFile::defaultAreas(const QSize &frame)
{
    // Where the printed chart's fields and bars lie in a 640 x 480 frame.
    const FocusChart &chart = focusChart();
    const Areas at640{chart.whiteArea, chart.blackArea, chart.measureArea};
    if (frame == defaultFrame)
        return at640;
    return {scaledArea(at640.white, defaultFrame, frame), scaledArea(at640.black, defaultFrame, frame),
            scaledArea(at640.measure, defaultFrame, frame)};
}

AreaSet SettingsFile::areaSet(const Values &v)
{
    const QSize frame(v.frameWidth, v.frameHeight);
    AreaSet set;
    set.white = {v.areas.white, frame};
    set.black = {v.areas.black, frame};
    MeasureArea measure;
    measure.name = MeasureArea::defaultName(0);
    measure.place = {v.areas.measure, frame};
    set.measures.append(measure);
    return set;
}

QRect SettingsFile::scaledArea(const QRect &area, const QSize &from, const QSize &to)
{
    return ::scaledArea(area, from, to);
}

int SettingsFile::zoomTenths(double scale)
{
    if (!std::isfinite(scale))
        return 10;
    const double tenths = std::round(scale * 10.0);
    if (tenths < minZoomTenths)
        return minZoomTenths;
    if (tenths > maxZoomTenths)
        return maxZoomTenths;
    return int(tenths);
}

SettingsFile::SettingsFile(const QString &path)
    : m_primary(path)
{
}

SettingsFile::SettingsFile(const QString &primary, const QString &fallback)
    : m_primary(primary)
    , m_fallback(fallback)
{
}

SettingsFile SettingsFile::forProgram()
{
    // Beside the program, unless this is an installed copy (a prefix's bin
    // folder with the desktop entry in the prefix's share folder), which
    // keeps its settings in the user's configuration folder. A file beside
    // the program that cannot be written is still read, as a preset; the
    // user's changes then go to the configuration folder.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                           + QDir::separator() + fileName;
    if (QFileInfo::exists(dir + QStringLiteral("/../share/applications/lumivex.desktop")))
        return SettingsFile(config);
    return SettingsFile(dir + QDir::separator() + fileName, config);
}

bool SettingsFile::primaryWritable() const
{
    return m_fallback.isEmpty() || canReplace(m_primary);
}

QString SettingsFile::writePath() const
{
    return primaryWritable() ? m_primary : m_fallback;
}

// Reads the file at `path` into `content` (on top of what is there). False
// if it exists but cannot be read as settings at all: not a plain readable
// file, far too large, binary, or without a single line of INI. Such a file
// is moved aside so that the defaults can be written in its place.
bool SettingsFile::readFile(const QString &path, Content &content)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;

    bool usable = false;
    Content read;
    QFile file(path);
    if (info.isFile() && info.size() <= maxFileSize && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(maxFileSize + 1);
        file.close();
        if (bytes.size() <= maxFileSize && !bytes.contains('\0')) {
            bool anyLine = false;
            bool anyText = false;
            QByteArray group = QByteArrayLiteral("General");
            for (QByteArray line : bytes.split('\n')) {
                line = line.trimmed();
                if (line.isEmpty())
                    continue;
                anyText = true;
                if (line.startsWith(';') || line.startsWith('#')) {
                    anyLine = true;
                } else if (line.startsWith('[') && line.endsWith(']')) {
                    group = line.mid(1, line.size() - 2).trimmed();
                    anyLine = true;
                } else if (const int eq = line.indexOf('='); eq > 0) {
                    read[group][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
                    anyLine = true;
                }
            }
            usable = anyLine || !anyText;
        }
    }

    if (!usable) {
        m_complete = false;
        m_unreadable = path;
        if (m_readOnly)
            return false;
        const QString aside = asideName(path);
        if (QDir().rename(path, aside))
            m_keptAside = aside;
        return false;
    }
    for (auto g = read.cbegin(); g != read.cend(); ++g)
        for (auto k = g.value().cbegin(); k != g.value().cend(); ++k)
            content[g.key()][k.key()] = k.value();
    return true;
}

SettingsFile::Values SettingsFile::load()
{
    m_content.clear();
    m_rejected.clear();
    m_keptAside.clear();
    m_unreadable.clear();
    m_complete = true;

    readFile(m_primary, m_content);
    if (!primaryWritable())
        readFile(m_fallback, m_content);

    Values v;
    const Values defaults;

    // Looks up GROUP/KEY; a missing key makes the load incomplete.
    const auto raw = [this](const char *group, const char *key) -> const QByteArray * {
        const auto g = m_content.constFind(group);
        if (g != m_content.cend()) {
            const auto k = g->constFind(key);
            if (k != g->cend())
                return &k.value();
        }
        m_complete = false;
        return nullptr;
    };
    const auto reject = [this](const char *group, const char *key) {
        m_rejected << QString::fromLatin1(group) + QLatin1Char('/') + QString::fromLatin1(key);
        m_complete = false;
    };
    const auto readInt = [&](const char *key, int low, int high, int fallback) {
        int value = fallback;
        if (const QByteArray *r = raw("SYSTEM", key)) {
            if (!parseInt(*r, value) || value < low || value > high) {
                reject("SYSTEM", key);
                value = fallback;
            }
        }
        return value;
    };

    v.deviceNo = readInt("DEVICE_NO", -1, std::numeric_limits<int>::max(), defaults.deviceNo);
    v.frameWidth = readInt("X_SIZE", 1, maxFrameSide, defaults.frameWidth);
    v.frameHeight = readInt("Y_SIZE", 1, maxFrameSide, defaults.frameHeight);
    v.frameRate = readInt("FPS", 1, maxFrameRate, defaults.frameRate);
    v.displayMode = readInt("DISP_MODE", 0, 1, defaults.displayMode);
    v.videoLoop = readInt("VIDEO_LOOP", 0, 1, int(defaults.videoLoop)) != 0;
    v.useVideoFile = readInt("USE_VIDEO_FILE", 0, 1, int(defaults.useVideoFile)) != 0;
    v.largeValue = readInt("LARGE_VALUE", 0, 1, int(defaults.largeValue)) != 0;
    v.cross = readInt("CROSS", 0, 1, int(defaults.cross)) != 0;
    if (const QByteArray *r = raw("SYSTEM", "VIDEO_FILE")) {
        if (!unescapedText(*r, v.videoFile)) {
            reject("SYSTEM", "VIDEO_FILE");
            v.videoFile = defaults.videoFile;
        }
    }
    if (const QByteArray *r = raw("SYSTEM", "WINDOW")) {
        if (!parseWindow(*r, v.window, v.maximised))
            reject("SYSTEM", "WINDOW");
    }
    // Nothing to play: Start opens the camera.
    if (v.videoFile.isEmpty() && v.useVideoFile) {
        reject("SYSTEM", "USE_VIDEO_FILE");
        v.useVideoFile = false;
    }

    v.controls.autoExposure = readInt("EXPOSURE_AUTO", 0, 1, defaults.controls.autoExposure ? 1 : 0) == 1;
    v.controls.gain = readInt("GAIN", CameraControls::cameraGain, CameraControls::maxGain, defaults.controls.gain);
    if (const QByteArray *r = raw("SYSTEM", "EXPOSURE")) {
        double ms = 0.0;
        if (parseDouble(*r, ms) && ms >= CameraControls::minExposureMs && ms <= CameraControls::maxExposureMs)
            v.controls.exposureMs = ms;
        else
            reject("SYSTEM", "EXPOSURE");
    }
    // Upper case in the file, as the other words of it; the dialog's
    // spelling of the automatic choice is "Auto".
    if (const QByteArray *r = raw("SYSTEM", "PIXEL_FORMAT")) {
        const QString name = QString::fromLatin1(unquoted(*r));
        bool known = false;
        for (const QString &f : CameraControls::formatNames()) {
            if (name == f.toUpper()) {
                CameraControls::formatFromName(f, v.controls.format);
                known = true;
            }
        }
        if (!known)
            reject("SYSTEM", "PIXEL_FORMAT");
    }

    // A usable zoom is brought to whole tenths within the commands' range
    // (files of earlier versions hold sums like 1.3000000000000003); zero,
    // negative or not a number is not a zoom.
    if (const QByteArray *r = raw("SYSTEM", "SCALE")) {
        double scale = 0.0;
        if (parseDouble(*r, scale) && std::isfinite(scale) && scale > 0.0) {
            v.scale = zoomTenths(scale) / 10.0;
            if (v.scale != scale)
                m_complete = false;
        } else {
            reject("SYSTEM", "SCALE");
        }
    }

    const QSize frame(v.frameWidth, v.frameHeight);
    const Areas fallback = defaultAreas(frame);
    const auto readArea = [&](const char *key, const QRect &fallbackArea) {
        const QByteArray *r = raw("MTF", key);
        if (!r)
            return fallbackArea;
        QRect area;
        if (!parseRect(*r, area)) {
            reject("MTF", key);
            return fallbackArea;
        }
        const QRect usable = usableArea(area, frame, fallbackArea);
        if (usable != area)
            reject("MTF", key);
        return usable;
    };
    v.areas.white = readArea("WHITE_AREA", fallback.white);
    v.areas.black = readArea("BLACK_AREA", fallback.black);
    v.areas.measure = readArea("AREA", fallback.measure);
    return v;
}

bool SettingsFile::save(const Values &v)
{
    if (m_readOnly) {
        m_saveError = QStringLiteral("read only");
        return false;
    }
    Content content = m_content;
    Group &system = content[QByteArrayLiteral("SYSTEM")];
    system["DEVICE_NO"] = QByteArray::number(v.deviceNo);
    system["X_SIZE"] = QByteArray::number(v.frameWidth);
    system["Y_SIZE"] = QByteArray::number(v.frameHeight);
    system["FPS"] = QByteArray::number(v.frameRate);
    // The shortest text that reads back as the same double, as QSettings
    // writes it.
    system["SCALE"] = QVariant(v.scale).toString().toLatin1();
    system["DISP_MODE"] = QByteArray::number(v.displayMode);
    system["EXPOSURE_AUTO"] = v.controls.autoExposure ? "1" : "0";
    system["EXPOSURE"] = QVariant(v.controls.exposureMs).toString().toLatin1();
    system["GAIN"] = QByteArray::number(v.controls.gain);
    system["PIXEL_FORMAT"] = CameraControls::formatName(v.controls.format).toUpper().toLatin1();
    system["VIDEO_FILE"] = escapedText(v.videoFile);
    system["VIDEO_LOOP"] = v.videoLoop ? "1" : "0";
    system["USE_VIDEO_FILE"] = v.useVideoFile ? "1" : "0";
    system["LARGE_VALUE"] = v.largeValue ? "1" : "0";
    system["CROSS"] = v.cross ? "1" : "0";
    system["WINDOW"] = escapedText(windowText(v.window, v.maximised));
    Group &mtf = content[QByteArrayLiteral("MTF")];
    mtf["AREA"] = rectText(v.areas.measure);
    mtf["WHITE_AREA"] = rectText(v.areas.white);
    mtf["BLACK_AREA"] = rectText(v.areas.black);

    // QSettings' layout: [General] first, then the groups in order, keys in
    // order, a blank line between groups.
    QByteArray text;
    QList<QByteArray> groups = content.keys();
    if (groups.removeOne(QByteArrayLiteral("General")))
        groups.prepend(QByteArrayLiteral("General"));
    for (const QByteArray &group : groups) {
        const Group &keys = content.value(group);
        if (keys.isEmpty())
            continue;
        if (!text.isEmpty())
            text += '\n';
        text += '[' + group + "]\n";
        for (auto k = keys.cbegin(); k != keys.cend(); ++k)
            text += k.key() + '=' + k.value() + '\n';
    }

    const QString path = writePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_saveError = QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QSaveFile file(path);
    // Unbuffered: a write the disk refuses fails here, where it is seen;
    // QSaveFile would commit a file whose buffered tail was never written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_saveError = file.errorString();
        return false;
    }
    const qint64 written = file.write(text);
    if (written != text.size()) {
        m_saveError = written < 0 ? file.errorString()
                                  : QStringLiteral("the disk took %1 of its %2 bytes").arg(written).arg(text.size());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_saveError = file.errorString();
        return false;
    }
    m_saveError.clear();
    m_content = content;
    return true;
}
