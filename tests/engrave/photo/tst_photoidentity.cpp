/*
 * Compares PhotoEngine, bit for bit, with a reference implementation kept in the same source.
 * Seeded random pictures and settings go through both sides; the engine runs under several vector
 * limits, while the reference has a single path. The reference turns a picture to grey, then
 * applies tone, edges, screen and mix in that order; its preview turns an output raster into
 * coverage per pixel and that into colour. Image loading, the dpi stamp and the built-in noise
 * tile are shared by both sides. Comparing helpers return only from themselves on a failure, so
 * callers ask QTest::currentTestFailed() before going on.
 */
#include "common/TestMain.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoNoiseTile.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"
#include "engrave/photo/PhotoToneRow.h"
#include "engrave/photo/PhotoVectorLevel.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The test tables carry a VectorLevel through QVariant in addColumn and QFETCH, which needs the
// enum declared as a metatype.
Q_DECLARE_METATYPE(PhotoEngine::VectorLevel)

// The processing and the material preview as they were before they were
// made faster, kept whole as the oracle: the engine must still give the same
// pictures, bit for bit.
namespace FormerPhotoEngine {


namespace {

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// n / 16 rounded half to even, exactly and without branches, for any int n.
inline int roundSixteenths(int n)
{
    // The added bit is the parity of the floor, so only a tie above an odd floor is pushed up: n =
    // 8 gives 15 >> 4 = 0, n = 24 gives 32 >> 4 = 2 and n = -8 gives 0. The right shift floors, so
    // negative sums need no case of their own.
    return (n + 7 + ((n >> 4) & 1)) >> 4;
}

inline int clampByteFast(int v)
{
    return std::min(std::max(v, 0), 255);
}

// Adding 1.5 x 2^52 leaves no fraction bits, so the addition itself rounds to
// the nearest integer, ties to even, in the default rounding mode.
inline double rhe(double value)
{
    constexpr double shifter = 6755399441055744.0;
    // Below 2^51 in size the shifted sum stays between 2^52 and 2^53, where neighbouring doubles
    // are exactly 1 apart; larger values and NaN go to std::rint. Thus 2.5 gives 2 and 3.5 gives
    // 4. A build that lets the compiler reorder float arithmetic could cancel the addition and
    // lose the rounding.
    if (std::fabs(value) < 0x1p51)
        return (value + shifter) - shifter;
    return std::rint(value);
}

// An opaque RGB32 picture of the source on white; null when it cannot be had.
QImage opaqueOnWhite(const QImage &source)
{
    // Without alpha nothing is painted, and a picture already in RGB32 is handed back sharing its
    // pixels, at no cost.
    if (!source.hasAlphaChannel())
        return source.format() == QImage::Format_RGB32 ? source
                                                        : source.convertToFormat(QImage::Format_RGB32);
    QImage canvas(source.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        return canvas;
    // The fill must come before the painting: the source is composed over the canvas, so a fully
    // transparent pixel ends up white instead of whatever the new image's memory held.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, source);
    return canvas;
}

// An 8-bit grey source passes through untouched and goes on sharing its pixels. A null result for
// a picture that has pixels means that one of the two working pictures could not be allocated.
QImage toPhotoGrey(const QImage &source)
{
    if (source.format() == QImage::Format_Grayscale8)
        return source;
    QImage grey = QImage(source.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    const QImage canvas = opaqueOnWhite(source);
    if (canvas.isNull())
        return QImage();
    const int width = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // A QRgb holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The weights
            // add up to 1, so white gives about 255.5 and truncates to 255, pure red gives 8.15
            // and so 8, and the cast to uchar cannot wrap.
            const QRgb p = in[x];
            // Blue, not red, carries the 0.23.
            const double v = 0.74 * double((p >> 8) & 0xff) + 0.23 * double(p & 0xff)
                + 0.03 * double((p >> 16) & 0xff) + 0.5;
            out[x] = uchar(int(v));
        }
    }
    return grey;
}

// Black is the lowest grey at which the count from the dark end reaches one percent of the pixels,
// white the highest at which the count from the light end does. A picture of one single grey gives
// black equal to white, which toneTable answers with a hard step.
void autoLevels(const QImage &grey, int &black, int &white)
{
    // Four partial counts keep neighbouring equal pixels from waiting on
    // each other's increments.
    std::array<std::array<qint64, 256>, 4> partial{};
    const int width = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++partial[0][row[x]];
            ++partial[1][row[x + 1]];
            ++partial[2][row[x + 2]];
            ++partial[3][row[x + 3]];
        }
        for (; x < width; ++x)
            ++partial[0][row[x]];
    }
    std::array<qint64, 256> histogram{};
    for (int v = 0; v < 256; ++v)
        histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    // One percent of the pixels, rounded up.
    const qint64 limit = (qint64(grey.width()) * grey.height() + 99) / 100;

    // For a picture of 100 pixels the limit is 1, for 101 it is 2. The counts of all greys
    // together are never below it, so the search always replaces this start value, and likewise
    // the 0 that white starts from.
    black = 255;
    qint64 sum = histogram[0];
    if (sum >= limit) {
        black = 0;
    } else {
        for (int i = 1; i < 256; ++i) {
            sum += histogram[i];
            if (sum >= limit) {
                black = i;
                break;
            }
        }
    }
    white = 0;
    sum = histogram[255];
    if (sum >= limit) {
        white = 255;
    } else {
        for (int i = 254; i >= 0; --i) {
            sum += histogram[i];
            if (sum >= limit) {
                white = i;
                break;
            }
        }
    }
}

// The parabola through (b, 0) and (w, 255) that meets the straight line's
// value at level m in the middle of the range; a hard step when b == w.
std::array<uchar, 256> toneTable(int b, int w, double gamma)
{
    // The table starts as a step, and only the levels from b up to but not including w are
    // replaced later. With b above w that range is empty, so the table stays 0 below b and 255
    // from b on.
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[v] = v < b ? 0 : (v >= w ? 255 : 0);
    if (b == w)
        return table;
    const int d = w - b;
    const int mid = (w + b + 1) / 2;
    // Gamma moves m off the middle by its log10. With b 0 and w 255, mid is 128: gamma 1 keeps m
    // at 128, gamma 10 gives 256 and gamma 0.1 gives 0.
    const int m = int(std::trunc((mid - b) * std::log10(gamma) + mid));
    const double A = (255.0 - double((m - b) * 255) / d * 2) / (d * 0.5 * d);
    const double B = (255.0 - (w * w - b * b) * A) / d;
    // The coefficients are narrowed to float but used in double arithmetic. Keeping their full
    // precision could carry a value across a whole number before std::trunc and change a table
    // entry.
    const double a = float(A);
    const double bb = float(B);
    const double c = float(-a * b * b - b * bb);
    for (int v = b; v < w; ++v) {
        // The parabola can leave the byte range, so the clamp is needed: with b 0, w 255 and gamma
        // 10 it climbs to about 288 near v = 191.
        const double value = std::trunc((a * v + bb) * v + c + 0.5);
        table[v] = uchar(std::clamp(value, 0.0, 255.0));
    }
    return table;
}

// Needs an 8-bit grey picture. The padding at the end of the new rows stays unwritten, which is
// why pixelBytes leaves it out.
QImage applyTable(const QImage &grey, const std::array<uchar, 256> &table)
{
    QImage toned = QImage(grey.size(), QImage::Format_Grayscale8);
    if (toned.isNull())
        return toned;
    const int width = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *out = toned.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }
    return toned;
}

// The edge window: extent 0 gives 1 pixel, 100 gives 127; never wider than
// the picture's shorter side made odd.
int edgeWindow(int extent, int width, int height)
{
    // The | 1 makes the window odd, so that it has a centre pixel. The factor is a little under
    // 0.01, so extent 100 truncates to 126 and is lifted to 127, while extent 50 truncates to 63
    // and is odd already.
    int k = int(std::trunc(extent * 0.009999999776482582 * 126 + 1)) | 1;
    // An even shorter side gives one less, so the result is odd and fits the picture both ways.
    // rowWindowSums relies on both: it reads k values at once and slides k / 2 to either side.
    int s = std::min(width, height);
    if (s % 2 == 0)
        --s;
    return std::min(k, s);
}

// Sums of k consecutive values for every column; the window stays k wide
// and is pushed inside the row at both ends.
void rowWindowSums(const uchar *row, int width, int k, int *sums)
{
    // k must be odd and no wider than the row. With width 5 and k 3, columns 0 and 1 both get the
    // sum of values 0 to 2, column 2 gets 1 to 3, and columns 3 and 4 both get 2 to 4.
    const int r = k / 2;
    int s = 0;
    for (int x = 0; x < k; ++x)
        s += row[x];
    for (int x = 0; x <= r && x < width; ++x)
        sums[x] = s;
    for (int x = r + 1; x <= width - 1 - r; ++x) {
        s += row[x + r] - row[x - r - 1];
        sums[x] = s;
    }
    for (int x = std::max(r + 1, width - r); x < width; ++x)
        sums[x] = s;
}

