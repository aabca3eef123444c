// Error diffusion is a chain through the whole picture, but a row only waits
// for the row before it to be two pixels ahead. Sixteen rows staggered by
// three columns therefore run side by side in the lanes of two SSE2 vectors
// (thirty-two in one AVX-512 register where the processor has it), each
// cell receiving its shares in exactly the order the row-by-row walk
// gives them, so that both walks agree to the last pixel. The third column
// of stagger lets the shares from the row below arrive a step before the
// cell's own left neighbour's, so that only that one share lies on the
// chain from step to step.
#include "engrave/photo/PhotoScreen.h"

#include "engrave/photo/PhotoNoiseTile.h"
#include "engrave/photo/PhotoVectorLevel.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace PhotoScreen {

namespace {

constexpr int tileSize = PhotoNoiseTile::size;

// n / 16 rounded half to even, exactly and without branches, for any int n.
inline int roundSixteenths(int n)
{
    return (n + 7 + ((n >> 4) & 1)) >> 4;
}

// A cell after receiving share / 16 of an error.
inline int receive(int cell, int share)
{
    return std::min(std::max(roundSixteenths(16 * cell + share), 0), 255);
}

inline int pixelThreshold(const Settings &settings, int tileRow, int x)
{
    return (settings.tile[size_t(tileRow) * tileSize + size_t(x % tileSize)] * settings.amplitude + 64) / 128
        + settings.base;
}

// One row after the other: for pictures the banded walk cannot hold.
void diffuseRowByRow(int width, int height, const RowSource &rows, const Settings &settings, const RowSink &sink)
{
    const int *scaled = settings.scaledError;
    std::vector<int> thresholds(static_cast<size_t>(width), 127);
    const auto rowThresholds = [&](int y) {
        if (!settings.tile)
            return;
        const int tileRow = (height - 1 - y) % tileSize;
        for (int x = 0; x < width; ++x)
            thresholds[size_t(x)] = pixelThreshold(settings, tileRow, x);
    };
    std::vector<int> current(static_cast<size_t>(width));
    std::vector<int> above(static_cast<size_t>(width));
    std::vector<uchar> dots(static_cast<size_t>(width));
    const auto load = [&](std::vector<int> &buffer, int y) {
        const uchar *row = rows(y);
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
        out[0] = uchar(cur[0] > thr[0] ? 255 : 0);
        for (int x = 1; x < width - 1; ++x) {
            const int v = cur[x];
            const int o = v > thr[x] ? 255 : 0;
            out[x] = uchar(o);
            const int q = scaled[v - o];
            cur[x + 1] = receive(cur[x + 1], 7 * q);
            up1[x - 1] = receive(up1[x - 1], 3 * q);
            up1[x] = receive(up1[x], 5 * q);
            up1[x + 1] = receive(up1[x + 1], q);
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
}

#ifdef __SSE2__

constexpr int narrowLanes = 16; // rows in flight: sixteen 16-bit cells
constexpr int wideLanes = 32;   // with AVX-512: thirty-two
constexpr int largestShare = 4000; // keeps 16 x 255 + 7 x share within 16 bits
constexpr int stagger = 3; // columns between neighbouring lanes

// Columns before a lane's row: the skew reaches stagger x (lanes - 1) back.
constexpr int padFor(int lanes)
{
    return stagger * lanes;
}

inline __m128i receive(__m128i cell, __m128i share)
{
    const __m128i n = _mm_add_epi16(_mm_slli_epi16(cell, 4), share);
    const __m128i odd = _mm_and_si128(_mm_srai_epi16(n, 4), _mm_set1_epi16(1));
    const __m128i rounded = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(n, _mm_set1_epi16(7)), odd), 4);
    return _mm_min_epi16(_mm_max_epi16(rounded, _mm_setzero_si128()), _mm_set1_epi16(255));
}

inline __m128i times3(__m128i v)
{
    return _mm_add_epi16(v, _mm_slli_epi16(v, 1));
}

inline __m128i times5(__m128i v)
{
    return _mm_add_epi16(v, _mm_slli_epi16(v, 2));
}

inline __m128i times7(__m128i v)
{
    return _mm_sub_epi16(_mm_slli_epi16(v, 3), v);
}

template<int Lane>
inline __m128i lookUpLane(__m128i shares, __m128i errors, const qint16 *table)
{
    return _mm_insert_epi16(shares, table[qint16(_mm_extract_epi16(errors, Lane))], Lane);
}

// table[e] for each lane's error e in -255..255.
inline __m128i lookUp(__m128i errors, const qint16 *table)
{
    __m128i shares = errors;
    shares = lookUpLane<0>(shares, errors, table);
    shares = lookUpLane<1>(shares, errors, table);
    shares = lookUpLane<2>(shares, errors, table);
    shares = lookUpLane<3>(shares, errors, table);
    shares = lookUpLane<4>(shares, errors, table);
    shares = lookUpLane<5>(shares, errors, table);
    shares = lookUpLane<6>(shares, errors, table);
    return lookUpLane<7>(shares, errors, table);
}

// What one band's walk works on, in the skewed order: a cell, threshold and
// dot per lane and step.
struct Band
{
    const qint16 *cells = nullptr;
    const qint16 *thresholds = nullptr; // null: 127 everywhere
    const qint16 *diffusing = nullptr;  // per lane: -1 when its row passes shares on
    const qint16 *scaled = nullptr;     // the shares by error, -255..255
    bool identity = true;               // every share equals its error
    int width = 0;
    int steps = 0;
    uchar *dots = nullptr;              // per lane and step, 0 or 255
    quint32 *inks = nullptr;            // the wide walk's: bit L for lane L, by step
    qint16 *lastShares = nullptr;       // the last lane's shares by step
    const Stretch *ahead = nullptr;     // what the next band's rows need first
    int aheadCount = 0;
};

// The walk's chain leaves the memory idle: what the next band's rows will
// read and write first is fetched along the way, two cache lines a step,
// which covers the rows of three pictures as wide as the band. Fetched for
// writing, which reading takes as well.
class FetchAhead
{
public:
    explicit FetchAhead(const Band &band) : m_stretches(band.ahead), m_count(band.aheadCount) { next(); }

