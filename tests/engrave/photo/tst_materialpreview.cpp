/*
 * Checks how PhotoEngine::renderMaterialPreview turns a prepared grey or one-bit picture and a
 * PhotoProfile into the colours of a burnt surface. The helpers build small pictures, which are
 * rendered and compared with colours worked out here from the energy formula, the spread of the
 * spot, the correction table and the surface colour or texture. One test sets the engine against a
 * slow second calculation of every pixel, while the others look at single rules and edges.
 * initTestCase has to write the texture file first, because the textured tests share its path;
 * apart from that each test builds its own profile.
 */
#include "common/TestMain.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProfile.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

namespace {

// In these pictures 255 is unburnt and 0 is a full dot, so this output leaves no mark at all.
// Grayscale8 holds one byte a pixel, which lets the other helpers index a scan line directly by
// column.
QImage whiteOutput(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    return image;
}

// The points must lie inside the picture, because the scan line is indexed without a check.
// Everything that is not listed stays unburnt.
QImage withDots(int width, int height, const QVector<QPoint> &dots, int value = 0)
{
    QImage image = whiteOutput(width, height);
    for (const QPoint &p : dots)
        image.scanLine(p.y())[p.x()] = uchar(value);
    return image;
}

// The same seed gives the same picture on every run, so a failing row can be repeated. In the
// binary form bounded(3) yields 0, 1 or 2 and only 0 becomes black, so about one pixel in three is
// a dot.
QImage randomOutput(int width, int height, quint32 seed, bool binary)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = binary ? (random.bounded(3) ? 255 : 0) : uchar(random.bounded(256));
    return image;
}

// A picture whose colours stray from the substrate by known amounts.
QImage texturePicture()
{
    QImage texture(3, 2, QImage::Format_RGB32);
    // The index runs row by row, so colour 4 lands at column 1, row 1. Width and height differ,
    // which makes swapped tiling axes show up, and the black and near-white entries push results
    // towards the ends of the channel range.
    const QRgb colours[] = {qRgb(200, 100, 50), qRgb(10, 20, 30), qRgb(250, 250, 250),
                            qRgb(0, 0, 0),      qRgb(128, 64, 32), qRgb(99, 98, 97)};
    for (int i = 0; i < 6; ++i)
        texture.setPixel(i % 3, i / 3, colours[i]);
    return texture;
}

// The share of the surface that one full dot marks at its own centre, from 0 to 1. Power and
// sensitivity raise it, while speed and a wider spot lower it. More machine lines than picture
// lines raise it less than in proportion: a ratio of 2 gives a factor of about 1.8. The speed, the
// spot and the picture's dpi must not be zero.
double energy(const PhotoProfile &p)
{
    const double ratio = double(p.machineDpi) / p.dpi;
    const double e = p.power * p.markSensitivity / p.speed * (0.127 / p.spotMm) * std::pow(ratio, 0.85);
    return std::clamp(e, 0.0, 1.0);
}

// Rounding comes first and clamping last, once the whole sum is known: 102.4 becomes 102 and 280
// becomes 255. Clamping the parts of a sum one by one would give other colours.
int channel(double v)
{
    return std::clamp(qRound(v), 0, 255);
}

