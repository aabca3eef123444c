// The canvas's three pictures: the base (grid, frame, faint tool path), the
// trail (the played path, coloured) and the composite that reaches the screen.

#include "preview/TrajectorySimCanvas.h"

#include "preview/SimColorMap.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

// The three public colours are class members because TrajectorySimWidget::legendEntries() reads
// them, so a legend swatch follows the stroke drawn here.
const QColor TrajectorySimCanvas::simDesignColour(152, 162, 179);
const QColor TrajectorySimCanvas::simFillColour(15, 118, 110);
const QColor TrajectorySimCanvas::simCutColour(31, 41, 55);

namespace {

const QColor simBackgroundColour(245, 245, 248);
const QColor simMinorGridColour(232, 232, 238);
const QColor simMajorGridColour(208, 208, 218);
const QColor simAreaColour(192, 192, 208);
// legendEntries() in TrajectorySimWidget repeats the red, green and blue of this colour, and of
// the travel, scan and smooth colours below, as literals. A change here needs the same change
// there, or the legend shows a colour the canvas no longer draws.
const QColor simFaintPathColour(42, 80, 64, 160);
const QColor simLabelColour(102, 102, 128);
const QColor simTravelColour(68, 112, 164, 180);
const QColor simScanColour(100, 116, 139, 135);
const QColor simSmoothColour(0, 180, 255, 180);
const QColor simHaloColour(16, 24, 40, 150);
const QColor simHeadColour(0, 224, 255);

// Flat caps end a stroke exactly at its end points. Neighbouring segments are separate lines here,
// so longer caps would overlap and darken the translucent colours at the joints, and would stretch
// the lit part of a partial fill segment.
QPen simSegmentPen(const QColor &colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(colour, width, style, Qt::FlatCap, Qt::RoundJoin);
}

bool simNearPoint(const QPointF &a, const QPointF &b, double distance)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return dx * dx + dy * dy < distance * distance;
}

QPointF simLerp(const QPointF &from, const QPointF &to, double f)
{
    return from + (to - from) * f;
}

QFont simCanvasFont(int points)
{
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(points);
    return font;
}

QString simOneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// Draws trail segments by the segment rules, from a running start point P
// that segments shorter than a pixel do not move, so that the number of
// lines drawn is bounded by the screen rather than by the samples.
class SimTrailPainter
{
public:
    // The start must be the screen position at which the trail drawn so far ends:
    // sampleScreenPoint(0) for a fresh trail, m_headPoint for one being extended. Canvas, samples
    // and painter are held by reference and have to outlive this object.
    SimTrailPainter(const TrajectorySimCanvas &canvas, QPainter &painter, const QPointF &start)
        : m_canvas(canvas)
        , m_samples(canvas.samples())
        , m_painter(painter)
        , m_point(start)
        , m_travelPen(simSegmentPen(simTravelColour, 0.9, Qt::DashLine))
        , m_scanPen(simSegmentPen(simScanColour, 0.9, Qt::DashLine))
        , m_cutPen(simSegmentPen(TrajectorySimCanvas::simCutColour, 1.9))
        , m_haloPen(simSegmentPen(simHaloColour, 3.4))
        , m_colourPen(simSegmentPen(TrajectorySimCanvas::simCutColour, 1.9))
    {
    }

    // advancePlayback() stores this after a batch, so that the next batch goes on from a merged
    // point instead of losing the short segments not yet drawn.
    QPointF point() const { return m_point; }

