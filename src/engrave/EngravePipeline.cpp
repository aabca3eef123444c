/*
 * Turns a picture into the raster an engraver burns, through a chain of stages that each take a
 * QImage and pass a null one on as a failure. renderEngraveImage runs the whole chain: grey over
 * white, orientation, resampling to the dot grid, tone, then the mode stage that makes dots.
 * prepareEngraveImage stops after tone and stays at the picture's own resolution. Resampling and
 * blurring share a two-pass scheme: rows are filtered into a small ring of float rows, and the
 * column pass reads that ring as it moves down, so the rows asked for must not run backwards past
 * what the ring still holds.
 */
#include "engrave/EngravePipeline.h"

#include "engrave/EngraveModes.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Half up, then into 0-255: the rounding of every tone and blur step.
inline uchar roundToGrey(double v)
{
    // Halves go up, so 127.5 becomes 128. The negated test below also sends NaN to 0, which a
    // plain comparison would let through to the cast.
    const double r = std::floor(v + 0.5);
    if (!(r > 0.0))
        return 0;
    return r >= 255.0 ? uchar(255) : uchar(r);
}

// A destination raster of the same size as a grey one, or null when it cannot
// be allocated.
QImage greyLike(const QImage &grey)
{
    return QImage(grey.size(), QImage::Format_Grayscale8);
}

// The non-const scanLine detaches shared pixels, so a caller's image that grey still shares with
// is left as it was.
void invertInPlace(QImage &grey)
{
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(255 - row[x]);
    }
}

// What one resampling axis reads: per output sample either the weighted
// source cells of an area average, or the two neighbours of an interpolation.
// Built once per axis and applied to every line, so that the column pass can
// walk memory row by row and still sum each column in the order of its cells.
struct AxisTaps
{
    // Stays false for equal sizes too; both passes test for that case and copy instead of using
    // the taps.
    bool enlarge = false;
    // Shrinking: output i averages cells first[i] .. first[i] + count[i] - 1
    // with the weights from weights[offset[i]] on.
    std::vector<int> first;
    // Left empty when enlarging, as are offset and weights.
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<double> weights;
    // Enlarging: output i = f[i] x cell next[i] + (1 - f[i]) x cell first[i].
    std::vector<int> next;
    std::vector<double> f;
};

// Taps for n source cells and m outputs, with r source cells per output. Shrinking 10 to 4 gives r
// = 2.5: output 0 covers 0 to 2.5 with weights 1, 1, 0.5, and output 1 covers 2.5 to 5 with 0.5,
// 1, 1.
AxisTaps buildTaps(int n, int m)
{
    AxisTaps taps;
    taps.first.resize(m);
    const double r = double(n) / double(m);
    if (m > n) {
        taps.enlarge = true;
        taps.next.resize(m);
        taps.f.resize(m);
        for (int i = 0; i < m; ++i) {
            // Sample centres are aligned, not edges. For 2 cells to 4, p is -0.25, 0.25, 0.75 and
            // 1.25; the clamps make the first output cell 0 alone and the last cell 1 alone, so
            // the borders repeat instead of reading outside the line.
            const double p = (i + 0.5) * r - 0.5;
            const int j0 = std::clamp(int(std::floor(p)), 0, n - 1);
            taps.first[i] = j0;
            taps.next[i] = std::min(j0 + 1, n - 1);
            taps.f[i] = std::clamp(p - j0, 0.0, 1.0);
        }
        return taps;
    }
    taps.count.resize(m);
    taps.offset.resize(m);
    for (int i = 0; i < m; ++i) {
        const double a = i * r;
        const double b = a + r;
        // Rounding in b could push its ceiling past n; the limit keeps the last output inside the
        // source.
        const int jEnd = std::min(int(std::ceil(b)), n);
        taps.offset[i] = int(taps.weights.size());
        int firstUsed = -1;
        int used = 0;
        for (int j = int(std::floor(a)); j < jEnd; ++j) {
            const double w = std::min(b, double(j + 1)) - std::max(a, double(j));
            if (w <= 0.0)
                continue;
            // Only the end cells can lack weight, so the used cells are contiguous.
            if (firstUsed < 0)
                firstUsed = j;
            taps.weights.push_back(w);
            ++used;
        }
        taps.first[i] = std::max(firstUsed, 0);
        taps.count[i] = used;
    }
    return taps;
}

