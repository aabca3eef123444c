#pragma once

#include "planning/native/planner/NativePlanStatus.h"

#include <QList>
#include <QPolygonF>
#include <QStringList>
#include <QVector>

class QPainterPath;

// How a drawing would be cut: planned positions, one timing record per
// output sample on one time axis, the total time, and what could not be
// planned. Closed contours run as pre-roll, one lap and post-roll.
namespace FiberInkvane::NativePlanning {

struct NativePathTimingRequest
{
    double feed = 0.0; // mm/s
    double reserved = 0.0; // not read by the estimate
    double powerPercent = 0.0;
};

struct NativeTimingSample
{
    double time = 0.0;
    double speed = 0.0;
    double power = 0.0;
    double velocityX = 0.0;
    double velocityY = 0.0;
    double acceleration = 0.0; // the larger axis component
    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double jerk = 0.0; // the larger axis component
    double jerkX = 0.0;
    double jerkY = 0.0;
};

struct NativePathTimingEstimate
{
    QList<QPolygonF> polylines;
    QVector<NativeTimingSample> samples;
    double totalTime = 0.0;
    QStringList messages;
};

NativePathTimingEstimate estimatePathTiming(const QPainterPath &path, const NativePathTimingRequest &request);

NativeTimingSample toTimingSample(const NativePlannerSample &sample, double power, double feed);
void appendTimingSamples(const std::vector<NativePlannerSample> &samples, double power, double feed, double offset,
                         QVector<NativeTimingSample> &out);
// Positions at least 1e-6 mm apart from the last one kept.
QPolygonF samplePolyline(const std::vector<NativePlannerSample> &samples);

} // namespace FiberInkvane::NativePlanning
