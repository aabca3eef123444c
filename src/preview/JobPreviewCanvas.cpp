/*
 * Shows a laser-style job as line work in a view that can be zoomed, dragged or made to follow the
 * head through playback. setJob has the lines built away from the canvas and keeps them with one
 * range per timeline entry; setTime then moves the playback time, and paintEvent splits the
 * entries into finished, active and pending by it. Small drawings are painted directly, larger
 * ones by a pool task into an image that is reused until its key no longer fits. m_requestedSerial
 * ties builds and images to the job they were made for, so late results are dropped. The scale and
 * the two offsets are the whole view state, shared by painting, fitting, following and the mouse.
 */
#include "preview/JobPreviewCanvas.h"

#include "app/BusyRunner.h"
#include "view/CanvasSettings.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const QColor canvasBackground(0xEF, 0xF2, 0xF6);
const QColor canvasBackgroundInverted(0x1C, 0x1F, 0x24);
const QColor canvasSheetInverted(0x14, 0x17, 0x1C);
const QColor canvasBorder(0x89, 0x93, 0xA0);
const QColor canvasBorderInverted(0x8B, 0x97, 0xA8);
const QColor canvasMinorGrid(0xDC, 0xE1, 0xE8, 120);
const QColor canvasMajorGrid(0xBE, 0xC6, 0xD1, 145);
const QColor canvasPendingLit(0x87, 0x87, 0x87, 160);
const QColor canvasFinishedBase(0xDD, 0x72, 0x00);
const QColor canvasJobDoneBase(0xE2, 0x46, 0x46);
const QColor canvasActiveBase(0x1B, 0x87, 0xEA);
const QColor canvasTextColour(0x50, 0x58, 0x64);
const QColor canvasTextInverted(0xC8, 0xCD, 0xD4);
const QColor canvasHead(0x16, 0x77, 0xFF);

QColor canvasWithAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

const QColor canvasTravel(0x6E, 0x7A, 0x8E);
const QColor canvasGaps(0x96, 0xA0, 0xB0);
const QColor canvasOutline(0x87, 0x87, 0x87, 90);

bool previewTraceOn()
{
    // Read once, on the first call; a later change of the environment has no effect.
    static const bool on = qEnvironmentVariableIsSet("INKVANE_TRACE_PREVIEW");
    return on;
}

QPen canvasPen(const QColor &colour, Qt::PenStyle style = Qt::SolidLine, double width = 1.0)
{
    QPen pen(colour, width, style, Qt::FlatCap, Qt::MiterJoin);
    // A cosmetic pen keeps its width in pixels under the painter's scale; without this a line
    // would grow thicker with the zoom.
    pen.setCosmetic(true);
    return pen;
}

// Draws runs of lines that share a pen in one call each.
class CanvasLineBatch
{
public:
    explicit CanvasLineBatch(QPainter &painter) : m_painter(painter) {}
    // The last run is drawn here, so the painter must still be active when the batch goes out of
    // scope.
    ~CanvasLineBatch() { flush(); }

    void add(const QVector<QLineF> &lines, int first, int count, const QColor &colour, Qt::PenStyle style)
    {
        // An empty run returns before the colours are compared, so it does not break up a batch
        // that goes on after it.
        if (count <= 0)
            return;
        if (colour != m_colour || style != m_style) {
            // The lines gathered so far belong to the old pen and have to be drawn before it
            // changes, which also keeps the order of painting.
            flush();
            m_colour = colour;
            m_style = style;
        }
        const int end = std::min(first + count, lines.size());
        for (int i = first; i < end; ++i)
            m_lines.append(lines.at(i));
    }

    void flush()
    {
        if (m_lines.isEmpty())
            return;
        m_painter.setPen(canvasPen(m_colour, m_style));
        m_painter.drawLines(m_lines.constData(), m_lines.size());
        m_lines.clear();
    }

private:
    QPainter &m_painter;
    QVector<QLineF> m_lines;
    QColor m_colour;
    Qt::PenStyle m_style = Qt::SolidLine;
};

