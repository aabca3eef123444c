#include "engrave/photo/PhotoEdges.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoScreen.h"
#include "engrave/photo/PhotoToneRow.h"
#include "engrave/photo/PhotoVectorLevel.h"
#include "platform/LargeImage.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

// The sharpened grey as the processing defines it, in double.
inline uchar sharpened(int v, int total, double count, double gain)
{
    const double mean = total / count;
    const double value = PhotoEngine::roundHalfEven((v - mean) * gain + v);
    return uchar(value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value));
}

void sharpenRowExactly(const uchar *in, const int *totals, int from, int width, double count, double gain,
                       uchar *out)
{
    for (int x = from; x < width; ++x)
        out[x] = sharpened(in[x], totals[x], count, gain);
}

#ifdef __SSE2__

// Within this gain the float form below strays from the exact value by less
// than 4e-4: the mean by 3.1e-5 (the reciprocal and the product), its
// difference to the grey by 3.8e-5 more with its rounding, the product with
// the gain by five times that and its rounding on values up to 1275, 2.5e-4,
// and the two sums by 6.1e-5 each on values up to 1530. The margin it keeps
// around every rounding edge is more than twice that; a wider one only sends
// more pixels to the slow exact form.
constexpr double fastGain = 5.0;
constexpr float margin = 1.0f / 1024;

// The same pixels in float, groups of four from group from on. Where a value
// lies near a rounding edge its lane is marked in unsure and done again
// exactly afterwards; everywhere else both forms round to the same grey.
void floatGroupsSse2(const uchar *in, const int *totals, int from, int groups, int count, double gain,
                     uchar *unsure, uchar *out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 inverse = _mm_set1_ps(1.0f / float(count));
    const __m128 factor = _mm_set1_ps(float(gain)); // gain holds a float's value
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 lowest = _mm_set1_ps(0.5f);
    const __m128 highest = _mm_set1_ps(255.5f);
    const __m128 nearLow = _mm_set1_ps(margin);
    const __m128 nearHigh = _mm_set1_ps(1.0f - margin);
    for (int group = from; group < groups; ++group) {
        const int x = 4 * group;
        int four;
        std::memcpy(&four, in + x, sizeof four);
        const __m128i bytes = _mm_cvtsi32_si128(four);
        const __m128 v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        const __m128 total = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(totals + x)));
        const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, _mm_mul_ps(total, inverse)), factor), v);
        // Clamped to the halves around 0 and 255, which round the same way.
        const __m128 shifted = _mm_min_ps(_mm_max_ps(_mm_add_ps(value, half), lowest), highest);
        const __m128i whole = _mm_cvttps_epi32(shifted);
        const __m128 fraction = _mm_sub_ps(shifted, _mm_cvtepi32_ps(whole));
        unsure[group] =
            uchar(_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(fraction, nearLow), _mm_cmpgt_ps(fraction, nearHigh))));
        const __m128i words = _mm_packs_epi32(whole, whole);
        const int greys = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + x, &greys, sizeof greys);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define INKVANE_AVX2_FORMS

// The same float operations eight lanes wide, two groups at a time; returns
// the groups done. Only AVX2 is asked of the compiler, no fused
// multiply-add, so every lane rounds as in the form above.
__attribute__((target("avx2"))) int floatGroupsAvx2(const uchar *in, const int *totals, int from, int groups,
                                                    int count, double gain, uchar *unsure, uchar *out)
{
    const __m256 inverse = _mm256_set1_ps(1.0f / float(count));
    const __m256 factor = _mm256_set1_ps(float(gain));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 lowest = _mm256_set1_ps(0.5f);
    const __m256 highest = _mm256_set1_ps(255.5f);
    const __m256 nearLow = _mm256_set1_ps(margin);
    const __m256 nearHigh = _mm256_set1_ps(1.0f - margin);
    int group = from;
    for (; group + 2 <= groups; group += 2) {
        const int x = 4 * group;
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + x))));
        const __m256 total = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(totals + x)));
        const __m256 value = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_mul_ps(total, inverse)), factor), v);
        const __m256 shifted = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(value, half), lowest), highest);
        const __m256i whole = _mm256_cvttps_epi32(shifted);
        const __m256 fraction = _mm256_sub_ps(shifted, _mm256_cvtepi32_ps(whole));
        const int marks = _mm256_movemask_ps(
            _mm256_or_ps(_mm256_cmp_ps(fraction, nearLow, _CMP_LT_OQ), _mm256_cmp_ps(fraction, nearHigh, _CMP_GT_OQ)));
        unsure[group] = uchar(marks & 15);
        unsure[group + 1] = uchar(marks >> 4);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(words, words));
    }
    return group;
}

// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen lanes, four groups at a time; the columns of the unsure lanes are
// gathered into exact, found counting them, for the exact form to redo
// after the row. The value is taken as v (1 + gain) + 0.5 - total (gain /
// count) in two fused steps, which strays from the exact value by
// less than 2.2e-4 where it matters, near 0 to 256: the gain over the count
// by 7.6e-5 on products up to 1275, 1 + gain by 6.1e-5 on greys up to 255,
// the first step's rounding by 6.1e-5 and the second's by 1.5e-5, inside the
// same margin. The value is taken a margin higher: it then lies near a
// rounding edge just where its fraction is below twice the margin, which one
// instruction gives, and elsewhere its whole part is the rounded grey;
// above 255 the narrowing saturates, so only the lower end is clamped.
template<typename Total>
__attribute__((target("avx512f,avx512bw,avx512dq,fma"))) int floatGroupsAvx512(const uchar *in, const Total *totals,
                                                                                int groups, int count, double gain,
                                                                                int *exact, int &found, uchar *out)
{
    const __m512i sixteen = _mm512_set1_epi32(16);
    __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 perTotal = _mm512_set1_ps(float(gain) / float(count));
    const __m512 perGrey = _mm512_set1_ps(1.0f + float(gain));
    const __m512 halfAndMargin = _mm512_set1_ps(0.5f + margin);
    const __m512 nearEdge = _mm512_set1_ps(2 * margin);
    int group = 0;
    for (; group + 4 <= groups; group += 4) {
        const int x = 4 * group;
        const __m512 v =
            _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x))));
        __m512i sums;
        if constexpr (sizeof(Total) == 2)
            sums = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(totals + x)));
        else
            sums = _mm512_loadu_si512(totals + x);
        const __m512 total = _mm512_cvtepi32_ps(sums);
        const __m512 raised = _mm512_max_ps(
            _mm512_fmadd_ps(v, perGrey, _mm512_fnmadd_ps(total, perTotal, halfAndMargin)), halfAndMargin);
        const __m512i whole = _mm512_cvttps_epi32(raised);
        const __m512 fraction = _mm512_reduce_ps(raised, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __mmask16 marks = _mm512_cmp_ps_mask(fraction, nearEdge, _CMP_LT_OQ);
        if (marks) {
            _mm512_storeu_si512(exact + found, _mm512_maskz_compress_epi32(marks, column));
            found += __builtin_popcount(unsigned(marks));
        }
        column = _mm512_add_epi32(column, sixteen);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm512_cvtusepi32_epi8(whole));
    }
    return group;
}

#pragma GCC diagnostic pop

#endif

#ifdef INKVANE_AVX2_FORMS

bool avx512Extras()
{
    static const bool extras = __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    return extras;
}

#endif

// exact holds width + 16 columns.
void sharpenRow(const uchar *in, const int *totals, int width, int count, double gain, uchar *unsure, int *exact,
                uchar *out)
{
    const int groups = width / 4;
    int done = 0;
    // The groups from here on leave their marks in unsure.
    int narrowFrom = 0;
#ifdef INKVANE_AVX2_FORMS
    const PhotoEngine::VectorLevel level = PhotoEngine::vectorLevel();
    if (level == PhotoEngine::VectorLevel::Avx512 && avx512Extras()) {
        int found = 0;
        done = floatGroupsAvx512(in, totals, groups, count, gain, exact, found, out);
        for (int i = 0; i < found; ++i) {
            const int x = exact[i];
            out[x] = sharpened(in[x], totals[x], count, gain);
        }
        narrowFrom = done;
    }
    if (level != PhotoEngine::VectorLevel::Sse2)
        done = floatGroupsAvx2(in, totals, done, groups, count, gain, unsure, out);
#endif
    floatGroupsSse2(in, totals, done, groups, count, gain, unsure, out);
    // Unsure lanes are rare: eight groups' marks are looked at at once, and
    // only their set bits visited. The marks end in eight unused bytes.
    for (int group = narrowFrom; group < groups; group += 8) {
        quint64 eight;
        std::memcpy(&eight, unsure + group, sizeof eight);
        for (; eight; eight &= eight - 1) {
            const int bit = __builtin_ctzll(eight);
            const int x = 4 * (group + bit / 8) + bit % 8;
            out[x] = sharpened(in[x], totals[x], count, gain);
        }
    }
    sharpenRowExactly(in, totals, 4 * groups, width, count, gain, out);
}