    // Segment i joins samples i - 1 and i.
    void drawSegment(int i)
    {
        const SimSample &a = m_samples.at(i - 1);
        const SimSample &b = m_samples.at(i);
        const QPointF q = m_canvas.mapToScreen(QPointF(b.x, b.y), b.z);
        // Measured from the running point, not from sample a, so short steps add up: with steps of
        // 0.4 pixels in a line, the first two (0.4, 0.8) are skipped and the third draws one line
        // of 1.2.
        const bool near = simNearPoint(m_point, q, 1.0);
        if (a.travel || b.travel) {
            if (!m_canvas.showTravel()) {
                // Hidden travel still carries the point along; otherwise the next cut would begin
                // with a line across the gap.
                m_point = q;
            } else if (near) {
                // A short step where travel begins or ends moves the point without a line, so that
                // the next stretch starts at the boundary sample. Inside one travel move the point
                // stays and the distance adds up.
                if (a.travel != b.travel)
                    m_point = q;
            } else {
                line(m_travelPen, m_point, q);
                m_point = q;
            }
            return;
        }
        if (near)
            return;

        const SimMapMode mode = m_canvas.mapMode();
        const bool laserOn = a.power > 0.01f || b.power > 0.01f;
        if (laserOn) {
            const int kind = m_canvas.pathKindAt(i);
            const double fillWidth = kind == 2 ? 0.9 : 1.15;
            if (mode == SimMapMode::Toolpath) {
                if (kind == 0)
                    line(m_cutPen, m_point, q);
                else
                    partialLine(simSegmentPen(TrajectorySimCanvas::simFillColour, fillWidth), a, b, q);
            } else {
                const QColor colour = m_canvas.sampleColour(i);
                if (kind == 0) {
                    // The halo goes first because the coloured line is drawn on top of it: 3.4
                    // against 1.9 leaves an edge 0.75 wide on either side.
                    line(m_haloPen, m_point, q);
                    line(colourPen(colour, 1.9, Qt::SolidLine), m_point, q);
                } else {
                    partialLine(colourPen(colour, fillWidth, Qt::SolidLine), a, b, q);
                }
            }
        } else if (mode == SimMapMode::Toolpath || mode == SimMapMode::Power
                   || mode == SimMapMode::PowerPerVelocity) {
            // With the laser off, power and power per velocity have nothing to colour, so these
            // modes and the plain view share the grey dashes. Velocity, acceleration, jerk and
            // error exist without the laser and keep their colour below, thin and dashed.
            line(m_scanPen, m_point, q);
        } else {
            line(colourPen(m_canvas.sampleColour(i), 0.9, Qt::DashLine), m_point, q);
        }
        m_point = q;
    }

private:
    // Returns the one reused pen, so the reference holds its settings only until the next call.
    // partialLine() may take it because it switches to m_scanPen, never to another colour pen.
    const QPen &colourPen(const QColor &colour, double width, Qt::PenStyle style)
    {
        m_colourPen.setColor(colour);
        m_colourPen.setWidthF(width);
        m_colourPen.setStyle(style);
        return m_colourPen;
    }

    void line(const QPen &pen, const QPointF &from, const QPointF &to)
    {
        m_painter.setPen(pen);
        m_painter.drawLine(from, to);
    }

    // A fill segment whose laser is on for only part of it shows the dark
    // stretches as scan motion. That is only known when the segment starts
    // on its own first sample, not on a merged running point.
    void partialLine(const QPen &pen, const SimSample &a, const SimSample &b, const QPointF &q)
    {
        if (b.partialValid
            && simNearPoint(m_point, m_canvas.mapToScreen(QPointF(a.x, a.y), a.z), 0.5)) {
            // The bytes are fractions of the segment from a to b: 51 and 204 give 0.2 and 0.8, so
            // the first and last fifth are drawn as scan motion and the middle three fifths with
            // the given pen.
            const double f0 = b.laserOnStart / 255.0;
            const double f1 = b.laserOnEnd / 255.0;
            // An end before the start means that no part was lit.
            if (f1 < f0) {
                line(m_scanPen, m_point, q);
                return;
            }
            const QPointF on = simLerp(m_point, q, f0);
            const QPointF off = simLerp(m_point, q, f1);
            if (f0 > 0.0)
                line(m_scanPen, m_point, on);
            if (f1 < 1.0)
                line(m_scanPen, off, q);
            line(pen, on, off);
            return;
        }
        line(pen, m_point, q);
    }