// The outlines, then the pending and the finished line work: the same for
// the direct repaint and for the picture of the render task.
void paintPreviewLineWork(QPainter &painter, const JobPreviewCanvas::RenderInput &input)
{
    if (!input.outlines.isEmpty()) {
        QPen pen = canvasPen(input.outline);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const QPainterPath &path : input.outlines)
            painter.drawPath(path);
    }
    CanvasLineBatch batch(painter);
    const int count = input.ranges.size();
    // A range holds its lit lines first and its travel lines right after them, from r.first +
    // r.lit on. The kind and the colour are looked up with a fallback because both lists may be
    // shorter than the ranges.
    const auto drawOne = [&](int i, bool finished) {
        const JobPreviewCanvas::SegmentLines &r = input.ranges.at(i);
        const bool gaps = i < input.kinds.size() && input.kinds.at(i) == 1;
        batch.add(input.lines, r.first, r.lit,
                  finished ? input.finishedColours.value(i, canvasFinishedBase) : canvasPendingLit, Qt::SolidLine);
        // The active entry's travel is left to drawActiveSegment, which draws it up to the head.
        // Its lit lines are still drawn here in the pending colour, as the ground the active
        // colour is painted over.
        if (r.travel > 0 && input.showTravel && i != input.activeIndex) {
            const QColor colour = gaps ? (finished ? input.finishedGaps : input.pendingGaps)
                                       : (finished ? input.finishedTravel : input.pendingTravel);
            batch.add(input.lines, r.first + r.lit, r.travel, colour, Qt::DotLine);
        }
    };
    // Pending entries come first so that finished ones lie on top where the two cross.
    for (int i = std::max(0, input.doneCount); i < count; ++i)
        drawOne(i, false);
    for (int i = 0; i < std::min(input.doneCount, count); ++i)
        drawOne(i, true);
}

} // namespace