#ifdef INKVANE_AVX2_FORMS

// The AVX-512 sharpening above from 16-bit totals; the columns past the
// last sixteen in the exact form.
void sharpenRowNarrow(const uchar *in, const quint16 *totals, int width, int count, double gain, int *exact,
                      uchar *out)
{
    int found = 0;
    const int done = floatGroupsAvx512(in, totals, width / 4, count, gain, exact, found, out);
    for (int i = 0; i < found; ++i) {
        const int x = exact[i];
        out[x] = sharpened(in[x], totals[x], count, gain);
    }
    for (int x = 4 * done; x < width; ++x)
        out[x] = sharpened(in[x], totals[x], count, gain);
}

#endif

#endif

#ifdef INKVANE_AVX2_FORMS

// The running sum below eight steps at a time from column x on; returns the
// column reached, s the sum there.
__attribute__((target("avx2"))) int windowSumsAvx2(const int *columns, int width, int r, int x, int &s, int *sums)
{
    const __m256i last = _mm256_set1_epi32(7);
    __m256i carried = _mm256_set1_epi32(s);
    for (; x + 7 <= width - 1 - r; x += 8) {
        __m256i d = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + x + r)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + x - r - 1)));
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
        // The lower half's total on to the upper half.
        const __m256i lowerTotal = _mm256_shuffle_epi32(d, _MM_SHUFFLE(3, 3, 3, 3));
        d = _mm256_add_epi32(d, _mm256_permute2x128_si256(lowerTotal, lowerTotal, 0x08));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + x), _mm256_add_epi32(d, carried));
        carried = _mm256_add_epi32(carried, _mm256_permutevar8x32_epi32(d, last));
    }
    s = _mm_cvtsi128_si32(_mm256_castsi256_si128(carried));
    return x;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12 on its own AVX-512 intrinsics
#pragma GCC diagnostic ignored "-Wuninitialized"

// The same sixteen steps at a time.
__attribute__((target("avx512f,avx512bw"))) int windowSumsAvx512(const int *columns, int width, int r, int x, int &s,
                                                                 int *sums)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i last = _mm512_set1_epi32(15);
    __m512i carried = _mm512_set1_epi32(s);
    for (; x + 15 <= width - 1 - r; x += 16) {
        __m512i d = _mm512_sub_epi32(_mm512_loadu_si512(columns + x + r), _mm512_loadu_si512(columns + x - r - 1));
        // Each lane plus the lanes 1, 2, 4 and 8 below it: the prefix sums.
        d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 15));
        d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 14));
        d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 12));
        d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 8));
        _mm512_storeu_si512(sums + x, _mm512_add_epi32(d, carried));
        carried = _mm512_add_epi32(carried, _mm512_permutexvar_epi32(last, d));
    }
    s = _mm_cvtsi128_si32(_mm512_castsi512_si128(carried));
    return x;
}

#pragma GCC diagnostic pop

#endif

#ifdef INKVANE_AVX2_FORMS

// A row's greys added to (sign 1) or taken from (sign -1) the column totals,
// eight at a time; returns the columns done.
template<int Sign>
__attribute__((target("avx2"))) int moveRowAvx2(const uchar *in, int width, int *columns)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i greys = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + x)));
        __m256i *column = reinterpret_cast<__m256i *>(columns + x);
        const __m256i total = _mm256_loadu_si256(column);
        _mm256_storeu_si256(column, Sign > 0 ? _mm256_add_epi32(total, greys) : _mm256_sub_epi32(total, greys));
    }
    return x;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12 on its own AVX-512 intrinsics