// Unsharp masking against the window mean. The vertical window shrinks
// symmetrically near the top and bottom; running sums keep the cost
// independent of the window.
QImage enhanceEdges(const QImage &toned, int k, int strength)
{
    QImage enhanced = QImage(toned.size(), QImage::Format_Grayscale8);
    if (enhanced.isNull())
        return enhanced;
    const int width = toned.width();
    const int height = toned.height();
    const int r = k / 2;
    // Strength 20 gives a gain of 1, so a pixel of 100 over a mean of 90 becomes 110. A negative
    // strength pulls pixels towards the mean; -20 gives the mean itself. The product is taken in
    // float, and that rounding is part of the result.
    const double gain = double(float(strength) * float(0.05));
    QVector<int> columnTotals(width, 0);
    QVector<int> rowSums(width);
    int *totals = columnTotals.data();
    int *sums = rowSums.data();
    // Between steps, totals holds for each column the window sums of rows lo to hi; hi = -1 makes
    // that range empty before the first row.
    int lo = 0;
    int hi = -1;
    for (int y = 0; y < height; ++y) {
        // With 5 rows and r = 2 the reach runs 0, 1, 2, 1, 0, so the rows summed are 0, then 0 to
        // 2, 0 to 4, 2 to 4, and 4. Both ends only move down the picture, so a row is added once
        // and taken off at most once.
        const int reach = std::min({y, r, height - 1 - y});
        while (hi < y + reach) {
            rowWindowSums(toned.constScanLine(++hi), width, k, sums);
            for (int x = 0; x < width; ++x)
                totals[x] += sums[x];
        }
        while (lo < y - reach) {
            // A leaving row has its sums worked out again from the toned picture, so no store of
            // earlier row sums is needed.
            rowWindowSums(toned.constScanLine(lo++), width, k, sums);
            for (int x = 0; x < width; ++x)
                totals[x] -= sums[x];
        }
        const double count = double((2 * reach + 1) * k);
        const uchar *in = toned.constScanLine(y);
        uchar *out = enhanced.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double v = in[x];
            const double mean = totals[x] / count;
            const double value = rhe((v - mean) * gain + v);
            // The clamp has to come before the cast, because converting a double that does not fit
            // to uchar is undefined.
            out[x] = uchar(value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value));
        }
    }
    return enhanced;
}

// The screen's tile: the built-in one, or a 256 x 256 8-bit picture whose
// bottom row is tile row 0.
bool noiseTile(const PhotoProfile &profile, std::vector<uchar> &tile, QString &error)
{
    const int n = PhotoNoiseTile::size;
    tile.resize(size_t(n) * n);
    // With noise 0 the thresholds do not use the tile, so the bitmap is not even opened and cannot
    // cause an error.
    if (profile.noise == 0 || profile.noiseBitmap.isEmpty()) {
        std::copy_n(PhotoNoiseTile::defaultTile(), tile.size(), tile.begin());
        return true;
    }
    const QImage picture = PhotoEngine::loadImage(profile.noiseBitmap, error);
    if (picture.isNull())
        return false;
    if (picture.width() != n || picture.height() != n
        || (picture.format() != QImage::Format_Indexed8 && picture.format() != QImage::Format_Grayscale8)) {
        error = QStringLiteral("A noise bitmap must be a 256 \u00d7 256 8-bit indexed or grayscale image.");
        return false;
    }
    for (int k = 0; k < n; ++k)
        std::copy_n(picture.constScanLine(n - 1 - k), n, tile.begin() + size_t(k) * n);
    return true;
}

// The screen, handing every finished row to a sink as soon as it is known,
// from the bottom row up. False (with the reason in error) when the noise
// tile cannot be had.
template<typename RowSink>
bool diffuseRows(const QImage &grey, const PhotoProfile &profile, QString &error, RowSink &&sink)
{
    // The tile is fetched first, so a failure returns before the sink has been called at all.
    // Otherwise the sink gets y from height - 1 down to 0 and a buffer that the next row
    // overwrites, so it must copy what it wants to keep. The picture must have at least one pixel.
    std::vector<uchar> tile;
    if (!noiseTile(profile, tile, error))
        return false;

    const int width = grey.width();
    const int height = grey.height();
    const float n = float(profile.noise) * float(0.01);
    // Noise 100 gives amplitude 128 and base 0, so the threshold is the tile's value itself. Noise
    // 50 gives 64 and 64, so a tile value of 200 becomes 100 + 64 = 164.
    const int amplitude = int(std::trunc(double(float(128 * n)) + 0.5));
    const int base = int(std::trunc((1 - double(n)) * 128 + 0.5));
    std::vector<int> thresholds(static_cast<size_t>(width), 127);
    const auto rowThresholds = [&](int y) {
        // Noise 0 keeps the constant 127. The formula below would give 128 instead and turn a grey
        // of 128 black.
        if (profile.noise == 0)
            return;
        // Counting rows from the bottom puts tile row 0 at the picture's bottom row, and the
        // remainder repeats the tile upwards.
        const uchar *t = tile.data() + size_t((height - 1 - y) % PhotoNoiseTile::size) * PhotoNoiseTile::size;
        for (int x = 0; x < width; ++x)
            thresholds[size_t(x)] = (t[x % PhotoNoiseTile::size] * amplitude + 64) / 128 + base;
    };

    // The diffused error scaled by sign: density >= 0 boosts positive errors.
    const float c = std::fabs(float(profile.density) * float(0.01));
    // Density 50 gives up = 3.5 and down = 0.9, so an error of 100 is spread as 350 and one of
    // -100 as -90. A black dot leaves a positive error, so positive density makes what follows
    // lighter and negative density makes it darker.
    const double up = float(1.0 + 5.0 * double(c));
    const double down = float(1.0 - double(0.2f) * double(c));
    const double negativeWeight = profile.density >= 0 ? down : up;
    const double positiveWeight = profile.density >= 0 ? up : down;
    std::array<int, 511> scaledError; // rhe(weight(e) x e) for e in -255..255
    for (int e = -255; e <= 255; ++e)
        scaledError[size_t(e + 255)] = int(rhe((e < 0 ? negativeWeight : positiveWeight) * e));
    // Points at the entry for error 0, so that it can be indexed from -255 to 255. v is kept
    // within 0 to 255 and o is 0 or 255, so v - o stays in that range.
    const int *scaled = scaledError.data() + 255;

    std::vector<int> current(static_cast<size_t>(width));
    std::vector<int> above(static_cast<size_t>(width));
    std::vector<uchar> dots(static_cast<size_t>(width));
    const auto load = [&](std::vector<int> &buffer, int y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < width; ++x)
            buffer[size_t(x)] = row[x];
    };

    load(current, height - 1);
    for (int y = height - 1; y >= 1; --y) {
        // current holds row y with the error passed to it so far, above holds row y - 1. above
        // must be loaded afresh before the loop adds error to it, and the swap at the end makes it
        // the next row to be turned into dots.
        load(above, y - 1);
        rowThresholds(y);
        const int *thr = thresholds.data();
        int *cur = current.data();
        int *up1 = above.data();
        uchar *out = dots.data();
        // The error of the first and the last pixel is dropped.
        int v = cur[0];
        int o = v > thr[0] ? 255 : 0;
        out[0] = uchar(o);
        for (int x = 1; x < width - 1; ++x) {
            v = cur[x];
            o = v > thr[x] ? 255 : 0;
            out[x] = uchar(o);
            // Sixteenths of 7, 3, 5 and 1 go right, up-left, up and up-right. Each share is
            // rounded and clamped on its own, so they cannot be gathered and added later. At
            // density 0 a grey of 200 made white gives q = -55, and a right neighbour of 100
            // becomes 1215 / 16, rounded to 76.
            const int q = scaled[v - o];
            cur[x + 1] = clampByteFast(roundSixteenths(16 * cur[x + 1] + 7 * q));
            up1[x - 1] = clampByteFast(roundSixteenths(16 * up1[x - 1] + 3 * q));
            up1[x] = clampByteFast(roundSixteenths(16 * up1[x] + 5 * q));
            up1[x + 1] = clampByteFast(roundSixteenths(16 * up1[x + 1] + q));
        }
        // With width 1, the first column is also the last and has been written already.
        if (width > 1)
            out[width - 1] = uchar(cur[width - 1] > thr[width - 1] ? 255 : 0);
        sink(y, out);
        current.swap(above);
    }
    // Row 0 passes nothing on; with one row this is the whole screen.
    rowThresholds(0);
    for (int x = 0; x < width; ++x)
        dots[size_t(x)] = current[size_t(x)] > thresholds[size_t(x)] ? 255 : 0;
    sink(0, dots.data());
    return true;
}

} // namespace

