/*
 * Tests the path of an engrave picture from grey conversion through orientation, resampling and
 * tone mapping to the finished raster of black and white dots. Small helpers build pictures from
 * lists of tones and read tones back, so many expectations are plain numbers that can be worked
 * out by hand. Resampling and box blur are also compared exactly with slow, direct reference
 * versions on seeded noise. The last render tests run the whole chain in one call and compare it
 * with the single steps called in order, or look at chosen dots.
 */
#include "common/TestMain.h"

#include "engrave/EngraveModes.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>
#include <limits>

namespace {

// Values must lie in 0 to 255, since the cast to uchar would wrap others. An empty list gives a
// null image, because a QImage of width 0 is null.
QImage greyRow(const QList<int> &values)
{
    QImage image(values.size(), 1, QImage::Format_Grayscale8);
    for (int x = 0; x < values.size(); ++x)
        image.scanLine(0)[x] = uchar(values.at(x));
    return image;
}

// Goes through scanLine for each pixel because QImage pads lines to 4 bytes, so the pixels of a
// one-wide picture are not adjacent in memory.
QImage greyColumn(const QList<int> &values)
{
    QImage image(1, values.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < values.size(); ++y)
        image.scanLine(y)[0] = uchar(values.at(y));
    return image;
}

// Reads one byte per pixel, so the image must be 8-bit grey. Tones are widened to int so that they
// compare directly with a QList<int> of expected numbers.
QList<int> rowValues(const QImage &image, int y = 0)
{
    QList<int> values;
    for (int x = 0; x < image.width(); ++x)
        values.append(image.constScanLine(y)[x]);
    return values;
}

QList<int> columnValues(const QImage &image, int x = 0)
{
    QList<int> values;
    for (int y = 0; y < image.height(); ++y)
        values.append(image.constScanLine(y)[x]);
    return values;
}

QImage uniform(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    // For an 8-bit format fill() takes the raw pixel value, which for Grayscale8 is the tone
    // itself.
    image.fill(grey);
    return image;
}

// All 256 tones in one row.
QImage ramp()
{
    // Column x holds tone x, so comparing a processed ramp checks the mapping of every possible
    // tone at once.
    QList<int> values;
    for (int v = 0; v < 256; ++v)
        values.append(v);
    return greyRow(values);
}

// A single pixel has no neighbours to blur with, so what comes back is the per-tone mapping alone.
int toneOf(const ImageEngraveSettings &s, int grey)
{
    return applyEngraveTone(uniform(1, 1, grey), s).constScanLine(0)[0];
}

// True when no tone other than 0 (burns) and 255 (blank) occurs. An empty image also passes, so
// callers check the size first.
bool onlyDots(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = image.constScanLine(y)[x];
            if (v != 0 && v != 255)
                return false;
        }
    return true;
}

ImageEngraveSettings withMode(int mode)
{
    ImageEngraveSettings s;
    s.mode = mode;
    return s;
}

// Resampling as described: a float buffer, every row, then every column.
void referenceLine(const float *src, int n, int sstride, float *dst, int m, int dstride)
{
    // Equal lengths are copied without arithmetic, so an axis that keeps its size adds no rounding
    // error.
    if (n == m) {
        for (int i = 0; i < m; ++i)
            dst[i * dstride] = src[i * sstride];
        return;
    }
    // Source samples per target sample: above 1 when shrinking, below 1 when enlarging.
    const double r = double(n) / m;
    for (int i = 0; i < m; ++i) {
        if (m < n) {
            // Target sample i averages the source span from a to b, weighting each source sample
            // by the part of it inside the span. For {0, 90, 180} to 2 samples, r is 1.5: the
            // first span takes all of 0 and half of 90, so 45 / 1.5 = 30, and the second takes
            // half of 90 and all of 180, so 225 / 1.5 = 150.
            const double a = i * r, b = a + r;
            double sum = 0, weight = 0;
            // The upper bound is cut at n because a + r can round to slightly more than n for the
            // last sample, and ceil would then reach past the row.
            for (int j = int(std::floor(a)); j <= std::min(int(std::ceil(b)), n) - 1; ++j) {
                const double w = std::min(b, j + 1.0) - std::max(a, double(j));
                if (w <= 0)
                    continue;
                sum += w * src[j * sstride];
                weight += w;
            }
            // Dividing by the weight gathered, not by r, keeps a uniform row uniform even when the
            // last span was cut short. White stands in if nothing was gathered.
            dst[i * dstride] = weight > 0 ? float(sum / weight) : 255.0f;
        } else {
            // Sample centres are aligned, hence the two halves. Enlarging {0, 255} to 4 gives
            // positions -0.25, 0.25, 0.75 and 1.25, so the tones are 0, 63.75, 191.25 and 255
            // before rounding.
            const double p = (i + 0.5) * r - 0.5;
            // Positions outside the first and last centres are held at the edge sample: at -0.25
            // the index becomes 0 and the fraction 0, and at 1.25 both neighbours are sample 1.
            const int j0 = std::clamp(int(std::floor(p)), 0, n - 1);
            const int j1 = std::min(j0 + 1, n - 1);
            const double f = std::clamp(p - j0, 0.0, 1.0);
            dst[i * dstride] = float(f * src[j1 * sstride] + (1 - f) * src[j0 * sstride]);
        }
    }
}

