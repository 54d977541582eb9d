#include "session/SettingsFile.h"

#include "session/IniSyntax.h"
#include "session/TestKeys.h"

#include "capture/FocusChart.h"
#include "capture/SimulatedCamera.h"
#include "measure/Areas.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

namespace {

const QString fileName = QStringLiteral("Lumivex.ini");

// The frame the default areas were laid out on.
const QSize defaultFrame(640, 480);

// The values that QSettings converts to numbers and strings: its strings
// and byte arrays. The parsers below convert them as QSettings does, and
// refuse ints beyond int.
bool isText(const QVariant &value)
{
    return value.type() == QVariant::String || value.type() == QVariant::ByteArray;
}

bool parseInt(const QVariant &value, int &out)
{
    bool ok = false;
    const qlonglong v = isText(value) ? value.toLongLong(&ok) : 0;
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

bool parseDouble(const QVariant &value, double &out)
{
    bool ok = false;
    const double v = isText(value) ? value.toDouble(&ok) : 0.0;
    if (ok)
        out = v;
    return ok;
}

bool parseText(const QVariant &value, QString &out)
{
    if (!isText(value))
        return false;
    out = value.toString();
    return true;
}

// "x y width height maximised", or empty for no place; anything else, or
// sides and places no screen has, is none.
bool parseWindow(const QVariant &raw, QRect &window, bool &maximised)
{
    QString text;
    if (!parseText(raw, text))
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

// The [STATION] keys, all optional: a text each, and the readings' rate.
const char *const stationTextKeys[] = {"LISTEN", "TOKEN", "NAME", "MQTT", "MQTT_USER", "MQTT_PASSWORD", "MQTT_TOPIC", "OUTBOX"};
constexpr double maxReadingsHz = 1000;

QString *stationText(SettingsFile::Values::Station &station, int key)
{
    QString *const members[] = {&station.listen, &station.token, &station.name, &station.mqtt,
                                &station.mqttUser, &station.mqttPassword, &station.mqttTopic, &station.outbox};
    return members[key];
}

template <typename Optional, typename Reject>
void loadStation(SettingsFile::Values::Station &station, const Optional &optional, const Reject &reject)
{
    for (int i = 0; i < int(std::size(stationTextKeys)); ++i) {
        if (const auto r = optional("STATION", stationTextKeys[i])) {
            if (!parseText(*r, *stationText(station, i)))
                reject("STATION", stationTextKeys[i]);
        }
    }
    if (const auto r = optional("STATION", "MQTT_READINGS_HZ")) {
        double hz = 0;
        if (parseDouble(*r, hz) && hz >= 0 && hz <= maxReadingsHz)
            station.mqttReadingsHz = hz;
        else
            reject("STATION", "MQTT_READINGS_HZ");
    }
}

// Written only where set, so that a file without a station keeps none.
template <typename Content>
void saveStation(SettingsFile::Values::Station station, Content &content)
{
    auto &group = content[QStringLiteral("STATION")];
    const auto optionalKey = [&group](const char *key, bool present, const QByteArray &value) {
        if (present)
            group[QLatin1String(key)] = {value, false};
        else
            group.remove(QLatin1String(key));
    };
    for (int i = 0; i < int(std::size(stationTextKeys)); ++i) {
        const QString &text = *stationText(station, i);
        optionalKey(stationTextKeys[i], !text.isEmpty(), IniSyntax::escapedText(text));
    }
    optionalKey("MQTT_READINGS_HZ", station.mqttReadingsHz > 0, QVariant(station.mqttReadingsHz).toString().toLatin1());
    if (group.isEmpty())
        content.remove(QStringLiteral("STATION"));
}

} // namespace

AreaSet defaultChartAreas(const QSize &frame)
{
    // Where the printed chart's fields and bars lie in a 640 x 480 frame.
    const FocusChart &chart = focusChart();
    AreaSet set;
    set.white = {chart.whiteArea, defaultFrame};
    set.black = {chart.blackArea, defaultFrame};
    set.measures = {MeasureArea{QString(), AreaKind::Contrast, {chart.measureArea, defaultFrame}}};
    return set.standingOn(frame);
}

QString SettingsFile::areasFilePath(const QString &videoPath)
{
    const QFileInfo info(videoPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".areas.ini"));
}

bool SettingsFile::recordedWith(const QString &videoPath, const QSize &filmSize, Values *values)
{
    const QString path = areasFilePath(videoPath);
    if (!QFileInfo(path).isFile())
        return false;
    SettingsFile recorded(path);
    recorded.setReadOnly(true);
    const Values v = recorded.load();
    if (!recorded.unreadablePath().isEmpty() || QSize(v.frameWidth, v.frameHeight) != filmSize)
        return false;
    *values = v;
    return true;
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
    QList<IniSyntax::Entry> read;
    QFile file(path);
    if (info.isFile() && info.size() <= maxFileSize && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(maxFileSize + 1);
        file.close();
        if (bytes.size() <= maxFileSize && !bytes.contains('\0')) {
            int lines = 0;
            read = IniSyntax::entries(bytes, &lines);
            // An empty file, perhaps with an editor's byte order mark, is
            // no damage.
            usable = lines > 0 || QByteArray(bytes).replace("\xef\xbb\xbf", "").trimmed().isEmpty();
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
    // A key given twice counts as QSettings counts it: the last one.
    for (const IniSyntax::Entry &e : qAsConst(read))
        content[e.section][e.key] = {e.value, e.utf8};
    return true;
}

bool SettingsFile::holds(const char *group, const char *key) const
{
    return m_content.value(QLatin1String(group)).contains(QLatin1String(key));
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

    // GROUP/KEY as QSettings reads it; a missing key makes the load
    // incomplete.
    const auto raw = [this](const char *group, const char *key) -> std::optional<QVariant> {
        const auto g = m_content.constFind(QLatin1String(group));
        if (g != m_content.cend()) {
            const auto k = g->constFind(QLatin1String(key));
            if (k != g->cend())
                return IniSyntax::value(k->text, k->utf8);
        }
        m_complete = false;
        return std::nullopt;
    };
    // The same for keys that may be missing without the file being incomplete.
    const auto optional = [this](const char *group, const QByteArray &key) -> std::optional<QVariant> {
        const auto g = m_content.constFind(QLatin1String(group));
        if (g != m_content.cend()) {
            const auto k = g->constFind(QString::fromLatin1(key));
            if (k != g->cend())
                return IniSyntax::value(k->text, k->utf8);
        }
        return std::nullopt;
    };
    const auto reject = [this](const char *group, const char *key) {
        m_rejected << QString::fromLatin1(group) + QLatin1Char('/') + QString::fromLatin1(key);
        m_complete = false;
    };
    const auto readInt = [&](const char *key, int low, int high, int fallback) {
        int value = fallback;
        if (const auto r = raw("SYSTEM", key)) {
            if (!parseInt(*r, value) || value < low || value > high) {
                reject("SYSTEM", key);
                value = fallback;
            }
        }
        return value;
    };

    v.deviceNo = readInt("DEVICE_NO", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                         defaults.deviceNo);
    v.frameWidth = readInt("X_SIZE", 1, maxFrameSide, defaults.frameWidth);
    v.frameHeight = readInt("Y_SIZE", 1, maxFrameSide, defaults.frameHeight);
    v.frameRate = readInt("FPS", 1, maxFrameRate, defaults.frameRate);
    v.displayMode = readInt("DISP_MODE", 0, 1, defaults.displayMode);
    v.videoLoop = readInt("VIDEO_LOOP", 0, 1, int(defaults.videoLoop)) != 0;
    v.useVideoFile = readInt("USE_VIDEO_FILE", 0, 1, int(defaults.useVideoFile)) != 0;
    v.largeValue = readInt("LARGE_VALUE", 0, 1, int(defaults.largeValue)) != 0;
    if (const auto r = raw("SYSTEM", "VIDEO_FILE")) {
        if (!parseText(*r, v.videoFile)) {
            reject("SYSTEM", "VIDEO_FILE");
            v.videoFile = defaults.videoFile;
        }
    }
    if (const auto r = optional("SYSTEM", "WINDOW")) {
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
    if (const auto r = raw("SYSTEM", "EXPOSURE")) {
        double ms = 0.0;
        if (parseDouble(*r, ms) && ms >= CameraControls::minExposureMs && ms <= CameraControls::maxExposureMs)
            v.controls.exposureMs = ms;
        else
            reject("SYSTEM", "EXPOSURE");
    }
    if (const auto r = optional("SYSTEM", "PIXEL_PITCH_UM")) {
        double um = 0.0;
        if (parseDouble(*r, um) && um >= 0 && um <= maxPixelPitchUm)
            v.pixelPitchUm = um;
        else
            reject("SYSTEM", "PIXEL_PITCH_UM");
    }
    if (const auto r = optional("SYSTEM", "SHOW_LOWEST")) {
        int on = 0;
        if (parseInt(*r, on) && (on == 0 || on == 1))
            v.showLowest = on == 1;
        else
            reject("SYSTEM", "SHOW_LOWEST");
    }
    if (const auto r = optional("SYSTEM", "SIMULATED_TILT")) {
        double seconds = 0.0;
        if (parseDouble(*r, seconds) && std::fabs(seconds) <= SimulatedCamera::maxTilt)
            v.simulatedTilt = seconds;
        else
            reject("SYSTEM", "SIMULATED_TILT");
    }
    // Upper case in the file, as the other words of it; the dialog's
    // spelling of the automatic choice is "Auto".
    if (const auto r = raw("SYSTEM", "PIXEL_FORMAT")) {
        QString name;
        bool known = false;
        parseText(*r, name);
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
    if (const auto r = raw("SYSTEM", "SCALE")) {
        double scale = 0.0;
        if (parseDouble(*r, scale) && std::isfinite(scale) && scale > 0.0) {
            v.scale = zoomTenths(scale) / 10.0;
            if (v.scale != scale)
                m_complete = false;
        } else {
            reject("SYSTEM", "SCALE");
        }
    }

    loadStation(v.station, optional, reject);

    const QSize frame = v.frame();
    const AreaSet fallback = defaultChartAreas(frame);
    const auto readArea = [&](const char *key, const QRect &fallbackArea) {
        const auto r = raw("MTF", key);
        if (!r)
            return fallbackArea;
        if (r->type() != QVariant::Rect) {
            reject("MTF", key);
            return fallbackArea;
        }
        const QRect area = r->toRect();
        const QRect usable = usableArea(area, frame, fallbackArea);
        if (usable != area)
            reject("MTF", key);
        return usable;
    };
    v.areas.white.rect = readArea("WHITE_AREA", fallback.white.rect);
    v.areas.black.rect = readArea("BLACK_AREA", fallback.black.rect);
    MeasureArea &first = v.areas.measures[0];
    first.place.rect = readArea("AREA", fallback.measures[0].place.rect);

    // The optional keys of named, edge and further areas.
    const auto readName = [&](const QByteArray &key, QString *name) {
        if (const auto r = optional("MTF", key)) {
            QString text;
            if (parseText(*r, text) && text.size() <= maxAreaName)
                *name = text.trimmed();
            else
                reject("MTF", key.constData());
        }
    };
    const auto readKind = [&](const QByteArray &key, AreaKind *kind) {
        if (const auto r = optional("MTF", key)) {
            QString text;
            if (parseText(*r, text) && text == QLatin1String("contrast"))
                *kind = AreaKind::Contrast;
            else if (text == QLatin1String("edge"))
                *kind = AreaKind::Edge;
            else
                reject("MTF", key.constData());
        }
    };
    readName("AREA_NAME", &first.name);
    readKind("AREA_KIND", &first.kind);
    for (int n = 2; n <= maxMeasureAreas; ++n) {
        const QByteArray key = "AREA_" + QByteArray::number(n);
        const auto r = optional("MTF", key);
        if (!r)
            continue;
        const QRect area = r->type() == QVariant::Rect ? r->toRect() : QRect();
        if (usableArea(area, frame, QRect()).isNull()) {
            reject("MTF", key.constData());
            continue;
        }
        const QRect usable = usableArea(area, frame, QRect());
        if (usable != area)
            reject("MTF", key.constData());
        MeasureArea more;
        more.place.rect = usable;
        readName(key + "_NAME", &more.name);
        readKind(key + "_KIND", &more.kind);
        v.areas.measures.append(more);
    }
    v.test = TestKeys::load([&](const QByteArray &key) { return optional("TEST", key); },
                            [&](const QByteArray &key) { reject("TEST", key.constData()); });
    return v;
}

bool SettingsFile::save(const Values &v)
{
    if (m_readOnly) {
        m_saveError = QStringLiteral("read only");
        return false;
    }
    Content content = m_content;
    const auto set = [](Group &group, const char *key, const QByteArray &text) {
        group[QLatin1String(key)] = {text, false};
    };
    Group &system = content[QStringLiteral("SYSTEM")];
    set(system, "DEVICE_NO", QByteArray::number(v.deviceNo));
    set(system, "X_SIZE", QByteArray::number(v.frameWidth));
    set(system, "Y_SIZE", QByteArray::number(v.frameHeight));
    set(system, "FPS", QByteArray::number(v.frameRate));
    // The shortest text that reads back as the same double, as QSettings
    // writes it.
    set(system, "SCALE", QVariant(v.scale).toString().toLatin1());
    set(system, "DISP_MODE", QByteArray::number(v.displayMode));
    set(system, "EXPOSURE_AUTO", v.controls.autoExposure ? "1" : "0");
    set(system, "EXPOSURE", QVariant(v.controls.exposureMs).toString().toLatin1());
    set(system, "GAIN", QByteArray::number(v.controls.gain));
    set(system, "PIXEL_FORMAT", CameraControls::formatName(v.controls.format).toUpper().toLatin1());
    if (v.pixelPitchUm > 0)
        set(system, "PIXEL_PITCH_UM", QVariant(v.pixelPitchUm).toString().toLatin1());
    else
        system.remove(QStringLiteral("PIXEL_PITCH_UM"));
    if (v.showLowest)
        set(system, "SHOW_LOWEST", "1");
    else
        system.remove(QStringLiteral("SHOW_LOWEST"));
    if (v.simulatedTilt != SimulatedCamera::defaultTilt)
        set(system, "SIMULATED_TILT", QVariant(v.simulatedTilt).toString().toLatin1());
    else
        system.remove(QStringLiteral("SIMULATED_TILT"));
    set(system, "VIDEO_FILE", IniSyntax::escapedText(v.videoFile));
    set(system, "VIDEO_LOOP", v.videoLoop ? "1" : "0");
    set(system, "USE_VIDEO_FILE", v.useVideoFile ? "1" : "0");
    set(system, "LARGE_VALUE", v.largeValue ? "1" : "0");
    set(system, "WINDOW", IniSyntax::escapedText(windowText(v.window, v.maximised)));
    // Earlier versions kept the cross-hair, which now starts off every time.
    system.remove(QStringLiteral("CROSS"));
    saveStation(v.station, content);
    Group &mtf = content[QStringLiteral("MTF")];
    // The first measurement area has its own keys, the further ones their
    // numbers from 2.
    const AreaSet areas = v.areas.standingOn(v.frame());
    const MeasureArea first = areas.measures.value(0);
    set(mtf, "AREA", IniSyntax::rectText(first.place.rect));
    set(mtf, "WHITE_AREA", IniSyntax::rectText(areas.white.rect));
    set(mtf, "BLACK_AREA", IniSyntax::rectText(areas.black.rect));
    // Optional keys are written only where they say something, so that a
    // file of one plain area keeps its keys; stale ones go.
    const auto optionalKey = [&mtf](const QByteArray &key, bool present, const QByteArray &value) {
        if (present)
            mtf[QString::fromLatin1(key)] = {value, false};
        else
            mtf.remove(QString::fromLatin1(key));
    };
    optionalKey("AREA_NAME", !first.name.isEmpty(), IniSyntax::escapedText(first.name));
    optionalKey("AREA_KIND", first.kind == AreaKind::Edge, "edge");
    for (int n = 2; n <= maxMeasureAreas; ++n) {
        const QByteArray key = "AREA_" + QByteArray::number(n);
        const bool present = n - 1 < areas.measures.size();
        const MeasureArea more = areas.measures.value(n - 1);
        optionalKey(key, present, IniSyntax::rectText(more.place.rect));
        optionalKey(key + "_NAME", present && !more.name.isEmpty(), IniSyntax::escapedText(more.name));
        optionalKey(key + "_KIND", present && more.kind == AreaKind::Edge, "edge");
    }

    Group &test = content[QStringLiteral("TEST")];
    for (const QByteArray &key : TestKeys::keys())
        test.remove(QString::fromLatin1(key));
    for (const auto &[key, text] : TestKeys::save(v.test))
        set(test, key.constData(), text);

    // QSettings' layout: [General] first, then the groups in order, keys in
    // order, a blank line between groups.
    QByteArray text;
    for (auto g = content.cbegin(); g != content.cend(); ++g) {
        if (g->isEmpty())
            continue;
        if (!text.isEmpty())
            text += '\n';
        text += IniSyntax::sectionLine(g.key()) + '\n';
        for (auto k = g->cbegin(); k != g->cend(); ++k)
            text += IniSyntax::escapedKey(k.key()) + '=' + k->text + '\n';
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
