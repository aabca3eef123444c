/*
 * Draws the recurring parts of icon glyphs with QPainter: text, hatched shape results, arrows, a
 * padlock, document sheets and alignment bars, at fixed positions on a 24-unit grid. Colour
 * helpers derive muted, hue-shifted and guide tones from the one colour passed in, and the drawing
 * routines turn these into pens and brushes. The caller's painter is the only shared state. Some
 * routines save and restore it, while others leave their pen, brush or transform behind, so the
 * order of calls matters.
 */
#include "app/GlyphDrawing.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace Glyphs {

namespace {

QFont glyphFont(int pixelSize, bool bold, bool italic)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? 75 : 50);
    font.setItalic(italic);
    return font;
}

// Keeps hue and alpha, cuts saturation to 28% and caps the value at 160: saturation 200 and value
// 230 become 56 and 160. Near-greys come back untouched, so a bright grey is not darkened.
QColor mutedColour(const QColor &colour)
{
    const QColor hsv = colour.toHsv();
    if (hsv.hsvSaturation() <= 11)
        return colour;
    return QColor::fromHsv(hsv.hsvHue(), static_cast<int>(std::lround(hsv.hsvSaturation() * 0.28)),
                           std::min(hsv.value(), 160), hsv.alpha());
}

// Diagonal stripes whose on-screen density does not depend on the icon size.
QBrush hatchBrush(const QColor &colour, const QTransform &world)
{
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        // The inner scope ends painting on the tile before the brush takes the image.
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        QColor stripe = colour;
        stripe.setAlpha(165);
        p.setPen(QPen(stripe, 4.2, Qt::SolidLine, Qt::FlatCap));
        // The lines at -16 and 16 only touch two opposite corners of the tile, but half their
        // thickness falls inside. Without them the stripes would show notches where tiles meet.
        for (int o : {-16, 0, 16})
            p.drawLine(QPointF(o, 16), QPointF(o + 16, 0));
    }
    QBrush brush(tile);
    qreal m = world.m11();
    // A mirrored or quarter-turned painter gives a negative or zero m11, which would flip the
    // pattern or divide by zero, so the scale falls back to 1.
    if (m <= 1e-4)
        m = 1.0;
    // Cancels the painter's own scale. At m = 2 the brush scale is 0.125, so the 16-pixel tile
    // covers 2 grid units, which is again 4 device pixels.
    brush.setTransform(QTransform::fromScale(1.0 / (4.0 * m), 1.0 / (4.0 * m)));
    return brush;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QPen pen(const QColor &colour, qreal width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QColor hueShifted(const QColor &colour, int degrees)
{
    const QColor hsv = colour.toHsv();
    if (hsv.hsvSaturation() <= 11 || hsv.hsvHue() < 0)
        return colour;
    // The second modulo keeps negative turns in range: hue 20 turned by -34 gives -14, then 346.
    const int hue = ((hsv.hsvHue() + degrees) % 360 + 360) % 360;
    return QColor::fromHsv(hue, hsv.hsvSaturation(), hsv.value(), hsv.alpha());
}

QLinearGradient gradient(const QColor &colour, int degrees, const QRectF &rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0.0, hueShifted(colour, degrees));
    g.setColorAt(1.0, colour);
    return g;
}

