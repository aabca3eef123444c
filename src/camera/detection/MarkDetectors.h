#pragma once

#include "camera/detection/MarkDetection.h"

class QImage;
class QPointF;
class QRect;

// The detectors the camera panel calls on 8-bit grayscale camera pictures
// (QImage::Format_Grayscale8), in picture pixels. They keep no state and
// answer every unusable input (another format, an empty window, a window not
// inside the picture) with an empty result.
namespace CameraDetection {

// A circle, and with withCross a cross when no circle is there, in the
// window, from the statistical threshold or with adaptive from the
// local-mean one. Where both polarities show a circle around one centre
// (the two rings of a ring-shaped mark) the larger one wins.
MarkDetection detectCircleOrCross(const QImage &picture, const QRect &window, int type,
                                  bool withCross, bool adaptive);

// detectCircleOrCross with the statistical threshold.
MarkDetection detectInRect(const QImage &picture, const QRect &window, int type, bool withCross);

// A circle in centred square windows, from the picture's shorter side down
// by 0.7 a step while 40 pixels or more; the one nearest the picture's
// centre wins. With secondPassAdaptive the local-mean threshold is tried the
// same way when the statistical one found nothing.
MarkDetection detectCentredCircle(const QImage &picture, int type, bool secondPassAdaptive);

// A circle of about the expected diameter (pixels) that the picture's edge
// cuts, on one side only; false (outputs untouched) when there is none, the
// picture is null or not grayscale, the diameter is below 8 or an output
// is missing.
bool findEdgeCircle(const QImage &picture, double expectedDiameter, int type, QPointF *centreOut,
                    double *radiusOut);

} // namespace CameraDetection