    void step()
    {
        if (m_at >= m_end && !next())
            return;
        __builtin_prefetch(m_at, 1);
        __builtin_prefetch(m_at + 64, 1);
        m_at += 128;
    }

private:
    bool next()
    {
        if (m_current >= m_count)
            return false;
        m_at = m_stretches[m_current].from;
        m_end = m_at + m_stretches[m_current].bytes;
        ++m_current;
        return true;
    }

    const Stretch *m_stretches;
    int m_count;
    int m_current = 0;
    const uchar *m_at = nullptr;
    const uchar *m_end = nullptr;
};

// Sixteen lanes in two SSE2 vectors.
void walkBandSse2(const Band &band)
{
    constexpr int lanes = narrowLanes;
    const __m128i offsetsA = _mm_setr_epi16(0, -3, -6, -9, -12, -15, -18, -21); // lane L on column t - 3L
    const __m128i offsetsB = _mm_setr_epi16(-24, -27, -30, -33, -36, -39, -42, -45);
    const __m128i white = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastColumn = _mm_set1_epi16(qint16(band.width - 1));
    const __m128i flatThreshold = _mm_set1_epi16(127);
    const __m128i rowsA = _mm_loadu_si128(reinterpret_cast<const __m128i *>(band.diffusing));
    const __m128i rowsB = _mm_loadu_si128(reinterpret_cast<const __m128i *>(band.diffusing + 8));

    const auto cellsAt = [&](int step, int half) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(band.cells + size_t(step) * lanes + half));
    };
    __m128i a1 = cellsAt(0, 0);
    __m128i b1 = cellsAt(0, 8);
    __m128i a2 = cellsAt(1, 0);
    __m128i b2 = cellsAt(1, 8);
    __m128i a3 = cellsAt(2, 0);
    __m128i b3 = cellsAt(2, 8);
    __m128i a4 = cellsAt(3, 0);
    __m128i b4 = cellsAt(3, 8);
    const auto step = [&](int t, auto everyColumnPasses) {
        __m128i thresholdA = flatThreshold;
        __m128i thresholdB = flatThreshold;
        if (band.thresholds) {
            const qint16 *threshold = band.thresholds + size_t(t) * lanes;
            thresholdA = _mm_loadu_si128(reinterpret_cast<const __m128i *>(threshold));
            thresholdB = _mm_loadu_si128(reinterpret_cast<const __m128i *>(threshold + 8));
        }
        const __m128i inkA = _mm_cmpgt_epi16(a1, thresholdA);
        const __m128i inkB = _mm_cmpgt_epi16(b1, thresholdB);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(band.dots + size_t(t) * lanes), _mm_packs_epi16(inkA, inkB));
        __m128i errorA = _mm_sub_epi16(a1, _mm_and_si128(inkA, white));
        __m128i errorB = _mm_sub_epi16(b1, _mm_and_si128(inkB, white));
        if (!band.identity) {
            errorA = lookUp(errorA, band.scaled);
            errorB = lookUp(errorB, band.scaled);
        }
        // Only columns 1 .. width - 2 of rows that diffuse pass anything on.
        __m128i passA = rowsA;
        __m128i passB = rowsB;
        if constexpr (!decltype(everyColumnPasses)::value) {
            const __m128i columnA = _mm_add_epi16(_mm_set1_epi16(qint16(t)), offsetsA);
            const __m128i columnB = _mm_add_epi16(_mm_set1_epi16(qint16(t)), offsetsB);
            passA = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(columnA, zero), _mm_cmpgt_epi16(lastColumn, columnA)),
                                  passA);
            passB = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(columnB, zero), _mm_cmpgt_epi16(lastColumn, columnB)),
                                  passB);
        }
        errorA = _mm_and_si128(errorA, passA);
        errorB = _mm_and_si128(errorB, passB);
        band.lastShares[t] = qint16(_mm_extract_epi16(errorB, 7));

        // The row each lane hands on to is the next lane's.
        const __m128i belowA = _mm_slli_si128(errorA, 2);
        const __m128i belowB = _mm_or_si128(_mm_slli_si128(errorB, 2), _mm_srli_si128(errorA, 14));
        // A cell at step s gets its shares at steps s - 4 (from the row
        // below, column to its left), s - 3 (below), s - 2 (below, to its
        // right) and s - 1 (its own row's left neighbour).
        a2 = receive(a2, times7(errorA));
        b2 = receive(b2, times7(errorB));
        a3 = receive(a3, times3(belowA));
        b3 = receive(b3, times3(belowB));
        a4 = receive(a4, times5(belowA));
        b4 = receive(b4, times5(belowB));
        const __m128i a5 = receive(cellsAt(t + 4, 0), belowA);
        const __m128i b5 = receive(cellsAt(t + 4, 8), belowB);
        a1 = a2;
        b1 = b2;
        a2 = a3;
        b2 = b3;
        a3 = a4;
        b3 = b4;
        a4 = a5;
        b4 = b5;
    };
    // From step 46 to width - 2 every lane is on a column that passes.
    int t = 0;
    for (; t < stagger * (lanes - 1) + 1; ++t)
        step(t, std::false_type());
    for (; t < band.width - 1; ++t)
        step(t, std::true_type());
    for (; t < band.steps; ++t)
        step(t, std::false_type());
}