// The preview of every pixel written out from its rules, slowly.
QImage referencePreview(const QImage &grey, const PhotoProfile &p, const QImage &texture)
{
    // sx and sy are the spread of the spot in pixels, across and down. Only the vertical one
    // follows the line ratio, by its square root: 150 machine lines on a 300 dpi picture give sy =
    // 0.71 sx, and 600 lines give 1.41 sx. The floor of 0.1 keeps the divisions in the exponent
    // finite for a tiny spot.
    const double ratio = double(p.machineDpi) / p.dpi;
    const double sx = std::max(p.dpi * p.spotMm / 25.4 * p.spotSpread, 0.1);
    const double sy = std::max(std::sqrt(ratio) * sx, 0.1);
    const double e = energy(p);
    const int w = grey.width();
    const int h = grey.height();
    const int sub[3] = {p.substrate.red(), p.substrate.green(), p.substrate.blue()};
    const int mark[3] = {p.mark.red(), p.mark.green(), p.mark.blue()};
    QImage out(grey.size(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb b = texture.isNull() ? qRgb(sub[0], sub[1], sub[2])
                                            : texture.pixel(x % texture.width(), y % texture.height());
            const int base[3] = {qRed(b), qGreen(b), qBlue(b)};
            // m is the part of the surface still unmarked. Each pixel within two rows and columns
            // multiplies it, so overlapping dots add up without passing full coverage: two
            // contributions of 0.5 leave 0.25, a coverage of 0.75. Neighbours beyond the picture's
            // edge are skipped, which is the same as taking them as white.
            double m = 1.0;
            for (int row = y - 2; row <= y + 2; ++row)
                for (int col = x - 2; col <= x + 2; ++col)
                    if (row >= 0 && row < h && col >= 0 && col < w) {
                        const int i = row - y;
                        const int j = col - x;
                        const double k = std::exp(-0.5 * (j * j / (sx * sx) + i * i / (sy * sy))) * e;
                        m *= 1 - (255 - grey.constScanLine(row)[col]) / 255.0 * k;
                    }
            const double o = 1 - m;
            double corr[4] = {0, 0, 0, 0};
            const int n = p.previewCorrection.size();
            if (n > 0) {
                // The rows are spread evenly over coverage 0 to 1. With three rows and o = 0.75
                // the position is 1.5, so idx is 1 and t is 0.5, halfway between the last two. The
                // limit n - 2 keeps idx + 1 inside the table at full coverage, where t becomes 1
                // and the last row counts alone. The table must be empty or have at least two rows
                // here.
                const int idx = std::min(int((n - 1) * o), n - 2);
                const double t = (n - 1) * o - idx;
                const PreviewCorrectionRow &r0 = p.previewCorrection.at(idx);
                const PreviewCorrectionRow &r1 = p.previewCorrection.at(idx + 1);
                corr[0] = r0.red + (r1.red - r0.red) * t;
                corr[1] = r0.green + (r1.green - r0.green) * t;
                corr[2] = r0.blue + (r1.blue - r0.blue) * t;
                corr[3] = r0.texture + (r1.texture - r0.texture) * t;
            }
            int c[3];
            // The last term scales how far the texture strays from the plain substrate. A value of
            // -0.5 halves the contrast of the grain, 0 leaves it alone, and without a texture the
            // term is zero because base equals sub.
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = channel(base[ch] + (mark[ch] - base[ch]) * o + corr[ch] + (base[ch] - sub[ch]) * corr[3]);
            out.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    }
    return out;
}

// Renders the whole preview for a single pixel, which is fine at these sizes. The error text is
// dropped, so a test about a failing render calls the engine itself.
QRgb previewPixel(const QImage &output, const PhotoProfile &p, int x, int y)
{
    QString error;
    return PhotoEngine::renderMaterialPreview(output, p, error).pixel(x, y);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before them,
// and calls a slot named with _data first to fill the rows of its test.
class MaterialPreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void whiteOutputShowsSurface_data();
    void whiteOutputShowsSurface();
    void noPowerNoMark();
    void singleDotWithDefaults();
    void fullEnergyIsClamped();
    void correctionInterpolates();
    void lastCorrectionRowAtFullCoverage();
    void singleCorrectionRowEverywhere();
    void matchesItsRules_data();
    void matchesItsRules();
    void oneBitOutput();
    void fixedPointMix();
    void missingTexture();
    void previewFront_data();
    void previewFront();
    void birchGrain();

private:
    QTemporaryDir m_dir;
    QString m_texturePath;
};

// BMP stores the colours without loss, so the tests can expect the exact values of
// texturePicture() back from the file.
void MaterialPreviewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_texturePath = m_dir.filePath(QStringLiteral("surface.bmp"));
    QVERIFY(texturePicture().save(m_texturePath, "BMP"));
}

