/*
 * Turns a polyline into a timed sequence of motion states under limits on speed, acceleration and
 * jerk. The constructor runs the whole chain: clean the points, build the edges, plan a transition
 * per edge, then join the states of transitions and corners in path order. Planning slides a
 * window of up to four edges along the path and keeps the first transition of each window.
 * Neighbouring transitions share their corner by pointer, so shrinking a corner for one edge
 * changes the next edge too. Corners also point into the line lists, which must therefore not be
 * resized or rebuilt while corners exist.
 */
#include "planning/legacy/motion/MotionPolygon.h"

#include "geometry/NumericHelpers.h"
#include "geometry/PolylineSimplification.h"
#include "planning/legacy/motion/CornerTransition.h"
#include "planning/legacy/motion/LineTransition.h"
#include "planning/legacy/motion/OverlappingTransition.h"

#include <QDebug>
#include <QLineF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// Distance is measured from the last point kept, not from the previous input point, so a run of
// tiny steps still yields a point once it has drifted far enough. The polygon must not be empty.
// The spacing is handed back because the caller reuses it to tell whether the path is closed.
QPolygonF polygonWithoutNearDuplicates(const QPolygonF &polygon, double &spacing)
{
    const QRectF bounds = polygon.boundingRect();
    const double diagonal = std::hypot(bounds.width(), bounds.height());
    // One millionth of the bounding-box diagonal, but at least 1e-5: a diagonal of 500 gives 5e-4,
    // while one of 5 would give 5e-6 and is raised to 1e-5.
    spacing = std::max(1e-6 * diagonal, 1e-5);
    QPolygonF kept;
    kept.append(polygon.first());
    for (int i = 1; i < polygon.size(); ++i) {
        if (QLineF(kept.last(), polygon.at(i)).length() > spacing)
            kept.append(polygon.at(i));
    }
    return kept;
}

// Pads to ten characters so that the columns of the state log line up.
QString polygonStateField(double value, int precision)
{
    return QStringLiteral("%1").arg(value, 10, 'f', precision, QLatin1Char(' '));
}

} // namespace

MotionPolygon::MotionPolygon(const QPolygonF &polygon, double Vmax, double Emax, double Amax, double Jmax)
{
    // With two points or fewer there is nothing to simplify, so the input is used as it is.
    if (polygon.size() <= 2) {
        m_polygon = polygon;
    } else {
        double spacing = 0.0;
        const QPolygonF kept = polygonWithoutNearDuplicates(polygon, spacing);
        if (kept.size() <= 2) {
            m_polygon = kept;
        } else {
            const QRectF bounds = polygon.boundingRect();
            const double diagonal = std::hypot(bounds.width(), bounds.height());
            const double closing = QLineF(kept.first(), kept.last()).length();
            // A path whose ends lie within the spacing counts as closed and gets the finer
            // tolerance. For a diagonal of 100 that is 0.008 against 0.012 for an open path; the
            // floor of 0.005 takes over below a diagonal of 62.5 for closed paths.
            const double factor = spacing >= closing ? 8e-5 : 1.2e-4;
            const QPolygonF simplified = simplifyPolyline(kept, std::max(factor * diagonal, 0.005));
            // A result of fewer than two points has no edge left to plan, so the unsimplified
            // points are used instead.
            m_polygon = simplified.size() > 1 ? simplified : kept;
        }
    }
    // The limits are static and so shared by all transitions, including those of another
    // MotionPolygon. They are set before planning starts, since the transitions are computed from
    // them.
    MotionTransition::Vmax = Vmax;
    MotionTransition::Emax = Emax;
    MotionTransition::Amax = Amax;
    MotionTransition::Jmax = Jmax;
    buildLines();
    updateAllTransitions();
}

// Transitions go first because they hold pointers to corners. Regular corners and the windows'
// stop corners are owned by their own lists and are deleted once nothing refers to them.
MotionPolygon::~MotionPolygon()
{
    clearWindow();
    for (MotionTransition *t : qAsConst(m_transitions))
        destroyTransition(t);
    qDeleteAll(m_corners);
    qDeleteAll(m_stopCorners);
}

// Casts to the concrete type before deleting, so the matching destructor runs without relying on a
// virtual one in the base. Null is accepted, which lets the retry loops call it before their first
// attempt. A new kind needs its own case here, or its objects would leak.
void MotionPolygon::destroyTransition(MotionTransition *transition)
{
    if (!transition)
        return;
    switch (transition->kind) {
    case MotionTransition::LineKind:
        delete static_cast<LineTransition *>(transition);
        break;
    case MotionTransition::CornerKind:
        delete static_cast<CornerTransition *>(transition);
        break;
    case MotionTransition::OverlappingKind:
        delete static_cast<OverlappingTransition *>(transition);
        break;
    }
}