// One line through the taps.
void resampleRun(const uchar *src, int n, float *dst, int m, const AxisTaps &taps)
{
    if (n == m) {
        for (int i = 0; i < m; ++i)
            dst[i] = float(src[i]);
        return;
    }
    for (int i = 0; i < m; ++i) {
        if (taps.enlarge) {
            const double f = taps.f[i];
            dst[i] = float(f * double(src[taps.next[i]]) + (1.0 - f) * double(src[taps.first[i]]));
            continue;
        }
        // Dividing by the summed weights, not by r, keeps a flat area at its exact tone despite
        // rounding in the weights. An output with no weight turns blank.
        double sum = 0.0;
        double weight = 0.0;
        const double *w = taps.weights.data() + taps.offset[i];
        for (int k = 0; k < taps.count[i]; ++k) {
            sum += w[k] * double(src[taps.first[i] + k]);
            weight += w[k];
        }
        dst[i] = weight > 0.0 ? float(sum / weight) : 255.0f;
    }
}

// The rows of a first pass, computed when the second pass first asks for
// them. The second pass walks down the picture and never needs rows further
// apart than the span, so a ring of span rows replaces a full-size buffer.
template<typename Compute>
class RowWindow
{
public:
    RowWindow(int width, int span, Compute compute)
        : m_width(width), m_span(span), m_rows(size_t(width) * size_t(span)), m_compute(compute)
    {
    }

    // Computes each row up to index once, in ascending order, even those the caller skips. A
    // returned pointer holds until the row span places further down is computed, because that one
    // takes over its slot.
    const float *row(int index)
    {
        Q_ASSERT(index > m_computed - m_span);
        while (m_computed < index) {
            ++m_computed;
            m_compute(m_computed, slot(m_computed));
        }
        return slot(index);
    }

private:
    // With a span of 3, rows 0, 3 and 6 take turns in slot 0.
    float *slot(int index) { return m_rows.data() + size_t(index % m_span) * m_width; }

    int m_width;
    int m_span;
    // Highest row computed so far; -1 means none, so the first request starts at row 0.
    int m_computed = -1;
    std::vector<float> m_rows;
    Compute m_compute;
};

// Lets the compiler deduce the type of the lambda, which cannot be written out.
template<typename Compute>
RowWindow<Compute> makeRowWindow(int width, int span, Compute compute)
{
    return RowWindow<Compute>(width, span, compute);
}

bool withinRasterLimits(int width, int height)
{
    // The product is taken in 64 bits: sides of 50,000 would give 2.5 billion dots, more than a
    // 32-bit int holds.
    return width <= maxEngraveRasterSide && height <= maxEngraveRasterSide
        && qint64(width) * height <= maxEngraveRasterDots;
}

inline uchar floatToGrey(float v)
{
    if (v <= 0.0f)
        return 0;
    if (v >= 255.0f)
        return 255;
    // The half is added in double, since a float just under 0.5 plus 0.5f can round up to 1.
    return uchar(int(double(v) + 0.5));
}

} // namespace

