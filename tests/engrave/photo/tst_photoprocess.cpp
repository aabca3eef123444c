/*
 * Checks PhotoEngine against hand-worked values and against two slow reference implementations.
 * Small helpers build grey pictures and flatten results into integer lists, so a comparison covers
 * the pixels and not the row padding. Tests of a single stage start from a profile with the stages
 * switched off and turn one back on, so a mismatch points at that stage. The edge and screen
 * references must agree with the engine to the last grey level, so their float and double steps
 * and their order of rounding matter as much as the formulas. Each test builds its own profile and
 * pictures, and the _data functions feed table rows to the test of the same name.
 */
#include "common/TestMain.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoNoiseTile.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <vector>

namespace {

// Values run row by row from the top left, and there must be at least width times height of them
// because at() is bounds-checked. Rows are reached through scanLine since QImage pads each one to
// a multiple of four bytes.
QImage greyImage(int width, int height, const QVector<int> &values)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(values.at(y * width + x));
    return image;
}

QImage uniformGrey(int width, int height, int value)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    // An int selects the fill overload that takes a raw pixel value, so 100 is stored as the byte
    // 100.
    image.fill(value);
    return image;
}

// The fixed seed makes the picture the same on each run, so a failing row can be reproduced. The
// bound is exclusive, giving 0 to 255.
QImage randomGrey(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    return image;
}

// Accepts Format_Mono, where eight pixels share a byte and pixelIndex has to unpack them, or
// formats with one byte per pixel. Wider formats would be misread. For Mono the result holds
// indices 0 and 1, not grey levels.
QVector<int> pixels(const QImage &image)
{
    QVector<int> values;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            values.append(image.format() == QImage::Format_Mono ? image.pixelIndex(x, y)
                                                                : image.constScanLine(y)[x]);
    return values;
}

// Only the stage under test does anything.
PhotoProfile plainProfile()
{
    // Fields not set here keep their defaults, and tests lean on that: toneOffKeepsGrey expects
    // automatic levels, and no reversal or mirroring, without asking for them.
    PhotoProfile p;
    p.tone = false;
    p.edges = false;
    p.screen = false;
    p.binary = false;
    return p;
}

// Does not call PhotoEngine::roundHalfEven, so a mistake there cannot cancel out in the reference
// comparisons.
double rhe(double v)
{
    return std::nearbyint(v); // the default rounding mode: ties to even
}

// The edge filter written the slow way, one window at a time.
QImage referenceEdges(const QImage &toned, int k, int strength)
{
    const int w = toned.width();
    const int h = toned.height();
    const int r = k / 2;
    // The product is formed in single precision and then widened. Strength 45 gives a gain of
    // 2.25: a pixel of 100 in a window averaging 90 becomes 10 x 2.25 + 100 = 122.5, which rounds
    // to the even 122.
    const double gain = double(float(strength) * float(0.05));
    QImage out(toned.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        // Near the top and bottom the window loses rows on both sides and stays centred on y. With
        // k = 11 and h = 29, row 2 averages rows 0 to 4, and row 0 just itself.
        const int d = std::min({y, r, h - 1 - y});
        for (int x = 0; x < w; ++x) {
            // Sideways the window keeps its full width and slides inwards instead. With w = 37 and
            // k = 11, x = 3 uses columns 0 to 10 and x = 34 uses 26 to 36. This needs k to be no
            // larger than w.
            const int left = x < r ? 0 : (x > w - 1 - r ? w - k : x - r);
            long sum = 0;
            for (int yy = y - d; yy <= y + d; ++yy)
                for (int xx = left; xx < left + k; ++xx)
                    sum += toned.constScanLine(yy)[xx];
            const double v = toned.constScanLine(y)[x];
            // The divisor follows the shortened height, so edge rows are averaged over the pixels
            // really summed.
            const double mean = sum / double((2 * d + 1) * k);
            // The clamp has to come before the narrowing to uchar, or -3 would wrap round to 253.
            out.scanLine(y)[x] = uchar(std::clamp(rhe((v - mean) * gain + v), 0.0, 255.0));
        }
    }
    return out;
}

