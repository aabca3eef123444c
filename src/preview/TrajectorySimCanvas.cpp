/*
 * Holds one simulated trajectory for a widget and turns it into screen positions, colours and
 * figures. setTrajectory takes the containers over and derives scales and run markers from them;
 * the setters and mouse handlers then change view, mode or playback state and mark the affected
 * cached pictures stale through invalidatePictures. Both views build on baseScale, which fits
 * m_contentRect to the widget, so that rectangle has to be current before points are mapped. The
 * playback index counts played samples, which makes the current sample the one before it.
 */
#include "preview/TrajectorySimCanvas.h"

#include "preview/SimColorMap.h"
#include "preview/TrajectorySimData.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double simCanvasPi = 3.14159265358979323846;

// Reads only plain totals of the record, so it still works after setTrajectory has moved the
// containers out.
SimulationStatistics statisticsFromReplayTotals(const TrajectorySimData &data)
{
    SimulationStatistics stats;
    stats.totalTime = data.totalTime;
    stats.maxCutSpeed = data.cutMaxSpeed;
    stats.maxAcceleration = data.cutMaxAcceleration;
    stats.maxJerk = data.cutMaxJerk;
    stats.maxTravelSpeed = data.travelMaxSpeed;
    stats.travelTime = data.travelTime;
    stats.minPower = data.minPower;
    stats.maxPower = data.maxPower;
    stats.pathCount = data.pathCount;
    stats.segmentCount = data.segmentCount;
    stats.sampleCount = data.stepCount;
    stats.errorValid = data.hasPathError;
    stats.maxError = data.maxPathError;
    stats.meanError = data.meanPathError;
    return stats;
}

// Starts at 0 and takes only larger values, so an empty series, negative values and NaN all yield
// 0 rather than a misleading maximum. Callers test for that 0 before they divide by the result.
double largestSeriesValue(const QVector<float> &series)
{
    double largest = 0.0;
    for (const float value : series) {
        if (value > largest)
            largest = value;
    }
    return largest;
}

// Qt's fuzzy equality, which the view uses for its limits.
bool simCanvasSame(double a, double b)
{
    return qFuzzyCompare(a, b);
}

} // namespace

