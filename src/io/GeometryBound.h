#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

// What the program takes of geometry from outside, in millimetres after a
// reader's own unit and transform. Every road that reads shapes from a file
// asks it before any step walks a shape: a shape past it is left out (and
// counted in leftOutNote), so that no later step works on coordinates whose
// curves need billions of subdivisions, or on values that are not numbers.
//
// A shape is taken when every point (control points included) is finite and
// within maxCoordinateMm of the origin, its own width and height are within
// maxShapeMm, and every point lies within maxShapeMm of the file's frame: the
// page on roads that have one, the plotter's origin, or for a drawing
// without either the middle of its shapes (middleOf).
class GeometryBound
{
public:
    // A million kilometres: past every map grid, and doubles there still
    // hold a tenth of a micrometre.
    static constexpr double maxCoordinateMm = 1e12;
    // No laser bed is kilometres wide: a shape larger than this, or farther
    // from the rest of its file, is a mistake in the file.
    static constexpr double maxShapeMm = 1e7;

    // Shapes in units of mmPerUnit millimetres, judged against the frame
    // (in the same units; a null rectangle is its point).
    explicit GeometryBound(const QRectF &frame = QRectF(), double mmPerUnit = 1.0);

    bool admits(const QPainterPath &shape) const;

    // The first and the third condition alone, for readers that meet a
    // shape before they know the frame.
    static bool admitsOwnSize(const QPainterPath &shape, double mmPerUnit = 1.0);

    // The point whose x and y are the medians of the centres of the shapes
    // that admitsOwnSize takes: a few stray shapes cannot move it. The
    // origin when there is none.
    static QPointF middleOf(const QList<QPainterPath> &shapes, double mmPerUnit = 1.0);

    // Values a stored document item may carry: finite and within
    // maxCoordinateMm of the origin; a transform also invertible with a
    // determinant that is a normal number.
    static bool admitsPoint(const QPointF &point);
    static bool admitsRect(const QRectF &rect);
    static bool admitsTransform(const QTransform &transform);

    // A number from a file as a path can hold it. Qt leaves a point that is
    // not finite or lies past about 1e128 out of a path without a word: such
    // a number becomes one past every bound instead, so that admits() sees
    // it and the shape is left out and counted, not drawn without its point.
    static double heldInPath(double value);
    static QPointF heldInPath(const QPointF &point);

    // "%n shape(s) lie too far outside the page and were left out.", the
    // same words on every road whose frame is a page (SVG and the pages
    // converted to it).
    static QString leftOutNote(int count);
    // "%n shape(s) lie too far from the rest of the drawing and were left
    // out.", for the roads of drawings, which have no page (DXF, HPGL and
    // an Illustrator file's own artwork data).
    static QString leftOutOfDrawingNote(int count);

private:
    QRectF m_frame;
    double m_mmPerUnit;
};
