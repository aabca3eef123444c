// How an engraving raster will look on the material: every dark dot leaves a
// soft Gaussian mark, the marks around a pixel combine into a coverage, and
// the coverage mixes the material's surface towards the mark colour.
#include "engrave/photo/PhotoEngine.h"

#include "engrave/photo/PhotoProfile.h"
#include "engrave/photo/PhotoVectorLevel.h"
#include "platform/LargeImage.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace PhotoEngine {

namespace {

std::atomic<int> vectorLimit{int(VectorLevel::Avx512)};

VectorLevel processorLevel()
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const VectorLevel level = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        ? VectorLevel::Avx512
        : (__builtin_cpu_supports("avx2") ? VectorLevel::Avx2 : VectorLevel::Sse2);
    return level;
#else
    return VectorLevel::Sse2;
#endif
}

constexpr int reach = 2;              // kernel rows and columns -2..2
constexpr int taps = 2 * reach + 1;

using Kernel = std::array<std::array<double, taps>, taps>; // [row offset + 2][column offset + 2]

Kernel spotKernel(const PhotoProfile &p)
{
    const double ratio = double(p.machineDpi) / p.dpi;
    const double sx = std::max(p.dpi * p.spotMm / 25.4 * p.spotSpread, 0.1);
    const double sy = std::max(std::sqrt(ratio) * sx, 0.1);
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
            for (int i = 0; i < 2 && i < palette.size(); ++i)
                m_bitGrey[i] = uchar(qGray(palette.at(i)));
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
            int x = 0;
#ifdef __SSE2__
            // Sixteen pixels from two bytes: each byte spread over eight
            // lanes, one bit tested in each.
            const __m128i bits = m_lsb ? _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)
                                       : _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
            const __m128i grey0 = _mm_set1_epi8(char(m_bitGrey[0]));
            const __m128i grey1 = _mm_set1_epi8(char(m_bitGrey[1]));
            for (; x + 16 <= width; x += 16) {
                __m128i spread = _mm_cvtsi32_si128(in[x >> 3] | in[(x >> 3) + 1] << 8);
                spread = _mm_unpacklo_epi8(spread, spread);
                spread = _mm_unpacklo_epi16(spread, spread);
                spread = _mm_unpacklo_epi32(spread, spread);
                const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                                 _mm_or_si128(_mm_and_si128(set, grey1), _mm_andnot_si128(set, grey0)));
            }
#endif
            for (; x < width; ++x) {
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
    return std::min(int(std::max(v, 0.0) + 0.5), 255);
}

