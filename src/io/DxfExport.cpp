/*
 * Turns export paths into the text of a DXF file in three steps: prepareDxfOutlines flattens and
 * sorts them into cut and engrave polylines, frameDxfOutlines moves and flips these in place, and
 * dxfExportDocument writes them out. The steps share one DxfExportOutlines but do not call each
 * other, so a caller has to run them in this order. Written without framing, the points would
 * still be scene coordinates with y pointing down.
 */
#include "io/DxfExport.h"

#include "geometry/HV_Clipper.h"
#include "geometry/PathFlattening.h"
#include "geometry/PolylineUtils.h"
#include "geometry/TravelOrdering.h"

#include <QRectF>
#include <QString>
#include <QTextStream>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// What QTextStream's default double output writes (6 significant digits,
// shortest of fixed and exponent form, "nan", "inf"), without its per-number
// locale formatting: a large export writes millions of them.
void appendStreamDouble(std::string &text, double value)
{
    if (value == 0.0) { // the stream drops the sign of zero
        text += '0';
        return;
    }
    if (std::isnan(value)) { // and of NaN
        text += "nan";
        return;
    }
    // With six significant digits the longest result is 13 characters, as in -1.23457e-300, so the
    // buffer cannot run short and the error code needs no check. 1234567 comes out as 1.23457e+06.
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    text.append(digits, result.ptr);
}

QList<QPolygonF> orderedOrAsIs(const QList<QPolygonF> &polylines)
{
    // An empty answer means no order was found; the polylines then go out as they came instead of
    // being lost.
    const QList<QPolygonF> ordered = getOrderedPolygons1(polylines, {}, true);
    return ordered.isEmpty() ? polylines : ordered;
}

bool isClosedPolyline(const QPolygonF &polyline)
{
    return !polyline.isEmpty() && pointsEqual(polyline.first(), polyline.last());
}

// Header, layer table and the start of the entities, group code and value
// on lines of their own.
const char dxfPrologue[] =
    "0\nSECTION\n2\nHEADER\n"
    "9\n$ACADVER\n1\nAC1014\n"
    "9\n$INSUNITS\n70\n4\n"
    "9\n$MEASUREMENT\n70\n1\n"
    "0\nENDSEC\n"
    "0\nSECTION\n2\nTABLES\n"
    "0\nTABLE\n2\nLAYER\n70\n2\n"
    "0\nLAYER\n2\ncut\n70\n0\n62\n1\n6\nCONTINUOUS\n"
    "0\nLAYER\n2\nengrave\n70\n0\n62\n3\n6\nCONTINUOUS\n"
    "0\nENDTAB\n"
    "0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n";

} // namespace

QList<QPolygonF> uniteAndOrderOutlines(const QList<QPolygonF> &polylines)
{
    if (polylines.isEmpty())
        return polylines;
    QList<QPolygonF> united = HV_Clipper().uniteEvenOdd(polylines);
    if (united.isEmpty())
        united = polylines;
    return orderedOrAsIs(united);
}

QList<QPolygonF> uniteAndOrderCutOutlines(const QList<QPolygonF> &polylines)
{
    if (polylines.isEmpty())
        return polylines;
    QList<QPolygonF> closed;
    QList<QPolygonF> open;
    for (const QPolygonF &polyline : polylines)
        (isClosedPolyline(polyline) ? closed : open).append(polyline);
    QList<QPolygonF> outlines;
    if (!closed.isEmpty()) {
        outlines = HV_Clipper().uniteEvenOdd(closed);
        if (outlines.isEmpty())
            outlines = closed;
    }
    // Open lines join after the union but before the ordering, so they are not forced shut yet
    // still get a place in the travel order.
    outlines += open;
    return orderedOrAsIs(outlines);
}