void MaterialPreviewTest::whiteOutputShowsSurface_data()
{
    QTest::addColumn<bool>("textured");
    QTest::newRow("substrate") << false;
    QTest::newRow("texture") << true;
}

void MaterialPreviewTest::whiteOutputShowsSurface()
{
    QFETCH(bool, textured);
    PhotoProfile p;
    p.substrate = QColor(100, 90, 80);
    // Coverage is 0 everywhere, so only the first row may count; the second is far off so that any
    // leak from it shows. On the plain substrate the result is 102, 86 and 255, the blue sum of
    // 280 being clamped.
    p.previewCorrection = {{2.4, -3.6, 200, -0.5}, {-100, 100, -100, 1}};
    if (textured)
        p.materialTexture = m_texturePath;
    QString error;
    const QImage preview = PhotoEngine::renderMaterialPreview(whiteOutput(7, 5), p, error);
    QCOMPARE(preview.format(), QImage::Format_RGB32);
    QCOMPARE(preview.size(), QSize(7, 5));
    // 11811 dots per metre are 300 dpi, so the preview has to carry a density of its own besides
    // the pixels.
    QCOMPARE(preview.dotsPerMeterX(), 11811);
    const QImage texture = texturePicture();
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The 7 x 5 output is no multiple of the 3 x 2 texture, so the tiling has to wrap in
            // both directions. For the first texel, red 200 becomes 200 + 2.4 - 50, rounded to
            // 152.
            const QRgb base = textured ? texture.pixel(x % 3, y % 2) : qRgb(100, 90, 80);
            const QRgb expected = qRgb(channel(qRed(base) + 2.4 + (qRed(base) - 100) * -0.5),
                                       channel(qGreen(base) - 3.6 + (qGreen(base) - 90) * -0.5),
                                       channel(qBlue(base) + 200 + (qBlue(base) - 80) * -0.5));
            QCOMPARE(preview.pixel(x, y), expected);
        }
    }
}

void MaterialPreviewTest::noPowerNoMark()
{
    PhotoProfile p;
    p.power = 0;
    p.previewCorrection = {{5, 5, 5, 0}, {-50, -50, -50, 0}};
    QString error;
    // Without power the energy is 0 and every dot has coverage 0, so a picture full of dots must
    // look just like a white one, with the first correction row applied to both.
    const QImage burnt = PhotoEngine::renderMaterialPreview(randomOutput(9, 9, 3, true), p, error);
    QCOMPARE(burnt, PhotoEngine::renderMaterialPreview(whiteOutput(9, 9), p, error));
}

void MaterialPreviewTest::singleDotWithDefaults()
{
    const PhotoProfile p;
    // Pins the formula itself for the default profile. The value is rounded to five places because
    // QCOMPARE on doubles tolerates only a tiny relative difference.
    QCOMPARE(std::round(energy(p) * 1e5) / 1e5, 0.19812);
    const QImage output = withDots(5, 5, {{2, 2}});
    const double o = energy(p);
    const QColor s = p.substrate;
    const QColor m = p.mark;
    // With one dot the distance at its centre is zero, so the coverage there equals the energy and
    // the colour is a plain mix of substrate and mark.
    const QRgb expected = qRgb(channel(s.red() + (m.red() - s.red()) * o), channel(s.green() + (m.green() - s.green()) * o),
                               channel(s.blue() + (m.blue() - s.blue()) * o));
    QCOMPARE(previewPixel(output, p, 2, 2), expected);
    // The mark spreads: a neighbour darkens less, and further out not at all.
    const int centre = qGray(previewPixel(output, p, 2, 2));
    const int beside = qGray(previewPixel(output, p, 3, 2));
    QVERIFY(centre < beside && beside < qGray(s.rgb()));
}