// Gives the dots alone, as 0 and 255, without blend, threshold or mirroring. When the result
// picture cannot be allocated it returns null and leaves error as it was.
QImage screenImage(const QImage &input, const PhotoProfile &profile, QString &error)
{
    const QImage grey = input.format() == QImage::Format_Grayscale8 ? input : toPhotoGrey(input);
    QImage screen = QImage(grey.size(), QImage::Format_Grayscale8);
    if (screen.isNull())
        return screen;
    const int width = grey.width();
    const bool ok = diffuseRows(grey, profile, error, [&](int y, const uchar *dots) {
        std::copy_n(dots, width, screen.scanLine(y));
    });
    return ok ? screen : QImage();
}

// Failing to allocate the grey, toned or enhanced picture returns a result without pictures.
// Failing to allocate the output still returns the earlier stages, with a null output beside them.
PhotoProcessResult processImage(const QImage &source, const PhotoProfile &profile)
{
    PhotoProcessResult result;
    QImage grey = toPhotoGrey(source);
    if (grey.isNull())
        return result;

    // The profile's own levels count only with autoClip off. Whichever pair is chosen goes into
    // the result even when the tone stage is off and does not use it.
    int black = profile.black;
    int white = profile.white;
    if (profile.autoClip)
        autoLevels(grey, black, white);

    QImage toned = grey;
    if (profile.tone) {
        toned = applyTable(grey, toneTable(black, white, profile.gamma));
        if (toned.isNull())
            return result;
    }

    QImage enhanced = toned;
    // True while enhanced is the same picture as toned. It decides at the end whether enhanced
    // gets a stamp of its own or becomes another reference to toneMapped.
    bool enhancedShared = true;
    if (profile.edges) {
        const int k = edgeWindow(profile.extent, toned.width(), toned.height());
        // A window of 1 would make the mean the pixel itself, and strength 0 a gain of 0. Either
        // way nothing would change, so the stage is left out and no new picture is made.
        if (k > 2 && profile.strength != 0) {
            enhanced = enhanceEdges(toned, k, profile.strength);
            if (enhanced.isNull())
                return result;
            enhancedShared = false;
        }
    }

    result.blackLevel = black;
    result.whiteLevel = white;

    const int width = enhanced.width();
    const int height = enhanced.height();
    QImage output;
    if (profile.binary) {
        output = QImage(QSize(width, height), QImage::Format_Mono);
        // Bit 0 is black and bit 1 is white. The fill is needed by writeRow, which only sets bits
        // in a last byte that is partly used and never clears them.
        if (!output.isNull()) {
            output.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            output.fill(0);
        }
    } else {
        output = QImage(QSize(width, height), QImage::Format_Grayscale8);
    }

    // The final value of every (enhanced, screen) pair: blend, threshold, reverse.
    const int t = int(profile.blend * 1.28);
    // Without a screen the table has one column, so the enhanced value alone is the index.
    const int screenValues = profile.screen ? 256 : 1;
    std::vector<uchar> mix(size_t(256 * screenValues));
    for (int v = 0; v < 256; ++v) {
        for (int s = 0; s < screenValues; ++s) {
            // Blend 50 gives t = 64, so an enhanced 200 under a black dot becomes 200 * 64 >> 7 =
            // 100; blend 0 keeps the enhanced value and 100 takes the dot. Reversing after the
            // threshold swaps black and white exactly. A blend outside 0 to 100 can leave the byte
            // range, and the cast then keeps the low 8 bits: 510 becomes 254.
            int value = profile.screen ? (v * (128 - t) + s * t) >> 7 : v;
            if (profile.binary)
                value = value > profile.threshold ? 255 : 0;
            if (profile.reverse)
                value = 255 - value;
            mix[size_t(v * screenValues + s)] = uchar(value);
        }
    }
    std::vector<uchar> values(static_cast<size_t>(width));
    // Row y of the output from row y of the enhanced picture and of the screen.
    const auto writeRow = [&](int y, const uchar *dots) {
        const uchar *in = enhanced.constScanLine(y);
        uchar *row = values.data();
        if (dots) {
            for (int x = 0; x < width; ++x)
                row[x] = mix[size_t(in[x] * 256 + dots[x])];
        } else {
            for (int x = 0; x < width; ++x)
                row[x] = mix[in[x]];
        }
        // The row is mirrored while each pixel is still a byte. Reversing the packed bytes would
        // leave the pixels inside each one in their old order and shift widths that are not a
        // multiple of 8.
        if (profile.mirrorHorizontal)
            std::reverse(row, row + width);
        uchar *out = output.scanLine(profile.mirrorVertical ? height - 1 - y : y);
        if (!profile.binary) {
            std::copy_n(row, width, out);
            return;
        }
        // Format_Mono keeps the leftmost pixel in the top bit. With width 10, columns 0 to 7 make
        // one whole byte, and columns 8 and 9 set 0x80 and 0x40 in the next.
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uchar byte = 0;
            for (int k = 0; k < 8; ++k)
                byte = uchar(byte << 1 | (row[x + k] != 0));
            out[x >> 3] = byte;
        }
        for (; x < width; ++x)
            if (row[x])
                out[x >> 3] |= uchar(0x80 >> (x & 7));
    };

    if (profile.screen) {
        // The screen feeds the output row by row instead of filling a
        // picture of its own.
        bool screened;
        // Even with no output to write to, the tile is fetched, so that a noise bitmap that cannot
        // be used is still reported.
        if (output.isNull()) {
            std::vector<uchar> tile;
            screened = noiseTile(profile, tile, result.error);
        } else {
            screened = diffuseRows(enhanced, profile, result.error, writeRow);
        }
        // The finished stages go back without the dpi stamp and the output stays null. The black
        // and white levels have been stored by then.
        if (!screened) {
            result.grayscale = grey;
            result.toneMapped = toned;
            result.enhanced = enhanced;
            return result;
        }
    } else if (!output.isNull()) {
        for (int y = 0; y < height; ++y)
            writeRow(y, nullptr);
    }
    if (!output.isNull())
        PhotoEngine::setImageDpi(output, profile.dpi);
    result.output = output;

    // Stamp each picture once, and only after the working copies are let go,
    // so that pictures sharing pixels stay shared instead of being copied.
    if (!profile.tone)
        toned = QImage();
    if (enhancedShared)
        enhanced = QImage();
    // Stamping comes before sharing: toneMapped takes its reference after grayscale has been
    // stamped, and enhanced after toneMapped has, so shared pictures carry the dpi as well.
    // compareResults checks the sharing by the address of the pixels.
    result.grayscale = std::move(grey);
    PhotoEngine::setImageDpi(result.grayscale, profile.dpi);
    if (profile.tone) {
        result.toneMapped = std::move(toned);
        PhotoEngine::setImageDpi(result.toneMapped, profile.dpi);
    } else {
        result.toneMapped = result.grayscale;
    }
    if (enhancedShared) {
        result.enhanced = result.toneMapped;
    } else {
        result.enhanced = std::move(enhanced);
        PhotoEngine::setImageDpi(result.enhanced, profile.dpi);
    }
    return result;
}



namespace {

constexpr int reach = 2;              // kernel rows and columns -2..2
constexpr int taps = 2 * reach + 1;

using Kernel = std::array<std::array<double, taps>, taps>; // [row offset + 2][column offset + 2]

Kernel spotKernel(const PhotoProfile &p)
{
    const double ratio = double(p.machineDpi) / p.dpi;
    // The spread is in pixels. At 254 dpi a spot of 0.1 mm with spotSpread 1 gives sx = 1, so a
    // dot beside the centre gets exp(-0.5), about 0.61 of the energy. The floor of 0.1 keeps the
    // divisors below away from zero; there a neighbour gets exp(-50), next to nothing.
    const double sx = std::max(p.dpi * p.spotMm / 25.4 * p.spotSpread, 0.1);
    const double sy = std::max(std::sqrt(ratio) * sx, 0.1);
    // Energy grows with power and sensitivity and falls with speed and spot size. After the clamp
    // to 0 to 1 it is the kernel's centre value and its largest, so the factors built from it in
    // Coverage stay between 0 and 1.
    double energy = p.power * p.markSensitivity / p.speed * (0.127 / p.spotMm) * std::pow(ratio, 0.85);
    energy = energy < 0.0 ? 0.0 : (energy > 1.0 ? 1.0 : energy);
    Kernel kernel;
    for (int i = -reach; i <= reach; ++i)
        for (int j = -reach; j <= reach; ++j)
            kernel[i + reach][j + reach] = std::exp(-0.5 * (j * j / (sx * sx) + i * i / (sy * sy))) * energy;
    return kernel;
}

// The output's rows as grey, 0 a full burn and 255 none, mirrored when the
// preview shows the front; 1-bit rows are expanded on the fly instead of
// through a grey copy of the whole raster.
class GreyRows
{
public:
    GreyRows(const QImage &output, bool mirror) : m_mirror(mirror)
    {
        const QImage::Format format = output.format();
        if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
            m_source = output;
            m_bits = true;
            m_lsb = format == QImage::Format_MonoLSB;
            const QVector<QRgb> palette = output.colorTable();
            // A colour table with fewer than two entries leaves the defaults standing: black for
            // bit 0 and white for bit 1.
            for (int i = 0; i < 2 && i < palette.size(); ++i)
                m_bitGrey[i] = uchar(qGray(palette.at(i)));
            // This is judged by the colour table, not by the pixels. An entry of (10, 200, 30) has
            // grey 108, so the raster counts as not binary even if that bit never occurs.
            m_binary = (m_bitGrey[0] == 0 || m_bitGrey[0] == 255) && (m_bitGrey[1] == 0 || m_bitGrey[1] == 255);
        } else {
            m_source = format == QImage::Format_Grayscale8 ? output : output.convertToFormat(QImage::Format_Grayscale8);
            m_binary = onlyBlackAndWhite(m_source);
        }
    }

