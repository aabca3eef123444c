/*
 * Prepares paths, pens and brushes for drawing on the canvas and joins loose contours. For
 * display, the painter's transform gives a level of detail, that gives a tolerance, and
 * simplifyForDisplay drops detail finer than the tolerance. joinSubpaths works on geometry
 * instead: it splits a path into pieces, chains those whose ends meet and closes the chains that
 * return to their start. The remaining functions derive the look of an item from its colour,
 * render flags and selection, and keep heavy items quick to draw.
 */
#include "document/PathDisplay.h"

#include "document/CanvasDisplayState.h"
#include "geometry/PolylineUtils.h"


#include <QAbstractGraphicsShapeItem>
#include <QBrush>
#include <QPen>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#include <cmath>
#include <vector>

// Rounds to a whole number, so values such as 1.2 and 0.9 give the same term. A negative value
// wraps around, which does no harm in a key.
quint64 cacheKeyTerm(double x)
{
    return quint64(qRound64(x));
}

// The exponent of the largest power of two that is at most half a device pixel. The level changes
// only as the zoom crosses a power of two, so small zoom steps keep the same tolerance. At detail
// 0.3, 0.5 / 0.3 = 1.67 gives level 0, a tolerance of 1 unit or 0.3 pixel.
int displayToleranceLevel(double levelOfDetail)
{
    if (!(levelOfDetail > 0.0))
        return 0;
    return int(std::floor(std::log2(0.5 / levelOfDetail)));
}

double displayTolerance(double levelOfDetail)
{
    // Tested here as well, because level 0 is also a valid level and would give 1.0. A tolerance
    // of zero turns simplifying off. The negated form catches NaN too.
    if (!(levelOfDetail > 0.0))
        return 0.0;
    return std::ldexp(1.0, displayToleranceLevel(levelOfDetail));
}

double painterLevelOfDetail(const QPainter *painter)
{
    if (!painter)
        return 0.0;
    return QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
}

namespace {

double hypotDistance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// Drops points nearer than the tolerance to the last point written. Distances run from that point,
// not from the previous one, so small steps add up: with tolerance 0.5 and points at 0, 0.2, 0.4,
// 0.6 and further on, 0.2 and 0.4 go and 0.6 stays.
QPainterPath simplifyForDisplay(const QPainterPath &path, double tolerance)
{
    const int n = path.elementCount();
    if (n < displaySimplifyMinElements || !(tolerance > 0.0))
        return path;

    QPainterPath out;
    out.setFillRule(path.fillRule());
    QPointF last;
    QPointF pending;
    bool hasPending = false;
    const double farLimit = 2.0 * tolerance;

    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // The point held back is the true end of the subpath and is written before the next
            // one starts.
            if (hasPending) {
                out.lineTo(pending);
                hasPending = false;
            }
            out.moveTo(p);
            last = p;
            break;
        case QPainterPath::LineToElement: {
            // The last line of a run is always written, so the place where a curve or a new
            // subpath follows keeps its exact point.
            const bool nextIsLine = i + 1 < n && path.elementAt(i + 1).type == QPainterPath::LineToElement;
            if (nextIsLine && hypotDistance(p, last) < tolerance) {
                pending = p;
                hasPending = true;
            } else {
                out.lineTo(p);
                last = p;
                hasPending = false;
            }
            break;
        }
        case QPainterPath::CurveToElement: {
            // A curve takes three elements; one cut short ends the walk.
            if (i + 2 >= n) {
                i = n;
                break;
            }
            const QPointF c1 = p;
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            i += 2;
            // A curve is kept only if a control point or its end lies more than twice the
            // tolerance away. A smaller one becomes a line, or is held back when its end is nearer
            // than the tolerance.
            if (hypotDistance(c1, last) > farLimit || hypotDistance(c2, last) > farLimit || hypotDistance(end, last) > farLimit) {
                if (hasPending) {
                    // The curve starts at the current point, so the held point must be written
                    // first.
                    out.lineTo(pending);
                    hasPending = false;
                }
                out.cubicTo(c1, c2, end);
                last = end;
            } else if (hypotDistance(end, last) >= tolerance) {
                out.lineTo(end);
                last = end;
                hasPending = false;
            } else {
                pending = end;
                hasPending = true;
            }
            break;
        }
        case QPainterPath::CurveToDataElement:
            // Only reached in a malformed path; the curve start consumes these.
            break;
        }
    }
    if (hasPending)
        out.lineTo(pending);
    return out;
}

namespace {

// Holds no start point: a segment starts where the one before it ends, or at the start of its
// subpath.
struct Segment
{
    bool cubic = false;
    QPointF c1;
    QPointF c2;
    QPointF end;
};

struct Subpath
{
    QPointF start;
    std::vector<Segment> segments;

