// The drawings of every glyph id on the 24-unit design grid. The painter
// arrives with the default glyph pen (the colour, width 1.7) and no brush.

#include "app/GlyphCatalogue.h"

#include "app/GlyphDrawing.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <initializer_list>

namespace Glyphs {

namespace {

// The whole design grid, handed to gradientPen and gradient where a glyph's strokes should share
// one rectangle instead of each using its own bounds.
const QRectF wholeSquare(0, 0, 24, 24);
const QColor white(0xFF, 0xFF, 0xFF);

// Clears the brush as well as setting the pen. Painter state carries over from shape to shape, so
// after useFill a closed outline would otherwise come out filled.
void usePen(QPainter &p, const QColor &c, qreal width)
{
    p.setPen(pen(c, width));
    p.setBrush(Qt::NoBrush);
}

// Qt counts a dash pattern in pen widths, not in grid units: width 1.8 with 1.9 on and 1.5 off
// asks for dashes of 3.42 units and gaps of 2.7. Changing the width therefore stretches the
// pattern too.
void useDashedPen(QPainter &p, const QColor &c, qreal width, qreal on, qreal off)
{
    QPen dashed = pen(c, width);
    dashed.setDashPattern({on, off});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
}

// Without a pen a shape covers exactly the rectangle it is given; an outline would add half its
// width on every side. Strokes that follow need usePen or setPen first, or they draw nothing.
void useFill(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

void rr(QPainter &p, qreal x, qreal y, qreal w, qreal h, qreal r)
{
    p.drawRoundedRect(QRectF(x, y, w, h), r, r);
}

void ellipse(QPainter &p, qreal x, qreal y, qreal w, qreal h)
{
    p.drawEllipse(QRectF(x, y, w, h));
}

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// In Qt 5 QPolygonF cannot be built from a braced list directly, so the points pass through a
// QVector.
QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

void polyline(QPainter &p, std::initializer_list<QPointF> list)
{
    p.drawPolyline(points(list));
}

void polygon(QPainter &p, std::initializer_list<QPointF> list)
{
    p.drawPolygon(points(list));
}

// Angles are in degrees from three o'clock, and a positive sweep runs counter-clockwise. arcMoveTo
// puts the path on the start of the arc first; arcTo alone would draw a line to it from the path's
// origin at (0, 0).
QPainterPath arcPath(const QRectF &rect, qreal start, qreal sweep)
{
    QPainterPath path;
    path.arcMoveTo(rect, start);
    path.arcTo(rect, start, sweep);
    return path;
}

// Works on a copy, so the caller's colour stays as it is. The scale here is 0 to 255, while
// withAlphaF takes 0.0 to 1.0: 135 here is about 0.53 there.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QColor withAlphaF(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// ---- Documents and files ----------------------------------------------------

void openFolder(QPainter &p)
{
    // Rounded corners in these hand-made paths are quadratic curves whose control point is the
    // sharp corner. Here the side stops at (3.5, 4.8), the curve aims at (3.5, 3.8) and ends at
    // (4.5, 3.8), a corner one unit in size.
    QPainterPath folder;
    folder.moveTo(3.5, 7);
    folder.lineTo(3.5, 4.8);
    folder.quadTo(QPointF(3.5, 3.8), QPointF(4.5, 3.8));
    folder.lineTo(9.2, 3.8);
    folder.lineTo(11.4, 6.6);
    folder.lineTo(19.5, 6.6);
    folder.quadTo(QPointF(20.5, 6.6), QPointF(20.5, 7.6));
    folder.lineTo(20.5, 19.2);
    folder.quadTo(QPointF(20.5, 20.2), QPointF(19.5, 20.2));
    folder.lineTo(4.5, 20.2);
    folder.quadTo(QPointF(3.5, 20.2), QPointF(3.5, 19.2));
    folder.closeSubpath();
    p.drawPath(folder);
    line(p, 3.5, 9.8, 20.5, 9.8);
}

void importTray(QPainter &p)
{
    // Takes no colour: everything here is drawn with the pen the painter arrives with. The tray
    // path stays open at the top, its two ends at y 15, just below the arrow tip at 13.6.
    line(p, 12, 3.5, 12, 13.5);
    polyline(p, {{8.2, 9.8}, {12, 13.6}, {15.8, 9.8}});
    QPainterPath tray;
    tray.moveTo(4.5, 15);
    tray.lineTo(4.5, 19);
    tray.quadTo(QPointF(4.5, 20.5), QPointF(6, 20.5));
    tray.lineTo(18, 20.5);
    tray.quadTo(QPointF(19.5, 20.5), QPointF(19.5, 19));
    tray.lineTo(19.5, 15);
    p.drawPath(tray);
}

void save(QPainter &p)
{
    QPainterPath disk;
    disk.moveTo(4.5, 6);
    disk.quadTo(QPointF(4.5, 4.5), QPointF(6, 4.5));
    disk.lineTo(16, 4.5);
    disk.lineTo(19.5, 8);
    disk.lineTo(19.5, 18);
    disk.quadTo(QPointF(19.5, 19.5), QPointF(18, 19.5));
    disk.lineTo(6, 19.5);
    disk.quadTo(QPointF(4.5, 19.5), QPointF(4.5, 18));
    disk.closeSubpath();
    p.drawPath(disk);
    // Both inner rectangles share an edge with the disk, the upper one at y 4.5 and the lower one
    // at 12.5 + 7 = 19.5. Moving the outline means moving them with it.
    p.drawRect(QRectF(8, 4.5, 7, 4.5));
    p.drawRect(QRectF(7.5, 12.5, 9, 7));
}

void exitDoor(QPainter &p, const QColor &c)
{
    // The door is an open path whose ends stop at x 10.5, which leaves its right side free for the
    // arrow running from 9.8 out to 20.2.
    usePen(p, c, 1.8);
    QPainterPath door;
    door.moveTo(10.5, 3.8);
    door.lineTo(6.2, 3.8);
    door.quadTo(QPointF(4.2, 3.8), QPointF(4.2, 5.8));
    door.lineTo(4.2, 18.2);
    door.quadTo(QPointF(4.2, 20.2), QPointF(6.2, 20.2));
    door.lineTo(10.5, 20.2);
    p.drawPath(door);
    line(p, 9.8, 12, 20.2, 12);
    polyline(p, {{16.6, 8.4}, {20.2, 12}, {16.6, 15.6}});
}

// ---- Editing ------------------------------------------------------------------

void copy(QPainter &p)
{
    // With no brush set, the front sheet cannot hide the one behind. The back sheet is therefore
    // an open path with only the top and right edges that show past the front sheet, which covers
    // x 5 to 16 and y 7.5 to 20.
    QPainterPath back;
    back.moveTo(8.5, 4);
    back.lineTo(18, 4);
    back.quadTo(QPointF(19, 4), QPointF(19, 5));
    back.lineTo(19, 14.5);
    p.drawPath(back);
    rr(p, 5, 7.5, 11, 12.5, 1.5);
}

void paste(QPainter &p)
{
    rr(p, 5, 5.5, 14, 14.5, 1.8);
    rr(p, 9, 3, 6, 4.5, 1.2);
    line(p, 8.5, 12, 15.5, 12);
    line(p, 8.5, 15.5, 13.5, 15.5);
}

void bin(QPainter &p)
{
    line(p, 4.5, 6.5, 19.5, 6.5);
    QPainterPath handle;
    // The handle starts and ends on the lid line at y 6.5, so it needs no bottom edge of its own.
    handle.moveTo(9.5, 6.5);
    handle.lineTo(9.5, 4.8);
    handle.quadTo(QPointF(9.5, 4), QPointF(10.3, 4));
    handle.lineTo(13.7, 4);
    handle.quadTo(QPointF(14.5, 4), QPointF(14.5, 4.8));
    handle.lineTo(14.5, 6.5);
    p.drawPath(handle);
    QPainterPath body;
    body.moveTo(6.5, 6.5);
    body.lineTo(7.4, 19.2);
    body.quadTo(QPointF(7.5, 20), QPointF(8.3, 20));
    body.lineTo(15.7, 20);
    body.quadTo(QPointF(16.5, 20), QPointF(16.6, 19.2));
    body.lineTo(17.5, 6.5);
    p.drawPath(body);
    line(p, 10.3, 9.5, 10.6, 17);
    line(p, 13.7, 9.5, 13.4, 17);
}

void scissors(QPainter &p, const QColor &c)
{
    p.setPen(gradientPen(c, -25, 1.9, wholeSquare));
    p.setBrush(Qt::NoBrush);
    // The blades mirror each other about x 12 and cross near y 11. Each ends just above the finger
    // ring on the opposite side, so blades and rings have to be moved together.
    line(p, 6, 2.6, 15.4, 15.8);
    line(p, 18, 2.6, 8.6, 15.8);
    ellipse(p, 4.6, 16, 5.2, 5.2);
    ellipse(p, 14.2, 16, 5.2, 5.2);
}

// A bust shape. `a` is the horizontal centre, `width` is half the full width, and `radiusTop` is
// the y of the crest, not a radius. shoulders(12, 20.4, 16.4, 12.6, 6) spans x 6 to 18, with
// straight sides from y 20.4 up to 16.4 and the crest at 12.6.
QPainterPath shoulders(qreal a, qreal bottom, qreal top, qreal radiusTop, qreal width)
{
    QPainterPath path;
    path.moveTo(a - width, bottom);
    path.lineTo(a - width, top);
    path.quadTo(QPointF(a - width, radiusTop), QPointF(a, radiusTop));
    path.quadTo(QPointF(a + width, radiusTop), QPointF(a + width, top));
    path.lineTo(a + width, bottom);
    path.closeSubpath();
    return path;
}

void group(QPainter &p, const QColor &c)
{
    // The two outer figures come first because the middle one overlaps them: the side heads reach
    // x 9.4 and start again at 14.6, while the front head covers 8.4 to 15.6.
    useFill(p, c);
    ellipse(p, 3.8, 5.8, 5.6, 5.6);
    ellipse(p, 14.6, 5.8, 5.6, 5.6);
    for (qreal a : {6.6, 17.4})
        p.drawPath(shoulders(a, 18.6, 15.4, 12.4, 4));
    // The white outline parts the front figure from the two behind it, which have the same colour
    // and would otherwise merge with it.
    p.setPen(QPen(QBrush(white), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(c);
    ellipse(p, 8.4, 4.2, 7.2, 7.2);
    p.drawPath(shoulders(12, 20.4, 16.4, 12.6, 6));
}

void ungroup(QPainter &p, const QColor &c)
{
    useFill(p, c);
    ellipse(p, 8.1, 4.1, 7.8, 7.8);
    QPainterPath body;
    body.moveTo(5.4, 20.2);
    body.lineTo(5.4, 19.2);
    body.quadTo(QPointF(5.4, 13.4), QPointF(12, 13.4));
    body.quadTo(QPointF(18.6, 13.4), QPointF(18.6, 19.2));
    body.lineTo(18.6, 20.2);
    body.closeSubpath();
    p.drawPath(body);
}

// ---- Drawing tools ------------------------------------------------------------

void pointer(QPainter &p, const QColor &c)
{
    // Pen and brush share the colour, so the outline only thickens the arrow, by 0.7 units on each
    // side of the given points.
    p.setPen(pen(c, 1.4));
    p.setBrush(c);
    polygon(p, {{7.5, 3.8}, {7.5, 18.4}, {11.1, 14.9}, {13.5, 20.2}, {15.9, 19.1}, {13.5, 14},
                {18.3, 13.6}});
}

void pencil(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.5);
    p.save();
    // The pencil is drawn lying along the x axis with its tip at the origin, then turned to point
    // up to the right. Its far end at local (21, 0) lands near (19, 4.8). The restore comes before
    // the last line, which has to stay horizontal.
    p.translate(4.2, 19.6);
    p.rotate(-45);
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(3.3, -3.3);
    body.lineTo(17.9, -3.3);
    body.quadTo(QPointF(21, -3.3), QPointF(21, -0.2));
    body.lineTo(21, 0.2);
    body.quadTo(QPointF(21, 3.3), QPointF(17.9, 3.3));
    body.lineTo(3.3, 3.3);
    body.closeSubpath();
    p.drawPath(body);
    line(p, 3.3, -3.3, 3.3, 3.3);
    line(p, 15.555, -3.3, 15.555, 3.3);
    p.restore();
    line(p, 14.8, 19.3, 20.6, 19.3);
}

void polygonTool(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.6);
    QPolygonF pentagon;
    for (int k = 0; k < 5; ++k) {
        // With y growing downwards, -90 degrees is the top. Corner 0 is at (11, 5.6), and each
        // step of 72 degrees goes clockwise, corner 1 to about (17.7, 10.4). The centre sits left
        // of the grid's middle to make room for the plus sign.
        const qreal t = (-90 + 72 * k) * M_PI / 180.0;
        pentagon << QPointF(11 + 7 * std::cos(t), 12.6 + 7 * std::sin(t));
    }
    p.drawPolygon(pentagon);
    line(p, 18.2, 4.2, 18.2, 9);
    line(p, 15.8, 6.6, 20.6, 6.6);
}

void penTool(QPainter &p, const QColor &c)
{
    // The three pens differ on purpose: flat caps end the trail exactly at its points, mitred
    // joins keep the nib's corners sharp, and usePen then returns to the ordinary pen for the
    // collar and the slit.
    QPen trailPen = pen(c, 1.6);
    trailPen.setCapStyle(Qt::FlatCap);
    p.setPen(trailPen);
    p.setBrush(Qt::NoBrush);
    QPainterPath trail;
    trail.moveTo(2.4, 3.3);
    trail.cubicTo(QPointF(5.6, 3.3), QPointF(6.2, 6), QPointF(5.4, 9.5));
    trail.cubicTo(QPointF(4.6, 13), QPointF(3, 17.5), QPointF(3.8, 19.6));
    trail.cubicTo(QPointF(4.4, 21), QPointF(6.4, 20.6), QPointF(7.8, 20.6));
    p.drawPath(trail);

    QPen nibPen = pen(c, 1.6);
    nibPen.setJoinStyle(Qt::MiterJoin);
    p.setPen(nibPen);
    polygon(p, {{8, 21.3}, {8.6, 11.4}, {14.1, 9}, {18, 12.9}, {15.6, 18.4}});

    usePen(p, c, 1.6);
    p.save();
    // Moving the origin to the collar's centre lets the square be given as -2.5 to 2.5 and turned
    // on the spot into a diamond. The restore brings back the grid coordinates for the slit.
    p.translate(17.3, 8.3);
    p.rotate(45);
    rr(p, -2.5, -2.5, 5, 5, 0.8);
    p.restore();
    line(p, 9, 20.2, 12.6, 15.6);
    useFill(p, c);
    ellipse(p, 11.9, 14.2, 2, 2);
}

void textTool(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    line(p, 5.5, 5.5, 18.5, 5.5);
    line(p, 12, 5.5, 12, 18.5);
    line(p, 9, 18.5, 15, 18.5);
    line(p, 5.5, 5.5, 5.5, 8);
    line(p, 18.5, 5.5, 18.5, 8);
}

void vectorCurve(QPainter &p, const QColor &c)
{
    p.setPen(gradientPen(c, -20, 1.8, wholeSquare));
    p.setBrush(Qt::NoBrush);
    // Curve and handle line come first, so that the white-filled nodes cover their ends. The nodes
    // are centred on those ends: the left square at (5.6, 18.6), the circle at (19, 5.6) and the
    // right square at (19, 10.4).
    QPainterPath curve;
    curve.moveTo(5.6, 18.6);
    curve.cubicTo(QPointF(5.6, 8.8), QPointF(11.4, 5.6), QPointF(19, 5.6));
    p.drawPath(curve);
    usePen(p, hueShifted(c, -20), 1.2);
    line(p, 19, 5.6, 19, 10.4);
    p.setPen(gradientPen(c, -20, 1.5, wholeSquare));
    p.setBrush(white);
    p.drawRect(QRectF(3.7, 16.7, 3.8, 3.8));
    p.drawRect(QRectF(17.1, 8.5, 3.8, 3.8));
    ellipse(p, 17.2, 3.8, 3.6, 3.6);
}

// ---- Path tools ---------------------------------------------------------------

void offset(QPainter &p, const QColor &c)
{
    // Both arcs are centred on (20.5, 20.5), with radii 16.5 and 11, so they run 5.5 units apart
    // all the way. The rectangles reach far beyond the grid, but the sweep from 95 to 170 degrees
    // stays in the upper left part that lies inside it.
    usePen(p, c, 2.1);
    p.drawPath(arcPath(QRectF(4, 4, 33, 33), 95, 75));
    useDashedPen(p, c, 1.8, 1.9, 1.5);
    p.drawPath(arcPath(QRectF(9.5, 9.5, 22, 22), 95, 75));
}

void boundary(QPainter &p, const QColor &c)
{
    // The dashed square has to come first: the solid one is filled with white and hides the corner
    // where they overlap, which puts it in front.
    useDashedPen(p, c, 1.9, 1.9, 1.5);
    rr(p, 8.8, 8.8, 11.7, 11.7, 2);
    p.setPen(pen(c, 2.0));
    p.setBrush(white);
    rr(p, 3.5, 3.5, 11.7, 11.7, 2);
}

void booleanTool(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    QPainterPath a;
    a.addRoundedRect(QRectF(3.5, 8.5, 11.5, 11.5), 2, 2);
    QPainterPath b;
    b.addRoundedRect(QRectF(9, 3.5, 11.5, 11.5), 2, 2);
    // Stroking the union leaves out the edges inside the overlap, x 9 to 15 and y 8.5 to 15.
    // Stroking a and b one by one would show them.
    p.drawPath(a.united(b));
}

void cornerRadius(QPainter &p, const QColor &c)
{
    // Flat caps keep the dots apart. Each is 1.7 units long with a gap of 1.15 * 1.7, about 1.96;
    // square or round caps would add 1.7 units in all to every dot and nearly close the gap.
    QPen dotted(QBrush(c), 1.7, Qt::CustomDashLine, Qt::FlatCap);
    dotted.setDashPattern({1, 1.15});
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    line(p, 5, 5, 13, 5);
    line(p, 5, 5, 5, 19);
    line(p, 5, 19, 19, 19);
    line(p, 19, 19, 19, 11);
    usePen(p, c, 2.2);
    QPainterPath corner;
    // The circle has its centre at (13, 11) and radius 6, so a clockwise quarter from the top runs
    // from (13, 5) to (19, 11). The dotted top and right edges stop at these very points.
    corner.moveTo(13, 5);
    corner.arcTo(QRectF(7, 5, 12, 12), 90, -90);
    p.drawPath(corner);
    useFill(p, c);
    // Handles of 3.2 units centred on the three square corners (5, 5), (5, 19) and (19, 19); the
    // rounded corner gets none.
    p.drawRect(QRectF(3.4, 3.4, 3.2, 3.2));
    p.drawRect(QRectF(3.4, 17.4, 3.2, 3.2));
    p.drawRect(QRectF(17.4, 17.4, 3.2, 3.2));
}

void linearPattern(QPainter &p, const QColor &c)
{
    useFill(p, c);
    // A step of 5.5 with tiles of 3.4 leaves gaps of 2.1, and the grid runs from 5.5 to 5.5 + 11 +
    // 3.4 = 19.9.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            rr(p, 5.5 + 5.5 * col, 5.5 + 5.5 * r, 3.4, 3.4, 0.7);
}

void circularPattern(QPainter &p, const QColor &c)
{
    useFill(p, c);
    for (int k = 0; k < 8; ++k) {
        // Subtracting 1.7, half a tile, centres each tile on the circle of radius 6.8. Only the
        // position turns, the tiles stay upright: tile 0 covers x 17.1 to 20.5.
        const qreal t = 45 * k * M_PI / 180.0;
        rr(p, 12 + 6.8 * std::cos(t) - 1.7, 12 + 6.8 * std::sin(t) - 1.7, 3.4, 3.4, 0.7);
    }
}

void booleanOperation(QPainter &p, const QColor &c, int glyph)
{
    const QPainterPath a = operandA();
    const QPainterPath b = operandB();
    // The id picks the set operation: 26 the union, 27 the overlap, 28 a without b, 29 b without
    // a. drawGlyph sends just one more id here, 30, which takes the default and gives the union
    // minus the overlap.
    switch (glyph) {
    case 26: booleanResult(p, c, a.united(b), true, true, false); break;
    case 27: booleanResult(p, c, a.intersected(b), true, true, true); break;
    case 28: booleanResult(p, c, a.subtracted(b), true, false, true); break;
    case 29: booleanResult(p, c, b.subtracted(a), false, true, true); break;
    default: booleanResult(p, c, a.united(b).subtracted(a.intersected(b)), true, true, true); break;
    }
}

void simplifyPaths(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.6);
    // The same kind of stroke twice: five points joined by straight segments on the left, a single
    // cubic curve on the right.
    polyline(p, {{4.5, 15.5}, {6.5, 9.5}, {8, 13.5}, {9.8, 7.5}, {11.2, 12}});
    QPainterPath smooth;
    smooth.moveTo(13, 13);
    smooth.cubicTo(QPointF(15, 6.5), QPointF(17.5, 8), QPointF(19.5, 10.5));
    p.drawPath(smooth);
}

void joinOpenPaths(QPainter &p, const QColor &c)
{
    // The two curves stop at x 10.8 and 13.2 on y 12, and the bridge spans exactly that gap. The
    // circles are centred on the same two ends, so all four have to move together.
    usePen(p, c, 1.8);
    QPainterPath left;
    left.moveTo(4, 6);
    left.cubicTo(QPointF(9.5, 6.5), QPointF(10.5, 9.5), QPointF(10.8, 12));
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(20, 18);
    right.cubicTo(QPointF(14.5, 17.5), QPointF(13.5, 14.5), QPointF(13.2, 12));
    p.drawPath(right);
    QPen dash = pen(c, 1.4);
    dash.setStyle(Qt::DashLine);
    p.setPen(dash);
    line(p, 10.8, 12, 13.2, 12);
    usePen(p, c, 1.2);
    ellipse(p, 9.3, 10.5, 3, 3);
    ellipse(p, 11.7, 10.5, 3, 3);
}

void crossingSelection(QPainter &p, const QColor &c)
{
    useDashedPen(p, c, 1.8, 2.2, 1.7);
    rr(p, 4, 5.5, 16, 13, 2);
    usePen(p, c, 1.8);
    line(p, 6.5, 16, 17.5, 8);
}

void moveToOrigin(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.8);
    // The two axes meet at (4, 20), the lower left corner, because y grows downwards on the grid.
    line(p, 4, 4, 4, 20);
    line(p, 4, 20, 20, 20);
    p.drawRect(QRectF(6.5, 6.5, 7, 7));
    line(p, 18, 15, 15, 15);
    line(p, 15, 15, 15, 12);
}

// ---- Text formatting ----------------------------------------------------------

void letters(QPainter &p, const QColor &c, int glyph)
{
    // Takes the box as x, y, width and height in grid units and the style as two flags, so each
    // case below reads as a letter and its place.
    auto text = [&](const char *t, qreal x, qreal y, qreal w, qreal h, bool bold = false,
                    bool italic = false) {
        fittedText(p, c, QString::fromLatin1(t), QRectF(x, y, w, h), bold, italic);
    };
    switch (glyph) {
    case 33: text("B", 7, 5, 10, 14, true); break;
    case 34: text("I", 8, 5, 8, 14, false, true); break;
    case 35:
        // The bars of 35, 36 and 37 are strokes of their own and not font decorations, so their
        // place does not depend on the font. Here the letter's box ends at y 16 and the bar lies
        // at 19.5. The pen has to be set again after the text.
        text("U", 7, 4, 10, 12);
        usePen(p, c, 1.8);
        line(p, 6.5, 19.5, 17.5, 19.5);
        break;
    case 36:
        text("S", 7.5, 5.5, 9, 13);
        usePen(p, c, 1.8);
        line(p, 5, 12, 19, 12);
        break;
    case 37:
        text("O", 7, 8, 10, 12);
        usePen(p, c, 1.8);
        line(p, 6.5, 5, 17.5, 5);
        break;
    case 38:
        // 38 and 39 use the same two letter sizes. Only the heights change: the small letter's box
        // starts at y 4, above the big one, or at 13.5, where it reaches below it.
        text("T", 4, 7, 10, 12.5);
        text("T", 14.5, 4, 6, 7);
        break;
    case 39:
        text("T", 4, 5, 10, 12.5);
        text("T", 14.5, 13.5, 6, 7);
        break;
    case 40: text("AA", 3.5, 7, 17, 10.5); break;
    case 41: text("aa", 3.5, 8.5, 17, 9); break;
    case 42:
        text("A", 3.5, 6.5, 9.5, 11.5);
        text("A", 13.5, 10, 7, 8);
        break;
    case 43: text("Aa", 3.5, 7, 17, 10.5); break;
    // Reached from drawGlyph by id 44 only.
    default: text("...", 5, 8, 14, 9); break;
    }
}

void textAlignment(QPainter &p, const QColor &c, int glyph)
{
    // Only the second and fourth pairs differ between the ids: 5 in second place for 45, split
    // into 2.5 and 2.5 for 46, 5 in first place for 47. The default, which is 48 when called from
    // drawGlyph, has zeros throughout.
    switch (glyph) {
    case 45: textLines(p, c, {{{0, 0}, {0, 5}, {0, 0}, {0, 5}}}); break;
    case 46: textLines(p, c, {{{0, 0}, {2.5, 2.5}, {0, 0}, {2.5, 2.5}}}); break;
    case 47: textLines(p, c, {{{0, 0}, {5, 0}, {0, 0}, {5, 0}}}); break;
    default: textLines(p, c, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}); break;
    }
}