#if defined(__GNUC__) && defined(__x86_64__)
#define INKVANE_WIDE_BANDS

// The same walk with all sixteen lanes in one AVX2 register, so that every
// step takes half the instructions. Only AVX2 is asked of the compiler.
__attribute__((target("avx2"))) inline __m256i receiveAvx2(__m256i cell, __m256i share)
{
    const __m256i n = _mm256_add_epi16(_mm256_slli_epi16(cell, 4), share);
    const __m256i odd = _mm256_and_si256(_mm256_srai_epi16(n, 4), _mm256_set1_epi16(1));
    const __m256i rounded =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(n, _mm256_set1_epi16(7)), odd), 4);
    return _mm256_min_epi16(_mm256_max_epi16(rounded, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The shares of the row below into the cells ahead, and every cell one
// step on.
__attribute__((target("avx2"))) inline void passOnAvx2(const Band &band, int t, __m256i below, __m256i &c1,
                                                       __m256i &c2, __m256i &c3, __m256i &c4)
{
    c3 = receiveAvx2(c3, _mm256_add_epi16(below, _mm256_slli_epi16(below, 1)));
    c4 = receiveAvx2(c4, _mm256_add_epi16(below, _mm256_slli_epi16(below, 2)));
    const __m256i c5 = receiveAvx2(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(band.cells + size_t(t + 4) * narrowLanes)), below);
    c1 = c2;
    c2 = c3;
    c3 = c4;
    c4 = c5;
}

template<bool EveryColumnPasses>
__attribute__((target("avx2"))) inline void bandStepAvx2(const Band &band, int t, __m256i rows, __m256i &c1,
                                                         __m256i &c2, __m256i &c3, __m256i &c4)
{
    const __m256i threshold = band.thresholds ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                                                    band.thresholds + size_t(t) * narrowLanes))
                                              : _mm256_set1_epi16(127);
    const __m256i ink = _mm256_cmpgt_epi16(c1, threshold);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(band.dots + size_t(t) * narrowLanes),
                     _mm_packs_epi16(_mm256_castsi256_si128(ink), _mm256_extracti128_si256(ink, 1)));
    __m256i error = _mm256_sub_epi16(c1, _mm256_and_si256(ink, _mm256_set1_epi16(255)));
    if (!band.identity)
        error = _mm256_set_m128i(lookUp(_mm256_extracti128_si256(error, 1), band.scaled),
                                 lookUp(_mm256_castsi256_si128(error), band.scaled));
    __m256i pass = rows;
    if constexpr (!EveryColumnPasses) {
        const __m256i column = _mm256_add_epi16(
            _mm256_set1_epi16(qint16(t)),
            _mm256_setr_epi16(0, -3, -6, -9, -12, -15, -18, -21, -24, -27, -30, -33, -36, -39, -42, -45));
        pass = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi16(column, _mm256_setzero_si256()),
                                                 _mm256_cmpgt_epi16(_mm256_set1_epi16(qint16(band.width - 1)), column)),
                                pass);
    }
    error = _mm256_and_si256(error, pass);
    band.lastShares[t] = qint16(_mm256_extract_epi16(error, 15));
    // Each lane's error moved up one lane, to the row it hands on to.
    const __m256i below = _mm256_alignr_epi8(error, _mm256_permute2x128_si256(error, error, 0x08), 14);
    c2 = receiveAvx2(c2, _mm256_sub_epi16(_mm256_slli_epi16(error, 3), error));
    passOnAvx2(band, t, below, c1, c2, c3, c4);
}