    bool isNull() const { return m_source.isNull(); }
    int width() const { return m_source.width(); }
    int height() const { return m_source.height(); }
    // Only 0 and 255 occur.
    bool isBinary() const { return m_binary; }

    void row(int y, uchar *out) const
    {
        const int width = m_source.width();
        const uchar *in = m_source.constScanLine(y);
        if (m_bits) {
            for (int x = 0; x < width; ++x) {
                // Column 10 lies in byte 1. Its bit is shifted down by 2 when the lowest bit is
                // the leftmost pixel, and by 5 when the top bit is.
                const int bit = m_lsb ? (in[x >> 3] >> (x & 7)) & 1 : (in[x >> 3] >> (7 - (x & 7))) & 1;
                out[x] = m_bitGrey[bit];
            }
        } else {
            std::copy_n(in, width, out);
        }
        if (m_mirror)
            std::reverse(out, out + width);
    }

private:
    static bool onlyBlackAndWhite(const QImage &grey)
    {
        const int width = grey.width();
        for (int y = 0; y < grey.height(); ++y) {
            const uchar *row = grey.constScanLine(y);
            // A row is gathered without a branch per pixel, and the search ends after the first
            // row that holds another grey.
            int odd = 0;
            for (int x = 0; x < width; ++x)
                odd |= row[x] != 0 && row[x] != 255;
            if (odd)
                return false;
        }
        return true;
    }

    QImage m_source;
    bool m_mirror = false;
    bool m_bits = false;
    bool m_lsb = false;
    bool m_binary = false;
    uchar m_bitGrey[2] = {0, 255};
};

// clamp(qRound(v), 0, 255): every negative v rounds to at most 0, so only
// the non-negative half of qRound is needed, and that without branches.
inline int channelByte(double v)
{
    // Thus 127.5 gives 128, -0.7 gives 0 and 300 gives 255.
    return std::min(int(std::max(v, 0.0) + 0.5), 255);
}

