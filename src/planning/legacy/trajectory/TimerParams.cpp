/*
 * Turns the planned positions of one axis into step counts and prints the timer values for them.
 * States become rounded step samples, neighbours without a change in steps or time are dropped,
 * and each remaining pair becomes one stretch with a constant step rate. The running sum of timer
 * time feeds into the next stretch, so the samples must be in time order.
 */
#include "planning/legacy/trajectory/TimerParams.h"

#include "planning/legacy/trajectory/PlannerHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace trajectoryPlanner {

namespace {

constexpr double kTimerTicks = 300000.0;
constexpr std::uint32_t kTimerArrLimit = 65535;

struct StepSample
{
    std::int32_t steps = 0;
    double time = 0.0;
};

void printTimerSummary(std::int32_t totalSteps, std::uint32_t minArr, std::uint32_t maxArr)
{
    std::printf("TotalSteps : %ld\tminARR:%ld\t(%14.6f ms)\tmaxARR:%ld\n", static_cast<long>(totalSteps),
                static_cast<long>(minArr), (1.0 + minArr) * 1000.0 / kTimerTicks, static_cast<long>(maxArr));
}

} // namespace

void getTimerParams(const std::vector<MotionState> &states, int axis)
{
    std::vector<StepSample> samples;
    if (axis == 0 || axis == 1) {
        samples.reserve(states.size());
        for (const MotionState &state : states) {
            // 5000 steps cover 80 units on X and 40 on Y, so a coordinate of 16 becomes 1000 steps
            // on X and 2000 on Y.
            const double scaled = axis == 0 ? state.P.x * 5000 / 80 : state.P.y * 5000 / 40;
            samples.push_back(StepSample{static_cast<std::int32_t>(std::round(scaled)), state.time});
        }
    }
    // An empty list has no first sample: the indexed access reports it.
    (void)samples.at(0);

    std::int32_t totalSteps = 0;
    std::uint32_t minArr = 1000000;
    std::uint32_t maxArr = 0;
    if (samples.size() == 1) {
        printTimerSummary(totalSteps, minArr, maxArr);
        return;
    }

    std::size_t i = 0;
    while (i + 1 < samples.size()) {
        // After an erase i stays put, so the kept sample meets its new neighbour. This leaves h at
        // least 1 in the loop below, which keeps h - 1 from going negative.
        if (samples[i + 1].steps == samples[i].steps || isEqualWithin(samples[i + 1].time, samples[i].time, 1e-8))
            samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(i + 1));
        else
            ++i;
    }
    if (samples.size() == 1) {
        printTimerSummary(totalSteps, minArr, maxArr);
        return;
    }

    double sum = 0.0;
    bool forward = true;
    for (std::size_t j = 0; j + 1 < samples.size(); ++j) {
        const std::int32_t from = samples[j].steps;
        const std::int32_t to = samples[j + 1].steps;
        const std::int32_t h = to > from ? to - from : from - to;
        // The rate is measured from the timer time already spent, not from samples[j].time, so
        // truncation in one period is made up in the next stretch. With 100 steps in 0.1 s from
        // the start, f is 1000 Hz, arr is 299 and sum grows by 300 * 100 / 300000 = 0.1 s.
        const double f = h / (samples[j + 1].time - sum);
        double period = kTimerTicks / f - 1;
        if (!std::isfinite(period))
            period = -1;
        const auto arr = static_cast<std::uint32_t>(static_cast<std::int64_t>(period));
        if (arr > kTimerArrLimit) {
            std::printf("\n\nERROR:: getTimerParams: ARR value exceeded for %c axis! ARR:%ld\n", axis == 1 ? 'y' : 'x',
                        static_cast<long>(arr));
        }
        const auto rcr = static_cast<std::uint16_t>(h - 1);
        sum += (arr + 1.0) * h / kTimerTicks;
        if (arr < minArr)
            minArr = arr;
        if (arr > maxArr)
            maxArr = arr;
        totalSteps += h;
        int dir;
        // Neighbouring samples differ here, so both branches give 1 for rising and -1 for falling
        // steps.
        if (forward) {
            forward = !(to < from);
            dir = forward ? 1 : -1;
        } else {
            forward = to > from;
            dir = forward ? 1 : -1;
        }
        std::printf("%d:\t totalSteps:%6d\tstep:%6d\ttime%8.4f %8.4f\tsteps/time:%12.4fHz\tARR:%6d\tRCR:%6d\tDir:%4d\n",
                    static_cast<int>(j), static_cast<int>(totalSteps), static_cast<int>(from), samples[j].time, sum,
                    f, static_cast<int>(arr), static_cast<int>(rcr), dir);
    }
    printTimerSummary(totalSteps, minArr, maxArr);
}

} // namespace trajectoryPlanner