// The step above where every lane passes its shares on and each share is
// its error: seven times the error, the share on the chain from step to
// step, is taken as 7 x cell less 7 x 255 where the dot is set, so that the
// multiplication runs beside the decision instead of after it.
__attribute__((target("avx2"))) inline void plainBandStepAvx2(const Band &band, int t, __m256i &c1, __m256i &c2,
                                                              __m256i &c3, __m256i &c4)
{
    const __m256i threshold = band.thresholds ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                                                    band.thresholds + size_t(t) * narrowLanes))
                                              : _mm256_set1_epi16(127);
    const __m256i ink = _mm256_cmpgt_epi16(c1, threshold);
    const __m256i seven = _mm256_sub_epi16(_mm256_slli_epi16(c1, 3), c1);
    c2 = receiveAvx2(c2, _mm256_sub_epi16(seven, _mm256_and_si256(ink, _mm256_set1_epi16(7 * 255))));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(band.dots + size_t(t) * narrowLanes),
                     _mm_packs_epi16(_mm256_castsi256_si128(ink), _mm256_extracti128_si256(ink, 1)));
    const __m256i error = _mm256_sub_epi16(c1, _mm256_and_si256(ink, _mm256_set1_epi16(255)));
    band.lastShares[t] = qint16(_mm256_extract_epi16(error, 15));
    const __m256i below = _mm256_alignr_epi8(error, _mm256_permute2x128_si256(error, error, 0x08), 14);
    passOnAvx2(band, t, below, c1, c2, c3, c4);
}

__attribute__((target("avx2"))) void walkBandAvx2(const Band &shared)
{
    // A copy of its own, which the stored dots cannot alias, keeps the
    // settings in registers.
    const Band band = shared;
    const __m256i *cells = reinterpret_cast<const __m256i *>(band.cells);
    const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(band.diffusing));
    __m256i c1 = _mm256_loadu_si256(cells);
    __m256i c2 = _mm256_loadu_si256(cells + 1);
    __m256i c3 = _mm256_loadu_si256(cells + 2);
    __m256i c4 = _mm256_loadu_si256(cells + 3);
    int t = 0;
    for (; t < stagger * (narrowLanes - 1) + 1; ++t)
        bandStepAvx2<false>(band, t, rows, c1, c2, c3, c4);
    const bool everyRow =
        std::all_of(band.diffusing, band.diffusing + narrowLanes, [](qint16 d) { return d == -1; });
    if (band.identity && everyRow) {
        FetchAhead ahead(band);
        for (; t < band.width - 1; ++t) {
            ahead.step();
            plainBandStepAvx2(band, t, c1, c2, c3, c4);
        }
    }
    for (; t < band.width - 1; ++t)
        bandStepAvx2<true>(band, t, rows, c1, c2, c3, c4);
    for (; t < band.steps; ++t)
        bandStepAvx2<false>(band, t, rows, c1, c2, c3, c4);
}

// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Thirty-two lanes in one AVX-512 register, for shares that equal their
// errors: twice the rows per step, so half the steps on the chain.
#define INKVANE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))

