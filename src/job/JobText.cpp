/*
 * Writes the numbers, headers and data of the job text onto the end of the caller's string and
 * keeps nothing between calls. Numbers take shape in a stack buffer through formatFixed or
 * formatG, and the header writers join them with their field letters. Contour and pixel data
 * instead enlarge the string once and fill the new room through a pointer, so the reserved length
 * has to match what is written. Because a cut header carries the length of the data after it,
 * contourDataLength can work that out before any record exists.
 */
#include "job/JobText.h"

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"

#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace JobText {

namespace {

// Room for the longest fixed form of any double (309 integer digits, or
// about 330 decimals for the smallest magnitudes G writes in full).
constexpr int kBufferSize = 720;

// The text has no terminating zero; only the first length characters are valid.
struct NumberBuffer
{
    char text[kBufferSize];
    int length = 0;
};

void append(QString &out, const NumberBuffer &number)
{
    out.append(QLatin1String(number.text, number.length));
}

void appendLiteral(QString &out, const char *text)
{
    out.append(QLatin1String(text));
}

// The common case of formatFixed without the general conversion: the value
// scaled to units of the last decimal, when the product's rounding error
// cannot decide between the two neighbouring units. False leaves it to the
// exact conversion.
bool formatFixedQuickly(NumberBuffer &number, double value, int decimals)
{
    // These powers of ten are exact as doubles, so the product below is rounded just once.
    static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    const double magnitude = std::fabs(value);
    // The negated comparison also sends NaN to the general conversion. Below 1e9 the scaled value
    // stays under 1e13, where a double still resolves fractions well.
    if (decimals > 4 || !(magnitude < 1e9))
        return false;
    const double scaled = magnitude * kScales[decimals];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The product is off by at most scaled x 2^-53, so this margin is wide enough to catch every
    // doubtful case. 0.125 with two decimals scales to 12.5 and is left to the exact conversion.
    if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50 + 0x1p-60)
        return false;
    quint64 units = quint64(whole) + (fraction > 0.5 ? 1 : 0);

    char digits[24];
    int count = 0;
    // Digits come out last first. The second condition adds zeros until one digit stands before
    // the point: 0.05 with three decimals has 50 units, is stored as 0, 5, 0, 0 and reads 0.050.
    do {
        digits[count++] = char('0' + units % 10);
        units /= 10;
    } while (units != 0 || count <= decimals);
    char *to = number.text;
    // The sign follows the value and not the rounded digits, so -0.00001 with four decimals reads
    // -0.0000.
    if (value < 0.0)
        *to++ = '-';
    while (count > decimals)
        *to++ = digits[--count];
    if (decimals > 0) {
        *to++ = '.';
        while (count > 0)
            *to++ = digits[--count];
    }
    number.length = int(to - number.text);
    return true;
}

// Qt's fixed form: the exact value rounded to the given decimals, exact
// halves away from zero (std::to_chars would round them to even), and no
// sign on a zero.
void formatFixed(NumberBuffer &number, double value, int decimals)
{
    char *const begin = number.text;
    char *const end = number.text + kBufferSize;
    // Negative zero compares equal to zero, so this assignment removes its sign.
    if (value == 0.0)
        value = 0.0;
    if (formatFixedQuickly(number, value, decimals))
        return;
    if (std::isfinite(value)) {
        // With at most decimals + 1 binary fraction digits the decimal
        // expansion ends within decimals + 1 places, so writing one place
        // more is exact and shows whether the value is a half.
        const double scaled = std::ldexp(value, decimals + 1);
        // Every exact half passes this test. 0.125 with two decimals becomes 1 when scaled by 2^3,
        // is written as 0.125, and its final 5 marks the half.
        if (std::trunc(scaled) == scaled) {
            const char *last = std::to_chars(begin, end, value, std::chars_format::fixed,
                                             decimals + 1).ptr - 1;
            if (*last == '5') {
                // Cuts off the 5, and the digits left are then raised by one unit: 0.125 is cut to
                // 0.12 and becomes 0.13.
                int length = int(last - begin);
                if (decimals == 0)
                    --length; // the point
                int i = length - 1;
                // Carries from the right: a nine turns to zero and passes the carry on, the point
                // is skipped, and the first other digit takes the carry and ends the loop.
                for (; i >= 0 && begin[i] != '-'; --i) {
                    if (begin[i] == '.')
                        continue;
                    if (begin[i] != '9') {
                        ++begin[i];
                        break;
                    }
                    begin[i] = '0';
                }
                // With all digits nines, a 1 is inserted behind any sign: -9.5 without decimals
                // goes from -9 through -0 to -10.
                if (i < 0 || begin[i] == '-') { // carried past the first digit
                    const int sign = begin[0] == '-' ? 1 : 0;
                    std::memmove(begin + sign + 1, begin + sign, size_t(length - sign));
                    begin[sign] = '1';
                    ++length;
                }
                number.length = length;
                return;
            }
        }
    }
    number.length = int(std::to_chars(begin, end, value, std::chars_format::fixed, decimals).ptr
                        - begin);
}

