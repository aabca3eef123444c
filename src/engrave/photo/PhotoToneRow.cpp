#include "engrave/photo/PhotoToneRow.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define INKVANE_BYTE_PERMUTES
#endif

namespace PhotoToneRow {

namespace {

#ifdef INKVANE_BYTE_PERMUTES

// Sixty-four greys at a time: the table's halves looked up by the low seven
// bits of each grey, the half chosen by its top bit. Returns the pixels done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int applyByPermutes(const uchar *table, const uchar *in,
                                                                           int width, uchar *out)
{
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i grey = _mm512_loadu_si512(in + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, grey, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, grey, t3);
        _mm512_storeu_si512(out + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(grey), low, high));
    }
    return x;
}

#endif

} // namespace

void apply(const uchar *table, const uchar *in, int width, uchar *out)
{
    int x = 0;
#ifdef INKVANE_BYTE_PERMUTES
    static const bool permutes = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    if (permutes)
        x = applyByPermutes(table, in, width, out);
#endif
    for (; x < width; ++x)
        out[x] = table[in[x]];
}

} // namespace PhotoToneRow