// The cell is whole, so (16 cell + share) / 16 rounded half to even is the
// cell plus the share's sixteenths rounded half up, except at a tie, where
// that sum is odd exactly when it must be one lower: clearing its lowest bit
// gives the even neighbour. A share k e with k odd ties just when the error e
// is 8 modulo 16, so one mask of the error's ties serves all its shares.
INKVANE_AVX512_TARGET inline __m512i receiveAvx512(__m512i cell, __m512i share, __mmask32 tie)
{
    const __m512i sum = _mm512_add_epi16(cell, _mm512_srai_epi16(_mm512_add_epi16(share, _mm512_set1_epi16(8)), 4));
    const __m512i rounded = _mm512_mask_mov_epi16(sum, tie, _mm512_and_si512(sum, _mm512_set1_epi16(-2)));
    return _mm512_min_epi16(_mm512_max_epi16(rounded, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

INKVANE_AVX512_TARGET inline __mmask32 tiesAvx512(__m512i error)
{
    return _mm512_cmpeq_epi16_mask(_mm512_and_si512(error, _mm512_set1_epi16(15)), _mm512_set1_epi16(8));
}

INKVANE_AVX512_TARGET inline void passOnAvx512(const Band &band, int t, __m512i error, __mmask32 ties, __m512i &c1,
                                               __m512i &c2, __m512i &c3, __m512i &c4)
{
    // The last lane's share alone, stored where step t's belongs.
    _mm512_mask_storeu_epi16(band.lastShares + t - (wideLanes - 1), __mmask32(1u << (wideLanes - 1)), error);
    // Each lane's error moved up one lane, to the row it hands on to.
    const __m512i below =
        _mm512_alignr_epi8(error, _mm512_alignr_epi64(error, _mm512_setzero_si512(), 6), 14);
    const __mmask32 belowTies = ties << 1;
    c3 = receiveAvx512(c3, _mm512_mullo_epi16(below, _mm512_set1_epi16(3)), belowTies);
    c4 = receiveAvx512(c4, _mm512_mullo_epi16(below, _mm512_set1_epi16(5)), belowTies);
    const __m512i c5 =
        receiveAvx512(_mm512_loadu_si512(band.cells + size_t(t + 4) * wideLanes), below, belowTies);
    c1 = c2;
    c2 = c3;
    c3 = c4;
    c4 = c5;
}

template<bool Tiled>
INKVANE_AVX512_TARGET inline __m512i thresholdAvx512(const Band &band, int t)
{
    return Tiled ? _mm512_loadu_si512(band.thresholds + size_t(t) * wideLanes) : _mm512_set1_epi16(127);
}

// Lane L on column t - 3L.
constexpr std::array<qint16, wideLanes> wideOffsetsTable()
{
    std::array<qint16, wideLanes> offsets{};
    for (int lane = 0; lane < wideLanes; ++lane)
        offsets[size_t(lane)] = qint16(-stagger * lane);
    return offsets;
}
alignas(64) constexpr std::array<qint16, wideLanes> wideOffsets = wideOffsetsTable();

template<bool Tiled>
INKVANE_AVX512_TARGET inline void bandStepAvx512(const Band &band, int t, __mmask32 rows, __m512i &c1, __m512i &c2,
                                                 __m512i &c3, __m512i &c4)
{
    const __mmask32 ink = _mm512_cmpgt_epi16_mask(c1, thresholdAvx512<Tiled>(band, t));
    band.inks[t] = ink;
    const __m512i column = _mm512_add_epi16(_mm512_set1_epi16(qint16(t)), _mm512_loadu_si512(wideOffsets.data()));
    const __mmask32 pass = rows & _mm512_cmpgt_epi16_mask(column, _mm512_setzero_si512())
        & _mm512_cmpgt_epi16_mask(_mm512_set1_epi16(qint16(band.width - 1)), column);
    const __m512i error = _mm512_maskz_sub_epi16(pass, c1, _mm512_maskz_mov_epi16(ink, _mm512_set1_epi16(255)));
    const __mmask32 ties = tiesAvx512(error);
    c2 = receiveAvx512(c2, _mm512_sub_epi16(_mm512_slli_epi16(error, 3), error), ties);
    passOnAvx512(band, t, error, ties, c1, c2, c3, c4);
}

// Every lane on a column that passes: as the plain AVX2 step.
template<bool Tiled>
INKVANE_AVX512_TARGET inline void plainBandStepAvx512(const Band &band, int t, __m512i &c1, __m512i &c2,
                                                      __m512i &c3, __m512i &c4)
{
    const __mmask32 ink = _mm512_cmpgt_epi16_mask(c1, thresholdAvx512<Tiled>(band, t));
    const __m512i seven = _mm512_sub_epi16(_mm512_slli_epi16(c1, 3), c1);
    const __m512i error = _mm512_mask_sub_epi16(c1, ink, c1, _mm512_set1_epi16(255));
    const __mmask32 ties = tiesAvx512(error);
    c2 = receiveAvx512(c2, _mm512_mask_sub_epi16(seven, ink, seven, _mm512_set1_epi16(7 * 255)), ties);
    band.inks[t] = ink;
    passOnAvx512(band, t, error, ties, c1, c2, c3, c4);
}

template<bool Tiled>
INKVANE_AVX512_TARGET void walkBandAvx512(const Band &shared)
{
    const Band band = shared;
    __mmask32 rows = 0;
    for (int lane = 0; lane < wideLanes; ++lane) {
        if (band.diffusing[lane])
            rows |= __mmask32(1u << lane);
    }
    __m512i c1 = _mm512_loadu_si512(band.cells);
    __m512i c2 = _mm512_loadu_si512(band.cells + wideLanes);
    __m512i c3 = _mm512_loadu_si512(band.cells + 2 * wideLanes);
    __m512i c4 = _mm512_loadu_si512(band.cells + 3 * wideLanes);
    int t = 0;
    for (; t < stagger * (wideLanes - 1) + 1; ++t)
        bandStepAvx512<Tiled>(band, t, rows, c1, c2, c3, c4);
    if (rows == __mmask32(~0u)) {
        FetchAhead ahead(band);
        for (; t < band.width - 1; ++t) {
            ahead.step();
            plainBandStepAvx512<Tiled>(band, t, c1, c2, c3, c4);
        }
    }
    for (; t < band.steps; ++t)
        bandStepAvx512<Tiled>(band, t, rows, c1, c2, c3, c4);
}

// Lane L's dots, 0 or 255, by column: its bit in the masks from step 3L on,
// sixty-four columns at a time. Reads up to 63 masks past the row's last.
INKVANE_AVX512_TARGET void dotsOfLane(const quint32 *inks, int lane, int width, uchar *dots)
{
    const quint32 *from = inks + stagger * lane;
    const __m512i bit = _mm512_set1_epi32(int(1u << lane));
    for (int x = 0; x < width; x += 64) {
        const __mmask64 low = _mm512_kunpackw(_mm512_test_epi32_mask(_mm512_loadu_si512(from + x + 16), bit),
                                              _mm512_test_epi32_mask(_mm512_loadu_si512(from + x), bit));
        const __mmask64 high = _mm512_kunpackw(_mm512_test_epi32_mask(_mm512_loadu_si512(from + x + 48), bit),
                                               _mm512_test_epi32_mask(_mm512_loadu_si512(from + x + 32), bit));
        _mm512_storeu_si512(dots + x, _mm512_movm_epi8(_mm512_kunpackd(high, low)));
    }
}

// The skewed order below from thirty-two byte rows, thirty-two steps at a
// time: each lane's bytes widened into one register, the 8 x 8 blocks of
// every eight lanes transposed within the registers' quarters by the same
// three rounds of interleaving, and the quarters of the four groups then
// exchanged. Returns the blocks of eight steps done.
INKVANE_AVX512_TARGET int skewWide(const uchar *rows, size_t stride, int blocks, qint16 *skewed)
{
    constexpr int lanes = wideLanes;
    constexpr int pad = padFor(lanes);
    int block = 0;
    for (; block + 4 <= blocks; block += 4) {
        const int t = 8 * block;
        // groups[g][i], quarter q: step t + 8q + i of the lanes 8g to 8g + 7.
        __m512i groups[4][8];
        for (int group = 0; group < 4; ++group) {
            __m512i *v = groups[group];
            for (int i = 0; i < 8; ++i) {
                const int lane = 8 * group + i;
                const uchar *from = rows + size_t(lane) * stride + size_t(pad + t - stagger * lane);
                v[i] = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)));
            }
            for (int round = 0; round < 3; ++round) {
                __m512i w[8];
                for (int i = 0; i < 4; ++i) {
                    w[2 * i] = _mm512_unpacklo_epi16(v[i], v[i + 4]);
                    w[2 * i + 1] = _mm512_unpackhi_epi16(v[i], v[i + 4]);
                }
                std::copy_n(w, 8, v);
            }
        }
        for (int i = 0; i < 8; ++i) {
            // Quarters 0 and 1, and 2 and 3, of groups 0 and 1, and 2 and 3.
            const __m512i low01 = _mm512_shuffle_i64x2(groups[0][i], groups[1][i], 0x44);
            const __m512i high01 = _mm512_shuffle_i64x2(groups[0][i], groups[1][i], 0xee);
            const __m512i low23 = _mm512_shuffle_i64x2(groups[2][i], groups[3][i], 0x44);
            const __m512i high23 = _mm512_shuffle_i64x2(groups[2][i], groups[3][i], 0xee);
            qint16 *out = skewed + size_t(t + i) * lanes;
            _mm512_storeu_si512(out, _mm512_shuffle_i64x2(low01, low23, 0x88));
            _mm512_storeu_si512(out + 8 * lanes, _mm512_shuffle_i64x2(low01, low23, 0xdd));
            _mm512_storeu_si512(out + 16 * lanes, _mm512_shuffle_i64x2(high01, high23, 0x88));
            _mm512_storeu_si512(out + 24 * lanes, _mm512_shuffle_i64x2(high01, high23, 0xdd));
        }
    }
    return block;
}

