/*
 * Draws one series of samples over time as a filled band, with one minimum and maximum per column,
 * and lets the mouse move the cursor, pan and zoom. Setters mark the envelope and the cached
 * picture stale; paintEvent rebuilds what is needed, then adds the cursor, the time axis and the
 * frame. The samples and errors belong to the caller and are held by pointer. Mouse changes are
 * announced by signals, while setTimeRange and setCursorIndex stay silent, so that panels can be
 * linked without echoing each other.
 */
#include "preview/SimGraphPanel.h"

#include "preview/SimSample.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor graphBackgroundColour(0xF8, 0xFA, 0xFC);
const QColor graphPlotColour(0xFF, 0xFF, 0xFF);
const QColor graphGridColour(0xEA, 0xEC, 0xF0);
const QColor graphTextColour(0x47, 0x54, 0x67);
const QColor graphFrameColour(0x98, 0xA2, 0xB3);

// Plot margins: left 70, right 12, top 22, bottom 22.
constexpr int simPlotLeft = 70;
// These two and the literals 82, 13 and 23 used below belong together: 82 is left plus right
// margin, while width - 13 and height - 23 are the last column and row of the plot.
constexpr int simPlotTop = 22;

QFont simGraphFont(int points, bool bold = false)
{
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// The exponent form keeps large numbers short enough for the left margin: 12345.6 with one decimal
// reads 1.2e+04.
QString simGraphNumber(double value, int decimals)
{
    return QString::number(value, std::fabs(value) >= 1000.0 ? 'e' : 'f', decimals);
}

// Smaller differences count as no change, so rounding noise does not cause a rebuild.
bool simGraphRangeMoved(double tMin, double tMax, double newMin, double newMax)
{
    return std::fabs(newMin - tMin) >= 1e-9 || std::fabs(newMax - tMax) >= 1e-9;
}

} // namespace