QPen gradientPen(const QColor &colour, int degrees, qreal width, const QRectF &rect)
{
    return QPen(QBrush(gradient(colour, degrees, rect)), width, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
}

QColor guideColour(const QColor &colour)
{
    // The fixed guide colour is opaque; the alpha of the input survives only on the weakly
    // saturated branch.
    if (colour.toHsv().hsvSaturation() >= 40)
        return QColor(QStringLiteral("#1E3A5F"));
    return colour;
}

void fittedText(QPainter &painter, const QColor &colour, const QString &text, const QRectF &rect,
                bool bold, bool italic)
{
    QPainterPath outline;
    outline.addText(0, 0, glyphFont(12, bold, italic), text);
    const QRectF box = outline.boundingRect();
    // Empty or blank text has no outline, and stopping here avoids dividing by zero below.
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter.save();
    painter.translate(rect.center());
    // The smaller ratio wins, so a 20 by 10 outline in a 10 by 10 rectangle is scaled by 0.5.
    // Transforms apply to the path in reverse order: its centre moves to the origin, is scaled,
    // then lands on the rectangle's centre.
    const qreal s = std::min(rect.width() / box.width(), rect.height() / box.height());
    painter.scale(s, s);
    painter.translate(-box.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(outline);
    painter.restore();
}

void cornerLetter(QPainter &painter, const QColor &colour, const QString &letter,
                  const QPointF &point)
{
    QPainterPath outline;
    outline.addText(0, 0, glyphFont(9, true, false), letter);
    const QRectF box = outline.boundingRect();
    painter.save();
    painter.translate(point.x() - box.right(), point.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(outline);
    painter.restore();
}

void textLines(QPainter &painter, const QColor &colour, const TextInsets &insets)
{
    painter.setPen(QPen(QBrush(colour), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    for (int i = 0; i < 4; ++i) {
        const qreal y = 6.5 + 3.7 * i;
        painter.drawLine(QPointF(4.5 + insets[i].first, y), QPointF(19.5 - insets[i].second, y));
    }
}

QPainterPath operandA()
{
    return roundedRect(QRectF(2.4, 5.6, 13, 13), 1.8);
}

QPainterPath operandB()
{
    return roundedRect(QRectF(8.6, 2.4, 13, 13), 1.8);
}

void booleanResult(QPainter &painter, const QColor &colour, const QPainterPath &result,
                   bool aStrong, bool bStrong, bool drawOperands)
{
    const QColor muted = mutedColour(colour);
    QPen dashed = pen(muted, 1.15);
    // Dash lengths count in pen widths, so changing the 1.15 width also rescales the pattern.
    dashed.setDashPattern({2.6, 2.0});
    const QPen strong = pen(muted, 1.35);
    const QPen outline = pen(colour, 1.35);

    // The hatch goes down first and the result outline last, so operand edges cross the hatch but
    // never cover the outline. An empty result leaves just the operands, if requested.
    if (!result.isEmpty()) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(hatchBrush(colour, painter.worldTransform()));
        painter.drawPath(result);
        painter.restore();
    }
    if (drawOperands) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(aStrong ? strong : dashed);
        painter.drawPath(operandA());
        painter.setPen(bStrong ? strong : dashed);
        painter.drawPath(operandB());
    }
    if (!result.isEmpty()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(outline);
        painter.drawPath(result);
    }
}

// Leaves the painter moved and rotated, so callers need their own save and restore. With
// fromPercent at 1 both points coincide and the direction is lost.
void arrowAtPathEnd(QPainter &painter, const QPainterPath &path, qreal fromPercent)
{
    const QPointF end = path.pointAtPercent(1.0);
    const QPointF from = path.pointAtPercent(fromPercent);
    const qreal direction = std::atan2(end.y() - from.y(), end.x() - from.x()) * 180.0 / M_PI;
    painter.translate(end);
    painter.rotate(90.0 + direction);
}

void undoArrow(QPainter &painter, const QColor &colour, bool mirrored)
{
    painter.save();
    if (mirrored) {
        painter.translate(24, 0);
        painter.scale(-1, 1);
    }
    const QRectF ring(6.8, 8.6, 10.8, 10.8);
    QPainterPath arc;
    arc.arcMoveTo(ring, 150);
    // Qt arc angles grow counter-clockwise, so this sweeps clockwise from the upper left over the
    // top to the lower right.
    arc.arcTo(ring, 150, -195);
    painter.setPen(pen(colour, 1.9));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);

    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.translate(arc.pointAtPercent(0));
    // The head sits at the arc's start and points backwards out of it. The tangent there is about
    // 60 degrees, so the upright head turns by -150 and faces the opposite way.
    painter.rotate(-arc.angleAtPercent(0) - 90.0);
    painter.drawPolygon(QPolygonF({QPointF(0, -3.9), QPointF(-3.3, 1.5), QPointF(3.3, 1.5)}));
    painter.restore();
}

void padlock(QPainter &painter, const QColor &colour, bool locked)
{
    painter.setPen(pen(colour, 1.8));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (locked) {
        shackle.moveTo(8.5, 11);
        shackle.lineTo(8.5, 8);
        shackle.arcTo(QRectF(8.5, 3.6, 7, 7), 180, -180);
        shackle.lineTo(15.5, 11);
    } else {
        shackle.moveTo(15.5, 11);
        shackle.lineTo(15.5, 8);
        // The open shackle pivots on the right leg: its arc runs from x 15.5 to 22.5, beyond the
        // body, and ends without a second leg.
        shackle.arcTo(QRectF(15.5, 3.6, 7, 7), 180, -180);
    }
    painter.drawPath(shackle);
    painter.drawRoundedRect(QRectF(6, 11, 12, 9), 1.6, 1.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(10.7, 14.2, 2.6, 2.6));
}

void documentOutline(QPainter &painter, const QColor &colour)
{
    painter.setPen(pen(colour, 1.7));
    painter.setBrush(Qt::NoBrush);
    QPainterPath sheet;
    sheet.moveTo(14, 3);
    sheet.lineTo(6.5, 3);
    sheet.quadTo(QPointF(5, 3), QPointF(5, 4.5));
    sheet.lineTo(5, 19.5);
    sheet.quadTo(QPointF(5, 21), QPointF(6.5, 21));
    sheet.lineTo(17.5, 21);
    sheet.quadTo(QPointF(19, 21), QPointF(19, 19.5));
    sheet.lineTo(19, 8);
    // Closing the path draws the slanted cut from (19, 8) back to (14, 3).
    sheet.closeSubpath();
    painter.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(14, 3);
    fold.lineTo(14, 8);
    fold.lineTo(19, 8);
    painter.drawPath(fold);
}

void fileDocument(QPainter &painter, const QColor &colour, FileMotif motif)
{
    // Also leaves the brush empty, which the motif strokes below rely on to stay unfilled.
    documentOutline(painter, colour);
    if (motif == FileMotif::Vector) {
        painter.setPen(pen(colour, 1.5));
        QPainterPath curve;
        curve.moveTo(8, 17);
        curve.cubicTo(QPointF(9.5, 12.5), QPointF(14, 17.5), QPointF(16, 12.5));
        painter.drawPath(curve);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(6.7, 15.7, 2.6, 2.6));
        painter.drawEllipse(QRectF(14.7, 11.2, 2.6, 2.6));
        painter.setBrush(Qt::NoBrush);
        return;
    }
    painter.setPen(pen(colour, 1.4));
    painter.drawRect(QRectF(8, 12.6, 5.5, 5));
    QPainterPath side;
    side.moveTo(13.5, 12.6);
    side.lineTo(16.2, 10.9);
    side.lineTo(16.2, 15.9);
    side.lineTo(13.5, 17.6);
    painter.drawPath(side);
    painter.drawLine(QPointF(8, 12.6), QPointF(10.7, 10.9));
    painter.drawLine(QPointF(10.7, 10.9), QPointF(16.2, 10.9));
}

void alignBars(QPainter &painter, const QColor &colour, bool vertical, qreal position)
{
    // Only three placements exist: the middle, or one of the two ends, whichever side of 0.5 the
    // position falls on. For the 10.5 bar they start at 6.75, 4.7 and 8.8.
    const bool centred = qFuzzyCompare(position, 0.5);
    const qreal lengths[2] = {10.5, 6.5};
    const qreal offsets[2] = {5.2, 12.8};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        const qreal length = lengths[i];
        const qreal start = centred ? 12 - length / 2 : (position < 0.5 ? 4.7 : 19.3 - length);
        const QRectF bar = vertical ? QRectF(offsets[i], start, 6, length)
                                    : QRectF(start, offsets[i], length, 6);
        painter.setBrush(gradient(colour, -34, bar));
        painter.drawRoundedRect(bar, 1, 1);
    }
    // At the ends the 2.2-wide guide stops 0.1 short of the bars, for example at 4.6 against 4.7.
    // When centred it is painted over them, so it must come after the loop.
    const qreal g = centred ? 12 : (position < 0.5 ? 3.5 : 20.5);
    painter.setPen(QPen(QBrush(guideColour(colour)), 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    if (vertical)
        painter.drawLine(QPointF(3.5, g), QPointF(20.5, g));
    else
        painter.drawLine(QPointF(g, 3.5), QPointF(g, 20.5));
}

} // namespace Glyphs