DxfExportOutlines prepareDxfOutlines(const QList<ExportPath> &paths)
{
    QList<QPolygonF> cut;
    QList<QPolygonF> network;
    QList<QPolygonF> engrave;
    for (const ExportPath &exportPath : paths) {
        const QList<QPolygonF> polylines = flattenPathAdaptive(exportPath.path);
        // Bit 2 stands for cut and bit 1 for engrave. Flags 3 put the path in both lists; flags 0
        // put it in cut, so a path without a role is not dropped.
        if ((exportPath.renderFlags & 2) || !(exportPath.renderFlags & 3))
            (exportPath.networkOutline ? network : cut) += polylines;
        if (exportPath.renderFlags & 1)
            engrave += polylines;
    }
    DxfExportOutlines outlines;
    outlines.cut = uniteAndOrderCutOutlines(cut) + network;
    outlines.engrave = uniteAndOrderOutlines(engrave);
    return outlines;
}

void flipToDxfCoordinates(const QPointF &offset, double height, QList<QPolygonF> &polylines)
{
    for (QPolygonF &polyline : polylines) {
        for (QPointF &point : polyline) {
            point += offset;
            // The offset must come first, because the height is measured from the moved top edge.
            // With offset (-10, -20) and height 50, (10, 20) becomes (0, 50) and (10, 70) becomes
            // (0, 0).
            point.setY(height - point.y());
        }
    }
}

void frameDxfOutlines(DxfExportOutlines &outlines)
{
    // Cut and engrave share one frame, which keeps them in register. A null QRectF adds nothing to
    // a union, so this start value does not pull the frame towards the scene's origin.
    QRectF frame;
    for (const QPolygonF &polyline : qAsConst(outlines.cut))
        frame = frame | polyline.boundingRect();
    for (const QPolygonF &polyline : qAsConst(outlines.engrave))
        frame = frame | polyline.boundingRect();
    const QPointF offset(-frame.left(), -frame.top());
    flipToDxfCoordinates(offset, frame.height(), outlines.cut);
    flipToDxfCoordinates(offset, frame.height(), outlines.engrave);
}

void writeDxfPolyline(QTextStream &stream, const QPolygonF &polyline, const QString &layer, int colour)
{
    if (polyline.isEmpty())
        return;
    const bool closed = isClosedPolyline(polyline);
    // The repeated end point of a closed polyline is replaced by the closed flag: a square held as
    // five points is written as four vertices with 70 set to 1.
    const int count = closed ? polyline.size() - 1 : polyline.size();
    if (count < 2)
        return;
    // R14 readers insist on the polyline's own subclass marker before its
    // vertex count; without it strict ones refuse the whole file.
    stream << "0\nLWPOLYLINE\n8\n" << layer << "\n62\n" << colour
           << "\n100\nAcDbEntity\n100\nAcDbPolyline\n90\n" << count << "\n70\n" << (closed ? 1 : 0) << '\n';
    std::string vertices;
    vertices.reserve(size_t(count) * 32);
    for (int i = 0; i < count; ++i) {
        vertices += "10\n";
        appendStreamDouble(vertices, polyline.at(i).x());
        vertices += "\n20\n";
        appendStreamDouble(vertices, polyline.at(i).y());
        vertices += '\n';
    }
    stream << QLatin1String(vertices.data(), int(vertices.size()));
}

QByteArray dxfExportDocument(const DxfExportOutlines &outlines)
{
    QByteArray bytes;
    {
        // QTextStream buffers its output; the inner scope destroys it, and so flushes it into the
        // array, before the bytes are returned.
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        stream << dxfPrologue;
        const QString cut = QStringLiteral("cut");
        const QString engrave = QStringLiteral("engrave");
        // Layer names and colour numbers here must agree with the layer table in dxfPrologue: cut
        // with 1, engrave with 3.
        for (const QPolygonF &polyline : outlines.cut)
            writeDxfPolyline(stream, polyline, cut, 1);
        for (const QPolygonF &polyline : outlines.engrave)
            writeDxfPolyline(stream, polyline, engrave, 3);
        stream << "0\nENDSEC\n0\nEOF\n";
    }
    return bytes;
}
