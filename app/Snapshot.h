#pragma once

#include "measure/Reading.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

// A picture of the moment that leaves the program: the current frame with
// the three areas drawn as the overlays show them (translucent fill, opaque
// complementary border, caption), above a band that states the value, its
// state and the best. The same texts go into the PNG's text chunks
// ("Value", "State", "Best"). No widgets; GUI thread or any other.
class Snapshot
{
public:
    // One area as its overlay draws it.
    struct Area {
        QRect area;   // picture pixels, inclusive corners
        QColor fill;  // drawn with fillAlpha; the border in the complement
        QColor text;
        QString caption; // e.g. "White:200x150"
    };

    static constexpr int fillAlpha = 50;
    static constexpr int bandHeight = 28;
    // The band's background and the texts' colours by state.
    static const QColor bandColor;
    static const QColor validColor;
    static const QColor warningColor;
    static const QColor noValueColor;

    // The image to save: the picture (gray or colour) in RGB, the areas
    // on it, and the band below it. Null for a null picture.
    static QImage render(const QImage &picture, const QVector<Area> &areas, const Reading &reading, double best);
    // The band's text: "MTF 0.5123  ·  Best 0.6000  ·  95 %" for a valid
    // value; with a warning or without value, its reason follows the value
    // ("MTF —  ·  No bars in the measurement area  ·  Best 0.6000").
    static QString caption(const Reading &reading, double best);
    // "Valid", "Warning" or "No value".
    static QString stateName(const Reading &reading);
    // Saves as PNG with the text chunks. False with *error naming the path
    // and the cause.
    static bool save(const QImage &image, const QString &path, QString *error = nullptr);
};