void MaterialPreviewTest::fullEnergyIsClamped()
{
    PhotoProfile p;
    p.power = 100;
    p.markSensitivity = 5;
    p.speed = 1;
    // The unclamped product is far above 1 here. Without the clamp the mix would run past the mark
    // colour instead of stopping at it.
    QCOMPARE(energy(p), 1.0);
    const QImage output = withDots(5, 5, {{2, 2}});
    QCOMPARE(previewPixel(output, p, 2, 2), p.mark.rgb() | 0xff000000u);
}

void MaterialPreviewTest::correctionInterpolates()
{
    PhotoProfile p;
    p.previewCorrection = {{0, 10, -20, 0}, {60, -90, 120, 0}};
    const QImage output = withDots(5, 5, {{2, 2}});
    const double o = energy(p);
    const QColor s = p.substrate;
    const QColor m = p.mark;
    // With two rows the position in the table is the coverage itself. At about 0.198 the
    // corrections are +11.9 red, -9.8 green and +7.7 blue, added to the mix before the one
    // rounding.
    const QRgb expected = qRgb(channel(s.red() + (m.red() - s.red()) * o + 60 * o),
                               channel(s.green() + (m.green() - s.green()) * o + 10 - 100 * o),
                               channel(s.blue() + (m.blue() - s.blue()) * o - 20 + 140 * o));
    QCOMPARE(previewPixel(output, p, 2, 2), expected);
}

void MaterialPreviewTest::lastCorrectionRowAtFullCoverage()
{
    PhotoProfile p;
    p.power = 100;
    p.markSensitivity = 5;
    p.speed = 1;
    p.mark = QColor(100, 100, 100);
    // Thirteen rows put full coverage at position 12, the end of the table. Only the last row
    // breaks the regular pattern, so 100 + 40, 100 - 40 and 100 + 7 can come from nowhere else.
    for (int i = 0; i < 13; ++i)
        p.previewCorrection.append({double(i), -double(i), 0, 0});
    p.previewCorrection[12] = {40, -40, 7, 0};
    QCOMPARE(previewPixel(withDots(5, 5, {{2, 2}}), p, 2, 2), qRgb(140, 60, 107));
}

// A single row has no neighbour to interpolate with, so it has to hold for every coverage. Two
// equal rows interpolate to the same constant, which gives the expected picture without a second
// set of formulas.
void MaterialPreviewTest::singleCorrectionRowEverywhere()
{
    PhotoProfile one;
    one.previewCorrection = {{30, -20, 10, 0.5}};
    PhotoProfile two = one;
    two.previewCorrection.append(one.previewCorrection.first());
    const QImage output = withDots(9, 7, {{2, 2}, {3, 2}, {6, 4}});
    QString error;
    const QImage fromOne = PhotoEngine::renderMaterialPreview(output, one, error);
    QVERIFY2(!fromOne.isNull(), qPrintable(error));
    QCOMPARE(fromOne, PhotoEngine::renderMaterialPreview(output, two, error));
}

void MaterialPreviewTest::matchesItsRules_data()
{
    QTest::addColumn<QImage>("output");
    QTest::addColumn<bool>("textured");
    QTest::addColumn<int>("machineDpi");

    // The rows cover both kinds of output, with and without texture, and line ratios on either
    // side of 1. The last two pictures are smaller than the 5 x 5 neighbourhood in one direction,
    // so every pixel there has neighbours cut off.
    QTest::newRow("dots") << randomOutput(23, 17, 1, true) << false << 300;
    QTest::newRow("dots on texture") << randomOutput(23, 17, 2, true) << true << 300;
    QTest::newRow("grey") << randomOutput(19, 21, 3, false) << false << 300;
    QTest::newRow("grey on texture, coarse lines") << randomOutput(19, 21, 4, false) << true << 150;
    QTest::newRow("narrow") << randomOutput(1, 9, 5, true) << false << 600;
    QTest::newRow("short") << randomOutput(12, 2, 6, true) << true << 300;
}

