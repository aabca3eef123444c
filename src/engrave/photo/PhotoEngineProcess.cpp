// The processing from photo to engraving raster. Every stage works on 8-bit
// rows with the rounding its results are known by, so results repeat to the
// last pixel; black (0) is a full burn.
#include "engrave/photo/PhotoEngine.h"

#include "engrave/photo/PhotoEdges.h"
#include "engrave/photo/PhotoNoiseTile.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"
#include "engrave/photo/PhotoScreen.h"
#include "engrave/photo/PhotoToneRow.h"
#include "engrave/photo/PhotoVectorLevel.h"
#include "platform/LargeImage.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace PhotoEngine {

namespace {

// Bit 7 - i of entry b is bit i of b.
constexpr std::array<uchar, 256> reversedBitsTable()
{
    std::array<uchar, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i)
            r |= ((b >> i) & 1) << (7 - i);
        table[size_t(b)] = uchar(r);
    }
    return table;
}
constexpr std::array<uchar, 256> reversedBits = reversedBitsTable();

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

// How often each grey occurs. Four partial counts keep neighbouring equal
// pixels from waiting on each other's increments.
class GreyCounts
{
public:
    void add(const uchar *row, int width)
    {
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++m_partial[0][row[x]];
            ++m_partial[1][row[x + 1]];
            ++m_partial[2][row[x + 2]];
            ++m_partial[3][row[x + 3]];
        }
        for (; x < width; ++x)
            ++m_partial[0][row[x]];
    }

    qint64 at(int v) const { return m_partial[0][v] + m_partial[1][v] + m_partial[2][v] + m_partial[3][v]; }

private:
    std::array<std::array<qint64, 256>, 4> m_partial{};
};

// The photo's grey, in double as its weights are defined; blue, not red,
// carries the 0.23.
inline uchar photoGrey(QRgb p)
{
    const double v =
        0.74 * double((p >> 8) & 0xff) + 0.23 * double(p & 0xff) + 0.03 * double((p >> 16) & 0xff) + 0.5;
    return uchar(int(v));
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define INKVANE_AVX2_GREYS

// The integer greys below, sixteen pixels at a time; returns the pixels done.
// (Lambdas would not inherit the target.)
__attribute__((target("avx2"))) int greyRowAvx2(const QRgb *in, int width, uchar *out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(23, 74, 3, 0, 23, 74, 3, 0, 23, 74, 3, 0, 23, 74, 3, 0);
    const __m256i half = _mm256_set1_epi16(50);
    const __m256i reciprocal = _mm256_set1_epi16(5243);
    const __m256i hundred = _mm256_set1_epi16(100);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x + 8));
        // Within each 128-bit half the pairs of sums come back in pixel order.
        const __m256i s0 = _mm256_hadd_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(p0, zero), weights),
                                             _mm256_madd_epi16(_mm256_unpackhi_epi8(p0, zero), weights));
        const __m256i s1 = _mm256_hadd_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(p1, zero), weights),
                                             _mm256_madd_epi16(_mm256_unpackhi_epi8(p1, zero), weights));
        const __m256i n = _mm256_add_epi16(_mm256_permute4x64_epi64(_mm256_packs_epi32(s0, s1), 0xd8), half);
        const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(n, reciprocal), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
        // One bit of each 16-bit lane's pair marks it.
        unsigned even =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_mullo_epi16(q, hundred), n))) & 0x55555555u;
        for (; even; even &= even - 1) {
            const int lane = __builtin_ctz(even) / 2;
            out[x + lane] = photoGrey(in[x + lane]);
        }
    }
    return x;
}

// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The integer greys sixteen pixels at a time, the columns whose sum divides
// evenly gathered into exact and done in double after the row, so that no
// branch waits on them. Returns the pixels done.
__attribute__((target("avx512f,avx512bw"))) int greyRowAvx512(const QRgb *in, int width, uchar *out, int *exact)
{
    const __m512i weights = _mm512_set1_epi32(0x00034a17); // blue 23, green 74, red 3, alpha 0
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i half = _mm512_set1_epi32(50);
    const __m512i reciprocal = _mm512_set1_epi32(5243);
    const __m512i fraction = _mm512_set1_epi32(0x7ffff);
    const __m512i sixteen = _mm512_set1_epi32(16);
    __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int found = 0;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i p = _mm512_loadu_si512(in + x);
        const __m512i n = _mm512_add_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(p, weights), ones), half);
        const __m512i product = _mm512_mullo_epi32(n, reciprocal);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm512_cvtepi32_epi8(_mm512_srli_epi32(product, 19)));
        // n = 100 q + r leaves 12 q + 5243 r below bit 19: under 5243 just
        // when r is 0, for every n up to 25550.
        const __mmask16 even = _mm512_cmplt_epu32_mask(_mm512_and_si512(product, fraction), reciprocal);
        _mm512_storeu_si512(exact + found, _mm512_maskz_compress_epi32(even, column));
        found += __builtin_popcount(unsigned(even));
        column = _mm512_add_epi32(column, sixteen);
    }
    for (int i = 0; i < found; ++i)
        out[exact[i]] = photoGrey(in[exact[i]]);
    return x;
}

#pragma GCC diagnostic pop

#endif

// The same greys in integers: (74 g + 23 b + 3 r + 50) / 100 truncated is
// the double's value wherever the division leaves a remainder, as every
// colour shows; the pixels whose sum divides evenly are done in double.
// exact holds width + 16 columns.
void greyRow(const QRgb *in, int width, uchar *out, int *exact)
{
    int x = 0;
#ifdef INKVANE_AVX2_GREYS
    const VectorLevel level = vectorLevel();
    if (level == VectorLevel::Avx512)
        x = greyRowAvx512(in, width, out, exact);
    if (level != VectorLevel::Sse2)
        x += greyRowAvx2(in + x, width - x, out + x);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(23, 74, 3, 0, 23, 74, 3, 0);
    const __m128i half = _mm_set1_epi16(50);
    const __m128i reciprocal = _mm_set1_epi16(5243); // (n x 5243) >> 19 is n / 100 up to 25550
    const __m128i hundred = _mm_set1_epi16(100);
    const auto sums = [&](const QRgb *four) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(four));
        const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights));
        const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights));
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i n = _mm_add_epi16(_mm_packs_epi32(sums(in + x), sums(in + x + 4)), half);
        const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(n, reciprocal), 3);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(q, q));
        const int even = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_mullo_epi16(q, hundred), n));
        if (even) {
            for (int lane = 0; lane < 8; ++lane) {
                if (even & (1 << (2 * lane)))
                    out[x + lane] = photoGrey(in[x + lane]);
            }
        }
    }
#endif
    for (; x < width; ++x)
        out[x] = photoGrey(in[x]);
}