inline uchar birchClamp(int v)
{
    return uchar(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The procedural wood: grain lines running up and down that waver slightly,
// periodic in 512 texels so that it tiles seamlessly.
QImage birchGrain(const QColor &substrate)
{
    constexpr int size = 512;
    QImage texture(size, size, QImage::Format_RGB32);
    if (texture.isNull())
        return texture;
    const double twoPi = 6.283185307179586;
    for (int y = 0; y < size; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(texture.scanLine(y));
        const double Y = y * twoPi / size;
        for (int x = 0; x < size; ++x) {
            const double X = x * twoPi / size;
            const double u = X + (0.07 * std::sin(2 * X + Y) + 0.035 * std::sin(3 * Y - 3 * X));
            const double t1 = std::sin(std::sin(5 * X + Y) + 13 * u);
            const double t2 = std::sin(1.2 * std::sin(3 * X - Y) + 23 * u);
            const double t3 = std::sin(53 * u);
            const double t4 = std::sin(91 * u + 2 * Y);
            const double v = 4 * std::sin(4 * X + Y) + (((8 * t1 + 5 * t2) + 3 * t3) + 2 * t4);
            const int a = qRound(v);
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
        : m_rows(rows), m_width(rows.width()), m_height(rows.height()), m_stride(size_t(rows.width()) + 2 * margin),
          m_grey(size_t(taps) * m_stride, uchar(255)), m_patterns(size_t(taps) * size_t(rows.width()))
    {
        m_loaded.fill(std::numeric_limits<int>::min());
    }

    const uchar *grey(int y) { return m_grey.data() + slot(y) * m_stride + margin; }
    const uchar *patterns(int y) { return m_patterns.data() + slot(y) * size_t(m_width); }

private:
    // White on either side of every row, for the dots beyond its ends.
    static constexpr size_t margin = 16;

    size_t slot(int y)
    {
        const int s = ((y % taps) + taps) % taps;
        if (m_loaded[s] != y) {
            m_loaded[s] = y;
            load(y, m_grey.data() + size_t(s) * m_stride + margin, m_patterns.data() + size_t(s) * size_t(m_width));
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
        int x = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        const auto inked = [&](int column, char bit) {
            const __m128i dots = _mm_loadu_si128(reinterpret_cast<const __m128i *>(grey + column));
            return _mm_and_si128(_mm_cmpeq_epi8(dots, zero), _mm_set1_epi8(bit));
        };
        for (; x + 16 <= m_width; x += 16) {
            const __m128i pattern = _mm_or_si128(_mm_or_si128(inked(x - 2, 16), inked(x - 1, 8)),
                                                 _mm_or_si128(_mm_or_si128(inked(x, 4), inked(x + 1, 2)), inked(x + 2, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(patterns + x), pattern);
        }
#endif
        for (; x < m_width; ++x) {
            unsigned window = 0;
            for (int column = x - reach; column <= x + reach; ++column)
                window = (window << 1) | unsigned(grey[column] == 0);
            patterns[x] = uchar(window);
        }
    }

    const GreyRows &m_rows;
    const int m_width;
    const int m_height;
    const size_t m_stride;
    std::vector<uchar> m_grey;
    std::vector<uchar> m_patterns;
    std::array<int, taps> m_loaded{};
};

// What the wide paths of a black-and-white raster on the plain material need
// of a row: its five pattern rows, the two halves of every pixel's untouched
// share in float, and the exact tables for the pixels they cannot decide.
struct BinaryRow
{
    const uchar *patterns[taps];
    const float *upper;      // rows 0 and 1 and the two leftmost dots of row 2
    const float *lower;      // the rest of row 2 and rows 3 and 4
    const double *firstThree;
    const double *r3;
    const double *r4;
    const float *rowShares; // the five kernel rows' products by pattern, in float, 32 to a row
    int substrate[3];
    int mark[3];
};

// The untouched share M = 1 - coverage of every pixel of a row, as the
// product of the kernel rows' products, each taken left to right. White dots
// and dots outside the picture contribute a factor of exactly 1.
class Coverage
{
public:
    Coverage(const Kernel &kernel, bool binary) : m_binary(binary)
    {
        for (int i = 0; i < taps; ++i)
            for (int j = 0; j < taps; ++j)
                for (int g = 0; g < 256; ++g)
                    m_factor[i][j][g] = 1.0 - (255 - g) / 255.0 * kernel[i][j];
        // A black-and-white raster: each kernel row sees one of 32 patterns
        // of five dots, so its product comes from a table.
        for (int i = 0; i < taps; ++i) {
            for (int pattern = 0; pattern < 32; ++pattern) {
                double product = 1.0;
                for (int j = 0; j < taps; ++j)
                    if (pattern & (16 >> j))
                        product *= m_factor[i][j][0];
                m_rowProduct[i][pattern] = product;
            }
        }
        // The first three rows' product, taken in the same order, for every
        // combination of their patterns.
        if (binary) {
            m_firstThreeRows.resize(32 * 32 * 32);
            for (int p0 = 0; p0 < 32; ++p0)
                for (int p1 = 0; p1 < 32; ++p1)
                    for (int p2 = 0; p2 < 32; ++p2)
                        m_firstThreeRows[size_t((p0 * 32 + p1) * 32 + p2)] =
                            (m_rowProduct[0][p0] * m_rowProduct[1][p1]) * m_rowProduct[2][p2];
            // The 25 dots split into 12 and 13, each half's product rounded
            // to float: their product lies within 2e-7 of the exact share.
            m_upper.resize(size_t(1) << 12);
            for (int index = 0; index < (1 << 12); ++index)
                m_upper[size_t(index)] = float((m_rowProduct[0][index >> 7] * m_rowProduct[1][(index >> 2) & 31])
                                               * m_rowProduct[2][(index & 3) << 3]);
            m_lower.resize(size_t(1) << 13);
            for (int index = 0; index < (1 << 13); ++index)
                m_lower[size_t(index)] = float((m_rowProduct[2][index >> 10] * m_rowProduct[3][(index >> 5) & 31])
                                               * m_rowProduct[4][index & 31]);
            for (int i = 0; i < taps; ++i)
                for (int pattern = 0; pattern < 32; ++pattern)
                    m_rowShares[size_t(i * 32 + pattern)] = float(m_rowProduct[i][pattern]);
        }
    }

    // Row y for the wide paths; false unless the raster is black and white.
    bool binaryRow(Neighbourhood &around, int y, BinaryRow &row)
    {
        if (!m_binary)
            return false;
        for (int i = 0; i < taps; ++i)
            row.patterns[i] = around.patterns(y + i - reach);
        row.upper = m_upper.data();
        row.lower = m_lower.data();
        row.firstThree = m_firstThreeRows.data();
        row.r3 = m_rowProduct[3].data();
        row.r4 = m_rowProduct[4].data();
        row.rowShares = m_rowShares.data();
        return true;
    }

    // Columns from to to of row y, into untouched[0 .. to - from).
    void row(Neighbourhood &around, int y, int rowWidth, int from, int to, double *untouched)
    {
        if (m_binary) {
            const int width = to - from;
            const uchar *p0 = around.patterns(y - 2) + from;
            const uchar *p1 = around.patterns(y - 1) + from;
            const uchar *p2 = around.patterns(y) + from;
            const uchar *p3 = around.patterns(y + 1) + from;
            const uchar *p4 = around.patterns(y + 2) + from;
            m_firstThree.resize(size_t(width));
            m_lastTwo.resize(size_t(width));
            quint16 *first = m_firstThree.data();
            quint16 *last = m_lastTwo.data();
            int x = 0;
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128();
            for (; x + 16 <= width; x += 16) {
                const auto at = [&](const uchar *patterns) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(patterns + x));
                };
                const __m128i a = at(p0);
                const __m128i b = at(p1);
                const __m128i c = at(p2);
                const __m128i d = at(p3);
                const __m128i e = at(p4);
                const auto three = [](__m128i a, __m128i b, __m128i c) {
                    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(a, 10), _mm_slli_epi16(b, 5)), c);
                };
                const auto two = [](__m128i d, __m128i e) { return _mm_or_si128(_mm_slli_epi16(d, 5), e); };
                const auto store = [](quint16 *to, __m128i v) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
                };
                store(first + x, three(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                       _mm_unpacklo_epi8(c, zero)));
                store(first + x + 8, three(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                           _mm_unpackhi_epi8(c, zero)));
                store(last + x, two(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(e, zero)));
                store(last + x + 8, two(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(e, zero)));
            }
#endif
            for (; x < width; ++x) {
                first[x] = quint16((p0[x] * 32 + p1[x]) * 32 + p2[x]);
                last[x] = quint16(p3[x] * 32 + p4[x]);
            }
            combine(m_firstThreeRows.data(), m_rowProduct[3].data(), m_rowProduct[4].data(), first, last, width,
                    untouched);
            return;
        }
        const uchar *rows[taps];
        for (int i = 0; i < taps; ++i)
            rows[i] = around.grey(y + i - reach);
        for (int x = from; x < to; ++x) {
            double product = 1.0;
            for (int i = 0; i < taps; ++i) {
                double rowProduct = 1.0;
                for (int j = -reach; j <= reach; ++j) {
                    const int column = x + j;
                    if (column >= 0 && column < rowWidth)
                        rowProduct *= m_factor[i][j + reach][rows[i][column]];
                }
                product *= rowProduct;
            }
            untouched[x - from] = product;
        }
    }

private:
    // A separate function, so that its few pointers stay in registers; the
    // look-ups are scalar, as emulated gathers only cost shuffles.
    __attribute__((noinline, optimize("no-tree-vectorize"))) static void
    combine(const double *__restrict firstThree, const double *__restrict r3, const double *__restrict r4,
            const quint16 *__restrict first, const quint16 *__restrict last, int width, double *__restrict untouched)
    {
        for (int x = 0; x < width; ++x) {
            const unsigned f = first[x];
            const unsigned l = last[x];
            untouched[x] = (firstThree[f] * r3[l >> 5]) * r4[l & 31];
        }
    }

    const bool m_binary;
    double m_factor[taps][taps][256];
    std::array<std::array<double, 32>, taps> m_rowProduct{};
    std::vector<double> m_firstThreeRows;
    std::vector<float> m_upper;
    std::vector<float> m_lower;
    std::array<float, taps * 32> m_rowShares{};
    // A row's indices into the first three rows' table and the last two rows' patterns.
    std::vector<quint16> m_firstThree;
    std::vector<quint16> m_lastTwo;
};

// The spot-by-spot mix with 7-bit weights, bottom row of the window first.
void fixedPointColour(Neighbourhood &around, const Kernel &kernel, int x, int y, int width, int height,
                      const int mark[3], int colour[3])
{
    for (int row = std::min(y + reach, height - 1); row >= std::max(y - reach, 0); --row) {
        const uchar *in = around.grey(row);
        for (int column = std::max(x - reach, 0); column <= std::min(x + reach, width - 1); ++column) {
            const double d = (255 - in[column]) / 255.0 * kernel[row - y + reach][column - x + reach];
            const int a = qRound(128 * d);
            if (a == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                colour[c] = (colour[c] * (128 - a) + mark[c] * a) / 128;
        }
    }
}

#ifdef __SSE2__

// The plain material's colours of the first pixels of a row, four at a time
// in the same double arithmetic; returns how many are done. channelByte's
// clamp to 255 is taken before the truncation, which changes nothing for
// values from 0 up.
int plainColoursSse2(const double *untouched, int width, const int substrate[3], const int mark[3], QRgb *out)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d top = _mm_set1_pd(255.0);
    __m128d base[3];
    __m128d towards[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = _mm_set1_pd(double(substrate[c]));
        towards[c] = _mm_set1_pd(double(mark[c] - substrate[c]));
    }
    const auto channel = [&](int c, __m128d o) {
        const __m128d v = _mm_add_pd(base[c], _mm_mul_pd(towards[c], o));
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(_mm_max_pd(v, zero), half), top));
    };
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128d o01 = _mm_sub_pd(one, _mm_loadu_pd(untouched + x));
        const __m128d o23 = _mm_sub_pd(one, _mm_loadu_pd(untouched + x + 2));
        const __m128i red = _mm_unpacklo_epi64(channel(0, o01), channel(0, o23));
        const __m128i green = _mm_unpacklo_epi64(channel(1, o01), channel(1, o23));
        const __m128i blue = _mm_unpacklo_epi64(channel(2, o01), channel(2, o23));
        const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8)),
                                         _mm_or_si128(blue, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), rgb);
    }
    return x;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define INKVANE_AVX2_FORMS
