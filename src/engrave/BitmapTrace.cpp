/*
 * Turns a picture into filled outlines: its dark pixels are packed into a 1-bit bitmap, potrace
 * runs on that, and the curves become painter paths. traceImage takes one of three ways there.
 * Large 1-bit pictures are packed straight from their bits, other large ones go through grey, and
 * small ones are enlarged and blurred twice first. The bitmap's margin is taken off right after
 * potrace, then any enlargement is scaled back, and last the frames are dropped. That order
 * matters, because the frame test compares outlines with the picture's own size.
 */
#include "engrave/BitmapTrace.h"

#include "engrave/EngravePipeline.h"

#include <QPolygonF>
#include <QTransform>

#include <potracelib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Background pixels around the picture, so that ink touching a border still
// gets a closed outline.
constexpr int bitmapMargin = 2;

// potrace's bitmap together with the words it points to.
struct TraceBitmap
{
    // bitmap.map points into words. Moving the struct keeps that pointer good, since the vector's
    // storage moves along, but a copy would still point at the words of its source.
    potrace_bitmap_t bitmap{};
    std::vector<potrace_word> words;
};

constexpr int wordBits = int(sizeof(potrace_word) * CHAR_BIT);

// All background, the margin included, for a picture of the given size.
TraceBitmap emptyTraceBitmap(const QSize &size)
{
    TraceBitmap trace;
    trace.bitmap.w = size.width() + 2 * bitmapMargin;
    trace.bitmap.h = size.height() + 2 * bitmapMargin;
    // Words per line, rounded up: with 64-bit words a picture 100 pixels wide makes a bitmap of
    // 104, and (104 + 63) / 64 gives 2.
    trace.bitmap.dy = (trace.bitmap.w + wordBits - 1) / wordBits;
    trace.words.assign(size_t(trace.bitmap.dy) * size_t(trace.bitmap.h), 0);
    trace.bitmap.map = trace.words.data();
    return trace;
}

TraceBitmap makeTraceBitmap(const QImage &grey, int cutOff)
{
    TraceBitmap trace = emptyTraceBitmap(grey.size());
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        // Rows are stored without a flip, so potrace's y coordinates come out as picture rows
        // counted downward.
        potrace_word *line = trace.words.data() + size_t(y + bitmapMargin) * trace.bitmap.dy;
        for (int x = 0; x < width; ++x) {
            if (row[x] >= cutOff)
                continue;
            const int bx = x + bitmapMargin;
            // The leftmost pixel is the highest bit of its word: picture column 0 is bx 2 and sets
            // bit 61 of a 64-bit word. The 1 is widened first, as an int could not be shifted that
            // far.
            line[bx / wordBits] |= potrace_word(1) << (wordBits - 1 - bx % wordBits);
        }
    }
    return trace;
}

// Whether a 1-bit picture can fill the trace bitmap straight from its rows:
// with both colour-table entries there, each bit's ink is one lookup.
bool tracesFromBits(const QImage &picture)
{
    return (picture.format() == QImage::Format_Mono || picture.format() == QImage::Format_MonoLSB)
        && picture.colorCount() == 2;
}