void formatG(NumberBuffer &number, double value)
{
    // Zero has no leading digit to take an exponent from, so it is written directly.
    if (value == 0.0) {
        number.text[0] = '0';
        number.length = 1;
        return;
    }
    if (!std::isfinite(value)) {
        number.length = int(std::to_chars(number.text, number.text + kBufferSize, value).ptr
                            - number.text);
        return;
    }
    const double magnitude = std::fabs(value);
    // Everything that six significant digits would put in exponent form from
    // the top: whole numbers keep the header free of an "e".
    if (magnitude >= 999999.5) {
        formatFixed(number, value, 0);
        return;
    }
    // Scientific form with five decimals gives the exponent after rounding to six digits, so a
    // carry is already counted: 99.99996 becomes 1.00000e+02.
    char scientific[32];
    const char *const sciEnd = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                       std::chars_format::scientific, 5).ptr;
    const char *exponentText = std::find(static_cast<const char *>(scientific), sciEnd, 'e') + 1;
    // std::from_chars accepts a minus sign but no plus.
    if (exponentText < sciEnd && *exponentText == '+')
        ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, sciEnd, exponent);
    // The exponent is at most 5 here, so the number of decimals is never negative. 123.456 has
    // exponent 2 and gets three decimals; 0.05 has exponent -2 and gets seven, which leaves
    // 0.0500000 to be trimmed.
    formatFixed(number, value, 5 - exponent);
    const char *point = static_cast<const char *>(std::memchr(number.text, '.', size_t(number.length)));
    // Without a point the trailing zeros belong to the whole number; trimming would turn 120000
    // into 12.
    if (!point)
        return;
    while (number.text[number.length - 1] == '0')
        --number.length;
    if (number.text[number.length - 1] == '.')
        --number.length;
}

void appendFixed(QString &out, double value, int decimals)
{
    NumberBuffer number;
    formatFixed(number, value, decimals);
    append(out, number);
}

// The speed and data length that close both kinds of row header.
void appendRowEnd(QString &out, int speed, qint64 dataLength)
{
    out.append(QLatin1Char('s'));
    appendU(out, speed);
    out.append(QLatin1Char('l'));
    appendU(out, dataLength);
    out.append(QLatin1Char('e'));
}

// The first six fields, alike in every block header.
void appendBlockStart(QString &out, char letter, const QRectF &rect, double travelSpeed,
                      double workSpeed)
{
    // The letters y and s each occur twice, so a field is known by its place and the order must
    // stay.
    out.append(QLatin1Char(letter));
    appendF4(out, rect.x());
    out.append(QLatin1Char('y'));
    appendF4(out, rect.y());
    out.append(QLatin1Char('s'));
    appendG(out, travelSpeed);
    out.append(QLatin1Char('x'));
    appendF4(out, rect.width());
    out.append(QLatin1Char('y'));
    appendF4(out, rect.height());
    out.append(QLatin1Char('s'));
    appendG(out, workSpeed);
}