// Destroys the transitions still in the window. One that was taken out belongs to m_transitions
// and is not affected; the corners are left alone as well.
void MotionPolygon::clearWindow()
{
    for (MotionTransition *t : qAsConst(m_window))
        destroyTransition(t);
    m_window.clear();
}

void MotionPolygon::buildLines()
{
    if (m_polygon.isEmpty())
        return;
    m_originalLines.clear();
    m_cornerlessLines.clear();
    // A path of n points has n − 1 edges. A single point gives none, and the later steps then have
    // nothing to do.
    const int edges = m_polygon.size() - 1;
    double minLength = 1000000;
    double maxLength = 0;
    for (int i = 0; i < edges; ++i) {
        const QLineF edge(m_polygon.at(i), m_polygon.at(i + 1));
        // Each list gets its own element, so the two never share storage and
        // writing through a cornerless line can never detach or alter an
        // original one.
        m_originalLines.append(edge);
        m_cornerlessLines.append(edge);
        qDebug() << i << "\t" << edges << "\t" << edge.p1() << "\t" << edge.p2() << "\t" << edge.length();
        minLength = std::min(minLength, edge.length());
        maxLength = std::max(maxLength, edge.length());
    }
    qDebug() << "minLen: " << minLength << "\tmaxlen: " << maxLength;
}

// For each starting edge w, a window is planned, settled by two passes and reduced to its first
// transition. Looking ahead this way lets the needs of later edges shrink the corners before edge
// w is fixed.
void MotionPolygon::updateAllTransitions()
{
    buildCorners();
    clearWindow();
    const int edges = m_originalLines.size();
    for (int w = 0; w < edges; ++w) {
        buildWindow(w);
        // The forward pass carries corner changes towards the end of the window, and the backward
        // pass brings those made by later edges back to the first transition, the one that is
        // kept.
        for (int k = 0; k < m_window.size(); ++k)
            updateWindowTransition(k);
        for (int k = m_window.size() - 1; k >= 0; --k)
            updateWindowTransition(k);
        // Ownership moves to m_transitions here; the rest of the window is destroyed when the next
        // one is built.
        m_transitions.append(m_window.takeFirst());
        // Corner w + 1 ends the edge just kept and so stays as planned. The corners after it were
        // shrunk only for this look-ahead and are reset before the next window plans them again.
        for (int c = w + 2; c < m_corners.size(); ++c)
            m_corners.at(c)->restoreCornerParams();
        qDebug() << "MotionPolygon::updateAllTransitions:: Time taken:\t " << w << m_window.size();
    }
    clearWindow();
    updateCornerTransitions();
}

// Makes one corner more than there are edges, with corner i joining edges i − 1 and i. The first
// and last corner get null on the side where the path has no edge. The addresses of list elements
// are stored, so both line lists must be complete by now.
void MotionPolygon::buildCorners()
{
    const int e = m_originalLines.size();
    if (e == 0)
        return;
    m_corners.append(new CornerTransition(nullptr, &m_cornerlessLines[0], nullptr, &m_originalLines[0]));
    for (int i = 1; i < e; ++i) {
        m_corners.append(new CornerTransition(&m_cornerlessLines[i - 1], &m_cornerlessLines[i],
                                              &m_originalLines[i - 1], &m_originalLines[i]));
    }
    m_corners.append(new CornerTransition(&m_cornerlessLines[e - 1], nullptr, &m_originalLines[e - 1], nullptr));
}

// Plans edges w to w + d − 1. With six edges and w = 1, d is 4: edges 1 to 3 run between corners 1
// to 4, and edge 4 runs from corner 4 to a stop corner. Near the end of the path d shrinks to 1,
// and then just the stop-corner transition is made.
void MotionPolygon::buildWindow(int w)
{
    clearWindow();
    const int edges = m_originalLines.size();
    const int d = std::min(edges - w, 4);
    qDebug() << w << d << m_window.size() << edges - w
             << "===================================================================";
    for (int i = w + 1; i <= w + d - 1; ++i) {
        m_window.append(getNextTransition(&m_cornerlessLines[i - 1], &m_originalLines[i - 1], m_corners.at(i - 1),
                                          m_corners.at(i)));
    }
    const int m = w + d - 1;
    // Has no following line, like the last corner of the path, so the window is planned as if the
    // path ended there.
    auto *stop = new CornerTransition(&m_cornerlessLines[m], nullptr, &m_originalLines[m], nullptr);
    // Kept until the destructor, because transitions hold a pointer to it, including the last one,
    // which moves on to m_transitions.
    m_stopCorners.append(stop);
    m_window.append(getNextTransition(&m_cornerlessLines[m], &m_originalLines[m], m_corners.at(m), stop));
}