// Mouse tracking delivers move events even with no button down, which is why mouseMoveEvent has to
// check for a running drag first. WA_OpaquePaintEvent tells Qt not to erase the background, so
// painting must cover every pixel of the widget.
TrajectorySimCanvas::TrajectorySimCanvas(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TrajectorySimCanvas::~TrajectorySimCanvas() = default;

void TrajectorySimCanvas::setTrajectory(TrajectorySimData &data)
{
    // clear() drops the design shapes too, so they are set aside here and put back after it. The
    // polygons derived from them have to travel along, because only setDesignShapes builds them.
    QList<QPainterPath> shapes = std::move(m_designShapes);
    QList<QPolygonF> shapePolygons = std::move(m_designPolygons);
    clear();
    m_designShapes = std::move(shapes);
    m_designPolygons = std::move(shapePolygons);

    m_diagnosticsText = data.plannerText;
    m_noticeText = data.notesText;
    m_paths = std::move(data.paths);
    m_pathKinds = std::move(data.pathKinds);
    m_samples = std::move(data.samples);
    m_smoothPath = std::move(data.samplePoints);
    m_errors = std::move(data.pathErrors);
    m_accelerations = std::move(data.accelerations);
    m_jerks = std::move(data.jerks);
    m_pathStarts = std::move(data.pathStartSamples);
    // A moved-from Qt container is empty in practice; the record's promise
    // should not rest on that.
    data.paths.clear();
    data.pathKinds.clear();
    data.samples.clear();
    data.samplePoints.clear();
    data.pathErrors.clear();
    data.accelerations.clear();
    data.jerks.clear();
    data.pathStartSamples.clear();

    // A zero, negative or NaN period fails the comparison and becomes 1 ms, so the stored period
    // is above 0.
    m_samplePeriod = data.samplePeriod > 0.0 ? data.samplePeriod : 0.001;
    m_limits.maxSpeed = data.cutSpeedLimit;
    m_limits.maxAcceleration = data.cutAccelerationLimit;
    m_limits.maxJerk = data.cutJerkLimit;
    m_limits.maxPositionError = data.maxPositionError;
    m_powerScale = data.powerScaleMax;
    m_cachedStatistics = statisticsFromReplayTotals(data);
    m_hasCachedStatistics = true;

    // Both derive from the containers moved in above and must run after them: the scales from
    // paths, samples and series, the runs from samples and path starts.
    computeScales();
    findFirstAndLastRuns();

    m_playState = SimPlayState::Stopped;
    // The index equals the sample count, so the whole path counts as played: with 1000 samples it
    // is 1000 and the current sample is 999.
    m_playbackIndex = m_samples.size();
    m_hasData = !m_samples.isEmpty();

    // Only sets the fitted area; zoom and pan still hold what the caller may have had, hence the
    // explicit resets that follow.
    fitToContent();
    m_zoom = 1.0;
    m_panX = 0.0;
    m_panY = 0.0;
    invalidatePictures(AllPictures);
}

// Puts data, derived scales, map mode, playback, zoom and pan back to their initial values, so
// that no index or scale outlives the samples it came from. The fitted area falls back to the bed.
void TrajectorySimCanvas::clear()
{
    // Assigned empty rather than cleared: QVector::clear keeps the memory,
    // and detaches (copies) a vector that is still shared before it clears.
    m_paths = {};
    m_pathKinds = {};
    m_pathStarts = {};
    m_samples = {};
    m_smoothPath = {};
    m_errors = {};
    m_accelerations = {};
    m_jerks = {};
    m_designShapes = {};
    m_designPolygons = {};
    m_diagnosticsText.clear();
    m_noticeText.clear();
    m_cachedStatistics = SimulationStatistics();
    m_hasCachedStatistics = false;
    m_samplePeriod = 0.001;
    m_limits = SimulationLimits();
    m_powerScale = 100.0;

    m_hasData = false;
    m_playState = SimPlayState::Stopped;
    m_playbackIndex = 0;
    m_segmentCount = 0;
    m_mapMode = SimMapMode::Toolpath;
    m_speedScale = 100.0;
    m_powerPerSpeedScale = 1.0;
    m_accelerationScale = 1.0;
    m_jerkScale = 1.0;
    m_errorScale = 0.0;
    m_firstRunStart = -1;
    m_firstRunEnd = -1;
    m_lastRunEnd = -1;
    m_zoom = 1.0;
    m_panX = 0.0;
    m_panY = 0.0;
    m_contentRect = m_bedRect;
    invalidatePictures(BasePicture | CompositePicture);
}

void TrajectorySimCanvas::refresh()
{
    invalidatePictures(BasePicture | CompositePicture);
}

void TrajectorySimCanvas::fitToContent()
{
    // The bounds start inverted at plus and minus infinity, so the first point sets all four.
    // Without any point they would stay infinite, which is why that case returns the bed instead.
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    bool anyPoint = false;
    for (const QPolygonF &path : qAsConst(m_paths)) {
        for (const QPointF &point : path) {
            minX = std::min(minX, point.x());
            maxX = std::max(maxX, point.x());
            minY = std::min(minY, point.y());
            maxY = std::max(maxY, point.y());
            anyPoint = true;
        }
    }
    if (!anyPoint) {
        m_contentRect = m_bedRect;
        return;
    }
    // A job on one line still gets an area to fit.
    if (simCanvasSame(minX, maxX)) {
        // baseScale needs a width and height above 0. A vertical line at x = 10 becomes 9.5 to
        // 10.5, one unit wide and still centred on the line.
        minX -= 0.5;
        maxX += 0.5;
    }
    if (simCanvasSame(minY, maxY)) {
        minY -= 0.5;
        maxY += 0.5;
    }
    m_contentRect = QRectF(QPointF(minX, minY), QPointF(maxX, maxY)).normalized();
    // A bed without area is skipped, so an unset bed cannot influence the fit.
    if (m_bedRect.width() > 0.0 && m_bedRect.height() > 0.0)
        m_contentRect = m_contentRect.united(m_bedRect);
}

// The cached record is present from setTrajectory until clear(); otherwise the figures are
// computed anew from the samples on each call.
SimulationStatistics TrajectorySimCanvas::statistics() const
{
    if (m_hasCachedStatistics)
        return m_cachedStatistics;
    return computeSimulationStatistics(m_samples, m_errors, m_samplePeriod, m_paths.size(),
                                       m_segmentCount);
}

int TrajectorySimCanvas::pathKindAt(int sampleIndex) const
{
    if (sampleIndex < 0 || m_pathStarts.isEmpty() || sampleIndex < m_pathStarts.first())
        return -1;
    // upper_bound finds the first start beyond the sample, and the path before it holds the
    // sample. With starts 0, 50, 120 and sample 60 it finds position 2, giving path 1. Where
    // starts are equal, the last of them wins. The search needs the starts in ascending order.
    const auto found = std::upper_bound(m_pathStarts.cbegin(), m_pathStarts.cend(), sampleIndex);
    const int path = int(found - m_pathStarts.cbegin()) - 1;
    // A path without a recorded kind counts as kind 0, which differs from the -1 for no path at
    // all.
    return path < m_pathKinds.size() ? m_pathKinds.at(path) : 0;
}

double TrajectorySimCanvas::progressPercent() const
{
    if (m_samples.isEmpty())
        return 0.0;
    const double percent = double(m_playbackIndex) / m_samples.size() * 100.0;
    return std::clamp(percent, 0.0, 100.0);
}

// Stopped and Finished restart from sample 0, Paused goes on from the index it had, and Playing is
// left alone. Without data the play state does not change.
void TrajectorySimCanvas::startPlayback()
{
    if (!m_hasData)
        return;
    switch (m_playState) {
    case SimPlayState::Stopped:
    case SimPlayState::Finished:
        m_playState = SimPlayState::Playing;
        m_playbackIndex = 0;
        if (!m_trail.isNull())
            m_trail.fill(Qt::transparent);
        m_headPoint = sampleScreenPoint(0);
        // No repaint of its own: the next playback step brings it. Until
        // then any paint must not show the old trail.
        m_compositeStale = true;
        break;
    case SimPlayState::Paused:
        m_playState = SimPlayState::Playing;
        break;
    case SimPlayState::Playing:
        break;
    }
}

// The index is a count, so the sample count itself is valid and means fully played. Play state and
// head point are not touched.
void TrajectorySimCanvas::setPlaybackIndex(int index)
{
    m_playbackIndex = std::clamp(index, 0, int(m_samples.size()));
    invalidatePictures(TrailPicture | CompositePicture);
}

// A number outside the enum's range selects Toolpath, so the cast yields a mode that sampleColour
// handles.
void TrajectorySimCanvas::setMapMode(int mode)
{
    if (mode < int(SimMapMode::Toolpath) || mode > int(SimMapMode::Error))
        mode = int(SimMapMode::Toolpath);
    m_mapMode = SimMapMode(mode);
    // The error scale is taken afresh on entering this mode, from magnitudes and without travel
    // samples: errors of 0.02 and -0.05 give 0.05. If the series does not match the samples in
    // length, or holds only zeros, the position error limit serves as the scale.
    if (m_mapMode == SimMapMode::Error) {
        double largest = 0.0;
        if (!m_samples.isEmpty() && m_errors.size() == m_samples.size()) {
            for (int i = 0; i < m_samples.size(); ++i) {
                if (!m_samples.at(i).travel)
                    largest = std::max(largest, double(std::fabs(m_errors.at(i))));
            }
        }
        m_errorScale = largest > 0.0 ? largest : m_limits.maxPositionError;
    }
    // The value modes colour the complete path, so the index jumps to the end before the trail is
    // redrawn. Toolpath keeps the index where it is.
    if (m_hasData) {
        if (m_mapMode != SimMapMode::Toolpath)
            m_playbackIndex = m_samples.size();
        redrawTrail();
    }
    invalidatePictures(CompositePicture);
}

void TrajectorySimCanvas::setColourMap(int type)
{
    if (type == m_colourMap)
        return;
    m_colourMap = type;
    // In Toolpath mode sampleColour returns its fixed colour whatever the map is, so the trail
    // needs no redraw there.
    if (m_mapMode != SimMapMode::Toolpath)
        redrawTrail();
    invalidatePictures(CompositePicture);
}

void TrajectorySimCanvas::setThreeDView(bool on)
{
    if (on == m_orbitView)
        return;
    m_orbitView = on;
    // Entering the orbit view switches the machine path on and starts from a fixed angle without
    // pan. Leaving it restores neither the switch nor the earlier pan, and zoom is kept both ways.
    if (on) {
        m_showMachinePath = true;
        m_panX = 0.0;
        m_panY = 0.0;
        m_yaw = 30.0;
        m_pitch = 60.0;
    }
    invalidatePictures(AllPictures);
}

void TrajectorySimCanvas::resetView()
{
    m_zoom = 1.0;
    m_panX = 0.0;
    m_panY = 0.0;
    if (m_orbitView) {
        m_yaw = 30.0;
        m_pitch = 60.0;
    }
    invalidatePictures(AllPictures);
}

void TrajectorySimCanvas::setShowTravel(bool on)
{
    m_showTravel = on;
    invalidatePictures(TrailPicture | CompositePicture);
}

// The trail picture stays valid here, unlike with the other three switches, which rebuild the
// trail instead of the base.
void TrajectorySimCanvas::setShowDesignPath(bool on)
{
    m_showDesignPath = on;
    invalidatePictures(BasePicture | CompositePicture);
}

void TrajectorySimCanvas::setShowSmoothPath(bool on)
{
    m_showSmoothPath = on;
    invalidatePictures(TrailPicture | CompositePicture);
}

void TrajectorySimCanvas::setShowMachinePath(bool on)
{
    m_showMachinePath = on;
    invalidatePictures(TrailPicture | CompositePicture);
}

// Turns the sample's quantity into a fraction of the scale for the current mode and looks that up
// in the colour map. The fallback is returned where the sample, the series or the mode offers no
// value.
QColor TrajectorySimCanvas::sampleColour(int sampleIndex) const
{
    static const QColor fallback(0, 184, 148);
    if (sampleIndex < 0 || sampleIndex >= m_samples.size() || m_mapMode == SimMapMode::Toolpath)
        return fallback;
    const SimSample &s = m_samples.at(sampleIndex);
    double v = 0.0;
    switch (m_mapMode) {
    case SimMapMode::Toolpath:
        return fallback;
    case SimMapMode::Velocity:
        // computeScales and clear() keep this scale above 0, so no check is needed before
        // dividing.
        v = s.speed / m_speedScale;
        break;
    case SimMapMode::Power:
        v = s.power / m_powerScale;
        break;
    case SimMapMode::PowerPerVelocity: {
        // Near standstill the ratio would grow without bound, so speeds up to 0.1 count as 0.1:
        // power 50 at speed 0 gives 500. computeScales leaves out speeds up to 0.5, so such a
        // ratio can exceed the scale and is then limited to 1.
        const double ratio = s.speed > 0.1f ? double(s.power) / s.speed : s.power / 0.1;
        v = m_powerPerSpeedScale > 0.0 ? ratio / m_powerPerSpeedScale : 0.0;
        break;
    }
    case SimMapMode::Acceleration:
        if (!s.accelValid || sampleIndex >= m_accelerations.size())
            return fallback;
        v = m_accelerations.at(sampleIndex) / m_accelerationScale;
        break;
    case SimMapMode::Jerk:
        if (!s.jerkValid || sampleIndex >= m_jerks.size())
            return fallback;
        v = m_jerks.at(sampleIndex) / m_jerkScale;
        break;
    case SimMapMode::Error:
        // The error at a sample is meaningful only if the series pairs with the samples one to
        // one, hence the exact length test instead of a bounds check.
        if (s.travel || m_errors.size() != m_samples.size() || !(m_errorScale > 0.0))
            return fallback;
        v = std::fabs(m_errors.at(sampleIndex)) / m_errorScale;
        break;
    }
    // std::clamp passes NaN through, so it is replaced first. It can arise from 0 / 0, for
    // instance power 0 with a power scale of 0.
    v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    return colorMapColor(colorMapTable(m_colourMap), v);
}

// Passes the value on as it is, without the limiting to 0 to 1 that sampleColour does.
QColor TrajectorySimCanvas::colourForValue(double value) const
{
    return colorMapColor(colorMapTable(m_colourMap), value);
}

// Height matters only in the orbit view; the top-down view ignores z. wheelEvent inverts the
// top-down formula, so the two must change together.
QPointF TrajectorySimCanvas::mapToScreen(const QPointF &bedPoint, float z) const
{
    if (m_orbitView)
        return orbitPoint(bedPoint.x(), bedPoint.y(), z);
    const double s = m_zoom * baseScale();
    const QPointF offset = topDownOffset();
    return QPointF(bedPoint.x() * s + offset.x(), bedPoint.y() * s + offset.y());
}

QPointF TrajectorySimCanvas::mapToScreen(const QPointF &bedPoint) const
{
    return mapToScreen(bedPoint, 0.0f);
}

bool TrajectorySimCanvas::isTravelAt(int sampleIndex) const
{
    return sampleIndex >= 0 && sampleIndex < m_samples.size() && m_samples.at(sampleIndex).travel;
}

// The segment meant is the one that ends at this sample, from its predecessor. Sample 0 ends no
// segment and gives false.
bool TrajectorySimCanvas::segmentTouchesTravel(int sampleIndex) const
{
    if (sampleIndex < 1 || sampleIndex >= m_samples.size())
        return false;
    return m_samples.at(sampleIndex - 1).travel || m_samples.at(sampleIndex).travel;
}

void TrajectorySimCanvas::setDesignShapes(const QList<QPainterPath> &shapes)
{
    if (shapes == m_designShapes)
        return;
    m_designShapes = shapes;
    // The subpaths of all shapes go into one flat list, so its positions do not correspond to
    // those of the shapes.
    m_designPolygons.clear();
    for (const QPainterPath &shape : shapes)
        m_designPolygons.append(shape.toSubpathPolygons());
    invalidatePictures(BasePicture | CompositePicture);
}

// Neither refits nor repaints. The new bed enters the fitted area at the next fitToContent or
// clear.
void TrajectorySimCanvas::setBedRect(const QRectF &bed)
{
    m_bedRect = bed.normalized();
}

void TrajectorySimCanvas::setPlanningMethod(FiberInkvane::TrajectoryPlanning::Method method)
{
    m_planningMethod = method;
}

void TrajectorySimCanvas::setZHopMode(ZHopMode mode)
{
    m_zHopMode = mode;
}

void TrajectorySimCanvas::pausePlayback()
{
    if (m_playState == SimPlayState::Playing)
        m_playState = SimPlayState::Paused;
}

// Wipes the trail in place, since no sample is played at index 0. The index goes to 0 here, while
// setTrajectory also stops but leaves it at the end.
void TrajectorySimCanvas::resetPlayback()
{
    m_playState = SimPlayState::Stopped;
    m_playbackIndex = 0;
    m_mapMode = SimMapMode::Toolpath;
    if (!m_trail.isNull())
        m_trail.fill(Qt::transparent);
    m_compositeStale = true;
    update();
}

double TrajectorySimCanvas::currentSpeed() const
{
    // Index 5 means samples 0 to 4 are played, so 4 is current. At index 0 this is -1 and the
    // result is 0.
    const int i = m_playbackIndex - 1;
    return i >= 0 && i < m_samples.size() ? double(m_samples.at(i).speed) : 0.0;
}

double TrajectorySimCanvas::currentPower() const
{
    const int i = m_playbackIndex - 1;
    return i >= 0 && i < m_samples.size() ? double(m_samples.at(i).power) : 0.0;
}

double TrajectorySimCanvas::currentRadius() const
{
    const int i = m_playbackIndex - 1;
    return i >= 0 && i < m_samples.size() ? double(m_samples.at(i).radius) : 0.0;
}

void TrajectorySimCanvas::setPlayState(SimPlayState state)
{
    m_playState = state;
}

// Marks only the pictures named: a stale base or trail does not imply a stale composite, so
// callers add CompositePicture themselves. Flags add up until a rebuild, and Qt merges repeated
// update() calls.
void TrajectorySimCanvas::invalidatePictures(Pictures pictures)
{
    if (pictures & BasePicture)
        m_baseStale = true;
    if (pictures & TrailPicture)
        m_trailStale = true;
    if (pictures & CompositePicture)
        m_compositeStale = true;
    update();
}

double TrajectorySimCanvas::baseScale() const
{
    const double cw = m_contentRect.width();
    const double ch = m_contentRect.height();
    // 60 pixels of width and 86 of height are kept free as margins. In an 860 by 686 widget a 400
    // by 200 area could scale by 800 / 400 = 2 or 600 / 200 = 3; the smaller fits both ways. A
    // widget too small for its margins gives 1, never a zero or negative scale.
    const double room = width() - 60.0;
    const double headroom = height() - 86.0;
    if (!(cw > 0.0) || !(ch > 0.0) || !(room > 0.0) || !(headroom > 0.0))
        return 1.0;
    return std::min(room / cw, headroom / ch);
}

QPointF TrajectorySimCanvas::topDownOffset() const
{
    const double cw = m_contentRect.width();
    const double ch = m_contentRect.height();
    if (!(cw > 0.0) || !(ch > 0.0))
        return QPointF();
    const double s = m_zoom * baseScale();
    // Centres the scaled area in the room inside the margins, then subtracts its own origin. With
    // width 860, scale 2 and an area 400 wide from x = 10, this is 0 + 30 - 20 = 10, and the left
    // edge lands at 10 * 2 + 10 = 30. The 86 splits into 30 above and 56 below.
    return QPointF((width() - 60.0 - cw * s) / 2.0 + 30.0 - m_contentRect.x() * s + m_panX,
                   (height() - 86.0 - ch * s) / 2.0 + 30.0 - m_contentRect.y() * s + m_panY);
}

// Turns the point about the centre of the fitted area by the yaw, then tilts it by the pitch.
// Depth shrinks with the cosine and height shows with the sine, so 90 degrees is a pure side view.
// Height is subtracted because screen y grows downwards. At yaw 0, pitch 60 and scale 1, 10 units
// of depth become 5 pixels. No perspective is applied.
QPointF TrajectorySimCanvas::orbitPoint(double x, double y, float z) const
{
    const double s = m_zoom * baseScale();
    const double a = x - m_contentRect.center().x();
    const double b = y - m_contentRect.center().y();
    const double yaw = m_yaw * simCanvasPi / 180.0;
    const double pitch = m_pitch * simCanvasPi / 180.0;
    const double cosYaw = std::cos(yaw);
    const double sinYaw = std::sin(yaw);
    const double sx = width() / 2.0 + m_panX + (a * cosYaw - b * sinYaw) * s;
    const double sy = height() / 2.0 + m_panY
                      + ((b * cosYaw + a * sinYaw) * std::cos(pitch)
                         - (double(z) - m_zBase) * m_zScale * std::sin(pitch))
                            * s;
    return QPointF(sx, sy);
}

QPointF TrajectorySimCanvas::sampleScreenPoint(int sampleIndex) const
{
    if (sampleIndex < 0 || sampleIndex >= m_samples.size())
        return QPointF();
    const SimSample &s = m_samples.at(sampleIndex);
    return mapToScreen(QPointF(s.x, s.y), s.z);
}

void TrajectorySimCanvas::resetHeadPoint()
{
    if (m_samples.isEmpty())
        return;
    // Index 0 has no played sample, so the head then rests on sample 0; an index beyond the end
    // uses the last sample.
    const int last = std::max(std::min(int(m_samples.size()), m_playbackIndex) - 1, 0);
    m_headPoint = sampleScreenPoint(last);
}

// Replaces each maximum that is not above 0 by a default, since sampleColour divides by it. The
// error scale may stay 0, which sampleColour checks for itself.
void TrajectorySimCanvas::computeScales()
{
    m_segmentCount = 0;
    // A path of n points has n - 1 segments; the lower bound keeps an empty path from counting as
    // -1.
    for (const QPolygonF &path : qAsConst(m_paths))
        m_segmentCount += std::max(int(path.size()) - 1, 0);

    double fastest = 0.0;
    double densest = 0.0;
    for (const SimSample &s : qAsConst(m_samples)) {
        if (s.speed > fastest)
            fastest = s.speed;
        // Travel and speeds up to 0.5 are left out, so that a nearly stopped sample with power on
        // does not set the scale and squeeze the other ratios towards 0.
        if (!s.travel && s.speed > 0.5f && s.power > 0.0f) {
            const double ratio = double(s.power) / s.speed;
            if (ratio > densest)
                densest = ratio;
        }
    }
    m_speedScale = fastest > 0.0 ? fastest : 100.0;
    m_powerPerSpeedScale = densest > 0.0 ? densest : 1.0;
    const double acceleration = largestSeriesValue(m_accelerations);
    m_accelerationScale = acceleration > 0.0 ? acceleration : 1.0;
    const double jerk = largestSeriesValue(m_jerks);
    m_jerkScale = jerk > 0.0 ? jerk : 1.0;
    m_errorScale = largestSeriesValue(m_errors);
}

void TrajectorySimCanvas::findFirstAndLastRuns()
{
    m_firstRunStart = -1;
    m_firstRunEnd = -1;
    m_lastRunEnd = -1;
    const int count = m_samples.size();
    const int paths = m_pathStarts.size();
    // A path's samples run to the next path's start; starts past the samples
    // or out of order give empty ranges, never reads past the end.
    const auto runIn = [&](int path, int *runStart, int *runEnd) {
        const int begin = std::clamp(m_pathStarts.at(path), 0, count);
        const int end = path + 1 < paths ? std::clamp(m_pathStarts.at(path + 1), 0, count) : count;
        // Skips leading travel, then extends over the samples that are not travel. For travel,
        // travel, laser, laser, travel it gives 2 and 3, both inclusive. The outputs are written
        // only when a run exists, so the -1 defaults survive otherwise.
        int k = begin;
        while (k < end && m_samples.at(k).travel)
            ++k;
        if (k >= end)
            return false;
        int b = k;
        while (b + 1 < end && !m_samples.at(b + 1).travel)
            ++b;
        *runStart = k;
        *runEnd = b;
        return true;
    };
    if (count == 0)
        return;
    for (int path = 0; path < paths; ++path) {
        if (runIn(path, &m_firstRunStart, &m_firstRunEnd))
            break;
    }
    for (int path = paths - 1; path >= 0; --path) {
        int start = 0;
        if (runIn(path, &start, &m_lastRunEnd))
            break;
    }
}

// The size in physical pixels: 400 by 300 at a ratio of 1.5 gives 600 by 450. Rounding matters for
// fractional ratios.
QSize TrajectorySimCanvas::devicePixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

// The left button turns the orbit view and does nothing in the top-down view; right and middle pan
// in both. The position is stored so that the first move yields a small step, not a jump from an
// earlier drag.
void TrajectorySimCanvas::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton && m_orbitView)
        m_orbiting = true;
    else if (button == Qt::RightButton || button == Qt::MiddleButton)
        m_panning = true;
    else
        return;
    m_lastMouseX = event->pos().x();
    m_lastMouseY = event->pos().y();
    setCursor(Qt::ClosedHandCursor);
}

