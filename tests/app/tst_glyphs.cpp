/*
 * Checks glyph rendering by drawing into images and measuring alpha or colour, rather than by
 * comparing with stored pictures. Drawings come from two sides: painted() calls Glyphs::paint
 * directly, while the pixmap, icon and file functions are called as an application would call
 * them. The tests then compare the two sides or read chosen pixels, mostly at 240 pixels, where
 * one unit of the 24-unit drawing grid is 10 pixels. The file tests write real files into the
 * cache folder, and Glyphs remembers them for the life of the process, so these tests share state
 * through their choice of id, colour and size.
 */
#include "app/GlyphDrawing.h"
#include "app/Glyphs.h"

#include "common/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <cmath>

namespace {

// Gives the painted form of a glyph on a transparent square. QImage equality also takes the pixel
// format into account, so a test that compares this premultiplied result with an image from
// elsewhere converts one side first.
QImage painted(int glyph, const QColor &colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Glyphs::paint(painter, glyph, QRectF(0, 0, size, size), colour);
    // Painting ends before the return, because the painter would otherwise still be active on the
    // image when the result is handed over.
    painter.end();
    return image;
}

// Counts pixels with any coverage at all: alpha 1 on a soft edge counts as much as 255. Zero
// therefore means a wholly transparent image, and also a null one.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

// Reads the alpha at a position on the 24-unit grid, truncated to a pixel. In a 240-pixel image x
// 18.8 becomes pixel 188. Both coordinates must be at least 0 and below 24, and the image must be
// square because the width sets the scale for y too.
int alphaAt(const QImage &image, qreal gridX, qreal gridY)
{
    const qreal unit = image.width() / 24.0;
    return qAlpha(image.pixel(int(gridX * unit), int(gridY * unit)));
}

// Mean absolute alpha difference of two equally sized row bands.
double bandDifference(const QImage &a, const QImage &b, int fromRow, int toRow)
{
    // Rows run from fromRow up to but not including toRow, and the result is on the 0 to 255 alpha
    // scale. Colour is ignored.
    double sum = 0;
    int n = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < a.width(); ++x, ++n)
            sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
    // An empty band gives 0, which reads as "identical", so callers must pass a band that holds
    // rows.
    return n ? sum / n : 0;
}

} // namespace

class TestGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void everyGlyphRenders_data();
    void everyGlyphRenders();
    void unknownIdsAreTransparent_data();
    void unknownIdsAreTransparent();
    void pixmapFollowsDevicePixelRatio();
    void secondIdsDrawLikeUndoAndRedo();
    void circularPatternSquaresOnTheRing();
    void subtractionDashesTheRemovedOperand();
    void greyAdjustTilesKeepTheirAlphas();
    void quarterTurnMirrorsArrowButNotText();
    void stateIconColoursByModeAndState_data();
    void stateIconColoursByModeAndState();
    void greyArtworkBecomesSilhouette();
    void glyphFileIsWrittenOncePerKey();
    void glyphFileOfArtworkIdIsThePaintedForm();
    void hueShiftLeavesGreysAlone();
    void writeContactSheet();
};

void TestGlyphs::everyGlyphRenders_data()
{
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("size");
    // Names each row by id and size, such as "5@18", so a failure shows which drawing broke.
    for (int size : {18, 24})
        for (int glyph = 0; glyph < Glyphs::glyphCount; ++glyph)
            QTest::addRow("%d@%d", glyph, size) << glyph << size;
}

void TestGlyphs::everyGlyphRenders()
{
    QFETCH(int, glyph);
    QFETCH(int, size);
    const QColor colour(QStringLiteral("#3C4450"));
    const QPixmap pixmap = Glyphs::pixmap(glyph, colour, size, 1.0);
    QCOMPARE(pixmap.size(), QSize(size, size));
    QVERIFY(opaquePixels(pixmap.toImage()) > 0);
    // The painted form exists for every id, the artwork-backed ones too.
    QVERIFY(opaquePixels(painted(glyph, colour, size)) > 0);
}

void TestGlyphs::unknownIdsAreTransparent_data()
{
    QTest::addColumn<int>("glyph");
    QTest::newRow("-1") << -1;
    // Must not be below Glyphs::glyphCount, since everyGlyphRenders demands visible pixels for the
    // ids under that count. Adding glyphs past this id means choosing a higher one here.
    QTest::newRow("118") << 118;
    QTest::newRow("100000") << 100000;
}