// 25.4 mm at 300 dpi gives 300. The result is at least 1, also for zero, negative or NaN lengths,
// and stops at the largest int because casting a larger double is undefined.
int mmToPixels(double mm, int dpi)
{
    const double pixels = std::round(mm / 25.4 * dpi);
    if (!(pixels >= 1.0))
        return 1;
    if (pixels >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(pixels);
}

QSize engraveRasterSize(const QSizeF &sizeMm, int dpi)
{
    // Must come before the conversion, which would turn a NaN side into a plausible 1 pixel. The
    // QSize() returned on failure is invalid, and renderEngraveImage tests for that.
    if (!std::isfinite(sizeMm.width()) || !std::isfinite(sizeMm.height()))
        return QSize();
    const int width = mmToPixels(sizeMm.width(), dpi);
    const int height = mmToPixels(sizeMm.height(), dpi);
    return withinRasterLimits(width, height) ? QSize(width, height) : QSize();
}

QImage toGrayscale8(const QImage &image)
{
    // The returned image shares its pixels with the argument; writers rely on scanLine to detach.
    if (image.isNull() || image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);

    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    // Transparent areas end up white, 255, and so stay blank instead of taking whatever colour
    // lies under the alpha.
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is converted.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The target rectangle keeps a device pixel ratio from scaling the picture.
        painter.drawImage(QRect(QPoint(0, 0), image.size()), image, image.rect());
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

QImage orientEngraveImage(const QImage &grey, const QTransform &orientation)
{
    // qFuzzyCompare is relative and useless against zero, so the off-diagonal terms get an
    // absolute tolerance. Translation is not looked at, as QImage::transformed discards it anyway.
    const bool identity = qFuzzyCompare(orientation.m11(), 1.0) && qFuzzyCompare(orientation.m22(), 1.0)
        && std::abs(orientation.m12()) <= 1e-12 && std::abs(orientation.m21()) <= 1e-12;
    if (identity || grey.isNull())
        return grey;
    // The alpha channel is there for the corners a rotation uncovers: they come out transparent,
    // and toGrayscale8 then lays them on white.
    const QImage turned = grey.convertToFormat(QImage::Format_ARGB32)
                              .transformed(orientation, Qt::SmoothTransformation);
    return toGrayscale8(turned);
}

QImage resampleArea(const QImage &grey, int width, int height)
{
    if (grey.isNull() || width <= 0 || height <= 0)
        return QImage();
    // An image already at the target size comes back in its own format and without a test against
    // the raster limits.
    if (grey.size() == QSize(width, height))
        return grey;
    if (!withinRasterLimits(width, height))
        return QImage();

    const QImage source = toGrayscale8(grey);
    const int n = source.width();
    const int sourceHeight = source.height();
    const AxisTaps rowTaps = buildTaps(n, width);
    const AxisTaps columnTaps = buildTaps(sourceHeight, height);

    // Rows first, then the columns one output row at a time; each column's
    // sum runs over its source rows in ascending order, as a per-column pass
    // would.
    int span = columnTaps.enlarge ? 2 : 1;
    // The ring must hold all the source rows one output row reads: two when enlarging, otherwise
    // the largest count. One spare row is added below.
    for (int count : columnTaps.count)
        span = std::max(span, count);
    // The lambda refers to source and rowTaps, so both must outlive the window. Its rows stay
    // unrounded floats, and the tone is rounded to grey once, at the end.
    auto rows = makeRowWindow(width, span + 1, [&](int y, float *out) {
        resampleRun(source.constScanLine(y), n, out, width, rowTaps);
    });

    QImage result(width, height, QImage::Format_Grayscale8);
    if (result.isNull())
        return QImage();

    std::vector<double> sum(width);
    std::vector<float> line(width);
    for (int i = 0; i < height; ++i) {
        if (sourceHeight == height) {
            const float *r0 = rows.row(i);
            std::copy(r0, r0 + width, line.begin());
        } else if (columnTaps.enlarge) {
            // Both pointers are in use together, which is valid because next is at most one row
            // past first and the ring has three slots.
            const double f = columnTaps.f[i];
            const float *r0 = rows.row(columnTaps.first[i]);
            const float *r1 = rows.row(columnTaps.next[i]);
            for (int x = 0; x < width; ++x)
                line[x] = float(f * double(r1[x]) + (1.0 - f) * double(r0[x]));
        } else {
            std::fill(sum.begin(), sum.end(), 0.0);
            double weight = 0.0;
            const double *w = columnTaps.weights.data() + columnTaps.offset[i];
            for (int k = 0; k < columnTaps.count[i]; ++k) {
                const float *r = rows.row(columnTaps.first[i] + k);
                for (int x = 0; x < width; ++x)
                    sum[x] += w[k] * double(r[x]);
                weight += w[k];
            }
            for (int x = 0; x < width; ++x)
                line[x] = weight > 0.0 ? float(sum[x] / weight) : 255.0f;
        }
        uchar *out = result.scanLine(i);
        for (int x = 0; x < width; ++x)
            out[x] = floatToGrey(line[x]);
    }
    return result;
}

// Mean over a square of side 2 * radius + 1, done as a row pass and a column pass. Pixels past the
// border repeat the edge: with radius 1, a row starting 10, 40 gives (10 + 10 + 40) / 3 = 20 at x
// = 0. Radius 0 or less returns the same tones.
QImage boxBlur(const QImage &grey, int radius)
{
    if (grey.isNull())
        return QImage();
    const QImage source = toGrayscale8(grey);
    radius = std::max(radius, 0);
    const int width = source.width();
    const int height = source.height();
    const int window = 2 * radius + 1;

    auto horizontal = makeRowWindow(width, window + 1, [&](int y, float *out) {
        const uchar *row = source.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int k = x - radius; k <= x + radius; ++k)
                sum += row[std::clamp(k, 0, width - 1)];
            out[x] = float(sum) / float(window);
        }
    });

    QImage result = greyLike(source);
    if (result.isNull())
        return QImage();
    std::vector<double> sum(width);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        // Clamped rows near the top and bottom are added repeatedly, so the divisor is the full
        // window everywhere. The indices never decrease within a pixel row, and the ring of window
        // + 1 rows reaches back far enough for the next one.
        for (int k = y - radius; k <= y + radius; ++k) {
            const float *row = horizontal.row(std::clamp(k, 0, height - 1));
            for (int x = 0; x < width; ++x)
                sum[x] += double(row[x]);
        }
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = roundToGrey(sum[x] / window);
    }
    return result;
}

