#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QString>

struct DRW_MText;
struct DRW_Text;

// Glyph outlines of DXF TEXT and MTEXT entities, in drawing units with Y up,
// a text's height taken as its point size at every height.

// MTEXT's raw text with its formatting codes removed: "\P" becomes a line
// feed, "^I" a tab, "%%d" a degree sign, font and colour groups disappear.
QString stripMTextCodes(const QString &raw);

// Empty when the text is blank.
QPainterPath textEntityPath(const DRW_Text &text);
QPainterPath mtextEntityPath(const DRW_MText &mtext);
