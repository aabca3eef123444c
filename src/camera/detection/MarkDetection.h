#pragma once

#include <QPointF>

// What a detector found in a camera picture. Every detector answers with
// one; an empty result has kind None and every other field 0.
struct MarkDetection
{
    enum Kind : int { None = 0, Circle = 1, Cross = 2, PrintedMarker = 3 };

    int kind = None;
    // Picture pixels: a circle's fitted centre, a cross's crossing pixel, or
    // the picture position of a printed marker's design point.
    QPointF centre;
    // Circles only.
    double radius = 0;
    // The candidate's cost: lower is better.
    double score = 0;
    // Crosses only: the smaller of the two arm fill ratios.
    double fill = 0;

    bool found() const { return kind != None; }
};

namespace CameraDetection {

// The polarity type every detector takes. Marks are either dark on a light
// ground (printed paper, a burn on wood) or light on a dark ground (an
// engraving in dark acrylic); any other value looks for both, dark first.
constexpr int kDarkMarksOnly = 1;
constexpr int kLightMarksOnly = 2;
constexpr int kBothPolarities = 0;

// The polarities inside the detectors: 0 dark marks, 1 light marks.
constexpr int kDarkPolarity = 0;
constexpr int kLightPolarity = 1;

// Whether a polarity type lets a detector look for marks of that polarity.
constexpr bool typeAllowsPolarity(int type, int polarity)
{
    return type == kDarkMarksOnly ? polarity == kDarkPolarity
         : type == kLightMarksOnly ? polarity == kLightPolarity
                                   : true;
}

} // namespace CameraDetection
