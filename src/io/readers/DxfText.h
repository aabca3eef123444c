#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QString>

struct DRW_MText;
struct DRW_Text;

// Glyph outlines of DXF TEXT and MTEXT entities, in drawing units with Y up.

// MTEXT's raw text with its formatting codes removed: "\P" becomes a line
// feed, "^I" a tab, "%%d" a degree sign, font and colour groups disappear.
QString stripMTextCodes(const QString &raw);

// The path scaled by factor about the point; unchanged for a factor of 1.
QPainterPath scaleAboutPoint(const QPainterPath &path, const QPointF &point, double factor);

// Empty when the text is blank.
QPainterPath textEntityPath(const DRW_Text &text);
QPainterPath mtextEntityPath(const DRW_MText &mtext);
