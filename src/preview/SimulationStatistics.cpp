/*
 * Folds a series of simulated samples into one set of totals in a single pass. Travel samples feed
 * only the travel time and the highest travel speed; the remaining samples feed the cutting
 * maxima, the power range and the error figures. The times come from sample counts, not from
 * timestamps, so they rest on evenly spaced samples.
 */
#include "preview/SimulationStatistics.h"

#include "preview/SimSample.h"

#include <cmath>

SimulationStatistics computeSimulationStatistics(const QVector<SimSample> &samples,
                                                 const QVector<float> &errorSeries,
                                                 double samplePeriod, int pathCount,
                                                 int segmentCount)
{
    SimulationStatistics stats;
    if (samples.isEmpty())
        return stats;

    // With a length mismatch, index i would not belong to the same sample in both series, so the
    // errors are then ignored altogether.
    const bool errorsUsable = errorSeries.size() == samples.size();
    float smallestPower = 100.0f;
    int travelCount = 0;
    int errorCount = 0;
    double errorSum = 0.0;
    for (int i = 0; i < samples.size(); ++i) {
        const SimSample &s = samples.at(i);
        if (s.travel) {
            ++travelCount;
            if (s.speed > stats.maxTravelSpeed)
                stats.maxTravelSpeed = s.speed;
            continue;
        }
        if (s.speed > stats.maxCutSpeed)
            stats.maxCutSpeed = s.speed;
        if (s.accelValid) {
            const double a = std::hypot(double(s.ax), double(s.ay));
            if (std::isfinite(a) && a > stats.maxAcceleration)
                stats.maxAcceleration = a;
        }
        if (s.jerkValid) {
            const double j = std::hypot(double(s.jx), double(s.jy));
            if (std::isfinite(j) && j > stats.maxJerk)
                stats.maxJerk = j;
        }
        if (s.power > stats.maxPower)
            stats.maxPower = s.power;
        // The 0.01 threshold keeps samples with the power practically off from becoming the
        // minimum: powers 0, 20 and 60 give 20.
        if (s.power > 0.01f && s.power < smallestPower)
            smallestPower = s.power;
        if (errorsUsable) {
            const double e = errorSeries.at(i);
            if (std::isfinite(e)) {
                if (e > stats.maxError)
                    stats.maxError = e;
                errorSum += e;
                ++errorCount;
            }
        }
    }
    stats.totalTime = samples.size() * samplePeriod;
    stats.travelTime = travelCount * samplePeriod;
    // Without a cutting sample above 0.01, smallestPower is still 100 and maxPower is below it, so
    // the result is 0 instead of the starting value.
    stats.minPower = stats.maxPower < smallestPower ? 0.0f : smallestPower;
    stats.pathCount = pathCount;
    stats.segmentCount = segmentCount;
    stats.sampleCount = samples.size();
    stats.errorValid = errorCount > 0;
    stats.meanError = errorCount > 0 ? errorSum / errorCount : 0.0;
    return stats;
}
