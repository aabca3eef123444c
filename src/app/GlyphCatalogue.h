#pragma once

class QColor;
class QPainter;

namespace Glyphs {

// The drawing of one known id, on a painter already set up for the 24-unit
// grid with the default glyph pen and no brush.
void drawGlyph(QPainter &painter, int glyph, const QColor &colour);

} // namespace Glyphs