#endif

#ifdef INKVANE_AVX2_FORMS

// The same with four doubles to a vector, eight pixels a round. Only AVX2
// is asked of the compiler, no fused multiply-add, so every operation rounds
// as before. (Lambdas would not inherit the target.)
// The clamps come after the truncation, in integers: a value below 0 ends at
// most at 0 and one from 255 up at least at 255 either way, and the
// saturating packs clamp them.
__attribute__((target("avx2"))) inline __m128i channelAvx2(__m256d base, __m256d towards, __m256d o)
{
    const __m256d v = _mm256_add_pd(base, _mm256_mul_pd(towards, o));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
}

__attribute__((target("avx2"))) int plainColoursAvx2(const double *untouched, int width, const int substrate[3],
                                                     const int mark[3], QRgb *out)
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d base[3];
    __m256d towards[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = _mm256_set1_pd(double(substrate[c]));
        towards[c] = _mm256_set1_pd(double(mark[c] - substrate[c]));
    }
    const __m128i opaque = _mm_set1_epi8(char(-1));
    // The preview is far larger than any cache: rows that start aligned are
    // streamed past it.
    const bool aligned = (reinterpret_cast<quintptr>(out) & 31) == 0;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256d o0 = _mm256_sub_pd(one, _mm256_loadu_pd(untouched + x));
        const __m256d o1 = _mm256_sub_pd(one, _mm256_loadu_pd(untouched + x + 4));
        __m128i channels[3];
        for (int c = 0; c < 3; ++c)
            channels[c] = _mm_packs_epi32(channelAvx2(base[c], towards[c], o0), channelAvx2(base[c], towards[c], o1));
        // Bytes b g r a per pixel, from the eight pixels' channels.
        const __m128i blueGreen = _mm_packus_epi16(channels[2], channels[1]);
        const __m128i redAlpha = _mm_packus_epi16(channels[0], _mm_setzero_si128());
        const __m128i bg = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
        const __m128i ra = _mm_unpacklo_epi8(redAlpha, opaque);
        const __m256i rgb = _mm256_set_m128i(_mm_unpackhi_epi16(bg, ra), _mm_unpacklo_epi16(bg, ra));
        if (aligned)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out + x), rgb);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), rgb);
    }
    return x + plainColoursSse2(untouched + x, width - x, substrate, mark, out + x);
}