#undef INKVANE_AVX512_TARGET
#pragma GCC diagnostic pop

#endif

// The skewed order from rows: rows[L][pad + x] is lane L's cell at column x;
// every eight steps take an 8 x 8 block from each eight lanes. Byte rows are
// widened on the way.
template<int Lanes, typename Cell>
void skew(const Cell *rows, size_t stride, int blocks, qint16 *skewed)
{
    constexpr int pad = padFor(Lanes);
    int block = 0;
#ifdef INKVANE_WIDE_BANDS
    // The wide walk runs only where AVX-512 does.
    if constexpr (Lanes == wideLanes && std::is_same_v<Cell, uchar>)
        block = skewWide(rows, stride, blocks, skewed);
#endif
    for (; block < blocks; ++block) {
        const int t = 8 * block;
        for (int group = 0; group < Lanes; group += 8) {
            __m128i v[8];
            for (int i = 0; i < 8; ++i) {
                const int lane = group + i;
                const Cell *from = rows + size_t(lane) * stride + size_t(pad + t - stagger * lane);
                if constexpr (std::is_same_v<Cell, uchar>)
                    v[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(from)),
                                             _mm_setzero_si128());
                else
                    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            }
            // Three rounds of interleaving the halves transpose the block.
            for (int round = 0; round < 3; ++round) {
                __m128i w[8];
                for (int i = 0; i < 4; ++i) {
                    w[2 * i] = _mm_unpacklo_epi16(v[i], v[i + 4]);
                    w[2 * i + 1] = _mm_unpackhi_epi16(v[i], v[i + 4]);
                }
                std::copy_n(w, 8, v);
            }
            for (int i = 0; i < 8; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(skewed + size_t(t + i) * Lanes + size_t(group)), v[i]);
        }
    }
}