inline uchar birchClamp(int v)
{
    return uchar(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The procedural wood: grain lines running up and down that waver slightly,
// periodic in 512 texels so that it tiles seamlessly. The waves do not
// depend on the colour, so this oracle works them out once for the whole
// run (the sines are most of a render's time) and only shades them.
constexpr int kBirchSize = 512;

const std::vector<int> &birchWaves()
{
    // A function-local static is filled on the first call, and later calls return the same table.
    static const std::vector<int> waves = [] {
        constexpr int size = kBirchSize;
        std::vector<int> a(size_t(size) * size);
        const double twoPi = 6.283185307179586;
        for (int y = 0; y < size; ++y) {
            const double Y = y * twoPi / size;
            for (int x = 0; x < size; ++x) {
                const double X = x * twoPi / size;
                // The sines take whole multiples of X and Y, directly or through u, so each wave
                // repeats after a full turn and opposite edges meet; a fractional multiple would
                // leave a seam. The outer amplitudes 4, 8, 5, 3 and 2 keep the shade within -22 to
                // 22.
                const double u = X + (0.07 * std::sin(2 * X + Y) + 0.035 * std::sin(3 * Y - 3 * X));
                const double t1 = std::sin(std::sin(5 * X + Y) + 13 * u);
                const double t2 = std::sin(1.2 * std::sin(3 * X - Y) + 23 * u);
                const double t3 = std::sin(53 * u);
                const double t4 = std::sin(91 * u + 2 * Y);
                const double v = 4 * std::sin(4 * X + Y) + (((8 * t1 + 5 * t2) + 3 * t3) + 2 * t4);
                a[size_t(y) * size + size_t(x)] = qRound(v);
            }
        }
        return a;
    }();
    return waves;
}

// The same shade goes to all three channels, so the grain lightens or darkens the substrate. The
// clamp stops a very light or dark substrate from wrapping round.
QImage birchGrain(const QColor &substrate)
{
    constexpr int size = kBirchSize;
    QImage texture(size, size, QImage::Format_RGB32);
    if (texture.isNull())
        return texture;
    const std::vector<int> &waves = birchWaves();
    for (int y = 0; y < size; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(texture.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int a = waves[size_t(y) * size + size_t(x)];
            row[x] = qRgb(birchClamp(substrate.red() + a), birchClamp(substrate.green() + a),
                          birchClamp(substrate.blue() + a));
        }
    }
    return texture;
}

// The five grey rows around the current one, each expanded once as it comes
// into the window, and for a black-and-white raster the five-dot pattern
// around every column of each (bit 4 the leftmost dot). Rows outside the
// picture are white.
class Neighbourhood
{
public:
    explicit Neighbourhood(const GreyRows &rows)
        : m_rows(rows), m_width(rows.width()), m_height(rows.height()),
          m_grey(size_t(taps) * size_t(rows.width())), m_patterns(size_t(taps) * size_t(rows.width()))
    {
        // This number is never asked for as a row, so the first request for a slot loads it, even
        // when that row is 0 or negative.
        m_loaded.fill(std::numeric_limits<int>::min());
    }

    // The pointer holds until a row that shares its slot, such as one five rows away, is asked
    // for. Rows y - 2 to y + 2 take five different slots, so pointers to all of them can be used
    // together.
    const uchar *grey(int y) { return m_grey.data() + slot(y) * size_t(m_width); }
    const uchar *patterns(int y) { return m_patterns.data() + slot(y) * size_t(m_width); }

private:
    size_t slot(int y)
    {
        // The second remainder brings negative rows into 0 to 4: y = -2 gives slot 3.
        const int s = ((y % taps) + taps) % taps;
        if (m_loaded[s] != y) {
            m_loaded[s] = y;
            load(y, m_grey.data() + size_t(s) * size_t(m_width), m_patterns.data() + size_t(s) * size_t(m_width));
        }
        return size_t(s);
    }

    void load(int y, uchar *grey, uchar *patterns) const
    {
        if (y < 0 || y >= m_height) {
            std::fill(grey, grey + m_width, uchar(255));
            std::fill(patterns, patterns + m_width, uchar(0));
            return;
        }
        m_rows.row(y, grey);
        unsigned window = 0;
        // The window starts with columns 0 and 1, and each step below shifts in the column two to
        // the right. For a row of black, white, black it starts as binary 10, column 0 gets 00101
        // and column 1 gets 01010. Columns past the row count as white.
        for (int x = 0; x < reach; ++x)
            window = (window << 1) | unsigned(x < m_width && grey[x] == 0);
        for (int x = 0; x < m_width; ++x) {
            const int next = x + reach;
            window = ((window << 1) | unsigned(next < m_width && grey[next] == 0)) & 31u;
            patterns[x] = uchar(window);
        }
    }

    // Held by reference, so the GreyRows must outlive this object.
    const GreyRows &m_rows;
    const int m_width;
    const int m_height;
    std::vector<uchar> m_grey;
    std::vector<uchar> m_patterns;
    // The picture row that each slot holds at the moment.
    std::array<int, taps> m_loaded{};
};

// The untouched share M = 1 - coverage of every pixel of a row, as the
// product of the kernel rows' products, each taken left to right. White dots
// and dots outside the picture contribute a factor of exactly 1.
class Coverage
{
public:
    Coverage(const Kernel &kernel, bool binary) : m_binary(binary)
    {
        // g is a dot's grey: 255 gives a factor of exactly 1, and 0 gives 1 minus the kernel
        // value. Two black dots with kernel values of 0.5 leave 0.25 untouched, so spots that
        // overlap cannot cover more than the whole.
        for (int i = 0; i < taps; ++i)
            for (int j = 0; j < taps; ++j)
                for (int g = 0; g < 256; ++g)
                    m_factor[i][j][g] = 1.0 - (255 - g) / 255.0 * kernel[i][j];
        // A black-and-white raster: each kernel row sees one of 32 patterns
        // of five dots, so its product comes from a table.
        for (int i = 0; i < taps; ++i) {
            for (int pattern = 0; pattern < 32; ++pattern) {
                double product = 1.0;
                // 16 >> j picks the leftmost dot first, as the patterns have it. The factors are
                // multiplied in the order that row() uses for other rasters, because another order
                // could round differently.
                for (int j = 0; j < taps; ++j)
                    if (pattern & (16 >> j))
                        product *= m_factor[i][j][0];
                m_rowProduct[i][pattern] = product;
            }
        }
        // Joining the patterns of the first two kernel rows into one index of 1024 saves a
        // multiplication per pixel and keeps the order of the product.
        for (int p0 = 0; p0 < 32; ++p0)
            for (int p1 = 0; p1 < 32; ++p1)
                m_firstTwoRows[p0 * 32 + p1] = m_rowProduct[0][p0] * m_rowProduct[1][p1];
    }

    void row(Neighbourhood &around, int y, int width, double *untouched) const
    {
        if (m_binary) {
            const uchar *p0 = around.patterns(y - 2);
            const uchar *p1 = around.patterns(y - 1);
            const uchar *p2 = around.patterns(y);
            const uchar *p3 = around.patterns(y + 1);
            const uchar *p4 = around.patterns(y + 2);
            const double *first = m_firstTwoRows.data();
            const double *r2 = m_rowProduct[2].data();
            const double *r3 = m_rowProduct[3].data();
            const double *r4 = m_rowProduct[4].data();
            for (int x = 0; x < width; ++x)
                untouched[x] = ((first[p0[x] * 32 + p1[x]] * r2[p2[x]]) * r3[p3[x]]) * r4[p4[x]];
            return;
        }
        // rows[i] is picture row y + i - 2. Rows outside the picture come back white and need no
        // test here, but columns outside have no bytes to read and must be passed over.
        const uchar *rows[taps];
        for (int i = 0; i < taps; ++i)
            rows[i] = around.grey(y + i - reach);
        for (int x = 0; x < width; ++x) {
            double product = 1.0;
            for (int i = 0; i < taps; ++i) {
                double rowProduct = 1.0;
                for (int j = -reach; j <= reach; ++j) {
                    const int column = x + j;
                    if (column >= 0 && column < width)
                        rowProduct *= m_factor[i][j + reach][rows[i][column]];
                }
                product *= rowProduct;
            }
            untouched[x] = product;
        }
    }

private:
    const bool m_binary;
    double m_factor[taps][taps][256];
    std::array<std::array<double, 32>, taps> m_rowProduct{};
    std::array<double, 1024> m_firstTwoRows{};
};

// The spot-by-spot mix with 7-bit weights, bottom row of the window first.
void fixedPointColour(Neighbourhood &around, const Kernel &kernel, int x, int y, int width, int height,
                      const int mark[3], int colour[3])
{
    // Every step mixes into the running colour and truncates, so the order of the spots is part of
    // the result. With a = 64 a channel of 200 under a mark of 40 becomes (200 * 64 + 40 * 64) /
    // 128 = 120; a = 128 gives the mark itself.
    for (int row = std::min(y + reach, height - 1); row >= std::max(y - reach, 0); --row) {
        const uchar *in = around.grey(row);
        for (int column = std::max(x - reach, 0); column <= std::min(x + reach, width - 1); ++column) {
            const double d = (255 - in[column]) / 255.0 * kernel[row - y + reach][column - x + reach];
            const int a = qRound(128 * d);
            // A weight of 0 would give the same colour back, so leaving it out only saves time.
            if (a == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                colour[c] = (colour[c] * (128 - a) + mark[c] * a) / 128;
        }
    }
}

} // namespace

QImage renderMaterialPreview(const QImage &output, const PhotoProfile &profile, QString &error)
{
    // The output may have been mirrored for engraving. It is turned back only when the front is to
    // be shown, so both flags are needed.
    const GreyRows grey(output, profile.previewFront && profile.mirrorHorizontal);
    if (grey.isNull())
        return QImage();
    const int width = grey.width();
    const int height = grey.height();
    QImage preview = QImage(QSize(width, height), QImage::Format_RGB32);
    if (preview.isNull())
        return preview;

    QImage texture;
    if (!profile.materialTexture.isEmpty()) {
        // A texture that was asked for but cannot be loaded or converted ends the render with a
        // null picture; nothing is drawn in its place.
        texture = PhotoEngine::loadImage(profile.materialTexture, error);
        if (!texture.isNull())
            texture = std::move(texture).convertToFormat(QImage::Format_RGB32);
        if (texture.isNull())
            return QImage();
    } else if (profile.birchGrain) {
        texture = birchGrain(profile.substrate); // null: the plain substrate
    }

    const Kernel kernel = spotKernel(profile);
    const int substrate[3] = {profile.substrate.red(), profile.substrate.green(), profile.substrate.blue()};
    const int mark[3] = {profile.mark.red(), profile.mark.green(), profile.mark.blue()};
    const QVector<PreviewCorrectionRow> correction = profile.previewCorrection;
    const int rows = correction.size();
    const bool fixedPoint = profile.previewFixedPoint;
    const bool textured = !texture.isNull();
    const QRgb plain = qRgb(substrate[0], substrate[1], substrate[2]);

    Neighbourhood around(grey);
    // The tables take about 60 kB, so they are held on the heap and not on the stack.
    const auto coverage = std::make_unique<Coverage>(kernel, grey.isBinary());
    std::vector<double> untouched(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        coverage->row(around, y, width, untouched.data());
        QRgb *out = reinterpret_cast<QRgb *>(preview.scanLine(y));

        // With the substrate as base and no shift, the general path would give the same values.
        // This branch only leaves out steps that would change nothing.
        if (!textured && !fixedPoint && rows == 0) {
            // The plain material: the colour follows the coverage alone.
            for (int x = 0; x < width; ++x) {
                const double o = 1.0 - untouched[size_t(x)];
                out[x] = qRgb(channelByte(substrate[0] + (mark[0] - substrate[0]) * o),
                              channelByte(substrate[1] + (mark[1] - substrate[1]) * o),
                              channelByte(substrate[2] + (mark[2] - substrate[2]) * o));
            }
            continue;
        }

        // The texture is tiled from the top left corner: rows by remainder, columns by a counter
        // that starts again at the texture's width.
        const QRgb *surface = textured ? reinterpret_cast<const QRgb *>(texture.constScanLine(y % texture.height()))
                                       : nullptr;
        const int textureWidth = texture.width();
        int tx = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb baseColour = surface ? surface[tx] : plain;
            if (surface && ++tx == textureWidth)
                tx = 0;
            const int base[3] = {qRed(baseColour), qGreen(baseColour), qBlue(baseColour)};
            const double o = 1.0 - untouched[size_t(x)];

            double shift[4] = {0.0, 0.0, 0.0, 0.0};
            if (rows > 0) {
                // The correction rows are spread evenly over coverage 0 to 1. With 5 rows and o =
                // 0.6, scaled is 2.4, so p = 2 and t = 0.4. The limit of rows - 2 keeps p + 1
                // inside the table at full coverage, where t becomes 1. The table must have at
                // least two rows.
                const double scaled = (rows - 1) * o;
                const int p = std::min(int(scaled), rows - 2);
                const double t = scaled - p;
                const PreviewCorrectionRow &a = correction.at(p);
                const PreviewCorrectionRow &b = correction.at(p + 1);
                shift[0] = a.red + (b.red - a.red) * t;
                shift[1] = a.green + (b.green - a.green) * t;
                shift[2] = a.blue + (b.blue - a.blue) * t;
                shift[3] = a.texture + (b.texture - a.texture) * t;
            }

            int running[3] = {base[0], base[1], base[2]};
            if (fixedPoint)
                fixedPointColour(around, kernel, x, y, width, height, mark, running);
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                double v = fixedPoint ? double(running[c]) : base[c] + (mark[c] - base[c]) * o;
                // The fourth shift scales how far the surface colour stands from the substrate, so
                // it changes a texture's contrast; on the plain material that difference is 0. The
                // shifts follow the coverage o even when the colour came from fixedPointColour.
                v = v + shift[c] + (base[c] - substrate[c]) * shift[3];
                channel[c] = channelByte(v);
            }
            out[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    PhotoEngine::setImageDpi(preview, profile.dpi);
    return preview;
}

} // namespace FormerPhotoEngine

namespace {

// The order must match the kinds array in processing_data, which passes these values as the ints 0
// to 5.
enum class Picture { Noise, Photo, Blocks, Translucent, Grey, Stripes };

// Pictures of the kinds that stress the stages: every grey in random order,
// gradients with grain, flat blocks whose windows meet exact ties, alpha
// painted on white, grey sources taken as they are, and dark rows every
// sixteenth among light ones, so that evenly spaced rows tell nothing of the
// whole.
QImage makePicture(Picture kind, const QSize &size, quint32 seed)
{
    // The picture depends only on kind, size and seed. The channels are drawn in separate
    // statements, which fixes the order of the draws.
    QRandomGenerator random(seed);
    const int w = size.width();
    const int h = size.height();
    QImage image(size, kind == Picture::Translucent ? QImage::Format_ARGB32
                                                    : (kind == Picture::Grey ? QImage::Format_Grayscale8
                                                                             : QImage::Format_RGB32));
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            int a = 255;
            switch (kind) {
            case Picture::Noise:
            case Picture::Grey:
                r = int(random.bounded(256));
                g = int(random.bounded(256));
                b = int(random.bounded(256));
                break;
            case Picture::Photo: {
                const int grain = int(random.bounded(41)) - 20;
                r = std::clamp(x * 255 / w + grain, 0, 255);
                g = std::clamp(y * 255 / h + grain, 0, 255);
                b = std::clamp((x + y) * 255 / (w + h) - grain, 0, 255);
                break;
            }
            case Picture::Blocks: {
                // Each cell of 5 x 3 pixels gets a hashed grey with its low four bits cut off, so
                // only multiples of 16 up to 240 occur.
                const quint32 cell = quint32((x / 5) * 7919 + (y / 3) * 104729) ^ seed;
                r = g = b = int((cell * 2654435761u) >> 24) & 0xf0;
                break;
            }
            case Picture::Translucent:
                r = int(random.bounded(256));
                g = int(random.bounded(256));
                b = int(random.bounded(256));
                a = int(random.bounded(256));
                break;
            case Picture::Stripes:
                r = g = b = y % 16 == 0 ? int(random.bounded(41)) : 150 + int(random.bounded(106));
                break;
            }
            if (kind == Picture::Grey)
                line[x] = uchar(g);
            else
                reinterpret_cast<QRgb *>(line)[x] = kind == Picture::Translucent ? qRgba(r, g, b, a) : qRgb(r, g, b);
        }
    }
    return image;
}

bool coin(QRandomGenerator &random)
{
    return random.bounded(2) == 1;
}

// Any processing setting, within the profile reader's ranges or, when wild,
// beyond them as a caller of the engine may set them.
PhotoProfile randomProcessing(QRandomGenerator &random, bool wild, const QString &noiseBitmap)
{
    // Black may come out above white, and the tone stage has to take that too. The draws come from
    // one running sequence, so adding or moving one changes every profile drawn after it from the
    // same seed.
    PhotoProfile p;
    p.tone = coin(random);
    p.autoClip = coin(random);
    p.black = int(random.bounded(256));
    p.white = int(random.bounded(256));
    p.gamma = 0.1 + random.bounded(9.9);
    p.edges = coin(random);
    p.extent = int(random.bounded(101));
    p.strength = int(random.bounded(201)) - 100;
    p.screen = random.bounded(4) != 0;
    // Density 0 leaves every error as it is, which the screen takes a way of its own for.
    p.density = random.bounded(3) == 0 ? 0 : int(random.bounded(201)) - 100;
    p.noise = random.bounded(3) == 0 ? 0 : int(random.bounded(101));
    if (!noiseBitmap.isEmpty() && coin(random))
        p.noiseBitmap = noiseBitmap;
    p.blend = int(random.bounded(101));
    p.binary = coin(random);
    p.threshold = int(random.bounded(256));
    p.reverse = coin(random);
    p.mirrorHorizontal = coin(random);
    p.mirrorVertical = coin(random);
    p.dpi = 1 + int(random.bounded(9600));
    // These values replace the ordinary ones. A blend between -100 and 200 can push the mix
    // outside a byte, and a density well past 500 either way makes the weight called down in
    // diffuseRows negative.
    if (wild) {
        p.density = int(random.bounded(4001)) - 2000;
        p.noise = int(random.bounded(1001));
        p.strength = int(random.bounded(2001)) - 1000;
        p.blend = int(random.bounded(301)) - 100;
    }
    return p;
}

// The bytes that hold pixels; 8-bit rows may end in unwritten padding.
QByteArray pixelBytes(const QImage &image)
{
    QByteArray bytes;
    // Rounded up to whole bytes: a 1-bit row of 10 pixels counts as 2, so the six unused bits of
    // the second are compared as well.
    const int used = (image.width() * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), used);
    return bytes;
}