void MaterialPreviewTest::matchesItsRules()
{
    QFETCH(QImage, output);
    QFETCH(bool, textured);
    QFETCH(int, machineDpi);
    PhotoProfile p;
    p.power = 80;
    p.markSensitivity = 0.9;
    p.spotSpread = 1.4;
    p.machineDpi = machineDpi;
    // Three rows with fractions and changing signs make a wrong segment, a wrong weight or an
    // early rounding visible in the comparison, which allows no tolerance.
    p.previewCorrection = {{1.5, -2, 0.25, 0.1}, {-7.85, 3, 2, -0.6}, {0.3, 0.2, 7, 0.05}};
    QImage texture;
    if (textured) {
        p.materialTexture = m_texturePath;
        texture = texturePicture();
    }
    QString error;
    const QImage preview = PhotoEngine::renderMaterialPreview(output, p, error);
    QCOMPARE(preview, referencePreview(output, p, texture));
}

void MaterialPreviewTest::oneBitOutput()
{
    PhotoProfile p;
    p.power = 70;
    const QImage grey = randomOutput(21, 6, 8, true);
    // The source holds only 0 and 255, so this conversion loses nothing and both renders must
    // agree. Index 0 is black and 1 is white, and a width of 21 leaves the third byte of each row
    // only partly used.
    QImage mono = grey.convertToFormat(QImage::Format_Mono, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                       Qt::ThresholdDither);
    QCOMPARE(mono.colorTable().size(), 2);
    QString error;
    QCOMPARE(PhotoEngine::renderMaterialPreview(mono, p, error), PhotoEngine::renderMaterialPreview(grey, p, error));
}

void MaterialPreviewTest::fixedPointMix()
{
    PhotoProfile p;
    p.previewFixedPoint = true;
    p.power = 100;
    p.markSensitivity = 0.5;
    p.substrate = QColor(200, 180, 160);
    p.mark = QColor(10, 20, 30);
    const double e = energy(p); // 0.508
    // Weights are whole 128ths here. At e = 0.508 the weight is 65, and red becomes (200 * 63 + 10
    // * 65) / 128 = 103, cut off rather than rounded.
    const int a = qRound(128 * e);
    // One dot: one 7-bit step towards the mark at its own position.
    QRgb pixel = previewPixel(withDots(5, 5, {{2, 2}}), p, 2, 2);
    QCOMPARE(pixel, qRgb((200 * (128 - a) + 10 * a) / 128, (180 * (128 - a) + 20 * a) / 128,
                         (160 * (128 - a) + 30 * a) / 128));

    // Two dots above each other: the lower one is mixed in first.
    const double sx = 300 * p.spotMm / 25.4 * p.spotSpread;
    // The lower dot lies one row away, so its weight is reduced by the spread. Using sx for a
    // vertical distance holds because the profile's line ratio is left at its default, where both
    // spreads are equal.
    const int below = qRound(128 * std::exp(-0.5 / (sx * sx)) * e);
    // Each step cuts off its fraction before the next one starts, so the order in which the dots
    // are mixed can change the last digit.
    auto step = [](int c, int m, int w) { return (c * (128 - w) + m * w) / 128; };
    pixel = previewPixel(withDots(5, 5, {{2, 2}, {2, 3}}), p, 2, 2);
    QCOMPARE(pixel, qRgb(step(step(200, 10, below), 10, a), step(step(180, 20, below), 20, a),
                         step(step(160, 30, below), 30, a)));
}