SimGraphPanel::SimGraphPanel(const QString &title, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_colour(colour)
{
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Moves then arrive without a button held as well, which keeps m_lastMouse current.
    setMouseTracking(true);
    // Every paint fills the whole panel, so the column behind it is never
    // repainted for a cursor move.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SimGraphPanel::~SimGraphPanel() = default;

QString SimGraphPanel::timeLabel(double seconds)
{
    // From a minute on, the label splits: 75.5 gives 1m15.5s, while 7.5 gives 7.50s.
    if (seconds >= 60.0) {
        const int minutes = int(seconds / 60.0);
        return QStringLiteral("%1m%2s")
            .arg(minutes)
            .arg(QString::number(seconds - minutes * 60.0, 'f', 1));
    }
    return QStringLiteral("%1s").arg(QString::number(seconds, 'f', 2));
}

void SimGraphPanel::setData(const QVector<SimSample> &samples, double samplePeriod)
{
    // Just the address is kept, so the vector has to outlive its use here, and setData must be
    // called again after it changes. A period that is not positive is replaced by 0.001, because
    // later code divides by it.
    m_samples = &samples;
    m_samplePeriod = samplePeriod > 0.0 ? samplePeriod : 0.001;
    if (!samples.isEmpty()) {
        m_fullMin = 0.0;
        // Sample i covers the time from i to i + 1 periods, so 2000 samples of 0.001 s span 0 to 2
        // s. An empty vector leaves the previous ranges alone. New data resets the zoom without
        // sending timeRangeChanged.
        m_fullMax = samples.size() * m_samplePeriod;
        m_tMin = m_fullMin;
        m_tMax = m_fullMax;
    }
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::setErrorSeries(const QVector<float> &errorSeries)
{
    // Held by address like the samples. It may be shorter than they are; valueAt reports no value
    // past its end.
    m_errors = &errorSeries;
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::setSeries(int series)
{
    m_series = series;
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::setTitle(const QString &title)
{
    m_title = title;
    m_layerStale = true;
    update();
}

// The value range takes the reference lines in, so it is rebuilt with them.
void SimGraphPanel::clearReferenceLines()
{
    m_referenceLines.clear();
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::addReferenceLine(double value, const QString &label, const QColor &colour)
{
    m_referenceLines.append({value, label, colour});
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::setTimeRange(double tMin, double tMax)
{
    // While this panel is sending its own range, linked panels may hand it back; the flag ignores
    // that echo. The call itself emits nothing, so linked panels cannot set each other off in a
    // loop.
    if (m_emitting || !simGraphRangeMoved(m_tMin, m_tMax, tMin, tMax))
        return;
    takeRange(tMin, tMax);
}

void SimGraphPanel::resetZoom()
{
    // Unlike setTimeRange this tells the listeners, so linked panels zoom out too.
    takeRange(m_fullMin, m_fullMax);
    emitTimeRange();
}

void SimGraphPanel::setCursorIndex(int index)
{
    if (index == m_cursorIndex)
        return;
    // The cached picture does not contain the cursor, so a repaint is enough and nothing is marked
    // stale. An index outside the data, such as -1, hides the cursor.
    m_cursorIndex = index;
    update();
}

int SimGraphPanel::indexAtX(int x) const
{
    const int count = sampleCount();
    // The plot has width - 82 columns. With none left, or without samples, there is no index to
    // give, and -1 says so.
    if (count == 0 || width() - 1 <= 81)
        return -1;
    // With a width of 582 and a range of 0 to 2 s at 0.001 s per sample, x = 320 lies 250 of 500
    // columns in, which is 1 s and index 1000.
    const double t = double(x - simPlotLeft) / (width() - 82) * (m_tMax - m_tMin) + m_tMin;
    const double index = std::floor(t / m_samplePeriod);
    // Written as a negation so that NaN ends up at 0 as well. The limits are checked on the
    // double, before the conversion to int could overflow.
    if (!(index > 0.0))
        return 0;
    return index >= count - 1 ? count - 1 : int(index);
}

int SimGraphPanel::sampleCount() const
{
    return m_samples ? m_samples->size() : 0;
}

// Leaves *value alone when it returns false. The index must lie within the samples, which the
// callers see to; the test on m_errors covers just the error series.
bool SimGraphPanel::valueAt(int index, float *value) const
{
    const SimSample &s = m_samples->at(index);
    float v = 0.0f;
    switch (m_series) {
    case 0:
        v = s.vx;
        break;
    case 1:
        v = s.vy;
        break;
    case 2:
        v = s.speed;
        break;
    case 3:
        v = s.power;
        break;
    case 4:
    case 5:
    case 6:
        // Both axes must be finite even when one is plotted. The magnitude is computed in double
        // so that squaring a large float does not overflow.
        if (!s.accelValid || !std::isfinite(s.ax) || !std::isfinite(s.ay))
            return false;
        v = m_series == 4 ? s.ax
            : m_series == 5 ? s.ay
                            : float(std::sqrt(double(s.ax) * s.ax + double(s.ay) * s.ay));
        break;
    case 7:
    case 8:
    case 9:
        if (!s.jerkValid || !std::isfinite(s.jx) || !std::isfinite(s.jy))
            return false;
        v = m_series == 7 ? s.jx
            : m_series == 8 ? s.jy
                            : float(std::sqrt(double(s.jx) * s.jx + double(s.jy) * s.jy));
        break;
    case 10:
        if (!m_errors || index >= m_errors->size())
            return false;
        v = m_errors->at(index);
        break;
    default:
        return false;
    }
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool SimGraphPanel::insidePlot(const QPoint &point) const
{
    return point.x() >= simPlotLeft && point.x() <= width() - 13 && point.y() >= simPlotTop
           && point.y() <= height() - 23;
}

// The lowest value lands on the bottom row and m_yMax one row above the plot, so callers clamp the
// result or skip it. At a height of 142 the plot has 98 rows, from 22 to 119: m_yMin gives 119,
// the middle 70 and m_yMax 21.
int SimGraphPanel::rowOf(double value) const
{
    const int y1 = simPlotTop;
    const int y2 = height() - 23;
    double span = double(m_yMax) - m_yMin;
    // A range without height would divide by zero.
    if (span < 1e-12)
        span = 1.0;
    return y2 - int((value - m_yMin) / span * (y2 - y1 + 1));
}

// Reduces the visible samples to at most one column per pixel and derives the value range from
// them, so the vertical scale follows the zoom. An empty m_columns means there is nothing to plot,
// and the painting code then stops after the background and title.
void SimGraphPanel::rebuildEnvelope()
{
    m_envelopeStale = false;
    m_columns.clear();
    const int plotWidth = width() - 82;
    const int count = sampleCount();
    if (plotWidth <= 9 || count == 0)
        return;

    // first is included and end is not. Both are clamped as doubles, so a range outside the data
    // cannot produce an invalid index.
    const qint64 first = qint64(std::clamp(std::floor(m_tMin / m_samplePeriod), 0.0, double(count)));
    const qint64 end =
        qint64(std::clamp(std::floor(m_tMax / m_samplePeriod) + 1.0, 0.0, double(count)));
    const auto column = [&](qint64 from, qint64 to) {
        Column c{0.0f, 0.0f, false};
        for (qint64 i = from; i < to; ++i) {
            float v;
            if (!valueAt(int(i), &v))
                continue;
            if (!c.valid) {
                c = {v, v, true};
            } else {
                c.minimum = std::min(c.minimum, v);
                c.maximum = std::max(c.maximum, v);
            }
        }
        return c;
    };
    // No sample falls in the range. One column is still added, possibly without a value, so that
    // the axes are drawn all the same.
    if (first >= end) {
        m_columns.append(column(first, std::min<qint64>(first + 1, count)));
    } else {
        const qint64 g = end - first;
        // With 10 samples and 4 columns the groups are 0-1, 2-4, 5-6 and 7-9. They join without
        // gaps, so a single-sample peak still shows in its column. The 64-bit type is needed
        // because k * g can pass the range of an int in long recordings.
        const qint64 n = std::min<qint64>(g, plotWidth);
        m_columns.reserve(int(n));
        for (qint64 k = 0; k < n; ++k) {
            const qint64 from = k * g / n + first;
            const qint64 to = std::min(std::max((k + 1) * g / n + first, from + 1), end);
            m_columns.append(column(from, to));
        }
    }

    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const Column &c : qAsConst(m_columns)) {
        if (!c.valid)
            continue;
        // The first valid column replaces the zeros, so the range need not include 0. With
        // reference lines alone it starts from 0.
        low = any ? std::min(low, double(c.minimum)) : c.minimum;
        high = any ? std::max(high, double(c.maximum)) : c.maximum;
        any = true;
    }
    if (!any && m_referenceLines.isEmpty()) {
        m_yMin = -0.05f;
        m_yMax = 0.05f;
        return;
    }
    // For data from -20 to 50 and a line at 100, the range becomes -100 to 100, and with the
    // margin -110 to 110.
    const bool mirrored = m_series >= 4 && m_series <= 9;
    for (const ReferenceLine &line : qAsConst(m_referenceLines)) {
        low = std::min(low, line.value);
        high = std::max(high, line.value);
        // Signed acceleration and jerk reach the negative limit as well.
        if (mirrored && -line.value < low)
            low = -line.value;
    }
    const double span = high - low;
    // A flat series has almost no span to take a share of, so it gets a fixed margin that keeps it
    // off the edges.
    const double margin = span < 1e-6 ? 0.05 : span * 0.05;
    m_yMin = float(low - margin);
    m_yMax = float(high + margin);
}

// Stores the range without checking it and without a signal; callers apply the limits and decide
// whether to emit.
void SimGraphPanel::takeRange(double tMin, double tMax)
{
    m_tMin = tMin;
    m_tMax = tMax;
    m_envelopeStale = true;
    m_layerStale = true;
    update();
}

void SimGraphPanel::emitTimeRange()
{
    // The flag covers handlers that run during the emit. A queued connection would deliver the
    // range after it is cleared again.
    m_emitting = true;
    emit timeRangeChanged(m_tMin, m_tMax);
    m_emitting = false;
}

// Everything but the cursor, the time axis and the frame, which a cursor
// move repaints over a copy of this picture.
void SimGraphPanel::rebuildLayer()
{
    m_layerStale = false;
    const qreal ratio = devicePixelRatioF();
    // The picture is made in device pixels, and the ratio set on it lets the drawing code below
    // stay in widget coordinates.
    m_layer = QPixmap(QSize(qRound(width() * ratio), qRound(height() * ratio)));
    m_layer.setDevicePixelRatio(ratio);

    const int w = width();
    const int h = height();
    const int x1 = simPlotLeft;
    const int x2 = w - 13;
    const int y1 = simPlotTop;
    const int y2 = h - 23;
    const QRect plot(QPoint(x1, y1), QPoint(x2, y2));

    QPainter painter(&m_layer);
    painter.fillRect(rect(), graphBackgroundColour);
    painter.fillRect(plot, graphPlotColour);
    painter.setFont(simGraphFont(9, true));
    painter.setPen(graphTextColour);
    painter.drawText(QRect(QPoint(70, 2), QPoint(x2, 23)), Qt::AlignLeft | Qt::AlignVCenter, m_title);

    // Has to come before anything that uses rowOf, which depends on the value range computed
    // there. The title is drawn earlier, so it also shows without data.
    if (m_envelopeStale)
        rebuildEnvelope();
    if (m_columns.isEmpty())
        return;

    painter.setFont(simGraphFont(7));
    for (int j = 0; j <= 4; ++j) {
        const double v = m_yMin + j * (double(m_yMax) - m_yMin) / 4.0;
        const int row = rowOf(v);
        if (row < y1 || row > y2)
            continue;
        // One-pixel rectangles rather than lines: the raster engine fills
        // them by the row, many times faster than it draws aliased lines.
        painter.fillRect(QRect(x1, row, x2 - x1 + 1, 1), graphGridColour);
        painter.setPen(graphTextColour);
        painter.drawText(QRect(QPoint(2, row - 7), QPoint(65, row + 6)),
                         Qt::AlignRight | Qt::AlignVCenter, simGraphNumber(v, 1));
    }
    if (m_yMin < 0.0f && m_yMax > 0.0f) {
        const int row = rowOf(0.0);
        painter.setPen(QPen(QColor(60, 65, 90), 1, Qt::DashLine));
        painter.drawLine(x1, row, x2, row);
    }
    // Series 0 and 1 are mirrored here, but rebuildEnvelope does not widen their range for it.
    // Their negative line therefore appears just when the range already reaches that far.
    const bool mirrored = m_series == 0 || m_series == 1 || (m_series >= 4 && m_series <= 9);
    for (const ReferenceLine &line : qAsConst(m_referenceLines)) {
        const int row = rowOf(line.value);
        if (row < y1 || row > y2)
            continue;
        painter.setPen(QPen(line.colour, 1, Qt::DashDotLine));
        painter.drawLine(x1, row, x2, row);
        if (mirrored) {
            const int mirror = rowOf(-line.value);
            if (mirror >= y1 && mirror <= y2 && mirror != row)
                painter.drawLine(x1, mirror, x2, mirror);
        }
        painter.setPen(line.colour);
        painter.drawText(QPoint(x2 - 70, row - 2), line.label);
    }

    const int n = m_columns.size();
    const qint64 plotWidth = x2 - x1 + 1;
    for (int j = 0; j < n; ++j) {
        const Column &c = m_columns.at(j);
        if (!c.valid)
            continue;
        // With fewer columns than pixels the bars spread out: 100 columns over 500 pixels stand 5
        // pixels apart. Columns without a valid value leave a gap.
        const int x = x1 + int(plotWidth * j / n);
        const int top = std::clamp(rowOf(c.maximum), y1, y2);
        const int bottom = std::clamp(rowOf(c.minimum), y1, y2);
        // The extra 1 keeps a column visible when its minimum and maximum share a row.
        painter.fillRect(QRect(x, top, 1, bottom - top + 1), m_colour);
    }
}

void SimGraphPanel::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The ratio and size are compared as well, since moving to another screen can change them
    // while both flags are clear.
    if (m_layerStale || m_envelopeStale || m_layer.devicePixelRatioF() != ratio
        || m_layer.size() != QSize(qRound(width() * ratio), qRound(height() * ratio)))
        rebuildLayer();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_layer);
    if (m_columns.isEmpty())
        return;

    const int x1 = simPlotLeft;
    const int x2 = width() - 13;
    const int y1 = simPlotTop;
    const int y2 = height() - 23;
    const qint64 plotWidth = x2 - x1 + 1;
    painter.setFont(simGraphFont(7));
    const int count = sampleCount();
    if (m_cursorIndex >= 0 && m_cursorIndex < count) {
        const double time = m_cursorIndex * m_samplePeriod;
        if (time >= m_tMin && time <= m_tMax) {
            const double span = m_tMax - m_tMin;
            // A range of zero length would divide by zero, so the cursor then goes to the left
            // edge.
            const int x = x1 + (span > 0.0 ? int((time - m_tMin) / span * plotWidth) : 0);
            painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
            painter.drawLine(x, y1, x, y2);
            const QColor text(255, 255, 255, 200);
            float v;
            if (valueAt(m_cursorIndex, &v)) {
                const int r = std::clamp(rowOf(v), y1, y2);
                painter.fillRect(QRect(QPoint(x - 3, r - 3), QPoint(x + 2, r + 2)), Qt::white);
                painter.setPen(text);
                painter.drawText(QPoint(x + 6, r - 4), simGraphNumber(v, 2));
            } else {
                painter.setPen(text);
                // The sample exists but has no usable value in this series; the cursor line still
                // marks its time.
                painter.drawText(QPoint(x + 6, y1 + 12), QStringLiteral("N/A"));
            }
        }
    }

    painter.setPen(graphTextColour);
    for (int j = 0; j <= 4; ++j) {
        const double t = m_tMin + j * (m_tMax - m_tMin) / 4.0;
        const int x = x1 + int(plotWidth * j / 4);
        painter.drawText(QRect(QPoint(x - 30, y2 + 2), QPoint(x + 29, y2 + 23)),
                         Qt::AlignHCenter | Qt::AlignTop, timeLabel(t));
    }
    painter.setPen(graphFrameColour);
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the given size, so this frame ends
    // exactly on x2 and y2.
    painter.drawRect(QRect(x1, y1, x2 - x1, y2 - y1));
}

void SimGraphPanel::mousePressEvent(QMouseEvent *event)
{
    m_lastMouse = event->pos();
    // Scrubbing starts inside the plot, whereas panning may start anywhere on the panel. The press
    // reports the index even if the cursor was already there.
    if (event->button() == Qt::LeftButton) {
        if (!insidePlot(event->pos()))
            return;
        m_cursorIndex = indexAtX(event->pos().x());
        if (m_cursorIndex >= 0) {
            m_scrubbing = true;
            update();
            emit cursorIndexChanged(m_cursorIndex);
        }
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        m_panning = true;
        setCursor(Qt::ClosedHandCursor);
    }
}

void SimGraphPanel::mouseReleaseEvent(QMouseEvent *)
{
    // Any button's release ends one mode, scrubbing first. If both were active, panning goes on
    // until the next release.
    if (m_scrubbing) {
        m_scrubbing = false;
    } else if (m_panning) {
        m_panning = false;
        setCursor(Qt::ArrowCursor);
    }
}

void SimGraphPanel::mouseDoubleClickEvent(QMouseEvent *)
{
    resetZoom();
}

void SimGraphPanel::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->pos().x();
    if (m_scrubbing) {
        // Clamping lets a drag past the edge hold the first or last visible position.
        const int index = indexAtX(std::clamp(x, simPlotLeft, width() - 13));
        if (index >= 0 && index != m_cursorIndex) {
            m_cursorIndex = index;
            update();
            emit cursorIndexChanged(index);
        }
    } else if (m_panning && width() > 82 && m_tMax > m_tMin) {
        // The divisor is pixels per second, so the plot follows the hand: with 500 pixels for 2 s,
        // dragging 25 pixels right shifts the range by -0.1 s.
        const double shift = (m_lastMouse.x() - x) / ((width() - 82) / (m_tMax - m_tMin));
        // A step that would leave the data is dropped as a whole, not shortened, so the length of
        // the range stays the same.
        if (shift != 0.0 && m_tMin + shift >= m_fullMin && m_tMax + shift <= m_fullMax) {
            takeRange(m_tMin + shift, m_tMax + shift);
            emitTimeRange();
        }
    }
    m_lastMouse = event->pos();
}

void SimGraphPanel::wheelEvent(QWheelEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!insidePlot(pos) || width() <= 82) {
        event->ignore();
        return;
    }
    // Inside the plot the wheel always zooms, so that a zoom at its limit
    // does not scroll the column of graphs instead.
    event->accept();
    const double t = double(pos.x() - simPlotLeft) / (width() - 82) * (m_tMax - m_tMin) + m_tMin;
    const double r = event->angleDelta().y() < 1 ? 1.25 : 0.8;
    // The time under the pointer keeps its place: zooming in on 0 to 2 s at 0.5 s gives 0.1 to 1.7
    // s, with 0.5 s still a quarter of the way along. The two factors are reciprocal, so a step in
    // and a step out cancel unless a limit of the data cuts in.
    const double newMin = std::max(m_fullMin, t - (t - m_tMin) * r);
    const double newMax = std::min(m_fullMax, t + (m_tMax - t) * r);
    // At least 100 sample periods stay in view, which is 0.1 s at 0.001 s per sample.
    if (newMax - newMin < 100.0 * m_samplePeriod)
        return;
    takeRange(newMin, newMax);
    emitTimeRange();
}

void SimGraphPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The number of columns depends on the width, so the envelope has to be regrouped and not just
    // redrawn.
    m_envelopeStale = true;
    m_layerStale = true;
}