void TestGlyphs::unknownIdsAreTransparent()
{
    QFETCH(int, glyph);
    const QPixmap pixmap = Glyphs::pixmap(glyph, Qt::black, 18, 1.0);
    QCOMPARE(pixmap.size(), QSize(18, 18));
    QCOMPARE(opaquePixels(pixmap.toImage()), 0);
    QCOMPARE(opaquePixels(painted(glyph, Qt::black, 24)), 0);
    const QImage file(Glyphs::glyphFile(glyph, Qt::black, 12));
    // The file is twice the requested size, so 12 gives 24 pixels. This check must stay beside the
    // next one: a missing file would load as a null image, which also has no opaque pixels.
    QCOMPARE(file.size(), QSize(24, 24));
    QCOMPARE(opaquePixels(file), 0);
    QVERIFY(!Glyphs::icon(glyph, Qt::black, 18).isNull());
}

void TestGlyphs::pixmapFollowsDevicePixelRatio()
{
    const QPixmap pixmap = Glyphs::pixmap(13, Qt::black, 18, 1.5);
    // 18 logical pixels at ratio 1.5 make 27 device pixels.
    QCOMPARE(pixmap.width(), 27);
    QCOMPARE(pixmap.height(), 27);
    QCOMPARE(pixmap.devicePixelRatio(), 1.5);
    QCOMPARE(pixmap.size() / pixmap.devicePixelRatio(), QSize(18, 18));
    // Artwork-backed ids follow the ratio too.
    const QPixmap artwork = Glyphs::pixmap(71, QColor(QStringLiteral("#3B82F6")), 18, 1.5);
    QCOMPARE(artwork.size(), QSize(27, 27));
    QCOMPARE(artwork.devicePixelRatio(), 1.5);
}

void TestGlyphs::secondIdsDrawLikeUndoAndRedo()
{
    const QColor colour(QStringLiteral("#1F2937"));
    // Ids 67 and 68 must match 7 and 8 pixel for pixel. The inequality after them keeps the pairs
    // from passing merely because all four look the same.
    QCOMPARE(painted(67, colour, 48), painted(7, colour, 48));
    QCOMPARE(painted(68, colour, 48), painted(8, colour, 48));
    QVERIFY(painted(7, colour, 48) != painted(8, colour, 48));
    // Redo is undo mirrored.
    QVERIFY(bandDifference(painted(8, colour, 48), painted(7, colour, 48).mirrored(true, false), 0,
                           48) < 2.0);
}

void TestGlyphs::circularPatternSquaresOnTheRing()
{
    const QImage image = painted(25, Qt::black, 240);
    for (int k = 0; k < 8; ++k) {
        // Eight squares stand 45 degrees apart at radius 6.8 around (12, 12). As y grows
        // downwards, k = 1 lies below right, at about (16.8, 16.8), which is pixel (168, 168).
        const qreal t = 45 * k * M_PI / 180.0;
        QVERIFY2(alphaAt(image, 12 + 6.8 * std::cos(t), 12 + 6.8 * std::sin(t)) == 255,
                 qPrintable(QString::number(k)));
        // Between two squares on the ring there is nothing.
        const qreal between = t + 22.5 * M_PI / 180.0;
        // Half a step on, at 22.5 degrees for k = 0, the sample is at about (18.3, 14.6) and must
        // be fully clear, so the squares may not grow until they touch.
        QCOMPARE(alphaAt(image, 12 + 6.8 * std::cos(between), 12 + 6.8 * std::sin(between)), 0);
    }
    QCOMPARE(alphaAt(image, 12, 12), 0);
    // The first square lies to the right of the centre.
    QCOMPARE(alphaAt(image, 18.8, 12), 255);
    QCOMPARE(alphaAt(image, 5.2, 12), 255);
}