    const TrajectorySimCanvas &m_canvas;
    const QVector<SimSample> &m_samples;
    QPainter &m_painter;
    QPointF m_point;
    const QPen m_travelPen;
    const QPen m_scanPen;
    const QPen m_cutPen;
    const QPen m_haloPen;
    QPen m_colourPen;
};

// Moves playback on by a number of samples and returns true once it is finished. Only the new
// segments are painted onto a trail that is up to date, so a tick costs as much as its steps and
// not as the whole job. When not playing, nothing moves.
bool TrajectorySimCanvas::advancePlayback(int steps)
{
    if (!m_hasData || m_playState != SimPlayState::Playing)
        return m_playState == SimPlayState::Finished;
    const int count = m_samples.size();
    const int oldIndex = m_playbackIndex;
    // The sum is made in 64 bits so that a large step count cannot overflow, negative steps count
    // as none, and the result stops at the end: with 100 samples, index 90 plus 16 steps gives 100
    // and Finished.
    m_playbackIndex = int(std::min<qint64>(qint64(oldIndex) + std::max(steps, 0), count));
    if (m_playbackIndex >= count) {
        m_playbackIndex = count;
        m_playState = SimPlayState::Finished;
    }
    if (m_trail.isNull() || m_trailStale) {
        redrawTrail();
    } else if (m_showMachinePath || m_mapMode != SimMapMode::Toolpath) {
        QPainter painter(&m_trail);
        painter.setRenderHint(QPainter::Antialiasing);
        SimTrailPainter trail(*this, painter, m_headPoint);
        // The index counts played samples: at 5, samples 0 to 4 are done and segment 5, from
        // sample 4 to 5, is the next. Segment 0 does not exist, hence the lower bound of 1.
        for (int i = std::max(oldIndex, 1); i < m_playbackIndex; ++i)
            trail.drawSegment(i);
        m_headPoint = trail.point();
    }
    invalidatePictures(CompositePicture);
    return m_playState == SimPlayState::Finished;
}