// Back from the skewed order: rows[L][pad + x] = lane L's dot at column x,
// sixteen steps and sixteen lanes at a time; what lands outside the columns
// is padding.
template<int Lanes>
void unskew(const uchar *skewed, int blocks, uchar *rows, size_t stride)
{
    constexpr int pad = padFor(Lanes);
    for (int block = 0; block < blocks; ++block) {
        const int t = 16 * block;
        for (int group = 0; group < Lanes; group += 16) {
            __m128i v[16];
            for (int i = 0; i < 16; ++i)
                v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(skewed + size_t(t + i) * Lanes + size_t(group)));
            for (int round = 0; round < 4; ++round) {
                __m128i w[16];
                for (int i = 0; i < 8; ++i) {
                    w[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
                    w[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
                }
                std::copy_n(w, 16, v);
            }
            for (int i = 0; i < 16; ++i) {
                const int lane = group + i;
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(rows + size_t(lane) * stride + size_t(pad + t - stagger * lane)), v[i]);
            }
        }
    }
}

// The first row of the next band: its greys with the shares the last lane
// passed on, by column, in the order the row-by-row walk gives them.
void carryRow(const uchar *in, const qint16 *share, int width, uchar *carried)
{
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8) {
        __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + x)), zero);
        v = receive(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(share + x - 1)));
        v = receive(v, times5(_mm_loadu_si128(reinterpret_cast<const __m128i *>(share + x))));
        v = receive(v, times3(_mm_loadu_si128(reinterpret_cast<const __m128i *>(share + x + 1))));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(carried + x), _mm_packus_epi16(v, v));
    }
    for (; x < width; ++x)
        carried[x] = uchar(receive(receive(receive(in[x], share[x - 1]), 5 * share[x]), 3 * share[x + 1]));
}

bool bandsHold(int width, const Settings &settings)
{
    if (width > 30000)
        return false;
    for (int e = -255; e <= 255; ++e) {
        if (std::abs(settings.scaledError[e]) > largestShare)
            return false;
    }
    return true;
}

