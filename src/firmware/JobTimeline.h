#pragma once

#include <QLineF>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QStringList>
#include <QVector>

// Everything the head does during a previewed job, in running order, with
// its timing and totals. Times in s, lengths in mm, speeds in mm/s.
struct JobTimeline
{
    // One timed step: a travel move, an engraved line or a cut.
    struct Entry
    {
        qint32 kind = 0; // 0 travel, 1 engraving line, 2 cut
        double startTime = 0.0;
        double duration = 0.0;
        double startX = 0.0;
        double startY = 0.0;
        double endX = 0.0;
        double endY = 0.0;
        double length = 0.0; // travel and cut: the path; a line: start to end
        double maxSpeed = 0.0;
        double maxPower = 0.0; // percent
        qint32 blockIndex = -1; // the job block (a travel: the nearest one run)
        qint32 itemIndex = -1;  // the row or contour inside it; -1 for travel
        // The path to draw: the start at time 0, the end at `duration`, the
        // points between in time order.
        QVector<QPointF> points;
        QVector<double> times; // since startTime, one a point
        double speed = 0.0;    // equal to maxSpeed
        bool isLine = false;   // an engraving line
    };

    QList<Entry> entries;  // zero-length travel left out
    QList<double> passTimes; // one a job block: the time spent on it
    QStringList notes;
    double totalTime = 0.0;
    double travelTime = 0.0; // travel and every wait between steps
    double engraveTime = 0.0;
    double cutTime = 0.0;
    double travelLength = 0.0;
    double engraveLength = 0.0; // start to end of every line
    double cutLength = 0.0;     // powered cuts only
    double endX = 0.0; // where the head stops, on the step grid
    double endY = 0.0;
    bool interrupted = false; // a cancelled build left it incomplete
    bool limitsFromConfig = false; // timed with the machine's own limits
    // Left at their defaults by the replay; the preview fills the open-fill
    // count and gaps from the job build.
    double originX = 0.0;
    double originY = 0.0;
    int openFillContours = 0;     // open contours left out of fills
    QList<QLineF> openFillGaps;   // each such contour's last point to its first
};

Q_DECLARE_METATYPE(JobTimeline)