// The point operations (levels, brightness, contrast, gamma) are folded into one table; denoise,
// sharpen and invert follow in that order, each working on the result of the one before.
QImage applyEngraveTone(const QImage &grey, const ImageEngraveSettings &s)
{
    if (grey.isNull())
        return QImage();
    const QImage source = toGrayscale8(grey);

    const int black = std::clamp(int(s.blackPoint), 0, 254);
    // White is kept at least one above black, so the levels division below never divides by zero.
    const int white = std::max(std::min(int(s.whitePoint), 255), black + 1);
    // The two constants are the formula's own values at k = 254 and k = -254. Holding it there
    // keeps k away from 259, where the divisor reaches zero.
    const double k = s.contrast * 2.55;
    double factor;
    if (k > 254.0)
        factor = 103.39686274509803;
    else if (k <= -254.0)
        factor = 0.0019798952719489353;
    else
        factor = (k + 255.0) * 259.0 / ((259.0 - k) * 255.0);
    double exponent = 1.0; // also for a NaN gamma, which no branch below accepts
    // Gamma is held to 0.2-3, so the exponent runs from 5 down to 1/3; a gamma above 1 lightens
    // the mid-tones.
    if (s.gamma > 3.0)
        exponent = 1.0 / 3.0;
    else if (s.gamma > 0.2 && s.gamma <= 3.0)
        exponent = 1.0 / s.gamma;
    else if (s.gamma <= 0.2)
        exponent = 5.0;

    std::array<uchar, 256> table;
    for (int v = 0; v < 256; ++v) {
        // With black 50 and white 200, an input of 125 becomes 75 * 255 / 150 = 127.5; inputs
        // outside the two points saturate.
        const double levels = std::clamp(double(v - black) * 255.0 / double(white - black), 0.0, 255.0);
        // Contrast pivots on 128, after brightness has been added. At contrast 50 the factor is
        // about 2.95, so a level of 148 moves to about 187.
        const double u = (levels + s.brightness * 2.55 - 128.0) * factor + 128.0;
        if (u > 255.0) {
            table[v] = 255;
            continue;
        }
        // Negative values are cut to 0 first, as pow of a negative base with a fractional exponent
        // is NaN.
        const double t = std::pow(u > 0.0 ? u / 255.0 : 0.0, exponent) * 255.0;
        table[v] = roundToGrey(t);
    }

    QImage result = greyLike(source);
    if (result.isNull())
        return QImage();
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        const uchar *in = source.constScanLine(y);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }

    // Both blends need a neighbourhood; thinner images are left as they are.
    const bool blurrable = width > 2 && height > 2;
    // boxBlur returns a separate raster, so overwriting result in place does not disturb the
    // blurred values still to be read.
    const auto blend = [&](int radius, auto mix) {
        const QImage blurred = boxBlur(result, radius);
        for (int y = 0; y < height; ++y) {
            const uchar *b = blurred.constScanLine(y);
            uchar *p = result.scanLine(y);
            for (int x = 0; x < width; ++x)
                p[x] = roundToGrey(mix(double(p[x]), double(b[x])));
        }
    };
    if (s.denoise > 0 && blurrable) {
        const double amount = s.denoise / 100.0;
        blend(1, [amount](double p, double b) { return p + amount * (b - p); });
    }
    // Unsharp masking: the difference from the blur is added back, up to 1.5 times. At sharpen
    // 100, a pixel of 100 over a blur of 80 becomes 100 + 1.5 * 20 = 130.
    if (s.sharpen > 0 && blurrable) {
        const double amount = s.sharpen / 100.0 * 1.5;
        blend(std::clamp(int(s.sharpenRadius), 1, 5),
              [amount](double p, double b) { return p + amount * (p - b); });
    }
    if (s.invert)
        invertInPlace(result);
    return result;
}