// Refits one transition to corners that its neighbours may have changed. An overlapping transition
// whose corners have drawn apart is replaced by a line between the same corners; a line stays a
// line.
void MotionPolygon::updateWindowTransition(int index)
{
    MotionTransition *t = m_window.at(index);
    if (t->kind == MotionTransition::OverlappingKind) {
        auto *overlap = static_cast<OverlappingTransition *>(t);
        if (overlap->cornersOverlap()) {
            overlap->updateOverlappingParams();
            return;
        }
        CornerTransition *previous = overlap->previousCorner;
        CornerTransition *next = overlap->nextCorner;
        qDebug() << index << "Overlapping-->Line:: " << overlap->vck << previous->Vc << overlap->vck1 << next->Vc;
        // The corner pointers were read from the overlap beforehand, and the slot gets its new
        // entry before the old object is destroyed, so the window holds no dangling pointer.
        m_window[index] = new LineTransition(previous->nextCornerlessLine, previous->nextLine, previous, next);
        destroyTransition(overlap);
    } else if (t->kind == MotionTransition::LineKind) {
        static_cast<LineTransition *>(t)->updateFromCorners();
    }
}

// The caller owns the result and has to be ready for an invalid one: a failed adjustment is logged
// but still returned. The corners may come back scaled.
MotionTransition *MotionPolygon::getNextTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                                   CornerTransition *previousCorner, CornerTransition *nextCorner)
{
    MotionTransition *t = createTransition(cornerlessLine, originalLine, previousCorner, nextCorner);
    if (t->valid)
        return t;
    destroyTransition(t);
    t = getNextAdjustedTransition(cornerlessLine, originalLine, previousCorner, nextCorner);
    if (!t->valid)
        qDebug() << "ERROR:: MotionPolygon::getNextTransition---------------------*************";
    return t;
}

// Scales the corners in place until a transition becomes valid, and leaves them scaled. First the
// faster corner alone is tried, and if matching the slower speed is not enough, both are reduced
// together.
MotionTransition *MotionPolygon::getNextAdjustedTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                                           CornerTransition *previousCorner,
                                                           CornerTransition *nextCorner)
{
    const double vA = previousCorner->Vc;
    const double vB = nextCorner->Vc;
    auto attempt = [&]() { return createTransition(cornerlessLine, originalLine, previousCorner, nextCorner); };

    MotionTransition *t = nullptr;
    bool joint = false;
    if (vA > vB || vA < vB) {
        // The faster corner is brought down towards the slower one, then in
        // tenths of their difference; each step scales the corner as it is.
        const bool previousFaster = vA > vB;
        CornerTransition *faster = previousFaster ? previousCorner : nextCorner;
        const double fast = previousFaster ? vA : vB;
        const double slow = previousFaster ? vB : vA;
        // The root treats speed as growing with the square of the scale: from 4 down to 1 the
        // factor is 0.5. This first attempt shows whether slowing the faster corner alone can work
        // at all.
        faster->updateCornerParamsFromAlpha(std::sqrt(slow / fast));
        t = attempt();
        if (!t->valid) {
            destroyTransition(t);
            t = nullptr;
            joint = true;
        } else {
            destroyTransition(t);
            t = nullptr;
            for (int n = 9;; --n) {
                const double ratio = (n / 10.0 * (fast - slow) + slow) / fast;
                // This is what ends the loop, and it keeps negative values away from sqrt. With
                // fast = 4 and slow = 1, n = 9 gives 0.925, n = 0 gives 0.25 and n = −3 gives
                // 0.025; n = −4 gives −0.05 and stops.
                if (ratio < 0)
                    break;
                destroyTransition(t);
                faster->updateCornerParamsFromAlpha(std::sqrt(ratio));
                t = attempt();
                if (t->valid)
                    return t;
                if (n == 0)
                    qDebug() << (previousFaster ? "MotionPolygon::getNextAdjustedTransition:: Look here 1 !"
                                                : "MotionPolygon::getNextAdjustedTransition:: Look here 2 !");
            }
            return t;
        }
    } else {
        t = attempt();
        if (t->valid)
            return t;
        destroyTransition(t);
        t = nullptr;
        joint = true;
    }

    // Both branches above either return or set joint, so the shared reduction is reached just when
    // the single-corner route is ruled out.
    Q_ASSERT(joint);
    for (int n = 9; n >= 0; --n) {
        destroyTransition(t);
        const double alpha = std::sqrt(n / 10.0);
        previousCorner->updateCornerParamsFromAlpha(alpha);
        nextCorner->updateCornerParamsFromAlpha(alpha);
        t = attempt();
        if (t->valid)
            return t;
    }
    qDebug() << "MotionPolygon::getNextAdjustedTransition:: Look here 4 CRITICAL !";
    return t;
}

