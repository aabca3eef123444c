/*
 * Finds the two sample indices where a process passes the seam, from pre-roll to lap and from lap
 * to post-roll, and checks that each crossing can be verified. Phase ranges are checked first,
 * because the crossings are read from them. Callers must test status before using the windows,
 * since a late failure can return some already filled.
 */
#include "planning/native/NativeSeamWindows.h"

#include <cmath>

namespace FiberInkvane::NativePlanning {

static NativeSeamWindows seamWindowsFailure(NativeSeamWindows windows, std::int32_t status, const char *message)
{
    windows.status = status;
    windows.message = message;
    return windows;
}

NativeSeamWindows computeSeamWindows(const NativeProcessResult &result, double sourceLength)
{
    NativeSeamWindows out;
    if (result.category != 0)
        return seamWindowsFailure(out, 1, "Seam windows require a successful process");
    if (!std::isfinite(sourceLength) || sourceLength <= 0.0)
        return seamWindowsFailure(out, 2, "Seam source length must be finite and positive");

    const std::uint64_t n = result.samples.size();
    const NativeProcessPhaseRange &pre = result.phases[0];
    const NativeProcessPhaseRange &lap = result.phases[1];
    const NativeProcessPhaseRange &post = result.phases[2];
    // The ranges must tile the samples without gaps. Counts of 10, 50 and 8 need starts 0, 10 and
    // 60 and 68 samples. Each unsigned subtraction follows a comparison that keeps it from
    // wrapping.
    const bool contiguous = pre.sampleCount != 0 && lap.sampleCount != 0 && post.sampleCount != 0
        && pre.firstSample == 0 && lap.firstSample == pre.sampleCount && post.firstSample >= pre.sampleCount
        && post.firstSample - pre.sampleCount == lap.sampleCount && n >= post.firstSample
        && post.sampleCount == n - post.firstSample;
    if (!contiguous)
        return seamWindowsFailure(out, 3, "Native process phase ranges are not contiguous");

    // Scales with the contour but never drops below 1e-9; a length of 200 allows 2e-7.
    const double wrap = sourceLength > 1.0 ? 1e-9 * sourceLength : 1e-9;
    const std::uint64_t crossings[2] = {lap.firstSample, post.firstSample};
    for (int w = 0; w < 2; ++w) {
        const std::uint64_t i = crossings[w];
        const std::int32_t before = w;
        const std::int32_t after = w + 1;
        // Each window refers back to sample i - 2, so two samples must precede the crossing.
        if (i >= n || i < 2)
            return seamWindowsFailure(out, 4, "Native seam lacks jerk-verification context");
        const NativeProcessSample &a = result.samples[i - 1];
        const NativeProcessSample &b = result.samples[i];
        if (a.phase != before || b.phase != after || !std::isfinite(a.time) || !std::isfinite(b.time)
            || !(b.time > a.time))
            return seamWindowsFailure(out, 4, "Native seam phase or time identity is invalid");
        if (!std::isfinite(a.sourceArcLength) || a.sourceArcLength < 0.0 || a.sourceArcLength > sourceLength
            || !std::isfinite(b.sourceArcLength) || std::abs(b.sourceArcLength) > wrap)
            return seamWindowsFailure(out, 5, "Native seam cannot be unwrapped monotonically");
        // Arc length restarts near 0 after the seam. Adding unwrapLength restores the order: on a
        // length of 200, 199.9 is followed by 200 instead of 0.
        out.windows[w] = {before, after, i - 2, i - 1, i, a.sourceArcLength, sourceLength, a.laserOwned};
    }
    if (out.windows[0].laserBefore != 0 || out.windows[1].laserBefore != 1)
        return seamWindowsFailure(out, 4, "Native seam laser ownership is invalid");
    return out;
}

} // namespace FiberInkvane::NativePlanning