JobPreviewCanvas::JobPreviewCanvas(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(320, 240);
    setCursor(Qt::OpenHandCursor);
    // Qt does not erase the widget before painting with this set, so paintEvent has to fill the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

JobPreviewCanvas::~JobPreviewCanvas()
{
    // The render task owns its input; the watcher only needs to stop
    // reporting to a canvas that is going away.
    if (m_watcher)
        m_watcher->disconnect(this);
}

void JobPreviewCanvas::resetFrame()
{
    m_frame = RenderFrame();
}

// Returns true when this call still owns the canvas at its end, even if the build failed and left
// it empty; false when a clear, a newer job or the canvas's own end overtook it.
bool JobPreviewCanvas::setJob(const QList<JobPass> &passes, const JobTimeline &timeline,
                              const JobMachineModel &machine, const QList<QPainterPath> &outlines,
                              const QRectF &workspace)
{
    // Raised before the wait, so an image still being rendered for the former job no longer
    // matches and an older setJob still waiting sees that it was overtaken.
    const int serial = ++m_requestedSerial;
    resetFrame();
    m_passes = passes;
    m_timeline = timeline;
    m_machine = machine;
    m_outlines = outlines;
    m_workspace = workspace.normalized();
    m_lines.clear();
    m_ranges.clear();
    m_time = 0.0;
    m_panning = false;
    setCursor(Qt::OpenHandCursor);

    // The build works on copies of its own, since the members can be replaced, or the canvas
    // destroyed, while the runner waits.
    const QList<JobPass> buildPasses = m_passes;
    const JobTimeline buildTimeline = m_timeline;
    const JobMachineModel buildMachine = m_machine;
    Built built;
    QPointer<JobPreviewCanvas> self(this);
    const BusyOutcome outcome = runBusy<Built>(
        window(), tr("Drawing the preview..."),
        [buildPasses, buildTimeline, buildMachine](const std::atomic<bool> &cancel) {
            return buildDrawing(buildPasses, buildTimeline, buildMachine, cancel);
        },
        &built);
    // While the runner waited, the event loop may have brought a clear or a
    // newer job: that one owns the canvas now.
    if (!self || serial != m_requestedSerial)
        return false;

    if (outcome.ok && built.valid) {
        m_lines = std::move(built.lines);
        m_ranges = std::move(built.ranges);
        m_bounds = built.bounds;
        m_incomplete = built.truncated;
        m_userAdjusted = false;
        // A new job starts with a view of its own: close to the head when following, else the
        // whole drawing.
        if (isFollowing())
            trackHead(true);
        else
            fitView();
    } else {
        m_timeline = JobTimeline();
        m_passes.clear();
        m_bounds = QRectF(0.0, 0.0, 0.0, 0.0);
        m_incomplete = !outcome.message.isEmpty();
    }
    update();
    return true;
}

void JobPreviewCanvas::clear()
{
    // Makes a setJob that is still waiting return false and a render in flight be discarded, so
    // neither can bring the old drawing back.
    ++m_requestedSerial;
    resetFrame();
    m_passes.clear();
    m_timeline = JobTimeline();
    m_lines.clear();
    m_ranges.clear();
    m_outlines.clear();
    m_workspace = QRectF(0.0, 0.0, 0.0, 0.0);
    m_time = 0.0;
    m_userAdjusted = false;
    m_panning = false;
    setCursor(Qt::OpenHandCursor);
    update();
}

int JobPreviewCanvas::segmentAt(double seconds) const
{
    return segmentAt(m_timeline, seconds);
}

QPointF JobPreviewCanvas::cutHeadPosition(int segment, double fraction) const
{
    if (segment < 0 || segment >= m_timeline.entries.size())
        return QPointF();
    return cutHeadPosition(m_timeline.entries.at(segment), m_lines,
                           segment < m_ranges.size() ? &m_ranges.at(segment) : nullptr, fraction);
}

JobPreviewCanvas::HeadState JobPreviewCanvas::headStateAt(double seconds) const
{
    return headStateAt(m_timeline, m_passes, m_lines, m_ranges, m_machine, seconds);
}

void JobPreviewCanvas::setTime(double seconds)
{
    // Taken before the time moves, to tell a change from a steady state. The first step of
    // following zooms in on the head, later ones just scroll; when following stops, for instance
    // at the job's end, the whole drawing is fitted again.
    const bool wasFollowing = isFollowing();
    const double t = std::min(std::max(seconds, 0.0), m_timeline.totalTime);
    m_time = t;
    if (m_followHead && t < m_timeline.totalTime && hasDrawing()) {
        trackHead(!wasFollowing);
    } else if (wasFollowing) {
        setCursor(Qt::OpenHandCursor);
        fitView();
    }
    update();
}

void JobPreviewCanvas::setShowTravel(bool on)
{
    m_showTravel = on;
    update();
}

void JobPreviewCanvas::setShadeByPower(bool on)
{
    m_shadeByPower = on;
    update();
}

void JobPreviewCanvas::setInvert(bool on)
{
    m_invert = on;
    update();
}

void JobPreviewCanvas::setFollowHead(bool on)
{
    if (on == m_followHead)
        return;
    const bool wasFollowing = isFollowing();
    m_followHead = on;
    if (!on && wasFollowing) {
        // Leaving follow mode keeps the close view. Counting it as the user's choice stops the
        // next resize from fitting the drawing again.
        m_userAdjusted = true;
        setCursor(Qt::OpenHandCursor);
    } else if (on && playbackPending() && hasDrawing()) {
        trackHead(true);
    }
    update();
}

// Millimetres times scale plus offset: at scale 4 and offset 100, 25 mm lies at pixel 200. Y is
// not flipped, so it grows downwards as in the widget. paintEvent's world transform must stay the
// same mapping, or the head would part from its lines.
QPointF JobPreviewCanvas::toView(const QPointF &mm) const
{
    return QPointF(mm.x() * m_scale + m_offsetX, mm.y() * m_scale + m_offsetY);
}

QPointF JobPreviewCanvas::fromView(const QPointF &px) const
{
    return QPointF((px.x() - m_offsetX) / m_scale, (px.y() - m_offsetY) / m_scale);
}

QColor JobPreviewCanvas::passColour(const JobTimeline::Entry &segment, const QColor &base) const
{
    return passColour(base, segment.maxPower, m_invert, m_shadeByPower);
}

QColor JobPreviewCanvas::finishedBase() const
{
    return m_time < m_timeline.totalTime ? canvasFinishedBase : canvasJobDoneBase;
}

// Gathers what the line work needs by value, with the colours already worked out, so that the pool
// task never touches the canvas. The copied Qt containers share their data until one side changes
// it, which makes this cheap for long line lists.
JobPreviewCanvas::RenderInput JobPreviewCanvas::lineWorkInput(int doneCount, int activeIndex) const
{
    RenderInput input;
    input.devicePixelRatio = devicePixelRatioF();
    input.lines = m_lines;
    input.ranges = m_ranges;
    const QColor base = finishedBase();
    const int count = std::min(m_ranges.size(), m_timeline.entries.size());
    input.kinds.reserve(count);
    input.finishedColours.reserve(count);
    for (int i = 0; i < count; ++i) {
        const JobTimeline::Entry &segment = m_timeline.entries.at(i);
        input.kinds.append(segment.kind);
        input.finishedColours.append(passColour(segment, base));
    }
    input.pendingTravel = canvasWithAlpha(canvasTravel, 34);
    input.finishedTravel = canvasWithAlpha(canvasTravel, 200);
    input.pendingGaps = canvasWithAlpha(canvasGaps, 34);
    input.finishedGaps = canvasWithAlpha(canvasGaps, 70);
    input.outline = canvasOutline;
    input.doneCount = doneCount;
    input.activeIndex = activeIndex;
    input.showTravel = m_showTravel;
    // The outlines go once the time reaches the job's end; bit 8 in renderKey marks the same
    // change.
    if (m_time < m_timeline.totalTime)
        input.outlines = m_outlines;
    return input;
}

// Names all that the image depends on; a new setting that alters the picture must be added here,
// or the old image stays on screen. The switches are packed as bits: travel shown and the job
// unfinished give 1 + 8 = 9. The exact offsets are left out and the coarser origin stands for
// them, so small pans keep the key.
QString JobPreviewCanvas::renderKey(const QPointF &origin, int doneCount, int activeIndex) const
{
    int flags = 0;
    if (m_showTravel)
        flags |= 1;
    if (m_invert)
        flags |= 2;
    if (m_shadeByPower)
        flags |= 4;
    if (m_time < m_timeline.totalTime)
        flags |= 8;
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
        .arg(QString::number(m_scale, 'g', 12), QString::number(origin.x()), QString::number(origin.y()))
        .arg(width())
        .arg(height())
        .arg(doneCount)
        .arg(activeIndex)
        .arg(flags)
        .arg(m_requestedSerial)
        .arg(QString::number(devicePixelRatioF()));
}

void JobPreviewCanvas::requestRender(const RenderFrame &frame, int doneCount, int activeIndex)
{
    // One render at a time. A request made meanwhile is dropped, not queued: onRenderFinished
    // repaints, and paintEvent then asks again for whatever is wanted by that time.
    if (m_renderInFlight)
        return;
    m_renderInFlight = true;
    RenderInput input = lineWorkInput(doneCount, activeIndex);
    // The image is 256 pixels larger each way than the view, which with the origin from paintEvent
    // leaves at least 64 spare on each side for panning.
    input.width = width() + 256;
    input.height = height() + 256;
    input.transform = QTransform::fromTranslate(frame.originX, frame.originY).scale(frame.scale, frame.scale);
    if (!m_watcher) {
        m_watcher = new QFutureWatcher<RenderFrame>(this);
        connect(m_watcher, &QFutureWatcherBase::finished, this, &JobPreviewCanvas::onRenderFinished);
    }
    m_watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [frame, input]() {
        RenderFrame rendered = frame;
        rendered.image = renderImage(input);
        return rendered;
    }));
}

