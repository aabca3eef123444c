/*
 * Estimates how long a drawing takes and what speed and power apply along it. The path is
 * converted to native contours, which are planned one after another and appended to a single
 * clock, with no travel time between them. Open contours get a plain plan; closed ones first go
 * through the process planner and fall back to a plain plan. A contour that cannot be planned adds
 * no time, and the rest of the drawing is still estimated.
 */
#include "planning/native/NativePathTimingEstimate.h"

#include "planning/native/NativeProcessPlanner.h"
#include "planning/native/QPainterPathNativeAdapter.h"
#include "planning/native/planner/NativePathPlanner.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativePlanning {

namespace {

NativePathPlannerConfig timingPlannerConfig(double feed)
{
    NativePathPlannerConfig c;
    c.feed = feed;
    c.samplingPeriod = 0.001;
    c.xLimits = {feed, 5000.0, 50000.0};
    c.yLimits = {feed, 5000.0, 50000.0};
    c.boundaryMode = NativeBoundaryMode::Explicit;
    c.maxScalarAcceleration = 5000.0;
    // Below the axis jerk: a path jerk equal to it leaves an axis no jerk for
    // curvature wherever the tangent runs along that axis, and the speed
    // ceiling there falls to 0, so every round shape would stop four times
    // a lap. Half the axis jerk is what the planner itself takes when left
    // to choose.
    c.maxScalarJerk = 25000.0;
    c.maxGridSpacing = 2.0;
    c.minGridSpacing = 0.002;
    c.chordTolerance = 0.01;
    c.angleTolerance = 0.08;
    c.maxGridPoints = 120000;
    c.maxOutputSamples = 1200000;
    c.maxSubdivisionDepth = 24;
    c.maxCorrectionRounds = 12;
    c.verificationOversampling = 2;
    c.timeLawEvaluationBudget = 512;
    c.correctionSpeedFactor = 0.82;
    c.correctionSpacingFactor = 0.5;
    c.relativeTolerance = 2e-8;
    c.absoluteTolerance = 1e-7;
    return c;
}

NativeProcessConfig timingProcessConfig(const NativePathPlannerConfig &base)
{
    NativeProcessConfig c;
    c.base = base;
    c.initialRollLength = 1.0;
    c.maxRollLength = 0.0;
    c.rollGrowthFactor = 1.6;
    c.rollLengthStep = 0.5;
    c.maxRollCandidates = 16;
    c.seamSpeedFactor = 0.9;
    c.minSeamSpeed = 0.1;
    c.maxSeamSpeedCandidates = 32;
    c.allowStoppedSeamFallback = true;
    c.positionContinuityTolerance = 1e-7;
    c.velocityContinuityTolerance = 1e-6;
    c.accelerationContinuityTolerance = 1e-4;
    // The combined limit equals that of a single plan, so pre-roll, lap and post-roll together may
    // not exceed what one open contour may use.
    c.combinedSampleLimit = base.maxOutputSamples;
    return c;
}

// Power follows speed in proportion and is capped at the set value: with power 80 and feed 100,
// speed 25 gives 20 and speed 120 gives 80. Standstill gives 0, and the negated tests send a NaN
// speed to 0 too.
double timingPowerFor(double speed, double power, double feed)
{
    if (!(speed > 1e-6))
        return 0.0;
    double ratio = feed <= 1e-9 ? 0.0 : speed / feed;
    if (!(ratio >= 0.0))
        ratio = 0.0;
    return std::min(ratio, 1.0) * power;
}

void appendTimingPolyline(const QPolygonF &polyline, QList<QPolygonF> &out)
{
    if (polyline.size() > 1)
        out.append(polyline);
}

} // namespace

NativeTimingSample toTimingSample(const NativePlannerSample &s, double power, double feed)
{
    NativeTimingSample t;
    t.time = s.time;
    t.speed = s.speed;
    t.power = timingPowerFor(s.speed, power, feed);
    t.velocityX = s.velocityX;
    t.velocityY = s.velocityY;
    t.accelerationX = s.accelerationX;
    t.accelerationY = s.accelerationY;
    t.acceleration = std::max(std::abs(s.accelerationX), std::abs(s.accelerationY));
    t.jerkX = s.jerkX;
    t.jerkY = s.jerkY;
    t.jerk = std::max(std::abs(s.jerkX), std::abs(s.jerkY));
    return t;
}

// Plan times count from the start of their own contour; offset moves them onto the shared time
// axis.
void appendTimingSamples(const std::vector<NativePlannerSample> &samples, double power, double feed, double offset,
                         QVector<NativeTimingSample> &out)
{
    out.reserve(out.size() + static_cast<int>(samples.size()));
    for (const NativePlannerSample &s : samples) {
        NativeTimingSample t = toTimingSample(s, power, feed);
        t.time += offset;
        out.append(t);
    }
}