// The screen written from its rules with real-valued error steps.
QImage referenceScreen(const QImage &grey, int density, int noise, const std::vector<int> &tile)
{
    const int w = grey.width();
    const int h = grey.height();
    const float n = float(noise) * float(0.01);
    // Tile share and base, in 128ths. Noise 30 gives am = 38 and bs = 90, so thresholds run from
    // 90 for tile value 0 to 166 for 255. Noise 100 gives 128 and 0, which leaves the tile value
    // itself.
    const int am = int(std::trunc(double(float(128 * n)) + 0.5));
    const int bs = int(std::trunc((1 - double(n)) * 128 + 0.5));
    auto threshold = [&](int x, int y) {
        // Noise 0 needs its own case: the formula below would give 128, and a grey of 128 would
        // turn black instead of white.
        if (noise == 0)
            return 127;
        // Tile rows count upwards from the picture's bottom row and repeat every 256 pixels in
        // both directions.
        return (tile[size_t(((h - 1 - y) % 256) * 256 + x % 256)] * am + 64) / 128 + bs;
    };
    const float c = std::fabs(float(density) * float(0.01));
    const double up = float(1 + 5 * double(c));
    const double down = float(1 - double(0.2f) * c);
    // With density 0 or more, the negative error left by a white dot is scaled by down and the
    // positive error of a black dot by up. A negative density swaps the two. Density 100 gives up
    // = 6 and down = 0.8, and density 0 makes both 1.
    auto weight = [&](int e) { return (e < 0) == (density >= 0) ? down : up; };
    // A working copy in int, because errors pile up in pixels not yet visited while the source
    // stays unchanged.
    std::vector<std::vector<int>> rows(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[size_t(y)][size_t(x)] = grey.constScanLine(y)[x];
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = h - 1; y >= 0; --y) {
        std::vector<int> &cur = rows[size_t(y)];
        for (int x = 0; x < w; ++x) {
            const int v = cur[size_t(x)];
            // The comparison is strict, so a value equal to its threshold turns black.
            const int o = v > threshold(x, y) ? 255 : 0;
            out.scanLine(y)[x] = uchar(o);
            // The top row and the outer columns are thresholded but pass no error on. This also
            // keeps x - 1, x + 1 and y - 1 inside the rows used below.
            if (y == 0 || x == 0 || x == w - 1)
                continue;
            std::vector<int> &above = rows[size_t(y - 1)];
            const int e = v - o;
            const double q = rhe(weight(e) * e);
            // Each share is rounded and clamped as soon as it is added, so the visiting order
            // affects the result and anything beyond 0 to 255 is lost. At density 0 and noise 0,
            // an inner pixel of 100 turns black with error 100, and a right neighbour of 100
            // becomes 143.75, rounded to 144, which turns white.
            auto add = [&](int &cell, double share) { cell = int(std::clamp(rhe(cell + q * share), 0.0, 255.0)); };
            add(cur[size_t(x + 1)], 7 / 16.0);
            add(above[size_t(x - 1)], 3 / 16.0);
            add(above[size_t(x)], 5 / 16.0);
            add(above[size_t(x + 1)], 1 / 16.0);
        }
    }
    return out;
}

} // namespace

// Qt Test finds the private slots by name and runs a slot ending in _data first to fill the table
// for its partner, so the two must be renamed together. The class has no fields, so no test
// depends on another having run.
class PhotoProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfEven_data();
    void roundHalfEven();
    void nullSourceGivesEmptyResult();
    void greyWeights_data();
    void greyWeights();
    void automaticLevels_data();
    void automaticLevels();
    void uniformPictureStepsToWhite();
    void toneOffKeepsGrey();
    void toneCurve();
    void edgesMatchTheirWindows_data();
    void edgesMatchTheirWindows();
    void smallPicturesAreNotEnhanced();
    void uniformScreens_data();
    void uniformScreens();
    void screenMatchesItsRules_data();
    void screenMatchesItsRules();
    void defaultTile();
    void noiseBitmapIsAnchoredBottomLeft();
    void noiseBitmapErrors_data();
    void noiseBitmapErrors();
    void blend();
    void binaryReverseAndMirrors_data();
    void binaryReverseAndMirrors();
    void resolutionStamps();
};

