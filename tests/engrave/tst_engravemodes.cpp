/*
 * Runs the engraving modes on small synthetic grey images and checks the resulting dots, where 0
 * is a burned dot and 255 a blank one. The plain functions in the anonymous namespace build input
 * images and settings, and the reference functions recompute the diffusion, halftone, newsprint
 * and sketch results pixel by pixel. Data-driven tests feed the same image and settings to
 * applyEngraveMode and to a reference, then require the two images to be equal. Other tests use
 * inputs small or regular enough for the expected dots to be worked out by hand. Random inputs
 * come from fixed seeds, so a failing row can be repeated.
 */
#include "common/TestMain.h"

#include "engrave/DiffusionKernel.h"
#include "engrave/EngraveModes.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Comes to 0.1 mm per pixel, so a spacing in millimetres times ten is the period in pixels: 0.6 mm
// gives 6.
constexpr double mmPer254Dpi = 25.4 / 254.0;

// Fills by raw pixel value, which for Format_Grayscale8 is the grey level itself, so grey must lie
// in 0..255.
QImage uniform(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(grey);
    return image;
}

// Smooth tones with some noise, so that every mode takes all its branches.
QImage photoLike(int width, int height, quint32 seed)
{
    // The generator is local and seeded by the caller, so equal arguments give equal images in
    // each call and each run.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The ramp runs from 0 at the left to 255 at the right. The max keeps a one-column
            // image from dividing by zero.
            const int base = (x * 255) / std::max(width - 1, 1);
            // bounded(41) yields 0..40, so the noise is -20..20. Without the clamp, a sum such as
            // 250 + 15 = 265 would wrap to 9 in the uchar.
            row[x] = uchar(std::clamp(base + int(random.bounded(41)) - 20, 0, 255));
        }
    }
    return image;
}

// Settings not touched here keep the defaults of ImageEngraveSettings. A test whose result depends
// on threshold, spacing or angle sets them itself, unless it should hold for the defaults.
ImageEngraveSettings withMode(int mode)
{
    ImageEngraveSettings s;
    s.mode = mode;
    return s;
}

// Counts by adding the comparison result, 0 or 1, per pixel. It reads single bytes, so the image
// must have 8 bits per pixel.
int countValue(const QImage &image, int value)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.constScanLine(y)[x] == value;
    return n;
}

// The screen of the current data row (columns spacing and angle).
ImageEngraveSettings fetchScreen(int mode)
{
    // QFETCH looks the column up by name in the current data row, so this helper works only while
    // a test runs whose _data function declares both double columns.
    QFETCH(double, spacing);
    QFETCH(double, angle);
    ImageEngraveSettings s = withMode(mode);
    s.dotSpacing = spacing;
    s.screenAngle = angle;
    return s;
}

QImage blankLike(const QImage &grey)
{
    QImage out(grey.size(), QImage::Format_Grayscale8);
    out.fill(0);
    return out;
}

// Error diffusion exactly as described: three rows of W + 4 floats, serpentine.
QImage referenceDiffusion(const QImage &grey, const DiffusionKernel &kernel)
{
    const int w = grey.width();
    QImage out = blankLike(grey);
    // Rows e[0], e[1] and e[2] hold the error for the current line and the next two. The two extra
    // cells on each side take what a kernel reaching two pixels sideways pushes past the border,
    // and that share is lost.
    std::vector<std::vector<float>> e(3, std::vector<float>(w + 4, 0.0f));
    for (int y = 0; y < grey.height(); ++y) {
        // Even rows run left to right, odd rows right to left. The same sign mirrors dx below, so
        // a positive dx always points at pixels not yet decided in the current row.
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            // The + 2 skips the left padding: pixel 0 has its error in cell 2.
            const float v = grey.constScanLine(y)[x] + e[0][x + 2];
            float err;
            if (v < 128) {
                out.scanLine(y)[x] = 0;
                err = v;
            } else {
                out.scanLine(y)[x] = 255;
                // The error is negative for a blank dot and darkens the neighbours. A value of
                // 143.75 stays blank and leaves -111.25 to share out.
                err = v - 255;
            }
            if (err != 0) {
                // With dir, dx and the offset combined, the index stays within 0..w + 3 as long as
                // dx is within -2..2 and dy within 0..2. The kernels test checks exactly these
                // ranges.
                for (const DiffusionKernel::Entry &k : kernel.entries)
                    e[k.dy][x + dir * k.dx + 2] += k.weight * err / kernel.divisor;
            }
        }
        // Moves the error rows up by one line. The order matters: e[1] must be copied out before
        // it is overwritten, and the last row must be zeroed or old errors would be added again.
        e[0] = e[1];
        e[1] = e[2];
        std::fill(e[2].begin(), e[2].end(), 0.0f);
    }
    return out;
}

