/*
 * Turns contours into Clipper input and offsets them on a worker thread. run() prepares the input
 * unless it was handed over, then lets offsetPrepared() choose an engine and record which one it
 * took. The input is shared as const, so the starter can keep it for another run. Interruption is
 * checked between the stages and passed into the raster engine, and a run that is not interrupted
 * ends in either a result or a failure signal.
 */
#include "tools/PolygonThread.h"

#include "app/BusyRunner.h"
#include "geometry/RasterOffset.h"

#include <QMetaType>

namespace {

// Round outward offsets of more points than this go to the raster engine.
constexpr std::size_t polygonThreadRasterPoints = 9999;
// Limits a mitered corner to three times the distance: at a distance of 2, its tip may reach 6
// from the original corner.
constexpr double polygonThreadMiterLimit = 3.0;
// Negative: the engine picks the arc tolerance from the distance.
constexpr double polygonThreadArcTolerance = -1.0;

std::size_t polygonThreadPointCount(const HV_Clipper::OffsetContours &input)
{
    std::size_t points = 0;
    for (const ClipperLib::Path &path : input.closed)
        points += path.size();
    for (const ClipperLib::Path &path : input.open)
        points += path.size();
    return points;
}

// Only the outermost outlines, each a group of its own, and the open paths
// cut back to where they run outside all of them.
void keepPolygonThreadOuterShapes(HV_Clipper::OffsetContours &input)
{
    input.keepOuterOnly();
    // All outlines get the same direction, because under the non-zero rule overlapping ones of
    // opposite direction would cancel instead of merging.
    for (ClipperLib::Path &path : input.closed) {
        if (!ClipperLib::Orientation(path))
            ClipperLib::ReversePath(path);
    }
    ClipperLib::Clipper united;
    united.AddPaths(input.closed, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    united.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths outer;
    input.groupStarts.clear();
    // The tree's direct children are the outermost outlines; holes and whatever lies inside them
    // sit deeper and are left out. Each start equals the outline's own index, so three outlines
    // give 0, 1, 2.
    for (int i = 0; i < tree.ChildCount(); ++i) {
        input.groupStarts.push_back(std::uint64_t(outer.size()));
        outer.push_back(tree.Childs.at(std::size_t(i))->Contour);
    }
    input.closed = std::move(outer);
    if (input.open.empty())
        return;
    // The open paths are cut by the merged outlines, so this must follow the replacement of
    // input.closed.
    ClipperLib::Clipper cut;
    cut.AddPaths(input.open, ClipperLib::ptSubject, false);
    cut.AddPaths(input.closed, ClipperLib::ptClip, true);
    ClipperLib::PolyTree pieces;
    cut.Execute(ClipperLib::ctDifference, pieces, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    input.open.clear();
    ClipperLib::OpenPathsFromPolyTree(pieces, input.open);
}

} // namespace

PolygonThread::PolygonThread(const QList<OffsetContour> &contours, float distance, int cornerStyle,
                             bool outerOnly, std::shared_ptr<const HV_Clipper::OffsetContours> prepared,
                             QObject *parent)
    : QThread(parent)
    , m_contours(contours)
    , m_distance(distance)
    , m_cornerStyle(cornerStyle)
    , m_outerOnly(outerOnly)
    , m_prepared(std::move(prepared))
{
    // The result travels to the GUI thread by a queued connection.
    qRegisterMetaType<QList<QPolygonF>>("QList<QPolygonF>");
}

HV_Clipper::OffsetContours PolygonThread::prepareInput(const QList<OffsetContour> &contours, bool outerOnly)
{
    HV_Clipper::OffsetContours input;
    for (const OffsetContour &contour : contours) {
        // Contours too short for a line or an area are skipped without a message.
        if (contour.points.size() < (contour.closed ? 3 : 2))
            continue;
        ClipperLib::Path path;
        path.reserve(std::size_t(contour.points.size()));
        for (const QPointF &p : contour.points)
            path.emplace_back(HV_Clipper::toUnits(p.x()), HV_Clipper::toUnits(p.y()));
        (contour.closed ? input.closed : input.open).push_back(std::move(path));
    }
    // With open paths alone there is nothing to group and nothing to cut them against.
    if (input.closed.empty())
        return input;
    if (outerOnly)
        keepPolygonThreadOuterShapes(input);
    else
        input.groupShapes();
    return input;
}

// Needs m_prepared to be set. The raster engine is tried for large round outward offsets; if it
// reports failure, the polygon engine does the work from the same input. An empty list can also
// mean an interruption, so run() checks for that before it emits.
QList<QPolygonF> PolygonThread::offsetPrepared()
{
    const HV_Clipper::OffsetContours &input = *m_prepared;
    if (m_cornerStyle == HV_Clipper::RoundCorners && m_distance > 0
        && polygonThreadPointCount(input) > polygonThreadRasterPoints) {
        QList<QPolygonF> raster;
        const bool done = offsetPolygonsRaster(input, double(m_distance), m_outerOnly, raster,
                                               [this] { return isInterruptionRequested(); });
        if (isInterruptionRequested())
            return {};
        if (done) {
            m_engine = RasterEngine;
            return raster;
        }
    }
    if (isInterruptionRequested())
        return {};
    m_engine = PolygonEngine;
    return HV_Clipper().offset(input, m_distance, m_cornerStyle, m_outerOnly, polygonThreadMiterLimit,
                               polygonThreadArcTolerance);
}

void PolygonThread::run()
{
    if (isInterruptionRequested())
        return;
    QList<QPolygonF> result;
    try {
        // Kept in the member rather than a local, so that prepared() can hand it back afterwards.
        if (!m_prepared)
            m_prepared = std::make_shared<const HV_Clipper::OffsetContours>(prepareInput(m_contours, m_outerOnly));
        if (isInterruptionRequested())
            return;
        result = offsetPrepared();
    } catch (...) {
        // Clipper's range error or running out of memory: no result, but
        // the starter must hear of it.
        const QString message = BusyRunnerDetail::currentExceptionText();
        m_engine = NoEngine;
        if (!isInterruptionRequested())
            emit failed(message);
        return;
    }
    if (isInterruptionRequested())
        return;
    emit resultReady(result);
}
