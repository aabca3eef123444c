#pragma once

#include <QString>

class QFont;
class QPainterPath;

// Adds the outline of a run of text with its baseline origin at (x, y), at a
// size in user units; anchor 0 start, 1 middle, 2 end. Returns the x where
// the next run starts.
double addSvgTextOutline(QPainterPath &path, double x, double y, const QFont &font,
                         const QString &text, double size, int anchor);