// The levels that clip one percent of the pixels at either end.
void autoLevels(const GreyCounts &counts, qint64 pixels, int &black, int &white)
{
    std::array<qint64, 256> histogram{};
    for (int v = 0; v < 256; ++v)
        histogram[v] = counts.at(v);
    // One percent of the pixels, rounded up.
    const qint64 limit = (pixels + 99) / 100;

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

#ifdef INKVANE_AVX2_GREYS
#define INKVANE_LEVEL_BRACKETS

// The automatic levels are where the count of greys up to a level first
// reaches one percent of the pixels (black), and first exceeds all but one
// percent (white); only the counts around those two levels matter. A sample
// of the rows tells where they lie, every pixel is then counted below and at
// each of the nine levels around each, sixty-four pixels at a time, and only
// where a level lies outside its nine does a full count follow.
class LevelBrackets
{
public:
    static constexpr int span = 9;

    LevelBrackets(const GreyCounts &sample, qint64 samplePixels, qint64 pixels)
        : m_pixels(pixels), m_limit((pixels + 99) / 100)
    {
        const qint64 targets[2] = {m_limit, pixels - m_limit + 1};
        for (int bracket = 0; bracket < 2; ++bracket) {
            // Where the sample's count reaches the same share.
            const double share = double(targets[bracket]) / double(pixels) * double(samplePixels);
            qint64 sum = 0;
            int level = 0;
            for (; level < 255; ++level) {
                sum += sample.at(level);
                if (double(sum) >= share)
                    break;
            }
            m_first[size_t(bracket)] = std::clamp(level - span / 2, 0, 255 - span);
        }
    }

    void add(const uchar *row, int width);

    // False when a level lies outside the counted ones.
    bool levels(int &black, int &white) const
    {
        black = firstReaching(0, m_limit);
        white = firstReaching(1, m_pixels - m_limit + 1);
        return black >= 0 && white >= 0;
    }

private:
    // The first level whose count up to it reaches target; -1 when the
    // counted levels do not tell. The count up to 255 is every pixel, which
    // reaches any target.
    int firstReaching(int bracket, qint64 target) const
    {
        const int first = m_first[size_t(bracket)];
        qint64 atMost = m_below[size_t(bracket)];
        for (int i = 0; i < span; ++i) {
            atMost += m_at[bracket][i];
            if (atMost < target)
                continue;
            if (i > 0)
                return first + i;
            return first == 0 ? 0 : -1;
        }
        return first + span - 1 == 254 ? 255 : -1;
    }

    std::array<int, 2> m_first{};
    std::array<qint64, 2> m_below{};
    qint64 m_at[2][span] = {};
    qint64 m_pixels;
    qint64 m_limit;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12 on its own AVX-512 intrinsics
#pragma GCC diagnostic ignored "-Wuninitialized"

// Adds to below[b] the greys of the row under firsts[b], and to at[b][i]
// those equal to firsts[b] + i. Sixty-four pixels none of which lie near
// a bracket are counted below it alone. The byte counters take at most 255
// steps before they are moved on.
__attribute__((target("avx512f,avx512bw"))) void countBrackets(const uchar *row, int width, const int *firsts,
                                                               qint64 *below, qint64 (*at)[LevelBrackets::span])
{
    constexpr int span = LevelBrackets::span;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i spanned = _mm512_set1_epi8(span);
    const __m512i first[2] = {_mm512_set1_epi8(char(firsts[0])), _mm512_set1_epi8(char(firsts[1]))};
    __m512i under[2] = {zero, zero};
    __m512i counter[2][span];
    for (int b = 0; b < 2; ++b) {
#pragma GCC unroll 9
        for (int i = 0; i < span; ++i)
            counter[b][i] = zero;
    }
    int steps = 0;
    for (int x = 0; x < width; x += 64) {
        const __mmask64 inside = width - x >= 64 ? ~__mmask64(0) : (__mmask64(1) << (width - x)) - 1;
        const __m512i grey = _mm512_maskz_loadu_epi8(inside, row + x);
        for (int b = 0; b < 2; ++b) {
            under[b] = _mm512_mask_add_epi8(under[b], _mm512_mask_cmplt_epu8_mask(inside, grey, first[b]), under[b],
                                            one);
            const __m512i offset = _mm512_sub_epi8(grey, first[b]);
            const __mmask64 near = _mm512_mask_cmplt_epu8_mask(inside, offset, spanned);
            if (!near)
                continue;
#pragma GCC unroll 9
            for (int i = 0; i < span; ++i)
                counter[b][i] = _mm512_mask_add_epi8(
                    counter[b][i], _mm512_mask_cmpeq_epi8_mask(near, offset, _mm512_set1_epi8(char(i))),
                    counter[b][i], one);
        }
        if (++steps == 255 || x + 64 >= width) {
            for (int b = 0; b < 2; ++b) {
                below[b] += _mm512_reduce_add_epi64(_mm512_sad_epu8(under[b], zero));
                under[b] = zero;
#pragma GCC unroll 9
                for (int i = 0; i < span; ++i) {
                    at[b][i] += _mm512_reduce_add_epi64(_mm512_sad_epu8(counter[b][i], zero));
                    counter[b][i] = zero;
                }
            }
            steps = 0;
        }
    }
}

#pragma GCC diagnostic pop

void LevelBrackets::add(const uchar *row, int width)
{
    countBrackets(row, width, m_first.data(), m_below.data(), m_at);
}

#endif

// The source in grey; with black and white given, the levels that clip one
// percent of its greys at either end.
QImage toPhotoGrey(const QImage &source, int *black = nullptr, int *white = nullptr)
{
    const bool ready = source.format() == QImage::Format_Grayscale8;
    const QImage grey = ready ? source : Platform::allocateImage(source.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    const QImage canvas = ready ? QImage() : opaqueOnWhite(source);
    if (!ready && canvas.isNull())
        return QImage();
    // Written through this while the picture is not shared.
    uchar *bits = ready ? nullptr : const_cast<uchar *>(grey.constBits());
    const qptrdiff stride = grey.bytesPerLine();
    const int width = grey.width();
    const int height = grey.height();
    std::vector<int> exact(size_t(width) + 16);
    const auto makeRow = [&](int y) {
        if (!ready)
            greyRow(reinterpret_cast<const QRgb *>(canvas.constScanLine(y)), width, bits + y * stride, exact.data());
    };
    const auto row = [&](int y) { return grey.constScanLine(y); };
    if (!black) {
        for (int y = 0; y < height; ++y)
            makeRow(y);
        return grey;
    }
    const qint64 pixels = qint64(width) * height;
#ifdef INKVANE_LEVEL_BRACKETS
    constexpr int sampleStep = 16;
    if (vectorLevel() == VectorLevel::Avx512) {
        // A quarter of every sixteenth row, a different quarter each time,
        // tells where the levels lie; it is made aside, so that the rows
        // are then made in one unbroken run.
        GreyCounts sample;
        qint64 samplePixels = 0;
        std::vector<uchar> part(static_cast<size_t>(width));
        const int quarter = (width + 3) / 4;
        for (int y = 0; y < height; y += sampleStep) {
            const int from = std::min(width, (y / sampleStep) % 4 * quarter);
            const int count = std::min(quarter, width - from);
            const uchar *greys = ready ? row(y) + from : part.data();
            if (!ready)
                greyRow(reinterpret_cast<const QRgb *>(canvas.constScanLine(y)) + from, count, part.data(),
                        exact.data());
            sample.add(greys, count);
            samplePixels += count;
        }
        LevelBrackets brackets(sample, samplePixels, pixels);
        for (int y = 0; y < height; ++y) {
            makeRow(y);
            brackets.add(row(y), width);
        }
        if (brackets.levels(*black, *white))
            return grey;
        GreyCounts counts;
        for (int y = 0; y < height; ++y)
            counts.add(row(y), width);
        autoLevels(counts, pixels, *black, *white);
        return grey;
    }
#endif
    GreyCounts counts;
    for (int y = 0; y < height; ++y) {
        makeRow(y);
        counts.add(row(y), width);
    }
    autoLevels(counts, pixels, *black, *white);
    return grey;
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
    for (int y = 0; y < grey.height(); ++y)
        PhotoToneRow::apply(table.data(), grey.constScanLine(y), width, toned.scanLine(y));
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
bool diffuseRows(const QSize &size, const PhotoScreen::RowSource &rows, const PhotoProfile &profile, QString &error,
                 const PhotoScreen::RowSink &sink, const PhotoScreen::Upcoming &upcoming = PhotoScreen::Upcoming())
{
    std::vector<uchar> tile;
    if (!noiseTile(profile, tile, error))
        return false;

    PhotoScreen::Settings settings;
    const float n = float(profile.noise) * float(0.01);
    if (profile.noise != 0) {
        settings.tile = tile.data();
        settings.amplitude = int(std::trunc(double(float(128 * n)) + 0.5));
        settings.base = int(std::trunc((1 - double(n)) * 128 + 0.5));
    }

    // The diffused error scaled by sign: density >= 0 boosts positive errors.
    const float c = std::fabs(float(profile.density) * float(0.01));
    const double up = float(1.0 + 5.0 * double(c));
    const double down = float(1.0 - double(0.2f) * double(c));
    const double negativeWeight = profile.density >= 0 ? down : up;
    const double positiveWeight = profile.density >= 0 ? up : down;
    std::array<int, 511> scaledError; // rhe(weight(e) x e) for e in -255..255
    for (int e = -255; e <= 255; ++e)
        scaledError[size_t(e + 255)] = int(rhe((e < 0 ? negativeWeight : positiveWeight) * e));
    settings.scaledError = scaledError.data() + 255;
    settings.upcoming = upcoming;

    PhotoScreen::diffuse(size.width(), size.height(), rows, settings, sink);
    return true;
}

// A 1-bit row, the leftmost pixel in the top bit, from the pixels that are
// not 0; the row starts cleared.
void packRow(const uchar *row, int width, uchar *out)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const int marked = ~_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, zero));
        out[x >> 3] = reversedBits[marked & 0xff];
        out[(x >> 3) + 1] = reversedBits[(marked >> 8) & 0xff];
    }
#endif
    for (; x < width; ++x) {
        if (row[x])
            out[x >> 3] |= uchar(0x80 >> (x & 7));
    }
}

