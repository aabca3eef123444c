#pragma once

#include <QPainterPath>
#include <QtGlobal>

class QAbstractGraphicsShapeItem;
class QBrush;
class QColor;
class QGraphicsItem;
class QPainter;
class QPen;
class QRectF;

// Drawing large paths fast: simplification to the zoom, fills through
// joined subpaths, and the switch of heavy items to a device-pixel cache.
// Shared by the path, drawing and group items and the scene's layer fills.

// Paths with fewer elements are always drawn as they are.
constexpr int displaySimplifyMinElements = 256;
// Fills with more elements are drawn without antialiasing.
constexpr int fillAntialiasMaxElements = 2000;
// Items drawing at least this many elements switch to the device cache.
constexpr int deviceCacheMinElements = 20000;

// The multiplier of the 64-bit cache keys (the FNV prime) and their seed.
constexpr quint64 cacheKeyPrime = 0x100000001B3ULL;
constexpr quint64 cacheKeySeed = 1469598103934665603ULL;

// x rounded to the nearest 64-bit integer, halves upwards, as a key term.
quint64 cacheKeyTerm(double x);

// The largest power of two not above half a device pixel in item units, for
// a level of detail in device pixels per item unit; 0 when lod <= 0.
double displayTolerance(double levelOfDetail);
// The exponent of displayTolerance; 0 when lod <= 0.
int displayToleranceLevel(double levelOfDetail);
// The level of detail of a painter's world transform.
double painterLevelOfDetail(const QPainter *painter);

// Drops points closer than the tolerance to the last drawn point and turns
// small curves into lines. Paths under 256 elements, or a tolerance <= 0,
// come back unchanged.
QPainterPath simplifyForDisplay(const QPainterPath &path, double tolerance);

// Joins open subpaths whose ends meet (within 0.1) into chains. A chain is
// closed when its ends lie within 0.01, or when it joined several pieces and
// its ends meet as the pieces did. Closed chains are kept; open chains are
// kept when keepOpen is set, else dropped and counted in *openCount. Above
// 3000 open subpaths nothing is joined.
QPainterPath joinSubpaths(const QPainterPath &path, bool keepOpen, int *openCount);

// Fills the path with the brush and no pen; without antialiasing above 2000
// elements. The painter's state is restored afterwards.
void drawFill(QPainter *painter, const QPainterPath &path, const QBrush &brush);

// Switches a heavy item to the device-coordinate cache on the next turn of
// the event loop: when it has no cache mode yet, is on a scene, and draws at
// least 20000 elements. A group batching 3000 members or more passes
// deviceCacheMinElements to force the switch.
void enableDeviceCacheIfHeavy(QGraphicsItem *item, int elementCount);

// The colour of an object without a layer colour (#D74B41).
QColor noLayerColour();

// An item's pen as drawn: in the colour, no wider than 1 while the thin
// outline switch is on, and in the selection style (cosmetic, 1 pixel,
// dashes 5, 3 at antsPhase) when selected.
QPen displayPen(const QPen &itemPen, const QColor &colour, bool selected);
// The selection style applied to a pen.
QPen selectionStylePen(const QPen &pen);

// The fill colour of an object: alpha 90 while it also has an outline.
QColor displayFillColour(const QColor &colour, int renderFlags);

// The pen and brush a layer's render flags give a shape item: a cosmetic
// pen 3 wide for fill and outline, 1 for fill only, 1.8 otherwise; a solid
// brush with the fill bit (the painter supplies the colour).
void applyRenderFlagsLook(QAbstractGraphicsShapeItem *item, int renderFlags);

// A path's control-point rectangle grown by the pen (its width, at least 1,
// times the miter limit for miter joins); null for an empty path.
QRectF penGrownBounds(const QPainterPath &path, const QPen &pen);

// True when the render flags ask for the fill only.
inline bool isFillOnly(int renderFlags) { return (renderFlags & 3) == 1; }