// Pass-through pictures skip the tone controls and honour invert alone. There is no dot grid here,
// so blur radii count the picture's own pixels.
QImage prepareEngraveImage(const QImage &image, const ImageEngraveSettings &settings)
{
    if (image.isNull())
        return QImage();
    QImage grey = toGrayscale8(image);
    if (settings.mode != EngravePassThrough)
        return applyEngraveTone(grey, settings);
    if (settings.invert)
        invertInPlace(grey);
    return grey;
}

QImage renderEngraveImage(const QImage &image, const QTransform &orientation,
                          const QSizeF &sizeMm, int dpi, const ImageEngraveSettings &settings)
{
    // NaN sizes fail these tests too.
    if (dpi <= 0 || image.isNull() || !(sizeMm.width() > 0.0) || !(sizeMm.height() > 0.0)
        || !std::isfinite(sizeMm.width()) || !std::isfinite(sizeMm.height()))
        return QImage();
    QImage grey = toGrayscale8(image);

    // Pass-through keeps the picture's own pixels as dots: no resampling, no tone, and size and
    // dpi serve only the checks above. The fast transformation picks existing pixels instead of
    // mixing them into new greys before the cut at 128.
    if (settings.mode == EngravePassThrough) {
        if (orientation.type() != QTransform::TxNone)
            grey = toGrayscale8(grey.convertToFormat(QImage::Format_ARGB32)
                                    .transformed(orientation, Qt::FastTransformation));
        if (grey.isNull())
            return QImage();
        if (settings.invert)
            invertInPlace(grey);
        return thresholdImage(grey, 128);
    }

    // Checked before the costly steps, so an oversized request ends early.
    const QSize dots = engraveRasterSize(sizeMm, dpi);
    if (!dots.isValid())
        return QImage();
    // Orientation comes before resampling, so sizeMm describes the turned picture. Tone comes
    // after it, so the denoise and sharpen radii count engraved dots. A null from a stage passes
    // through the next ones to the single test below.
    grey = orientEngraveImage(grey, orientation);
    grey = resampleArea(grey, dots.width(), dots.height());
    grey = applyEngraveTone(grey, settings);
    if (grey.isNull())
        return QImage();
    // The dot pitch in mm: 254 dpi gives 0.1.
    return applyEngraveMode(grey, settings, 25.4 / dpi);
}

// True when the grey values all lie in 0-2 or 253-255; the scan stops at the first one between.
// Transparent pixels count as white, and a null image gives false.
bool isNearBlackWhiteImage(const QImage &image)
{
    const QImage grey = toGrayscale8(image);
    if (grey.isNull())
        return false;
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (row[x] > 2 && row[x] < 253)
                return false;
        }
    }
    return true;
}