// The 1-bit output of a blend between 0 and 100: for each screen value the
// bit is set from one grey on (or below it, inverted), as the table of every
// (grey, screen) pair says; level 256 sets none.
struct CutOff
{
    int level[2] = {256, 256};
    bool inverted = false;
};

bool findCutOff(const std::vector<uchar> &mix, int screenValues, CutOff &cutOff)
{
    for (const bool inverted : {false, true}) {
        bool fits = true;
        for (int s = 0; s < 2 && fits; ++s) {
            const int column = screenValues == 1 ? 0 : s * 255;
            const auto marked = [&](int v) { return (mix[size_t(v * screenValues + column)] != 0) != inverted; };
            int level = 0;
            while (level < 256 && !marked(level))
                ++level;
            for (int v = level; v < 256 && fits; ++v)
                fits = marked(v);
            cutOff.level[s] = level;
        }
        if (fits) {
            cutOff.inverted = inverted;
            return true;
        }
    }
    return false;
}

#ifdef INKVANE_AVX2_GREYS

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12 on its own AVX-512 intrinsics
#pragma GCC diagnostic ignored "-Wuninitialized"

// The bits of a row as below, sixty-four pixels at a time; returns the
// pixels done. The pixels of every eight are taken in reverse, so that the
// comparisons' mask holds the leftmost pixel of each byte in its top bit.
__attribute__((target("avx512f,avx512bw"))) int cutRowAvx512(const uchar *in, const uchar *dots, int width,
                                                             const CutOff &cutOff, uchar *out)
{
    const __m512i reverse =
        _mm512_broadcast_i32x4(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    const __m512i level0 = _mm512_set1_epi8(char(std::min(cutOff.level[0], 255)));
    const __m512i level1 = _mm512_set1_epi8(char(std::min(cutOff.level[1], 255)));
    const quint64 reach0 = cutOff.level[0] <= 255 ? ~quint64(0) : 0;
    const quint64 reach1 = cutOff.level[1] <= 255 ? ~quint64(0) : 0;
    const quint64 flip = cutOff.inverted ? ~quint64(0) : 0;
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i grey = _mm512_shuffle_epi8(_mm512_loadu_si512(in + x), reverse);
        const quint64 dot =
            dots ? _mm512_movepi8_mask(_mm512_shuffle_epi8(_mm512_loadu_si512(dots + x), reverse)) : 0;
        const quint64 atLeast0 = _mm512_cmpge_epu8_mask(grey, level0) & reach0;
        const quint64 atLeast1 = _mm512_cmpge_epu8_mask(grey, level1) & reach1;
        const quint64 bits = ((atLeast1 & dot) | (atLeast0 & ~dot)) ^ flip;
        std::memcpy(out + (x >> 3), &bits, sizeof bits);
    }
    return x;
}

