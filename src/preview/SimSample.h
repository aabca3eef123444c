#pragma once

#include <QTypeInfo>
#include <QtGlobal>

// One sample of the simulated motion, one per sample period.
struct SimSample
{
    double x = 0.0; // mm, bed coordinates, y growing down the bed
    double y = 0.0;
    float speed = 0.0f;       // mm/s along the path
    float power = 0.0f;       // commanded laser power, percent
    float radius = 100000.0f; // local path radius, mm; 100000 stands for straight
    float vx = 0.0f;          // mm/s
    float vy = 0.0f;
    bool travel = false; // the laser is off: a travel move
    float z = 0.0f;      // mm, only the orbit view lifts the path by it
    float ax = 0.0f;     // mm/s²
    float ay = 0.0f;
    float jx = 0.0f; // mm/s³
    float jy = 0.0f;
    bool accelValid = false; // ax and ay hold values
    bool jerkValid = false;  // jx and jy hold values
    bool partialValid = false; // laserOnStart and laserOnEnd hold values
    // The stretch of the segment ending at this sample during which the
    // laser is on, in 255ths of the segment from its start.
    quint8 laserOnStart = 0;
    quint8 laserOnEnd = 255;
};
Q_DECLARE_TYPEINFO(SimSample, Q_PRIMITIVE_TYPE);

// The replay's name for the same record.
using TrajectorySample = SimSample;

// The machine limits the simulated motion is judged against.
struct SimulationLimits
{
    double maxSpeed = 0.0;         // mm/s
    double maxAcceleration = 0.0;  // mm/s²
    double maxJerk = 0.0;          // mm/s³
    double maxPositionError = 0.0; // mm
};

enum class SimPlayState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Finished = 3,
};

// What the simulated path is coloured by.
enum class SimMapMode : int {
    Toolpath = 0,
    Velocity = 1,
    Power = 2,
    PowerPerVelocity = 3,
    Acceleration = 4,
    Jerk = 5,
    Error = 6,
};

// How Z hops are simulated; held for the simulation window, drawn by nobody.
enum class ZHopMode : int {
    Sequential = 0,
    Parallel = 1,
    Hybrid = 2,
    Smooth = 3,
};
