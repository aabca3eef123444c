#pragma once

class QDataStream;

// The firmware's limits for one kind of move.
struct MotionLimits
{
    double speed = 0;        // mm/s
    double acceleration = 0; // mm/s²
    double jerk = 0;         // mm/s³

    // Usable only when every limit is above 0.
    bool isPositive() const { return speed > 0 && acceleration > 0 && jerk > 0; }

    friend bool operator==(const MotionLimits &a, const MotionLimits &b)
    {
        return a.speed == b.speed && a.acceleration == b.acceleration && a.jerk == b.jerk;
    }
    friend bool operator!=(const MotionLimits &a, const MotionLimits &b) { return !(a == b); }
};

// Speed, acceleration and jerk as three doubles.
QDataStream &operator<<(QDataStream &out, const MotionLimits &limits);
QDataStream &operator>>(QDataStream &in, MotionLimits &limits);