// Runs the rows first and the columns second, keeping floats in between, so that tones are rounded
// only once at the end. The order and the float type matter because the result is compared exactly
// with resampleArea.
QImage referenceResample(const QImage &grey, int width, int height)
{
    const int w = grey.width(), h = grey.height();
    // The buffer between the passes already has the target width but still the source height.
    // Sizes are widened to size_t before multiplying so that the product is not formed in int.
    std::vector<float> src(size_t(w) * h), rows(size_t(width) * h), cols(size_t(width) * height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y) * w + x] = grey.constScanLine(y)[x];
    for (int y = 0; y < h; ++y)
        referenceLine(&src[size_t(y) * w], w, 1, &rows[size_t(y) * width], width, 1);
    // A stride of width steps down one column of the row-major buffers, which lets the same line
    // function serve both passes.
    for (int x = 0; x < width; ++x)
        referenceLine(&rows[x], h, width, &cols[x], height, width);
    QImage out(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = cols[size_t(y) * width + x];
            // Rounds half up by adding 0.5 and truncating: 63.75 becomes 64 and 191.25 becomes
            // 191. The limits are tested first so that the cast stays within a byte.
            out.scanLine(y)[x] = v <= 0 ? 0 : v >= 255 ? 255 : uchar(int(v + 0.5));
        }
    return out;
}

// Adds up the whole window anew for each pixel, with no running sum that could drift or be
// misaligned at the edges. That is slow but easy to check against boxBlur.
QImage referenceBoxBlur(const QImage &grey, int radius)
{
    const int w = grey.width(), h = grey.height(), n = 2 * radius + 1;
    std::vector<float> horizontal(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            // Clamping the index repeats the edge pixel, so the divisor is n everywhere, also
            // where the window is wider than the picture.
            for (int k = x - radius; k <= x + radius; ++k)
                sum += grey.constScanLine(y)[std::clamp(k, 0, w - 1)];
            // The horizontal mean stays an unrounded float. Rounding here as well as after the
            // vertical pass could shift the final tone by one.
            horizontal[size_t(y) * w + x] = float(sum) / n;
        }
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = y - radius; k <= y + radius; ++k)
                sum += horizontal[size_t(std::clamp(k, 0, h - 1)) * w + x];
            out.scanLine(y)[x] = uchar(std::clamp(std::floor(sum / n + 0.5), 0.0, 255.0));
        }
    return out;
}

QImage noise(int width, int height, quint32 seed)
{
    // A fixed seed yields the same picture on each run, so a failing comparison can be repeated.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    return image;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same base name once for
// each row it added.
class TestEngravePipeline : public QObject
{
    Q_OBJECT
private slots:
    void millimetresToPixels_data();
    void millimetresToPixels();
    void rasterSizeLimits_data();
    void rasterSizeLimits();
    void greyConversion();
    void resampling_data();
    void resampling();
    void resamplingBothAxes();
    void resamplingMatchesSeparablePasses_data();
    void resamplingMatchesSeparablePasses();
    void resamplingRefusals();
    void boxBlurWindow();
    void boxBlurMatchesPlainSums();
    void toneDefaultsAreIdentity();
    void toneMappings_data();
    void toneMappings();
    void gammaLimits();
    void denoiseAndSharpen();
    void thinImagesSkipBlurs();
    void prepareForPanel();
    void orientation();
    void renderRefusals_data();
    void renderRefusals();
    void passThrough();
    void renderAtDotGrid_data();
    void renderAtDotGrid();
    void renderTurnsBeforeResampling();
    void nearBlackWhite();
};

void TestEngravePipeline::millimetresToPixels_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("25.4 mm at 254") << 25.4 << 254 << 254;
    // 0.01 mm at 254 DPI is 0.1 pixel. The result is raised to 1, so a tiny length never becomes
    // an empty raster.
    QTest::newRow("0.01 mm raised to 1") << 0.01 << 254 << 1;
    QTest::newRow("1 mm at 127") << 1.0 << 127 << 5;
    // The length is 0.635 mm, and 0.635 / 25.4 x 100 is 2.5 pixels, which rounds to 3.
    QTest::newRow("half rounds up") << 2.54 * 2.5 / 10.0 << 100 << 3;
    QTest::newRow("negative") << -10.0 << 254 << 1;
    // NaN fails ordinary comparisons, so it needs its own row to show that it ends at the lower
    // limit of 1 too.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 254 << 1;
    // Converting a double beyond the int range is undefined in C++, so the limit has to be applied
    // before the conversion.
    QTest::newRow("beyond int saturates") << 1e300 << 254 << std::numeric_limits<int>::max();
}

