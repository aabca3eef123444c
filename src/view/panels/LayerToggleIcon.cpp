/*
 * Draws the toggle icons in code instead of loading images. layerToggleIcon picks the shape from
 * the column, sets the pen for the line-drawn shapes and passes a drawing callback to
 * paintedAtDouble, which supplies the canvas and returns the finished pixmap. The shape functions
 * use fixed coordinates in logical pixels, so they only fit the canvas size chosen for them: 34 x
 * 24 for the switch, 24 x 24 for the eye and the padlock.
 */
#include "view/panels/LayerToggleIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int outputColumn = 2;
constexpr int showColumn = 3;

// Draws at twice the size, then scales down smoothly: thin strokes stay
// crisp at the small logical size.
template <typename Draw>
QPixmap paintedAtDouble(int width, int height, Draw draw)
{
    QPixmap pixmap(width * 2, height * 2);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is read for scaling.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Lets the callbacks draw in logical units: on the 68 x 48 pixmap of a 34 x 24 icon, x =
        // 33 lands on pixel 66.
        painter.scale(2.0, 2.0);
        draw(painter);
    }
    return pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Sets its own brushes and no pen. The knob's centre moves between x = 8 and x = 26 on a track
// from 1 to 33; a faint disc 0.6 lower serves as its shadow.
void drawOutputSwitch(QPainter &painter, bool on)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(0x1A, 0x73, 0xE8) : QColor(0xC6, 0xCD, 0xD6));
    painter.drawRoundedRect(QRectF(1, 5, 32, 14), 7, 7);
    const double knobX = on ? 26.0 : 8.0;
    painter.setBrush(QColor(0, 0, 0, 28));
    painter.drawEllipse(QRectF(knobX - 5.4, 7.2, 10.8, 10.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX - 5.4, 6.6, 10.8, 10.8));
}

// Strokes with the caller's pen and expects no brush to be set, or the outline would be filled.
// Only the pupil is filled, in the pen's colour. The closed eye is a single lid curve with three
// lashes.
void drawEye(QPainter &painter, bool open)
{
    QPainterPath path;
    if (open) {
        path.moveTo(3, 12);
        path.quadTo(12, 4.5, 21, 12);
        path.quadTo(12, 19.5, 3, 12);
        painter.drawPath(path);
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(QRectF(9.4, 9.4, 5.2, 5.2));
        return;
    }
    path.moveTo(3.5, 10.5);
    path.quadTo(12, 17.5, 20.5, 10.5);
    painter.drawPath(path);
    painter.drawLine(QPointF(6.2, 13.6), QPointF(4.9, 16));
    painter.drawLine(QPointF(12, 15.4), QPointF(12, 18));
    painter.drawLine(QPointF(17.8, 13.6), QPointF(19.1, 16));
}

void drawPadlock(QPainter &painter, bool locked)
{
    painter.drawRoundedRect(QRectF(5.5, 11, 13, 9), 2.2, 2.2);
    // The keyhole appears only when locked, a second cue besides the shackle.
    if (locked)
        painter.drawEllipse(QRectF(10.7, 13.7, 2.6, 2.6));
    QPainterPath shackle;
    shackle.moveTo(8.6, 11);
    shackle.lineTo(8.6, 8);
    shackle.quadTo(12, 4.4, 15.4, 8);
    // An open shackle stops short of the body.
    shackle.lineTo(15.4, locked ? 11 : 9.2);
    painter.drawPath(shackle);
}

} // namespace

QIcon layerToggleIcon(int column, bool on)
{
    if (column == outputColumn)
        return QIcon(paintedAtDouble(34, 24, [on](QPainter &painter) { drawOutputSwitch(painter, on); }));
    return QIcon(paintedAtDouble(24, 24, [column, on](QPainter &painter) {
        QPen pen(on ? QColor(0x1F, 0x29, 0x37) : QColor(0x9A, 0xA3, 0xAF), 1.7);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (column == showColumn)
            drawEye(painter, on);
        else
            drawPadlock(painter, on);
    }));
}