// Period (at least 2 pixels), cosine and sine of a screen, straight from the settings.
struct ReferenceScreen
{
    // The period is in pixels. At 0.1 mm per pixel a spacing of 0.6 mm gives 6, while 0.05 mm
    // would give 0.5 and is raised to 2. The angle is converted from degrees to radians.
    ReferenceScreen(const ImageEngraveSettings &s, double mmPerPixel)
        : p(std::max(s.dotSpacing / mmPerPixel, 2.0))
        , c(std::cos(s.screenAngle * 0.017453292519943295))
        , sn(std::sin(s.screenAngle * 0.017453292519943295))
    {
    }
    double p, c, sn;
};

// The halftone with a bisection in the rank table per pixel.
QImage referenceHalftone(const QImage &grey, const ImageEngraveSettings &s, double mmPerPixel)
{
    // The table must be sorted in ascending order for the bisection, which the rankTable test
    // verifies.
    const QVector<double> &table = halftoneRankTable();
    const ReferenceScreen screen(s, mmPerPixel);
    const double p = screen.p, c = screen.c, sn = screen.sn;
    QImage out = blankLike(grey);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            // Two cosine waves at right angles add up to -2..2, and the scaling maps that to 0..1,
            // so the spot value fits the range of the rank table.
            const double spot = (std::cos(2 * M_PI * (x * c + y * sn) / p)
                                 + std::cos(2 * M_PI * (-x * sn + y * c) / p)) * 0.25 + 0.5;
            // lower_bound gives the number of table entries below the spot value, and dividing by
            // the table size turns it into a share. That makes the blank area follow the grey
            // level although spot values are not evenly spread.
            const double rank = double(std::lower_bound(table.begin(), table.end(), spot) - table.begin())
                / 65536.0;
            // Grey 64 is a share of 0.251, so a pixel of rank 0.2 stays blank and one of rank 0.3
            // burns. White keeps every pixel blank, as a rank cannot exceed 1.
            out.scanLine(y)[x] = rank <= grey.constScanLine(y)[x] / 255.0 ? 255 : 0;
        }
    }
    return out;
}

// Only the coordinate across the lines counts, so the result is a line screen whose burned lines
// widen as the image gets darker.
QImage referenceNewsprint(const QImage &grey, const ImageEngraveSettings &s, double mmPerPixel)
{
    const ReferenceScreen screen(s, mmPerPixel);
    const double p = screen.p, c = screen.c, sn = screen.sn;
    QImage out = blankLike(grey);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const double u = (-x * sn + y * c) / p;
            const double f = u - std::floor(u);
            // d is 0 in the middle of a line and 1 at its border. With a period of 8 at angle 0
            // and grey 128, k is about 0.498: row 2 has d = 0.5 and stays blank, row 3 has d =
            // 0.25 and burns.
            const double d = 2 * std::abs(f - 0.5);
            const double k = 1 - grey.constScanLine(y)[x] / 255.0;
            out.scanLine(y)[x] = k <= d ? 255 : 0;
        }
    }
    return out;
}

