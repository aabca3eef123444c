#pragma once

#include "preview/SimSample.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QVector>

// A finished firmware replay as the simulation window takes it over. The
// canvas moves the containers out and copies the numbers and texts.
struct TrajectorySimData
{
    QList<QPolygonF> paths; // mm, one per replay path, its points in order
    // Per path: 0 outline or cut; 1 and 2 the two kinds of fill and engraving.
    QList<int> pathKinds;
    QVector<TrajectorySample> samples; // one per stored replay sample
    QVector<QPointF> samplePoints;     // per sample, the smoothed contour position
    QVector<float> pathErrors;         // mm, per sample
    QVector<float> accelerations;      // per sample, max(|ax|, |ay|)
    QVector<float> jerks;              // per sample, max(|jx|, |jy|)
    QVector<int> pathStartSamples;     // per path, the index of its first sample
    double samplePeriod = 0.001;       // s between stored samples
    double cutSpeedLimit = 0.0;        // mm/s
    double cutAccelerationLimit = 0.0; // mm/s²
    double cutJerkLimit = 0.0;         // mm/s³
    double maxPositionError = 0.0;     // mm
    double fixedReference = 0.05;
    double powerScaleMax = 100.0; // percent, the largest sample power
    // Totals of the replay, which may count more steps than were stored.
    double totalTime = 0.0;          // s
    double cutMaxSpeed = 0.0;        // mm/s
    double cutMaxAcceleration = 0.0; // mm/s²
    double cutMaxJerk = 0.0;         // mm/s³
    double travelMaxSpeed = 0.0;     // mm/s
    double travelTime = 0.0;         // s
    float minPower = 0.0f;           // percent
    float maxPower = 0.0f;           // percent
    int pathCount = 0;
    int segmentCount = 0;
    int stepCount = 0;
    bool hasPathError = false;
    double maxPathError = 0.0;  // mm
    double meanPathError = 0.0; // mm
    bool valid = false;
    QString plannerText; // which firmware was simulated, and under which limits
    QString notesText;   // the replay's notes, one a line
};
