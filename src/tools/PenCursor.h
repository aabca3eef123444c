#pragma once

class QCursor;

// The pen's mouse cursors: glyph 0 a pen nib, 1 an arrow, 2 a paint bucket,
// each with one of the badges 0 to 8 at its lower right (0 none, 1 asterisk,
// 2 circle, 3 plus, 4 caret, 5 ring and line, 6 slash, 7 curve, 8 square).
// 32 x 32 pixels; drawn once per glyph and badge and kept until the program
// ends.
QCursor penCursor(int glyph, int badge);