// Lane L of a band works on the band's L-th row, at step t on column t - 3L;
// cells are stored in that skewed order, one per lane and step. The last
// lane's shares for the next band's first row are kept by column and handed
// on once the band is done.
template<int Lanes>
void diffuseInBands(int width, int height, const RowSource &rows, const Settings &settings, const RowSink &sink,
                    bool identity, const qint16 *scaledTable)
{
    constexpr int pad = padFor(Lanes);
    const int steps = width + stagger * (Lanes - 1);

    // Thresholds beyond the grey range decide the same as -1 and 255.
    std::vector<qint16> tileThresholds;
    if (settings.tile) {
        tileThresholds.resize(size_t(tileSize) * tileSize);
        for (int k = 0; k < tileSize; ++k) {
            for (int x = 0; x < tileSize; ++x)
                tileThresholds[size_t(k) * tileSize + size_t(x)] =
                    qint16(std::min(std::max(pixelThreshold(settings, k, x), -1), 255));
        }
    }

    // Rows of every lane with zeros around, as 16-bit cells and as dots.
    const int skewBlocks = (steps + 4 + 7) / 8;
    const int dotBlocks = (steps + 15) / 16;
    const size_t stride = size_t(pad) + size_t(8 * skewBlocks) + 16;
    std::vector<uchar> laneRows(stride * Lanes, 0); // greys, and the carried row within them
    std::vector<qint16> laneThresholds(settings.tile ? stride * Lanes : 0, 0);
    std::vector<uchar> laneDots(Lanes == wideLanes ? 0 : stride * Lanes, 0);
    std::vector<qint16> cells(size_t(8 * skewBlocks) * Lanes, 0);
    std::vector<qint16> thresholds(settings.tile ? cells.size() : 0, 0);
    // The wide walk keeps its dots as one mask per step.
    std::vector<uchar> dots(Lanes == wideLanes ? 0 : size_t(16 * dotBlocks) * Lanes, 0);
    std::vector<quint32> inks(Lanes == wideLanes ? size_t(steps) + 64 : 0, 0);
    std::vector<uchar> rowDots(Lanes == wideLanes ? size_t(width) + 64 : 0);
    // By step, column x at step x + 3 (Lanes - 1), with room in front: the
    // wide walk's masked stores address a whole vector ending at the step.
    std::vector<qint16> lastShareSteps(size_t(wideLanes) + size_t(steps) + 2, 0);
    qint16 *lastShares = lastShareSteps.data() + wideLanes;

    for (int first = 0; first < height; first += Lanes) {
        const int count = std::min(Lanes, height - first);
        // Lane 0 continues from the shares the last band left in its row.
        for (int lane = first > 0 ? 1 : 0; lane < count; ++lane) {
            const uchar *in = rows(height - 1 - (first + lane));
            std::memcpy(laneRows.data() + size_t(lane) * stride + pad, in, size_t(width));
        }
        skew<Lanes>(laneRows.data(), stride, skewBlocks, cells.data());
        if (settings.tile) {
            for (int lane = 0; lane < count; ++lane) {
                const qint16 *tileRow = tileThresholds.data() + size_t((first + lane) % tileSize) * tileSize;
                qint16 *threshold = laneThresholds.data() + size_t(lane) * stride + pad;
                for (int x = 0; x < width; x += tileSize)
                    std::copy_n(tileRow, std::min(tileSize, width - x), threshold + x);
            }
            skew<Lanes>(laneThresholds.data(), stride, skewBlocks, thresholds.data());
        }
        // Lanes past the last row work on stale cells; their shares are dropped
        // like those of the top row, which passes nothing on.
        qint16 diffusing[Lanes];
        for (int lane = 0; lane < Lanes; ++lane)
            diffusing[lane] = first + lane <= height - 2 ? -1 : 0;
        Band band;
        band.cells = cells.data();
        band.thresholds = settings.tile ? thresholds.data() : nullptr;
        band.diffusing = diffusing;
        band.scaled = scaledTable;
        band.identity = identity;
        band.width = width;
        band.steps = steps;
        band.dots = dots.data();
        band.inks = inks.data();
        band.lastShares = lastShares;
        Stretch ahead[maxStretches];
        if (settings.upcoming && first + Lanes < height) {
            const int top = std::max(height - 1 - (first + 2 * Lanes - 1), 0);
            band.aheadCount = settings.upcoming(top, height - 1 - (first + Lanes), ahead);
            band.ahead = ahead;
        }
        if constexpr (Lanes == wideLanes) {
#ifdef INKVANE_WIDE_BANDS
            if (band.thresholds)
                walkBandAvx512<true>(band);
            else
                walkBandAvx512<false>(band);
            for (int lane = 0; lane < count; ++lane) {
                dotsOfLane(inks.data(), lane, width, rowDots.data());
                sink(height - 1 - (first + lane), rowDots.data());
            }
#endif
        } else {
#ifdef INKVANE_WIDE_BANDS
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2 && PhotoEngine::vectorLevel() != PhotoEngine::VectorLevel::Sse2)
                walkBandAvx2(band);
            else
#endif
                walkBandSse2(band);
            unskew<Lanes>(dots.data(), dotBlocks, laneDots.data(), stride);
            for (int lane = 0; lane < count; ++lane)
                sink(height - 1 - (first + lane), laneDots.data() + size_t(lane) * stride + pad);
        }

        if (first + Lanes < height)
            carryRow(rows(height - 1 - (first + Lanes)), lastShares + stagger * (Lanes - 1), width,
                     laneRows.data() + pad);
    }
}

void diffuseInBands(int width, int height, const RowSource &rows, const Settings &settings, const RowSink &sink)
{
    std::vector<qint16> scaled(511);
    bool identity = true;
    for (int e = -255; e <= 255; ++e) {
        scaled[size_t(e + 255)] = qint16(settings.scaledError[e]);
        identity = identity && settings.scaledError[e] == e;
    }
#ifdef INKVANE_WIDE_BANDS
    static const bool avx512 = __builtin_cpu_supports("avx512vl");
    if (identity && avx512 && PhotoEngine::vectorLevel() == PhotoEngine::VectorLevel::Avx512) {
        diffuseInBands<wideLanes>(width, height, rows, settings, sink, identity, scaled.data() + 255);
        return;
    }
#endif
    diffuseInBands<narrowLanes>(width, height, rows, settings, sink, identity, scaled.data() + 255);
}

#endif

} // namespace

void diffuse(int width, int height, const RowSource &rows, const Settings &settings, const RowSink &sink)
{
    if (width <= 0 || height <= 0)
        return;
#ifdef __SSE2__
    if (bandsHold(width, settings)) {
        diffuseInBands(width, height, rows, settings, sink);
        return;
    }
#endif
    diffuseRowByRow(width, height, rows, settings, sink);
}

} // namespace PhotoScreen
