#pragma once

#include <QVector>

struct SimSample;

// Totals of a simulated trajectory, as the reports and the graphs show them.
struct SimulationStatistics
{
    double totalTime = 0.0;       // s
    double maxCutSpeed = 0.0;     // mm/s
    double maxAcceleration = 0.0; // mm/s²
    double maxJerk = 0.0;         // mm/s³
    double maxTravelSpeed = 0.0;  // mm/s
    double travelTime = 0.0;      // s
    float minPower = 0.0f;        // percent
    float maxPower = 0.0f;        // percent
    int pathCount = 0;
    int segmentCount = 0;
    int sampleCount = 0;
    bool errorValid = false; // at least one error value went into the error fields
    double maxError = 0.0;   // mm
    double meanError = 0.0;  // mm
};

// The statistics of the samples themselves. Every maximum starts at 0; a NaN
// never becomes one, and accelerations, jerks and errors that are not finite
// are skipped. The error fields read the error series
// only when it has one value per sample, and only at samples that are not
// travel. minPower is the smallest power above 0.01 of a cutting sample,
// searched from 100, and 0 when the largest power lies below what was found.
SimulationStatistics computeSimulationStatistics(const QVector<SimSample> &samples,
                                                 const QVector<float> &errorSeries,
                                                 double samplePeriod, int pathCount,
                                                 int segmentCount);
