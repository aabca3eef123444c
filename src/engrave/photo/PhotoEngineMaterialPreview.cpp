// How an engraving raster will look on the material: every dark dot leaves a
// soft Gaussian mark, the marks around a pixel combine into a coverage, and
// the coverage mixes the material's surface towards the mark colour.
#include "engrave/photo/PhotoEngine.h"

#include "engrave/photo/PhotoProfile.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace PhotoEngine {

namespace {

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

// The output as grey, 0 a full burn and 255 none.
QImage previewGrey(const QImage &output)
{
    if (output.format() == QImage::Format_Grayscale8)
        return output;
    if (output.format() != QImage::Format_Mono && output.format() != QImage::Format_MonoLSB)
        return output.convertToFormat(QImage::Format_Grayscale8);
    QImage grey(output.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    const QVector<QRgb> palette = output.colorTable();
    uchar values[2] = {0, 255};
    for (int i = 0; i < 2 && i < palette.size(); ++i)
        values[i] = uchar(qGray(palette.at(i)));
    const bool lsb = output.format() == QImage::Format_MonoLSB;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = output.constScanLine(y);
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            const int bit = lsb ? (in[x >> 3] >> (x & 7)) & 1 : (in[x >> 3] >> (7 - (x & 7))) & 1;
            out[x] = values[bit];
        }
    }
    return grey;
}