void toImage(QPainter &p)
{
    rr(p, 4, 5.5, 16, 13, 2);
    ellipse(p, 7.5, 8.5, 3, 3);
    polyline(p, {{4.5, 16.5}, {9.5, 12.2}, {13.5, 15.5}, {16, 13.2}, {19.5, 16.5}});
}

void toVector(QPainter &p, const QColor &c)
{
    fittedText(p, c, QStringLiteral("A"), QRectF(7, 6.5, 10, 11), false, false);
    p.setPen(pen(c, 1.3));
    p.setBrush(white);
    // The points are the upper left corners of squares 3.4 wide, so the handles are centred on (4,
    // 5), (20, 5), (4, 19) and (20, 19), a frame around the letter.
    for (const QPointF &corner :
         {QPointF(2.3, 3.3), QPointF(18.3, 3.3), QPointF(2.3, 17.3), QPointF(18.3, 17.3)})
        p.drawRect(QRectF(corner, QSizeF(3.4, 3.4)));
}

// ---- Image tools --------------------------------------------------------------

void sliders(QPainter &p, const QColor &c)
{
    // The three arrays are read by the same index: row i has its tone, its height and the place of
    // its knob. The rows are 5.2 units apart and the knobs 5 high, so a bigger knob would touch
    // its neighbour.
    const QColor tones[3] = {hueShifted(c, -30), c, hueShifted(c, 18)};
    const qreal ys[3] = {6.8, 12, 17.2};
    const qreal xs[3] = {8.6, 14.6, 10.4};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QBrush(tones[i]), 1.9, Qt::SolidLine, Qt::RoundCap));
        line(p, 3.4, ys[i], 20.6, ys[i]);
    }
    for (int i = 0; i < 3; ++i) {
        useFill(p, tones[i]);
        ellipse(p, xs[i] - 2.5, ys[i] - 2.5, 5, 5);
    }
}