// The trace bitmap of a 1-bit picture. Ink is decided per colour-table entry
// exactly as for the grey picture: each entry's grey, by the same conversion
// (alpha painted on white), against the cut-off.
TraceBitmap makeTraceBitmapFromBits(const QImage &picture, int cutOff)
{
    QImage entries(2, 1, picture.format());
    entries.setColorTable(picture.colorTable());
    entries.setPixel(0, 0, 0);
    entries.setPixel(1, 0, 1);
    const QImage entryGrey = traceGrayscale(entries);
    const bool ink[2] = {entryGrey.constScanLine(0)[0] < cutOff, entryGrey.constScanLine(0)[1] < cutOff};

    constexpr int wordBytes = int(sizeof(potrace_word));
    TraceBitmap trace = emptyTraceBitmap(picture.size());
    if (!ink[0] && !ink[1])
        return trace;

    // Each byte as ink bits, most significant bit first (the bitmap's order).
    uchar inkOf[256];
    for (int b = 0; b < 256; ++b) {
        int bits = 0;
        for (int k = 0; k < 8; ++k) {
            // Format_Mono has its leftmost pixel in the top bit, Format_MonoLSB in the lowest.
            // With only entry 1 as ink, the MonoLSB byte 0x01 therefore becomes 0x80.
            const int index = picture.format() == QImage::Format_Mono ? (b >> (7 - k)) & 1 : (b >> k) & 1;
            bits |= ink[index] ? 0x80 >> k : 0;
        }
        inkOf[b] = uchar(bits);
    }
    const int width = picture.width();
    const int fullBytes = width / 8;
    const int lastBits = width % 8;
    // The margin shifts every row right by two bits.
    std::vector<uchar> row(size_t(trace.bitmap.dy) * wordBytes, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *bits = picture.constScanLine(y);
        uchar carry = 0;
        int k = 0;
        for (; k < fullBytes; ++k) {
            const uchar b = inkOf[bits[k]];
            // The two bits pushed out on the right begin the next byte: a first byte of 0xFF
            // writes 0x3F and carries 0xC0.
            row[size_t(k)] = uchar(carry | (b >> bitmapMargin));
            carry = uchar(b << (8 - bitmapMargin));
        }
        if (lastBits > 0) {
            // Bits past the picture's width are padding and must not become ink. The mask is
            // applied after the lookup, where both formats have the same bit order; for a width of
            // 10 it keeps the top two bits.
            const uchar b = uchar(inkOf[bits[k]] & (0xFF << (8 - lastBits)));
            row[size_t(k)] = uchar(carry | (b >> bitmapMargin));
            carry = uchar(b << (8 - bitmapMargin));
            ++k;
        }
        // Where the row has no byte left, the carry is zero anyway: with 64-bit words a width of
        // 60 fills all 8 bytes, and the last of them has its four low bits empty.
        if (k < int(row.size()))
            row[size_t(k)] = carry;
        potrace_word *line = trace.words.data() + size_t(y + bitmapMargin) * trace.bitmap.dy;
        for (int w = 0; w < trace.bitmap.dy; ++w) {
            // Joined by value, first byte highest, so that the word is the same on little-endian
            // and big-endian machines.
            potrace_word word = 0;
            for (int i = 0; i < wordBytes; ++i)
                word = (word << 8) | row[size_t(w * wordBytes + i)];
            line[w] = word;
        }
    }
    return trace;
}

QPointF toPoint(const potrace_dpoint_t &p)
{
    return QPointF(p.x, p.y);
}

// The curve is closed by its last segment, which ends where it starts.
QPainterPath curveToPath(const potrace_curve_t &curve)
{
    QPainterPath path;
    if (curve.n <= 0)
        return path;
    path.moveTo(toPoint(curve.c[curve.n - 1][2]));
    for (int i = 0; i < curve.n; ++i) {
        const potrace_dpoint_t *c = curve.c[i];
        if (curve.tag[i] == POTRACE_CURVETO) {
            path.cubicTo(toPoint(c[0]), toPoint(c[1]), toPoint(c[2]));
        } else {
            // A corner segment has its vertex in c[1] and its end in c[2]; potrace leaves c[0]
            // unused.
            path.lineTo(toPoint(c[1]));
            path.lineTo(toPoint(c[2]));
        }
    }
    return path;
}

QList<QPainterPath> holePaths(const potrace_path_t *path)
{
    QList<QPainterPath> holes;
    for (const potrace_path_t *child = path->childlist; child; child = child->sibling) {
        if (child->sign == '-')
            holes.append(curveToPath(child->curve));
    }
    return holes;
}

TracedShape tracedShapeFromPath(const potrace_path_t *path)
{
    TracedShape shape;
    shape.outline = curveToPath(path->curve);
    shape.holes = holePaths(path);
    return shape;
}

QList<TracedShape> collectTracedShapes(const potrace_path_t *list)
{
    QList<TracedShape> shapes;
    // next runs through all the paths potrace found, nested ones included, so an island inside a
    // hole becomes a shape of its own. Paths with a minus sign are skipped here because holePaths
    // collects them with the outline around them.
    for (const potrace_path_t *path = list; path; path = path->next) {
        if (path->sign == '+')
            shapes.append(tracedShapeFromPath(path));
    }
    return shapes;
}

void mapShapes(QList<TracedShape> &shapes, const QTransform &transform)
{
    for (TracedShape &shape : shapes) {
        shape.outline = transform.map(shape.outline);
        for (QPainterPath &hole : shape.holes)
            hole = transform.map(hole);
    }
}

// The area whichever way the polygon runs; the modulo closes it from the last point to the first.
// A 4 x 3 rectangle sums to 24 and gives 12, an empty polygon 0.
double shoelaceArea(const QPolygonF &polygon)
{
    double twice = 0.0;
    const int n = polygon.size();
    for (int i = 0; i < n; ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % n);
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2.0;
}