void MaterialPreviewTest::missingTexture()
{
    PhotoProfile p;
    p.materialTexture = m_dir.filePath(QStringLiteral("gone.bmp"));
    QString error;
    // A texture that cannot be read fails the whole preview with a message instead of falling back
    // to the plain substrate.
    QVERIFY(PhotoEngine::renderMaterialPreview(withDots(4, 4, {{1, 1}}), p, error).isNull());
    QVERIFY(!error.isEmpty());
}

void MaterialPreviewTest::previewFront_data()
{
    QTest::addColumn<bool>("front");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<int>("darkColumn");
    // Only a mirrored output seen from the front is turned back, which moves column 0 to 10 - 1 -
    // 0 = 9. In the other rows the dot stays where the output has it.
    QTest::newRow("front of a mirrored output") << true << true << 9;
    QTest::newRow("front, not mirrored") << true << false << 0;
    QTest::newRow("back of a mirrored output") << false << true << 0;
}

void MaterialPreviewTest::previewFront()
{
    QFETCH(bool, front);
    QFETCH(bool, mirrored);
    QFETCH(int, darkColumn);
    PhotoProfile p;
    p.previewFront = front;
    p.mirrorHorizontal = mirrored;
    QString error;
    const QImage preview = PhotoEngine::renderMaterialPreview(withDots(10, 3, {{0, 1}}), p, error);
    QVERIFY(preview.pixel(darkColumn, 1) != p.substrate.rgb());
    // The opposite column is nine pixels from the dot, well outside its reach of two, so it must
    // be the exact substrate.
    QCOMPARE(preview.pixel(9 - darkColumn, 1), p.substrate.rgb());
}

void MaterialPreviewTest::birchGrain()
{
    PhotoProfile p;
    p.birchGrain = true;
    p.substrate = QColor(0xdb, 0xbc, 0xa4);
    QString error;
    // The picture is larger than 512 both ways so that the repeat can be seen: 520 - 512 = 8 and
    // 515 - 512 = 3.
    const QImage grain = PhotoEngine::renderMaterialPreview(whiteOutput(600, 520), p, error);
    int largest = 0;
    bool varies = false;
    for (int y = 0; y < grain.height(); ++y) {
        for (int x = 0; x < grain.width(); ++x) {
            const QRgb c = grain.pixel(x, y);
            const int dr = qRed(c) - 0xdb;
            // The grain shifts the three channels by the same amount, so it changes the brightness
            // and not the tint. With shifts of at most 22 this substrate stays clear of 0 and 255,
            // so clamping cannot spoil the comparison.
            QCOMPARE(qGreen(c) - 0xbc, dr);
            QCOMPARE(qBlue(c) - 0xa4, dr);
            largest = std::max(largest, std::abs(dr));
            varies = varies || dr != 0;
        }
    }
    QVERIFY(varies);
    QVERIFY(largest <= 22);
    // 512 texels and it repeats.
    QCOMPARE(grain.pixel(520, 515), grain.pixel(8, 3));
    // Grain lines run up and down: neighbours in a column are closer than in a row.
    long across = 0;
    // Both sums stay within the first 512 texels and take the same number of steps, so they can be
    // compared directly without the seam of the repeat.
    long along = 0;
    for (int y = 0; y + 1 < 512; ++y)
        for (int x = 0; x + 1 < 512; ++x) {
            across += std::abs(qRed(grain.pixel(x + 1, y)) - qRed(grain.pixel(x, y)));
            along += std::abs(qRed(grain.pixel(x, y + 1)) - qRed(grain.pixel(x, y)));
        }
    QVERIFY(along * 2 < across);

    // A texture picture takes precedence.
    p.materialTexture = m_texturePath;
    // The birch grain is still switched on in this profile, yet the result must be the bare
    // texture, with no grain added to it.
    QCOMPARE(PhotoEngine::renderMaterialPreview(whiteOutput(3, 2), p, error), texturePicture());
}

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here as well.
INKVANE_TEST_MAIN(MaterialPreviewTest)
#include "tst_materialpreview.moc"