void PhotoProcessTest::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-3.5") << -3.5 << -4.0;
    // The largest double below one half. Adding 0.5 to it rounds up to 1.0, so rounding by adding
    // a half and taking the floor would give 1.
    QTest::newRow("just below half") << 0.49999999999999994 << 0.0;
    QTest::newRow("-0.7") << -0.7 << -1.0;
    // This is 2^52 + 1, where neighbouring doubles are one apart and the value is already whole.
    QTest::newRow("large") << 4503599627370497.0 << 4503599627370497.0;
    // Far outside the range of a 64-bit integer, so the rounding cannot go through an integer
    // cast.
    QTest::newRow("huge") << 1e300 << 1e300;
}

void PhotoProcessTest::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(PhotoEngine::roundHalfEven(value), expected);
}

void PhotoProcessTest::nullSourceGivesEmptyResult()
{
    // A QImage with zero width is null too, even when a format and height are given. An empty
    // source is not an error: the levels come back as the full range and the message stays empty.
    for (const QImage &source : {QImage(), QImage(0, 5, QImage::Format_RGB32)}) {
        const PhotoProcessResult r = PhotoEngine::processImage(source, PhotoProfile());
        QVERIFY(r.grayscale.isNull() && r.toneMapped.isNull() && r.enhanced.isNull() && r.output.isNull());
        QCOMPARE(r.blackLevel, 0);
        QCOMPARE(r.whiteLevel, 255);
        QVERIFY(r.error.isEmpty());
    }
}

void PhotoProcessTest::greyWeights_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("grey");
    QTest::newRow("red") << QColor(255, 0, 0) << 8;     // 0.03 x 255 = 7.65
    QTest::newRow("green") << QColor(0, 255, 0) << 189; // 0.74 x 255 = 188.7
    QTest::newRow("blue") << QColor(0, 0, 255) << 59;   // 0.23 x 255 = 58.65
    QTest::newRow("mixed") << QColor(10, 100, 200) << 120; // 74 + 46 + 0.3 + 0.5
    QTest::newRow("transparent is white") << QColor(0, 0, 0, 0) << 255;
    // Partly covered pixels are laid over white: alpha 128 leaves 255 - 128 = 127 of it.
    QTest::newRow("half covered black") << QColor(0, 0, 0, 128) << 127;
}

void PhotoProcessTest::greyWeights()
{
    QFETCH(QColor, colour);
    QFETCH(int, grey);
    QImage source(3, 2, QImage::Format_ARGB32);
    source.fill(colour);
    const PhotoProcessResult r = PhotoEngine::processImage(source, plainProfile());
    QCOMPARE(r.grayscale.format(), QImage::Format_Grayscale8);
    QCOMPARE(pixels(r.grayscale), QVector<int>(6, grey));

    // The same colour without alpha, through another source format.
    if (colour.alpha() == 255) {
        // RGB888 has no alpha, hence the check above. Three pixels take 9 bytes in a row padded to
        // 12, so a reader that ignored the row stride would go wrong in the second row.
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        QCOMPARE(pixels(PhotoEngine::processImage(rgb, plainProfile()).grayscale), QVector<int>(6, grey));
    }
}

void PhotoProcessTest::automaticLevels_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("black");
    QTest::addColumn<int>("white");

    QTest::newRow("two pixels") << greyImage(2, 1, {10, 200}) << 10 << 200;
    // Black and white coincide here; uniformPictureStepsToWhite checks what the tone stage makes
    // of such an empty range.
    QTest::newRow("uniform") << uniformGrey(5, 5, 100) << 100 << 100;
    QTest::newRow("extremes alone reach the limit") << greyImage(2, 1, {0, 255}) << 0 << 255;
    // 200 pixels: the limit is 2, so a single outlier at each end is clipped.
    QVector<int> values(200, 128);
    // Counting up from 0, level 3 holds one pixel and 60 brings the total to three, past the limit
    // of 2. Counting down, 250 holds one and 240 brings the total to exactly 2, so reaching the
    // limit is enough.
    values[0] = 3;
    values[1] = 60;
    values[2] = 60;
    values[3] = 250;
    values[4] = 240;
    QTest::newRow("one percent clipped") << greyImage(20, 10, values) << 60 << 240;
}

