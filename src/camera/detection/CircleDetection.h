#pragma once

#include "camera/detection/MarkDetection.h"

class QImage;
class QRect;

namespace CameraDetection {

struct DetectionMask;

// The picture's value at (x, y), picture pixels, rounded half away from zero
// and held inside the window. The picture is 8-bit grayscale and the window
// lies inside it.
int pixelAt(const QImage &picture, const QRect &window, double x, double y);

// The 3 x 3 Sobel gradient length at (x, y) (picture and window as for
// pixelAt), the position rounded and held one pixel inside the window; 0
// for a window of 2 pixels or less across.
double sobelMagnitude(const QImage &picture, const QRect &window, double x, double y);

// The best round dot or ring among the mask's components (mask of the
// window, picture the 8-bit grayscale one it was made from, or null to skip
// the edge tests; empty for a mask of another size or a window not inside
// the picture). A candidate must lie clear of the window's border, be about as
// high as wide, be traced all round and, unless the picture is null, have
// a real edge in it. With adaptive on (a mask from the local-mean
// threshold, which also outlines shading) the circle must be confirmed by
// the picture's edge in all four quadrants and lie wholly inside the
// window. Kind Circle with the centre in picture pixels, or empty.
MarkDetection findCircleInMask(const DetectionMask &mask, const QImage &picture, const QRect &window,
                               int polarity, bool adaptive);

} // namespace CameraDetection