void TestGlyphs::subtractionDashesTheRemovedOperand()
{
    // Operand A's left edge (x 2.4) lies outside B; B's top edge (y 2.4) outside A.
    auto gapsOnLeftEdgeOfA = [](const QImage &image) {
        int gaps = 0;
        // Walks down column 24, which is grid x 2.4, from y 8 to just short of 17, and counts
        // fully transparent pixels. A solid edge gives 0 and a dashed one gives its gaps.
        for (int y = 80; y < 170; ++y)
            gaps += qAlpha(image.pixel(24, y)) == 0;
        return gaps;
    };
    auto gapsOnTopEdgeOfB = [](const QImage &image) {
        // The same count along row 24, grid y 2.4, from x 11 to just short of 20.
        int gaps = 0;
        for (int x = 110; x < 200; ++x)
            gaps += qAlpha(image.pixel(x, 24)) == 0;
        return gaps;
    };
    const QImage bMinusA = painted(29, QColor(QStringLiteral("#1A73E8")), 240);
    // Glyph 29 removes A, so A is dashed and B solid; glyph 28 below is the reverse. More than 10
    // clear pixels out of 90 are asked for, which leaves the exact dash pattern free.
    QVERIFY(gapsOnLeftEdgeOfA(bMinusA) > 10);
    QCOMPARE(gapsOnTopEdgeOfB(bMinusA), 0);

    const QImage aMinusB = painted(28, QColor(QStringLiteral("#1A73E8")), 240);
    QCOMPARE(gapsOnLeftEdgeOfA(aMinusB), 0);
    QVERIFY(gapsOnTopEdgeOfB(aMinusB) > 10);
}

void TestGlyphs::greyAdjustTilesKeepTheirAlphas()
{
    const QColor grey(QStringLiteral("#808080"));
    // Straight alpha gives back the requested grey, but with rounding. At alpha 0.2 (51 of 255),
    // 128 is stored premultiplied as 26 and comes back as 130, hence the tolerance of 2 below.
    const QImage image = painted(56, grey, 240).convertToFormat(QImage::Format_ARGB32);
    struct Tile {
        int col, row;
        qreal alpha;
    };
    // Column, row and expected alpha of eight cells in a 3 by 3 layout. The ninth, at column 1,
    // row 0, is checked separately after the loop.
    const Tile tiles[] = {{0, 0, 0.35}, {2, 0, 1.0}, {0, 1, 0.2},  {1, 1, 1.0},
                          {2, 1, 0.95}, {0, 2, 1.0}, {1, 2, 1.0}, {2, 2, 0.45}};
    for (const Tile &tile : tiles) {
        // The first tile is centred at 5.8 and the next ones follow every 6.2 units, so column 2
        // is sampled at 18.2, about pixel 182.
        const qreal centre = 3.4 + 2.4;
        const QColor pixel = image.pixelColor(int((centre + 6.2 * tile.col) * 10),
                                              int((centre + 6.2 * tile.row) * 10));
        QVERIFY(std::abs(pixel.alphaF() - tile.alpha) < 0.01);
        QVERIFY(std::abs(pixel.red() - 128) <= 2);
        QCOMPARE(pixel.red(), pixel.green());
        QCOMPARE(pixel.green(), pixel.blue());
    }
    // The tile at column 1, row 0 is left out.
    QCOMPARE(qAlpha(image.pixel(int((5.8 + 6.2) * 10), 58)), 0);
}

void TestGlyphs::quarterTurnMirrorsArrowButNotText()
{
    const QColor colour(QStringLiteral("#1F2937"));
    const QImage left = painted(78, colour, 240);
    const QImage right = painted(79, colour, 240);
    const QImage rightMirrored = right.mirrored(true, false);
    // Above the text only the arrow is drawn: mirror images of each other.
    QVERIFY(opaquePixels(left.copy(0, 0, 240, 100)) > 100);
    // The tolerance of 2 out of 255 absorbs small differences in edge smoothing between a drawing
    // and its mirror image.
    QVERIFY(bandDifference(left, rightMirrored, 0, 100) < 2.0);
    // Below the arrow only the "90" is drawn: the same in both, not mirrored.
    QVERIFY(opaquePixels(left.copy(0, 140, 240, 100)) > 100);
    // Exact equality is expected here, as the same text is drawn at the same place. Rows 100 to
    // 139 are left untested.
    QCOMPARE(left.copy(0, 140, 240, 100), right.copy(0, 140, 240, 100));
    // Guards the check above: if the digits looked the same when flipped, equality would not show
    // that they are left unmirrored.
    QVERIFY(bandDifference(left, rightMirrored, 140, 240) > 2.0);
}