// Draws edges by comparing the length of a 3 x 3 Sobel gradient with a limit derived from the
// threshold.
QImage referenceSketch(const QImage &grey, int threshold)
{
    const int cut = std::clamp(threshold, 1, 254);
    // A higher threshold lowers the limit and so draws more edges. The limit is 312.8 at cut 1,
    // 160.4 at 128 and 9.2 at 254.
    const double h = (255 - cut) * 1.2 + 8;
    QImage out = blankLike(grey);
    // The outermost pixels lack a full 3 x 3 neighbourhood and are skipped by the loops, so they
    // keep this blank value. An image less than three pixels wide or high stays blank throughout.
    out.fill(255);
    for (int y = 1; y <= grey.height() - 2; ++y) {
        const uchar *u = grey.constScanLine(y - 1), *m = grey.constScanLine(y), *d = grey.constScanLine(y + 1);
        for (int x = 1; x <= grey.width() - 2; ++x) {
            const int gx = (u[x + 1] + 2 * m[x + 1] + d[x + 1]) - (u[x - 1] + 2 * m[x - 1] + d[x - 1]);
            const int gy = (d[x - 1] + 2 * d[x] + d[x + 1]) - (u[x - 1] + 2 * u[x] + u[x + 1]);
            out.scanLine(y)[x] = std::sqrt(double(gx * gx + gy * gy)) > h ? 0 : 255;
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and calls a slot with the suffix _data first to fill
// the rows for the test of the same name. Renaming one of a pair without the other breaks that
// link.
class TestEngraveModes : public QObject
{
    Q_OBJECT
private slots:
    void outputIsDotsOfSameSize_data();
    void outputIsDotsOfSameSize();
    void nullStaysNull();
    void floydSteinbergFirstPixels();
    void diffusionMatchesPlainLoop_data();
    void diffusionMatchesPlainLoop();
    void diffusionEnds_data();
    void diffusionEnds();
    void kernels_data();
    void kernels();
    void unknownModesUseJarvis();
    void thresholdEnds_data();
    void thresholdEnds();
    void orderedDither();
    void halftoneMatchesBisection_data();
    void halftoneMatchesBisection();
    void halftonePeriod();
    void halftoneFollowsTone();
    void newsprintMatchesFormula_data();
    void newsprintMatchesFormula();
    void newsprintEnds();
    void sketchMatchesFormula_data();
    void sketchMatchesFormula();
    void sketchEdges();
    void rankTable();
};

void TestEngraveModes::outputIsDotsOfSameSize_data()
{
    QTest::addColumn<int>("mode");
    // Goes beyond the named modes on purpose, so ids without a kernel of their own are covered
    // too.
    for (int mode = 0; mode <= 12; ++mode)
        QTest::newRow(qPrintable(QStringLiteral("mode %1").arg(mode))) << mode;
}

void TestEngraveModes::outputIsDotsOfSameSize()
{
    QFETCH(int, mode);
    // An RGB picture with odd width: rows are padded, and the grey
    // conversion happens on the way in.
    const QImage rgb = photoLike(37, 23, 7).convertToFormat(QImage::Format_RGB32);
    const QImage out = applyEngraveMode(rgb, withMode(mode), mmPer254Dpi);
    QCOMPARE(out.size(), rgb.size());
    QCOMPARE(out.format(), QImage::Format_Grayscale8);
    // The two counts add up to the full pixel total only if no other grey value is left in the
    // output.
    QCOMPARE(countValue(out, 0) + countValue(out, 255), 37 * 23);
}

void TestEngraveModes::nullStaysNull()
{
    // A null image must come back as null, both through the mode dispatch and when thresholdImage
    // is called directly.
    QVERIFY(applyEngraveMode(QImage(), withMode(EngraveJarvis), mmPer254Dpi).isNull());
    QVERIFY(thresholdImage(QImage(), 128).isNull());
}

void TestEngraveModes::floydSteinbergFirstPixels()
{
    // (0,0) burns and pushes 43.75 right; (1,0) then holds 143.75 and stays
    // blank. The second row runs right to left: (1,1) gets 100 - 28.515625
    // and burns, which lifts (0,1) over the cut.
    const QImage out = applyEngraveMode(uniform(2, 2, 100), withMode(EngraveFloydSteinberg), mmPer254Dpi);
    QCOMPARE(int(out.pixelIndex(0, 0)), 0);
    QCOMPARE(int(out.constScanLine(0)[0]), 0);
    QCOMPARE(int(out.constScanLine(0)[1]), 255);
    QCOMPARE(int(out.constScanLine(1)[1]), 0);
    QCOMPARE(int(out.constScanLine(1)[0]), 255);
}

void TestEngraveModes::diffusionMatchesPlainLoop_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("Jarvis") << int(EngraveJarvis);
    QTest::newRow("Floyd-Steinberg") << int(EngraveFloydSteinberg);
    QTest::newRow("Stucki") << int(EngraveStucki);
    QTest::newRow("Atkinson") << int(EngraveAtkinson);
    QTest::newRow("Sierra") << int(EngraveSierra);
}

void TestEngraveModes::diffusionMatchesPlainLoop()
{
    QFETCH(int, mode);
    const QImage grey = photoLike(211, 67, 42);
    const QImage out = applyEngraveMode(grey, withMode(mode), mmPer254Dpi);
    // The reference takes its kernel from the same diffusionKernel call, so this comparison covers
    // the loop and not the weights. Those are checked by the kernels test.
    QCOMPARE(out, referenceDiffusion(grey, diffusionKernel(mode)));
}

void TestEngraveModes::diffusionEnds_data()
{
    // Calling the other data function directly adds its rows to this test, so both run over the
    // same modes.
    diffusionMatchesPlainLoop_data();
}

void TestEngraveModes::diffusionEnds()
{
    QFETCH(int, mode);
    // Pure white and pure black leave an error of exactly 0 at each pixel, so nothing is passed on
    // and not a single stray dot may appear.
    QCOMPARE(countValue(applyEngraveMode(uniform(19, 11, 255), withMode(mode), mmPer254Dpi), 255), 19 * 11);
    QCOMPARE(countValue(applyEngraveMode(uniform(19, 11, 0), withMode(mode), mmPer254Dpi), 0), 19 * 11);
}

void TestEngraveModes::kernels_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("weightSum");
    QTest::addColumn<int>("divisor");
    QTest::newRow("Jarvis") << 0 << 12 << 48 << 48;
    QTest::newRow("Floyd-Steinberg") << 1 << 4 << 16 << 16;
    QTest::newRow("Stucki") << 2 << 12 << 42 << 42;
    // Six entries of weight 1 over a divisor of 8 drop a quarter of the error: of 100, only 75 is
    // passed on. In the other rows the weight sum equals the divisor.
    QTest::newRow("Atkinson passes on 6/8") << 3 << 6 << 6 << 8;
    QTest::newRow("Sierra") << 4 << 10 << 32 << 32;
    QTest::newRow("other ids") << 12 << 12 << 48 << 48;
}

void TestEngraveModes::kernels()
{
    QFETCH(int, mode);
    const DiffusionKernel &kernel = diffusionKernel(mode);
    int sum = 0;
    for (const DiffusionKernel::Entry &e : kernel.entries) {
        sum += e.weight;
        // These bounds match the three error rows and the two padding cells of the diffusion loop.
        // A kernel reaching further would index outside the buffers of the reference.
        QVERIFY(e.dy >= 0 && e.dy <= 2);
        QVERIFY(e.dx >= -2 && e.dx <= 2);
        QVERIFY(e.dy > 0 || e.dx > 0); // never back into dots already decided
    }
    // QTEST compares with the named column of the current data row, so no separate QFETCH is
    // needed for the expected values.
    QTEST(int(kernel.entries.size()), "entries");
    QTEST(sum, "weightSum");
    QTEST(int(kernel.divisor), "divisor");
}

void TestEngraveModes::unknownModesUseJarvis()
{
    const QImage grey = photoLike(64, 32, 3);
    const QImage jarvis = applyEngraveMode(grey, withMode(EngraveJarvis), mmPer254Dpi);
    // One id above the named modes and one below zero, so the fallback is checked on both sides.
    QCOMPARE(applyEngraveMode(grey, withMode(12), mmPer254Dpi), jarvis);
    QCOMPARE(applyEngraveMode(grey, withMode(-3), mmPer254Dpi), jarvis);
    // Sierra has a kernel of its own although it is never offered.
    QVERIFY(applyEngraveMode(grey, withMode(EngraveSierra), mmPer254Dpi) != jarvis);
}

// Each row holds the brightest grey that still burns and the darkest that stays blank. Holding the
// threshold within 1..254 means black always burns and white never does.
void TestEngraveModes::thresholdEnds_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("burns");
    QTest::addColumn<int>("stays");
    QTest::newRow("0 acts as 1") << 0 << 0 << 1;
    QTest::newRow("255 acts as 254") << 255 << 253 << 254;
    QTest::newRow("128") << 128 << 127 << 128;
}

