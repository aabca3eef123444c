/*
 * Measures how far planned command segments stray sideways from their source contour. Construction
 * checks the budget, path and correspondence, then samples the path once per entry into a unit
 * tangent and normal frame. Each evaluation projects a segment's two ends onto the frames with the
 * same sample indices and reports the larger cross-track distance. A failed input check leaves a
 * status and message that every later evaluation returns, while an unusable frame fails just the
 * segments that touch it.
 */
#include "planning/native/verification/NativePathContourEvaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;
namespace tv = trajectoryVerification;

// Carries a failure message in the label. The zero error against an infinite tolerance is a
// placeholder, not a pass, so a reader has to look at measured before comparing the two.
static tv::ContourErrorResult contourInvalidResult(const QString &message)
{
    tv::ContourErrorResult result;
    result.applicable = true;
    result.measured = false;
    result.error = 0.0;
    result.tolerance = std::numeric_limits<double>::infinity();
    result.fraction = 0.5;
    result.sourceIndex = -1;
    result.label = message.toStdString();
    return result;
}

NativePathContourEvaluator::NativePathContourEvaluator(const geo::NativePath &path,
                                                       const QVector<double> &correspondence, double allowedBudget)
    : correspondence(correspondence), allowedBudget(allowedBudget)
{
    // Runs in the body, after the default member initializers, so a status set by fail is not
    // overwritten.
    build(path);
}

void NativePathContourEvaluator::build(const geo::NativePath &path)
{
    if (!std::isfinite(allowedBudget) || allowedBudget < 0.0)
        return fail(NativeContourStatus::BadBudget, -1, allowedBudget,
                    "native contour allowed budget must be finite and non-negative");
    if (path.segments.empty())
        return fail(NativeContourStatus::EmptyPath, -1, 0.0, "native contour path is empty");
    const double length = path.totalLength;
    if (!std::isfinite(length) || length <= 0.0)
        return fail(NativeContourStatus::BadPathLength, -1, length,
                    "native contour path length must be finite and positive");
    if (this->correspondence.isEmpty())
        return fail(NativeContourStatus::EmptyCorrespondence, -1, 0.0, "native contour correspondence is empty");

    for (int i = 0; i < this->correspondence.size(); ++i) {
        const double entry = this->correspondence[i];
        if (!std::isfinite(entry))
            return fail(NativeContourStatus::NonFiniteEntry, i, entry, "native contour correspondence is non-finite");
        // The slack of 1e-6 absorbs rounding at both ends: on a path of length 10, an entry of
        // 10.0000005 is accepted and stored as 10.
        if (entry < -1e-6 || entry > length + 1e-6)
            return fail(NativeContourStatus::EntryOutsidePath, i, entry,
                        "native contour correspondence is outside path length");
        const double clamped = std::clamp(entry, 0.0, length);
        this->correspondence[i] = clamped;
        // Compares clamped values, so 10.0000008 followed by 10.0000003 on a path of length 10
        // passes as 10 and 10. Equal neighbours are allowed.
        if (i > 0 && this->correspondence[i - 1] > clamped)
            return fail(NativeContourStatus::EntryDecreases, i, clamped, "native contour correspondence is not monotonic");
    }

    frames.reserve(this->correspondence.size());
    // A sample that cannot be used still appends a frame, which keeps frame i matched to
    // correspondence entry i. The const view stops the loop from detaching the shared vector.
    for (const double s : qAsConst(this->correspondence)) {
        ContourFrame frame;
        const std::optional<geo::NativePathSample> sample = path.sampleAt(s, geo::NativeWrapMode::Clamp);
        if (!sample) {
            frame.state = 1;
        } else if (!sample->arcLengthDerivativesValid || !geo::isFinite(sample->position)
                   || !geo::isFinite(sample->tangent) || !geo::isFinite(sample->curvatureVector)
                   || !geo::isFinite(sample->curvatureRateVector)) {
            // Covers non-finite position or curvature data as well as a bad tangent; project
            // reports them all with the tangent message.
            frame.state = 2;
        } else {
            const double m = geo::vectorLength(sample->tangent);
            // Guards the division below. A tangent of (3, 4) has length 5 and gives the unit
            // tangent (0.6, 0.8) and normal (-0.8, 0.6).
            if (std::isfinite(m) && m > 1e-12) {
                frame.position = sample->position;
                frame.tangent = sample->tangent / m;
                frame.normal = {-frame.tangent.y, frame.tangent.x};
            } else {
                frame.state = 2;
            }
        }
        frames.append(frame);
    }
}