// Releasing one button ends both kinds of drag, even if another is still held.
void TrajectorySimCanvas::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_orbiting && !m_panning)
        return;
    m_orbiting = false;
    m_panning = false;
    setCursor(Qt::ArrowCursor);
}

void TrajectorySimCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_orbiting && !m_panning)
        return;
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (m_orbiting) {
        // Half a degree per pixel. fmod keeps the sign, so -10 becomes 350 by the step below and
        // yaw stays within one turn.
        m_yaw = std::fmod(m_yaw + (x - m_lastMouseX) * 0.5, 360.0);
        if (m_yaw < 0.0)
            m_yaw += 360.0;
        // Dragging down lowers the pitch: 20 pixels take 60 degrees to 50.
        m_pitch = std::clamp(m_pitch - (y - m_lastMouseY) * 0.5, 5.0, 90.0);
    } else {
        m_panX += x - m_lastMouseX;
        m_panY += y - m_lastMouseY;
    }
    m_lastMouseX = x;
    m_lastMouseY = y;
    invalidatePictures(AllPictures);
}

void TrajectorySimCanvas::wheelEvent(QWheelEvent *event)
{
    int delta = event->angleDelta().y();
    double notch = 120.0;
    // Some devices report only pixel movement; 60 such pixels then count as one notch.
    if (delta == 0) {
        delta = event->pixelDelta().y();
        notch = 60.0;
    }
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    const double oldZoom = m_zoom;
    const QPointF mouse = event->position();
    // The bed point under the pointer, at the old zoom, stays under it.
    const double oldScale = oldZoom * baseScale();
    QPointF anchor = m_contentRect.center();
    if (oldScale != 0.0)
        anchor = (mouse - topDownOffset()) / oldScale;

    // Each notch multiplies the zoom by 1.15, so two give about 1.32, and a notch back undoes one
    // forward. Zoom 1 is the fitted view and the lower end.
    m_zoom = std::clamp(oldZoom * std::pow(1.15, delta / notch), 1.0, 500.0);
    // At either end of the range nothing changes, so pan and pictures are left alone.
    if (simCanvasSame(m_zoom, oldZoom))
        return;
    // Back at the fitted view the pan is dropped, so the content is centred again however far it
    // had been moved.
    if (simCanvasSame(m_zoom, 1.0)) {
        m_panX = 0.0;
        m_panY = 0.0;
    } else if (!m_orbitView) {
        const double scale = m_zoom * baseScale();
        // topDownOffset already includes the old pan, so only the difference is added: if the
        // anchor lands at x = 320 with the pointer at 300, the pan changes by -20.
        const QPointF landed = anchor * scale + topDownOffset();
        m_panX += mouse.x() - landed.x();
        m_panY += mouse.y() - landed.y();
    }
    invalidatePictures(AllPictures);
}

// baseScale and both projections depend on the widget's size, so all three pictures are outdated.
void TrajectorySimCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    invalidatePictures(AllPictures);
}
