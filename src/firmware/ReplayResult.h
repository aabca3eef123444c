#pragma once

#include <QPointF>
#include <QStringList>
#include <QVector>

// What a replay of the job text gives the firmware simulation and the job
// preview. Field order as the readers take them.
namespace FirmwareReplay {

// One stored 1 ms tick.
struct Sample
{
    float x = 0.0f; // mm, interpolated inside the current segment
    float y = 0.0f;
    float vx = 0.0f; // mm/s, of the segment holding the tick
    float vy = 0.0f;
    float ax = 0.0f; // mm/s², central differences; 0 until computed
    float ay = 0.0f;
    float jx = 0.0f; // mm/s³, central differences; 0 until computed
    float jy = 0.0f;
    float power = 0.0f; // percent
    float refX = 0.0f;  // the segment's reference point
    float refY = 0.0f;
    quint8 kind = 0;
    // The part of the sample interval (0 to 255 of the stride's ticks ending
    // at this sample) with powered engraving; 255 and 0 when none.
    quint8 laserFrom = 255;
    quint8 laserTo = 0;
};

struct MarkedPath
{
    QVector<QPointF> points;
    quint8 kind = 0;           // 1 cut, 2 fill line, 3 image line
    quint64 firstSample = 0;   // stored samples when the mark arrived; halved when thinned
    qint32 blockIndex = 0;
    qint32 itemIndex = 0;
};

struct Pass
{
    bool isTravel = true;
    qint32 markIndex = -1; // index in markedPaths; -1 for travel
    double startTime = 0.0; // s
    double endTime = 0.0;
    double startX = 0.0; // mm
    double startY = 0.0;
    double endX = 0.0;
    double endY = 0.0;
    double length = 0.0;   // sum of segment lengths, mm
    double maxSpeed = 0.0; // highest segment speed, mm/s
    double maxPower = 0.0; // highest segment power, percent
    QVector<QPointF> points; // preview mode: segment ends, at least 2.5 ms apart but the last
    QVector<float> times;    // preview mode: time of each point since startTime, s
};

struct Result
{
    QVector<Sample> samples; // every stride-th tick, the first at tick `stride`
    QVector<MarkedPath> markedPaths; // one a mark, in time order
    QVector<Pass> passes;            // closed passes, in time order
    QVector<float> contourError;     // mm, one a stored sample when requested
    double samplePeriod = 0.001;     // s
    qint32 stride = 1;               // ticks a stored sample, a power of two
    double totalTime = 0.0;          // s
    double travelTime = 0.0;         // s, travel segments and standstills
    double maxCutSpeed = 0.0;
    double maxCutAccel = 0.0; // per axis, over 1 ms ticks of cut segments
    double maxCutJerk = 0.0;
    double maxTravelSpeed = 0.0;
    double minPower = 0.0; // lowest and highest positive power of non-travel
    double maxPower = 0.0; // segments; both 0 when none had power
    quint64 tickCount = 0;
    QStringList notes; // for the user, without repeats
    QString error;     // left empty by the replay
    bool cancelled = false; // samples and marked paths are then empty
};

} // namespace FirmwareReplay

Q_DECLARE_TYPEINFO(FirmwareReplay::Sample, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(FirmwareReplay::MarkedPath, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(FirmwareReplay::Pass, Q_MOVABLE_TYPE);