void JobPreviewCanvas::onRenderFinished()
{
    const RenderFrame result = m_watcher->result();
    // The serial is compared, not the key: an image of the same job made for a former view or time
    // is still taken, and paintEvent shows it moved and scaled until the next one is ready.
    if (result.serial == m_requestedSerial)
        m_frame = result;
    // Cleared before the repaint, so that paintEvent can start the next render.
    m_renderInFlight = false;
    update();
}

// Runs on a pool thread and uses its input alone. A null image means that there was no memory for
// it or that the size was refused.
QImage JobPreviewCanvas::renderImage(const RenderInput &input)
{
    QImage image;
    try {
        // The size is in device pixels: 1056 wide at a ratio of 1.5 makes 1584. Setting the ratio
        // on the image below lets the painter go on in the view's own units.
        image = QImage(int(std::lround(input.width * input.devicePixelRatio)),
                       int(std::lround(input.height * input.devicePixelRatio)), QImage::Format_ARGB32_Premultiplied);
    } catch (const std::bad_alloc &) {
        return QImage();
    }
    if (image.isNull())
        return QImage();
    image.setDevicePixelRatio(input.devicePixelRatio);
    // A new QImage holds undefined pixels, and the sheet and grid painted earlier have to show
    // through between the lines.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(input.transform);
    paintPreviewLineWork(painter, input);
    return image;
}

