// The processing from photo to engraving raster. Every stage works on 8-bit
// rows with the rounding its results are known by, so results repeat to the
// last pixel; black (0) is a full burn.
#include "engrave/photo/PhotoEngine.h"

#include "engrave/photo/PhotoNoiseTile.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"
#include "platform/LargeImage.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>

namespace PhotoEngine {

namespace {

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// n / 16 rounded half to even, exactly and without branches, for any int n.
inline int roundSixteenths(int n)
{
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
    if (std::fabs(value) < 0x1p51)
        return (value + shifter) - shifter;
    return std::rint(value);
}

// An opaque RGB32 picture of the source on white; null when it cannot be had.
QImage opaqueOnWhite(const QImage &source)
{
    if (!source.hasAlphaChannel())
        return source.format() == QImage::Format_RGB32 ? source
                                                        : source.convertToFormat(QImage::Format_RGB32);
    QImage canvas(source.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, source);
    return canvas;
}

QImage toPhotoGrey(const QImage &source)
{
    if (source.format() == QImage::Format_Grayscale8)
        return source;
    QImage grey = Platform::allocateImage(source.size(), QImage::Format_Grayscale8);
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
            const QRgb p = in[x];
            // Blue, not red, carries the 0.23.
            const double v = 0.74 * double((p >> 8) & 0xff) + 0.23 * double(p & 0xff)
                + 0.03 * double((p >> 16) & 0xff) + 0.5;
            out[x] = uchar(int(v));
        }
    }
    return grey;
}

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
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[v] = v < b ? 0 : (v >= w ? 255 : 0);
    if (b == w)
        return table;
    const int d = w - b;
    const int mid = (w + b + 1) / 2;
    const int m = int(std::trunc((mid - b) * std::log10(gamma) + mid));
    const double A = (255.0 - double((m - b) * 255) / d * 2) / (d * 0.5 * d);
    const double B = (255.0 - (w * w - b * b) * A) / d;
    const double a = float(A);
    const double bb = float(B);
    const double c = float(-a * b * b - b * bb);
    for (int v = b; v < w; ++v) {
        const double value = std::trunc((a * v + bb) * v + c + 0.5);
        table[v] = uchar(std::clamp(value, 0.0, 255.0));
    }
    return table;
}

QImage applyTable(const QImage &grey, const std::array<uchar, 256> &table)
{
    QImage toned = Platform::allocateImage(grey.size(), QImage::Format_Grayscale8);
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
    int k = int(std::trunc(extent * 0.009999999776482582 * 126 + 1)) | 1;
    int s = std::min(width, height);
    if (s % 2 == 0)
        --s;
    return std::min(k, s);
}