bool onlyBlackAndWhite(const QImage &grey)
{
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

inline int channelByte(double v)
{
    const int rounded = qRound(v);
    return rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded);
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

// The untouched share M = 1 - coverage of every pixel of one row, as the
// product of the kernel rows' products, each taken left to right. White dots
// and dots outside the picture contribute a factor of exactly 1.
class CoverageRows
{
public:
    CoverageRows(const QImage &grey, const Kernel &kernel)
        : m_grey(grey), m_width(grey.width()), m_height(grey.height()), m_binary(onlyBlackAndWhite(grey))
    {
        for (int i = 0; i < taps; ++i)
            for (int j = 0; j < taps; ++j)
                for (int g = 0; g < 256; ++g)
                    m_factor[i][j][g] = 1.0 - (255 - g) / 255.0 * kernel[i][j];
        if (m_binary)
            prepareBinary();
    }

    // M for row y into untouched[0..width-1].
    void row(int y, double *untouched)
    {
        if (m_binary)
            binaryRow(y, untouched);
        else
            greyRow(y, untouched);
    }

private:
    // A black-and-white raster: each kernel row sees one of 32 patterns of
    // five dots, so its product comes from a table.
    void prepareBinary()
    {
        for (int i = 0; i < taps; ++i) {
            for (int pattern = 0; pattern < 32; ++pattern) {
                double product = 1.0;
                for (int j = 0; j < taps; ++j)
                    if (pattern & (16 >> j))
                        product *= m_factor[i][j][0];
                m_rowProduct[i][pattern] = product;
            }
        }
        for (int p0 = 0; p0 < 32; ++p0)
            for (int p1 = 0; p1 < 32; ++p1)
                m_firstTwoRows[p0 * 32 + p1] = m_rowProduct[0][p0] * m_rowProduct[1][p1];
        m_patterns.assign(size_t(taps) * size_t(m_width), 0);
        m_patternRow.fill(std::numeric_limits<int>::min());
    }

    // The five-dot pattern around every column of row y (bit 4 the leftmost
    // dot); rows outside the picture are all white.
    const uchar *patterns(int y)
    {
        const int slot = ((y % taps) + taps) % taps;
        uchar *out = m_patterns.data() + size_t(slot) * size_t(m_width);
        if (m_patternRow[slot] == y)
            return out;
        m_patternRow[slot] = y;
        if (y < 0 || y >= m_height) {
            std::fill(out, out + m_width, uchar(0));
            return out;
        }
        const uchar *in = m_grey.constScanLine(y);
        unsigned window = 0;
        for (int x = 0; x < reach; ++x)
            window = (window << 1) | unsigned(x < m_width && in[x] == 0);
        for (int x = 0; x < m_width; ++x) {
            const int next = x + reach;
            window = ((window << 1) | unsigned(next < m_width && in[next] == 0)) & 31u;
            out[x] = uchar(window);
        }
        return out;
    }

    void binaryRow(int y, double *untouched)
    {
        const uchar *p0 = patterns(y - 2);
        const uchar *p1 = patterns(y - 1);
        const uchar *p2 = patterns(y);
        const uchar *p3 = patterns(y + 1);
        const uchar *p4 = patterns(y + 2);
        const double *r2 = m_rowProduct[2].data();
        const double *r3 = m_rowProduct[3].data();
        const double *r4 = m_rowProduct[4].data();
        for (int x = 0; x < m_width; ++x)
            untouched[x] = ((m_firstTwoRows[p0[x] * 32 + p1[x]] * r2[p2[x]]) * r3[p3[x]]) * r4[p4[x]];
    }

    void greyRow(int y, double *untouched)
    {
        for (int x = 0; x < m_width; ++x) {
            double product = 1.0;
            for (int i = -reach; i <= reach; ++i) {
                const int row = y + i;
                if (row < 0 || row >= m_height)
                    continue;
                const uchar *in = m_grey.constScanLine(row);
                double rowProduct = 1.0;
                for (int j = -reach; j <= reach; ++j) {
                    const int column = x + j;
                    if (column >= 0 && column < m_width)
                        rowProduct *= m_factor[i + reach][j + reach][in[column]];
                }
                product *= rowProduct;
            }
            untouched[x] = product;
        }
    }

    const QImage &m_grey;
    const int m_width;
    const int m_height;
    const bool m_binary;
    double m_factor[taps][taps][256];
    std::array<std::array<double, 32>, taps> m_rowProduct{};
    std::array<double, 1024> m_firstTwoRows{};
    std::vector<uchar> m_patterns;
    std::array<int, taps> m_patternRow{};
};

// The spot-by-spot mix with 7-bit weights, bottom row of the window first.
void fixedPointColour(const QImage &grey, const Kernel &kernel, int x, int y, const int mark[3], int colour[3])
{
    const int width = grey.width();
    const int height = grey.height();
    for (int row = std::min(y + reach, height - 1); row >= std::max(y - reach, 0); --row) {
        const uchar *in = grey.constScanLine(row);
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

} // namespace

QImage renderMaterialPreview(const QImage &output, const PhotoProfile &profile, QString &error)
{
    QImage grey = previewGrey(output);
    if (grey.isNull())
        return QImage();
    if (profile.previewFront && profile.mirrorHorizontal)
        grey = grey.mirrored(true, false);

    QImage preview(grey.size(), QImage::Format_RGB32);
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
    const int width = grey.width();
    const int height = grey.height();
    const int substrate[3] = {profile.substrate.red(), profile.substrate.green(), profile.substrate.blue()};
    const int mark[3] = {profile.mark.red(), profile.mark.green(), profile.mark.blue()};
    const QVector<PreviewCorrectionRow> &correction = profile.previewCorrection;
    const int rows = correction.size();
    const QRgb plain = qRgb(substrate[0], substrate[1], substrate[2]);

    auto coverage = std::make_unique<CoverageRows>(grey, kernel);
    std::vector<double> untouched(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        coverage->row(y, untouched.data());
        const QRgb *surface = texture.isNull()
            ? nullptr
            : reinterpret_cast<const QRgb *>(texture.constScanLine(y % texture.height()));
        const int textureWidth = texture.width();
        QRgb *out = reinterpret_cast<QRgb *>(preview.scanLine(y));
        int tx = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb baseColour = surface ? surface[tx] : plain;
            if (surface && ++tx == textureWidth)
                tx = 0;
            const int base[3] = {qRed(baseColour), qGreen(baseColour), qBlue(baseColour)};
            const double o = 1.0 - untouched[size_t(x)];

            double shift[4] = {0.0, 0.0, 0.0, 0.0};
            if (rows > 0) {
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
            if (profile.previewFixedPoint)
                fixedPointColour(grey, kernel, x, y, mark, running);
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                double v = profile.previewFixedPoint ? double(running[c]) : base[c] + (mark[c] - base[c]) * o;
                v = v + shift[c] + (base[c] - substrate[c]) * shift[3];
                channel[c] = channelByte(v);
            }
            out[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    setImageDpi(preview, profile.dpi);
    return preview;
}

} // namespace PhotoEngine