void invert(QPainter &p, const QColor &c)
{
    const QRectF circle(3.6, 3.6, 16.8, 16.8);
    const QColor tone = hueShifted(c, -30);
    useFill(p, withAlpha(tone, 60));
    p.drawEllipse(circle);
    p.setPen(gradientPen(c, -30, 1.5, circle));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    QPainterPath half;
    // Traces one half of a yin-yang sign. The big arc goes clockwise from the top to the bottom,
    // and the first small arc returns to the centre, bulging right and cutting into that half.
    half.moveTo(12, 3.6);
    half.arcTo(circle, 90, -180);
    half.arcTo(QRectF(7.8, 12, 8.4, 8.4), 270, 180);
    // This arc starts at the top again, so arcTo first draws a straight line up from the centre.
    // The upper bulge on the left thus becomes a second loop that lies beside the first, without
    // overlapping it, and is filled as well.
    half.arcTo(QRectF(7.8, 3.6, 8.4, 8.4), 90, 180);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(gradient(c, -30, circle));
    p.drawPath(half);
    useFill(p, tone);
    // Both eyes sit on the centres of the small arcs, (12, 7.8) and (12, 16.2).
    ellipse(p, 10.3, 6.1, 3.4, 3.4);
    useFill(p, white);
    ellipse(p, 10.3, 14.5, 3.4, 3.4);
}