// potrace's objects have to go back through its own free functions; with these deleters unique_ptr
// does that on every return.
struct PotraceStateDeleter
{
    void operator()(potrace_state_t *state) const { potrace_state_free(state); }
};

struct PotraceParamDeleter
{
    void operator()(potrace_param_t *param) const { potrace_param_free(param); }
};

// One pass over the picture with a 3-pixel window; step is 1 along rows and
// the line length across them.
void sum3(const uchar *src, uchar *dst, int count, ptrdiff_t step)
{
    // The end pixels stand in for their missing neighbours: 10, 20, 40 starts with (10 + 10 + 20)
    // / 3 = 13. src and dst must be different buffers, or before would read a value already
    // blurred.
    for (int i = 0; i < count; ++i) {
        const int before = src[std::max(i - 1, 0) * step];
        const int after = src[std::min(i + 1, count - 1) * step];
        dst[i * step] = uchar((before + src[i * step] + after) / 3);
    }
}

} // namespace

QImage traceGrayscale(const QImage &picture)
{
    // The engraving pipeline's conversion, so that tracing sees exactly the
    // tones that engraving and the previews see.
    return toGrayscale8(picture);
}

QImage boxBlur3(const QImage &grey)
{
    const QImage source = traceGrayscale(grey);
    if (source.isNull())
        return source;
    const int width = source.width();
    const int height = source.height();
    QImage horizontal(source.size(), QImage::Format_Grayscale8);
    QImage result(source.size(), QImage::Format_Grayscale8);
    if (horizontal.isNull() || result.isNull())
        return QImage();
    for (int y = 0; y < height; ++y)
        sum3(source.constScanLine(y), horizontal.scanLine(y), width, 1);
    // The two pictures share size and format and so their line length, which lets one step serve
    // both the reads and the writes.
    const ptrdiff_t lineStep = horizontal.bytesPerLine();
    for (int x = 0; x < width; ++x)
        sum3(horizontal.constBits() + x, result.bits() + x, height, lineStep);
    return result;
}

int autoTraceThreshold(const QImage &picture)
{
    constexpr int fallback = 127;
    const QImage grey = traceGrayscale(picture);
    if (grey.isNull())
        return fallback;
    const int width = grey.width();
    const int height = grey.height();

    qint64 bright = 0;
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < width; ++x)
            bright += row[x] > 239;
    }
    // Fewer than half of the pixels are lighter than 239: not a mostly light picture. Doubling the
    // count avoids a fraction, and 64 bits keep the pixel count from overflowing.
    if (bright * 2 < qint64(width) * height)
        return fallback;

    // Flat dark pixels: their tone is a fill, not the anti-aliased edge of one.
    qint64 histogram[16] = {};
    qint64 flat = 0;
    for (int y = 1; y + 1 < height; ++y) {
        const uchar *up = grey.constScanLine(y - 1);
        const uchar *row = grey.constScanLine(y);
        const uchar *down = grey.constScanLine(y + 1);
        for (int x = 1; x + 1 < width; ++x) {
            const int p = row[x];
            if (p >= 240)
                continue;
            // A step of more than 12 to one of the four neighbours marks an edge pixel. The loops
            // leave out the outermost pixels, which lack a neighbour.
            if (std::abs(p - row[x - 1]) > 12 || std::abs(p - row[x + 1]) > 12
                || std::abs(p - up[x]) > 12 || std::abs(p - down[x]) > 12)
                continue;
            ++histogram[p / 16];
            ++flat;
        }
    }
    if (flat == 0)
        return fallback;
    // Searched from light to dark; the first bin with at least 3 percent of the flat pixels
    // decides. Bin 6, tones 96 to 111, gives 8 * 6 + 131 = 179, and bins 11 to 14 give 215. Bin 15
    // stays empty, as tones from 240 up were skipped.
    for (int k = 14; k >= 0; --k) {
        if (histogram[k] * 100 >= flat * 3)
            return k >= 11 ? 215 : 8 * k + 131;
    }
    return fallback;
}

int traceUpscaleFactor(const QSize &size)
{
    const int longer = std::max({size.width(), size.height(), 1});
    // 2000 / longer rounded up: 2000 gives 1, 1999 and 1000 give 2, and 999 gives 3, where the cap
    // below takes hold. The 1 in the maximum prevents a division by zero for an empty size.
    const int factor = (longer + 1999) / longer;
    return std::min(factor, 3);
}

