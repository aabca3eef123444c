/*
 * Measures how well one primitive runs into the next and grades the meeting from disconnected up
 * to G3. Each join is sampled at the left primitive's end and the right one's start, and one
 * report is filled in stages: raw measurements first, then the continuity grade, then the check
 * against the declared intent. Later stages read what earlier ones stored, so their order matters.
 * Interior joins and the seam of a closed path go through the same classification.
 */
#include "planning/native/geometry/NativeJoinClassification.h"

#include "planning/native/geometry/NativePath.h"
#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativeGeometry {

// Reads the continuity and tangentBreak already in the report, so it must run after the
// measurement. Intents without a case here, AutoClassify included, never conflict.
static bool nativeJoinIntentConflicts(const NativeJoinReport &report)
{
    switch (report.join.intent) {
    case NativeJoinIntent::RequireSmooth:
        return report.continuity != NativeJoinContinuity::G1 && report.continuity != NativeJoinContinuity::G2
            && report.continuity != NativeJoinContinuity::G3;
    case NativeJoinIntent::PreserveCorner:
        return !report.tangentBreak;
    case NativeJoinIntent::PreserveCusp:
        return report.continuity != NativeJoinContinuity::Degenerate;
    default:
        return false;
    }
}

// Tests run from coarse to fine and the first one that fails sets the grade. Gap, curvatures and
// rates must already be in the report; angle and tangentBreak are written here. A negative
// tolerance acts as zero.
static NativeJoinContinuity nativeJoinMeasure(const NativePrimitiveSample &l, const NativePrimitiveSample &r,
                                              const NativeJoinTolerances &tolerances, NativeJoinReport &report)
{
    if (report.gap > std::max(tolerances.gap, 0.0)) {
        report.tangentBreak = true;
        return NativeJoinContinuity::Disconnected;
    }
    const double leftSpeed = vectorLength(l.firstDerivative);
    const double rightSpeed = vectorLength(r.firstDerivative);
    // A vanishing derivative has no direction and would make the cosine below divide by almost
    // nothing, so the angle stays 0.
    if (leftSpeed <= 1e-12 || rightSpeed <= 1e-12) {
        report.tangentBreak = true;
        return NativeJoinContinuity::Degenerate;
    }
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    const double cosine = std::clamp(dot(l.firstDerivative, r.firstDerivative) / (leftSpeed * rightSpeed), -1.0, 1.0);
    report.angle = std::acos(cosine);
    if (report.angle > std::max(tolerances.angle, 0.0)) {
        report.tangentBreak = true;
        return NativeJoinContinuity::C0;
    }
    // The tangents do agree here, so this Degenerate result leaves tangentBreak false, unlike the
    // one above.
    if (!report.leftCurvature || !report.rightCurvature)
        return NativeJoinContinuity::Degenerate;
    // A straight line running tangentially into an arc of radius 10 mm has curvatures 0 and 0.1,
    // far more than 1e-7 apart, and stops at G1.
    if (std::fabs(*report.leftCurvature - *report.rightCurvature) > std::max(tolerances.curvature, 0.0))
        return NativeJoinContinuity::G1;
    // A rate missing on either side caps the grade at G2 instead of making the join degenerate.
    if (!report.leftCurvatureRate || !report.rightCurvatureRate
        || std::fabs(*report.leftCurvatureRate - *report.rightCurvatureRate) > std::max(tolerances.curvatureRate, 0.0))
        return NativeJoinContinuity::G2;
    return NativeJoinContinuity::G3;
}

NativeJoinReport classifyJoin(const NativePrimitive &left, const NativePrimitive &right, const NativeJoin &join,
                              const NativeJoinTolerances &tolerances)
{
    const NativePrimitiveSample l = evaluatePrimitive(left, 1.0);
    const NativePrimitiveSample r = evaluatePrimitive(right, 0.0);
    NativeJoinReport report;
    report.join = join;
    report.gap = vectorLength(r.position - l.position);
    report.leftCurvature = signedCurvature(l, 1e-12);
    report.rightCurvature = signedCurvature(r, 1e-12);
    report.leftCurvatureRate = curvatureRate(l, 1e-12);
    report.rightCurvatureRate = curvatureRate(r, 1e-12);
    report.continuity = nativeJoinMeasure(l, r, tolerances, report);
    report.curvatureContinuous = report.continuity == NativeJoinContinuity::G2
                              || report.continuity == NativeJoinContinuity::G3;
    report.intentConflict = nativeJoinIntentConflicts(report);
    return report;
}

std::vector<NativeJoinReport> classifyInteriorJoins(const NativePath &path, const NativeJoinTolerances &tolerances)
{
    std::vector<NativeJoinReport> reports;
    // Testing i + 1 against the size, not i against size - 1, avoids unsigned wraparound when
    // there are no segments.
    for (std::size_t i = 0; i < path.joins.size() && i + 1 < path.segments.size(); ++i)
        reports.push_back(classifyJoin(path.segments[i].primitive, path.segments[i + 1].primitive, path.joins[i],
                                       tolerances));
    return reports;
}

std::optional<NativeJoinReport> classifySeam(const NativePath &path, const NativeJoinTolerances &tolerances)
{
    if (!path.isClosed() || path.segments.empty())
        return std::nullopt;
    // With a single segment, back and front are the same primitive, so its own end is compared
    // with its own start.
    return classifyJoin(path.segments.back().primitive, path.segments.front().primitive, path.seamJoin, tolerances);
}

} // namespace FiberInkvane::NativeGeometry