#pragma GCC diagnostic ignored "-Wuninitialized"

// One row's greys into the column totals and another's out of them, in
// one pass: sixteen at a time with AVX-512, eight with AVX2.
__attribute__((target("avx512f,avx512bw"))) int exchangeRowsAvx512(const uchar *in, const uchar *out, int width,
                                                                   int *columns)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i entering = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x)));
        const __m512i leaving = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(out + x)));
        _mm512_storeu_si512(columns + x,
                            _mm512_add_epi32(_mm512_loadu_si512(columns + x), _mm512_sub_epi32(entering, leaving)));
    }
    return x;
}

// The same in 16-bit totals, thirty-two columns at a time: with a window
// of at most fifteen rows and columns every total, k x k x 255 at most,
// fits in them, and a sum that wraps on the way still ends right.
constexpr int narrowWindow = 15;

__attribute__((target("avx512f,avx512bw"))) void exchangeRowsNarrow(const uchar *in, const uchar *out, int width,
                                                                    quint16 *columns)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m512i entering = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x)));
        const __m512i leaving = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(out + x)));
        _mm512_storeu_si512(columns + x,
                            _mm512_add_epi16(_mm512_loadu_si512(columns + x), _mm512_sub_epi16(entering, leaving)));
    }
    for (; x < width; ++x)
        columns[x] = quint16(columns[x] + in[x] - out[x]);
}

// A row's greys added to (sign 1) or taken from (sign -1) the totals.
template<int Sign>
__attribute__((target("avx512f,avx512bw"))) void moveRowNarrow(const uchar *in, int width, quint16 *columns)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m512i greys = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x)));
        const __m512i total = _mm512_loadu_si512(columns + x);
        _mm512_storeu_si512(columns + x, Sign > 0 ? _mm512_add_epi16(total, greys) : _mm512_sub_epi16(total, greys));
    }
    for (; x < width; ++x)
        columns[x] = quint16(columns[x] + Sign * in[x]);
}

// The window sums as windowSums below, thirty-two steps of the running sum
// at a time: the prefix sums of the differences within each quarter of the
// register, then the totals of the quarters before added to each.
__attribute__((target("avx512f,avx512bw"))) void windowSumsNarrow(const quint16 *columns, int width, int k,
                                                                  quint16 *sums)
{
    const int r = k / 2;
    quint16 s = 0;
    for (int x = 0; x < k; ++x)
        s = quint16(s + columns[x]);
    for (int x = 0; x <= r && x < width; ++x)
        sums[x] = s;
    int x = r + 1;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i quarterLast = _mm512_set1_epi16(0x0f0e); // the bytes of word 7 in every quarter
    const __m512i last = _mm512_set1_epi16(31);
    __m512i carried = _mm512_set1_epi16(qint16(s));
    for (; x + 32 <= width - r; x += 32) {
        __m512i d = _mm512_sub_epi16(_mm512_loadu_si512(columns + x + r), _mm512_loadu_si512(columns + x - r - 1));
        d = _mm512_add_epi16(d, _mm512_bslli_epi128(d, 2));
        d = _mm512_add_epi16(d, _mm512_bslli_epi128(d, 4));
        d = _mm512_add_epi16(d, _mm512_bslli_epi128(d, 8));
        // Quarter q gets the totals of the quarters below it.
        const __m512i totals = _mm512_shuffle_epi8(d, quarterLast);
        const __m512i one = _mm512_alignr_epi64(totals, zero, 6);
        d = _mm512_add_epi16(_mm512_add_epi16(d, one),
                             _mm512_add_epi16(_mm512_alignr_epi64(one, zero, 6), _mm512_alignr_epi64(one, zero, 4)));
        _mm512_storeu_si512(sums + x, _mm512_add_epi16(d, carried));
        carried = _mm512_add_epi16(carried, _mm512_permutexvar_epi16(last, d));
    }
    s = quint16(_mm_extract_epi16(_mm512_castsi512_si128(carried), 0));
    for (; x <= width - 1 - r; ++x) {
        s = quint16(s + columns[x + r] - columns[x - r - 1]);
        sums[x] = s;
    }
    for (x = std::max(r + 1, width - r); x < width; ++x)
        sums[x] = s;
}