void TestEngravePipeline::millimetresToPixels()
{
    QFETCH(double, mm);
    QFETCH(int, dpi);
    QTEST(mmToPixels(mm, dpi), "pixels");
}

void TestEngravePipeline::rasterSizeLimits_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QSizeF>("sizeMm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("dots");
    QTest::newRow("ordinary") << QSizeF(100, 50) << 254 << QSize(1000, 500);
    // 600 mm gives 28346.5 dots, just under the half, and 400 mm gives 18897.6. The raster of
    // about 536 million dots must still be accepted, so the limits may not be lowered below it.
    QTest::newRow("full bed at 1200 DPI") << QSizeF(600, 400) << 1200 << QSize(28346, 18898);
    // Here NaN gives an invalid size, unlike mmToPixels, which turns it into 1 pixel. A raster
    // must not be built from a size that is not a number.
    QTest::newRow("NaN") << QSizeF(nan, 10) << 254 << QSize();
    QTest::newRow("infinite") << QSizeF(10, inf) << 254 << QSize();
    // 10 million by 10 dots is only 100 million in total, fewer than the full bed above, so it is
    // the length of the side that is refused.
    QTest::newRow("one side too long") << QSizeF(1e6, 1) << 254 << QSize();
    // Each side is about 188976 dots, and their product of some 35.7 billion does not fit in 32
    // bits.
    QTest::newRow("too many dots") << QSizeF(4000, 4000) << 1200 << QSize();
}

void TestEngravePipeline::rasterSizeLimits()
{
    QFETCH(QSizeF, sizeMm);
    QFETCH(int, dpi);
    QTEST(engraveRasterSize(sizeMm, dpi), "dots");
}

void TestEngravePipeline::greyConversion()
{
    const QImage grey = uniform(3, 3, 77);
    // Equal cache keys mean that the image still shares its data: a picture that is already 8-bit
    // grey is passed on without a copy.
    QCOMPARE(toGrayscale8(grey).cacheKey(), grey.cacheKey());
    QVERIFY(toGrayscale8(QImage()).isNull());

    // Transparent parts become white, half-covered black mid grey.
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));
    argb.setPixel(1, 0, qRgba(0, 0, 0, 128));
    const QImage flattened = toGrayscale8(argb);
    QCOMPARE(flattened.format(), QImage::Format_Grayscale8);
    QCOMPARE(int(flattened.constScanLine(0)[0]), 255);
    // Black at alpha 128 over white leaves 255 - 128 = 127. One tone of tolerance allows for
    // rounding in the blend.
    QVERIFY(qAbs(int(flattened.constScanLine(0)[1]) - 127) <= 1);

    // A device pixel ratio must not shrink the picture on the canvas.
    QImage hiDpi(4, 4, QImage::Format_ARGB32);
    hiDpi.fill(qRgba(0, 0, 0, 255));
    // With a ratio of 2 a painter would draw these 4 x 4 pixels as 2 x 2 units and leave the rest
    // of the canvas white. The last pixel is therefore the one checked below.
    hiDpi.setDevicePixelRatio(2.0);
    const QImage hiDpiGrey = toGrayscale8(hiDpi);
    QCOMPARE(hiDpiGrey.size(), QSize(4, 4));
    QCOMPARE(int(hiDpiGrey.constScanLine(3)[3]), 0);

    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(qRgb(255, 255, 255));
    // The weighted sum of the three channels must reach exactly 255, or a white background would
    // carry a faint tone into the dithering.
    QCOMPARE(int(toGrayscale8(rgb).constScanLine(0)[0]), 255);
}