#pragma GCC diagnostic pop

#endif

// The bits of a row straight from its greys and screen dots (0 or 255, or
// none); the row starts cleared.
void cutRow(const uchar *in, const uchar *dots, int width, const CutOff &cutOff, uchar *out)
{
    const auto marked = [&](int x) {
        const int level = cutOff.level[dots && dots[x] ? 1 : 0];
        return (in[x] >= level) != cutOff.inverted;
    };
    int x = 0;
#ifdef INKVANE_AVX2_GREYS
    if (vectorLevel() == VectorLevel::Avx512)
        x = cutRowAvx512(in, dots, width, cutOff, out);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i level0 = _mm_set1_epi8(char(std::min(cutOff.level[0], 255)));
    const __m128i level1 = _mm_set1_epi8(char(std::min(cutOff.level[1], 255)));
    const __m128i reach0 = _mm_set1_epi8(cutOff.level[0] <= 255 ? char(-1) : 0);
    const __m128i reach1 = _mm_set1_epi8(cutOff.level[1] <= 255 ? char(-1) : 0);
    const __m128i flip = _mm_set1_epi8(cutOff.inverted ? char(-1) : 0);
    for (; x + 16 <= width; x += 16) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        const __m128i dot = dots ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(dots + x)) : zero;
        const __m128i level = _mm_or_si128(_mm_and_si128(dot, level1), _mm_andnot_si128(dot, level0));
        const __m128i reach = _mm_or_si128(_mm_and_si128(dot, reach1), _mm_andnot_si128(dot, reach0));
        const __m128i atLeast = _mm_cmpeq_epi8(_mm_max_epu8(grey, level), grey);
        const int bits = _mm_movemask_epi8(_mm_xor_si128(_mm_and_si128(atLeast, reach), flip));
        out[x >> 3] = reversedBits[bits & 0xff];
        out[(x >> 3) + 1] = reversedBits[(bits >> 8) & 0xff];
    }
