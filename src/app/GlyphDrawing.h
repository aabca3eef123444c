#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <array>
#include <utility>

class QPainter;

// Drawing routines shared by the glyph drawings; used only inside the glyph
// facility. All coordinates are units of the 24-unit design grid.
namespace Glyphs {

// Solid pen of the colour with round caps and joins: the default glyph pen.
QPen pen(const QColor &colour, qreal width);

// The colour with its hue turned by the degrees; grey colours (saturation
// 11 or less, or no hue) are returned unchanged, so they never become tints.
QColor hueShifted(const QColor &colour, int degrees);

// Linear gradient from the rectangle's top-left corner (the hue-shifted
// colour) to its bottom-right corner (the colour itself).
QLinearGradient gradient(const QColor &colour, int degrees, const QRectF &rect);
QPen gradientPen(const QColor &colour, int degrees, qreal width, const QRectF &rect);

// Dark guide colour of the flip and alignment glyphs for saturated colours.
QColor guideColour(const QColor &colour);

// Text filled into the rectangle, uniformly scaled to fit.
void fittedText(QPainter &painter, const QColor &colour, const QString &text, const QRectF &rect,
                bool bold, bool italic);
// A small bold letter whose right edge and baseline sit at the point.
void cornerLetter(QPainter &painter, const QColor &colour, const QString &letter,
                  const QPointF &point);

using TextInsets = std::array<std::pair<qreal, qreal>, 4>;
void textLines(QPainter &painter, const QColor &colour, const TextInsets &insets);

QPainterPath operandA();
QPainterPath operandB();
void booleanResult(QPainter &painter, const QColor &colour, const QPainterPath &result,
                   bool aStrong, bool bStrong, bool drawOperands);

// Turns the painter so that a head drawn pointing up points along the end
// of the path; the direction is taken from the point at `fromPercent`.
void arrowAtPathEnd(QPainter &painter, const QPainterPath &path, qreal fromPercent = 0.97);

void undoArrow(QPainter &painter, const QColor &colour, bool mirrored);
void padlock(QPainter &painter, const QColor &colour, bool locked);
void documentOutline(QPainter &painter, const QColor &colour);

enum class FileMotif { Vector, Box };
void fileDocument(QPainter &painter, const QColor &colour, FileMotif motif);

void alignBars(QPainter &painter, const QColor &colour, bool vertical, qreal position);

} // namespace Glyphs