void TestEngravePipeline::resampling_data()
{
    QTest::addColumn<QList<int>>("source");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("enlarge 2 to 4") << QList<int>{0, 255} << 4 << QList<int>{0, 64, 191, 255};
    QTest::newRow("shrink 3 to 1") << QList<int>{30, 60, 90} << 1 << QList<int>{60};
    QTest::newRow("shrink 3 to 2, partial cells") << QList<int>{0, 90, 180} << 2 << QList<int>{30, 150};
    // Each target sample spans 4/3 source samples. The outer ones take one black and a third of a
    // white sample: 85 / (4/3) = 63.75, so 64. The middle span lies wholly in white.
    QTest::newRow("shrink 4 to 3") << QList<int>{0, 255, 255, 0} << 3 << QList<int>{64, 255, 64};
}

void TestEngravePipeline::resampling()
{
    QFETCH(QList<int>, source);
    QFETCH(int, size);
    QFETCH(QList<int>, expected);
    // Along rows and along columns alike.
    const QImage horizontal = resampleArea(greyRow(source), size, 1);
    // The same numbers must come out along both axes, so a pass that mixes up width and height or
    // the strides fails in one of the two comparisons.
    QCOMPARE(horizontal.format(), QImage::Format_Grayscale8);
    QCOMPARE(rowValues(horizontal), expected);
    QCOMPARE(columnValues(resampleArea(greyColumn(source), 1, size)), expected);
}