void TestEngraveModes::thresholdEnds()
{
    QFETCH(int, threshold);
    QFETCH(int, burns);
    QFETCH(int, stays);
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = uchar(burns);
    grey.scanLine(0)[1] = uchar(stays);
    ImageEngraveSettings s = withMode(EngraveThreshold);
    s.threshold = threshold;
    const QImage out = applyEngraveMode(grey, s, mmPer254Dpi);
    QCOMPARE(int(out.constScanLine(0)[0]), 0);
    QCOMPARE(int(out.constScanLine(0)[1]), 255);
}

void TestEngraveModes::orderedDither()
{
    // Cell ranks 0..63, each occurring once per 8 x 8 tile. A low rank stays blank already at a
    // dark grey.
    static const int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    // Neither 21 nor 19 is a multiple of 8, so the pattern is also checked where a tile is cut off
    // at the border.
    const QImage out = applyEngraveMode(uniform(21, 19, 128), withMode(EngraveOrdered), mmPer254Dpi);
    // At grey 128 the rank 31 has the limit 31.5 x 255 / 64 = 125.5 and stays blank, while rank 32
    // has 129.5 and burns. Half of the 64 cells remain blank.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            QCOMPARE(int(out.constScanLine(y)[x]), bayer[y % 8][x % 8] <= 31 ? 255 : 0);
    const QImage block = applyEngraveMode(uniform(8, 8, 128), withMode(EngraveOrdered), mmPer254Dpi);
    QCOMPARE(countValue(block, 255), 32);

    // The limits run from about 2 to about 253, so grey 0 burns in every cell and grey 255 in
    // none.
    QCOMPARE(countValue(applyEngraveMode(uniform(16, 16, 0), withMode(EngraveOrdered), mmPer254Dpi), 0), 256);
    QCOMPARE(countValue(applyEngraveMode(uniform(16, 16, 255), withMode(EngraveOrdered), mmPer254Dpi), 255), 256);
    // A gradient: grey p keeps exactly the cells whose limit (M + 0.5) x 255 / 64 is at most p.
    QImage ramp(256, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);
    const QImage dithered = applyEngraveMode(ramp, withMode(EngraveOrdered), mmPer254Dpi);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            QCOMPARE(int(dithered.constScanLine(y)[x]),
                     (bayer[y][x % 8] + 0.5) * 255 / 64 <= x ? 255 : 0);
}

