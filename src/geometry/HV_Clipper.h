#pragma once

#include <QList>
#include <QPolygonF>

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <vector>

// The one gateway to Clipper. Polygons in millimetres become integer paths
// of 0.001 mm (truncated toward zero) and come back explicitly closed. The
// class holds no data: create a temporary and call it from any thread.
//
// A coordinate that is not finite or does not fit Clipper's range after
// scaling raises Clipper's own ClipperLib::clipperException, exactly as an
// out-of-range coordinate inside Clipper would; callers that run these
// operations catch it where the work runs.
class HV_Clipper
{
public:
    // Prepared input of an offset, kept in integer units so that it can be
    // offset again at other distances without converting anew.
    struct OffsetContours
    {
        ClipperLib::Paths closed;
        ClipperLib::Paths open;
        // First contour of each shape group (an outer contour and its holes);
        // a group runs up to the next start.
        std::vector<std::uint64_t> groupStarts;

        // Not empty, starting at 0, strictly increasing and within closed.
        bool hasValidGroups() const;

        // Orients the contours by nesting depth, unites them under the
        // positive rule and rebuilds closed and the given starts as groups.
        void groupShapes(std::vector<std::uint64_t> &starts);
        void groupShapes() { groupShapes(groupStarts); }

        // Drops contours and polylines that lie within one of the 32 largest
        // axis-parallel rectangles; they cannot reach the outer outline.
        void keepOuterOnly();
    };

    enum CornerStyle { SquareCorners = 0, RoundCorners = 1, MiterCorners = 2 };

    // Scales one millimetre value to integer units.
    static ClipperLib::cInt toUnits(double millimetres);

    ClipperLib::Paths toPaths(const QList<QPolygonF> &polygons) const;
    QPolygonF toPolygon(const ClipperLib::Path &path) const;
    QList<QPolygonF> toPolygons(const ClipperLib::Paths &paths) const;

    QList<QPolygonF> unite(const QList<QPolygonF> &polygons) const;
    QList<QPolygonF> uniteEvenOdd(const QList<QPolygonF> &polygons) const;
    QList<QPolygonF> subtract(const QList<QPolygonF> &subject, const QList<QPolygonF> &clips) const;
    QList<QPolygonF> intersect(const QList<QPolygonF> &a, const QList<QPolygonF> &b) const;

    // Closed polygons become strictly simple (a union when unite is true,
    // an even-odd simplification otherwise); open ones follow unchanged.
    QList<QPolygonF> cleanPolygons(const QList<QPolygonF> &polygons, bool unite) const;

    // joinType takes Clipper's numbers (0 square, 1 round, 2 miter); an
    // arcTolerance of 0 or less picks one from the distance.
    QList<QPolygonF> offset(const OffsetContours &contours, float distance, int joinType,
                            bool outerOnly, double miterLimit, double arcTolerance) const;

    // Whether Clipper can offset by delta integer units without its results
    // leaving the integer range; offset raises the range error otherwise.
    static bool isOffsetDeltaInRange(double delta, int joinType, double miterLimit);

    // The arc tolerance, in integer units, that offset uses.
    static double offsetArcTolerance(float distance, int joinType, double arcTolerance);
};