void TestEngravePipeline::resamplingBothAxes()
{
    // 2 x 2 blocks become their means.
    QImage checker(4, 4, QImage::Format_Grayscale8);
    // Each entry fills one 2 x 2 block, so the blocks match the target cells exactly and no
    // partial weights occur.
    const int tones[2][2] = {{0, 200}, {100, 255}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            checker.scanLine(y)[x] = uchar(tones[y / 2][x / 2]);
    checker.scanLine(0)[0] = 40; // block mean (40 + 0 + 0 + 0) / 4 = 10
    const QImage shrunk = resampleArea(checker, 2, 2);
    QCOMPARE(rowValues(shrunk, 0), (QList<int>{10, 200}));
    QCOMPARE(rowValues(shrunk, 1), (QList<int>{100, 255}));

    // Same size: the very same image.
    QCOMPARE(resampleArea(checker, 4, 4).cacheKey(), checker.cacheKey());
    // Wide shrink with tall enlarge at once.
    const QImage mixed = resampleArea(checker, 1, 8);
    // The width takes the averaging branch while the height takes the interpolating one. Only the
    // size is checked here, as the noise test below covers the tones for such mixed cases.
    QCOMPARE(mixed.size(), QSize(1, 8));
}

// The source is 97 x 53. Both are primes, so apart from the single dot no smaller target divides
// them evenly and cells cut through source pixels. The rows also pair shrinking, enlarging and
// unchanged lengths across the two axes.
void TestEngravePipeline::resamplingMatchesSeparablePasses_data()
{
    QTest::addColumn<QSize>("target");
    QTest::newRow("shrink both") << QSize(31, 17);
    QTest::newRow("shrink by a non-integer ratio") << QSize(70, 40);
    QTest::newRow("enlarge both") << QSize(250, 160);
    QTest::newRow("shrink wide, enlarge tall") << QSize(20, 300);
    QTest::newRow("enlarge wide, shrink tall") << QSize(400, 9);
    QTest::newRow("width only") << QSize(41, 53);
    QTest::newRow("height only") << QSize(97, 29);
    QTest::newRow("to one dot") << QSize(1, 1);
}

void TestEngravePipeline::resamplingMatchesSeparablePasses()
{
    QFETCH(QSize, target);
    const QImage grey = noise(97, 53, 17);
    // Compared without tolerance: a change in summing order or float precision inside resampleArea
    // may fail here even if the picture looks the same.
    QCOMPARE(resampleArea(grey, target.width(), target.height()),
             referenceResample(grey, target.width(), target.height()));
}

void TestEngravePipeline::resamplingRefusals()
{
    QVERIFY(resampleArea(QImage(), 4, 4).isNull());
    QVERIFY(resampleArea(uniform(2, 2, 9), 0, 4).isNull());
    QVERIFY(resampleArea(uniform(2, 2, 9), 4, -1).isNull());
    // Sizes no job can have are refused before anything is allocated.
    QVERIFY(resampleArea(uniform(2, 2, 9), 1 << 20, 1 << 20).isNull());
    // INT_MAX x 2 overflows a 32-bit product, so the size check must multiply in a wider type or
    // test the sides first.
    QVERIFY(resampleArea(uniform(2, 2, 9), std::numeric_limits<int>::max(), 2).isNull());
}

void TestEngravePipeline::boxBlurWindow()
{
    // The white pixel falls into three windows of three pixels, and each gets 255 / 3 = 85.
    QCOMPARE(rowValues(boxBlur(greyRow({0, 0, 255, 0, 0}), 1)), (QList<int>{0, 85, 85, 85, 0}));
    // The edge pixel is repeated: (255 + 255 + 0) / 3.
    QCOMPARE(rowValues(boxBlur(greyRow({255, 0, 0}), 1)), (QList<int>{170, 85, 0}));
    // Vertical window over a 3 x 3 picture with a bright centre: 255 / 9 rounds to 28.
    QImage dot = uniform(3, 3, 0);
    dot.scanLine(1)[1] = 255;
    const QImage blurred = boxBlur(dot, 1);
    QCOMPARE(int(blurred.constScanLine(1)[1]), 28);
    // At the corner the repeated edges fill the window with copies of dark pixels, while the
    // centre still falls into it exactly once, so the mean is again 255 / 9.
    QCOMPARE(int(blurred.constScanLine(0)[0]), 28);
    QCOMPARE(boxBlur(dot, 0), dot);
}

void TestEngravePipeline::boxBlurMatchesPlainSums()
{
    const QImage grey = noise(61, 47, 23);
    for (int radius = 1; radius <= 5; ++radius)
        QCOMPARE(boxBlur(grey, radius), referenceBoxBlur(grey, radius));
    // A radius of 5 makes a window of 11 over a picture of 2 x 3, so it overhangs both ends at the
    // same time.
    const QImage tiny = noise(2, 3, 1);
    QCOMPARE(boxBlur(tiny, 5), referenceBoxBlur(tiny, 5));
}

void TestEngravePipeline::toneDefaultsAreIdentity()
{
    const QImage grey = ramp();
    // New images start with these settings, so any rounding loss in the tone mapping would alter
    // pictures nobody has adjusted.
    QCOMPARE(applyEngraveTone(grey, ImageEngraveSettings()), grey);
    QVERIFY(applyEngraveTone(QImage(), ImageEngraveSettings()).isNull());
}

void TestEngravePipeline::toneMappings_data()
{
    QTest::addColumn<ImageEngraveSettings>("settings");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");

    ImageEngraveSettings levels;
    levels.blackPoint = 100;
    levels.whitePoint = 200;
    QTest::newRow("levels: black point") << levels << 100 << 0;
    QTest::newRow("levels: below black") << levels << 40 << 0;
    // (150 - 100) / (200 - 100) x 255 is 127.5, which rounds up to 128.
    QTest::newRow("levels: middle") << levels << 150 << 128;
    QTest::newRow("levels: white point") << levels << 200 << 255;
    QTest::newRow("levels: above white") << levels << 230 << 255;

    ImageEngraveSettings broken;
    broken.blackPoint = 300; // read as 254, white raised to 255
    broken.whitePoint = 3;
    // With black at 254 and white at 255 the span is 1, which avoids a division by zero. Tone 253
    // still lies below black, so it becomes 0.
    QTest::newRow("levels: clamped points") << broken << 253 << 0;

    ImageEngraveSettings contrast;
    contrast.contrast = 100;
    // Contrast pivots on 128. At 100 a tone one step away lands 103 steps away: 128 + 103 = 231
    // here and 128 - 103 = 25 in the next row.
    QTest::newRow("contrast 100 above mid") << contrast << 129 << 231;
    QTest::newRow("contrast 100 below mid") << contrast << 127 << 25;
    ImageEngraveSettings flat;
    flat.contrast = -100;
    QTest::newRow("contrast -100 flattens") << flat << 0 << 128;

    ImageEngraveSettings bright;
    bright.brightness = 20;
    // Brightness is a percentage of the full range: 20 adds 51 tones, so 100 becomes 151, while
    // 230 + 51 = 281 is held at 255.
    QTest::newRow("brightness 20") << bright << 100 << 151;
    QTest::newRow("brightness 20 saturates") << bright << 230 << 255;

    ImageEngraveSettings gamma;
    gamma.gamma = 2.0;
    // The exponent is 1 / gamma: 255 x (64 / 255)^0.5 is 127.7, so 128. Values above 1 therefore
    // lighten.
    QTest::newRow("gamma 2 lifts mid tones") << gamma << 64 << 128;

    ImageEngraveSettings negative;
    negative.invert = true;
    negative.blackPoint = 100;
    negative.whitePoint = 200;
    // The levels give 128 and the inversion 127. Inverting first would turn 150 into 105, which
    // the levels map to 13, so this row fixes the order of the two steps.
    QTest::newRow("negative after levels") << negative << 150 << 127;
    QTest::newRow("negative of black") << negative << 0 << 255;
}

void TestEngravePipeline::toneMappings()
{
    QFETCH(ImageEngraveSettings, settings);
    QFETCH(int, in);
    QTEST(toneOf(settings, in), "out");
}

void TestEngravePipeline::gammaLimits()
{
    const QImage grey = ramp();
    // Runs the full ramp with only gamma changed, so two calls are equal only if the gammas have
    // the same effect on all 256 tones.
    const auto toned = [&](double gamma) {
        ImageEngraveSettings s;
        s.gamma = gamma;
        return applyEngraveTone(grey, s);
    };
    QCOMPARE(toned(10.0), toned(3.0));
    QCOMPARE(toned(0.0), toned(0.2));
    QCOMPARE(toned(-4.0), toned(0.2));
    // Shows that the upper limit really lies above 2.9; the first comparison would also hold with
    // a lower one.
    QVERIFY(toned(3.0) != toned(2.9));
    // A stored NaN gamma must not turn every tone black or white.
    QCOMPARE(toned(std::numeric_limits<double>::quiet_NaN()), grey);
}

void TestEngravePipeline::denoiseAndSharpen()
{
    QImage dot = uniform(3, 3, 0);
    dot.scanLine(1)[1] = 255;
    ImageEngraveSettings denoise;
    denoise.denoise = 100;
    // At 100 the blurred tone replaces the original completely, so the centre is the plain 3 x 3
    // mean of 28.
    QCOMPARE(int(applyEngraveTone(dot, denoise).constScanLine(1)[1]), 28);
    denoise.denoise = 50; // 255 + 0.5 x (28 - 255) = 141.5
    QCOMPARE(int(applyEngraveTone(dot, denoise).constScanLine(1)[1]), 142);

    // Centre 128 on 100: blur 103, then 128 + 1.5 x (128 - 103) = 165.5.
    QImage bump = uniform(3, 3, 100);
    bump.scanLine(1)[1] = 128;
    ImageEngraveSettings sharpen;
    sharpen.sharpen = 100;
    QCOMPARE(int(applyEngraveTone(bump, sharpen).constScanLine(1)[1]), 166);
    // Radius is clamped to 1-5: 0 behaves as 1.
    sharpen.sharpenRadius = 0;
    QCOMPARE(int(applyEngraveTone(bump, sharpen).constScanLine(1)[1]), 166);
    // Denoise runs before sharpening, inversion after both.
    ImageEngraveSettings both = sharpen;
    // The copy still has sharpen 100 and radius 0, so the combined settings hold all three steps.
    both.denoise = 100;
    both.invert = true;
    ImageEngraveSettings denoiseOnly;
    denoiseOnly.denoise = 100;
    ImageEngraveSettings sharpenOnly = sharpen;
    // The expected picture comes from separate calls, which store whole tones in between. The
    // combined call has to give the same tones as rounding after denoising.
    QImage expected = applyEngraveTone(applyEngraveTone(bump, denoiseOnly), sharpenOnly);
    expected.invertPixels();
    QCOMPARE(applyEngraveTone(bump, both), expected);
}

void TestEngravePipeline::thinImagesSkipBlurs()
{
    // The two columns differ strongly and the left one changes from line to line, so a blur along
    // either axis would alter the picture.
    QImage thin(2, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < 5; ++y) {
        thin.scanLine(y)[0] = uchar(y * 50);
        thin.scanLine(y)[1] = 255;
    }
    ImageEngraveSettings s;
    s.denoise = 80;
    s.sharpen = 200;
    QCOMPARE(applyEngraveTone(thin, s), thin);
    // The quarter turn makes it 5 wide and 2 tall, so the skip is shown to depend on either side
    // being under 3.
    QCOMPARE(applyEngraveTone(thin.transformed(QTransform().rotate(90)), s),
             thin.transformed(QTransform().rotate(90)));
}

void TestEngravePipeline::prepareForPanel()
{
    const QImage grey = ramp();
    ImageEngraveSettings s = withMode(EngravePassThrough);
    s.contrast = 50;
    // Pass-through ignores the contrast but, as the next step shows, still obeys the inversion.
    QCOMPARE(prepareEngraveImage(grey, s), grey);
    s.invert = true;
    QImage inverted = grey;
    inverted.invertPixels();
    QCOMPARE(prepareEngraveImage(grey, s), inverted);

    s.mode = EngraveJarvis;
    s.invert = false;
    const QImage toned = prepareEngraveImage(grey, s);
    QCOMPARE(toned.size(), grey.size());
    // The panel picture is toned but not yet dithered: it equals the tone step alone, although a
    // dithering mode is set.
    QCOMPARE(toned, applyEngraveTone(grey, s));
    // Contrast is still 50 from above. Without this check the comparison before it would also hold
    // if neither call did anything.
    QVERIFY(toned != grey);
    QVERIFY(prepareEngraveImage(QImage(), s).isNull());
}

void TestEngravePipeline::orientation()
{
    QImage grey = uniform(6, 4, 255);
    grey.scanLine(0)[0] = 0;
    QCOMPARE(orientEngraveImage(grey, QTransform()).cacheKey(), grey.cacheKey());
    // Moving the picture on the bed does not change its pixels, so the translation is ignored and
    // the data stays shared.
    QCOMPARE(orientEngraveImage(grey, QTransform::fromTranslate(30, 40)).cacheKey(), grey.cacheKey());

    const QImage turned = orientEngraveImage(grey, QTransform().rotate(90));
    QCOMPARE(turned.format(), QImage::Format_Grayscale8);
    QCOMPARE(turned.size(), QSize(4, 6));
    // Turned clockwise on screen: the top-left corner goes to the top right.
    QVERIFY(turned.constScanLine(0)[3] < 128);

    const QImage diagonal = orientEngraveImage(uniform(20, 20, 0), QTransform().rotate(45));
    // A square of 20 turned by 45 degrees needs a box of about 28, its diagonal.
    QVERIFY(diagonal.width() > 20);
    QCOMPARE(int(diagonal.constScanLine(0)[0]), 255); // uncovered corner
    QCOMPARE(int(diagonal.constScanLine(diagonal.height() / 2)[diagonal.width() / 2]), 0);
}

void TestEngravePipeline::renderRefusals_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSizeF>("sizeMm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("mode");
    const QImage picture = uniform(10, 10, 100);
    QTest::newRow("dpi 0") << picture << QSizeF(10, 10) << 0 << int(EngraveJarvis);
    QTest::newRow("null image") << QImage() << QSizeF(10, 10) << 254 << int(EngraveJarvis);
    QTest::newRow("0 x 10 mm") << picture << QSizeF(0, 10) << 254 << int(EngraveJarvis);
    QTest::newRow("NaN size") << picture << QSizeF(nan, 10) << 254 << int(EngraveJarvis);
    // Pass-through does not use the size for its raster, yet an invalid size is still refused, as
    // in the other modes.
    QTest::newRow("NaN size, pass-through") << picture << QSizeF(10, nan) << 254 << int(EngravePassThrough);
    QTest::newRow("huge size") << picture << QSizeF(1e12, 1e12) << 254 << int(EngraveThreshold);
    // 500 mm at 2^30 DPI is about 21 billion dots per side, far beyond int, although both inputs
    // look valid on their own.
    QTest::newRow("huge resolution") << picture << QSizeF(500, 500) << (1 << 30) << int(EngraveOrdered);
}

void TestEngravePipeline::renderRefusals()
{
    QFETCH(QImage, image);
    QFETCH(QSizeF, sizeMm);
    QFETCH(int, dpi);
    QFETCH(int, mode);
    QVERIFY(renderEngraveImage(image, QTransform(), sizeMm, dpi, withMode(mode)).isNull());
}

void TestEngravePipeline::passThrough()
{
    // Left half 127, right half 128: the fixed cut-off of 128 splits them.
    QImage picture(100, 50, QImage::Format_Grayscale8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            picture.scanLine(y)[x] = x < 50 ? 127 : 128;
    // A single marked pixel in the corner lets the turned picture be traced exactly.
    picture.scanLine(0)[0] = 0;

    ImageEngraveSettings s = withMode(EngravePassThrough);
    s.contrast = 100; // no tone step applies
    const QImage plain = renderEngraveImage(picture, QTransform(), QSizeF(500, 250), 254, s);
    // 500 x 250 mm at 254 DPI would be 5000 x 2500 dots. Pass-through keeps one dot per source
    // pixel instead.
    QCOMPARE(plain.size(), QSize(100, 50));
    QCOMPARE(int(plain.constScanLine(10)[49]), 0);
    QCOMPARE(int(plain.constScanLine(10)[50]), 255);

    const QImage turned = renderEngraveImage(picture, QTransform().rotate(90), QSizeF(250, 500), 254, s);
    QCOMPARE(turned.size(), QSize(50, 100));
    QVERIFY(onlyDots(turned));
    // Nearest-neighbour: the single black corner pixel stays one whole dot.
    QCOMPARE(int(turned.constScanLine(0)[49]), 0);
    // The clockwise turn moves source (x, y) to (49 - y, x). Dot (48, 0) thus comes from (0, 1) in
    // the left half, and (48, 99) from (99, 1) in the right half.
    QCOMPARE(int(turned.constScanLine(0)[48]), 0); // 127 column, burns
    QCOMPARE(int(turned.constScanLine(99)[48]), 255); // 128 column, blank

    s.invert = true;
    const QImage inverted = renderEngraveImage(picture, QTransform(), QSizeF(500, 250), 254, s);
    // The two halves swap cleanly because 255 - 127 = 128 and 255 - 128 = 127 fall on opposite
    // sides of the cut-off.
    QCOMPARE(int(inverted.constScanLine(10)[49]), 255);
    QCOMPARE(int(inverted.constScanLine(10)[50]), 0);
    QCOMPARE(int(inverted.constScanLine(0)[0]), 255);
}

void TestEngravePipeline::renderAtDotGrid_data()
{
    QTest::addColumn<int>("mode");
    for (int mode : engraveModeOrder()) {
        if (mode != EngravePassThrough)
            QTest::newRow(qPrintable(engraveModeName(mode))) << mode;
    }
    // Sierra is not in the list of offered modes but can still be rendered, so it is added by
    // hand. Pass-through is left out above because it does not follow the dot grid.
    QTest::newRow("Sierra") << int(EngraveSierra);
}

void TestEngravePipeline::renderAtDotGrid()
{
    QFETCH(int, mode);
    QImage picture(300, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is read.
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 300, 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(QRect(0, 20, 300, 80), gradient);
    }
    // 100 x 50 dots for 10 x 5 mm at 254 DPI, whatever the source size.
    const QImage dots = renderEngraveImage(picture, QTransform(), QSizeF(10, 5), 254, withMode(mode));
    QCOMPARE(dots.size(), QSize(100, 50));
    QCOMPARE(dots.format(), QImage::Format_Grayscale8);
    QVERIFY(onlyDots(dots));
    // The chain is orient, resample, tone, mode.
    const QImage grey = toGrayscale8(picture);
    // 0.1 is the dot pitch in millimetres, 25.4 / 254. The expected chain has no orientation step
    // because the transform is the identity.
    QCOMPARE(dots, applyEngraveMode(applyEngraveTone(resampleArea(grey, 100, 50), withMode(mode)),
                                    withMode(mode), 0.1));
}

void TestEngravePipeline::renderTurnsBeforeResampling()
{
    // A 40 x 10 bar turned a quarter lies 10 wide and 40 tall on the bed;
    // sizeMm is that extent, so no stretching happens.
    QImage bar = uniform(40, 10, 0);
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 10; ++y)
            bar.scanLine(y)[x] = 255;
    const QImage dots = renderEngraveImage(bar, QTransform().rotate(90), QSizeF(1.0, 4.0), 254,
                                           withMode(EngraveThreshold));
    QCOMPARE(dots.size(), QSize(10, 40));
    // The black left half of the bar ends up at the top after the clockwise turn, and the white
    // half at the bottom. Resampling before the turn would give 40 x 10 dots or a stretched bar.
    QCOMPARE(int(dots.constScanLine(5)[5]), 0);
    QCOMPARE(int(dots.constScanLine(35)[5]), 255);
}

void TestEngravePipeline::nearBlackWhite()
{
    QVERIFY(!isNearBlackWhiteImage(QImage()));
    // Tones up to 2 away from black or white still count, which tolerates slight noise. The next
    // two rows, with 3 and 252, lie one step outside that margin on either side.
    QVERIFY(isNearBlackWhiteImage(greyRow({0, 2, 253, 255})));
    QVERIFY(!isNearBlackWhiteImage(greyRow({0, 3, 255})));
    QVERIFY(!isNearBlackWhiteImage(greyRow({0, 252, 255})));
}

INKVANE_TEST_MAIN(TestEngravePipeline)
#include "tst_engravepipeline.moc"