    QPointF endPoint() const { return segments.empty() ? start : segments.back().end; }
};

std::vector<Subpath> splitSubpaths(const QPainterPath &path)
{
    std::vector<Subpath> result;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        // A path that does not begin with a move gets a subpath starting at its first element's
        // point.
        if (e.type == QPainterPath::MoveToElement || result.empty()) {
            result.push_back(Subpath{p, {}});
            if (e.type == QPainterPath::MoveToElement)
                continue;
        }
        Subpath &current = result.back();
        if (e.type == QPainterPath::CurveToElement && i + 2 < n) {
            Segment s;
            s.cubic = true;
            s.c1 = p;
            s.c2 = QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            s.end = QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            current.segments.push_back(s);
            i += 2;
        } else if (e.type == QPainterPath::LineToElement) {
            Segment s;
            s.end = p;
            current.segments.push_back(s);
        }
    }
    return result;
}

void appendSegments(QPainterPath &out, const Subpath &piece)
{
    for (const Segment &s : piece.segments) {
        if (s.cubic)
            out.cubicTo(s.c1, s.c2, s.end);
        else
            out.lineTo(s.end);
    }
}

// Draws a line to the piece's end and then walks its segments backwards. A curve run backwards
// swaps its control points, and each segment ends where the one before it ended, the first at the
// piece's start.
void appendReversed(QPainterPath &out, const Subpath &piece)
{
    out.lineTo(piece.endPoint());
    for (int k = int(piece.segments.size()) - 1; k >= 0; --k) {
        const Segment &s = piece.segments[size_t(k)];
        const QPointF to = k > 0 ? piece.segments[size_t(k - 1)].end : piece.start;
        if (s.cubic)
            out.cubicTo(s.c2, s.c1, to);
        else
            out.lineTo(to);
    }
}

bool endsMeet(const QPointF &a, const QPointF &b)
{
    return pointsEqual(a, b) || hypotDistance(a, b) < 0.1;
}

// The search for a next piece looks through all the pieces left, so its cost grows with the square
// of their number. Above this limit each piece stays a chain of its own.
constexpr int maxJoinedPieces = 3000;

} // namespace

// Closed subpaths come first in the result and the chains follow, so the order can change. A path
// with closed subpaths only is returned as it is. openCount counts the chains left out, and so
// stays 0 with keepOpen.
QPainterPath joinSubpaths(const QPainterPath &path, bool keepOpen, int *openCount)
{
    if (openCount)
        *openCount = 0;
    if (path.isEmpty())
        return path;

    std::vector<Subpath> subpaths = splitSubpaths(path);
    bool allClosed = true;
    for (const Subpath &s : subpaths) {
        if (!pointsEqual(s.start, s.endPoint())) {
            allClosed = false;
            break;
        }
    }
    if (allClosed)
        return path;

    QPainterPath result;
    result.setFillRule(path.fillRule());
    std::vector<Subpath> pieces;
    for (Subpath &s : subpaths) {
        if (pointsEqual(s.start, s.endPoint())) {
            result.moveTo(s.start);
            appendSegments(result, s);
        } else {
            pieces.push_back(std::move(s));
        }
    }

    const bool join = pieces.size() <= size_t(maxJoinedPieces);
    std::vector<bool> used(pieces.size(), false);
    size_t remaining = pieces.size();
    size_t firstFree = 0;
    while (remaining > 0) {
        // All pieces before firstFree are used, which lets the searches below start there. The
        // loop stops in range because remaining is above zero.
        while (used[firstFree])
            ++firstFree;
        const Subpath &head = pieces[firstFree];
        used[firstFree] = true;
        --remaining;

        QPainterPath chain;
        chain.moveTo(head.start);
        appendSegments(chain, head);
        QPointF chainEnd = head.endPoint();
        int piecesInChain = 1;

        while (join && remaining > 0) {
            size_t found = pieces.size();
            bool reversed = false;
            // The chain grows at its end only and takes the first piece that meets it, not the
            // nearest. Piece starts are tried before piece ends, so a piece is reversed only when
            // none fits as drawn.
            for (size_t k = firstFree; k < pieces.size(); ++k) {
                if (!used[k] && endsMeet(chainEnd, pieces[k].start)) {
                    found = k;
                    break;
                }
            }
            if (found == pieces.size()) {
                for (size_t k = firstFree; k < pieces.size(); ++k) {
                    if (!used[k] && endsMeet(chainEnd, pieces[k].endPoint())) {
                        found = k;
                        reversed = true;
                        break;
                    }
                }
            }
            if (found == pieces.size())
                break;
            const Subpath &piece = pieces[found];
            if (reversed) {
                appendReversed(chain, piece);
                chainEnd = piece.start;
            } else {
                // Bridges the gap, up to about 0.1, that endsMeet allows.
                chain.lineTo(piece.start);
                appendSegments(chain, piece);
                chainEnd = piece.endPoint();
            }
            used[found] = true;
            --remaining;
            ++piecesInChain;
        }

        // A chain of several pieces whose end meets its start as the pieces
        // met each other is as closed as the pieces are joined.
        const bool closesOnItself = hypotDistance(head.start, chainEnd) < 0.01
            || (piecesInChain > 1 && endsMeet(chainEnd, head.start));
        // A gap of 0.05 closes a chain of several pieces but leaves a single piece open, as that
        // needs less than 0.01. A bare line of two elements is never closed.
        if (chain.elementCount() > 2 && closesOnItself) {
            chain.closeSubpath();
            result.addPath(chain);
        } else if (keepOpen) {
            result.addPath(chain);
        } else if (openCount) {
            ++*openCount;
        }
    }
    return result;
}

