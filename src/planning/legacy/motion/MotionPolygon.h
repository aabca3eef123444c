#pragma once

#include "planning/legacy/motion/MotionState.h"

#include <QLineF>
#include <QList>
#include <QPolygonF>

class CornerTransition;
class MotionTransition;

// Plans one polygon into a jerk-limited, time-sampled motion: cleans and
// simplifies the points, blends every vertex with a corner and plans the
// edges through a sliding window of up to four edges that always ends at
// rest. The constructor does all the work and sets the family's limits; the
// results are read afterwards.
class MotionPolygon
{
public:
    MotionPolygon(const QPolygonF &polygon, double Vmax, double Emax, double Amax, double Jmax);
    ~MotionPolygon();

    MotionPolygon(const MotionPolygon &) = delete;
    MotionPolygon &operator=(const MotionPolygon &) = delete;

    const QPolygonF &polygon() const { return m_polygon; }
    const QList<CornerTransition *> &corners() const { return m_corners; }
    const QList<MotionTransition *> &transitions() const { return m_transitions; }
    const QList<MotionState> &states() const { return m_states; }

private:
    void buildLines();
    void updateAllTransitions();
    void buildCorners();
    void buildWindow(int firstEdge);
    void updateWindowTransition(int index);
    MotionTransition *getNextTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                        CornerTransition *previousCorner, CornerTransition *nextCorner);
    MotionTransition *getNextAdjustedTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                                CornerTransition *previousCorner, CornerTransition *nextCorner);
    MotionTransition *createTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                       CornerTransition *previousCorner, CornerTransition *nextCorner);
    void updateCornerTransitions();
    void clearWindow();
    static void destroyTransition(MotionTransition *transition);

    QPolygonF m_polygon;
    // Corners and lines point into these two lists: they are filled once,
    // before any corner exists, and never copied or resized afterwards.
    QList<QLineF> m_originalLines;
    QList<QLineF> m_cornerlessLines;
    QList<CornerTransition *> m_corners;
    QList<CornerTransition *> m_stopCorners;
    QList<MotionTransition *> m_transitions;
    QList<MotionTransition *> m_window;
    QList<MotionState> m_states;
};