// Paints the whole trail anew, for changes that cannot be added on top. Without an area it returns
// with m_trailStale unchanged, so a redraw that was due stays due until the canvas has a size.
void TrajectorySimCanvas::redrawTrail()
{
    const QSize size = devicePixelSize();
    if (size.width() < 1 || size.height() < 1)
        return;
    m_trail = QPixmap(size);
    m_trail.setDevicePixelRatio(devicePixelRatioF());
    m_trail.fill(Qt::transparent);

    const int count = m_samples.size();
    int last = m_playbackIndex;
    // The map modes colour the complete path whatever the playback position is; the plain view
    // stops at it. With 1000 samples and index 400 that is 999 segments against 399.
    if (m_mapMode != SimMapMode::Toolpath && m_hasData)
        last = count;
    last = std::min(last, count);
    if (last >= 2) {
        QPainter painter(&m_trail);
        painter.setRenderHint(QPainter::Antialiasing);
        // One index reads both the smooth point and the sample's height and travel flag, so lists
        // of different length are not drawn. Coming first puts the smooth path under the machine
        // path.
        if (m_showSmoothPath && m_smoothPath.size() == count) {
            painter.setPen(QPen(simSmoothColour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            QPointF p = mapToScreen(m_smoothPath.at(0), m_samples.at(0).z);
            for (int j = 1; j < last; ++j) {
                const QPointF q = mapToScreen(m_smoothPath.at(j), m_samples.at(j).z);
                if (m_samples.at(j - 1).travel || m_samples.at(j).travel) {
                    p = q;
                } else if (!simNearPoint(p, q, 1.0)) {
                    painter.drawLine(p, q);
                    p = q;
                }
            }
        }
        if (m_showMachinePath || m_mapMode != SimMapMode::Toolpath) {
            SimTrailPainter trail(*this, painter, sampleScreenPoint(0));
            for (int i = 1; i < last; ++i)
                trail.drawSegment(i);
        }
    }
    resetHeadPoint();
    m_trailStale = false;
}

// The order is fixed: rebuildBase() can replace the trail and mark it stale, and
// rebuildComposite() copies what the base and the trail hold at that moment.
void TrajectorySimCanvas::paintEvent(QPaintEvent *)
{
    const QSize size = devicePixelSize();
    if (size.width() >= 1 && size.height() >= 1) {
        if (m_baseStale || m_base.isNull() || m_base.size() != size
            || m_base.devicePixelRatioF() != devicePixelRatioF())
            rebuildBase();
        if (m_trailStale)
            redrawTrail();
        if (m_compositeStale || m_composite.isNull())
            rebuildComposite();
    }
    QPainter painter(this);
    if (m_composite.isNull())
        painter.fillRect(rect(), simBackgroundColour);
    else
        painter.drawPixmap(0, 0, m_composite);
}

void TrajectorySimCanvas::rebuildBase()
{
    const QSize size = devicePixelSize();
    const qreal ratio = devicePixelRatioF();
    m_base = QPixmap(size);
    m_base.setDevicePixelRatio(ratio);
    m_base.fill(simBackgroundColour);
    if (m_trail.isNull() || m_trail.size() != size || m_trail.devicePixelRatioF() != ratio) {
        m_trail = QPixmap(size);
        m_trail.setDevicePixelRatio(ratio);
        m_trail.fill(Qt::transparent);
        m_trailStale = true;
    }
    // Cleared before the check below: with no content, the plain background is the finished base.
    // The negated comparisons also send a NaN size that way.
    m_baseStale = false;
    if (!(m_contentRect.width() > 0.0) || !(m_contentRect.height() > 0.0))
        return;

    QPainter painter(&m_base);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_orbitView) {
        drawGrid(painter);
        const QPointF corners[4] = {
            mapToScreen(m_contentRect.topLeft(), m_zBase),
            mapToScreen(m_contentRect.topRight(), m_zBase),
            mapToScreen(m_contentRect.bottomRight(), m_zBase),
            mapToScreen(m_contentRect.bottomLeft(), m_zBase),
        };
        painter.setPen(QPen(simAreaColour, 1.5));
        for (int i = 0; i < 4; ++i)
            painter.drawLine(corners[i], corners[(i + 1) % 4]);
    } else {
        // Here the painter's transform does the mapping, so widths are divided by the scale: at s
        // = 4, a pen of 1.5 / 4 = 0.375 comes out 1.5 wide on screen. drawGrid() and
        // drawFaintToolPath() rely on this transform still being set.
        const double s = m_zoom * baseScale();
        painter.translate(topDownOffset());
        painter.scale(s, s);
        drawGrid(painter);
        painter.setPen(QPen(simAreaColour, 1.5 / s));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_contentRect);
    }
    drawFaintToolPath(painter);
}