void TestEngraveModes::halftoneMatchesBisection_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("mmPerPixel");
    QTest::newRow("0.6 mm at 45 degrees") << 0.6 << 45.0 << mmPer254Dpi;
    QTest::newRow("0.37 mm at 15 degrees") << 0.37 << 15.0 << mmPer254Dpi;
    QTest::newRow("axis aligned") << 0.8 << 0.0 << mmPer254Dpi;
    QTest::newRow("period raised to 2") << 0.05 << 30.0 << mmPer254Dpi;
    // A pitch of 0 would divide by zero. The tests give the reference a pitch of at least 1e-6,
    // which makes the period 600000 pixels here.
    QTest::newRow("tiny pitch clamp") << 0.6 << 45.0 << 0.0;
    // Screens of every angle and size, at the pitches jobs use.
    QRandomGenerator random(2024);
    // Spacing is drawn before angle from one seeded generator. Swapping the draws or adding
    // another changes all the rows that follow.
    for (int i = 0; i < 12; ++i) {
        const double spacing = 0.05 + random.bounded(2.0);
        const double angle = random.bounded(360.0) - 90.0;
        const double pitch = 25.4 / (i % 2 ? 254.0 : 600.0);
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << spacing << angle << pitch;
    }
}

void TestEngraveModes::halftoneMatchesBisection()
{
    QFETCH(double, mmPerPixel);
    const ImageEngraveSettings s = fetchScreen(EngraveHalftone);
    // Every grey in every row, and far enough out for the arguments to grow.
    QImage grey(1024, 96, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x + 7 * y) % 256);
    // The mode under test gets the raw pitch and has to limit it itself, while the reference is
    // handed the limited value.
    QCOMPARE(applyEngraveMode(grey, s, mmPerPixel), referenceHalftone(grey, s, std::max(mmPerPixel, 1e-6)));
}