void PhotoProcessTest::automaticLevels()
{
    QFETCH(QImage, source);
    QFETCH(int, black);
    QFETCH(int, white);
    PhotoProfile p = plainProfile();
    // The tone stage is off in this profile, yet the levels must still be measured and reported.
    p.autoClip = true;
    PhotoProcessResult r = PhotoEngine::processImage(source, p);
    QCOMPARE(r.blackLevel, black);
    QCOMPARE(r.whiteLevel, white);

    // Without automatic clipping the profile's levels are reported.
    p.autoClip = false;
    p.black = 7;
    p.white = 99;
    r = PhotoEngine::processImage(source, p);
    QCOMPARE(r.blackLevel, 7);
    QCOMPARE(r.whiteLevel, 99);
}

// With black and white both at 100 there is no range to stretch, so the curve becomes a step:
// pixels at the white level go to 255.
void PhotoProcessTest::uniformPictureStepsToWhite()
{
    PhotoProfile p = plainProfile();
    p.tone = true;
    const PhotoProcessResult r = PhotoEngine::processImage(uniformGrey(4, 3, 100), p);
    QCOMPARE(r.blackLevel, 100);
    QCOMPARE(r.whiteLevel, 100);
    QCOMPARE(pixels(r.toneMapped), QVector<int>(12, 255));
}

void PhotoProcessTest::toneOffKeepsGrey()
{
    PhotoProfile p = plainProfile();
    const QImage source = greyImage(2, 1, {10, 200});
    const PhotoProcessResult r = PhotoEngine::processImage(source, p);
    QCOMPARE(r.blackLevel, 10);
    QCOMPARE(r.whiteLevel, 200);
    QCOMPARE(r.toneMapped, r.grayscale);
    QCOMPARE(pixels(r.toneMapped), QVector<int>({10, 200}));
    QCOMPARE(r.output, r.grayscale); // nothing else applies either
}

void PhotoProcessTest::toneCurve()
{
    // Each grey level appears once, at the column of the same number, so the tone-mapped row can
    // be read as the lookup table from input to output.
    QVector<int> ramp;
    for (int v = 0; v < 256; ++v)
        ramp.append(v);
    const QImage source = greyImage(256, 1, ramp);
    PhotoProfile p = plainProfile();
    p.tone = true;
    // Black, white and gamma stay at the profile's defaults for the first check, which therefore
    // also relies on those being the full range and gamma 1.
    p.autoClip = false;

    // Gamma 1 over the full range: close to the straight line.
    QVector<int> straight = pixels(PhotoEngine::processImage(source, p).toneMapped);
    QCOMPARE(straight.first(), 0);
    QCOMPARE(straight.last(), 255);
    for (int v = 0; v < 256; ++v)
        QVERIFY2(qAbs(straight.at(v) - v) <= 1, qPrintable(QString::number(v)));

    // Levels: below black is 0, from white up 255; gamma above 1 lifts the midtones.
    p.black = 50;
    p.white = 150;
    p.gamma = 2.5;
    const QVector<int> lifted = pixels(PhotoEngine::processImage(source, p).toneMapped);
    for (int v = 0; v < 50; ++v)
        QCOMPARE(lifted.at(v), 0);
    for (int v = 150; v < 256; ++v)
        QCOMPARE(lifted.at(v), 255);
    QCOMPARE(lifted.at(50), 0);
    // Level 100 lies halfway between 50 and 150, where a straight line would give about 128. The
    // margin of 20 makes sure that gamma clearly moves it.
    QVERIFY(lifted.at(100) > 128 + 20);
    QVERIFY(std::is_sorted(lifted.begin(), lifted.end()));
    p.gamma = 0.4;
    QVERIFY(pixels(PhotoEngine::processImage(source, p).toneMapped).at(100) < 128 - 20);
}