// Prefers a plain line, then an overlap of the two corners, and as a last resort a line whose
// corners are shrunk to fit. One of the two objects is destroyed on each route and the other
// passes to the caller. The last route can still return an invalid line, so valid must be checked.
MotionTransition *MotionPolygon::createTransition(QLineF *cornerlessLine, QLineF *originalLine,
                                                  CornerTransition *previousCorner, CornerTransition *nextCorner)
{
    auto *line = new LineTransition(cornerlessLine, originalLine, previousCorner, nextCorner);
    if (line->valid)
        return line;
    auto *overlap = new OverlappingTransition(previousCorner, nextCorner);
    if (overlap->valid) {
        destroyTransition(line);
        return overlap;
    }
    line->updateFromOverlapping();
    destroyTransition(overlap);
    return line;
}

// Joins the states in path order: for three edges that is transition 0, corner 1, transition 1,
// corner 2, transition 2. Must run after all windows are done, because a later window can still
// change a corner.
void MotionPolygon::updateCornerTransitions()
{
    const int cornerCount = m_corners.size();
    qDebug() << cornerCount << m_transitions.size();
    double cornerTime = 0.0;
    double otherTime = 0.0;
    auto isOverlap = [this](int i) {
        return i >= 0 && i < m_transitions.size() && m_transitions.at(i)->kind == MotionTransition::OverlappingKind;
    };
    for (int i = 1; i < cornerCount; ++i) {
        if (i - 1 < m_transitions.size()) {
            MotionTransition *t = m_transitions.at(i - 1);
            t->computeStates();
            m_states.append(t->states);
            otherTime += t->totalTime();
            qDebug() << t->kind << t->states.size();
        }
        // The first and last corner of the path add no states of their own.
        if (i <= cornerCount - 2) {
            CornerTransition *corner = m_corners.at(i);
            const bool before = isOverlap(i - 1);
            const bool after = isOverlap(i);
            // An overlap covers the half of the corner that faces it. With one on both sides
            // nothing remains to add; with one on a single side, the other half is added and
            // counted as Tc / 2.
            if (before && after)
                continue;
            if (before) {
                corner->computeSecondHalfStates();
                cornerTime += corner->Tc / 2;
            } else if (after) {
                corner->computeFirstHalfStates();
                cornerTime += corner->Tc / 2;
            } else {
                corner->computeStates();
                cornerTime += corner->Tc;
            }
            m_states.append(corner->states);
            qDebug() << corner->kind << corner->states.size();
        }
    }
    qDebug() << "------------------------------------------------------------------\n ";
    qDebug() << "MotionPolygon::updateCornerTransitions: [corners others] " << cornerCount << m_transitions.size();
    qDebug() << "Time Estimations: [corners others all] " << cornerTime << otherTime << cornerTime + otherTime;
    qDebug() << "------------------------------------------------------------------\n ";
    for (const MotionState &s : qAsConst(m_states)) {
        if (isNearZero(s.T, 1e-8))
            qDebug() << "";
        // Nine strings go into the first arg() call and five into the second, since the classic
        // multi-string form takes at most nine.
        const QString line =
            QStringLiteral("MotionState::   T:%1   P:%2 %3 %4   V:%5 %6 %7   A:%8 %9 %10   J:%11 %12 %13   P:%14")
                .arg(polygonStateField(s.T, 4), polygonStateField(s.Px, 4), polygonStateField(s.Py, 4),
                     polygonStateField(std::hypot(s.Px, s.Py), 4), polygonStateField(s.Vx, 4),
                     polygonStateField(s.Vy, 4), polygonStateField(std::hypot(s.Vx, s.Vy), 4),
                     polygonStateField(s.Ax, 4), polygonStateField(s.Ay, 4))
                .arg(polygonStateField(std::hypot(s.Ax, s.Ay), 4), polygonStateField(s.Jx, 2),
                     polygonStateField(s.Jy, 2), polygonStateField(std::hypot(s.Jx, s.Jy), 2),
                     polygonStateField(0.0, 2));
        qDebug() << line;
    }
}