#endif

int plainColours(const double *untouched, int width, const int substrate[3], const int mark[3], QRgb *out)
{
#ifdef INKVANE_AVX2_FORMS
    if (vectorLevel() != VectorLevel::Sse2)
        return plainColoursAvx2(untouched, width, substrate, mark, out);
#endif
    return plainColoursSse2(untouched, width, substrate, mark, out);
}

#endif

// One pixel of a black-and-white raster on the plain material, exactly as
// the coverage and the plain colours above give it. Kept apart so that no
// wider instruction set can change its roundings.
__attribute__((noinline)) QRgb exactPlainPixel(const BinaryRow &row, int x)
{
    const unsigned first = (unsigned(row.patterns[0][x]) * 32 + row.patterns[1][x]) * 32 + row.patterns[2][x];
    const double untouched = (row.firstThree[first] * row.r3[row.patterns[3][x]]) * row.r4[row.patterns[4][x]];
    const double o = 1.0 - untouched;
    return qRgb(channelByte(row.substrate[0] + (row.mark[0] - row.substrate[0]) * o),
                channelByte(row.substrate[1] + (row.mark[1] - row.substrate[1]) * o),
                channelByte(row.substrate[2] + (row.mark[2] - row.substrate[2]) * o));
}

// The wide paths take each pixel's share in float, the AVX2 path from the
// two float halves, and its channels in float. Against the exact double
// arithmetic the AVX2 share is off by at most 2e-7, 1 - share by 2.1e-7 and
// a channel plus one half, below 256, by at most 255 * 2.1e-7 and three float
// roundings of 7.6e-6 each: 7.7e-5 (the AVX-512 path's bound is below).
// Where that sum lies at least sureMargin from a whole number, both round
// alike; the rare pixel nearer to one is taken exactly.
constexpr float sureMargin = 1.0f / 4096;