void TrajectorySimCanvas::drawGrid(QPainter &painter) const
{
    const double cx = m_contentRect.x();
    const double cy = m_contentRect.y();
    const double cw = m_contentRect.width();
    const double ch = m_contentRect.height();
    // The spacing follows the larger side: 400 by 300 gives 10, 600 by 300 gives 50, 2500 by 300
    // gives 100. A major line comes at each fifth multiple.
    double g = 10.0;
    if (cw > 2000.0 || ch > 2000.0)
        g = 100.0;
    else if (cw > 500.0 || ch > 500.0)
        g = 50.0;
    const double s = m_zoom * baseScale();
    const double minorWidth = m_orbitView ? 0.5 : 0.5 / s;
    const double majorWidth = m_orbitView ? 0.8 : 0.8 / s;
    const QPen minorPen(simMinorGridColour, minorWidth);
    const QPen majorPen(simMajorGridColour, majorWidth);
    const auto gridLine = [&](double coordinate, const QPointF &from, const QPointF &to) {
        const bool major = std::fabs(std::fmod(coordinate, 5.0 * g)) <= 1e-12;
        painter.setPen(major ? majorPen : minorPen);
        if (m_orbitView)
            painter.drawLine(mapToScreen(from, m_zBase), mapToScreen(to, m_zBase));
        else
            painter.drawLine(from, to);
    };
    // Multiples of the spacing, never a running sum, so that major lines
    // are recognised exactly.
    const double firstX = std::floor(cx / g);
    for (int k = 0;; ++k) {
        const double x = (firstX + k) * g;
        if (x > cx + cw)
            break;
        gridLine(x, QPointF(x, cy), QPointF(x, cy + ch));
    }
    const double firstY = std::floor(cy / g);
    for (int k = 0;; ++k) {
        const double y = (firstY + k) * g;
        if (y > cy + ch)
            break;
        gridLine(y, QPointF(cx, y), QPointF(cx + cw, y));
    }
}