// Leaves 28 pixels free on each side: in an 856 by 456 view a 400 by 300 mm rectangle allows 800 /
// 400 = 2 and 400 / 300 = 1.33, and the smaller one fits both ways. The lower limits keep the
// result positive in a tiny view and avoid dividing by zero for a flat drawing.
double JobPreviewCanvas::fitScale(const QRectF &rect) const
{
    const double sx = std::max(40.0, width() - 56.0) / std::max(1.0, rect.width());
    const double sy = std::max(40.0, height() - 56.0) / std::max(1.0, rect.height());
    return std::min(sx, sy);
}

void JobPreviewCanvas::fitView()
{
    if (m_bounds.width() == 0.0 && m_bounds.height() == 0.0 && m_lines.isEmpty())
        return;
    // The workspace is preferred to the drawing's bounds, so the sheet keeps its place whatever
    // lies on it; the bounds serve where it has no area.
    const QRectF rect = m_workspace.width() > 0.0 && m_workspace.height() > 0.0 ? m_workspace : m_bounds;
    m_scale = std::clamp(fitScale(rect), 1e-4, 1e4);
    m_userAdjusted = false;
    m_offsetX = width() / 2.0 - (rect.x() + rect.width() / 2.0) * m_scale;
    m_offsetY = height() / 2.0 - (rect.y() + rect.height() / 2.0) * m_scale;
    update();
}

void JobPreviewCanvas::trackHead(bool zoomIn)
{
    const HeadState head = headStateAt(m_time);
    if (zoomIn) {
        // The shorter side of the view spans 32 mm, unless that is more than 2.5 times the scale
        // that fits the drawing. At 640 by 480 with 400 by 300 mm of drawing, 480 / 32 = 15 is
        // held to 2.5 * 1.41 = 3.53.
        m_scale = std::clamp(std::min(std::min(width(), height()) / 32.0, 2.5 * fitScale(m_bounds)), 1e-4, 1e4);
        m_panning = false;
        m_offsetX = width() / 2.0 - head.x * m_scale;
        m_offsetY = height() / 2.0 - head.y * m_scale;
        setCursor(Qt::ArrowCursor);
        return;
    }
    // Without zooming, the view moves just far enough to keep the head in its middle half. In a
    // view 800 wide the limits are 200 and 600: a head at 650 shifts the offset by -50 and ends up
    // at 600.
    const QPointF at = toView(QPointF(head.x, head.y));
    const double left = width() / 4.0;
    const double right = width() * 3.0 / 4.0;
    const double top = height() / 4.0;
    const double bottom = height() * 3.0 / 4.0;
    if (at.x() < left)
        m_offsetX += left - at.x();
    else if (at.x() > right)
        m_offsetX -= at.x() - right;
    if (at.y() < top)
        m_offsetY += top - at.y();
    else if (at.y() > bottom)
        m_offsetY -= at.y() - bottom;
}