void compareImages(const QImage &actual, const QImage &expected, const char *what)
{
    QVERIFY2(actual.isNull() == expected.isNull(), what);
    QVERIFY2(actual.format() == expected.format(), what);
    QVERIFY2(actual.size() == expected.size(), what);
    QVERIFY2(actual.dotsPerMeterX() == expected.dotsPerMeterX(), what);
    QVERIFY2(actual.dotsPerMeterY() == expected.dotsPerMeterY(), what);
    QVERIFY2(actual.colorTable() == expected.colorTable(), what);
    // Two null pictures have no bytes and count as equal. The slow pixel loop below runs only
    // after a mismatch, to name the first pixel that differs.
    if (pixelBytes(actual) == pixelBytes(expected))
        return;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("%1: pixel (%2, %3) is %4, was %5")
                                     .arg(QLatin1String(what))
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.pixel(x, y), 8, 16)
                                     .arg(expected.pixel(x, y), 8, 16)));
        }
    }
    QFAIL(qPrintable(QStringLiteral("%1: padding bits differ").arg(QLatin1String(what))));
}

void compareResults(const PhotoProcessResult &actual, const PhotoProcessResult &expected)
{
    compareImages(actual.grayscale, expected.grayscale, "grayscale");
    compareImages(actual.toneMapped, expected.toneMapped, "toneMapped");
    compareImages(actual.enhanced, expected.enhanced, "enhanced");
    compareImages(actual.output, expected.output, "output");
    QCOMPARE(actual.blackLevel, expected.blackLevel);
    QCOMPARE(actual.whiteLevel, expected.whiteLevel);
    QCOMPARE(actual.error, expected.error);
    // Pictures that shared pixels before still do.
    QCOMPARE(actual.toneMapped.constBits() == actual.grayscale.constBits(),
             expected.toneMapped.constBits() == expected.grayscale.constBits());
    QCOMPARE(actual.enhanced.constBits() == actual.toneMapped.constBits(),
             expected.enhanced.constBits() == expected.toneMapped.constBits());
}

// An engraving output as the preview meets it: 1-bit in either bit order
// with any colour table, 8-bit grey of only black and white or of any grey,
// or a colour picture.
QImage randomOutput(QRandomGenerator &random, const QSize &size)
{
    const int kind = int(random.bounded(6));
    // One dot in inked + 1 is set, from every second to every fifth on average.
    const int inked = 1 + int(random.bounded(4));
    if (kind <= 2) {
        QImage image(size, kind == 0 ? QImage::Format_MonoLSB : QImage::Format_Mono);
        // White may be on either bit. The third table is not black and white, which sends a 1-bit
        // raster down the general coverage path.
        const QVector<QRgb> tables[] = {{qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                        {qRgb(255, 255, 255), qRgb(0, 0, 0)},
                                        {qRgb(10, 200, 30), qRgba(255, 255, 255, 0)}};
        image.setColorTable(tables[random.bounded(3)]);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, random.bounded(inked + 1) == 0 ? 1u : 0u);
        return image;
    }
    if (kind <= 4) {
        QImage image(size, QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.scanLine(y)[x] = kind == 3 ? (random.bounded(inked + 1) == 0 ? 255 : 0)
                                                 : uchar(random.bounded(256));
        return image;
    }
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))));
    return image;
}