#pragma GCC diagnostic pop

__attribute__((target("avx2"))) int exchangeRowsAvx2(const uchar *in, const uchar *out, int width, int *columns)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i entering = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + x)));
        const __m256i leaving = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(out + x)));
        __m256i *column = reinterpret_cast<__m256i *>(columns + x);
        _mm256_storeu_si256(column, _mm256_add_epi32(_mm256_loadu_si256(column), _mm256_sub_epi32(entering, leaving)));
    }
    return x;
}

#endif

void exchangeRows(const uchar *in, const uchar *out, int width, int *columns)
{
    int x = 0;
#ifdef INKVANE_AVX2_FORMS
    const PhotoEngine::VectorLevel level = PhotoEngine::vectorLevel();
    if (level == PhotoEngine::VectorLevel::Avx512)
        x = exchangeRowsAvx512(in, out, width, columns);
    if (level != PhotoEngine::VectorLevel::Sse2)
        x += exchangeRowsAvx2(in + x, out + x, width - x, columns + x);
#endif
    for (; x < width; ++x)
        columns[x] += in[x] - out[x];
}

template<int Sign>
void moveRow(const uchar *in, int width, int *columns)
{
    int x = 0;
#ifdef INKVANE_AVX2_FORMS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        x = moveRowAvx2<Sign>(in, width, columns);
#endif
    for (; x < width; ++x)
        columns[x] += Sign * in[x];
}

// Sums of k consecutive column totals for every column; the window stays k
// wide and is pushed inside the row at both ends.
void windowSums(const int *columns, int width, int k, int *sums)
{
    const int r = k / 2;
    int s = 0;
    for (int x = 0; x < k; ++x)
        s += columns[x];
    for (int x = 0; x <= r && x < width; ++x)
        sums[x] = s;
    int x = r + 1;
#ifdef INKVANE_AVX2_FORMS
    const PhotoEngine::VectorLevel level = PhotoEngine::vectorLevel();
    if (level == PhotoEngine::VectorLevel::Avx512)
        x = windowSumsAvx512(columns, width, r, x, s, sums);
    if (level != PhotoEngine::VectorLevel::Sse2)
        x = windowSumsAvx2(columns, width, r, x, s, sums);
#endif
#ifdef __SSE2__
    // Four steps of the running sum at once: the differences, their prefix
    // sums within the vector, and the sum so far carried across by the
    // differences' total alone, which keeps one addition on the chain.
    __m128i carried = _mm_set1_epi32(s);
    for (; x + 3 <= width - 1 - r; x += 4) {
        __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + x + r)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + x - r - 1)));
        d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), _mm_add_epi32(d, carried));
        carried = _mm_add_epi32(carried, _mm_shuffle_epi32(d, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    s = _mm_cvtsi128_si32(carried);
#endif
    for (; x <= width - 1 - r; ++x) {
        s += columns[x + r] - columns[x - r - 1];
        sums[x] = s;
    }
    for (x = std::max(r + 1, width - r); x < width; ++x)
        sums[x] = s;
}

} // namespace

// The vertical window shrinks symmetrically near the top and bottom. Column
// totals over the rows in the window, moved by one row in and one out, and a
// running sum along each row keep the cost independent of the window; the
// sums are whole numbers, so neither their order nor the direction of the
// walk changes anything.
PhotoEdges::PhotoEdges(const QImage &grey, const uchar *table, int k, int strength)
    : m_grey(grey), m_table(table), m_k(k), m_gain(double(float(strength) * float(0.05)))
{
    m_toned = table ? Platform::allocateImage(grey.size(), QImage::Format_Grayscale8) : grey;
    QImage enhanced = Platform::allocateImage(grey.size(), QImage::Format_Grayscale8);
    if (m_toned.isNull() || enhanced.isNull())
        return;
    if (table) {
        m_tonedBits = m_toned.bits();
        m_tonedStride = m_toned.bytesPerLine();
    } else {
        // Only read: the grey's own rows.
        m_tonedBits = const_cast<uchar *>(m_grey.constBits());
        m_tonedStride = m_grey.bytesPerLine();
    }
    m_enhancedBits = enhanced.bits();
    m_enhancedStride = enhanced.bytesPerLine();
    m_enhanced = enhanced;
    const int width = grey.width();
#ifdef INKVANE_AVX2_FORMS
    m_narrow = k <= narrowWindow && std::fabs(m_gain) <= fastGain
        && PhotoEngine::vectorLevel() == PhotoEngine::VectorLevel::Avx512 && avx512Extras();
#endif
    if (m_narrow) {
        m_narrowColumns.assign(size_t(width), 0);
        m_narrowTotals.resize(size_t(width));
    } else {
        m_columns.assign(size_t(width), 0);
        m_totals.resize(size_t(width));
    }
    m_unsure.assign(size_t(width / 4 + 8), 0);
    m_exact.resize(size_t(width) + 16);
    m_low = grey.height();
    m_high = grey.height() - 1;
    m_next = grey.height() - 1;
}