double traceTurdSize(int factor)
{
    // The speckle size is an area and grows with the square of the factor: 5.6 at 2 and 12.6 at 3,
    // which traceBitmap cuts to 5 and 12.
    return factor <= 1 ? 2.0 : 1.4 * factor * factor;
}

namespace {

QList<TracedShape> traceBitmap(const TraceBitmap &trace, double alphamax, double opttolerance, double turdsize)
{
    const std::unique_ptr<potrace_param_t, PotraceParamDeleter> param(potrace_param_default());
    if (!param)
        return {};
    param->turdsize = int(turdsize);
    param->alphamax = alphamax;
    param->opttolerance = opttolerance;

    const std::unique_ptr<potrace_state_t, PotraceStateDeleter> state(
        potrace_trace(param.get(), &trace.bitmap));
    // potrace can return a state for a trace it did not complete, so the status is checked as well
    // as the pointer.
    if (!state || state->status != POTRACE_STATUS_OK)
        return {};

    // Copied into Qt paths here, because the path list is freed with state on return.
    QList<TracedShape> shapes = collectTracedShapes(state->plist);
    mapShapes(shapes, QTransform::fromTranslate(-bitmapMargin, -bitmapMargin));
    return shapes;
}

} // namespace

QList<TracedShape> tracePotrace(const QImage &grey, double cutOff, double alphamax,
                                double opttolerance, double turdsize)
{
    const QImage source = traceGrayscale(grey);
    if (source.isNull())
        return {};
    return traceBitmap(makeTraceBitmap(source, int(cutOff)), alphamax, opttolerance, turdsize);
}

void dropFrameOutlines(QList<TracedShape> &shapes, int width, int height, double scale)
{
    // The tolerance in picture pixels shrinks as the enlargement grows: 3 at scale 1, 2 at scale
    // 2.
    const double margin = 2.0 / scale + 1.0;
    for (int i = 0; i < shapes.size();) {
        const TracedShape &shape = shapes.at(i);
        const QRectF r = shape.outline.boundingRect();
        const bool reachesBorders = r.left() <= margin && r.top() <= margin
            && r.right() >= width - margin && r.bottom() >= height - margin;
        // Reaching the borders is not enough: without a hole, or with less than 98.5 percent of
        // its bounding box filled, the outline is kept. In a box of 100 x 100 it has to cover at
        // least 9850 to count as a frame.
        if (!reachesBorders || shape.holes.isEmpty() || r.width() <= 0.0 || r.height() <= 0.0
            || shoelaceArea(shape.outline.toFillPolygon()) < 0.985 * r.width() * r.height()) {
            ++i;
            continue;
        }
        // Copied out first, since shape refers to the list element that removeAt takes away.
        const QList<QPainterPath> holes = shape.holes;
        shapes.removeAt(i);
        // The holes take the frame's place in the list, and i moves past them, so they are not
        // tested as frames themselves.
        for (const QPainterPath &hole : holes)
            shapes.insert(i++, TracedShape{hole, {}});
    }
}

QList<TracedShape> traceImage(const QImage &picture, int cutOff)
{
    if (picture.isNull())
        return {};
    const int width = picture.width();
    const int height = picture.height();
    const int factor = traceUpscaleFactor(picture.size());
    if (factor <= 1 && tracesFromBits(picture)) {
        // A scan of a drawing: its bits go to potrace without a grey copy.
        QList<TracedShape> shapes =
            traceBitmap(makeTraceBitmapFromBits(picture, cutOff), 1.0, 0.2, traceTurdSize(1));
        dropFrameOutlines(shapes, width, height, 1.0);
        return shapes;
    }

    const QImage grey = traceGrayscale(picture);
    if (grey.isNull())
        return {};
    if (factor <= 1) {
        QList<TracedShape> shapes = tracePotrace(grey, cutOff, 1.0, 0.2, traceTurdSize(1));
        dropFrameOutlines(shapes, width, height, 1.0);
        return shapes;
    }

    // Small pictures are traced enlarged and smoothed, so that their
    // staircase edges become curves instead of being followed pixel by pixel.
    const QImage enlarged = grey.scaled(width * factor, height * factor, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_Grayscale8);
    const QImage blurred = boxBlur3(boxBlur3(enlarged));
    QList<TracedShape> shapes = tracePotrace(blurred, cutOff, 1.0, 0.2, traceTurdSize(factor));
    mapShapes(shapes, QTransform::fromScale(1.0 / factor, 1.0 / factor));
    dropFrameOutlines(shapes, width, height, factor);
    return shapes;
}