// Common body of the fill and raster headers. After the size in mm, a raster block gives its size
// in pixels, while a fill block repeats the mm.
void appendEngraveHeader(QString &out, const QRectF &rect, const InfillSettings &infill,
                         int imageWidth, int imageHeight, bool raster)
{
    appendBlockStart(out, 'I', rect, infill.infillTravelSpeed, infill.engraveSpeed);
    out.append(QLatin1Char('x'));
    if (raster)
        appendU(out, imageWidth);
    else
        appendF4(out, rect.width());
    out.append(QLatin1Char('y'));
    if (raster)
        appendU(out, imageHeight);
    else
        appendF4(out, rect.height());
    out.append(QLatin1Char('p'));
    appendU(out, infill.dotTime);
    out.append(QLatin1Char('P'));
    appendG(out, infill.infillPower);
    out.append(QLatin1Char('i'));
    appendU(out, raster ? imageHeight : 0);
    out.append(QLatin1Char('o'));
    // The setting is recoded: 0 is written as 2, any other value as 0.
    appendU(out, infill.airAssist == 0 ? 2 : 0);
    out.append(QLatin1Char('b'));
    appendU(out, infill.bandSelection);
    out.append(QLatin1Char('d'));
    appendU(out, infill.drawPattern % 3);
    out.append(QLatin1Char('r'));
    appendF3(out, infill.reverseOffset);
    out.append(QLatin1Char('e'));
}

// Moves the caller's pointer on by three characters. 1000 is 7 x 128 + 104 and gives the codes 0,
// 7, 104.
inline void putN3(QChar *&to, quint32 value)
{
    *to++ = QChar(ushort((value >> 14) & 127));
    *to++ = QChar(ushort((value >> 7) & 127));
    *to++ = QChar(ushort(value & 127));
}

// Writes the record of points [first, first + count) into its reserved room.
QChar *putRecord(QChar *to, const QPointF *first, int count)
{
    *to++ = QLatin1Char('e');
    *to++ = QLatin1Char('0');
    *to++ = QLatin1Char('0');
    // The count fits its three characters because a record's point limit equals the largest 21-bit
    // number.
    putN3(to, quint32(count));
    for (const QPointF *p = first, *last = first + count; p != last; ++p) {
        putN3(to, jobUnit(p->x()));
        putN3(to, jobUnit(p->y()));
    }
    return to;
}

// Must agree with the loop in appendContourRecords, as the reserved room depends on it. One point
// above the limit gives 1 + 2097150 / 2097150, so two records.
int recordCount(int pointCount)
{
    if (pointCount <= kMaxRecordPoints)
        return 1;
    // Every record after the first repeats one point and adds up to
    // kMaxRecordPoints - 1 new ones.
    const int rest = pointCount - kMaxRecordPoints;
    return 1 + (rest + kMaxRecordPoints - 2) / (kMaxRecordPoints - 1);
}

} // namespace

void appendF4(QString &out, double value) { appendFixed(out, value, 4); }
void appendF3(QString &out, double value) { appendFixed(out, value, 3); }

void appendG(QString &out, double value)
{
    NumberBuffer number;
    formatG(number, value);
    append(out, number);
}

void appendU(QString &out, qint64 value)
{
    char text[24];
    const char *end = std::to_chars(text, text + sizeof text, std::max<qint64>(value, 0)).ptr;
    out.append(QLatin1String(text, int(end - text)));
}

void appendZ8(QString &out, double value)
{
    NumberBuffer number;
    formatFixed(number, value, 3);
    // The width of eight includes a minus sign, and the zeros go behind it: -1.5 is first -1.500,
    // then -001.500.
    const int padding = 8 - number.length;
    if (padding > 0) {
        const int sign = number.text[0] == '-' ? 1 : 0;
        std::memmove(number.text + sign + padding, number.text + sign, size_t(number.length - sign));
        std::memset(number.text + sign, '0', size_t(padding));
        number.length = 8;
    }
    append(out, number);
}

void appendN3(QString &out, quint32 value)
{
    const int start = out.size();
    out.resize(start + 3);
    // Taken after the resize, which may move the characters to new memory.
    QChar *to = out.data() + start;
    putN3(to, value);
}

quint32 jobUnit(double mm)
{
    // The offset of 10 mm makes the lowest coordinate unit 0: -10 gives 0, 0 gives 1000 and 12.5
    // gives 2250.
    const double units = std::trunc((mm + 10.0) * 100.0);
    if (!(units > 0.0)) // NaN included
        return 0;
    // Both limits are checked before the cast, since converting a double outside the target's
    // range is undefined.
    if (units >= double(kN3Max))
        return kN3Max;
    return quint32(units);
}