void TestEngraveModes::halftonePeriod()
{
    // 1 mm at 0.125 mm per dot is exactly 8 pixels; at angle 0 the screen
    // repeats every 8 pixels.
    ImageEngraveSettings s = withMode(EngraveHalftone);
    s.dotSpacing = 1.0;
    s.screenAngle = 0.0;
    const QImage out = applyEngraveMode(uniform(40, 40, 100), s, 0.125);
    // Stops 8 short of the border because each pixel is compared with the one a full period to the
    // right and below.
    for (int y = 0; y + 8 < 40; ++y)
        for (int x = 0; x + 8 < 40; ++x) {
            QCOMPARE(out.constScanLine(y)[x], out.constScanLine(y)[x + 8]);
            QCOMPARE(out.constScanLine(y)[x], out.constScanLine(y + 8)[x]);
        }
    // 0.05 mm is half a pixel at 254 DPI: raised to a period of 2, the same as 0.2 mm.
    s.dotSpacing = 0.05;
    const QImage half = applyEngraveMode(uniform(16, 16, 100), s, mmPer254Dpi);
    s.dotSpacing = 0.2;
    QCOMPARE(half, applyEngraveMode(uniform(16, 16, 100), s, mmPer254Dpi));
}

void TestEngraveModes::halftoneFollowsTone()
{
    ImageEngraveSettings s = withMode(EngraveHalftone);
    s.dotSpacing = 1.6; // 16 pixels
    s.screenAngle = 0.0;
    for (int grey : {0, 64, 128, 192, 255}) {
        // 64 pixels hold four whole periods of 16 in each direction, so no partial cell shifts the
        // measured share.
        const QImage out = applyEngraveMode(uniform(64, 64, grey), s, mmPer254Dpi);
        const double blankShare = countValue(out, 255) / 4096.0;
        // The tolerance of 0.02 allows about 82 of the 4096 pixels. Grey 64 should leave about
        // 1028 blank.
        QVERIFY2(std::abs(blankShare - grey / 255.0) < 0.02,
                 qPrintable(QStringLiteral("grey %1 leaves %2 blank").arg(grey).arg(blankShare)));
    }
}

void TestEngraveModes::newsprintMatchesFormula_data()
{
    // Newsprint reads the same three columns, so the halftone rows serve here too, including the
    // raised period and the zero pitch.
    halftoneMatchesBisection_data();
}

void TestEngraveModes::newsprintMatchesFormula()
{
    QFETCH(double, mmPerPixel);
    const ImageEngraveSettings s = fetchScreen(EngraveNewsprint);
    const QImage grey = photoLike(150, 90, 11);
    QCOMPARE(applyEngraveMode(grey, s, mmPerPixel), referenceNewsprint(grey, s, std::max(mmPerPixel, 1e-6)));
}