QColor randomColour(QRandomGenerator &random)
{
    // The compiler may evaluate the three draws in any order. Both sides are given the same
    // finished colour, so the comparison does not depend on it.
    return QColor(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
}

PhotoProfile randomPreview(QRandomGenerator &random, const QString &texture)
{
    PhotoProfile p;
    p.mirrorHorizontal = coin(random);
    p.previewFront = coin(random);
    // The lower bounds here keep dpi, speed and spotMm above zero, since spotKernel divides by
    // them. Power may be 0, and then nothing is marked.
    p.dpi = 50 + int(random.bounded(1200));
    p.machineDpi = 50 + int(random.bounded(1200));
    p.substrate = randomColour(random);
    p.mark = randomColour(random);
    p.power = int(random.bounded(101));
    p.speed = 1 + int(random.bounded(100));
    p.spotMm = 0.001 + random.bounded(0.5);
    p.markSensitivity = 0.001 + random.bounded(5.0);
    p.spotSpread = 0.05 + random.bounded(2.0);
    // 0 is the plain substrate, 1 the texture file and 2 the grain.
    const int material = int(random.bounded(3));
    if (material == 1)
        p.materialTexture = texture;
    p.birchGrain = material == 2;
    if (coin(random)) {
        // The interpolation in renderMaterialPreview works between a pair of rows, so there are
        // never fewer than two.
        const int rows = 2 + int(random.bounded(12));
        for (int i = 0; i < rows; ++i)
            p.previewCorrection.append(PreviewCorrectionRow{random.bounded(60.0) - 30, random.bounded(60.0) - 30,
                                                            random.bounded(60.0) - 30, random.bounded(1.5)});
    }
    p.previewFixedPoint = random.bounded(4) == 0;
    return p;
}

const struct
{
    PhotoEngine::VectorLevel level;
    const char *name;
} vectorLevels[] = {{PhotoEngine::VectorLevel::Sse2, "sse2"},
                    {PhotoEngine::VectorLevel::Avx2, "avx2"},
                    {PhotoEngine::VectorLevel::Avx512, "avx512"}};

// Every vector path's result against the former engine's; a failure names
// the context and the path.
void compareEveryLevel(const QImage &source, const PhotoProfile &profile, const QString &context)
{
    // The reference does not depend on the vector limit, so one result serves all levels. A
    // failure returns with the limit still set, and cleanup() puts it back.
    const PhotoProcessResult expected = FormerPhotoEngine::processImage(source, profile);
    for (const auto &level : vectorLevels) {
        PhotoEngine::limitVectorLevel(level.level);
        compareResults(PhotoEngine::processImage(source, profile), expected);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(context + QLatin1String(level.name)));
    }
}

// Single rows and columns reach the edge cases of the screen, widths of 8 and 16 and their
// neighbours fill whole bytes or leave a remainder, and 260 x 300 runs past the 256-pixel noise
// tile both ways.
const QSize sizes[] = {{1, 1}, {1, 37}, {45, 1}, {2, 2}, {3, 5}, {7, 33}, {8, 8}, {16, 17}, {17, 16},
                       {31, 70}, {100, 37}, {129, 64}, {260, 300}, {600, 41}};

// The suite takes every row with its first rounds and every few of its
// random ones, each row another few, so that together the rows still reach
// every round; scripts/identity-sweep.sh sets the stride to 1 and takes all.
int sweepStride()
{
    // A variable that is unset or not a number reads as 0 and so gives the stride of 6.
    const int stride = qEnvironmentVariableIntValue("INKVANE_IDENTITY_STRIDE");
    return stride > 0 ? stride : 6;
}

bool takesRound(int round, int firstRounds, quint32 row)
{
    // With stride 6, two first rounds and 16 in all, row 900 takes rounds 0, 1, 6 and 12, while
    // row 901 takes 0, 1, 5 and 11. Six neighbouring rows therefore cover every round between
    // them.
    return round < firstRounds || (quint32(round) + row) % quint32(sweepStride()) == 0;
}

} // namespace

// Qt Test calls initTestCase() once, then each test for every row of its _data function, with
// cleanup() after each of those calls. The two picture files written at the start live in m_dir
// and are removed together with it.
class PhotoIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void processing_data();
    void processing();
    void unreadableNoiseBitmap_data();
    void unreadableNoiseBitmap();
    void screen_data();
    void screen();
    void toneRows();
    void widestWindows_data();
    void widestWindows();
    void everyColour();
    void preview_data();
    void preview();
    void plainBinaryPreview_data();
    void plainBinaryPreview();
    void cleanup();

private:
    QTemporaryDir m_dir;
    QString m_noiseBitmap;
    QString m_texture;
};

void PhotoIdentityTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A fixed seed gives the same files in every run, and PNG keeps their pixels exactly. The
    // noise has to be 256 x 256 and 8-bit grey, or noiseTile would refuse it.
    QRandomGenerator random(99);
    QImage noise(256, 256, QImage::Format_Grayscale8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    m_noiseBitmap = m_dir.filePath(QStringLiteral("noise.png"));
    QVERIFY(noise.save(m_noiseBitmap));
    // At 37 x 23 the texture is smaller than several of the test sizes in both directions, so its
    // tiling has to wrap inside the picture.
    QImage texture(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x)
            texture.setPixel(x, y, qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))));
    m_texture = m_dir.filePath(QStringLiteral("texture.png"));
    QVERIFY(texture.save(m_texture));
}

void PhotoIdentityTest::processing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("wild");

    const char *kinds[] = {"noise", "photo", "blocks", "translucent", "grey", "stripes"};
    // Each row's seed settles both its picture and its profiles, so inserting a row changes what
    // all later rows test.
    quint32 seed = 1;
    for (const QSize &size : sizes) {
        for (int kind = 0; kind < 6; ++kind) {
            for (int wild = 0; wild < 2; ++wild) {
                QTest::addRow("%s %dx%d%s", kinds[kind], size.width(), size.height(), wild ? " wild" : "")
                    << kind << size << seed++ << bool(wild);
            }
        }
    }
    // Rows far wider than any above.
    for (const int kind : {0, 1, 5})
        QTest::addRow("%s 20000x3", kinds[kind]) << kind << QSize(20000, 3) << seed++ << false;
}

void PhotoIdentityTest::processing()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    QFETCH(bool, wild);
    const QImage source = makePicture(Picture(kind), size, seed);
    QRandomGenerator random(seed);
    // The default profile, then settings of every kind, by every vector path.
    for (int round = 0; round < 6; ++round) {
        const PhotoProfile profile = round == 0 ? PhotoProfile() : randomProcessing(random, wild, m_noiseBitmap);
        compareEveryLevel(source, profile, QStringLiteral("round %1, ").arg(round));
        if (QTest::currentTestFailed())
            return;
    }
}

void PhotoIdentityTest::unreadableNoiseBitmap_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    quint32 seed = 300;
    for (const QSize &size : sizes)
        QTest::addRow("%dx%d", size.width(), size.height()) << size << seed++;
}

// The screen gives up before its first row, and every picture it leaves
// behind, the enhanced one too, must still be whole.
void PhotoIdentityTest::unreadableNoiseBitmap()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    const QImage source = makePicture(Picture::Photo, size, seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 4; ++round) {
        PhotoProfile profile = randomProcessing(random, false, QString());
        // These settings replace the drawn ones so that the bitmap is really asked for: with the
        // screen off or noise 0 it would not be opened. The fourth round turns the edges off, so
        // that the early return also meets toned and enhanced sharing their pixels.
        profile.screen = true;
        profile.edges = round < 3;
        profile.strength = 1 + int(random.bounded(100));
        profile.noise = 1 + int(random.bounded(100));
        profile.noiseBitmap = m_dir.filePath(QStringLiteral("missing.png"));
        const PhotoProcessResult result = PhotoEngine::processImage(source, profile);
        QVERIFY(!result.error.isEmpty());
        compareResults(result, FormerPhotoEngine::processImage(source, profile));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void PhotoIdentityTest::screen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    quint32 seed = 500;
    for (const QSize &size : sizes)
        QTest::addRow("%dx%d", size.width(), size.height()) << size << seed++;
    // At 700 pixels wide the tile's columns start again at 256 and at 512.
    QTest::newRow("wider than the tile, three bands") << QSize(700, 40) << seed++;
}