// Gives the smallest step of the 1, 2, 5, 10 series whose lines are at least 18 pixels apart. At
// scale 4 that takes 18 / 4 = 4.5 mm, so the step is 5 mm, or 20 pixels. The early return avoids a
// division by a scale near zero.
double JobPreviewCanvas::minorGridStep(double scale)
{
    if (scale < 1e-9)
        return 2e10;
    const double o = 18.0 / scale;
    const double a = std::pow(10.0, std::floor(std::log10(std::max(1e-9, o))));
    const double ratio = o / a;
    return ratio <= 1.0 ? a : ratio <= 2.0 ? 2.0 * a : ratio <= 5.0 ? 5.0 * a : 10.0 * a;
}

void JobPreviewCanvas::drawGridLines(QPainter &painter, const QRectF &visible, double step) const
{
    QVector<QLineF> lines;
    // Counts in whole steps from the origin of the coordinates, not from the sheet's corner: with
    // the left edge at 12 and a step of 5, the first line is at 3 * 5 = 15. Multiplying each time
    // keeps rounding errors from adding up.
    for (double i = std::ceil(visible.left() / step); i <= std::floor(visible.right() / step); ++i)
        lines.append(QLineF(i * step, visible.top(), i * step, visible.bottom()));
    for (double i = std::ceil(visible.top() / step); i <= std::floor(visible.bottom() / step); ++i)
        lines.append(QLineF(visible.left(), i * step, visible.right(), i * step));
    painter.drawLines(lines);
}

// Draws the entry being played up to the head's place at `time`. The index must not be negative;
// paintEvent calls this just when there is an active entry.
void JobPreviewCanvas::drawActiveSegment(QPainter &painter, int index, double time) const
{
    if (index >= m_timeline.entries.size() || index >= m_ranges.size())
        return;
    const JobTimeline::Entry &s = m_timeline.entries.at(index);
    const SegmentLines &r = m_ranges.at(index);
    const double local = time - s.startTime;
    // An entry that takes no time counts as done, which also avoids dividing by zero.
    const double f = s.duration > 0.0 ? std::clamp(local / s.duration, 0.0, 1.0) : 1.0;
    const QPointF start(s.startX, s.startY);
    const auto pointAt = [&] {
        return !s.times.isEmpty() ? timedPosition(s, f)
                                  : start + (QPointF(s.endX, s.endY) - start) * f;
    };
    if (s.kind == 0) {
        if (m_showTravel) {
            painter.setPen(canvasPen(canvasWithAlpha(canvasTravel, 200)));
            painter.drawLine(QLineF(start, pointAt()));
        }
        return;
    }
    if (s.kind == 1) {
        const QPointF p = pointAt();
        // Sorted, so one clipping serves both directions: from 100 back to 60, a line between 80
        // and 40 is drawn from 60 to 80. These lines are taken to be horizontal, so x alone
        // decides and y1 stands for both ends.
        const double lo = std::min(p.x(), start.x());
        const double hi = std::max(p.x(), start.x());
        const int end = r.first + r.lit + (m_showTravel ? r.travel : 0);
        for (int i = r.first; i < end && i < m_lines.size(); ++i) {
            const QLineF &line = m_lines.at(i);
            const double a = std::max(lo, std::min(line.x1(), line.x2()));
            const double b = std::min(hi, std::max(line.x1(), line.x2()));
            if (b - a <= 0.0)
                continue;
            const bool lit = i < r.first + r.lit;
            painter.setPen(canvasPen(lit ? passColour(s, canvasActiveBase) : canvasWithAlpha(canvasGaps, 70)));
            painter.drawLine(QLineF(a, line.y1(), b, line.y1()));
        }
        return;
    }
    if (s.kind != 2)
        return;
    if (s.times.isEmpty()) {
        // Without point times the progress is spread evenly over the length. With half of 30 mm
        // done and two lines of 10, d = 15 draws the first whole, leaves 5, and draws the second
        // up to 5 / 10 of its way.
        double d = f * s.length;
        painter.setPen(canvasPen(passColour(s, canvasActiveBase)));
        for (int i = r.first; i < r.first + r.lit && i < m_lines.size() && d > 0.0; ++i) {
            const QLineF &line = m_lines.at(i);
            const double length = line.length();
            if (length <= d) {
                painter.drawLine(line);
                d -= length;
            } else {
                painter.drawLine(QLineF(line.p1(), line.pointAt(d / length)));
                break;
            }
        }
        return;
    }
    if (s.maxPower <= 0.0 && !m_showTravel)
        return;
    painter.setPen(canvasPen(s.maxPower > 0.0 ? passColour(s, canvasActiveBase) : canvasWithAlpha(canvasTravel, 200)));
    const int lineCount = r.lit + r.travel;
    const int later = int(std::upper_bound(s.times.cbegin(), s.times.cend(), local) - s.times.cbegin());
    const int k = std::max(0, std::min(later - 1, lineCount));
    for (int i = 0; i < k && r.first + i < m_lines.size(); ++i)
        painter.drawLine(m_lines.at(r.first + i));
    if (k < lineCount && r.first + k < m_lines.size()) {
        const double fraction = s.duration > 0.0 ? local / s.duration : 1.0;
        painter.drawLine(QLineF(m_lines.at(r.first + k).p1(), cutHeadPosition(index, fraction)));
    }
}

