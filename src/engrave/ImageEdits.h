#pragma once

#include <QImage>
#include <QRect>

class QPointF;
class QTransform;

// The pixel work of the image tool row, apart from items and undo steps.

// A copy with every colour channel inverted and alpha kept; a picture with a
// colour table keeps its format and gets the inverted table. Null for null.
QImage invertedColours(const QImage &image);

// The smallest rectangle holding every pixel of a Grayscale8 picture that is
// darker than 240, or lighter than 15 when `negative` (the background of a
// negative is dark); empty when there is none.
QRect imageContentBox(const QImage &grey, bool negative);

// Whitens every pixel of a Grayscale8 picture whose centre, mapped through
// pixelToScene, lies within `radius` of `centre` (scene units). Only the
// enclosing pixel square of the brush is visited. Returns the visited
// rectangle, empty when the brush misses the picture or the mapping cannot
// be inverted.
QRect eraseDisc(QImage &grey, const QTransform &pixelToScene, const QPointF &centre, double radius);