QPolygonF samplePolyline(const std::vector<NativePlannerSample> &samples)
{
    QPolygonF polyline;
    polyline.reserve(static_cast<int>(samples.size()));
    for (const NativePlannerSample &s : samples) {
        const QPointF point(s.x, s.y);
        // The distance is taken to the last kept point, so slow motion is not lost: with steps of
        // 4e-7 the third one, at 1.2e-6, is kept.
        if (polyline.isEmpty() || std::hypot(point.x() - polyline.last().x(), point.y() - polyline.last().y()) >= 1e-6)
            polyline.append(point);
    }
    return polyline;
}

NativePathTimingEstimate estimatePathTiming(const QPainterPath &path, const NativePathTimingRequest &request)
{
    NativePathTimingEstimate estimate;
    if (path.isEmpty())
        return estimate;
    const QPainterPathNativeAdapter converted =
        QPainterPathNativeAdapter::convert(path, QPainterPathNativeAdapterOptions{1e-7, 0.01, 0.1});
    // Conversion fails as a whole: no contour is planned and the estimate holds just this message.
    if (!converted.isValid()) {
        estimate.messages.append(QString::fromStdString(QPainterPathNativeAdapter::toString(converted)));
        return estimate;
    }

    // NaN is tested first because std::max and std::clamp would pass it through. The floor of 0.1
    // keeps the feed above zero for the planner limits and the power ratio.
    const double feed = std::isnan(request.feed) ? 0.1 : std::max(request.feed, 0.1);
    const double power = std::isnan(request.powerPercent) ? 0.0 : std::clamp(request.powerPercent, 0.0, 100.0);
    const NativePathPlannerConfig planner = timingPlannerConfig(feed);
    const NativeProcessConfig process = timingProcessConfig(planner);

    const auto addPlan = [&](const NativePlanStatus &status) {
        appendTimingPolyline(samplePolyline(status.samples), estimate.polylines);
        // The samples need the total from before this contour, so totalTime grows only after they
        // are appended.
        appendTimingSamples(status.samples, power, feed, estimate.totalTime, estimate.samples);
        estimate.totalTime += status.counters.outputDuration;
    };

    for (const NativeGeometry::NativePath &native : converted.paths) {
        if (native.segments.empty())
            continue;
        if (!native.isClosed()) {
            const NativePlanStatus status = planNativePath(native, planner);
            if (status.category == NativePlanCategory::Ok)
                addPlan(status);
            else
                estimate.messages.append(QString::fromStdString(status.message));
            continue;
        }
        const NativeProcessResult result = planNativeProcess(native, process);
        // Category 0 is success. The loop below repeats the spacing rule of samplePolyline because
        // the process samples have another type.
        if (result.category == 0) {
            QPolygonF polyline;
            polyline.reserve(static_cast<int>(result.samples.size()));
            estimate.samples.reserve(estimate.samples.size() + static_cast<int>(result.samples.size()));
            for (const NativeProcessSample &s : result.samples) {
                const QPointF point(s.x, s.y);
                if (polyline.isEmpty()
                    || std::hypot(point.x() - polyline.last().x(), point.y() - polyline.last().y()) >= 1e-6)
                    polyline.append(point);
                NativePlannerSample plain;
                plain.time = s.time;
                plain.speed = s.speed;
                plain.velocityX = s.velocityX;
                plain.velocityY = s.velocityY;
                plain.accelerationX = s.accelerationX;
                plain.accelerationY = s.accelerationY;
                plain.jerkX = s.jerkX;
                plain.jerkY = s.jerkY;
                NativeTimingSample t = toTimingSample(plain, power, feed);
                t.time += estimate.totalTime;
                // Pre-roll and post-roll samples move at speed but do not cut, so the power
                // derived from speed is reset to 0. Their positions stay in the polyline and their
                // time counts.
                if (s.laserOwned != 1)
                    t.power = 0.0;
                estimate.samples.append(t);
            }
            appendTimingPolyline(polyline, estimate.polylines);
            estimate.totalTime += result.duration;
            continue;
        }
        // If this fallback succeeds, the message of the failed process is dropped; both messages
        // are recorded when both attempts fail. A plain plan has no laser ownership, so power then
        // follows speed over the whole contour.
        const NativePlanStatus status = planNativePath(native, planner);
        if (status.category == NativePlanCategory::Ok) {
            addPlan(status);
        } else {
            estimate.messages.append(QString::fromStdString(result.message));
            estimate.messages.append(QString::fromStdString(status.message));
        }
    }
    estimate.messages.removeAll(QString());
    return estimate;
}

} // namespace FiberInkvane::NativePlanning
