#pragma once

#include "io/ExportPath.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QPolygonF>

class QString;
class QTextStream;

// The polylines of a DXF export, scene millimetres until framed.
struct DxfExportOutlines
{
    QList<QPolygonF> cut;     // united and ordered, then the network outlines as drawn
    QList<QPolygonF> engrave; // united and ordered
};

// Every polyline counts as closed: united under the even-odd rule, then put
// into travel order from the origin, inner outlines first. The input comes
// back unchanged when the union is empty.
QList<QPolygonF> uniteAndOrderOutlines(const QList<QPolygonF> &polylines);

// Cut lines keep their ends: only the closed polylines are united (kept as
// they are when the union is empty), the open ones follow unchanged, and
// the whole list is put into travel order.
QList<QPolygonF> uniteAndOrderCutOutlines(const QList<QPolygonF> &polylines);

// Flattens the paths by role: outlines (and paths without a role) to cut,
// fills to engrave, united and ordered.
DxfExportOutlines prepareDxfOutlines(const QList<ExportPath> &paths);

// Moves every point by the offset, then turns y upwards within the height.
void flipToDxfCoordinates(const QPointF &offset, double height, QList<QPolygonF> &polylines);

// Puts the artwork's bottom-left corner on the origin, y pointing up.
void frameDxfOutlines(DxfExportOutlines &outlines);

// One LWPOLYLINE; nothing for fewer than two distinct points.
void writeDxfPolyline(QTextStream &stream, const QPolygonF &polyline, const QString &layer, int colour);

// The whole R14 file: header, the layers "cut" and "engrave", the entities.
QByteArray dxfExportDocument(const DxfExportOutlines &outlines);