void PhotoProcessTest::edgesMatchTheirWindows_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("strength");
    QTest::addColumn<int>("window");

    // The last column is the window side in pixels, written out because extent is not itself a
    // pixel count: 8 gives 11 here and 20 gives 27 in the next row.
    QTest::newRow("default window") << randomGrey(37, 29, 1) << 8 << 45 << 11;
    // Strength -60 gives a gain of -3, so a pixel 10 above its window's mean moves 30 down.
    QTest::newRow("softening") << randomGrey(31, 40, 2) << 20 << -60 << 27;
    // The window is odd and fits the short side, so 10 pixels allow 9. A short side of 9, as in
    // the next row, allows 9 as well.
    QTest::newRow("limited by the short side") << randomGrey(60, 10, 3) << 100 << 100 << 9;
    QTest::newRow("odd short side") << randomGrey(9, 70, 4) << 30 << 80 << 9;
    QTest::newRow("three pixels") << randomGrey(3, 3, 5) << 8 << 45 << 3;
}

void PhotoProcessTest::edgesMatchTheirWindows()
{
    QFETCH(QImage, source);
    QFETCH(int, extent);
    QFETCH(int, strength);
    QFETCH(int, window);
    PhotoProfile p = plainProfile();
    p.edges = true;
    p.extent = extent;
    p.strength = strength;
    const PhotoProcessResult r = PhotoEngine::processImage(source, p);
    // With tone off a grey source reaches the edge stage unchanged, so the reference can work on
    // the source directly.
    QCOMPARE(pixels(r.enhanced), pixels(referenceEdges(source, window, strength)));
    // Makes sure the chosen pictures really change; otherwise a skipped stage could pass the
    // comparison.
    QVERIFY(pixels(r.enhanced) != pixels(source));
}

void PhotoProcessTest::smallPicturesAreNotEnhanced()
{
    PhotoProfile p = plainProfile();
    p.edges = true;
    p.strength = 100;
    // The largest odd window that fits a side of 2 is one pixel, whose mean is the pixel itself,
    // so even full strength has nothing to add.
    const QImage twoByTwo = greyImage(2, 2, {0, 255, 255, 0});
    PhotoProcessResult r = PhotoEngine::processImage(twoByTwo, p);
    QCOMPARE(r.enhanced, r.toneMapped);

    p.strength = 0;
    r = PhotoEngine::processImage(randomGrey(20, 20, 9), p);
    QCOMPARE(r.enhanced, r.toneMapped);

    p.strength = 100;
    p.extent = 0; // a window of one pixel
    r = PhotoEngine::processImage(randomGrey(20, 20, 9), p);
    QCOMPARE(r.enhanced, r.toneMapped);
}

void PhotoProcessTest::uniformScreens_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("density");
    QTest::newRow("black") << 0 << 0;
    QTest::newRow("white") << 255 << 0;
    QTest::newRow("black, dense") << 0 << 100;
    QTest::newRow("white, sparse") << 255 << -100;
}

// Pure black and pure white leave an error of 0, so nothing is diffused and the density weights
// have nothing to scale. A stray dot would mean that error is being made up.
void PhotoProcessTest::uniformScreens()
{
    QFETCH(int, grey);
    QFETCH(int, density);
    PhotoProfile p;
    p.noise = 0;
    p.density = density;
    QString error;
    const QImage screen = PhotoEngine::screenImage(uniformGrey(17, 9, grey), p, error);
    QCOMPARE(pixels(screen), QVector<int>(17 * 9, grey));
    QVERIFY(error.isEmpty());
}

void PhotoProcessTest::screenMatchesItsRules_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("density");
    QTest::addColumn<int>("noise");

    QTest::newRow("plain") << randomGrey(40, 30, 11) << 0 << 0;
    QTest::newRow("dense") << randomGrey(40, 30, 12) << 100 << 0;
    QTest::newRow("sparse") << randomGrey(40, 30, 13) << -37 << 0;
    // Larger than 256 in both directions, so the tile has to wrap across and upwards.
    QTest::newRow("noisy") << randomGrey(300, 270, 14) << 25 << 30;
    QTest::newRow("all noise") << randomGrey(33, 20, 15) << -5 << 100;
    // One above the fixed threshold of 127, so it would expose a threshold that is off by one.
    QTest::newRow("mid grey") << uniformGrey(50, 50, 128) << 0 << 0;
    // A single row is also the top row and passes no error on, leaving plain thresholding. The
    // single column below does the same through its x tests.
    QTest::newRow("one row") << randomGrey(40, 1, 16) << 50 << 0;
    QTest::newRow("one column") << randomGrey(1, 40, 17) << 50 << 40;
}

