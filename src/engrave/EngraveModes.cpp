#include "engrave/EngraveModes.h"

#include "engrave/DiffusionKernel.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degreesToRadians = 0.017453292519943295;

// The kernels as compile-time data, so that the diffusion loops see constant
// offsets and divisors; diffusionKernel() hands out the same data as records.
struct Tap
{
    int dx;
    int dy;
    int weight;
};

template<size_t N>
struct KernelData
{
    std::array<Tap, N> taps;
    int divisor;
};

constexpr KernelData<12> jarvisKernel{{{{1, 0, 7}, {2, 0, 5},
                                        {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                        {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
                                      48};
constexpr KernelData<4> floydSteinbergKernel{{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}, 16};
constexpr KernelData<12> stuckiKernel{{{{1, 0, 8}, {2, 0, 4},
                                        {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                        {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
                                      42};
constexpr KernelData<6> atkinsonKernel{{{{1, 0, 1}, {2, 0, 1},
                                         {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}},
                                       8};
constexpr KernelData<10> sierraKernel{{{{1, 0, 5}, {2, 0, 3},
                                        {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                                        {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
                                      32};

template<size_t N>
DiffusionKernel toRecord(const KernelData<N> &data)
{
    DiffusionKernel kernel;
    for (const Tap &tap : data.taps)
        kernel.entries.append({tap.dx, tap.dy, tap.weight});
    kernel.divisor = data.divisor;
    return kernel;
}

// The error buffer: three rows of W + 4 floats, two margin cells at each end
// that catch what is pushed past the row ends.
constexpr int margin = 2;

template<const auto &K, int Direction, size_t... I>
inline void spreadError(float *const rows[3], int x, float e, std::index_sequence<I...>)
{
    // Weight times error first, then the division, in float: the rounding
    // of every step is part of the result.
    ((rows[K.taps[I].dy][x + Direction * K.taps[I].dx + margin]
      += float(K.taps[I].weight) * e / float(K.divisor)),
     ...);
}

template<const auto &K, int Direction>
void diffuseRow(const uchar *src, uchar *dst, float *const rows[3], int width)
{
    constexpr auto taps = std::make_index_sequence<std::tuple_size<decltype(K.taps)>::value>();
    for (int i = 0; i < width; ++i) {
        const int x = Direction > 0 ? i : width - 1 - i;
        const float v = float(src[x]) + rows[0][x + margin];
        const bool blank = !(v < 128.0f);
        dst[x] = blank ? 255 : 0;
        const float e = blank ? v - 255.0f : v;
        if (e != 0.0f)
            spreadError<K, Direction>(rows, x, e, taps);
    }
}

template<const auto &K>
void diffuse(const QImage &grey, QImage &out)
{
    const int width = grey.width();
    const int stride = width + 2 * margin;
    std::vector<float> buffer(size_t(3) * stride, 0.0f);
    float *rows[3] = {buffer.data(), buffer.data() + stride, buffer.data() + 2 * stride};
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        // Serpentine: even rows left to right, odd rows right to left.
        if (y % 2 == 0)
            diffuseRow<K, 1>(grey.constScanLine(y), out.scanLine(y), rows, width);
        else
            diffuseRow<K, -1>(grey.constScanLine(y), out.scanLine(y), rows, width);
        float *done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        std::fill(done, done + stride, 0.0f);
    }
}

void errorDiffusion(int mode, const QImage &grey, QImage &out)
{
    switch (mode) {
    case EngraveFloydSteinberg:
        diffuse<floydSteinbergKernel>(grey, out);
        break;
    case EngraveStucki:
        diffuse<stuckiKernel>(grey, out);
        break;
    case EngraveAtkinson:
        diffuse<atkinsonKernel>(grey, out);
        break;
    case EngraveSierra:
        diffuse<sierraKernel>(grey, out);
        break;
    default:
        diffuse<jarvisKernel>(grey, out);
        break;
    }
}

// Recursive Bayer index matrix, [row mod 8][column mod 8].
constexpr int bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
};

void orderedDither(const QImage &grey, QImage &out)
{
    const int width = grey.width();
    // A grey p stays blank when T <= p with T = (M + 0.5) x 255 / 64; for whole
    // p that is p >= ceil(T). One repeating row of those per matrix row lets
    // the inner loop be a plain byte compare.
    std::vector<uchar> pattern(size_t(8) * width);
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < width; ++x) {
            const double t = (bayer8[r][x % 8] + 0.5) * 255.0 / 64.0;
            pattern[size_t(r) * width + x] = uchar(std::ceil(t));
        }
    }
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *in = grey.constScanLine(y);
        const uchar *limit = pattern.data() + size_t(y % 8) * width;
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = in[x] >= limit[x] ? 255 : 0;
    }
}

// The square screen of Halftone and Newsprint: its period in pixels (at
// least 2) and the cosine and sine of its angle.
struct Screen
{
    double period;
    double c;
    double s;
};

Screen screenOf(const ImageEngraveSettings &settings, double mmPerPixel)
{
    const double period = settings.dotSpacing / mmPerPixel;
    const double angle = settings.screenAngle * degreesToRadians;
    return {period >= 2.0 ? period : 2.0, std::cos(angle), std::sin(angle)};
}

// cos(2 pi t) for t in turns, from a table over one turn with linear
// interpolation between its entries.
class FastCosine
{
public:
    static constexpr int entries = 2048;
    // Arguments beyond this many turns (in |x| + |y| over the period) are
    // left to the exact cosine; no picture comes near it.
    static constexpr double maxTurns = 1e7;

    FastCosine()
    {
        for (int i = 0; i <= entries; ++i)
            m_table[size_t(i)] = std::cos(2.0 * pi * i / entries);
    }

    // For |turns| below maxTurns.
    double operator()(double turns) const
    {
        // Truncation and one step for negative values: std::floor is a call here.
        double fraction = turns - double(qint64(turns));
        if (fraction < 0.0)
            fraction += 1.0;
        const double position = fraction * entries;
        const int i = std::min(int(position), entries - 1);
        const double t = position - i;
        return m_table[size_t(i)] + t * (m_table[size_t(i + 1)] - m_table[size_t(i)]);
    }

    // How far the value can lie from the C library's cosine of the exact
    // argument 2 pi (x c + y s) / P as the spot function writes it, for
    // arguments up to reach turns: the interpolation error (h^2 / 8 for a
    // step h in radians), plus a margin for the rounding of that argument
    // and of the turns here, a few units in the last place of the argument
    // each, below 1e-14 per turn, and for the table's own rounding.
    double bound(double reach) const
    {
        const double step = 2.0 * pi / entries;
        return step * step / 8.0 * 1.01 + 3e-14 * reach + 1e-15;
    }

private:
    std::array<double, entries + 1> m_table;
};

// Calls dot(x, y, grey) -> uchar for every pixel, row by row.
template<typename Dot>
void forEachPixel(const QImage &grey, QImage &out, Dot dot)
{
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = dot(x, y, in[x]);
    }
}

void halftone(const QImage &grey, QImage &out, const ImageEngraveSettings &s, double mmPerPixel)
{
    // A pixel stays blank when the share R of table entries below its spot
    // value S is at most p / 255. With n the largest count whose share is
    // still at most p / 255, that is "fewer than n + 1 entries lie below S",
    // i.e. entry n is not below S: one compare instead of a bisection per
    // pixel, with the same result (a NaN spot value, which a bisection ranks
    // 0, stays blank too).
    static const std::array<double, 256> blankLimit = [] {
        const QVector<double> &table = halftoneRankTable();
        std::array<double, 256> limits;
        for (int p = 0; p < 256; ++p) {
            const double n = std::floor(p / 255.0 * double(table.size()));
            limits[p] = n >= table.size() ? std::numeric_limits<double>::infinity()
                                          : table[int(n)];
        }
        return limits;
    }();

    // The C library's cosine costs more than everything else per pixel. A
    // table of the cosine over one turn, linearly interpolated, is within
    // a known bound of it; only where that leaves the comparison open, which
    // is rare, the exact spot value decides. So every dot is the same.
    static const FastCosine fastCosine;

    const Screen screen = screenOf(s, mmPerPixel);
    const double alongX = screen.c / screen.period;
    const double alongY = screen.s / screen.period;
    // Both arguments, and the errors of the exact one, grow with |x| + |y|;
    // one margin for the largest of them serves every pixel.
    const double reach = (grey.width() + grey.height()) / screen.period + 1.0;
    const bool fast = std::isfinite(alongX) && std::isfinite(alongY) && reach < FastCosine::maxTurns;
    const double margin = 0.5 * fastCosine.bound(reach) + 1e-15;
    const auto exactSpot = [&screen](int x, int y) {
        return (std::cos(2.0 * pi * (x * screen.c + y * screen.s) / screen.period)
                + std::cos(2.0 * pi * (-x * screen.s + y * screen.c) / screen.period))
            * 0.25
            + 0.5;
    };
    forEachPixel(grey, out, [&](int x, int y, uchar p) -> uchar {
        if (fast) {
            const double turnsA = x * alongX + y * alongY;
            const double turnsB = -x * alongY + y * alongX;
            const double approximate = (fastCosine(turnsA) + fastCosine(turnsB)) * 0.25 + 0.5;
            // Beyond the margin on either side the exact value lies on the same
            // side; the dot is then a plain select, not a branch on its value.
            const double over = approximate - blankLimit[p];
            if (std::abs(over) > margin)
                return over > 0.0 ? 0 : 255;
        }
        return !(blankLimit[p] < exactSpot(x, y)) ? 255 : 0;
    });
}

void newsprint(const QImage &grey, QImage &out, const ImageEngraveSettings &s, double mmPerPixel)
{
    static const std::array<double, 256> darkness = [] {
        std::array<double, 256> k;
        for (int p = 0; p < 256; ++p)
            k[p] = 1.0 - p / 255.0;
        return k;
    }();

    const Screen screen = screenOf(s, mmPerPixel);
    forEachPixel(grey, out, [&screen](int x, int y, uchar p) -> uchar {
        const double u = (-x * screen.s + y * screen.c) / screen.period;
        const double f = u - std::floor(u);
        const double d = 2.0 * std::abs(f - 0.5);
        return darkness[p] <= d ? 255 : 0;
    });
}

void sketch(const QImage &grey, QImage &out, int threshold)
{
    const int cut = std::clamp(threshold, 1, 254);
    const double limit = (255 - cut) * 1.2 + 8.0;
    // Edge when sqrt(g) > limit for the whole squared gradient g; sqrt is
    // monotonic, so that is g >= the smallest whole number that passes.
    qint64 minimum = std::max<qint64>(0, qint64(std::floor(limit * limit)) - 2);
    while (!(std::sqrt(double(minimum)) > limit))
        ++minimum;
    const int edge = int(std::min<qint64>(minimum, std::numeric_limits<int>::max()));

    out.fill(255);
    const int width = grey.width();
    for (int y = 1; y + 1 < grey.height(); ++y) {
        const uchar *u = grey.constScanLine(y - 1);
        const uchar *m = grey.constScanLine(y);
        const uchar *d = grey.constScanLine(y + 1);
        uchar *dst = out.scanLine(y);
        for (int x = 1; x + 1 < width; ++x) {
            const int gx = (u[x + 1] + 2 * m[x + 1] + d[x + 1]) - (u[x - 1] + 2 * m[x - 1] + d[x - 1]);
            const int gy = (d[x - 1] + 2 * d[x] + d[x + 1]) - (u[x - 1] + 2 * u[x] + u[x + 1]);
            dst[x] = gx * gx + gy * gy >= edge ? 0 : 255;
        }
    }
}

} // namespace

const DiffusionKernel &diffusionKernel(int mode)
{
    static const std::array<DiffusionKernel, 5> kernels = {
        toRecord(jarvisKernel), toRecord(floydSteinbergKernel), toRecord(stuckiKernel),
        toRecord(atkinsonKernel), toRecord(sierraKernel)};
    return kernels[mode >= 1 && mode <= 4 ? mode : 0];
}

const QVector<double> &halftoneRankTable()
{
    static const QVector<double> table = [] {
        QVector<double> values;
        values.reserve(256 * 256);
        for (int i = 0; i < 256; ++i) {
            const double ci = std::cos(2.0 * pi * (i + 0.5) / 256.0);
            for (int j = 0; j < 256; ++j)
                values.append((std::cos(2.0 * pi * (j + 0.5) / 256.0) + ci) * 0.25 + 0.5);
        }
        std::sort(values.begin(), values.end());
        return values;
    }();
    return table;
}

QImage thresholdImage(const QImage &grey, int cutOff)
{
    const QImage source = toGrayscale8(grey);
    if (source.isNull())
        return source;
    QImage out(source.size(), QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        const uchar *in = source.constScanLine(y);
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = int(in[x]) >= cutOff ? 255 : 0;
    }
    return out;
}

QImage applyEngraveMode(const QImage &grey, const ImageEngraveSettings &settings, double mmPerPixel)
{
    if (grey.isNull())
        return grey;
    const QImage source = toGrayscale8(grey);
    if (!(mmPerPixel >= 1e-6))
        mmPerPixel = 1e-6;

    switch (settings.mode) {
    case EngraveThreshold:
        return thresholdImage(source, std::clamp(int(settings.threshold), 1, 254));
    case EngravePassThrough:
        return thresholdImage(source, 128);
    default:
        break;
    }

    QImage out(source.size(), QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    switch (settings.mode) {
    case EngraveOrdered:
        orderedDither(source, out);
        break;
    case EngraveHalftone:
        halftone(source, out, settings, mmPerPixel);
        break;
    case EngraveNewsprint:
        newsprint(source, out, settings, mmPerPixel);
        break;
    case EngraveSketch:
        sketch(source, out, settings.threshold);
        break;
    default:
        errorDiffusion(settings.mode, source, out);
        break;
    }
    return out;
}
