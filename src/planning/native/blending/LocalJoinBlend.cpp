/*
 * Rounds off one interior join by cutting the path the same arc length h before and after it and
 * bridging the cut with a quintic built from position, tangent and curvature at both ends. Checks
 * on the join and the options come first, then a search over h: each trial is built, tested for
 * regular motion, smooth attachment and deviation, and only then spliced into a new path. Failures
 * shrink h until a trial passes, and a success after a failure is widened again by bisection. Each
 * trial cuts the unchanged input path, so no error builds up from one to the next.
 */
#include "planning/native/blending/LocalJoinBlend.h"

#include "planning/native/blending/DeviationCertificate.h"
#include "planning/native/geometry/NativePathEdits.h"
#include "planning/native/geometry/NativeSpan.h"
#include "planning/native/routing/NativeResultText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <vector>

namespace FiberInkvane::NativeGeometry {

namespace {

constexpr const char *kBlendAppliedMessage =
    "Local quintic blend applied with conservative bidirectional deviation certificate";
constexpr const char *kBlendNoAttemptMessage = "No local blend attempt was accepted";

// Leaves path empty and the diagnostics at their defaults, for refusals that report no trial
// figures.
LocalBlendResult localBlendRejection(std::int32_t code, const char *message)
{
    LocalBlendResult result;
    result.status = LocalBlendStatus::Rejected;
    result.code = code;
    result.message = message;
    return result;
}

// The comparisons are written so that NaN fails them. Only initialTrim may be infinite, so it is
// tested for NaN alone; the trim fraction still bounds the first trial. With trimFraction below
// 0.5, each neighbour keeps more than half of its length.
bool localBlendOptionsValid(const LocalBlendOptions &o)
{
    const auto finite = [](double v) { return std::isfinite(v); };
    const NativeJoinTolerances &t = o.attachTolerances;
    const auto tolerance = [&](double v) { return finite(v) && v >= 0.0; };
    return finite(o.minTrimFraction) && o.minTrimFraction > 0.0 && o.minTrimFraction < 1.0
        && o.minTrimFraction <= o.trimFraction && finite(o.trimFraction) && o.trimFraction > 0.0
        && o.trimFraction < 0.5 && !std::isnan(o.initialTrim) && o.initialTrim > 0.0 && finite(o.minTrim)
        && o.minTrim > 0.0 && finite(o.trimShrink) && o.trimShrink > 0.0 && o.trimShrink < 1.0
        && o.attemptLimit != 0 && finite(o.sampleSpacingFactor) && o.sampleSpacingFactor > 0.0
        && o.sampleSpacingFactor <= 0.25 && o.sampleLimit >= 2 && finite(o.safetyMargin)
        && o.safetyMargin >= 0.0 && finite(o.minChordDerivative) && o.minChordDerivative > 0.0
        && tolerance(t.gap) && tolerance(t.angle) && tolerance(t.curvature) && tolerance(t.curvatureRate)
        && finite(o.maxTrim) && o.maxTrim >= 0.0;
}

// A sample can be absent, or present without usable derivatives; either would feed bad end
// conditions into the quintic.
bool localBlendJetValid(const std::optional<NativePathSample> &sample)
{
    return sample && sample->arcLengthDerivativesValid && isFinite(sample->position) && isFinite(sample->tangent)
        && isFinite(sample->curvatureVector) && isFinite(sample->curvatureRateVector);
}

// Agreement in position and tangent alone would leave a jump in curvature, so a merely tangent
// attachment does not pass.
bool localBlendAttachmentSmooth(const NativeJoinReport &report)
{
    return (report.continuity == NativeJoinContinuity::G2 || report.continuity == NativeJoinContinuity::G3)
        && report.curvatureContinuous;
}

// The segment check matters because blendJoinLocally takes back() and front() of these spans,
// which is undefined on an empty vector.
bool localBlendSpanUsable(const NativeSpanResult &span)
{
    return span.code == NativeGeometryCode::Ok && span.path && !span.path->segments.empty();
}

} // namespace

LocalBlendResult blendJoinLocally(const NativePath &path, const LocalBlendOptions &options)
{
    if (path.segments.empty())
        return localBlendRejection(1, "Cannot blend an empty native path");
    if (options.joinIndex >= path.joins.size())
        return localBlendRejection(2, "Local blending currently accepts an interior join index only");

    // The options have not been validated at this point; fixed tolerances keep the smoothness test
    // independent of them.
    const NativeJoinTolerances classifyTolerances{1e-7, 1e-6, 1e-7, 1e-6};
    const std::vector<NativeJoinReport> reports = classifyInteriorJoins(path, classifyTolerances);
    const std::size_t k = std::size_t(options.joinIndex);
    // A join without a report counts as Disconnected, which ends in code 11 unless an earlier
    // check refuses it.
    const NativeJoinContinuity continuity =
        k < reports.size() ? reports[k].continuity : NativeJoinContinuity::Disconnected;
    // Comes before the option and policy checks, so an already smooth join returns a copy of the
    // path even with invalid options or a MustStop policy.
    if (continuity == NativeJoinContinuity::G2 || continuity == NativeJoinContinuity::G3) {
        LocalBlendResult preserved;
        preserved.status = LocalBlendStatus::Preserved;
        preserved.code = 0;
        preserved.message = "Join is already G2/G3 and was preserved byte-for-geometry";
        preserved.path = path;
        return preserved;
    }

    if (!localBlendOptionsValid(options))
        return localBlendRejection(3, "Local blend options are non-finite or outside conservative bounds");
    if (!std::isfinite(options.allocation) || !(options.allocation > 0.0))
        return localBlendRejection(4, "No positive planner-owned error allowance is available for blending");
    if (options.blendId == 0)
        return localBlendRejection(6, "Generated local geometry requires a non-zero blend ID");

    const NativeJoin &join = path.joins[k];
    if (join.intent == NativeJoinIntent::PreserveCorner)
        return localBlendRejection(7, "Join intent explicitly preserves the source corner");
    if (join.intent == NativeJoinIntent::PreserveCusp)
        return localBlendRejection(8, "Join intent explicitly preserves the source cusp");
    if (join.stopPolicy == NativeStopPolicy::MustStop)
        return localBlendRejection(10, "Join policy requires a stop and forbids geometric blending");
    // Blending is opt-in, so the Default policy is refused here too.
    if (join.stopPolicy != NativeStopPolicy::AllowLocalBlend)
        return localBlendRejection(9, "Join has not explicitly opted in to local blending");
    if (!std::isfinite(join.blendTolerance) || !(join.blendTolerance > 0.0))
        return localBlendRejection(5, "AllowLocalBlend requires a positive per-join blend tolerance");
    if (continuity == NativeJoinContinuity::Disconnected)
        return localBlendRejection(11, "Disconnected geometry cannot be locally blended");
    if (continuity == NativeJoinContinuity::Degenerate)
        return localBlendRejection(12, "Degenerate tangency cannot be locally blended");

    // The join and the caller each set a limit, and the stricter one rules. The margin is later
    // added to the bound, so it must leave room: limits of 0.05 and 0.02 give an allowance of
    // 0.02, and a margin of 0.02 is then refused.
    const double allowance = std::min(join.blendTolerance, options.allocation);
    if (!(options.safetyMargin < allowance))
        return localBlendRejection(4, "Available blend allowance is no larger than the numerical safety margin");

    // Arc lengths of the left segment's start, the join and the right segment's end. The last
    // segment has no following start, so totalLength is its end.
    const double a = path.segmentStarts[k];
    const double s = path.segmentStarts[k + 1];
    const double e = k + 2 < path.segments.size() ? path.segmentStarts[k + 2] : path.totalLength;
    const double lenLeft = s - a;
    const double lenRight = e - s;
    if (!std::isfinite(lenLeft) || !std::isfinite(lenRight) || options.minTrim >= lenLeft
        || options.minTrim >= lenRight)
        return localBlendRejection(13, "An adjacent source primitive has no usable trim span");
    // Lengths 8 and 20 with trimFraction 0.25 give h = 2, which a maxTrim of 1.5 cuts to 1.5. This
    // is the widest trial; later ones stay below it.
    double h = std::min(options.initialTrim, options.trimFraction * std::min(lenLeft, lenRight));
    if (options.maxTrim > 0.0)
        h = std::min(h, options.maxTrim);
    if (options.minTrim > h)
        return localBlendRejection(13, "Configured trim span is below the conservative minimum");

    const NativeSegment &leftSegment = path.segments[k];
    const NativeSegment &rightSegment = path.segments[k + 1];
    const NativeJoin attachJoin{NativeJoinIntent::RequireSmooth, NativeStopPolicy::Default, allowance};

    std::uint32_t attemptsUsed = 0;
    std::uint32_t refinements = 0;
    std::optional<LocalBlendResult> accepted;
    double lastAcceptedTrim = 0.0;
    // NaN means that no trial has failed yet, which the isfinite test after each trial relies on.
    double lastFailedTrim = std::numeric_limits<double>::quiet_NaN();
    std::int32_t lastCode = 19;
    std::string lastMessage = kBlendNoAttemptMessage;
    LocalBlendDiagnostics certified; // of the last attempt that reached the certificate
    double lastTrim = 0.0;

    while (attemptsUsed < options.attemptLimit && h >= options.minTrim) {
        lastTrim = h;
        const double l0 = s - h;
        const double r0 = s + h;
        // The left and right spans end with the neighbouring segments and serve the attachment
        // tests. The middle one is the stretch to be replaced, the only part the certificate has
        // to compare.
        const NativeSpanResult leftSpan = extractSpan(path, a, l0);
        const NativeSpanResult middleSpan = extractSpan(path, l0, r0);
        const NativeSpanResult rightSpan = extractSpan(path, r0, e);
        if (!localBlendSpanUsable(leftSpan) || !localBlendSpanUsable(middleSpan) || !localBlendSpanUsable(rightSpan))
            return localBlendRejection(14, "Exact arc-length source trimming failed; no geometry was changed");

        LocalBlendDiagnostics attempt;
        bool passed = false;
        const std::optional<NativePathSample> pL = path.sampleAt(l0, NativeWrapMode::Clamp);
        const std::optional<NativePathSample> pR = path.sampleAt(r0, NativeWrapMode::Clamp);
        // Runs once. A break ends the trial with lastCode and lastMessage set and falls through to
        // the bookkeeping after the block, which counts failed trials as well.
        do {
            if (!localBlendJetValid(pL) || !localBlendJetValid(pR)) {
                lastCode = 15;
                lastMessage = "Trimmed source boundary has an invalid tangent or curvature jet";
                break;
            }
            // The quintic's parameter runs from 0 to 1 over about 2h of arc length, so derivatives
            // by arc length are scaled by d once for the tangent and twice for the curvature
            // vector. With h = 1.5 the factors are 3 and 9.
            const double d = 2.0 * h;
            NativeQuinticBezier quintic;
            try {
                quintic = makeC2Blend(pL->position, d * pL->tangent, d * d * pL->curvatureVector, pR->position,
                                      d * pR->tangent, d * d * pR->curvatureVector);
            } catch (const std::exception &) {
                lastCode = 15;
                lastMessage = "Trimmed source boundary has an invalid tangent or curvature jet";
                break;
            }
            const std::array<NativeVec2, 6> &b = quintic.controlPoints;
            const NativeVec2 chord = b[5] - b[0];
            const double chordLength = vectorLength(chord);
            double chordMin = std::numeric_limits<double>::infinity();
            bool chordFinite = std::isfinite(chordLength) && chordLength > 0.0;
            if (chordFinite) {
                const NativeVec2 u = chord / chordLength;
                // The derivative of a quintic Bezier curve is a Bezier curve with control vectors
                // 5 * (b[i + 1] - b[i]), so its component along the chord cannot fall below their
                // smallest projection. Projected steps of 0.4, 0.3, 0.1, 0.3 and 0.4 give 0.5. A
                // minimum above zero proves that the curve neither halts nor doubles back, though
                // a regular curve can still fail this test.
                for (std::size_t i = 0; i < 5; ++i) {
                    const double m = 5.0 * dot(b[i + 1] - b[i], u);
                    // std::min keeps chordMin when m is NaN, so without this flag a NaN would go
                    // unnoticed.
                    if (!std::isfinite(m))
                        chordFinite = false;
                    chordMin = std::min(chordMin, m);
                }
            }
            if (!chordFinite || !(chordMin > options.minChordDerivative)) {
                if (chordFinite)
                    attempt.chordDerivativeMin = chordMin;
                lastCode = 16;
                lastMessage = "Quintic derivative regularity could not be proven by the conservative chord-monotonic "
                              "test";
                break;
            }
            attempt.chordDerivativeMin = chordMin;

            NativeSegmentProvenance provenance;
            provenance.origin = NativeSegmentOrigin::Generated;
            provenance.sourceElement = 0;
            // Neighbours with ids 7 and 7 pass on 7, while 7 and 9 give 0; the left and right
            // source elements below still record both sides.
            provenance.sourceId = leftSegment.provenance.sourceId == rightSegment.provenance.sourceId
                ? leftSegment.provenance.sourceId
                : 0;
            provenance.hasSourceRange = false;
            provenance.sourceStart = 0.0;
            provenance.sourceEnd = 1.0;
            provenance.generatedId = options.blendId;
            provenance.leftSourceElement = leftSegment.provenance.sourceElement;
            provenance.rightSourceElement = rightSegment.provenance.sourceElement;
            const NativeSegment blendSegment(quintic, provenance);

            // Tested against the trimmed primitives themselves, since building from sampled values
            // does not prove that the cut pieces meet the curve within attachTolerances.
            const NativeJoinReport leftAttach = classifyJoin(leftSpan.path->segments.back().primitive, quintic,
                                                             attachJoin, options.attachTolerances);
            const NativeJoinReport rightAttach = classifyJoin(quintic, rightSpan.path->segments.front().primitive,
                                                              attachJoin, options.attachTolerances);
            if (!localBlendAttachmentSmooth(leftAttach) || !localBlendAttachmentSmooth(rightAttach)) {
                lastCode = 17;
                lastMessage = "Generated blend did not classify G2/G3 at both exact source attachments";
                break;
            }

            // certifyDeviation works on paths, so the quintic is wrapped in an open one with a
            // single segment and no joins. An exception while building it counts as a failed
            // trial.
            std::optional<NativePath> blendPath;
            try {
                blendPath.emplace(std::vector<NativeSegment>{blendSegment}, std::vector<NativeJoin>{},
                                  NativeClosure::Open, NativeJoin{}, NativeArcLengthOptions{});
            } catch (const std::exception &) {
                lastCode = 15;
                lastMessage = "Deviation certification encountered invalid geometry";
                break;
            }
            // The spacing scales with the allowance: 0.1 with a factor of 0.25 samples every 0.025
            // or closer, so a half spacing takes up at most 0.0125, an eighth of the budget.
            const DeviationCertificate certificate = certifyDeviation(
                *middleSpan.path, *blendPath, options.sampleSpacingFactor * allowance, options.sampleLimit,
                options.safetyMargin);
            attempt.allowance = allowance;
            attempt.blendToSourceDistance = certificate.blendToSourceDistance;
            attempt.sourceToBlendDistance = certificate.sourceToBlendDistance;
            attempt.blendHalfSpacing = certificate.blendHalfSpacing;
            attempt.sourceHalfSpacing = certificate.sourceHalfSpacing;
            attempt.safetyMargin = certificate.status == UniformSampleStatus::Ok ? options.safetyMargin : 0.0;
            attempt.certifiedDeviation = certificate.bound;
            attempt.blendSampleCount = certificate.blendSampleCount;
            attempt.sourceSampleCount = certificate.sourceSampleCount;
            attempt.certificateEvaluated = true;
            // Stored before the status tests, so that a rejected call can still report these
            // figures.
            certified = attempt;
            if (certificate.status == UniformSampleStatus::SampleLimit) {
                lastCode = 18;
                lastMessage = "Deviation certification exceeded its explicit sample limit";
                break;
            }
            if (certificate.status != UniformSampleStatus::Ok) {
                lastCode = 15;
                lastMessage = "Deviation certification encountered invalid geometry";
                break;
            }
            if (!(certificate.bound <= allowance)) {
                lastCode = 19;
                lastMessage = "Local blend could not meet the certified deviation budget; last upper bound="
                    + messageDoubleText(certificate.bound) + " mm, allowed=" + messageDoubleText(allowance) + " mm";
                break;
            }

            // Unlike the spans above, these reach the ends of the whole path, so segments beyond
            // the two neighbours are carried over.
            const NativeSpanResult prefix = extractSpan(path, 0.0, l0);
            const NativeSpanResult suffix = extractSpan(path, r0, path.totalLength);
            if (!localBlendSpanUsable(prefix) || !localBlendSpanUsable(suffix))
                return localBlendRejection(
                    14, "Certified local geometry could not be spliced into the exact source path");
            std::optional<NativePath> spliced =
                spliceSegment(path, *prefix.path, blendSegment, *suffix.path, attachJoin, attachJoin);
            if (!spliced)
                return localBlendRejection(20, "Certified local geometry could not be assembled into a NativePath");
            LocalBlendResult result;
            result.status = LocalBlendStatus::Applied;
            result.code = 0;
            result.message = kBlendAppliedMessage;
            result.path = std::move(spliced);
            result.diagnostics = attempt;
            result.diagnostics.trim = h;
            // The blend comes directly after the prefix, so the prefix's segment count is its
            // zero-based index: three segments before it put it at 3.
            result.diagnostics.blendSegmentIndex = prefix.path->segments.size();
            accepted = std::move(result);
            lastAcceptedTrim = h;
            passed = true;
        } while (false);

        ++attemptsUsed;
        if (!passed)
            lastFailedTrim = h;

        // A failed wider trim and an accepted narrower one bracket the search, so their midpoint
        // is tried, up to four times, while it is more than 5 percent above the accepted trim. If
        // 4 fails and 2 passes, 3 is tried; if that fails, 2.5; if that passes, 2.75. If 2.75
        // passes too, the midpoint 2.875 is below 1.05 * 2.75 = 2.8875 and the search stops. A
        // failed refinement leaves the accepted blend in place, and a first trial that passes is
        // returned at once.
        if (accepted) {
            if (std::isfinite(lastFailedTrim) && refinements <= 3) {
                const double g = (lastAcceptedTrim + lastFailedTrim) / 2.0;
                if (1.05 * lastAcceptedTrim < g) {
                    ++refinements;
                    h = g;
                    continue;
                }
            }
            accepted->diagnostics.attemptsUsed = attemptsUsed;
            return std::move(*accepted);
        }
        // Reached only while nothing has been accepted. With trimShrink 0.5 the trims run 2, 1,
        // 0.5 and so on until minTrim or attemptLimit ends the loop.
        h = options.trimShrink * h;
    }

    // A widening trial was due but attemptLimit ran out, so the blend accepted earlier is
    // returned.
    if (accepted) {
        accepted->diagnostics.attemptsUsed = attemptsUsed;
        return std::move(*accepted);
    }
    // The code and trim come from the last trial, while the deviation figures come from the last
    // one that reached the certificate, which may have used a wider trim.
    LocalBlendResult rejected;
    rejected.status = LocalBlendStatus::Rejected;
    rejected.code = lastCode;
    rejected.message = lastMessage;
    rejected.diagnostics = certified;
    rejected.diagnostics.trim = lastTrim;
    rejected.diagnostics.attemptsUsed = attemptsUsed;
    rejected.diagnostics.blendSegmentIndex = 0;
    return rejected;
}

} // namespace FiberInkvane::NativeGeometry
