/*
 * Walks the interior joins once, in path order, and offers the eligible ones to a local blender,
 * carrying each accepted result into the next step. Eligibility comes from classifying the input
 * path up front, while edits accumulate in a working copy, so join numbers must be shifted by the
 * blends applied so far. Generated IDs already in use are collected before the walk and extended
 * as blends land. The seam is classified and reported but not edited. A rejected configuration
 * returns before a path is set.
 */
#include "planning/native/blending/WholePathBlend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <locale>
#include <set>
#include <sstream>

namespace FiberInkvane::NativeGeometry {

namespace {

bool wholeBlendContinuityAtLeastC0(NativeJoinContinuity c)
{
    return c == NativeJoinContinuity::C0 || c == NativeJoinContinuity::G1 || c == NativeJoinContinuity::G2
        || c == NativeJoinContinuity::G3;
}

bool wholeBlendSmooth(NativeJoinContinuity c)
{
    return c == NativeJoinContinuity::G2 || c == NativeJoinContinuity::G3;
}

// The aggregate is filled by position, so the order here must follow the field order of
// WholePathBlendDiagnostics; swapping two doubles would still compile.
WholePathBlendDiagnostics wholeBlendDiagnostics(const LocalBlendDiagnostics &d)
{
    return WholePathBlendDiagnostics{d.trim,
                                     d.allowance,
                                     d.blendToSourceDistance,
                                     d.sourceToBlendDistance,
                                     d.blendHalfSpacing,
                                     d.sourceHalfSpacing,
                                     d.safetyMargin,
                                     d.certifiedDeviation,
                                     d.blendSampleCount,
                                     d.sourceSampleCount,
                                     d.certificateEvaluated,
                                     d.chordDerivativeMin};
}

} // namespace

WholePathBlendResult blendWholePath(const NativePath &path, const WholePathBlendConfig &config)
{
    return blendWholePath(path, config, blendJoinLocally);
}

WholePathBlendResult blendWholePath(const NativePath &path, const WholePathBlendConfig &config,
                                    const LocalJoinBlender &localBlend)
{
    WholePathBlendResult result;
    const std::uint64_t joinCount = path.joins.size();
    // The last ID is idBase + joinCount - 1 and must not wrap. With 3 joins the largest accepted
    // idBase is the 64-bit maximum minus 2. Zero joins are tested first because the subtraction
    // and + 1 would then wrap to 0.
    const bool configOk = !path.segments.empty() && std::isfinite(config.allocation) && config.allocation > 0.0
        && std::isfinite(config.defaultJoinTolerance) && config.defaultJoinTolerance > 0.0
        && std::isfinite(config.maxTrim) && config.maxTrim >= 0.0 && config.idBase != 0
        && (joinCount == 0 || config.idBase <= std::numeric_limits<std::uint64_t>::max() - joinCount + 1);
    if (!configOk) {
        // The status keeps its default InvalidConfiguration and path stays empty.
        result.message = "Whole-path blend configuration requires a non-empty path, positive explicit error "
                         "allocations, and non-zero collision-safe ID range";
        return result;
    }

    const NativeJoinTolerances tolerances{1e-7, 1e-6, 1e-7, 1e-6};
    // Classification uses the input path, so a blend applied early in the loop does not change how
    // later joins are judged.
    const std::vector<NativeJoinReport> reports = classifyInteriorJoins(path, tolerances);
    NativePath working = path;
    // IDs the input's generated segments already carry, where 0 means none. New blends are added
    // as they land, so one ID is not given out twice.
    std::set<std::uint64_t> taken;
    for (const NativeSegment &segment : path.segments) {
        if (segment.provenance.origin == NativeSegmentOrigin::Generated && segment.provenance.generatedId != 0)
            taken.insert(segment.provenance.generatedId);
    }
    // Number of blends applied so far, used to turn an input join index into a working one.
    std::uint64_t shift = 0;
    bool partial = false;

    for (std::size_t i = 0; i < reports.size(); ++i) {
        const NativeJoinReport &report = reports[i];
        const NativeJoin &join = report.join;
        WholePathJoinDecision decision;
        decision.joinIndex = i;
        decision.continuity = report.continuity;
        const auto decide = [&](WholePathDecisionCode code, const std::string &message) {
            decision.decision = std::uint32_t(code);
            decision.message = message;
        };

        // The order of these tests decides which reason is reported. A G2 join marked
        // PreserveCorner is recorded as PreservedSmooth, which does not count as unchanged,
        // because smoothness is tested before intent.
        if (wholeBlendSmooth(report.continuity)) {
            decide(WholePathDecisionCode::PreservedSmooth, "Source G2/G3 join was preserved exactly");
        } else if (join.intent == NativeJoinIntent::PreserveCorner || join.intent == NativeJoinIntent::PreserveCusp) {
            decide(WholePathDecisionCode::ExplicitIntent, "Explicit PreserveCorner/PreserveCusp intent forbids opt-in");
        } else if (join.stopPolicy == NativeStopPolicy::MustStop) {
            decide(WholePathDecisionCode::MustStopHonoured, "MustStop policy was honored; join is unchanged");
        } else if (join.intent != NativeJoinIntent::AutoClassify) {
            decide(WholePathDecisionCode::NotAutoClassify,
                   "Only AutoClassify joins may be opted into whole-path blending");
        } else if (report.continuity != NativeJoinContinuity::C0 && report.continuity != NativeJoinContinuity::G1) {
            decide(WholePathDecisionCode::Ineligible, "Only connected, nondegenerate C0/G1 joins are eligible");
        } else {
            // A blend puts one new segment between two old ones and so adds one join. After
            // blending join 0 of A, B, C the segments are A, blend, B, C, and input join 1 is now
            // join 2: i 1 plus shift 1.
            const std::size_t k = i + std::size_t(shift);
            const auto generated = [&](std::size_t index) {
                return index < working.segments.size()
                    && working.segments[index].provenance.origin == NativeSegmentOrigin::Generated;
            };
            // A join's own tolerance wins only when it is finite and positive; zero, negative or
            // NaN falls back to the configured default.
            const double tolerance =
                std::isfinite(join.blendTolerance) && join.blendTolerance > 0.0 ? join.blendTolerance
                                                                                : config.defaultJoinTolerance;
            // The ID depends on the input index rather than on the number of blends, so a skipped
            // join leaves a gap and does not renumber the later ones.
            const std::uint64_t generatedId = config.idBase + i;
            // Segment k ends at join k and segment k + 1 starts there. If either is generated the
            // join is left alone, and the decision keeps tolerance and generatedId at 0.
            if (generated(k) || generated(k + 1)) {
                decide(WholePathDecisionCode::TouchesGenerated,
                       "Candidate span touches previously generated blend geometry and was not mutated");
            } else {
                // Recorded before the attempt, so a join that ends up Unchanged still shows the
                // values it would have been blended with.
                decision.tolerance = tolerance;
                decision.generatedId = generatedId;
                std::optional<NativePath> isolated;
                if (taken.count(generatedId) != 0) {
                    decide(WholePathDecisionCode::Unchanged,
                           "Generated blend ID collides with existing provenance; join unchanged");
                    // This code, like the one in the next branch, is set here because the local
                    // blender does not run.
                    decision.blendCode = 6;
                } else if (k >= working.joins.size()
                           || !(isolated = working.withJoin(
                                    k, NativeJoin{working.joins[k].intent, NativeStopPolicy::AllowLocalBlend,
                                                  tolerance}))) {
                    decide(WholePathDecisionCode::Unchanged,
                           "Could not construct the isolated opt-in path; join unchanged");
                    decision.blendCode = 20;
                } else {
                    LocalBlendOptions options;
                    // The blender sees the working path, so it needs k here and not the input
                    // index i.
                    options.joinIndex = k;
                    options.allocation = config.allocation;
                    options.maxTrim = config.maxTrim;
                    options.blendId = generatedId;
                    options.minTrimFraction = config.minTrimFraction;
                    options.trimFraction = config.trimFraction;
                    options.initialTrim = config.initialTrim;
                    options.minTrim = config.minTrim;
                    options.trimShrink = config.trimShrink;
                    options.attemptLimit = config.attemptLimit;
                    options.sampleSpacingFactor = config.sampleSpacingFactor;
                    options.sampleLimit = config.sampleLimit;
                    options.safetyMargin = config.safetyMargin;
                    options.minChordDerivative = config.minChordDerivative;
                    options.attachTolerances = config.attachTolerances;
                    LocalBlendResult blended = localBlend(*isolated, options);
                    decision.blendCode = std::uint32_t(blended.code);
                    decision.message = blended.message;
                    decision.blendDiagnostics = wholeBlendDiagnostics(blended.diagnostics);
                    // Both conditions are needed: an Applied status without a path would leave
                    // nothing to continue from. The blender's code, message and diagnostics are
                    // kept in either case.
                    if (blended.status != LocalBlendStatus::Applied || !blended.path) {
                        decision.decision = std::uint32_t(WholePathDecisionCode::Unchanged);
                    } else {
                        working = std::move(*blended.path);
                        taken.insert(generatedId);
                        // Must advance exactly once per applied blend, or the following joins
                        // would be looked up at the wrong index.
                        ++shift;
                        ++result.blendedCount;
                        // Blends are disjoint, so their deviations do not add up and the largest
                        // one describes the whole path.
                        result.certifiedMaximumDeviation =
                            std::max(result.certifiedMaximumDeviation, blended.diagnostics.certifiedDeviation);
                        decision.decision = std::uint32_t(WholePathDecisionCode::Blended);
                    }
                }
            }
        }
        // Relies on the enum order: Blended (0) and PreservedSmooth (1) lie below ExplicitIntent
        // (2), and the codes from there on mean the join was left unchanged. A new code must be
        // placed on the right side of this limit.
        if (decision.decision >= std::uint32_t(WholePathDecisionCode::ExplicitIntent)) {
            ++result.unchangedCount;
            partial = true;
        }
        result.decisions.push_back(std::move(decision));
    }

    if (!path.isClosed()) {
        result.closingDecision = ClosingJoinDecision::OpenPath;
        result.closingMessage = "Path is open; there is no closing join";
    } else {
        // The input path is classified here too, not working. An empty result is treated like a
        // disconnected seam.
        const std::optional<NativeJoinReport> seam = classifySeam(path, tolerances);
        if (seam && wholeBlendContinuityAtLeastC0(seam->continuity)) {
            // A smooth seam, or one kept by its own intent or stop policy, does not make the
            // status Partial; the two remaining outcomes do.
            if (wholeBlendSmooth(seam->continuity)) {
                result.closingDecision = ClosingJoinDecision::PreservedSmooth;
                result.closingMessage = "Closing G2/G3 join was preserved exactly";
            } else if (seam->join.intent == NativeJoinIntent::PreserveCorner
                       || seam->join.intent == NativeJoinIntent::PreserveCusp
                       || seam->join.stopPolicy == NativeStopPolicy::MustStop) {
                result.closingDecision = ClosingJoinDecision::PreservedByRequest;
                result.closingMessage = "Closing join was preserved by its explicit intent/stop policy";
            } else {
                result.closingDecision = ClosingJoinDecision::Unsupported;
                result.closingMessage = "Closing C0/G1 blending is intentionally unsupported; seam was not changed";
                partial = true;
            }
        } else {
            result.closingDecision = ClosingJoinDecision::NotConnected;
            result.closingMessage = "Closing join is disconnected/degenerate and was not changed";
            partial = true;
        }
    }

    result.path = std::move(working);
    result.status = partial ? WholePathBlendStatus::Partial : WholePathBlendStatus::Complete;
    result.usedAllocation = result.certifiedMaximumDeviation;
    // With an allocation of 0.1 and deviations of 0.02 and 0.05, 0.05 is used and 0.05 remains.
    // The clamp keeps the remainder from going negative.
    result.remainingAllocation = std::max(config.allocation - result.certifiedMaximumDeviation, 0.0);

    std::ostringstream message;
    // The classic locale keeps the decimal point and omits digit grouping whatever the program's
    // global locale is.
    message.imbue(std::locale::classic());
    message << "Whole-path local blending applied " << result.blendedCount << " disjoint join(s)";
    if (result.unchangedCount > 0)
        message << "; " << result.unchangedCount << " interior join(s) were explicitly left unchanged";
    message << "; certified maximum deviation=" << result.certifiedMaximumDeviation << " mm";
    result.message = message.str();
    return result;
}

} // namespace FiberInkvane::NativeGeometry