// The active colour is expected for the Active and Selected modes and also for Normal once the
// state is On; Normal with Off keeps the plain colour. Disabled is covered with Off alone. Mode
// and state travel as int and are cast back in the test.
void TestGlyphs::stateIconColoursByModeAndState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("expected");
    const QColor active(QStringLiteral("#1A73E8"));
    QTest::newRow("normal off") << int(QIcon::Normal) << int(QIcon::Off) << QColor(Qt::black);
    QTest::newRow("active off") << int(QIcon::Active) << int(QIcon::Off) << active;
    QTest::newRow("selected on") << int(QIcon::Selected) << int(QIcon::On) << active;
    QTest::newRow("normal on") << int(QIcon::Normal) << int(QIcon::On) << active;
    QTest::newRow("disabled off") << int(QIcon::Disabled) << int(QIcon::Off)
                                  << QColor(QStringLiteral("#DCE0E6"));
}

void TestGlyphs::stateIconColoursByModeAndState()
{
    QFETCH(int, mode);
    QFETCH(int, state);
    QFETCH(QColor, expected);
    // Glyph 24's top-left tile is solid colour around grid point (7.2, 7.2).
    const QIcon icon = Glyphs::stateIcon(24, Qt::black, QColor(QStringLiteral("#1A73E8")),
                                         QColor(QStringLiteral("#DCE0E6")), 24);
    const QImage image = icon.pixmap(QSize(24, 24), QIcon::Mode(mode), QIcon::State(state))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // At 24 pixels one grid unit is one pixel, so grid point 7.2 falls in pixel 7. The exact
    // comparison needs a pixel inside the solid tile, away from smoothed edges.
    QCOMPARE(image.pixelColor(7, 7), expected);
}

void TestGlyphs::greyArtworkBecomesSilhouette()
{
    const QImage grey = Glyphs::pixmap(71, QColor(QStringLiteral("#DCE0E6")), 18, 1.0)
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QColor pixel = grey.pixelColor(x, y);
            // Faint edge pixels are skipped because their colour is rounded too coarsely at low
            // alpha to compare.
            if (pixel.alpha() < 128)
                continue;
            ++covered;
            QVERIFY(std::abs(pixel.red() - 0xDC) <= 2);
            QVERIFY(std::abs(pixel.green() - 0xE0) <= 2);
            QVERIFY(std::abs(pixel.blue() - 0xE6) <= 2);
        }
    // Without this count an empty pixmap would pass, as the loop would check no colour.
    QVERIFY(covered > 20);

    // A coloured request keeps the artwork's own colours (its dark guide bar).
    const QImage coloured = Glyphs::pixmap(71, QColor(QStringLiteral("#3B82F6")), 18, 1.0)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    bool darkGuide = false;
    for (int y = 0; y < coloured.height(); ++y)
        for (int x = 0; x < coloured.width(); ++x) {
            const QColor pixel = coloured.pixelColor(x, y);
            // The requested blue has red 0x3B, which is also below 0x40, so the blue limit is what
            // tells the guide bar from it. A guide of #1E3A5F meets both limits.
            if (pixel.alpha() > 200 && pixel.blue() < 0x80 && pixel.red() < 0x40)
                darkGuide = true;
        }
    QVERIFY(darkGuide);
    // And it is the artwork, not the painted bars.
    QVERIFY(coloured != painted(71, QColor(QStringLiteral("#3B82F6")), 18)
                            .convertToFormat(QImage::Format_ARGB32));
}

void TestGlyphs::glyphFileIsWrittenOncePerKey()
{
    const QString path = Glyphs::glyphFile(62, QColor(QStringLiteral("#3C4450")), 11);
    // The name holds the id, the colour as alpha, red, green and blue in hex, and the requested
    // size, although the image itself is 22 pixels wide.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("inkvane_glyph_62_ff3c4450_11.png"));
    QVERIFY(QFileInfo(path).isAbsolute());
    // Into the user's own cache folder, not the shared temporary folder.
    QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    QVERIFY(!path.startsWith(QDir::tempPath() + QLatin1Char('/')));
    const QImage image(path);
    QCOMPARE(image.size(), QSize(22, 22));
    QVERIFY(opaquePixels(image) > 0);

    // A second request neither repaints nor rewrites.
    QVERIFY(QFile::remove(path));
    QCOMPARE(Glyphs::glyphFile(62, QColor(QStringLiteral("#3C4450")), 11), path);
    QVERIFY(!QFile::exists(path));

    // Colour and size each belong to the key, so changing either one gives another path.
    QVERIFY(Glyphs::glyphFile(62, QColor(QStringLiteral("#D3D8DF")), 11) != path);
    QVERIFY(Glyphs::glyphFile(62, QColor(QStringLiteral("#3C4450")), 10) != path);

    QColor halfAlpha(QStringLiteral("#3C4450"));
    // Alpha 128 is 0x80, which replaces the leading ff in the file name.
    halfAlpha.setAlpha(128);
    QCOMPARE(QFileInfo(Glyphs::glyphFile(62, halfAlpha, 11)).fileName(),
             QStringLiteral("inkvane_glyph_62_803c4450_11.png"));
}

