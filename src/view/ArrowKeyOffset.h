#pragma once

#include <QPointF>

// The nudge an arrow key gives, by the step in scene millimetres: Left and
// Up move back along x and y, Right and Down forward; (0, 0) for any other key.
QPointF arrowKeyOffset(int key, double step);
