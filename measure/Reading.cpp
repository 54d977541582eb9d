/*
 * Turns the figures measured on one frame into a verdict: judge weighs the statistics of a white,
 * a black and a measurement area, and ofEdge translates the outcome of an edge measurement. Both
 * settle on one reason, from which state and text are derived on demand. A refusal goes through
 * without, which leaves the numbers NaN, while a warning keeps its number. The checks in judge
 * build on each other, so their order decides which reason is reported and whether the later
 * arithmetic holds.
 */
#include "measure/Reading.h"

#include <cmath>

Reading::State Reading::state() const
{
    switch (reason) {
    case Reason::None:
        return State::Valid;
    case Reason::WhiteClipped:
    case Reason::BlackClipped:
    case Reason::MeasureClipped:
    case Reason::EdgeTooNarrow:
        return State::Warning;
    // A reason not listed above counts as having no value, so a new warning stays hidden from
    // hasValue until it gets a case here.
    default:
        return State::NoValue;
    }
}

QString Reading::text() const
{
    switch (reason) {
    case Reason::None:
        return QString();
    case Reason::WhiteClipped:
        return QStringLiteral("White area over-exposed: value reads high");
    case Reason::BlackClipped:
        return QStringLiteral("Black area clipped at black: value reads high");
    case Reason::MeasureClipped:
        return QStringLiteral("Measurement area over-exposed");
    case Reason::NoPicture:
        return QStringLiteral("No picture measured");
    case Reason::WhiteOutside:
        return QStringLiteral("White area has no pixel in the picture");
    case Reason::BlackOutside:
        return QStringLiteral("Black area has no pixel in the picture");
    case Reason::MeasureOutside:
        return QStringLiteral("Measurement area has no pixel in the picture");
    case Reason::TooAlike:
        return QStringLiteral("White and Black too alike");
    case Reason::Swapped:
        return QStringLiteral("White and Black swapped");
    case Reason::NoBars:
        return QStringLiteral("No bars in the measurement area");
    case Reason::AboveOne:
        return QStringLiteral("Value above 1: areas misplaced");
    case Reason::NoFrames:
        return QStringLiteral("No frames from the camera");
    case Reason::UnsupportedFrame:
        return QStringLiteral("Camera frames of this type cannot be measured");
    case Reason::WhiteNotWhite:
        return QStringLiteral("White area does not look like the chart's white field");
    case Reason::BlackNotBlack:
        return QStringLiteral("Black area does not look like the chart's black field");
    case Reason::NoEdge:
        return QStringLiteral("No edge in the edge area");
    case Reason::EdgeAngle:
        return QStringLiteral("Edge not slanted 2\u00b0 to 20\u00b0: turn the area or the chart");
    case Reason::EdgeContrast:
        return QStringLiteral("Edge contrast below 20 %");
    case Reason::EdgeClipped:
        return QStringLiteral("Edge area clipped: lower the exposure");
    case Reason::EdgeTooSmall:
        return QStringLiteral("Edge area too small: 20 pixels across the edge, 40 along it");
    case Reason::TwoEdges:
        return QStringLiteral("Two edges in the edge area");
    case Reason::EdgeCorner:
        return QStringLiteral("Corner in the edge area");
    case Reason::EdgeBars:
        return QStringLiteral("Bars in the edge area");
    case Reason::EdgeTooNarrow:
        return QStringLiteral("Edge area too narrow for the lens's glare: value reads high");
    case Reason::NoChart:
        return QStringLiteral("No chart found");
    }
    return QString();
}

// Sets the reason alone and leaves both numbers at their NaN defaults. Passing None or a warning
// would give a reading whose hasValue is true but whose value is NaN.
Reading Reading::without(Reason reason)
{
    Reading r;
    r.reason = reason;
    return r;
}