void PhotoProcessTest::screenMatchesItsRules()
{
    QFETCH(QImage, source);
    QFETCH(int, density);
    QFETCH(int, noise);
    PhotoProfile p;
    p.density = density;
    p.noise = noise;
    QString error;
    const QImage screen = PhotoEngine::screenImage(source, p, error);
    QCOMPARE(screen.format(), QImage::Format_Grayscale8);
    // The profile names no noise bitmap, so the screen must come from the built-in tile, copied
    // here as 256 rows of 256 values.
    const std::vector<int> tile(PhotoNoiseTile::defaultTile(), PhotoNoiseTile::defaultTile() + 256 * 256);
    QCOMPARE(pixels(screen), pixels(referenceScreen(source, density, noise, tile)));
}

// Pins the tile by the start of its first two rows and by its statistics. An even spread would put
// 65536 / 256 = 256 entries on each level; the counts must stay within 221 to 314. Changing the
// tile changes each screen that uses it with noise.
void PhotoProcessTest::defaultTile()
{
    const uchar *tile = PhotoNoiseTile::defaultTile();
    const std::vector<int> row0(tile, tile + 16);
    const std::vector<int> row1(tile + 256, tile + 264);
    QCOMPARE(row0, (std::vector<int>{119, 86, 57, 240, 18, 143, 251, 71, 64, 56, 68, 177, 163, 243, 37, 45}));
    QCOMPARE(row1, (std::vector<int>{181, 50, 116, 8, 39, 87, 134, 8}));
    std::vector<int> histogram(256);
    double sum = 0;
    for (int i = 0; i < 256 * 256; ++i) {
        ++histogram[tile[i]];
        sum += tile[i];
    }
    QVERIFY(*std::min_element(histogram.begin(), histogram.end()) >= 221);
    QVERIFY(*std::max_element(histogram.begin(), histogram.end()) <= 314);
    QCOMPARE(std::round(sum / 65536 * 100) / 100, 127.03);
}

void PhotoProcessTest::noiseBitmapIsAnchoredBottomLeft()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Indexed, with a palette that reverses the indices: the raw indices count.
    QImage noise(256, 256, QImage::Format_Indexed8);
    QVector<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(255 - i, 255 - i, 255 - i));
    noise.setColorTable(palette);
    // The bottom row holds the ramp 0 to 255, and the rows above it alternate between 255 and 0,
    // starting with 255. That tells an anchor at the bottom from one at the top.
    for (int row = 0; row < 256; ++row)
        for (int x = 0; x < 256; ++x)
            noise.scanLine(row)[x] = uchar(row == 255 ? x : ((255 - row) % 2 ? 255 : 0));
    const QString path = dir.filePath(QStringLiteral("noise.bmp"));
    QVERIFY(noise.save(path, "BMP"));

    PhotoProfile p;
    p.noise = 100; // the threshold is the tile value itself
    p.noiseBitmap = path;
    QString error;
    // One row: tile row 0 is the bitmap's bottom row, repeating every 256 pixels.
    QImage screen = PhotoEngine::screenImage(uniformGrey(300, 1, 100), p, error);
    QVERIFY2(!screen.isNull(), qPrintable(error));
    // Grey 100 is white where the tile value is below 100 and black from 100 on. Column 256 reads
    // tile column 0 again and is white.
    for (int x = 0; x < 300; ++x)
        QCOMPARE(int(screen.constScanLine(0)[x]), (x % 256) < 100 ? 255 : 0);

    // Upwards, the picture's rows follow the bitmap's rows from its bottom.
    screen = PhotoEngine::screenImage(uniformGrey(5, 6, 255), p, error);
    for (int y = 0; y < 6; ++y) {
        const int tileRow = 6 - 1 - y;
        // Row 0 has threshold 2 in this column and even rows have 0, so 255 turns white; odd rows
        // have 255, which 255 does not exceed. Diffusion does not disturb this: white dots leave
        // no error, and black ones push up pixels that are already clamped at 255.
        const int expected = tileRow == 0 ? 255 : (tileRow % 2 ? 0 : 255);
        QCOMPARE(int(screen.constScanLine(y)[2]), expected);
    }
}

