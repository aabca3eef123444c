/*
 * Maps each operation onto HV_Clipper calls and reduces polygon sets to their outer contours.
 * Union, subtraction and exclusion pool operands into one list, while intersection folds them one
 * at a time. Nothing is kept between calls.
 */
#include "tools/BooleanGeometry.h"

#include "geometry/HV_Clipper.h"

namespace {

// Starting at 1 leaves A out; with a single operand the list is then empty.
QList<QPolygonF> joinedOperands(const QList<QList<QPolygonF>> &operands, int from)
{
    QList<QPolygonF> joined;
    for (int i = from; i < operands.size(); ++i)
        joined += operands.at(i);
    return joined;
}

} // namespace

QList<QPolygonF> combineShapes(int operation, const QList<QList<QPolygonF>> &operands,
                               const std::atomic<bool> &cancel)
{
    if (operands.isEmpty())
        return {};
    const HV_Clipper clipper;
    switch (operation) {
    case 0:
        return clipper.unite(joinedOperands(operands, 0));
    case 1: {
        QList<QPolygonF> running = operands.first();
        // Pooled operands would keep what A shares with any of them; folding keeps what all share.
        // After a cancel the partial intersection is returned, so the caller must check the flag.
        for (int i = 1; i < operands.size() && !running.isEmpty() && !cancel.load(); ++i)
            running = clipper.intersect(running, operands.at(i));
        return running;
    }
    case 2:
        return clipper.subtract(operands.first(), joinedOperands(operands, 1));
    case 3:
        return clipper.subtract(joinedOperands(operands, 1), operands.first());
    case 4:
        return clipper.uniteEvenOdd(joinedOperands(operands, 0));
    default:
        return {};
    }
}

QList<QPolygonF> outerBoundary(const QList<QPolygonF> &polygons)
{
    const HV_Clipper clipper;
    ClipperLib::Clipper union_;
    union_.AddPaths(clipper.toPaths(polygons), ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    union_.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

    QList<QPolygonF> outer;
    for (const ClipperLib::Path &path : united) {
        // Clipper orients outer contours and islands true, holes false.
        if (ClipperLib::Orientation(path))
            outer.append(clipper.toPolygon(path));
    }
    return outer;
}
