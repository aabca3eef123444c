/*
 * Maps a key code to a signed offset: with step 0.1, Left gives (-0.1, 0) and Down gives (0, 0.1).
 */
#include "view/ArrowKeyOffset.h"

#include <Qt>

QPointF arrowKeyOffset(int key, double step)
{
    switch (key) {
    case Qt::Key_Left:
        return QPointF(-step, 0.0);
    case Qt::Key_Right:
        return QPointF(step, 0.0);
    case Qt::Key_Up:
        return QPointF(0.0, -step);
    case Qt::Key_Down:
        return QPointF(0.0, step);
    default:
        return QPointF();
    }
}