NativePathContourEvaluator::~NativePathContourEvaluator() = default;

// Dropping the frames means no partly built set can be projected onto.
void NativePathContourEvaluator::fail(NativeContourStatus code, qint32 index, double value, const char *message)
{
    status = code;
    statusIndex = index;
    statusValue = value;
    statusMessage = QString::fromLatin1(message);
    frames.clear();
}

QString NativePathContourEvaluator::project(qint32 index, const tv::AxisPair &position, double parameter,
                                            Projection &out) const
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        return QStringLiteral("native contour command position is non-finite");
    if (index < 0 || index >= frames.size())
        return QStringLiteral("native contour source evaluation failed");
    const ContourFrame &frame = frames[index];
    if (frame.state == 1)
        return QStringLiteral("native contour source evaluation failed");
    if (frame.state != 0)
        return QStringLiteral("native contour source tangent is degenerate");
    // With a frame at the origin and tangent (1, 0), a command at (2, 3) gives along-track 2 and
    // cross-track 3. Positive cross-track lies to the left of the tangent.
    const geo::NativeVec2 d{position.x - frame.position.x, position.y - frame.position.y};
    out.crossTrack = geo::dot(d, frame.normal);
    out.alongTrack = geo::dot(d, frame.tangent);
    out.index = index;
    out.parameter = parameter;
    // Finite inputs can still overflow in the products. By now the output is already filled, so it
    // counts only when the returned message is empty.
    if (!std::isfinite(out.crossTrack) || !std::isfinite(out.alongTrack))
        return QStringLiteral("native contour projected error is non-finite");
    return {};
}

tv::ContourErrorResult NativePathContourEvaluator::evaluate(const tv::ContourSegmentRequest &request)
{
    if (status != NativeContourStatus::Valid)
        return contourInvalidResult(statusMessage);
    // Sample indices address frames directly, so differing counts would pair commands with the
    // wrong source points.
    if (request.sampleCount <= 0 || request.sampleCount != correspondence.size())
        return contourInvalidResult(
            QStringLiteral("native contour correspondence count does not match command sample count"));
    if (request.fromSample < 0 || request.toSample != request.fromSample + 1 || request.toSample >= request.sampleCount)
        return contourInvalidResult(QStringLiteral("native contour segment has invalid sample indices"));
    Projection start;
    Projection end;
    QString failure = project(request.fromSample, request.start, 0.0, start);
    // The end is projected only if the start succeeded, so the start's message wins when both
    // would fail.
    if (failure.isEmpty())
        failure = project(request.toSample, request.end, 1.0, end);
    if (!failure.isEmpty())
        return contourInvalidResult(failure);

    // Only the two ends are compared, and a tie keeps the start. Cross-tracks of -0.3 and 0.2 give
    // error 0.3, signed error -0.3 and fraction 0.
    const Projection &worse = std::abs(end.crossTrack) > std::abs(start.crossTrack) ? end : start;
    tv::ContourErrorResult result;
    result.applicable = true;
    result.measured = true;
    result.error = std::abs(worse.crossTrack);
    result.tolerance = allowedBudget;
    result.fraction = worse.parameter;
    result.sourceIndex = worse.index;
    result.signedError = worse.crossTrack;
    result.auxiliaryValue = worse.alongTrack;
    // Takes the larger along-track offset of both ends, so it can come from the end that
    // auxiliaryValue does not describe.
    result.auxiliaryMagnitude = std::max(std::abs(start.alongTrack), std::abs(end.alongTrack));
    result.label = "native source-correspondence cross-track error";
    return result;
}

} // namespace FiberInkvane::NativePlanning