const uchar *PhotoEdges::row(int y)
{
    Q_ASSERT(y == m_next);
    const int width = m_grey.width();
    const int height = m_grey.height();
    const int r = m_k / 2;
    const int reach = std::min({y, r, height - 1 - y});
    int *column = m_columns.data();
    // The toned row that enters the window, made as it enters.
    const auto enter = [&] {
        --m_low;
        const uchar *in = m_grey.constScanLine(m_low);
        if (!m_table)
            return in;
        uchar *out = tonedRow(m_low);
        PhotoToneRow::apply(m_table, in, width, out);
        return static_cast<const uchar *>(out);
    };
#ifdef INKVANE_AVX2_FORMS
    if (m_narrow) {
        quint16 *narrow = m_narrowColumns.data();
        while (m_low > y - reach && m_high > y + reach) {
            const uchar *in = enter();
            exchangeRowsNarrow(in, tonedRow(m_high--), width, narrow);
        }
        while (m_low > y - reach)
            moveRowNarrow<1>(enter(), width, narrow);
        while (m_high > y + reach)
            moveRowNarrow<-1>(tonedRow(m_high--), width, narrow);
        windowSumsNarrow(narrow, width, m_k, m_narrowTotals.data());
        uchar *out = m_enhancedBits + qptrdiff(y) * m_enhancedStride;
        sharpenRowNarrow(tonedRow(y), m_narrowTotals.data(), width, (2 * reach + 1) * m_k, m_gain, m_exact.data(),
                         out);
        m_next = y - 1;
        return out;
    }
#endif
    while (m_low > y - reach && m_high > y + reach) {
        const uchar *in = enter();
        exchangeRows(in, tonedRow(m_high--), width, column);
    }
    while (m_low > y - reach)
        moveRow<1>(enter(), width, column);
    while (m_high > y + reach)
        moveRow<-1>(tonedRow(m_high--), width, column);
    windowSums(column, width, m_k, m_totals.data());
    const int count = (2 * reach + 1) * m_k;
    const uchar *in = tonedRow(y);
    uchar *out = m_enhancedBits + qptrdiff(y) * m_enhancedStride;
    m_next = y - 1;
#ifdef __SSE2__
    if (std::fabs(m_gain) <= fastGain) {
        sharpenRow(in, m_totals.data(), width, count, m_gain, m_unsure.data(), m_exact.data(), out);
        return out;
    }
#endif
    sharpenRowExactly(in, m_totals.data(), 0, width, double(count), m_gain, out);
    return out;
}

void PhotoEdges::finish()
{
    while (m_next >= 0)
        row(m_next);
}

// The grey and toned rows that enter the window, and the enhanced rows.
int PhotoEdges::upcoming(int top, int bottom, PhotoScreen::Stretch *stretches) const
{
    const int r = m_k / 2;
    const int height = m_grey.height();
    int count = 0;
    const auto add = [&](const uchar *bits, qptrdiff stride, int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, height - 1);
        if (to < from)
            return;
        stretches[count++] = {bits + from * stride, size_t(stride) * size_t(to - from + 1)};
    };
    add(m_grey.constBits(), m_grey.bytesPerLine(), top - r, bottom - r);
    if (m_table)
        add(m_tonedBits, m_tonedStride, top - r, bottom - r);
    add(m_enhancedBits, m_enhancedStride, top, bottom);
    return count;
}
