/*
 * Measures shapes by their control points, without flattening a curve, and tests the result
 * against fixed limits. finiteExtent has to come first: it refuses unusable numbers, and the
 * extent it fills is what ownSizeFits and the distance test in admits work on. Limits are kept in
 * millimetres and divided by the unit factor, so coordinates are compared in the shape's own
 * units. A caller without a page can take middleOf as the frame's point and then ask admits.
 */
#include "io/GeometryBound.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A curve stays within the hull of its control points, so this box may be larger than the drawn
// shape but not smaller. For a path without elements it stays at zero.
struct Extent
{
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The control points' extent; false when a point is not finite or lies
// beyond the coordinate bound (written so that NaN fails too).
bool finiteExtent(const QPainterPath &shape, double mmPerUnit, Extent *extent)
{
    // With 25.4 mm per unit the limit is 1e12 / 25.4, about 3.9e10 units.
    const double limit = GeometryBound::maxCoordinateMm / mmPerUnit;
    const int count = shape.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        if (!(std::abs(e.x) <= limit && std::abs(e.y) <= limit))
            return false;
        // The first point sets all four sides; starting from the zeros would pull the origin into
        // every extent.
        if (i == 0) {
            *extent = {e.x, e.y, e.x, e.y};
            continue;
        }
        extent->left = std::min(extent->left, e.x);
        extent->right = std::max(extent->right, e.x);
        extent->top = std::min(extent->top, e.y);
        extent->bottom = std::max(extent->bottom, e.y);
    }
    return true;
}

bool ownSizeFits(const Extent &extent, double mmPerUnit)
{
    const double limit = GeometryBound::maxShapeMm / mmPerUnit;
    return extent.right - extent.left <= limit && extent.bottom - extent.top <= limit;
}

double validFactor(double mmPerUnit)
{
    // Zero, negative, infinite and NaN factors become 1, so the divisions by it stay meaningful.
    return mmPerUnit > 0 && std::isfinite(mmPerUnit) ? mmPerUnit : 1.0;
}

double median(std::vector<double> &values)
{
    // The list must not be empty, and it is reordered. With an even count the upper middle is
    // taken: 1, 2, 3, 100 gives 3.
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

GeometryBound::GeometryBound(const QRectF &frame, double mmPerUnit)
    : m_frame(frame.normalized())
    , m_mmPerUnit(validFactor(mmPerUnit))
{
}

bool GeometryBound::admits(const QPainterPath &shape) const
{
    Extent extent;
    if (!finiteExtent(shape, m_mmPerUnit, &extent) || !ownSizeFits(extent, m_mmPerUnit))
        return false;
    // The extent's corner farthest from the frame is its farthest point.
    const double dx = std::max({m_frame.left() - extent.left, extent.right - m_frame.right(), 0.0});
    // At most one of the two differences counts: for a frame from 0 to 100 and an extent from -50
    // to 120 they are 50 and 20, and the distance is 50. Inside the frame it is 0.
    const double dy = std::max({m_frame.top() - extent.top, extent.bottom - m_frame.bottom(), 0.0});
    return std::hypot(dx, dy) * m_mmPerUnit <= maxShapeMm;
}

bool GeometryBound::admitsOwnSize(const QPainterPath &shape, double mmPerUnit)
{
    const double factor = validFactor(mmPerUnit);
    Extent extent;
    return finiteExtent(shape, factor, &extent) && ownSizeFits(extent, factor);
}

QPointF GeometryBound::middleOf(const QList<QPainterPath> &shapes, double mmPerUnit)
{
    const double factor = validFactor(mmPerUnit);
    std::vector<double> xs;
    std::vector<double> ys;
    xs.reserve(size_t(shapes.size()));
    ys.reserve(size_t(shapes.size()));
    for (const QPainterPath &shape : shapes) {
        Extent extent;
        // An empty path would pass both tests with an extent at the origin and draw the median
        // there, so it is left out first.
        if (shape.elementCount() == 0 || !finiteExtent(shape, factor, &extent) || !ownSizeFits(extent, factor))
            continue;
        xs.push_back((extent.left + extent.right) / 2);
        ys.push_back((extent.top + extent.bottom) / 2);
    }
    if (xs.empty())
        return QPointF();
    // x and y are taken apart, so the point need not be the centre of any one shape. Centres at
    // 10, 12 and 9000000 give 12.
    return QPointF(median(xs), median(ys));
}

bool GeometryBound::admitsPoint(const QPointF &point)
{
    // NaN fails both comparisons and infinity exceeds the limit, so no separate test for finite
    // values is needed.
    return std::abs(point.x()) <= maxCoordinateMm && std::abs(point.y()) <= maxCoordinateMm;
}

bool GeometryBound::admitsRect(const QRectF &rect)
{
    return admitsPoint(rect.topLeft()) && admitsPoint(rect.bottomRight());
}

bool GeometryBound::admitsTransform(const QTransform &transform)
{
    const double values[] = {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                             transform.m23(), transform.m31(), transform.m32(), transform.m33()};
    for (const double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    // Where Qt cannot invert a transform it maps back with the identity: an
    // item placed by one changes what it holds on every round trip.
    return transform.isInvertible() && std::isnormal(transform.determinant())
        && admitsPoint(QPointF(transform.dx(), transform.dy()));
}

double GeometryBound::heldInPath(double value)
{
    constexpr double pastEveryBound = 1e100;
    // NaN fails the comparison and is replaced as well. 1e100 is small enough for Qt to keep the
    // point and far past maxCoordinateMm, so finiteExtent refuses the shape.
    return std::abs(value) <= pastEveryBound ? value : std::copysign(pastEveryBound, value);
}

QPointF GeometryBound::heldInPath(const QPointF &point)
{
    return QPointF(heldInPath(point.x()), heldInPath(point.y()));
}

QString GeometryBound::leftOutNote(int count)
{
    return QCoreApplication::translate("GeometryBound", "%n shape(s) lie too far outside the page and were left out.",
                                       nullptr, count);
}

QString GeometryBound::leftOutOfDrawingNote(int count)
{
    return QCoreApplication::translate("GeometryBound",
                                       "%n shape(s) lie too far from the rest of the drawing and were left out.",
                                       nullptr, count);
}
