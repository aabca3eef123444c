/*
 * Draws a switch whose look follows one number, the knob position from 0 (off) to 1 (on). A change
 * of the checked state starts an animation that writes this number through the knobPosition
 * property, and each write asks for a repaint. The size hint also gives the painted track's size,
 * so both change together in compact mode.
 */
#include "app/ToggleSwitch.h"

#include "app/DpiScaling.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QVariant>

namespace {

const QColor offTrack(0x9A, 0xA3, 0xAF);
const QColor onTrack(0x1A, 0x73, 0xE8);

// Mixes each channel linearly: red 154 and 26 at t = 0.5 give 90. t must stay within 0 to 1, which
// the OutCubic curve does as it never overshoots.
QColor blended(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent), m_knobAnimation(new QPropertyAnimation(this, "knobPosition", this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_knobAnimation->setDuration(140);
    m_knobAnimation->setEasingCurve(QEasingCurve::OutCubic);
}

int ToggleSwitch::scaled(int length) const
{
    return scaledForDpi(this, length);
}

void ToggleSwitch::setCompact(bool on)
{
    m_compact = on;
    updateGeometry();
    update();
}

void ToggleSwitch::setKnobPosition(double position)
{
    m_knobPosition = position;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(scaled(m_compact ? 30 : 40), scaled(m_compact ? 16 : 22));
}

// Qt calls this for setChecked, but not while a click toggles the button; nextCheckState covers
// that case, so both overrides are needed.
void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateToState();
}

void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateToState();
}

// Starts from the present position rather than an end, so a switch reversed midway turns back
// without a jump.
void ToggleSwitch::animateToState()
{
    m_knobAnimation->stop();
    m_knobAnimation->setStartValue(m_knobPosition);
    m_knobAnimation->setEndValue(isChecked() ? 1.0 : 0.0);
    m_knobAnimation->start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QSize track = sizeHint();
    const int w = track.width();
    const int h = track.height();
    const int margin = scaled(m_compact ? 2 : 3);
    const QRectF trackRect((width() - w) / 2, (height() - h) / 2, w, h);

    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? blended(offTrack, onTrack, m_knobPosition)
                                 : QColor(0xE4, 0xE7, 0xEC));
    painter.drawRoundedRect(trackRect, h / 2.0, h / 2.0);

    if (hasFocus()) {
        const int grow = scaled(2);
        painter.setPen(QPen(onTrack, scaled(2)));
        painter.setBrush(Qt::NoBrush);
        const qreal radius = grow + h / 2.0;
        painter.drawRoundedRect(trackRect.adjusted(-grow, -grow, grow, grow), radius, radius);
    }

    const bool mixed = property("mixedValue").toBool();
    const double t = mixed ? 0.5 : m_knobPosition;
    const int diameter = h - 2 * margin;
    // The knob travels the track's width less its diameter and both margins: unscaled, 40 - 16 - 6
    // = 18, so its left edge runs from 3 to 21.
    const QRectF knob(trackRect.left() + margin + (w - diameter - 2 * margin) * t,
                      trackRect.top() + margin, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF4, 0xF5, 0xF7));
    painter.drawEllipse(knob);

    if (mixed) {
        const QPointF centre = knob.center();
        const int half = scaled(3);
        painter.setPen(QPen(QColor(0x3C, 0x44, 0x50), scaled(2), Qt::SolidLine, Qt::SquareCap,
                            Qt::BevelJoin));
        // The square cap adds half the pen's width at each end, so the unscaled dash is 8 long,
        // not 6.
        painter.drawLine(QPointF(centre.x() - half, centre.y()), QPointF(centre.x() + half, centre.y()));
    }
}
