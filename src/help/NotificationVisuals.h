#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The severities' colours (a value outside 0-4 takes Info's) and the bell
// glyph, shared by the notification widgets and the user guide.
QColor severityAccent(int severity);
QColor severityFill(int severity);
QColor severityBorder(int severity);
// Paints the bell, drawn on a 24-unit grid, into the target; the painter's
// state is left as it was.
void drawBellGlyph(QPainter *painter, const QRectF &target, const QColor &colour);