void PhotoIdentityTest::screen()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    const QImage grey = makePicture(Picture::Grey, size, seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 12; ++round) {
        // Rounds 8 to 11 use the wild settings. In the reference only noise, its bitmap and
        // density act here, since a grey picture goes straight to the dots.
        const PhotoProfile profile = randomProcessing(random, round >= 8, m_noiseBitmap);
        QString error;
        QString formerError;
        compareImages(PhotoEngine::screenImage(grey, profile, error),
                      FormerPhotoEngine::screenImage(grey, profile, formerError), "screen");
        QCOMPARE(error, formerError);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

// Every grey through random tables, at every start and length around the
// widths the vector forms take at once.
void PhotoIdentityTest::toneRows()
{
    QRandomGenerator random(77);
    std::vector<uchar> in(300);
    std::vector<uchar> out(300);
    for (int round = 0; round < 20; ++round) {
        std::array<uchar, 256> table;
        for (uchar &entry : table)
            entry = uchar(random.bounded(256));
        for (uchar &grey : in)
            grey = uchar(random.bounded(256));
        // This comes after the random fill, so the first 256 bytes are a rising run and random
        // values remain only past it.
        for (int v = 0; v < 256; ++v)
            in[size_t(v)] = uchar(v);
        for (int start = 0; start < 3; ++start) {
            // Takes each width from 0 to 140, then 177, 214 and 251. The furthest byte of a row is
            // 252, at start 2, so there are always bytes behind it to check.
            for (int width = 0; width <= 260; width += width < 140 ? 1 : 37) {
                // The fill marks the bytes outside the row. One that no longer holds 0xa5 shows a
                // write before the start or past the end.
                std::fill(out.begin(), out.end(), uchar(0xa5));
                PhotoToneRow::apply(table.data(), in.data() + start, width, out.data() + start);
                for (int x = 0; x < int(out.size()); ++x) {
                    const bool inRow = x >= start && x < start + width;
                    const uchar expected = inRow ? table[in[size_t(x)]] : uchar(0xa5);
                    if (out[size_t(x)] != expected)
                        QFAIL(qPrintable(QStringLiteral("start %1, width %2: byte %3 is %4, not %5")
                                             .arg(start)
                                             .arg(width)
                                             .arg(x)
                                             .arg(out[size_t(x)])
                                             .arg(expected)));
                }
            }
        }
    }
}

void PhotoIdentityTest::widestWindows_data()
{
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("strength");
    QTest::addColumn<bool>("specks");
    // Extent 11 gives a window of 15, the widest whose sums of white stay
    // within 16 bits; 13 gives 17.
    for (const int extent : {11, 13}) {
        // A window of 15 over white sums to 15 * 15 * 255 = 57375, which is within 65535, while 17
        // * 17 * 255 = 73695 is not. The two extents stand on either side of that border.
        for (const int strength : {45, 100, -100}) {
            for (const bool specks : {false, true})
                QTest::addRow("extent %d, strength %d%s", extent, strength, specks ? ", specks" : "")
                    << extent << strength << specks;
        }
    }
}

// White all over, or with black specks, where the window sums are largest.
void PhotoIdentityTest::widestWindows()
{
    QFETCH(int, extent);
    QFETCH(int, strength);
    QFETCH(bool, specks);
    // The shorter side of 45 leaves room for both windows, so edgeWindow does not cut them down.
    QImage source(67, 45, QImage::Format_RGB32);
    source.fill(Qt::white);
    if (specks) {
        for (int y = 3; y < source.height(); y += 11)
            for (int x = y % 7; x < source.width(); x += 13)
                source.setPixel(x, y, qRgb(0, 0, 0));
    }
    for (const bool tone : {false, true}) {
        PhotoProfile profile;
        profile.tone = tone;
        profile.extent = extent;
        profile.strength = strength;
        compareEveryLevel(source, profile, QStringLiteral("tone %1, ").arg(tone));
        if (QTest::currentTestFailed())
            return;
    }
}

// Every colour once, by every vector path: the grey's integer forms must
// meet the double one everywhere, the sums that divide evenly too, and the
// automatic levels must come out of the whole picture's counts.
void PhotoIdentityTest::everyColour()
{
    // 4096 x 4096 is 2^24 pixels. y gives the upper 12 bits of the colour and x the lower 12, so
    // no colour comes twice.
    QImage source(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(source.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            line[x] = 0xff000000u | (quint32(y) << 12) | quint32(x);
    }
    PhotoProfile profile;
    // The later stages are off, so that they cannot hide a difference in the grey.
    profile.tone = false;
    profile.edges = false;
    profile.screen = false;
    profile.binary = false;
    compareEveryLevel(source, profile, QString());
}

void PhotoIdentityTest::cleanup()
{
    // The limit outlasts the test that set it, also one that failed and returned early, so it goes
    // back to the highest level in vectorLevels.
    PhotoEngine::limitVectorLevel(PhotoEngine::VectorLevel::Avx512);
}

void PhotoIdentityTest::preview_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<PhotoEngine::VectorLevel>("level");
    for (const auto &level : vectorLevels) {
        // The seed starts again for each level, so that a size has the same pictures and profiles
        // to draw on at every level.
        quint32 seed = 900;
        for (const QSize &size : sizes)
            QTest::addRow("%dx%d %s", size.width(), size.height(), level.name) << size << seed++ << level.level;
    }
}

void PhotoIdentityTest::preview()
{
    QFETCH(QSize, size);
    QFETCH(quint32, seed);
    QFETCH(PhotoEngine::VectorLevel, level);
    PhotoEngine::limitVectorLevel(level);
    QRandomGenerator random(seed);
    for (int round = 0; round < 16; ++round) {
        // The first two rounds preview a real output of processImage, the others a made-up raster.
        // Both renderers get the same output picture, so a fault in processing cannot show up as a
        // difference here.
        const QImage output = round < 2 ? PhotoEngine::processImage(makePicture(Picture::Photo, size, seed),
                                                                    PhotoProfile())
                                              .output
                                        : randomOutput(random, size);
        const PhotoProfile profile = round == 0 ? PhotoProfile() : randomPreview(random, m_texture);
        // A round left out has still drawn its numbers, so that every round
        // is the same picture and profile whatever the stride.
        if (!takesRound(round, 2, seed + 2 * quint32(level)))
            continue;
        QString error;
        QString formerError;
        compareImages(PhotoEngine::renderMaterialPreview(output, profile, error),
                      FormerPhotoEngine::renderMaterialPreview(output, profile, formerError), "preview");
        QCOMPARE(error, formerError);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

// A black-and-white raster on the plain material, the case whose colours
// come from float arithmetic with an exact fallback: kernels from faint to a
// full burn, colour pairs up to the widest span, on the processed photo and
// on dots of every density.
void PhotoIdentityTest::plainBinaryPreview_data()
{
    QTest::addColumn<PhotoEngine::VectorLevel>("level");
    QTest::addColumn<QSize>("size");
    // The wider rows run past the wide path's 1024-pixel stretches.
    for (const auto &level : vectorLevels) {
        QTest::addRow("%s 517x40", level.name) << level.level << QSize(517, 40);
        // 2085 pixels make two stretches of 1024 and leave 37 over.
        QTest::addRow("%s 2085x12", level.name) << level.level << QSize(2085, 12);
    }
}

void PhotoIdentityTest::plainBinaryPreview()
{
    QFETCH(PhotoEngine::VectorLevel, level);
    QFETCH(QSize, size);
    PhotoEngine::limitVectorLevel(level);
    QRandomGenerator random(4242);
    const QImage photo = PhotoEngine::processImage(makePicture(Picture::Photo, size, 7), PhotoProfile()).output;
    for (int round = 0; round < 40; ++round) {
        PhotoProfile profile;
        if (round > 0) {
            profile.dpi = 50 + int(random.bounded(1200));
            profile.machineDpi = 50 + int(random.bounded(1200));
            profile.power = int(random.bounded(101));
            profile.speed = 1 + int(random.bounded(100));
            profile.spotMm = 0.01 + random.bounded(0.3);
            profile.markSensitivity = 0.01 + random.bounded(5.0);
            profile.spotSpread = 0.05 + random.bounded(2.0);
            profile.mirrorHorizontal = coin(random);
            profile.previewFront = coin(random);
        }
        // With these values the energy in spotKernel comes out far above 1 for every spot and dpi
        // drawn here and is clamped. The kernel's centre is then exactly 1, so a black dot leaves
        // nothing of its own pixel untouched.
        if (round % 4 == 1) {
            profile.power = 100;
            profile.speed = 1;
            profile.markSensitivity = 5.0;
        }
        // Black against white spans all 255 steps in each channel, and the coin decides the
        // direction.
        if (round % 5 == 2) {
            const bool light = coin(random);
            profile.substrate = light ? QColor(255, 255, 255) : QColor(0, 0, 0);
            profile.mark = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
        } else if (round > 0) {
            profile.substrate = randomColour(random);
            profile.mark = randomColour(random);
        }
        QImage output = photo;
        // Odd rounds replace the photo with random dots. On average one in inked + 1 is black,
        // from half of them in round 7 to an eighth in round 13; bit 0 is the black one in this
        // table.
        if (round % 2 == 1) {
            output = QImage(size, QImage::Format_Mono);
            output.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            const int inked = 1 + round % 7;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    output.setPixel(x, y, random.bounded(inked + 1) == 0 ? 0u : 1u);
        }
        QString error;
        QString formerError;
        compareImages(PhotoEngine::renderMaterialPreview(output, profile, error),
                      FormerPhotoEngine::renderMaterialPreview(output, profile, formerError), "preview");
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

// The class is declared with Q_OBJECT in a source file, so its generated .moc has to be included
// after it, as the last line does.
INKVANE_TEST_MAIN(PhotoIdentityTest)

#include "tst_photoidentity.moc"