// Sums of k consecutive values for every column; the window stays k wide
// and is pushed inside the row at both ends.
void rowWindowSums(const uchar *row, int width, int k, int *sums)
{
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
    QImage enhanced = Platform::allocateImage(toned.size(), QImage::Format_Grayscale8);
    if (enhanced.isNull())
        return enhanced;
    const int width = toned.width();
    const int height = toned.height();
    const int r = k / 2;
    const double gain = double(float(strength) * float(0.05));
    QVector<int> columnTotals(width, 0);
    QVector<int> rowSums(width);
    int *totals = columnTotals.data();
    int *sums = rowSums.data();
    int lo = 0;
    int hi = -1;
    for (int y = 0; y < height; ++y) {
        const int reach = std::min({y, r, height - 1 - y});
        while (hi < y + reach) {
            rowWindowSums(toned.constScanLine(++hi), width, k, sums);
            for (int x = 0; x < width; ++x)
                totals[x] += sums[x];
        }
        while (lo < y - reach) {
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
    if (profile.noise == 0 || profile.noiseBitmap.isEmpty()) {
        std::copy_n(PhotoNoiseTile::defaultTile(), tile.size(), tile.begin());
        return true;
    }
    const QImage picture = loadImage(profile.noiseBitmap, error);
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
    std::vector<uchar> tile;
    if (!noiseTile(profile, tile, error))
        return false;

    const int width = grey.width();
    const int height = grey.height();
    const float n = float(profile.noise) * float(0.01);
    const int amplitude = int(std::trunc(double(float(128 * n)) + 0.5));
    const int base = int(std::trunc((1 - double(n)) * 128 + 0.5));
    std::vector<int> thresholds(static_cast<size_t>(width), 127);
    const auto rowThresholds = [&](int y) {
        if (profile.noise == 0)
            return;
        const uchar *t = tile.data() + size_t((height - 1 - y) % PhotoNoiseTile::size) * PhotoNoiseTile::size;
        for (int x = 0; x < width; ++x)
            thresholds[size_t(x)] = (t[x % PhotoNoiseTile::size] * amplitude + 64) / 128 + base;
    };

    // The diffused error scaled by sign: density >= 0 boosts positive errors.
    const float c = std::fabs(float(profile.density) * float(0.01));
    const double up = float(1.0 + 5.0 * double(c));
    const double down = float(1.0 - double(0.2f) * double(c));
    const double negativeWeight = profile.density >= 0 ? down : up;
    const double positiveWeight = profile.density >= 0 ? up : down;
    std::array<int, 511> scaledError; // rhe(weight(e) x e) for e in -255..255
    for (int e = -255; e <= 255; ++e)
        scaledError[size_t(e + 255)] = int(rhe((e < 0 ? negativeWeight : positiveWeight) * e));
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
            const int q = scaled[v - o];
            cur[x + 1] = clampByteFast(roundSixteenths(16 * cur[x + 1] + 7 * q));
            up1[x - 1] = clampByteFast(roundSixteenths(16 * up1[x - 1] + 3 * q));
            up1[x] = clampByteFast(roundSixteenths(16 * up1[x] + 5 * q));
            up1[x + 1] = clampByteFast(roundSixteenths(16 * up1[x + 1] + q));
        }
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

double roundHalfEven(double value)
{
    return rhe(value);
}

void setImageDpi(QImage &image, int dpi)
{
    const int dotsPerMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
}

QImage screenImage(const QImage &input, const PhotoProfile &profile, QString &error)
{
    const QImage grey = input.format() == QImage::Format_Grayscale8 ? input : toPhotoGrey(input);
    QImage screen = Platform::allocateImage(grey.size(), QImage::Format_Grayscale8);
    if (screen.isNull())
        return screen;
    const int width = grey.width();
    const bool ok = diffuseRows(grey, profile, error, [&](int y, const uchar *dots) {
        std::copy_n(dots, width, screen.scanLine(y));
    });
    return ok ? screen : QImage();
}

PhotoProcessResult processImage(const QImage &source, const PhotoProfile &profile)
{
    PhotoProcessResult result;
    QImage grey = toPhotoGrey(source);
    if (grey.isNull())
        return result;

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
    bool enhancedShared = true;
    if (profile.edges) {
        const int k = edgeWindow(profile.extent, toned.width(), toned.height());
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
        output = Platform::allocateImage(QSize(width, height), QImage::Format_Mono);
        if (!output.isNull()) {
            output.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            output.fill(0);
        }
    } else {
        output = Platform::allocateImage(QSize(width, height), QImage::Format_Grayscale8);
    }

    // The final value of every (enhanced, screen) pair: blend, threshold, reverse.
    const int t = int(profile.blend * 1.28);
    const int screenValues = profile.screen ? 256 : 1;
    std::vector<uchar> mix(size_t(256 * screenValues));
    for (int v = 0; v < 256; ++v) {
        for (int s = 0; s < screenValues; ++s) {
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
        if (profile.mirrorHorizontal)
            std::reverse(row, row + width);
        uchar *out = output.scanLine(profile.mirrorVertical ? height - 1 - y : y);
        if (!profile.binary) {
            std::copy_n(row, width, out);
            return;
        }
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
        if (output.isNull()) {
            std::vector<uchar> tile;
            screened = noiseTile(profile, tile, result.error);
        } else {
            screened = diffuseRows(enhanced, profile, result.error, writeRow);
        }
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
        setImageDpi(output, profile.dpi);
    result.output = output;

    // Stamp each picture once, and only after the working copies are let go,
    // so that pictures sharing pixels stay shared instead of being copied.
    if (!profile.tone)
        toned = QImage();
    if (enhancedShared)
        enhanced = QImage();
    result.grayscale = std::move(grey);
    setImageDpi(result.grayscale, profile.dpi);
    if (profile.tone) {
        result.toneMapped = std::move(toned);
        setImageDpi(result.toneMapped, profile.dpi);
    } else {
        result.toneMapped = result.grayscale;
    }
    if (enhancedShared) {
        result.enhanced = result.toneMapped;
    } else {
        result.enhanced = std::move(enhanced);
        setImageDpi(result.enhanced, profile.dpi);
    }
    return result;
}

} // namespace PhotoEngine