void JobPreviewCanvas::paintEvent(QPaintEvent *)
{
    QElapsedTimer trace;
    if (previewTraceOn())
        trace.start();
    QPainter painter(this);
    painter.fillRect(rect(), m_invert ? canvasBackgroundInverted : canvasBackground);

    if (!m_ranges.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QTransform world = QTransform::fromTranslate(m_offsetX, m_offsetY).scale(m_scale, m_scale);
        painter.setWorldTransform(world);

        if (m_workspace.width() > 0.0 && m_workspace.height() > 0.0) {
            painter.fillRect(m_workspace, m_invert ? canvasSheetInverted : QColor(Qt::white));
            const double minor = minorGridStep(m_scale);
            const double major = 5.0 * minor;
            // Just the part of the sheet in view gets grid lines, so their number stays bounded by
            // the view's size at a high zoom.
            const QRectF visible =
                QRectF(fromView(QPointF(0, 0)), fromView(QPointF(width(), height()))).normalized() & m_workspace;
            if (!visible.isEmpty() && CanvasSettings::showPreviewGrid()) {
                painter.setPen(canvasPen(canvasMinorGrid));
                drawGridLines(painter, visible, minor);
                painter.setPen(canvasPen(canvasMajorGrid));
                drawGridLines(painter, visible, major);
            }
            painter.setPen(canvasPen(m_invert ? canvasBorderInverted : canvasBorder, Qt::SolidLine, 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(m_workspace);
        }

        int doneCount = 0;
        int activeIndex = -1;
        const int k = segmentAt(m_time);
        if (k >= 0) {
            const JobTimeline::Entry &s = m_timeline.entries.at(k);
            // Past its end the entry found counts as finished and none is active. For entry 4,
            // from 10 s and lasting 2 s, 11 s gives doneCount 4 with 4 active; at 12 s it gives 5
            // and no active one.
            if (m_time >= s.startTime + s.duration) {
                doneCount = k + 1;
            } else {
                doneCount = k;
                activeIndex = k;
            }
        }

        if (m_lines.size() <= directLineLimit) {
            paintPreviewLineWork(painter, lineWorkInput(doneCount, activeIndex));
        } else {
            // Rounding to 128 pixels keeps the key steady through small pans. An offset of 300
            // gives 256 + 128 = 384, so the image starts at 300 - 384 = -84, beyond the view's
            // left edge.
            const QPointF origin(std::round(m_offsetX / 128.0) * 128.0 + 128.0,
                                 std::round(m_offsetY / 128.0) * 128.0 + 128.0);
            const QString key = renderKey(origin, doneCount, activeIndex);
            if (key != m_frame.key) {
                RenderFrame wanted;
                wanted.key = key;
                wanted.originX = origin.x();
                wanted.originY = origin.y();
                wanted.scale = m_scale;
                wanted.serial = m_requestedSerial;
                requestRender(wanted, doneCount, activeIndex);
            }
            painter.save();
            // The image is already in view pixels, so the world transform must not act on it;
            // restore() brings it back for the active segment.
            painter.resetTransform();
            if (m_frame.image.isNull()) {
                // A null image under the wanted key is a render that failed: it is neither asked
                // for again nor announced as under way.
                if (key != m_frame.key) {
                    painter.setPen(m_invert ? canvasTextInverted : canvasTextColour);
                    painter.drawText(rect().adjusted(10, 8, -10, -8), Qt::AlignRight | Qt::AlignTop,
                                     tr("Drawing %1 strokes...").arg(m_lines.size()));
                }
            } else {
                // Fits an image made at another zoom to the present one. Made at scale 2 with
                // origin 384 and shown at scale 3 with offset 450, it is stretched by 1.5 and
                // starts at 450 - 576 = -126, so each point lands where toView would put it.
                const double v = m_scale / m_frame.scale;
                painter.translate(m_offsetX - m_frame.originX * v, m_offsetY - m_frame.originY * v);
                painter.scale(v, v);
                painter.drawImage(QPointF(0, 0), m_frame.image);
            }
            painter.restore();
        }

        // Painted directly each time, over the image, so that progress within an entry needs no
        // new render.
        if (activeIndex >= 0)
            drawActiveSegment(painter, activeIndex, m_time);

        const HeadState head = headStateAt(m_time);
        const QPointF at = toView(QPointF(head.x, head.y));
        // The cross is drawn in pixels to keep its size at any zoom. The wider strokes below it
        // set it off from the lines it covers.
        painter.resetTransform();
        const QLineF arms[2] = {QLineF(at.x() - 8, at.y(), at.x() + 8, at.y()),
                                QLineF(at.x(), at.y() - 8, at.x(), at.y() + 8)};
        painter.setPen(canvasPen(m_invert ? canvasSheetInverted : QColor(Qt::white), Qt::SolidLine, 4.0));
        painter.drawLines(arms, 2);
        painter.setPen(canvasPen(canvasHead, Qt::SolidLine, 1.8));
        painter.drawLines(arms, 2);
    }

    if (previewTraceOn())
        qInfo() << "[trace-preview] canvas paint" << trace.elapsed() << "ms, lines" << m_lines.size();
}

void JobPreviewCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A view the user has zoomed or dragged is left alone; otherwise the new size calls for a new
    // fit.
    if (isFollowing())
        trackHead(true);
    else if (!m_userAdjusted)
        fitView();
}

void JobPreviewCanvas::wheelEvent(QWheelEvent *event)
{
    if (isFollowing())
        return;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0)
        return;
    const double oldScale = m_scale;
    const double newScale = std::clamp(oldScale * std::pow(1.2, steps), 1e-4, 1e4);
    const QPointF cursor = event->position();
    // Keeps the point under the cursor in place. With offset 100, cursor 300 and one notch from
    // scale 2 to 2.4, the offset becomes 300 - 200 / 2 * 2.4 = 60, and the point at 100 mm stays
    // at pixel 300. The clamped scale is used, so at the zoom limit nothing moves.
    m_offsetX = cursor.x() - (cursor.x() - m_offsetX) / oldScale * newScale;
    m_offsetY = cursor.y() - (cursor.y() - m_offsetY) / oldScale * newScale;
    m_scale = newScale;
    m_userAdjusted = true;
    update();
    event->accept();
}

void JobPreviewCanvas::mousePressEvent(QMouseEvent *event)
{
    if (isFollowing())
        return;
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_lastPan = event->localPos().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void JobPreviewCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_panning)
        return;
    const QPoint at = event->localPos().toPoint();
    m_offsetX += at.x() - m_lastPan.x();
    m_offsetY += at.y() - m_lastPan.y();
    // Each move adds the distance since the last one, so this has to follow the offsets.
    m_lastPan = at;
    m_userAdjusted = true;
    update();
}

void JobPreviewCanvas::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_panning)
        return;
    m_panning = false;
    setCursor(Qt::OpenHandCursor);
}

void JobPreviewCanvas::mouseDoubleClickEvent(QMouseEvent *)
{
    if (isFollowing())
        return;
    // Also clears m_userAdjusted, so later resizes fit the drawing again.
    fitView();
}