void TestGlyphs::glyphFileOfArtworkIdIsThePaintedForm()
{
    const QColor colour(QStringLiteral("#3B82F6"));
    const QImage file = QImage(Glyphs::glyphFile(71, colour, 16))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A request for size 16 writes 32 pixels, hence the painted size. Id 71 has artwork for its
    // pixmap, yet its file must match the painted drawing exactly.
    QCOMPARE(file, painted(71, colour, 32));
}

void TestGlyphs::hueShiftLeavesGreysAlone()
{
    const QColor grey(QStringLiteral("#808080"));
    // Grey has no hue to turn, so it must come back unchanged.
    QCOMPARE(Glyphs::hueShifted(grey, 190), grey);
    const QColor blue = QColor::fromHsv(220, 200, 200, 90);
    const QColor shifted = Glyphs::hueShifted(blue, 190);
    // Hue wraps at 360: 220 + 190 = 410, which becomes 50. Saturation, value and alpha stay as
    // they were.
    QCOMPARE(shifted.hsvHue(), 50);
    QCOMPARE(shifted.hsvSaturation(), 200);
    QCOMPARE(shifted.value(), 200);
    QCOMPARE(shifted.alpha(), 90);
    // Negative shifts wrap as well: 10 - 34 = -24, which becomes 336.
    QCOMPARE(Glyphs::hueShifted(QColor::fromHsv(10, 100, 100), -34).hsvHue(), 336);
    // A saturated colour gives the fixed dark guide colour, fully opaque even though this blue has
    // alpha 90. Grey is passed through.
    QCOMPARE(Glyphs::guideColour(blue), QColor(QStringLiteral("#1E3A5F")));
    QCOMPARE(Glyphs::guideColour(grey), grey);
}

void TestGlyphs::writeContactSheet()
{
    // A sheet of every glyph in three colours and two sizes, kept beside the
    // test binaries so that a reader can look at the drawings.
    const int cell = 60;
    const int columns = 12;
    // Rounds up so that a partly filled last row still gets space: 13 glyphs in 12 columns would
    // need 2 rows.
    const int rows = (Glyphs::glyphCount + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int glyph = 0; glyph < Glyphs::glyphCount; ++glyph) {
        // Fills the sheet row by row. Within a 60-pixel cell the two 24-pixel drawings sit side by
        // side, with the 18-pixel one and the id below them.
        const QPoint origin((glyph % columns) * cell, (glyph / columns) * cell);
        painter.drawPixmap(origin + QPoint(4, 4),
                           Glyphs::pixmap(glyph, QColor(QStringLiteral("#3C4450")), 24, 1.0));
        painter.drawPixmap(origin + QPoint(32, 4),
                           Glyphs::pixmap(glyph, QColor(QStringLiteral("#1A73E8")), 24, 1.0));
        painter.drawPixmap(origin + QPoint(4, 32),
                           Glyphs::pixmap(glyph, QColor(QStringLiteral("#E8890C")), 18, 1.0));
        painter.setPen(Qt::gray);
        painter.setFont(QFont(QStringLiteral("Inter"), 7));
        painter.drawText(QRect(origin + QPoint(26, 34), QSize(32, 20)), Qt::AlignCenter,
                         QString::number(glyph));
    }
    painter.end();
    const QString folder = QStringLiteral(INKVANE_BINARY_DIR "/tests/artefacts");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/glyph-contact-sheet.png");
    QVERIFY(sheet.save(path));
    // Reading the sheet back shows that a complete, loadable image reached the disk.
    QCOMPARE(QImage(path).size(), sheet.size());
}

INKVANE_TEST_MAIN(TestGlyphs)
#include "tst_glyphs.moc"