#endif
    for (; x < width; ++x) {
        if (marked(x))
            out[x >> 3] |= uchar(0x80 >> (x & 7));
    }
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
    const bool ok = diffuseRows(
        grey.size(), [&](int y) { return grey.constScanLine(y); }, profile, error,
        [&](int y, const uchar *dots) { std::copy_n(dots, width, screen.scanLine(y)); });
    return ok ? screen : QImage();
}

PhotoProcessResult processImage(const QImage &source, const PhotoProfile &profile)
{
    PhotoProcessResult result;
    int black = profile.black;
    int white = profile.white;
    QImage grey =
        profile.autoClip ? toPhotoGrey(source, &black, &white) : toPhotoGrey(source);
    if (grey.isNull())
        return result;

    std::array<uchar, 256> table{};
    if (profile.tone)
        table = toneTable(black, white, profile.gamma);
    const int k = profile.edges ? edgeWindow(profile.extent, grey.width(), grey.height()) : 1;
    QImage toned = grey;
    QImage enhanced;
    const bool enhancedShared = k <= 2 || profile.strength == 0;
    std::optional<PhotoEdges> edges;
    if (!enhancedShared) {
        edges.emplace(grey, profile.tone ? table.data() : nullptr, k, profile.strength);
        if (edges->isNull())
            return result;
        toned = edges->toned();
        enhanced = edges->enhanced();
        // The screen asks for the rows as it goes; the plain output reads
        // them top down.
        if (!profile.screen)
            edges->finish();
    } else {
        if (profile.tone) {
            toned = applyTable(grey, table);
            if (toned.isNull())
                return result;
        }
        enhanced = toned;
    }

    result.blackLevel = black;
    result.whiteLevel = white;

    const int width = enhanced.width();
    const int height = enhanced.height();
    QImage output;
    if (profile.binary) {
        output = Platform::allocateImage(QSize(width, height), QImage::Format_Mono);
        if (!output.isNull())
            output.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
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
    CutOff cutOff;
    const bool byCutOff = profile.binary && !profile.mirrorHorizontal && findCutOff(mix, screenValues, cutOff);
    std::vector<uchar> values(static_cast<size_t>(width));
    // Row y of the output from row y of the enhanced picture and of the screen.
    const auto writeRow = [&](int y, const uchar *dots) {
        const uchar *in = enhanced.constScanLine(y);
        uchar *out = output.scanLine(profile.mirrorVertical ? height - 1 - y : y);
        // Cleared as it is written, while in the cache, instead of all at once.
        if (profile.binary)
            std::memset(out, 0, size_t(output.bytesPerLine()));
        if (byCutOff) {
            cutRow(in, dots, width, cutOff, out);
            return;
        }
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
        if (profile.binary)
            packRow(row, width, out);
        else
            std::copy_n(row, width, out);
    };

    if (profile.screen) {
        // The screen feeds the output row by row instead of filling a
        // picture of its own.
        bool screened;
        if (output.isNull()) {
            std::vector<uchar> tile;
            screened = noiseTile(profile, tile, result.error);
        } else {
            const PhotoScreen::RowSource rows =
                edges ? PhotoScreen::RowSource([&](int y) { return edges->row(y); })
                      : PhotoScreen::RowSource([&](int y) { return enhanced.constScanLine(y); });
            PhotoScreen::Upcoming upcoming;
            if (edges)
                upcoming = [&](int top, int bottom, PhotoScreen::Stretch *stretches) {
                    const int count = edges->upcoming(top, bottom, stretches);
                    const int first = profile.mirrorVertical ? height - 1 - bottom : top;
                    const size_t bytes = size_t(output.bytesPerLine());
                    stretches[count] = {output.constBits() + size_t(first) * bytes, bytes * size_t(bottom - top + 1)};
                    return count + 1;
                };
            screened = diffuseRows(enhanced.size(), rows, profile, result.error, writeRow, upcoming);
        }
        if (edges)
            edges->finish(); // the rows a screen that could not run left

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
    edges.reset();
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