// Both halves' indices of a pixel in one word, lower half in the high bits.
// Scalar look-ups: this processor family's gathers are slower than loads.
__attribute__((noinline, optimize("no-tree-vectorize", "align-loops=64")))
void binaryShares(const BinaryRow &row, const quint32 *__restrict indices, int count, float *__restrict untouched)
{
    const float *__restrict upper = row.upper;
    const float *__restrict lower = row.lower;
    for (int x = 0; x < count; ++x) {
        const quint32 index = indices[x];
        untouched[x] = upper[index & 0xffff] * lower[index >> 16];
    }
}

#ifdef INKVANE_AVX2_FORMS

__attribute__((target("avx2"))) void binaryIndicesAvx2(const BinaryRow &row, int from, int count, quint32 *indices)
{
    const __m256i seven = _mm256_set1_epi32(7);
    for (int x = 0; x < count; x += 8) {
        __m256i dots[taps];
        for (int i = 0; i < taps; ++i)
            dots[i] = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row.patterns[i] + from + x)));
        const __m256i upper = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(dots[0], 7), _mm256_slli_epi32(dots[1], 2)), _mm256_srli_epi32(dots[2], 3));
        const __m256i lower = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(dots[2], seven), 10), _mm256_slli_epi32(dots[3], 5)),
            dots[4]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(indices + x),
                           _mm256_or_si256(upper, _mm256_slli_epi32(lower, 16)));
    }
}