void crop(QPainter &p, const QColor &c)
{
    p.setPen(gradientPen(c, -12, 1.7, wholeSquare));
    p.setBrush(Qt::NoBrush);
    // Two angles, one with its corner at (7.4, 16.6), the other at (16.6, 7.4). Together they
    // enclose a square of 9.2 units, and each arm runs 4.6 units past it.
    line(p, 7.4, 2.8, 7.4, 16.6);
    line(p, 2.8, 7.4, 16.6, 7.4);
    line(p, 16.6, 7.4, 16.6, 21.2);
    line(p, 7.4, 16.6, 21.2, 16.6);
}

void erase(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(gradient(c, -22, QRectF(3, 4, 18, 16)));
    // The two halves share the edge from (9.6, 10) to (14.6, 15). The lower one has an alpha of
    // 135, about 53 percent, so the upper half stands out although both start from the same hue
    // range.
    polygon(p, {{9.6, 10}, {16.2, 3.4}, {21.2, 8.4}, {14.6, 15}});
    p.setBrush(withAlpha(hueShifted(c, -22), 135));
    polygon(p, {{3.4, 16.2}, {9.6, 10}, {14.6, 15}, {8.4, 21.2}});
    p.setPen(QPen(QBrush(withAlpha(c, 90)), 1.7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    line(p, 9.4, 21.4, 20.6, 21.4);
}

void adjustTiles(QPainter &p, const QColor &c)
{
    struct Tile {
        int col, row, hue;
        qreal alpha;
    };
    // Column, row, hue shift and opacity of each tile. Column 1 of row 0 has no entry, so that
    // cell stays empty.
    static const Tile tiles[] = {{0, 0, 190, 0.35}, {2, 0, 0, 1.0},    {0, 1, 190, 0.2},
                                 {1, 1, 45, 1.0},   {2, 1, 155, 0.95}, {0, 2, 100, 1.0},
                                 {1, 2, 155, 1.0},  {2, 2, 155, 0.45}};
    p.setPen(Qt::NoPen);
    for (const Tile &t : tiles) {
        p.setBrush(withAlphaF(hueShifted(c, t.hue), t.alpha));
        // Tiles are 4.8 wide at a step of 6.2, which leaves 1.4 between them; column 2 covers 15.8
        // to 20.6.
        rr(p, 3.4 + 6.2 * t.col, 3.4 + 6.2 * t.row, 4.8, 4.8, 0.8);
    }
}

void photoStudio(QPainter &p, const QColor &c)
{
    rr(p, 3, 4, 18, 16, 2.4);
    ellipse(p, 6.6, 7.6, 2.8, 2.8);
    polyline(p, {{4, 17}, {9, 12}, {12, 15}});
    // The frame, the circle and the line above rely on the arriving pen, so they have to be drawn
    // before useFill takes it away.
    useFill(p, c);
    for (const QPointF &centre : {QPointF(14.5, 9), QPointF(17.5, 12), QPointF(14.5, 15),
                                  QPointF(17.5, 15), QPointF(14.5, 17.5), QPointF(17.5, 17.5)})
        p.drawEllipse(centre, 0.85, 0.85);
}

void restore(QPainter &p, const QColor &c)
{
    const QRectF ring(4.4, 4.4, 15.2, 15.2);
    // The solid arc runs counter-clockwise from -55 to 195 degrees. The dotted one goes on from
    // 195 for another 110 to 305, which is -55 again, so the two close the circle.
    const QPainterPath arc = arcPath(ring, -55, 250);
    p.setPen(gradientPen(c, -25, 2.1, ring));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPen dots(QBrush(hueShifted(c, -25)), 2.1, Qt::DotLine, Qt::RoundCap);
    // Dashes of almost no length with round caps come out as dots as wide as the pen, 2.1 units.
    // The gap of 2.2 pen widths is measured between the dashes, so the caps take up part of it.
    dots.setDashPattern({0.1, 2.2});
    p.setPen(dots);
    p.drawPath(arcPath(ring, 195, 110));
    p.save();
    // The arrowhead's points are given around the origin, so they rely on arrowAtPathEnd having
    // moved the painter to the end of the arc. The save and restore around it keep that change
    // away from later shapes.
    arrowAtPathEnd(p, arc);
    useFill(p, c);
    polygon(p, {{0, -4}, {2.9, 1.7}, {-2.9, 1.7}});
    p.restore();
}

void resetSizeRotation(QPainter &p, const QColor &c)
{
    const QRectF ring(3.8, 3.8, 16.4, 16.4);
    // From 150 degrees the arc covers 280 and ends at 430, which is 70. That leaves an opening of
    // 80 degrees across the top, with the arrowhead on its right side.
    const QPainterPath arc = arcPath(ring, 150, 280);
    p.setPen(gradientPen(c, -25, 2.0, ring));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    p.setPen(gradientPen(c, -25, 1.7, wholeSquare));
    rr(p, 8.6, 8.6, 6.8, 6.8, 1.2);
    p.save();
    arrowAtPathEnd(p, arc);
    useFill(p, c);
    polygon(p, {{0, -3.8}, {2.8, 1.6}, {-2.8, 1.6}});
    p.restore();
}

void more(QPainter &p, const QColor &c)
{
    useFill(p, c);
    ellipse(p, 4.9, 10.4, 3.2, 3.2);
    ellipse(p, 10.4, 10.4, 3.2, 3.2);
    ellipse(p, 15.9, 10.4, 3.2, 3.2);
}

// ---- Arrangement --------------------------------------------------------------

void flip(QPainter &p, const QColor &c, bool vertical)
{
    // `vertical` puts the triangles above and below a horizontal guide, otherwise they stand left
    // and right of an upright one. Both pairs mirror each other about 12: 9.6 and 14.4, 3 and 21.
    const QPolygonF first = vertical ? points({{4.4, 9.6}, {12, 3}, {19.6, 9.6}})
                                     : points({{9.6, 4.4}, {3, 12}, {9.6, 19.6}});
    const QPolygonF second = vertical ? points({{4.4, 14.4}, {12, 21}, {19.6, 14.4}})
                                      : points({{14.4, 4.4}, {21, 12}, {14.4, 19.6}});
    p.setPen(Qt::NoPen);
    for (const QPolygonF &triangle : {first, second}) {
        // Each triangle passes its own bounds, so neither depends on where it lies in the grid.
        p.setBrush(gradient(c, -34, triangle.boundingRect()));
        p.drawPolygon(triangle);
    }
    const QColor guide = guideColour(c);
    p.setPen(QPen(QBrush(guide), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (vertical) {
        // Two strokes 1.8 units apart and 1.6 wide leave a thin slit of 0.2 along the axis at 12.
        line(p, 3.4, 11.1, 20.6, 11.1);
        line(p, 3.4, 12.9, 20.6, 12.9);
        cornerLetter(p, guide, QStringLiteral("V"), QPointF(20.8, 22.8));
    } else {
        line(p, 11.1, 3.4, 11.1, 20.6);
        line(p, 12.9, 3.4, 12.9, 20.6);
        cornerLetter(p, guide, QStringLiteral("H"), QPointF(20.4, 22.8));
    }
}

void alignCentre(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    // Four blocks arranged like a pinwheel around the middle. The cross is drawn after them, so it
    // lies on top where it passes over their edges.
    for (const QRectF &r : {QRectF(4, 4, 8, 5), QRectF(15, 4, 5, 8), QRectF(9, 15, 8, 5),
                            QRectF(4, 9, 5, 8)}) {
        p.setBrush(gradient(c, -34, r));
        p.drawRoundedRect(r, 1, 1);
    }
    p.setPen(QPen(QBrush(guideColour(c)), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    line(p, 12, 2.6, 12, 21.4);
    line(p, 2.6, 12, 21.4, 12);
}

void rotateQuarter(QPainter &p, const QColor &c, bool counterClockwise)
{
    p.save();
    if (counterClockwise) {
        // Mirrors the arrow about the middle of the grid: x becomes 24 - x, so the tip at 15.8
        // moves to 8.2. The restore has to come before the digits, or they would be mirrored too.
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    p.setPen(gradientPen(c, -34, 1.9, wholeSquare));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(4.6, 12);
    arrow.quadTo(QPointF(4.6, 4), QPointF(12.8, 4));
    arrow.lineTo(15, 4);
    p.drawPath(arrow);
    polyline(p, {{12.4, 1.2}, {15.8, 4}, {12.4, 6.8}});
    p.restore();

    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(12);
    font.setWeight(75);
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("90"));
    const QRectF box = text.boundingRect();
    // The bounds are divisors below, so a font that yields an empty outline must skip this part;
    // the arrow and the small ring are drawn all the same.
    if (box.width() > 0 && box.height() > 0) {
        QTransform map;
        // The last call applies first: the digits are centred on the origin, scaled, then moved to
        // (10.2, 16.3). The smaller ratio keeps their proportions inside 13.2 by 9.8: a 15 by 9
        // outline gets min(0.88, 1.09) = 0.88 and becomes 13.2 by 7.9.
        map.translate(10.2, 16.3);
        const qreal s = std::min(13.2 / box.width(), 9.8 / box.height());
        map.scale(s, s);
        map.translate(-box.center().x(), -box.center().y());
        // The path is mapped instead of the painter, so the 1.6 pen keeps its width whatever scale
        // the font needs.
        const QPainterPath mapped = map.map(text);
        p.setPen(QPen(QBrush(gradient(c, -34, mapped.boundingRect())), 1.6, Qt::SolidLine,
                      Qt::SquareCap, Qt::RoundJoin));
        p.drawPath(mapped);
    }
    p.setPen(QPen(QBrush(gradient(c, -34, wholeSquare)), 1.2));
    ellipse(p, 17.6, 11.8, 2.8, 2.8);
}

// ---- View and zoom ------------------------------------------------------------

void moveArrows(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    line(p, 12, 6, 12, 18);
    line(p, 6, 12, 18, 12);
    useFill(p, c);
    const struct {
        QPointF at;
        qreal turn;
    } heads[] = {{{12, 2.8}, 0}, {{12, 21.2}, 180}, {{2.8, 12}, 270}, {{21.2, 12}, 90}};
    for (const auto &head : heads) {
        p.save();
        p.translate(head.at);
        p.rotate(head.turn);
        polygon(p, {{0, 0}, {-3.4, 4.2}, {3.4, 4.2}});
        p.restore();
    }
}

// Sets no pen of its own, which lets zoomToFit draw the same lens twice with different pens.
void magnifier(QPainter &p)
{
    ellipse(p, 6.2, 6.2, 9.2, 9.2);
    line(p, 14.2, 14.2, 17.4, 17.4);
}

void zoomToFit(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    line(p, 2.6, 7.2, 2.6, 2.6);
    line(p, 2.6, 2.6, 7.2, 2.6);
    line(p, 16.8, 2.6, 21.4, 2.6);
    line(p, 21.4, 2.6, 21.4, 7.2);
    line(p, 2.6, 16.8, 2.6, 21.4);
    line(p, 2.6, 21.4, 7.2, 21.4);
    line(p, 16.8, 21.4, 21.4, 21.4);
    line(p, 21.4, 21.4, 21.4, 16.8);
    // The wide white pass has to come before the coloured one. It leaves a rim of (3.2 - 1.9) / 2
    // = 0.65 units on each side of the lens.
    p.setPen(QPen(QBrush(white), 3.2, Qt::SolidLine, Qt::SquareCap));
    magnifier(p);
    usePen(p, c, 1.9);
    magnifier(p);
}

void zoomToSelection(QPainter &p, const QColor &c)
{
    usePen(p, c, 2.0);
    ellipse(p, 3, 3, 14.4, 14.4);
    line(p, 15.6, 15.6, 21.2, 21.2);
    useDashedPen(p, c, 1.7, 1.7, 1.4);
    // The square shares its centre (10.2, 10.2) with the lens, so the two have to be moved
    // together.
    p.drawRect(QRectF(6.6, 6.6, 7.2, 7.2));
}

void zoomToArea(QPainter &p, const QColor &c)
{
    useDashedPen(p, c, 1.7, 2.2, 1.8);
    p.drawRect(QRectF(5, 5, 14, 14));
    // The white-filled handles come after the dashed frame to cover its corners. Each reaches 1.9
    // units to every side of the corner it is centred on.
    p.setPen(pen(c, 1.5));
    p.setBrush(white);
    for (const QPointF &corner : {QPointF(5, 5), QPointF(19, 5), QPointF(5, 19), QPointF(19, 19)})
        p.drawRect(QRectF(corner.x() - 1.9, corner.y() - 1.9, 3.8, 3.8));
}

void monitor(QPainter &p, const QColor &c)
{
    rr(p, 3.5, 4.5, 17, 12.5, 1.8);
    line(p, 12, 17, 12, 19.5);
    line(p, 8.5, 19.5, 15.5, 19.5);
    usePen(p, c, 1.5);
    polyline(p, {{6.5, 13.5}, {9.5, 8.5}, {13, 12.5}, {17.5, 7.5}});
}

void nineTiles(QPainter &p, const QColor &c)
{
    useFill(p, c);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            rr(p, 4 + 5.8 * col, 4 + 5.8 * r, 4.2, 4.2, 0.9);
}

void fourTiles(QPainter &p)
{
    for (const QPointF &at : {QPointF(4.5, 4.5), QPointF(13.5, 4.5), QPointF(4.5, 13.5),
                              QPointF(13.5, 13.5)})
        rr(p, at.x(), at.y(), 6, 6, 1.4);
}

void list(QPainter &p)
{
    for (qreal y : {6.0, 12.0, 18.0}) {
        // A point is painted as wide as the pen and in the shape of its cap, so the bullets need a
        // pen and grow with its width.
        p.drawPoint(QPointF(5, y));
        line(p, 9.5, y, 19.5, y);
    }
}

void dashedFrame(QPainter &p, const QColor &c)
{
    useDashedPen(p, c, 1.9, 2.4, 2.1);
    rr(p, 4.2, 6.6, 15.6, 11.4, 1.4);
}

void moveWithDot(QPainter &p, const QColor &c)
{
    line(p, 12, 3.5, 12, 20.5);
    line(p, 3.5, 12, 20.5, 12);
    polyline(p, {{9.4, 6.1}, {12, 3.5}, {14.6, 6.1}});
    polyline(p, {{9.4, 17.9}, {12, 20.5}, {14.6, 17.9}});
    polyline(p, {{6.1, 9.4}, {3.5, 12}, {6.1, 14.6}});
    polyline(p, {{17.9, 9.4}, {20.5, 12}, {17.9, 14.6}});
    // Comes last because it removes the arriving pen that the cross and its four heads are drawn
    // with.
    useFill(p, c);
    ellipse(p, 10.3, 10.3, 3.4, 3.4);
}

void target(QPainter &p, const QColor &c)
{
    ellipse(p, 5.5, 5.5, 13, 13);
    line(p, 12, 3, 12, 7.5);
    line(p, 12, 16.5, 12, 21);
    line(p, 3, 12, 7.5, 12);
    line(p, 16.5, 12, 21, 12);
    useFill(p, c);
    ellipse(p, 10.1, 10.1, 3.8, 3.8);
}

// ---- Machine and job ----------------------------------------------------------

void refresh(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    // A negative sweep runs clockwise: from 72 degrees by 292 to -220, which is 140. The remaining
    // 68 degrees at the top are the opening, and the arrowhead sits on its left side.
    const QPainterPath arc = arcPath(QRectF(5.2, 5.2, 13.6, 13.6), 72, -292);
    p.drawPath(arc);
    p.save();
    arrowAtPathEnd(p, arc, 0.985);
    useFill(p, c);
    polygon(p, {{0, -3.6}, {2.9, 1.5}, {-2.9, 1.5}});
    p.restore();
}

void link(QPainter &p, const QColor &c, bool broken)
{
    // Zero for the whole link. For the broken one it lengthens and shifts the rings so that the
    // space between them grows from 2.2 to 3.8 units; the bar that bridges them is then left out.
    const qreal g = broken ? 1.6 : 0.0;
    usePen(p, c, 1.8);
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    rr(p, -3.4, -8.6 - g, 6.8, 8 + g, 3.4);
    rr(p, -3.4, 1.6 + g, 6.8, 8 + g, 3.4);
    if (!broken)
        line(p, 0, -2.6, 0, 2.6);
    p.restore();
    // These two strokes use grid coordinates, so they come after the restore. They lie on the
    // other diagonal, across the direction of the chain.
    if (broken) {
        usePen(p, c, 1.5);
        line(p, 16.4, 7.6, 19, 5);
        line(p, 7.6, 16.4, 5, 19);
    }
}

void gauge(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    // Runs clockwise over the top from 190 to -10 degrees, so both ends dip slightly below the
    // circle's middle at y 13.
    p.drawPath(arcPath(QRectF(3.5, 4.5, 17, 17), 190, -200));
    usePen(p, c, 1.5);
    line(p, 4.6, 15.4, 6.9, 15);
    line(p, 19.4, 15.4, 17.1, 15);
    usePen(p, c, 1.9);
    line(p, 12, 15.5, 16.4, 9.2);
    useFill(p, c);
    // The hub is centred on (12, 15.5), where the needle starts, and covers its end.
    ellipse(p, 10.5, 14, 3, 3);
}

void laserHead(QPainter &p, const QColor &c)
{
    rr(p, 5.5, 3.5, 13, 5.2, 1.2);
    useFill(p, c);
    p.drawRect(QRectF(10.4, 8.7, 3.2, 2.4));
    useDashedPen(p, c, 1.6, 1.9, 1.7);
    // The beam starts at 11, just inside the nozzle that ends at 11.1, and stops short of the work
    // line at 19.5.
    line(p, 12, 11, 12, 17);
    usePen(p, c, 1.8);
    line(p, 5.5, 19.5, 18.5, 19.5);
}

void axes(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.8);
    line(p, 12, 13, 12, 3.5);
    line(p, 12, 13, 4.5, 19);
    line(p, 12, 13, 19.5, 19);
    polyline(p, {{9.4, 6.2}, {12, 3.3}, {14.6, 6.2}});
}

void simulate(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.9);
    // The arc covers -68 to 132 degrees and stays open on the left, where the three lines run in.
    // Its centre is at y 9.9, the same height as the tip of the triangle and the first line.
    p.drawPath(arcPath(QRectF(7.2, 2.6, 14.6, 14.6), -68, 200));
    line(p, 1.8, 9.9, 7, 9.9);
    line(p, 3.4, 13.6, 8.4, 13.6);
    line(p, 4.8, 17.2, 9.6, 17.2);
    useFill(p, c);
    polygon(p, {{11.7, 6.2}, {18.4, 9.9}, {11.7, 13.6}});
}

void chip(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.6);
    rr(p, 6.4, 6.4, 11.2, 11.2, 1.8);
    rr(p, 10.2, 10.2, 3.6, 3.6, 0.8);
    usePen(p, c, 1.4);
    // One value places four pins: it is the y of those on the left and right and the x of those
    // above and below. The pins end on the body's edges at 6.4 and 17.6.
    for (qreal at : {8.6, 12.0, 15.4}) {
        line(p, 3.9, at, 6.4, at);
        line(p, 17.6, at, 20.1, at);
        line(p, at, 3.9, at, 6.4);
        line(p, at, 17.6, at, 20.1);
    }
}

void frameCorners(QPainter &p, const QColor &c)
{
    usePen(p, c, 2.0);
    polyline(p, {{3.5, 7.9}, {3.5, 4.5}, {6.9, 4.5}});
    polyline(p, {{17.1, 4.5}, {20.5, 4.5}, {20.5, 7.9}});
    polyline(p, {{20.5, 16.1}, {20.5, 19.5}, {17.1, 19.5}});
    polyline(p, {{6.9, 19.5}, {3.5, 19.5}, {3.5, 16.1}});
    // The middle strokes are centred on 12, like the gaps they stand in. The upright ones are
    // shorter, 2.1 against 3, because the frame is 17 wide but only 15 high.
    line(p, 10.5, 4.5, 13.5, 4.5);
    line(p, 10.5, 19.5, 13.5, 19.5);
    line(p, 3.5, 10.95, 3.5, 13.05);
    line(p, 20.5, 10.95, 20.5, 13.05);
}

void play(QPainter &p, const QColor &c)
{
    // The outline has the fill's colour, so its round joins turn the triangle's sharp corners into
    // curves of radius 1.1 and enlarge it by as much on every side.
    p.setPen(QPen(QBrush(c), 2.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(c);
    polygon(p, {{7.6, 4.6}, {19, 12}, {7.6, 19.4}});
}

void pause(QPainter &p, const QColor &c)
{
    useFill(p, c);
    rr(p, 6.5, 4.5, 4.2, 15, 1.4);
    rr(p, 13.3, 4.5, 4.2, 15, 1.4);
}

void closeCross(QPainter &p, const QColor &c)
{
    usePen(p, c, 2.0);
    line(p, 6, 6, 18, 18);
    line(p, 18, 6, 6, 18);
}

void sendToMachine(QPainter &p, const QColor &c)
{
    p.save();
    // The three calls together enlarge the drawing by 7 percent about (12, 12) instead of the
    // upper left corner: x 1 moves to 0.23 and x 22.8 to about 23.56. Pen widths grow with it, 1.6
    // to about 1.71.
    p.translate(12, 12);
    p.scale(1.07, 1.07);
    p.translate(-12, -12);
    usePen(p, c, 1.45);
    line(p, 1, 12, 8.1, 12);
    polyline(p, {{5.8, 9.6}, {8.1, 12}, {5.8, 14.4}});
    usePen(p, c, 1.6);
    rr(p, 9.8, 6.5, 11, 11, 2.4);
    usePen(p, c, 1.5);
    rr(p, 13.55, 10.25, 3.5, 3.5, 0.7);
    line(p, 13.7, 4.5, 13.7, 6.5);
    line(p, 16.9, 4.5, 16.9, 6.5);
    for (qreal x : {13.3, 15.3, 17.3})
        line(p, x, 17.5, x, 19.6);
    line(p, 20.8, 11, 22.8, 11);
    line(p, 20.8, 13, 22.8, 13);
    line(p, 8.6, 9.4, 9.8, 9.4);
    line(p, 8.6, 14.6, 9.8, 14.6);
    p.restore();
}

void sendOverNetwork(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.8);
    polygon(p, {{3.2, 11.2}, {20.6, 3.4}, {14.6, 20.6}, {11.4, 13.6}});
    line(p, 11.4, 13.6, 20.6, 3.4);
}

void breakApart(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.8);
    // The second triangle is the first one turned by half a circle about (12, 12), each coordinate
    // v becoming 24 - v, so the slanted edges face each other.
    polygon(p, {{3.6, 3.6}, {12, 3.6}, {3.6, 12}});
    polygon(p, {{20.4, 20.4}, {12, 20.4}, {20.4, 12}});
}

void machineArm(QPainter &p, const QColor &c)
{
    line(p, 3.5, 20.5, 13.5, 20.5);
    QPainterPath base;
    base.moveTo(5.5, 20.5);
    base.lineTo(5.5, 18);
    base.quadTo(QPointF(5.5, 16.5), QPointF(7, 16.5));
    base.lineTo(10, 16.5);
    base.quadTo(QPointF(11.5, 16.5), QPointF(11.5, 18));
    base.lineTo(11.5, 20.5);
    p.drawPath(base);
    polyline(p, {{8.5, 16.5}, {7, 7.5}, {16, 5.5}, {18, 9.5}});
    // Only the brush changes, so the joints keep their outline. They are centred on two bends of
    // the arm, (7, 7.5) and (16, 5.5).
    p.setBrush(c);
    ellipse(p, 5.4, 5.9, 3.2, 3.2);
    ellipse(p, 14.7, 4.2, 2.6, 2.6);
    p.setBrush(Qt::NoBrush);
    line(p, 18, 9.5, 16.6, 12.4);
    line(p, 18, 9.5, 20.4, 11.6);
}

void ruler(QPainter &p, const QColor &c)
{
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    rr(p, -10, -3.6, 20, 7.2, 1.4);
    usePen(p, c, 1.4);
    // Five marks, 3 units apart from -6 to 6, hang from the upper edge. Even ones are 3.2 long,
    // odd ones 1.8. The ruler is drawn flat around the origin and tilted by the painter.
    for (int k = 0; k <= 4; ++k)
        line(p, -6 + 3 * k, -3.6, -6 + 3 * k, k % 2 == 0 ? -0.4 : -1.8);
    p.restore();
}

// ---- Indicators and chrome ----------------------------------------------------

void chevron(QPainter &p, const QColor &c, qreal width, std::initializer_list<QPointF> list)
{
    // The points decide the direction, the caller passes the width; one drawing serves ids 62, 113
    // and 114.
    p.setPen(pen(c, width));
    p.setBrush(Qt::NoBrush);
    polyline(p, list);
}

void information(QPainter &p, const QColor &c)
{
    usePen(p, c, 1.8);
    ellipse(p, 3.4, 3.4, 17.2, 17.2);
    line(p, 12, 11, 12, 16.4);
    useFill(p, c);
    // A filled disc centred on (12, 7.7), so the dot can be wider than the 1.8 stroke below it.
    ellipse(p, 10.85, 6.55, 2.3, 2.3);
}

void gear(QPainter &p)
{
    QPolygonF outline;
    // Four points for each of eight teeth: root, tip, tip, root. Tooth 0 rises from radius 6.4 at
    // -14 degrees to 9.2 at -8 and falls again from 8 to 14. The next begins at 45 - 14 = 31, and
    // the polygon joins 14 to 31 with a straight piece.
    const qreal angles[4] = {-14, -8, 8, 14};
    const qreal radii[4] = {6.4, 9.2, 9.2, 6.4};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 4; ++i) {
            const qreal t = (45 * k + angles[i]) * M_PI / 180.0;
            outline << QPointF(12 + radii[i] * std::cos(t), 12 + radii[i] * std::sin(t));
        }
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline);
    ellipse(p, 9.3, 9.3, 5.4, 5.4);
}

void successCheck(QPainter &p, const QColor &c)
{
    useFill(p, c);
    ellipse(p, 2.5, 2.5, 19, 19);
    // White on the disc just drawn, so the order matters; the caller's colour only shows in the
    // disc.
    usePen(p, white, 2.4);
    polyline(p, {{7.6, 12.4}, {10.6, 15.3}, {16.4, 9.2}});
}

void toggle(QPainter &p, const QColor &c, bool on)
{
    p.setPen(Qt::NoPen);
    p.setBrush(on ? c : withAlphaF(c, 0.45));
    // A radius of half the height gives the track fully round ends. The knob keeps a margin of 1.3
    // in both positions: it starts at 2.8 against the track's 1.5 when off, and ends at 21.2
    // against 22.5 when on.
    rr(p, 1.5, 6.5, 21, 11, 5.5);
    p.setBrush(on ? white : c);
    ellipse(p, on ? 12.8 : 2.8, 7.8, 8.4, 8.4);
}

} // namespace