// Stands in for the design when no design shapes were given, under the same switch. In the orbit
// view the paths lie at one height, m_zBase; otherwise the painter must already carry the top-down
// transform set in rebuildBase().
void TrajectorySimCanvas::drawFaintToolPath(QPainter &painter) const
{
    if (!m_showDesignPath || !m_designShapes.isEmpty())
        return;
    painter.setBrush(Qt::NoBrush);
    if (m_orbitView) {
        painter.setPen(QPen(simFaintPathColour, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        for (const QPolygonF &path : m_paths) {
            for (int i = 1; i < path.size(); ++i)
                painter.drawLine(mapToScreen(path.at(i - 1), m_zBase), mapToScreen(path.at(i), m_zBase));
        }
        return;
    }
    const double s = m_zoom * baseScale();
    painter.setPen(QPen(simFaintPathColour, 1.0 / s, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    for (const QPolygonF &path : m_paths) {
        if (path.size() >= 2)
            painter.drawPolyline(path);
    }
}

// Painted into the composite, above the trail, and so sets its own transform. The orbit view takes
// m_designPolygons because mapToScreen() projects single points and cannot bend a painter path.
void TrajectorySimCanvas::drawDesignShapes(QPainter &painter) const
{
    if (!m_showDesignPath || m_designShapes.isEmpty())
        return;
    painter.setBrush(Qt::NoBrush);
    if (m_orbitView) {
        painter.setPen(QPen(simDesignColour, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        for (const QPolygonF &polygon : m_designPolygons) {
            for (int i = 1; i < polygon.size(); ++i)
                painter.drawLine(mapToScreen(polygon.at(i - 1), m_zBase),
                                 mapToScreen(polygon.at(i), m_zBase));
        }
        return;
    }
    const double s = m_zoom * baseScale();
    // The markers, head, legend and status line that follow use screen units, so the transform
    // must not outlast this call.
    painter.save();
    painter.translate(topDownOffset());
    painter.scale(s, s);
    painter.setPen(QPen(simDesignColour, 1.0 / s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    for (const QPainterPath &shape : m_designShapes)
        painter.drawPath(shape);
    painter.restore();
}

void TrajectorySimCanvas::drawMarkers(QPainter &painter) const
{
    if (!m_hasData || m_pathStarts.isEmpty() || m_firstRunStart < 0)
        return;
    const QPointF start = sampleScreenPoint(m_firstRunStart);
    const QPointF end = sampleScreenPoint(m_lastRunEnd);
    painter.setPen(QPen(QColor(0x06, 0x76, 0x47), 1.2));
    painter.setBrush(QColor(0xEC, 0xFD, 0xF3));
    painter.drawEllipse(start, 4.0, 4.0);
    painter.setPen(QPen(QColor(0xB4, 0x23, 0x18), 1.2));
    painter.setBrush(QColor(0xFE, 0xF3, 0xF2));
    painter.drawRect(QRectF(end.x() - 3.5, end.y() - 3.5, 7.0, 7.0));

    const int k = m_firstRunStart;
    const int b = m_firstRunEnd;
    // The arrow aims at a sample an eighth into a long run, so that it shows the general
    // direction: from 100 to 180 it takes 110, from 100 to 110 it takes 101. The limit b covers a
    // run of one sample, whose zero length ends below.
    const int m = std::min(b - k > 15 ? k + (b - k) / 8 : k + 1, b);
    const QPointF towards = sampleScreenPoint(m);
    const QPointF along = towards - start;
    const double length = std::hypot(along.x(), along.y());
    // Also keeps the division by length away from zero. At the least length, 18, the tip is at
    // 12.96 and the tail at 4.96, just outside the start circle's radius of 4.
    if (length < 18.0)
        return;
    const QPointF tip = start + along * 0.72;
    const QPointF tail = start + along * (0.72 - 8.0 / length);
    const double w = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const QPointF arrow[3] = {
        tip,
        tip - 5.0 * QPointF(std::cos(w - 0.55), std::sin(w - 0.55)),
        tip - 5.0 * QPointF(std::cos(w + 0.55), std::sin(w + 0.55)),
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x06, 0x76, 0x47));
    painter.drawPolygon(arrow, 3);
}

// The index counts played samples, so the head sits on sample index - 1. At 0 nothing has been
// played and there is no head.
void TrajectorySimCanvas::drawHead(QPainter &painter) const
{
    if (m_playbackIndex <= 0 || m_playbackIndex > m_samples.size())
        return;
    const QPointF head = sampleScreenPoint(m_playbackIndex - 1);
    QColor ring = simHeadColour;
    ring.setAlpha(170);
    painter.setPen(QPen(ring, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(head, 8.0, 8.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(simHeadColour);
    painter.drawEllipse(head, 3.0, 3.0);
}

void TrajectorySimCanvas::drawLegend(QPainter &painter) const
{
    const int w = width();
    const int h = height();
    // The bar runs from 30 to h - 51, one line a row, and is left out below 60 rows, that is below
    // a height of 140.
    const int rows = h - 80;
    if (m_mapMode == SimMapMode::Toolpath || rows < 60)
        return;
    // The box reaches past the right edge by design: only its rounded left
    // side shows.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(QRectF(w - 56, 10, 78, h - 35), 6, 6);

    const ColorMapTable &table = colorMapTable(m_colourMap);
    QPen barPen(Qt::black, 1.0);
    for (int r = 0; r < rows; ++r) {
        barPen.setColor(colorMapColor(table, 1.0 - double(r) / rows));
        painter.setPen(barPen);
        painter.drawLine(QPointF(w - 48, 30 + r), QPointF(w - 30, 30 + r));
    }
    painter.setPen(QPen(simDesignColour, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(w - 48, 30), QPoint(w - 31, h - 51)));

    QString title;
    QString top;
    QString bottom;
    switch (m_mapMode) {
    case SimMapMode::Toolpath:
        return;
    case SimMapMode::Velocity:
        title = QStringLiteral("Velocity");
        top = QString::number(m_speedScale, 'f', 0);
        bottom = QStringLiteral("0 mm/s");
        break;
    case SimMapMode::Power:
        title = QStringLiteral("Power");
        top = QString::number(m_powerScale, 'f', 0) + QLatin1Char('%');
        bottom = QStringLiteral("0%");
        break;
    case SimMapMode::PowerPerVelocity:
        title = QStringLiteral("P/V");
        top = QStringLiteral("High");
        bottom = QStringLiteral("Low");
        break;
    case SimMapMode::Acceleration:
        title = QStringLiteral("Accel");
        top = QString::number(m_accelerationScale, 'f', 0);
        bottom = QStringLiteral("0 mm/s") + QChar(0x00B2);
        break;
    case SimMapMode::Jerk:
        title = QStringLiteral("Jerk");
        top = QString::number(m_jerkScale, 'f', 0);
        bottom = QStringLiteral("0 mm/s") + QChar(0x00B3);
        break;
    case SimMapMode::Error:
        title = QStringLiteral("Error");
        top = QString::number(m_errorScale, 'f', 4) + QStringLiteral(" mm");
        bottom = QStringLiteral("0 mm");
        break;
    }
    painter.setFont(simCanvasFont(8));
    painter.setPen(simLabelColour);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawText(QRectF(w - 52, 12, 68, 14), align, title);
    painter.drawText(QRectF(w - 26, 28, 48, 14), align, top);
    painter.drawText(QRectF(w - 26, h - 62, 48, 14), align, bottom);
}

// With a bed, the job's own extent is gathered from the paths, with its position; without one, the
// content size stands for the job. The zoom is added only when it differs from 1, so 1.25 ends the
// line with 125%.
QString TrajectorySimCanvas::statusText() const
{
    const QChar times(0x00D7);
    QString text = QStringLiteral("%1 paths  |  %2 segs  |  %3 steps")
                       .arg(m_paths.size())
                       .arg(m_segmentCount)
                       .arg(m_samples.size());
    if (!(m_bedRect.width() > 0.0) || !(m_bedRect.height() > 0.0)) {
        text += QStringLiteral("  |  Job %1 %2 %3 mm")
                    .arg(simOneDecimal(m_contentRect.width()), times,
                         simOneDecimal(m_contentRect.height()));
    } else {
        text += QStringLiteral("  |  Bed %1 %2 %3 mm")
                    .arg(simOneDecimal(m_bedRect.width()), times, simOneDecimal(m_bedRect.height()));
        QRectF extent;
        for (const QPolygonF &path : m_paths) {
            const QRectF bounds = path.boundingRect();
            if (!(extent.width() > 0.0) || !(extent.height() > 0.0))
                extent = bounds;
            else
                extent = extent.united(bounds);
        }
        if (extent.width() > 0.0 && extent.height() > 0.0) {
            text += QStringLiteral("  |  Job %1 %2 %3 mm at X %4, Y %5")
                        .arg(simOneDecimal(extent.width()), times, simOneDecimal(extent.height()),
                             simOneDecimal(extent.x()), simOneDecimal(extent.y()));
        }
    }
    if (m_zoom != 1.0)
        text += QStringLiteral("  |  %1%").arg(QString::number(m_zoom * 100.0, 'f', 0));
    return text;
}

void TrajectorySimCanvas::drawStatusLine(QPainter &painter) const
{
    painter.setFont(simCanvasFont(10));
    painter.setPen(simLabelColour);
    painter.drawText(QRectF(12, height() - 24, width() - 24, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     statusText());
}

void TrajectorySimCanvas::rebuildComposite()
{
    m_compositeStale = false;
    if (m_base.isNull()) {
        m_composite = QPixmap(devicePixelSize());
        m_composite.setDevicePixelRatio(devicePixelRatioF());
        m_composite.fill(simBackgroundColour);
        return;
    }
    // QPixmap shares its data until it is written to, so painting detaches the composite and
    // leaves m_base unchanged for the next rebuild.
    m_composite = m_base;
    QPainter painter(&m_composite);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_paths.isEmpty()) {
        painter.setFont(simCanvasFont(13));
        painter.setPen(simLabelColour);
        painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter,
                         QStringLiteral("No design loaded"));
        return;
    }
    if (!m_trail.isNull())
        painter.drawPixmap(0, 0, m_trail);
    drawDesignShapes(painter);
    drawMarkers(painter);
    drawHead(painter);
    drawLegend(painter);
    drawStatusLine(painter);
}
