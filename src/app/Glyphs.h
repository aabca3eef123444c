#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The program's icons: small drawings identified by a stable id (0-117),
// painted at run time in the caller's colour at any size and pixel density.
// Fourteen ids of the arrangement tools show embedded SVG artwork in pixmaps
// and icons; their painted forms stand in when the artwork is missing. No
// theme or setting is read: the caller passes every colour.
namespace Glyphs {

constexpr int glyphCount = 118;

// Paints the glyph so that its 24-unit design grid fills the rectangle; an
// unknown id paints nothing. The painter's state is left as it was.
void paint(QPainter &painter, int glyph, const QRectF &rect, const QColor &colour);

// A square transparent pixmap of the logical size at the application's
// device pixel ratio (or at the given ratio).
QPixmap pixmap(int glyph, const QColor &colour, int size);
QPixmap pixmap(int glyph, const QColor &colour, int size, qreal devicePixelRatio);

// An icon holding the one pixmap of `pixmap`; Qt derives the other modes.
QIcon icon(int glyph, const QColor &colour, int size);

// An icon whose hovered, selected and checked forms take the active colour
// and whose disabled form takes the disabled colour.
QIcon stateIcon(int glyph, const QColor &normal, const QColor &active, const QColor &disabled,
                int size);

// Absolute path of a PNG file of the glyph for a style sheet's image url at
// the given size in CSS pixels (the file holds it at twice that size). Files
// are written once per glyph, colour and size in a run, into the user's own
// cache folder; the path may contain blanks, so quote it in a style sheet.
QString glyphFile(int glyph, const QColor &colour, int size);

// The embedded artwork that stands in for the id, or an empty string.
QString svgResource(int glyph);

} // namespace Glyphs
