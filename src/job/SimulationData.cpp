/*
 * Copies a finished firmware replay into the arrays, totals and limits that the simulation window
 * draws. simulationData walks the samples once to fill the per-sample arrays, then the marked
 * paths, then the totals, and last the samples again for the path-error statistics, which rely on
 * the travel flag and power set in the first walk. The two text functions work apart from it and
 * choose wording from the same replay's settings. A caller that still needs the replay's contour
 * errors must read them before simulationData takes them.
 */
#include "job/SimulationData.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float straightRadius = 100000.0f; // mm: what counts as no curve at all

// Radius of curvature, speed cubed over the cross product of velocity and acceleration. With
// velocity (100, 0) and acceleration (0, 1000) the cross product is 100000 and the radius 1000000
// / 100000 = 10 mm. At a standstill, or when speeding up along a straight line, the cross product
// is zero: the threshold avoids that division and the result is straightRadius, which also caps
// gentler curves.
float simulationRadius(double vx, double vy, double ax, double ay)
{
    const double speed = std::hypot(vx, vy);
    const double cross = std::abs(vx * ay - vy * ax);
    if (cross > 1e-9) {
        const double radius = speed * speed * speed / cross;
        if (radius < straightRadius)
            return float(radius);
    }
    return straightRadius;
}

// Kind 2 becomes 1 and kind 3 becomes 2; every other value, 0 and 1 included, becomes 0.
int simulationPathKind(quint8 kind)
{
    return kind == 2 ? 1 : kind == 3 ? 2 : 0;
}

} // namespace

TrajectorySimData simulationData(FirmwareReplay::Result &result, const FirmwareReplay::Machine &machine)
{
    TrajectorySimData data;
    const int n = result.samples.size();
    data.samples.resize(n);
    data.samplePoints.resize(n);
    data.accelerations.resize(n);
    data.jerks.resize(n);
    data.pathErrors = std::move(result.contourError);
    // Brought to one value per sample, so that a shorter or empty series can still be indexed by i
    // in the statistics below.
    data.pathErrors.resize(n);

    float largestPower = 0.0f;
    for (int i = 0; i < n; ++i) {
        const FirmwareReplay::Sample &in = result.samples.at(i);
        TrajectorySample &out = data.samples[i];
        out.x = in.x;
        out.y = in.y;
        out.vx = in.vx;
        out.vy = in.vy;
        out.ax = in.ax;
        out.ay = in.ay;
        out.jx = in.jx;
        out.jy = in.jy;
        out.power = in.power;
        out.speed = float(std::hypot(double(in.vx), double(in.vy)));
        out.radius = simulationRadius(in.vx, in.vy, in.ax, in.ay);
        out.travel = in.kind == 0;
        out.accelValid = out.jerkValid = out.partialValid = true;
        out.laserOnStart = in.laserFrom;
        out.laserOnEnd = in.laserTo;
        data.samplePoints[i] = QPointF(in.refX, in.refY);
        // The larger of the two axes, not the length of the vector: (300, -400) gives 400, not
        // 500.
        data.accelerations[i] = std::max(std::abs(in.ax), std::abs(in.ay));
        data.jerks[i] = std::max(std::abs(in.jx), std::abs(in.jy));
        largestPower = std::max(largestPower, in.power);
    }

    for (const FirmwareReplay::MarkedPath &path : qAsConst(result.markedPaths)) {
        data.paths.append(QPolygonF(path.points));
        // Five points make four segments; the lower bound keeps an empty path from counting as -1.
        data.segmentCount += std::max(path.points.size() - 1, 0);
        data.pathKinds.append(simulationPathKind(path.kind));
        data.pathStartSamples.append(int(std::min<quint64>(path.firstSample, std::numeric_limits<int>::max())));
    }

    data.samplePeriod = result.stride * result.samplePeriod;
    data.cutSpeedLimit = machine.cutSpeed;
    data.cutAccelerationLimit = machine.cutAccel;
    data.cutJerkLimit = machine.cutJerk;
    data.maxPositionError = machine.maxPositionError;
    data.fixedReference = 0.05;
    // A job without any power falls back to 100, so the top of the scale does not become zero.
    data.powerScaleMax = largestPower > 0.0f ? largestPower : 100.0;
    data.totalTime = result.totalTime;
    data.travelTime = result.travelTime;
    data.cutMaxSpeed = result.maxCutSpeed;
    data.cutMaxAcceleration = result.maxCutAccel;
    data.cutMaxJerk = result.maxCutJerk;
    data.travelMaxSpeed = result.maxTravelSpeed;
    data.minPower = float(result.minPower);
    data.maxPower = float(result.maxPower);
    data.stepCount = int(std::min<quint64>(result.tickCount, std::numeric_limits<int>::max()));
    data.pathCount = data.paths.size();

    // Samples without an error are left out of the mean as well as the maximum: 0, 0.02 and 0.04
    // on a powered cut average to 0.03, not 0.02.
    int counted = 0;
    double largestError = 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const TrajectorySample &sample = data.samples.at(i);
        const double error = data.pathErrors.at(i);
        if (sample.travel || sample.power <= 0.0f || error <= 0.0)
            continue;
        ++counted;
        largestError = std::max(largestError, error);
        sum += error;
    }
    data.hasPathError = counted > 0;
    data.maxPathError = largestError;
    data.meanPathError = counted > 0 ? sum / counted : 0.0;
    data.valid = true;
    return data;
}

QStringList simulationNotes(const FirmwareReplay::Result &result)
{
    QStringList notes = result.notes;
    if (result.stride > 1)
        notes << QCoreApplication::translate("PreviewController",
                                             "Long job: drawn every %1 ms; time, speed and power are measured "
                                             "every 1 ms")
                     .arg(result.stride);
    return notes;
}

QString simulationPlannerText(int method, bool limitsFromConfiguration, const QString &defaultsWord)
{
    QString text = method == 2
        ? QCoreApplication::translate("PreviewController",
                                      "Native firmware (Inkvane_48_v14_combined): the job Run sends, replayed "
                                      "with the firmware's own planner code")
        : QCoreApplication::translate("PreviewController",
                                      "Legacy firmware (Inkvane_48_v14): the job Run sends, replayed with the "
                                      "firmware's own planner code");
    if (!limitsFromConfiguration)
        text += QCoreApplication::translate("PreviewController", " · machine limits: %1 defaults (no saved settings)")
                    .arg(defaultsWord);
    return text;
}
