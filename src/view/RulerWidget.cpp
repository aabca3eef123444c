/*
 * Turns a start position in millimetres and a scale in pixels per millimetre into ticks, labels
 * and a cursor line. The setters just store their value and request an update, so several calls in
 * a row can end in one paint. paintEvent() works everything out afresh: majorStep() picks the
 * labelled step from the scale, a fifth of it separates the ticks, and tickLabel() writes the
 * numbers. The edge given at construction decides which dimension is fixed and which way ticks and
 * labels face.
 */
#include "view/RulerWidget.h"

#include "app/UiFonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int rulerThickness = 22;
const QColor rulerBackground(0xFA, 0xFA, 0xFA);
const QColor majorTickColour(0x5A, 0x5A, 0x5A);
const QColor minorTickColour(0xA8, 0xA8, 0xA8);
const QColor labelColour(0x40, 0x40, 0x40);
const QColor cursorColour(0x1A, 0x73, 0xE8);
const QColor borderColour(0xD0, 0xD0, 0xD0);

} // namespace

RulerWidget::RulerWidget(Edge edge, QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
{
    if (isHorizontal())
        setFixedHeight(rulerThickness);
    else
        setFixedWidth(rulerThickness);
    // The palette's Window colour fills the widget before paintEvent() runs, which therefore draws
    // no background itself.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, rulerBackground);
    setPalette(palette);
}

void RulerWidget::setRange(double startMm, double spanMm)
{
    if (startMm == m_start && spanMm == m_span)
        return;
    m_start = startMm;
    m_span = spanMm;
    update();
}

void RulerWidget::setScale(double pxPerMm)
{
    if (pxPerMm == m_scale)
        return;
    m_scale = pxPerMm;
    update();
}

void RulerWidget::setOffset(double px)
{
    m_offset = px;
    update();
}

void RulerWidget::setCursorPosition(double mm)
{
    // A visible marker that moves less than a pixel needs no repaint: at 4 px per mm, 0.1 mm is
    // 0.4 px and is skipped, while 0.5 mm is 2 px and is drawn. The position is stored in both
    // cases, so cursorPosition() stays current.
    const bool repaint = !m_cursorShown || std::abs((mm - m_cursorPosition) * m_scale) >= 1.0;
    m_cursorPosition = mm;
    m_cursorShown = true;
    if (repaint)
        update();
}

void RulerWidget::clearCursor()
{
    if (!m_cursorShown)
        return;
    m_cursorShown = false;
    update();
}

double RulerWidget::majorStep() const
{
    // Also catches a zero or negative scale, which would break the division and the logarithm
    // below.
    if (m_scale < 0.000001)
        return 100000000.0;
    // t is the number of millimetres that 60 px cover, and it is rounded up to 2, 5 or 10 times a
    // power of ten. At 1 px per mm, t is 60, p is 10 and r is 6, so the step is 100 mm; at 3 px
    // per mm, t is 20 and r is 2, so it is 20 mm, exactly 60 px.
    const double t = 60.0 / m_scale;
    const double p = std::pow(10.0, std::floor(std::log10(std::max(0.000001, t))));
    const double r = t / p;
    if (r <= 2.0)
        return 2.0 * p;
    if (r <= 5.0)
        return 5.0 * p;
    return 10.0 * p;
}

double RulerWidget::mmToPixel(double mm) const
{
    return (mm - m_start) * m_scale + m_offset;
}

QString RulerWidget::tickLabel(double valueMm, double stepMm)
{
    // A step of 0.5 gives 1 decimal and one of 0.05 gives 2. The tiny subtraction keeps a rounding
    // error in the logarithm from adding a decimal to exact powers such as 0.01.
    int decimals = 0;
    if (stepMm < 0.999999999)
        decimals = std::clamp(int(std::ceil(-std::log10(stepMm) - 0.000000001)), 1, 4);
    const double shown = std::abs(valueMm) < 0.000001 * stepMm ? 0.0 : valueMm;
    return QString::number(shown, 'f', decimals);
}

void RulerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(uiFont(11, false));
    const int w = width();
    const int h = height();
    const double length = isHorizontal() ? w : h;
    const double g = majorStep();
    const double minor = g / 5.0;

    QPen pen(minorTickColour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Ticks by index, so that no rounding accumulates and a degenerate
    // scale cannot keep the walk from reaching the end.
    const double first = std::floor(m_start / minor);
    const double tickPx = minor * m_scale;
    // The two extra ticks cover the one before the start and the one at the far end. With 600 px
    // and ticks 20 px apart this is 30 + 2 = 32. A scale of zero or less gives no ticks.
    const double ticks = tickPx > 0.0 ? std::min(std::ceil(length / tickPx), length) + 2.0 : 0.0;
    for (double k = 0.0; k < ticks; k += 1.0) {
        const double m = (first + k) * minor;
        const double px = (m - m_start) * m_scale;
        if (px > length)
            break;
        if (px < 0.0)
            continue;
        // Every fifth index falls on a multiple of the major step; the tolerance absorbs the
        // rounding of the multiplication and division.
        const double ratio = m / g;
        const bool major = std::abs(ratio - std::round(ratio)) <= 0.000001;
        const double tick = major ? 8.0 : 4.0;
        pen.setColor(major ? majorTickColour : minorTickColour);
        // Set for each tick, because drawing a label leaves the painter with labelColour.
        painter.setPen(pen);
        switch (m_edge) {
        case Top:
            painter.drawLine(QPointF(px, h - tick), QPointF(px, h));
            break;
        case Bottom:
            painter.drawLine(QPointF(px, 0), QPointF(px, tick));
            break;
        case Left:
            painter.drawLine(QPointF(w - tick, px), QPointF(w, px));
            break;
        case Right:
            painter.drawLine(QPointF(0, px), QPointF(tick, px));
            break;
        }
        if (!major)
            continue;
        painter.setPen(labelColour);
        const QString text = tickLabel(m, g);
        if (isHorizontal()) {
            const double y = m_edge == Top ? 1.0 : 8.0;
            painter.drawText(QRectF(px - 20.0, y, 40.0, 11.0), Qt::AlignCenter, text);
        } else {
            // After the quarter turn local x runs up the widget and local y runs to the right, so
            // the text reads from bottom to top. save() and restore() keep the turn away from the
            // next tick.
            painter.save();
            painter.translate(m_edge == Left ? 10.0 : 12.0, px);
            painter.rotate(-90.0);
            painter.drawText(QRectF(-20.0, -6.0, 40.0, 11.0), Qt::AlignCenter, text);
            painter.restore();
        }
    }

    // Drawn after the ticks, so that the marker lies over them.
    if (m_cursorShown) {
        const double px = (m_cursorPosition - m_start) * m_scale;
        if (px >= 0.0 && px <= length) {
            painter.setPen(QPen(cursorColour, 1.0));
            if (isHorizontal())
                painter.drawLine(QPointF(px, 0), QPointF(px, h));
            else
                painter.drawLine(QPointF(0, px), QPointF(w, px));
        }
    }

    // The border runs along the side that the ticks grow from.
    painter.setPen(QPen(borderColour, 1.0));
    switch (m_edge) {
    case Top:
        painter.drawLine(QPointF(0, h - 1), QPointF(w, h - 1));
        break;
    case Bottom:
        painter.drawLine(QPointF(0, 0), QPointF(w, 0));
        break;
    case Left:
        painter.drawLine(QPointF(w - 1, 0), QPointF(w - 1, h));
        break;
    case Right:
        painter.drawLine(QPointF(0, 0), QPointF(0, h));
        break;
    }
}