// One channel of eight pixels, rounded and shifted into place; unsure lanes
// set in the mask.
__attribute__((target("avx2"))) inline __m256i binaryChannel8(__m256 base, __m256 towards, __m256 o, int shift,
                                                              int &unsure)
{
    const __m256 w = _mm256_add_ps(_mm256_add_ps(base, _mm256_mul_ps(towards, o)), _mm256_set1_ps(0.5f));
    const __m256 whole = _mm256_floor_ps(w);
    const __m256 part = _mm256_sub_ps(w, whole);
    unsure |= _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(part, _mm256_set1_ps(sureMargin), _CMP_LT_OQ),
                                              _mm256_cmp_ps(part, _mm256_set1_ps(1.0f - sureMargin), _CMP_GT_OQ)));
    const __m256i value = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(whole), _mm256_setzero_si256()),
                                           _mm256_set1_epi32(255));
    return _mm256_sll_epi32(value, _mm_cvtsi32_si128(shift));
}

__attribute__((target("avx2"))) void binaryColoursAvx2(const BinaryRow &row, int from, int count,
                                                       const float *untouched, QRgb *out)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 base[3];
    __m256 towards[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = _mm256_set1_ps(float(row.substrate[c]));
        towards[c] = _mm256_set1_ps(float(row.mark[c] - row.substrate[c]));
    }
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    const bool aligned = (reinterpret_cast<quintptr>(out) & 31) == 0;
    alignas(32) QRgb held[8];
    for (int x = 0; x < count; x += 8) {
        const __m256 o = _mm256_sub_ps(one, _mm256_load_ps(untouched + x));
        int unsure = 0;
        __m256i pixel = _mm256_or_si256(opaque, binaryChannel8(base[0], towards[0], o, 16, unsure));
        pixel = _mm256_or_si256(pixel, binaryChannel8(base[1], towards[1], o, 8, unsure));
        pixel = _mm256_or_si256(pixel, binaryChannel8(base[2], towards[2], o, 0, unsure));
        if (unsure) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(held), pixel);
            for (int lane = 0; lane < 8; ++lane)
                if (unsure & (1 << lane))
                    held[lane] = exactPlainPixel(row, from + x + lane);
            pixel = _mm256_load_si256(reinterpret_cast<const __m256i *>(held));
        }
        if (aligned)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out + x), pixel);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), pixel);
    }
}

// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f,avx512bw"))) inline __m512i binaryChannel16(__m512 base, __m512 towards, __m512 o,
                                                                           int shift, __mmask16 &unsure)
{
    const __m512 w = _mm512_add_ps(_mm512_add_ps(base, _mm512_mul_ps(towards, o)), _mm512_set1_ps(0.5f));
    const __m512 whole = _mm512_roundscale_ps(w, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 part = _mm512_sub_ps(w, whole);
    unsure |= __mmask16(_mm512_cmp_ps_mask(part, _mm512_set1_ps(sureMargin), _CMP_LT_OQ)
                        | _mm512_cmp_ps_mask(part, _mm512_set1_ps(1.0f - sureMargin), _CMP_GT_OQ));
    const __m512i value = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(whole), _mm512_setzero_si512()),
                                           _mm512_set1_epi32(255));
    return _mm512_sll_epi32(value, _mm_cvtsi32_si128(shift));
}

// Sixteen pixels a round, each share the product of its five kernel rows'
// products in float, looked up from registers: a row's 32 patterns fill two
// of them. The float rows lie within 6e-8 of the doubles and four products
// add as much each, so a share is off by at most 5.4e-7, 1 - share by 6e-7
// and a channel plus one half by 255 * 6e-7 and three roundings of 7.6e-6:
// 1.8e-4, still inside sureMargin.
// The unsure pixels are only marked in the loop and taken exactly after it,
// while the row is still in the cache: a call inside would make every
// register a spill.
__attribute__((target("avx512f,avx512bw"), optimize("align-loops=64")))
void binaryColoursAvx512(const BinaryRow &row, int count, QRgb *__restrict out)
{
    __m512 low[taps];
    __m512 high[taps];
    const uchar *__restrict patterns[taps];
    for (int i = 0; i < taps; ++i) {
        low[i] = _mm512_loadu_ps(row.rowShares + 32 * i);
        high[i] = _mm512_loadu_ps(row.rowShares + 32 * i + 16);
        patterns[i] = row.patterns[i];
    }
    const __m512 one = _mm512_set1_ps(1.0f);
    __m512 base[3];
    __m512 towards[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = _mm512_set1_ps(float(row.substrate[c]));
        towards[c] = _mm512_set1_ps(float(row.mark[c] - row.substrate[c]));
    }
    const __m512i opaque = _mm512_set1_epi32(int(0xff000000u));
    constexpr int most = 1024;
    __mmask16 unsure[most / 16];
    int marked = 0;
    for (int x = 0; x < count; x += 16) {
        __m512 factor[taps];
        for (int i = 0; i < taps; ++i) {
            const __m512i pattern =
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(patterns[i] + x)));
            factor[i] = _mm512_permutex2var_ps(low[i], pattern, high[i]);
        }
        const __m512 share = _mm512_mul_ps(
            _mm512_mul_ps(_mm512_mul_ps(factor[0], factor[1]), _mm512_mul_ps(factor[2], factor[3])), factor[4]);
        const __m512 o = _mm512_sub_ps(one, share);
        __mmask16 doubtful = 0;
        __m512i pixel = _mm512_or_si512(opaque, binaryChannel16(base[0], towards[0], o, 16, doubtful));
        pixel = _mm512_or_si512(pixel, binaryChannel16(base[1], towards[1], o, 8, doubtful));
        pixel = _mm512_or_si512(pixel, binaryChannel16(base[2], towards[2], o, 0, doubtful));
        _mm512_storeu_si512(out + x, pixel);
        unsure[(x >> 4) & (most / 16 - 1)] = doubtful;
        marked |= doubtful;
        if (((x + 16) & (most - 1)) == 0 || x + 16 >= count) {
            if (marked) {
                const int first = x & ~(most - 1);
                for (int group = first; group <= x; group += 16) {
                    const unsigned lanes = unsure[(group >> 4) & (most / 16 - 1)];
                    for (int lane = 0; lane < 16; ++lane)
                        if (lanes & (1u << lane))
                            out[group + lane] = exactPlainPixel(row, group + lane);
                }
            }
            marked = 0;
        }
    }
}

#pragma GCC diagnostic pop

#endif

