/*
 * Draws small mouse cursors in code and hands out cached copies. A request is turned into one
 * integer key; on a miss, a glyph is painted into a transparent 32 x 32 pixmap, a badge is laid
 * over its lower right, and the result is stored under that key. The cache is created on the first
 * request and freed by a routine that Qt runs when the application object goes away, so a
 * QApplication must exist before the first call.
 */
#include "tools/PenCursor.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

const QColor penCursorAccent(22, 136, 238);

QHash<int, QCursor> *penCursorCache = nullptr;

// Cursors hold pixmaps, which must go before the GUI does.
void releasePenCursorCache()
{
    delete penCursorCache;
    // Back to null, so that a later request would build and register a new cache instead of
    // reading freed memory.
    penCursorCache = nullptr;
}

QPen penCursorPen(const QColor &colour, double width, Qt::PenCapStyle cap = Qt::SquareCap)
{
    return QPen(colour, width, Qt::SolidLine, cap, Qt::BevelJoin);
}

void drawPenNib(QPainter &p)
{
    // The tip at (1.5, 1.5) lies in pixel (1, 1), which is the hot spot; moving one means moving
    // the other.
    const QPolygonF nib({QPointF(1.5, 1.5), QPointF(11, 5), QPointF(16, 10), QPointF(10, 16), QPointF(5, 11)});
    // The wider white outline goes first and shows 0.7 pixels beyond the black one, (2.4 - 1.0) /
    // 2, which keeps the nib visible on dark ground.
    p.setPen(penCursorPen(Qt::white, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(nib);
    p.setPen(penCursorPen(Qt::black, 1.0));
    p.setBrush(Qt::black);
    p.drawPolygon(nib);
    const QPen slit = penCursorPen(Qt::white, 1.1);
    p.setPen(slit);
    p.drawLine(QPointF(2, 2), QPointF(8.5, 8.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7.5, 7.5, 2.6, 2.6));
    p.setBrush(Qt::NoBrush);
    p.setPen(penCursorPen(Qt::black, 1.4));
    p.drawLine(QPointF(13, 13), QPointF(17, 17));
}

void drawPenArrow(QPainter &p)
{
    const QPolygonF arrow({QPointF(1.5, 1.5), QPointF(1.5, 19), QPointF(6, 14.5), QPointF(9.5, 22),
                           QPointF(12.5, 20.8), QPointF(9.2, 13.5), QPointF(15.5, 13.5)});
    p.setPen(penCursorPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

void drawPenBucket(QPainter &p)
{
    p.setPen(penCursorPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    // The turn applies to the bucket and its handle only; the drop below is placed in plain pixmap
    // coordinates.
    p.save();
    p.translate(13, 11);
    p.rotate(-35);
    p.drawRect(QRectF(-6, -5, 12, 11));
    p.drawLine(QPointF(-6, -5), QPointF(-2, -10));
    p.drawLine(QPointF(-2, -10), QPointF(6, -5));
    p.restore();
    QPainterPath drop(QPointF(4, 17));
    drop.cubicTo(QPointF(1, 21), QPointF(1, 24), QPointF(4, 24));
    drop.cubicTo(QPointF(7, 24), QPointF(7, 21), QPointF(4, 17));
    p.setPen(penCursorPen(Qt::black, 1.0));
    p.setBrush(penCursorAccent);
    p.drawPath(drop);
}

// Strokes the badge with whatever pen and brush the painter holds, so the caller can run it twice
// for rim and core. Badge 0 and unknown numbers draw nothing.
void drawPenBadgeShape(QPainter &p, int badge)
{
    const QPointF c(23.5, 23.5);
    const auto line = [&](double x1, double y1, double x2, double y2) {
        p.drawLine(c + QPointF(x1, y1), c + QPointF(x2, y2));
    };
    switch (badge) {
    case 1:
        line(-4, 0, 4, 0);
        line(-2.5, -3.5, 2.5, 3.5);
        line(-2.5, 3.5, 2.5, -3.5);
        break;
    case 2:
        p.drawEllipse(QRectF(c + QPointF(-3.6, -3.6), QSizeF(7.2, 7.2)));
        break;
    case 3:
        line(-4, 0, 4, 0);
        line(0, -4, 0, 4);
        break;
    case 4:
        line(-4, 3, 0, -3);
        line(0, -3, 4, 3);
        break;
    case 5:
        // The ring's right edge is at -2 + 2.4 = 0.4, where the line starts.
        p.drawEllipse(c + QPointF(-2, 0), 2.4, 2.4);
        line(0.4, 0, 5, 0);
        break;
    case 6:
        line(-3, 4, 3, -4);
        break;
    case 7: {
        QPainterPath curve(c + QPointF(-5, 1));
        curve.cubicTo(c + QPointF(-2, -5), c + QPointF(2, 7), c + QPointF(5, -1));
        p.drawPath(curve);
        break;
    }
    case 8:
        p.drawRect(QRectF(c + QPointF(-2.6, -2.6), QSizeF(5.2, 5.2)));
        break;
    default:
        break;
    }
}

QCursor drawPenCursor(int glyph, int badge)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        // The painter ends with this block, before the cursor takes the pixmap.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        if (glyph == 1)
            drawPenArrow(p);
        else if (glyph == 2)
            drawPenBucket(p);
        else
            drawPenNib(p);
        // The arrow and bucket leave a brush set, which would fill the closed badges.
        p.setBrush(Qt::NoBrush);
        p.setPen(penCursorPen(Qt::white, 3.4, Qt::RoundCap));
        drawPenBadgeShape(p, badge);
        p.setPen(penCursorPen(Qt::black, 1.4, Qt::RoundCap));
        drawPenBadgeShape(p, badge);
    }
    // The bucket points with the bottom of its drop at (4, 24), the others with their upper left
    // tip.
    return glyph == 2 ? QCursor(pixmap, 4, 24) : QCursor(pixmap, 1, 1);
}

} // namespace

QCursor penCursor(int glyph, int badge)
{
    // Glyph 2 with badge 7 gives 207; keys stay distinct while badges lie within 0 to 99.
    const int key = glyph * 100 + badge;
    if (!penCursorCache) {
        penCursorCache = new QHash<int, QCursor>;
        qAddPostRoutine(releasePenCursorCache);
    }
    const auto cached = penCursorCache->constFind(key);
    if (cached != penCursorCache->constEnd())
        return *cached;
    const QCursor made = drawPenCursor(glyph, badge);
    penCursorCache->insert(key, made);
    return made;
}
