#pragma once

#include "camera/detection/MarkDetection.h"

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

class QPointF;
class QRect;
class QSize;

// Printed registration marks of any shape: the design mark's own outline,
// drawn at the camera's scale at 72 rotations, compared with the blobs the
// thresholds find in a camera picture.
namespace CameraDetection {

// One rendered shape: its bounding rectangle in picture pixels relative to
// the design point, and a 32 x 32 grayscale picture of it, white on black.
struct MarkTemplate
{
    QRectF rect;
    QImage image;
};

// The templates of a mark for a search window of the given size: every 5°,
// the shape filled (closed outlines filled, open lines thickened to 7 % of
// the mark's size) and, when the mark has closed outlines, the same with
// them stroked. A rotation whose shape comes out under 6 x 6 pixels, or too
// large for the window even at 18 % smaller, gives none.
QVector<MarkTemplate> buildMarkTemplates(const QList<QPolygonF> &polygons, const QPointF &origin,
                                         double mmPerPixelX, double mmPerPixelY, const QSize &window);

// The printed mark in the window (picture pixels, cut to the picture) of an
// 8-bit grayscale picture: kind PrintedMarker with the picture position of
// the design point origin and the match cost, or empty. polygons and origin
// are in millimetres, the scale in millimetres per picture pixel across and
// down. A blob must lie clear of the window's border, be within 18 % of a
// template's size and cover most of it; two blobs near each other are also
// tried as one (for marks printed in pieces) while the window holds 96 blobs
// or fewer. With secondPassAdaptive the local-mean threshold is tried when
// the statistical one found nothing.
MarkDetection matchMarkerTemplate(const QImage &picture, const QRect &window, const QList<QPolygonF> &polygons,
                                  const QPointF &origin, double mmPerPixelX, double mmPerPixelY, int type,
                                  bool secondPassAdaptive);

} // namespace CameraDetection