// The first pixels of a black-and-white raster's row on the plain material
// by the widest path allowed, a piece at a time so that the indices and
// shares stay in the nearest cache; returns how many are done.
int plainBinary(const BinaryRow &row, int width, QRgb *out)
{
#ifdef INKVANE_AVX2_FORMS
    const VectorLevel level = vectorLevel();
    if (level == VectorLevel::Sse2)
        return 0;
    if (level == VectorLevel::Avx512) {
        const int count = width & ~15;
        binaryColoursAvx512(row, count, out);
        return count;
    }
    constexpr int piece = 512;
    alignas(64) quint32 indices[piece];
    alignas(64) float untouched[piece];
    int x = 0;
    while (width - x >= 16) {
        const int count = std::min(piece, (width - x) & ~15);
        binaryIndicesAvx2(row, x, count, indices);
        binaryShares(row, indices, count, untouched);
        binaryColoursAvx2(row, x, count, untouched, out + x);
        x += count;
    }
    return x;
#else
    return 0;
#endif
}

} // namespace

void limitVectorLevel(VectorLevel level)
{
    vectorLimit.store(int(level), std::memory_order_relaxed);
}

VectorLevel vectorLevel()
{
    return VectorLevel(std::min(int(processorLevel()), vectorLimit.load(std::memory_order_relaxed)));
}

QImage renderMaterialPreview(const QImage &output, const PhotoProfile &profile, QString &error)
{
    const GreyRows grey(output, profile.previewFront && profile.mirrorHorizontal);
    if (grey.isNull())
        return QImage();
    const int width = grey.width();
    const int height = grey.height();
    QImage preview = Platform::allocateImage(QSize(width, height), QImage::Format_RGB32);
    if (preview.isNull())
        return preview;

    QImage texture;
    if (!profile.materialTexture.isEmpty()) {
        texture = loadImage(profile.materialTexture, error);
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
    const auto coverage = std::make_unique<Coverage>(kernel, grey.isBinary());
    std::vector<double> untouched(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(preview.scanLine(y));

        if (!textured && !fixedPoint && rows == 0) {
            // The plain material: the colour follows the coverage alone,
            // a piece of the row at a time so that its shares stay in the
            // nearest cache.
            constexpr int piece = 512;
            int done = 0;
            BinaryRow binaryRow;
            if (coverage->binaryRow(around, y, binaryRow)) {
                std::copy_n(substrate, 3, binaryRow.substrate);
                std::copy_n(mark, 3, binaryRow.mark);
                done = plainBinary(binaryRow, width, out);
            }
            for (int from = done; from < width; from += piece) {
                const int count = std::min(piece, width - from);
                coverage->row(around, y, width, from, from + count, untouched.data());
                QRgb *pieceOut = out + from;
                int x = 0;
#ifdef __SSE2__
                x = plainColours(untouched.data(), count, substrate, mark, pieceOut);
#endif
                for (; x < count; ++x) {
                    const double o = 1.0 - untouched[size_t(x)];
                    pieceOut[x] = qRgb(channelByte(substrate[0] + (mark[0] - substrate[0]) * o),
                                       channelByte(substrate[1] + (mark[1] - substrate[1]) * o),
                                       channelByte(substrate[2] + (mark[2] - substrate[2]) * o));
                }
            }
            continue;
        }

        coverage->row(around, y, width, 0, width, untouched.data());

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
            if (rows == 1) {
                // A profile made in code may hold a single row, which the
                // reader refuses: it holds at every coverage, as two equal
                // rows would, instead of leaning on a row before the first.
                const PreviewCorrectionRow &only = correction.at(0);
                shift[0] = only.red;
                shift[1] = only.green;
                shift[2] = only.blue;
                shift[3] = only.texture;
            } else if (rows > 1) {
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
                v = v + shift[c] + (base[c] - substrate[c]) * shift[3];
                channel[c] = channelByte(v);
            }
            out[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
#ifdef __SSE2__
    _mm_sfence(); // the streamed rows are seen by whichever thread takes the preview
#endif
    setImageDpi(preview, profile.dpi);
    return preview;
}

} // namespace PhotoEngine