void PhotoProcessTest::noiseBitmapErrors_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");

    QTest::newRow("too narrow") << QStringLiteral("n.png") << QSize(255, 256) << int(QImage::Format_Grayscale8);
    QTest::newRow("colour") << QStringLiteral("n.png") << QSize(256, 256) << int(QImage::Format_RGB32);
    // The default QSize is invalid, which tells the test to write no file.
    QTest::newRow("missing") << QStringLiteral("none.png") << QSize() << 0;
}

void PhotoProcessTest::noiseBitmapErrors()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(int, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    QString expected;
    if (size.isValid()) {
        QImage noise(size, QImage::Format(format));
        noise.fill(Qt::gray);
        QVERIFY(noise.save(path));
        expected = QStringLiteral("A noise bitmap must be a 256 \u00d7 256 8-bit indexed or grayscale image.");
    } else {
        // The expected text is taken from QImageReader on the same path, so the test does not
        // depend on Qt's wording.
        QImageReader reader(path);
        QVERIFY(reader.read().isNull());
        expected = reader.errorString();
        QVERIFY(!expected.isEmpty());
    }

    PhotoProfile p;
    p.noise = 20;
    p.noiseBitmap = path;
    const QImage source = randomGrey(30, 20, 21);
    const PhotoProcessResult r = PhotoEngine::processImage(source, p);
    QCOMPARE(r.error, expected);
    QVERIFY(r.output.isNull());
    // The grey pictures are kept, without the resolution stamp.
    QVERIFY(!r.grayscale.isNull() && !r.toneMapped.isNull() && !r.enhanced.isNull());
    // A fresh QImage supplies the default resolution, which is what an unstamped picture still
    // carries.
    QCOMPARE(r.enhanced.dotsPerMeterX(), QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX());

    // Noise 0 never reads the bitmap.
    p.noise = 0;
    QVERIFY(!PhotoEngine::processImage(source, p).output.isNull());
}

void PhotoProcessTest::blend()
{
    const QImage source = randomGrey(24, 16, 31);
    PhotoProfile p = plainProfile();
    p.screen = true;
    QString error;
    // With tone and edges off the source is what reaches the screen stage, so screening it
    // directly gives the dots that processImage blends in.
    const QImage screen = PhotoEngine::screenImage(source, p, error);

    p.blend = 0;
    QCOMPARE(pixels(PhotoEngine::processImage(source, p).output), pixels(source));
    p.blend = 100;
    QCOMPARE(pixels(PhotoEngine::processImage(source, p).output), pixels(screen));
    // The mix is (grey x (128 - t) + dot x t) >> 7, and the shift rounds down. Grey 100 under a
    // white dot gives 22720 / 128 = 177.5, so 177; at t = 32 it gives 138.
    p.blend = 50; // t = 64
    const QVector<int> mixed = pixels(PhotoEngine::processImage(source, p).output);
    const QVector<int> grey = pixels(source);
    const QVector<int> dots = pixels(screen);
    for (int i = 0; i < mixed.size(); ++i)
        QCOMPARE(mixed.at(i), (grey.at(i) * 64 + dots.at(i) * 64) >> 7);
    p.blend = 25; // t = 32
    const QVector<int> quarter = pixels(PhotoEngine::processImage(source, p).output);
    for (int i = 0; i < quarter.size(); ++i)
        QCOMPARE(quarter.at(i), (grey.at(i) * 96 + dots.at(i) * 32) >> 7);

    // The screened 1-bit output, mirrored both ways, bit for bit; widths on
    // and off a byte boundary.
    for (int width : {24, 21}) {
        const QImage picture = randomGrey(width, 9, quint32(width));
        p.blend = 50;
        p.binary = true;
        p.threshold = 100;
        p.mirrorHorizontal = true;
        p.mirrorVertical = true;
        // The profile already asks for mirroring, but the screen must come back unmirrored: the
        // engine mirrors after blending and thresholding, and the indices below undo it.
        const QImage screened = PhotoEngine::screenImage(picture, p, error);
        const QImage out = PhotoEngine::processImage(picture, p).output;
        QCOMPARE(out.format(), QImage::Format_Mono);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = (picture.constScanLine(y)[x] * 64 + screened.constScanLine(y)[x] * 64) >> 7;
                QCOMPARE(out.pixelIndex(width - 1 - x, 8 - y), v > 100 ? 1 : 0);
            }
    }
}