void TestEngraveModes::newsprintEnds()
{
    ImageEngraveSettings s = withMode(EngraveNewsprint);
    // The period of 8, the pitch and the row divisions are exact in binary floating point. The
    // check for f equal to 0 further down depends on that.
    s.dotSpacing = 1.0; // exactly 8 pixels of 0.125 mm
    s.screenAngle = 0.0;
    QCOMPARE(countValue(applyEngraveMode(uniform(24, 24, 255), s, 0.125), 255), 24 * 24);
    // Black except on the line borders, where f is exactly 0: rows 0, 8, 16.
    const QImage out = applyEngraveMode(uniform(24, 24, 0), s, 0.125);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            QCOMPARE(int(out.constScanLine(y)[x]), y % 8 == 0 ? 255 : 0);
}

void TestEngraveModes::sketchMatchesFormula_data()
{
    QTest::addColumn<int>("threshold");
    // The values -5 and 400 lie outside the valid range and must act like 1 and 254.
    for (int t : {-5, 1, 60, 128, 200, 254, 400})
        QTest::newRow(qPrintable(QString::number(t))) << t;
}

void TestEngraveModes::sketchMatchesFormula()
{
    QFETCH(int, threshold);
    // Large random steps, so that gradients of every strength occur.
    QRandomGenerator random(5);
    QImage grey(120, 80, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(random.bounded(256) * ((x / 7 + y / 5) % 3) / 2);
    ImageEngraveSettings s = withMode(EngraveSketch);
    s.threshold = threshold;
    QCOMPARE(applyEngraveMode(grey, s, mmPer254Dpi), referenceSketch(grey, threshold));
}

void TestEngraveModes::sketchEdges()
{
    const ImageEngraveSettings s = withMode(EngraveSketch);
    // A flat image has a gradient of 0 everywhere, below even the smallest limit of 9.2.
    QCOMPARE(countValue(applyEngraveMode(uniform(10, 10, 90), s, mmPer254Dpi), 255), 100);

    QImage step(10, 6, QImage::Format_Grayscale8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            step.scanLine(y)[x] = x < 5 ? 0 : 255;
    const QImage out = applyEngraveMode(step, s, mmPer254Dpi);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // The step from column 4 to 5 gives a gradient of 4 x 255 = 1020 at both columns,
            // above the largest possible limit of 312.8, so the result does not depend on the
            // default threshold. Rows 0 and 5 are border and stay blank.
            const bool edge = y >= 1 && y <= 4 && (x == 4 || x == 5);
            QCOMPARE(int(out.constScanLine(y)[x]), edge ? 0 : 255);
        }

    // Images two pixels wide or two high have no inner pixels, so they come out blank, even where
    // the second one crosses the step.
    QImage narrow = step.copy(3, 0, 2, 6);
    QCOMPARE(countValue(applyEngraveMode(narrow, s, mmPer254Dpi), 255), 12);
    QCOMPARE(countValue(applyEngraveMode(step.copy(0, 0, 10, 2), s, mmPer254Dpi), 255), 20);
}

void TestEngraveModes::rankTable()
{
    const QVector<double> &table = halftoneRankTable();
    // The size must match the divisor 65536 in referenceHalftone, or the ranks would no longer
    // cover 0..1.
    QCOMPARE(table.size(), 65536);
    QVERIFY(std::is_sorted(table.begin(), table.end()));
    // The ends lie strictly inside 0..1, so a spot value of 0 gets rank 0 and a spot value of 1
    // gets rank 1.
    QVERIFY(table.first() > 0.0 && table.first() < 0.001);
    QVERIFY(table.last() < 1.0 && table.last() > 0.999);
    // Compares addresses, not contents: a second call must return the same table object instead of
    // a new one.
    QCOMPARE(&halftoneRankTable(), &table);
}

// The moc include below is needed because the Q_OBJECT class is defined in a source file rather
// than a header. Its name has to follow the name of that source file.
INKVANE_TEST_MAIN(TestEngraveModes)
#include "tst_engravemodes.moc"