void drawFill(QPainter *painter, const QPainterPath &path, const QBrush &brush)
{
    painter->save();
    // Smooth edges are given up on heavy paths to save time; the saved state brings the painter's
    // hints back afterwards.
    if (path.elementCount() > fillAntialiasMaxElements)
        painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(path);
    painter->restore();
}

void enableDeviceCacheIfHeavy(QGraphicsItem *item, int elementCount)
{
    if (!item || item->cacheMode() != QGraphicsItem::NoCache)
        return;
    QGraphicsScene *scene = item->scene();
    if (!scene)
        return;
    if (elementCount < deviceCacheMinElements)
        return;
    QPointer<QGraphicsScene> guard(scene);
    // Runs once control is back in the event loop. The item may be gone by then, so its pointer is
    // only compared with the scene's items before it is used; the timer itself ends with the
    // scene.
    QTimer::singleShot(0, scene, [guard, item]() {
        if (!guard || !guard->items().contains(item))
            return;
        item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    });
}

QColor noLayerColour()
{
    return QColor(215, 75, 65);
}

QPen selectionStylePen(const QPen &pen)
{
    QPen styled = pen;
    // Dash lengths count in pen widths, so a cosmetic pen of width 1 gives 5 pixels drawn and 3
    // left out at any zoom. The offset is read at each call, which lets the dashes move.
    styled.setCosmetic(true);
    styled.setWidthF(1.0);
    styled.setDashPattern({5.0, 3.0});
    styled.setDashOffset(antsPhase());
    return styled;
}

QPen displayPen(const QPen &itemPen, const QColor &colour, bool selected)
{
    QPen pen = itemPen;
    pen.setColor(colour);
    if (thinOutlines() && pen.widthF() > 1.0)
        pen.setWidthF(1.0);
    return selected ? selectionStylePen(pen) : pen;
}

QColor displayFillColour(const QColor &colour, int renderFlags)
{
    QColor fill = colour;
    // With an outline the fill is about a third opaque, so that what lies beneath shows through.
    // Any alpha in the given colour is replaced.
    fill.setAlpha((renderFlags & 2) ? 90 : 255);
    return fill;
}

void applyRenderFlagsLook(QAbstractGraphicsShapeItem *item, int renderFlags)
{
    const bool fill = renderFlags & 1;
    const bool outline = renderFlags & 2;
    // Flags 3 give width 3.0, flags 1 give 1.0, and flags 2 or 0 give 1.8.
    const double width = fill && outline ? 3.0 : (fill ? 1.0 : 1.8);
    // A whole sheet takes its layers' look at once: a pen that has the look
    // stays as it is, shared with the items it was copied from, and the two
    // brushes are shared by all.
    const QPen current = item->pen();
    if (!current.isCosmetic() || current.widthF() != width) {
        QPen pen = current;
        pen.setCosmetic(true);
        pen.setWidthF(width);
        item->setPen(pen);
    }
    static const QBrush solid(Qt::SolidPattern);
    static const QBrush none(Qt::NoBrush);
    item->setBrush(fill ? solid : none);
}

QRectF penGrownBounds(const QPainterPath &path, const QPen &pen)
{
    if (path.isEmpty())
        return QRectF();
    // The rectangle of the control points encloses the curves and is cheaper than their exact
    // bounds, though it may be larger.
    QRectF rect = path.controlPointRect();
    if (pen.style() != Qt::NoPen) {
        // Grows by the full pen width, at least 1, though a stroke reaches only half its width
        // outwards. Mitred corners reach further: width 2 with miter limit 2 gives a margin of 4.
        double margin = std::max(pen.widthF(), 1.0);
        const bool miter = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
        if (miter && pen.miterLimit() > 1.0)
            margin *= pen.miterLimit();
        rect.adjust(-margin, -margin, margin, margin);
    }
    return rect;
}