// Picks the drawing by id; an id without a case draws nothing. Drawings that get no colour use the
// pen the painter arrives with. Many others leave their own pen and brush behind, so the caller
// has to set both again before each glyph. Changes of the transform made in this file are undone.
void drawGlyph(QPainter &p, int glyph, const QColor &c)
{
    switch (glyph) {
    case 0:
        documentOutline(p, c);
        line(p, 12, 11.5, 12, 17.5);
        line(p, 9, 14.5, 15, 14.5);
        break;
    case 1: openFolder(p); break;
    case 2:
        rr(p, 4, 5, 16, 14, 2);
        ellipse(p, 7.4, 8.2, 3.2, 3.2);
        polyline(p, {{4.5, 17}, {9.5, 12.5}, {13.5, 16}, {16, 13.5}, {19.5, 17}});
        break;
    case 3: fileDocument(p, c, FileMotif::Vector); break;
    case 4: fileDocument(p, c, FileMotif::Box); break;
    case 5: importTray(p); break;
    case 6: save(p); break;
    // Ids 7 and 67 share one drawing, and so do 8 and 68, which differ from them only in the flag.
    case 7:
    case 67: undoArrow(p, c, false); break;
    case 8:
    case 68: undoArrow(p, c, true); break;
    case 9: copy(p); break;
    case 10: paste(p); break;
    case 11: bin(p); break;
    case 12:
        usePen(p, c, 2.0);
        for (qreal y : {7.0, 12.0, 17.0})
            line(p, 4.5, y, 19.5, y);
        break;
    case 13: pointer(p, c); break;
    case 14: pencil(p, c); break;
    case 15:
        usePen(p, c, 1.8);
        rr(p, 4.5, 7, 15, 10.5, 1.6);
        break;
    case 16:
        usePen(p, c, 1.8);
        ellipse(p, 4.8, 4.8, 14.4, 14.4);
        break;
    case 17: polygonTool(p, c); break;
    case 18: penTool(p, c); break;
    case 19: textTool(p, c); break;
    case 20: offset(p, c); break;
    case 21: boundary(p, c); break;
    case 22: booleanTool(p, c); break;
    case 23: cornerRadius(p, c); break;
    case 24: linearPattern(p, c); break;
    case 25: circularPattern(p, c); break;
    // These ids are passed on because booleanOperation, like letters and textAlignment, switches
    // on them again. An id added here without a case there would silently get its default drawing.
    case 26:
    case 27:
    case 28:
    case 29:
    case 30: booleanOperation(p, c, glyph); break;
    case 31: simplifyPaths(p, c); break;
    case 32: joinOpenPaths(p, c); break;
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44: letters(p, c, glyph); break;
    case 45:
    case 46:
    case 47:
    case 48: textAlignment(p, c, glyph); break;
    case 49: toImage(p); break;
    case 50: toVector(p, c); break;
    case 51: sliders(p, c); break;
    case 52: invert(p, c); break;
    case 53: crop(p, c); break;
    case 54: erase(p, c); break;
    case 55: scissors(p, c); break;
    case 56: adjustTiles(p, c); break;
    case 57: photoStudio(p, c); break;
    case 58: restore(p, c); break;
    case 59: resetSizeRotation(p, c); break;
    case 60: vectorCurve(p, c); break;
    case 61: more(p, c); break;
    case 62: chevron(p, c, 2.2, {{6, 9.5}, {12, 15.5}, {18, 9.5}}); break;
    case 63: crossingSelection(p, c); break;
    case 64: moveToOrigin(p, c); break;
    case 65: padlock(p, c, true); break;
    case 66: padlock(p, c, false); break;
    case 69: flip(p, c, false); break;
    case 70: flip(p, c, true); break;
    // Ids 71 to 76 go through the fractions 0, 0.5 and 1 twice, first with the flag off, then on.
    case 71: alignBars(p, c, false, 0.0); break;
    case 72: alignBars(p, c, false, 0.5); break;
    case 73: alignBars(p, c, false, 1.0); break;
    case 74: alignBars(p, c, true, 0.0); break;
    case 75: alignBars(p, c, true, 0.5); break;
    case 76: alignBars(p, c, true, 1.0); break;
    case 77: alignCentre(p, c); break;
    case 78: rotateQuarter(p, c, true); break;
    case 79: rotateQuarter(p, c, false); break;
    case 80: group(p, c); break;
    case 81: ungroup(p, c); break;
    case 82: moveArrows(p, c); break;
    case 83: zoomToFit(p, c); break;
    case 84: zoomToSelection(p, c); break;
    case 85: zoomToArea(p, c); break;
    case 86: monitor(p, c); break;
    case 87: refresh(p, c); break;
    case 88: link(p, c, true); break;
    case 89: link(p, c, false); break;
    case 90: gauge(p, c); break;
    case 91: laserHead(p, c); break;
    case 92: nineTiles(p, c); break;
    case 93: fourTiles(p); break;
    case 94: list(p); break;
    case 95: axes(p, c); break;
    case 96: dashedFrame(p, c); break;
    case 97: simulate(p, c); break;
    case 98: chip(p, c); break;
    case 99: frameCorners(p, c); break;
    case 100: play(p, c); break;
    case 101: pause(p, c); break;
    case 102: closeCross(p, c); break;
    case 103: sendToMachine(p, c); break;
    case 104: sendOverNetwork(p, c); break;
    case 105: exitDoor(p, c); break;
    case 106: breakApart(p, c); break;
    case 107: information(p, c); break;
    case 108: gear(p); break;
    case 109: machineArm(p, c); break;
    case 110: moveWithDot(p, c); break;
    case 111: ruler(p, c); break;
    case 112: target(p, c); break;
    // Since y grows downwards, the middle point at 8.5 lies above the ends at 15 and the chevron
    // points up; 114 points down.
    case 113: chevron(p, c, 2.6, {{5.5, 15}, {12, 8.5}, {18.5, 15}}); break;
    case 114: chevron(p, c, 2.6, {{5.5, 9}, {12, 15.5}, {18.5, 9}}); break;
    case 115: successCheck(p, c); break;
    case 116: toggle(p, c, false); break;
    case 117: toggle(p, c, true); break;
    default: break;
    }
}

} // namespace Glyphs
