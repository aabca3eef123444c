/*
 * Writes and reads the three limits in one shared order, since the stream carries no field names.
 */
#include "machine/MotionLimits.h"

#include <QDataStream>

QDataStream &operator<<(QDataStream &out, const MotionLimits &limits)
{
    return out << limits.speed << limits.acceleration << limits.jerk;
}

QDataStream &operator>>(QDataStream &in, MotionLimits &limits)
{
    return in >> limits.speed >> limits.acceleration >> limits.jerk;
}