void appendHomeCommand(QString &out) { out.append(QLatin1Char('H')); }
void appendReturnCommand(QString &out) { appendLiteral(out, "x0y0s20e"); }
void appendBlockEnd(QString &out) { out.append(QLatin1Char('Q')); }

void appendCutBlockHeader(QString &out, const QRectF &bounds, const OutlineSettings &outline,
                          int dataLength)
{
    appendBlockStart(out, 'O', bounds, outline.outlineTravelSpeed, outline.cutSpeed);
    appendLiteral(out, "x100y100p");
    appendG(out, outline.minPower);
    out.append(QLatin1Char('P'));
    appendG(out, outline.maxPower);
    appendLiteral(out, "i1o");
    // Has to equal the number of contour characters that follow, the sum of contourDataLength over
    // the block's polylines.
    appendU(out, dataLength);
    appendLiteral(out, "b0d0r0e");
}

void appendFillBlockHeader(QString &out, const QRectF &bounds, const InfillSettings &infill)
{
    // The zero image size is not read, because the last argument selects the fill form.
    appendEngraveHeader(out, bounds, infill, 0, 0, false);
}

void appendRasterBlockHeader(QString &out, const QRectF &sceneRect, int imageWidth,
                             int imageHeight, const InfillSettings &infill)
{
    appendEngraveHeader(out, sceneRect, infill, imageWidth, imageHeight, true);
}

int contourDataLength(const QPolygonF &polyline)
{
    // Five points take one record and 6 + 30 = 36 characters. An empty polyline still counts one
    // record of 6 characters, just as appendContourRecords writes it.
    const int records = recordCount(polyline.size());
    // Each record: "e00" and the count, then 6 characters a point; records
    // after the first repeat one point.
    return 6 * records + 6 * (polyline.size() + records - 1);
}

void appendContourRecords(QString &out, const QPolygonF &polyline)
{
    const int start = out.size();
    out.resize(start + contourDataLength(polyline));
    QChar *to = out.data() + start;
    const QPointF *points = polyline.constData();
    const int pointCount = polyline.size();
    int first = 0;
    for (;;) {
        const int count = std::min(kMaxRecordPoints, pointCount - first);
        to = putRecord(to, points + first, count);
        if (first + count >= pointCount)
            break;
        // Steps back onto the last point written. The check above has ensured that at least one
        // new point remains, so the next record holds two or more.
        first += count - 1;
    }
}

void appendScanRowHeader(QString &out, double y, double xFrom, double xTo, int speed,
                         int pairsLength)
{
    out.append(QLatin1Char('y'));
    appendF4(out, y);
    out.append(QLatin1Char('x'));
    appendF4(out, xFrom);
    out.append(QLatin1Char('x'));
    appendF4(out, xTo);
    appendRowEnd(out, speed, pairsLength);
}

void appendSegmentPair(QString &out, double enterX, double leaveX)
{
    appendZ8(out, enterX);
    appendZ8(out, leaveX);
}

void appendPixelRowHeader(QString &out, int row, int firstColumn, int endColumn, int speed)
{
    out.append(QLatin1Char('y'));
    appendF4(out, row);
    out.append(QLatin1Char('x'));
    appendU(out, firstColumn);
    out.append(QLatin1Char('x'));
    appendU(out, endColumn);
    // Widened before subtracting so that the difference cannot overflow an int; columns 10 to 110
    // give 100.
    appendRowEnd(out, speed, qint64(endColumn) - firstColumn);
}

void appendPixelData(QString &out, const uchar *grey, int count)
{
    if (count <= 0)
        return;
    const int start = out.size();
    out.resize(start + count);
    QChar *to = out.data() + start;
    // Halving brings 0 to 255 into the seven-bit range: 200 becomes 100 and 255 becomes 127.
    for (const uchar *g = grey, *last = grey + count; g != last; ++g)
        *to++ = QChar(ushort(*g >> 1));
}

} // namespace JobText