Reading Reading::ofEdge(const EdgeMeasurement &edge)
{
    switch (edge.status) {
    case EdgeMeasurement::Status::Measured: {
        Reading r;
        // A cut tail does not void the measurement: both numbers are kept and only the reason
        // turns into a warning.
        r.reason = edge.tailCut ? Reason::EdgeTooNarrow : Reason::None;
        r.value = edge.mtf50;
        r.mtfQuarterNyquist = edge.mtfAtQuarterNyquist;
        return r;
    }
    case EdgeMeasurement::Status::NoEdge:
        return without(Reason::NoEdge);
    case EdgeMeasurement::Status::BadAngle:
        return without(Reason::EdgeAngle);
    case EdgeMeasurement::Status::LowContrast:
        return without(Reason::EdgeContrast);
    case EdgeMeasurement::Status::Clipped:
        return without(Reason::EdgeClipped);
    case EdgeMeasurement::Status::TooSmall:
        return without(Reason::EdgeTooSmall);
    case EdgeMeasurement::Status::TwoEdges:
        return without(Reason::TwoEdges);
    case EdgeMeasurement::Status::Corner:
        return without(Reason::EdgeCorner);
    case EdgeMeasurement::Status::Bars:
        return without(Reason::EdgeBars);
    }
    return without(Reason::NoEdge);
}

Reading Reading::judge(const MeterStats &m)
{
    if (m.status != 0)
        return without(Reason::NoPicture);
    // Empty areas are ruled out before their means are compared; if several are empty, White is
    // named first.
    if (m.whitePixels == 0)
        return without(Reason::WhiteOutside);
    if (m.blackPixels == 0)
        return without(Reason::BlackOutside);
    if (m.measurePixels == 0)
        return without(Reason::MeasureOutside);

    // Bars in the measurement area tell a misplaced reference: the white
    // field is as light as the light bars and the black field as dark as the
    // dark ones (a blurred lens brings the bars' parts together, never the
    // fields). A reference not even halfway from the bars' mean to their
    // part is not on its field. When both are off, the pair says more.
    const bool bars = m.contrast >= minimumBars && m.alternations >= minimumAlternations;
    if (bars) {
        // With bars of mean 120 and parts at 160 and 80, White must be at least 140 and Black at
        // most 100.
        const bool whiteOff = m.meanWhite < (m.meanMeasure + m.meanAbove) / 2;
        const bool blackOff = m.meanBlack > (m.meanMeasure + m.meanBelow) / 2;
        // With both off, say White 40 and Black 200 on those bars, control goes on to the signed
        // difference, -160, which gives Swapped.
        if (whiteOff != blackOff)
            return without(whiteOff ? Reason::WhiteNotWhite : Reason::BlackNotBlack);
    }

    // The sign is kept: -20 or less is Swapped, anything between -20 and 20 is TooAlike. Past
    // these two checks reference is at least 20, so the division below cannot meet zero.
    const double reference = m.meanWhite - m.meanBlack;
    if (reference <= -minimumReference)
        return without(Reason::Swapped);
    if (reference < minimumReference)
        return without(Reason::TooAlike);

    // White 200 and Black 40 give a margin of 8 levels, so the area's mean must lie between about
    // 48 and 192.
    const double margin = barsMargin * reference;
    if (!bars || m.meanMeasure - m.meanBlack < margin || m.meanWhite - m.meanMeasure < margin)
        return without(Reason::NoBars);

    Reading r;
    // A contrast of 80 over a reference of 160 gives 0.5; 170 over 160 gives 1.0625 and is
    // refused.
    r.value = m.contrast / std::fabs(reference);
    if (r.value > highestPlausible)
        return without(Reason::AboveOne);

    auto clipped = [](qint64 count, qint64 pixels) { return double(count) > clippedShare * double(pixels); };
    // Clipping holds the white mean down or the black mean up; either shrinks reference and raises
    // the value. Just the first match is reported, and each branch must set the reason because a
    // new Reading starts as NoPicture.
    if (clipped(m.whiteAtTop, m.whitePixels))
        r.reason = Reason::WhiteClipped;
    else if (clipped(m.measureAtTop, m.measurePixels))
        r.reason = Reason::MeasureClipped;
    else if (clipped(m.blackAtBottom, m.blackPixels))
        r.reason = Reason::BlackClipped;
    else
        r.reason = Reason::None;
    return r;
}
