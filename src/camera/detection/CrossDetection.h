#pragma once

#include "camera/detection/MarkDetection.h"

class QRect;

namespace CameraDetection {

struct DetectionMask;

// The set pixels of the columns (vertical) or rows around index, half-width
// k, each held inside the mask so that edge lines count again, divided by
// the 2k + 1 lines: the band's mean count of set pixels per line.
double bandFill(const DetectionMask &mask, int index, int k, bool vertical);

// The share of set pixels in the rectangle (inclusive corners, window
// coordinates) cut to the mask; 0 when nothing of it is left.
double rectFill(const DetectionMask &mask, int x1, int y1, int x2, int y2);

// A cross: the fullest column and row near the window's middle, accepted
// when both arm bands are at least 16 % set, the square where they meet at
// least 8 %, and the window outside both bands less than half set (a mask
// that fills the window, or bands with no ground around them, is no mark).
// Kind Cross at the crossing pixel (window origin added), the score and the
// smaller arm fill; else empty.
MarkDetection findCross(const DetectionMask &mask, const QRect &window);

} // namespace CameraDetection
