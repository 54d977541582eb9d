#pragma once

#include "measure/Areas.h"
#include "measure/Reading.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

#include <cmath>

// A picture of the moment that leaves the program: the current frame with
// the areas drawn as the overlays show them (translucent fill, opaque
// complementary border, caption), above a band that states the value, its
// state and the best, and under it when, with which camera and exposure.
// With several measurement areas each overlay shows its value too, and the
// band has a line for each area, named. The band grows to hold its texts,
// wrapped at the picture's width. The same texts go into the PNG's text
// chunks ("Value", "State", "Best" of the first measurement area, "Caption"
// with every area's line, "Time", "Camera", "Exposure"). No widgets; GUI
// thread or any other.
class Snapshot
{
public:
    // One area as its overlay draws it.
    struct Area {
        QRect area;   // picture pixels, inclusive corners
        QColor fill;  // drawn with fillAlpha; the border in the complement
        QColor text;
        QString caption; // e.g. "White 200 x 150"
        // The measurement area it is: an index into render's readings; -1
        // for the reference areas.
        int measure = -1;
    };

    // What one measurement area read on the picture.
    struct Measured {
        QString name; // as the overlay names it, e.g. "TL" or "TL edge"
        Reading reading;
        double best = std::nan("");
        AreaKind kind = AreaKind::Contrast;
        double pixelPitchUm = 0; // for an edge area's line pairs per mm; 0: unknown
    };

    // Where and when the picture was taken.
    struct Context {
        QDateTime when;
        QString camera;   // the camera's description, or the file played
        QString exposure; // e.g. "exposure 10 ms", "exposure auto"; empty for a file
    };

    static constexpr int fillAlpha = 50;
    // The caption's band for one line; a wrapped caption makes it higher,
    // and the line of when and with what comes under it.
    static constexpr int bandHeight = 28;
    // The band's background and the texts' colours by state.
    static const QColor bandColor;
    static const QColor validColor;
    static const QColor warningColor;
    static const QColor noValueColor;
    static const QColor contextColor;

    // The image to save: the picture (gray or colour) in RGB, the areas
    // on it, and the band below it; `measured` in the order of the
    // measurement areas, the first area's first. Null for a null picture.
    static QImage render(const QImage &picture, const QVector<Area> &areas, const QVector<Measured> &measured,
                         const Context &context = Context());
    // With a single measurement area.
    static QImage render(const QImage &picture, const QVector<Area> &areas, const Reading &reading, double best,
                         const Context &context = Context());
    // The band's text: "MTF 0.5123  ·  Best 0.6000  ·  95 %" for a valid
    // value; with a warning or without value, its reason follows the value
    // ("MTF —  ·  No bars in the measurement area  ·  Best 0.6000").
    // An edge area's value is its MTF50 with its unit, and in line pairs
    // per mm where the pixel pitch is known ("MTF50 0.0358 cycles/pixel  ·
    // 16.3 lp/mm  ·  Best 0.0400  ·  90 %").
    static QString caption(const Reading &reading, double best, AreaKind kind = AreaKind::Contrast,
                           double pixelPitchUm = 0);
    // "2026-12-16 09:41:07  ·  Simulated target  ·  exposure 10 ms", without
    // what the context lacks.
    static QString contextLine(const Context &context);
    // "Valid", "Warning" or "No value".
    static QString stateName(const Reading &reading);
    // Saves as PNG with the text chunks. False with *error naming the path
    // and the cause.
    static bool save(const QImage &image, const QString &path, QString *error = nullptr);
};
