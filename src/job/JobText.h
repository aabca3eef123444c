#pragma once

#include <QtGlobal>

class QPolygonF;
class QRectF;
class QString;
struct InfillSettings;
struct OutlineSettings;

// Writers of the machine's job text. Every character they write has a code
// from 0 to 127 and becomes one byte when the text is sent or stored. They
// append to the caller's string, so a whole block is built without a
// temporary string per number or per point. The forms never depend on the
// locale: no decimal comma, no grouping.
namespace JobText {

// The largest value of a seven-bit number (21 bits), and so of a job unit.
constexpr quint32 kN3Max = 2097151;
// Most points one contour record can count; longer polylines take several.
constexpr int kMaxRecordPoints = 2097151;
// The firmware's coordinate range in mm (job units 0 to kN3Max).
constexpr double kCoordinateMin = -10.0;
constexpr double kCoordinateMax = 20961.51;

// Fixed point with four or three decimals; exact halves round away from zero.
void appendF4(QString &out, double value);
void appendF3(QString &out, double value);
// Six significant digits, trailing zeros and point dropped, never an
// exponent: tiny magnitudes stay fixed point, values from 999999.5 up are
// written as the nearest whole number.
void appendG(QString &out, double value);
// Unsigned decimal; the form has no sign, so a negative value is written 0.
void appendU(QString &out, qint64 value);
// Three decimals, zero-padded on the left to eight characters after any
// minus sign; a longer number is written whole.
void appendZ8(QString &out, double value);
// Three characters of seven bits each, most significant first; only the low
// 21 bits of the value are written.
void appendN3(QString &out, quint32 value);

// trunc((mm + 10) x 100), held to 0..kN3Max (callers refuse coordinates
// outside the firmware range before they write them).
quint32 jobUnit(double mm);

// "H" and the closing move to the origin, "x0y0s20e".
void appendHomeCommand(QString &out);
void appendReturnCommand(QString &out);
// The "Q" that ends every block.
void appendBlockEnd(QString &out);

// Block headers, each closed by its "e". The cut header takes the speeds and
// powers of the outline settings and the length of the contour data that
// follows; the fill and raster headers take the infill settings, the raster
// header also the image's size in pixels.
void appendCutBlockHeader(QString &out, const QRectF &bounds, const OutlineSettings &outline,
                          int dataLength);
void appendFillBlockHeader(QString &out, const QRectF &bounds, const InfillSettings &infill);
void appendRasterBlockHeader(QString &out, const QRectF &sceneRect, int imageWidth,
                             int imageHeight, const InfillSettings &infill);

// Contour data of one polyline: "e00", the point count, then x and y of each
// point in job units. A polyline of more than kMaxRecordPoints points becomes
// several records, each after the first starting at the previous record's
// last point, so the path cut stays the same.
void appendContourRecords(QString &out, const QPolygonF &polyline);
// The number of characters appendContourRecords writes for the polyline.
int contourDataLength(const QPolygonF &polyline);

// Row header of a fill block: y and the engraved stretch relative to the
// block's top left corner, the speed and the length of the pairs after it.
void appendScanRowHeader(QString &out, double y, double xFrom, double xTo, int speed,
                         int pairsLength);
// One enter/leave pair of a scan row, absolute mm: 16 characters.
void appendSegmentPair(QString &out, double enterX, double leaveX);
// Row header of a raster block: the row index, the columns first to end
// (exclusive) and the speed; the pixel count is end minus first.
void appendPixelRowHeader(QString &out, int row, int firstColumn, int endColumn, int speed);
// One character a pixel: the grey value shifted right by one bit.
void appendPixelData(QString &out, const uchar *grey, int count);

} // namespace JobText