void PhotoProcessTest::binaryReverseAndMirrors_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("mirrorHorizontal");
    QTest::addColumn<bool>("mirrorVertical");
    QTest::addColumn<QVector<int>>("expected");

    // Source rows: 10 128 129 250 / 200 0 255 127
    QTest::newRow("grey") << false << false << false << false << QVector<int>{10, 128, 129, 250, 200, 0, 255, 127};
    QTest::newRow("grey reversed") << false << true << false << false
                                   << QVector<int>{245, 127, 126, 5, 55, 255, 0, 128};
    QTest::newRow("binary") << true << false << false << false << QVector<int>{0, 0, 1, 1, 1, 0, 1, 0};
    // The bits are flipped after thresholding: 128 gives 0 and then 1. Reversing the grey first
    // would turn it into 127, which is not above the threshold of 128 and would give 0.
    QTest::newRow("binary reversed") << true << true << false << false << QVector<int>{1, 1, 0, 0, 0, 1, 0, 1};
    QTest::newRow("binary mirrored") << true << false << true << false << QVector<int>{1, 1, 0, 0, 0, 1, 0, 1};
    QTest::newRow("grey mirrored") << false << false << true << false << QVector<int>{250, 129, 128, 10, 127, 255, 0, 200};
    QTest::newRow("grey upside down") << false << false << false << true << QVector<int>{200, 0, 255, 127, 10, 128, 129, 250};
    QTest::newRow("binary both mirrors") << true << false << true << true << QVector<int>{0, 1, 0, 1, 1, 1, 0, 0};
}

void PhotoProcessTest::binaryReverseAndMirrors()
{
    QFETCH(bool, binary);
    QFETCH(bool, reverse);
    QFETCH(bool, mirrorHorizontal);
    QFETCH(bool, mirrorVertical);
    QFETCH(QVector<int>, expected);

    PhotoProfile p = plainProfile();
    p.binary = binary;
    p.threshold = 128;
    p.reverse = reverse;
    p.mirrorHorizontal = mirrorHorizontal;
    p.mirrorVertical = mirrorVertical;
    const PhotoProcessResult r = PhotoEngine::processImage(greyImage(4, 2, {10, 128, 129, 250, 200, 0, 255, 127}), p);
    if (binary) {
        QCOMPARE(r.output.format(), QImage::Format_Mono);
        // The table is the same for the reversed rows, so reversing must change the bits and not
        // swap the colours.
        QCOMPARE(r.output.colorTable(), (QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    } else {
        QCOMPARE(r.output.format(), QImage::Format_Grayscale8);
    }
    QCOMPARE(pixels(r.output), expected);
}

void PhotoProcessTest::resolutionStamps()
{
    PhotoProfile p; // every stage on
    const PhotoProcessResult r = PhotoEngine::processImage(randomGrey(40, 30, 41).convertToFormat(QImage::Format_RGB32), p);
    for (const QImage &image : {r.grayscale, r.toneMapped, r.enhanced, r.output}) {
        // 300 dots per inch divided by 0.0254 metres is 11811.02, stored as a whole number. The
        // 600 used further down gives 23622.
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.dotsPerMeterY(), 11811);
    }
    p.dpi = 600;
    p.tone = false;
    p.edges = false;
    const PhotoProcessResult shared = PhotoEngine::processImage(randomGrey(40, 30, 41), p);
    for (const QImage &image : {shared.grayscale, shared.toneMapped, shared.enhanced, shared.output})
        QCOMPARE(image.dotsPerMeterX(), 23622);
    // Pictures that are one stay one.
    QCOMPARE(shared.toneMapped.constBits(), shared.grayscale.constBits());
    QCOMPARE(shared.enhanced.constBits(), shared.grayscale.constBits());
}

// The moc include has to follow the class, since a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there.
INKVANE_TEST_MAIN(PhotoProcessTest)
#include "tst_photoprocess.moc"
