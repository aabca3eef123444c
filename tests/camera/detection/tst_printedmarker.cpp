/*
 * Draws synthetic sheets of paper and checks what matchMarkerTemplate and buildMarkTemplates make
 * of them. A test starts from an even grey picture, prints a turned mark or plain blocks on it,
 * runs the search and compares the returned kind and centre with the place it printed at. Outlines
 * are in millimetres and pictures in pixels, so the scale passed to the search has to be the one
 * the print was drawn with. Centres are compared in pixel indices, where the middle of pixel 0 is
 * 0, while the painter puts that middle at 0.5. The tables of limits sit on both sides of an
 * accepted range, so a changed tolerance shows up as a failing row.
 */
#include "common/TestMain.h"

#include "camera/detection/PrintedMarker.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace {

using namespace CameraDetection;

using Outline = QList<QPolygonF>;

// Used both for printing and, in all but the noise test and the spoiled scales, for searching. At
// 0.1 mm per pixel a 5 mm square is 50 pixels across, which is where the pixel numbers in the
// tables come from.
constexpr double kMmPerPixel = 0.1;

// One byte per pixel, the format the search works on; unusableInputFindsNothing has a row showing
// that a colour picture gives no match.
QImage paperPicture(int width, int height, int grey)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(QColor(grey, grey, grey));
    return picture;
}

// The first corner is repeated at the end because isClosed() compares the first and last points.
// Without the fifth point printMark would draw three sides as a line instead of filling the
// square.
QPolygonF closedSquare(double side)
{
    const double h = side / 2;
    return QPolygonF({{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}});
}

// An L as one open line, 5 mm up and 3.5 mm across, its box centred on (0, 0).
QPolygonF openL()
{
    return QPolygonF({{-1.75, -2.5}, {-1.75, 2.5}, {1.75, 2.5}});
}

// A polygon of 48 sides; the loop runs to 48 inclusive so that the last point comes round to the
// start.
QPolygonF closedCircle(double diameter)
{
    QPolygonF circle;
    for (int i = 0; i <= 48; ++i) {
        const double a = i * 2 * M_PI / 48;
        circle << QPointF(diameter / 2 * std::cos(a), diameter / 2 * std::sin(a));
    }
    // The sine of a full turn is not exactly 0 in floating point, so the first point is copied
    // over the last and closure does not hang on rounding.
    circle.last() = circle.first();
    return circle;
}

// The mark as a printer puts it on the sheet, seen by the camera: turned,
// at the camera's scale, its design point on pixel position at (in pixel
// indices, so half a pixel on for the painter). Closed outlines are filled,
// open lines drawn with the pen width the templates thicken them to.
void printMark(QImage &picture, const Outline &outline, const QPointF &designPoint, const QPointF &at,
               double degrees, int ink)
{
    // Painter transformations apply to the points in reverse order of the calls: the design point
    // is moved to the origin, the mark is turned about it, scaled to pixels and only then moved to
    // its place. Turning before the shift would swing the mark round the scene's origin instead.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(at + QPointF(0.5, 0.5));
    painter.scale(1 / kMmPerPixel, 1 / kMmPerPixel);
    painter.rotate(degrees);
    painter.translate(-designPoint);
    // The box spans all polygons, so every open line of a mark gets the same pen width. For the L,
    // 3.5 x 5 mm, that is 0.07 x 5 = 0.35 mm, or 3.5 pixels on the picture.
    QRectF bounds;
    for (const QPolygonF &polygon : outline)
        bounds |= polygon.boundingRect();
    const QColor colour(ink, ink, ink);
    for (const QPolygonF &polygon : outline) {
        if (polygon.isClosed()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPolygon(polygon);
        } else {
            painter.setPen(QPen(colour, 0.07 * std::max(bounds.width(), bounds.height()), Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(polygon);
        }
    }
}

// Covers whole pixels without smoothing or turning, so the block's edges lie exactly where the
// size and border tables need them.
void paintBlock(QImage &picture, const QRect &rect, int grey)
{
    QPainter painter(&picture);
    painter.fillRect(rect, QColor(grey, grey, grey));
}

// Other things on the sheet: dots of 2 to 3.5 mm, away from the marks.
void paintStrayDots(QImage &picture, const QVector<QPointF> &centres, int ink)
{
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(ink, ink, ink));
    for (int i = 0; i < centres.size(); ++i) {
        // The radius is in pixels and cycles through 10, 12.5, 15 and 17.5, so four dots give four
        // different sizes.
        const double r = 10 + 2.5 * (i % 4);
        painter.drawEllipse(centres[i], r, r);
    }
}

// Shorthand for a search over the whole picture with the design point at (0, 0). That is the
// centre of the box of closedSquare, openL and closedCircle, so the centre found is the middle of
// the mark.
MarkDetection matchWhole(const QImage &picture, const Outline &outline, int type = kDarkMarksOnly)
{
    return matchMarkerTemplate(picture, picture.rect(), outline, QPointF(0, 0), kMmPerPixel, kMmPerPixel, type,
                               true);
}

} // namespace

// Qt Test keeps table cells as QVariant, so a type of our own needs this before addColumn and
// QFETCH can use it. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Outline)

class TestPrintedMarker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name, which then runs once per row.
    void matchesTurnedMark_data();
    void matchesTurnedMark();
    void designPointNeedNotBeCentre();
    void templatesOfMarks_data();
    void templatesOfMarks();
    void markTooSmallToDrawFindsNothing();
    void candidateSizeGate_data();
    void candidateSizeGate();
    void markOnWindowBorderIsNeverMatched_data();
    void markOnWindowBorderIsNeverMatched();
    void piecesAreJoinedUpTo96Blobs_data();
    void piecesAreJoinedUpTo96Blobs();
    void oddPicturesAreSafe_data();
    void oddPicturesAreSafe();
    void unusableInputFindsNothing_data();
    void unusableInputFindsNothing();
};

// Ground and ink swap brightness in the light on dark row, and the type asked for changes with
// them. The last row prints a dark mark but looks for both kinds.
void TestPrintedMarker::matchesTurnedMark_data()
{
    QTest::addColumn<Outline>("outline");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("ground");
    QTest::addColumn<int>("ink");
    QTest::addColumn<int>("type");

    const Outline square{closedSquare(5)};
    const Outline ell{openL()};
    QTest::newRow("square 20°") << square << 20.0 << 225 << 40 << kDarkMarksOnly;
    QTest::newRow("square 37°") << square << 37.0 << 225 << 40 << kDarkMarksOnly;
    QTest::newRow("L 20°") << ell << 20.0 << 225 << 40 << kDarkMarksOnly;
    QTest::newRow("square 37°, light on dark") << square << 37.0 << 35 << 220 << kLightMarksOnly;
    QTest::newRow("L 20°, both looked for") << ell << 20.0 << 225 << 40 << kBothPolarities;
}

void TestPrintedMarker::matchesTurnedMark()
{
    // Name and type have to agree with the addColumn calls in the data slot; QFETCH aborts the
    // test when they do not.
    QFETCH(Outline, outline);
    QFETCH(double, degrees);
    QFETCH(int, ground);
    QFETCH(int, ink);
    QFETCH(int, type);

    QImage picture = paperPicture(320, 240, ground);
    // A place between pixels, so the centre has to come out right for a print that is not aligned
    // to the pixel grid.
    const QPointF at(171.3, 118.6);
    printMark(picture, outline, QPointF(0, 0), at, degrees, ink);
    // The dots have the mark's own ink, so brightness alone cannot tell them from it.
    paintStrayDots(picture, {{40, 40}, {280, 200}, {50, 190}, {270, 45}}, ink);

    const MarkDetection found = matchWhole(picture, outline, type);
    QCOMPARE(found.kind, int(MarkDetection::PrintedMarker));
    QVERIFY2(QLineF(found.centre, at).length() <= 1,
             qPrintable(QStringLiteral("centre %1, %2").arg(found.centre.x()).arg(found.centre.y())));
    QVERIFY(found.score <= 0.18 + 0.15);
    // QCOMPARE on doubles is relative, which leaves no room around zero: the radius has to be
    // exactly 0 for a printed marker.
    QCOMPARE(found.radius, 0.0);
}

void TestPrintedMarker::designPointNeedNotBeCentre()
{
    // The callers may ask for any design point: here the L's bend, with the
    // mark away from the scene's origin.
    const Outline ell{openL().translated(12, 30)};
    // The box centre of this L is (12, 30), 3.05 mm or about 30 pixels from the bend. With one
    // pixel allowed below, a search that returned the middle of the mark instead of the design
    // point would fail.
    const QPointF bend(10.25, 32.5);
    QImage picture = paperPicture(300, 240, 225);
    const QPointF at(120.4, 160.2);
    printMark(picture, ell, bend, at, 20, 40);
    const MarkDetection found = matchMarkerTemplate(picture, picture.rect(), ell, bend, kMmPerPixel, kMmPerPixel,
                                                    kDarkMarksOnly, false);
    QCOMPARE(found.kind, int(MarkDetection::PrintedMarker));
    QVERIFY2(QLineF(found.centre, at).length() <= 1,
             qPrintable(QStringLiteral("centre %1, %2").arg(found.centre.x()).arg(found.centre.y())));
}

void TestPrintedMarker::templatesOfMarks_data()
{
    QTest::addColumn<Outline>("outline");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("squareAlone");

    // Closed outlines give a filled and a stroked template per angle.
    QTest::newRow("5 mm square, 120-pixel window") << Outline{closedSquare(5)} << QSize(120, 120) << 144 << true;
    // An open line has no inside to fill, so there is one stroked template for each of the 72
    // angles. One closed outline in the mark is enough to bring the filled set back, as the next
    // row shows.
    QTest::newRow("open L") << Outline{openL()} << QSize(120, 120) << 72 << false;
    QTest::newRow("square and L") << Outline{closedSquare(5), openL()} << QSize(120, 120) << 144 << false;
    // 50 pixels across needs a window of at least 41 (50 x 0.82).
    QTest::newRow("window 40 pixels") << Outline{closedSquare(5)} << QSize(40, 40) << 0 << false;
    // Below the 6 pixels that templatesOfMarks demands of each side of a template.
    QTest::newRow("0.5 mm dot: 5 pixels") << Outline{closedCircle(0.5)} << QSize(120, 120) << 0 << false;
    // A single point has no extent, so there is nothing to draw at any angle.
    QTest::newRow("single point") << Outline{QPolygonF(QVector<QPointF>{QPointF(1, 1)})} << QSize(120, 120) << 0 << false;
}

void TestPrintedMarker::templatesOfMarks()
{
    QFETCH(Outline, outline);
    QFETCH(QSize, window);
    QFETCH(int, count);
    QFETCH(bool, squareAlone);

    const QVector<MarkTemplate> templates =
        buildMarkTemplates(outline, QPointF(0, 0), kMmPerPixel, kMmPerPixel, window);
    QCOMPARE(templates.size(), count);
    // Templates share one image size whatever the size of the mark; the real extent in picture
    // pixels is kept in rect. Rows that expect no template skip this loop.
    for (const MarkTemplate &shape : templates) {
        QCOMPARE(shape.image.size(), QSize(32, 32));
        QCOMPARE(shape.image.format(), QImage::Format_Grayscale8);
        QVERIFY(shape.rect.width() >= 6 && shape.rect.height() >= 6);
    }
    // These checks read the first two templates by position and hold only for a lone square, whose
    // filled template comes before the stroked one. The flag also keeps front() and at(1) away
    // from an empty list.
    if (squareAlone) {
        // The unturned filled square covers its whole template.
        QCOMPARE(templates.front().rect, QRectF(-25, -25, 50, 50));
        QCOMPARE(templates.front().image.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(templates.front().image.pixelColor(16, 16), QColor(Qt::white));
        // Its stroked twin is hollow.
        QCOMPARE(templates.at(1).image.pixelColor(16, 16), QColor(Qt::black));
    }
}

void TestPrintedMarker::markTooSmallToDrawFindsNothing()
{
    // A mark 5 pixels across at every angle gives no template, so even its
    // own print in the picture is not matched.
    const Outline dot{closedCircle(0.5)};
    QImage picture = paperPicture(200, 200, 225);
    printMark(picture, dot, QPointF(0, 0), QPointF(100, 100), 0, 30);
    // Carries the rule of the 0.5 mm row in templatesOfMarks_data through to the search itself.
    QCOMPARE(matchWhole(picture, dot).kind, int(MarkDetection::None));
}

void TestPrintedMarker::candidateSizeGate_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("found");

    // A 10 mm square is 100 pixels; the print is an unturned block.
    QTest::newRow("as designed") << 100 << true;
    // The accepted range reaches 18 % from the designed size: 118 of 100 pixels still matches and
    // 119 does not. On the small side 83 matches and 81 does not.
    QTest::newRow("18 % larger") << 118 << true;
    QTest::newRow("19 % larger") << 119 << false;
    QTest::newRow("17 % smaller") << 83 << true;
    QTest::newRow("19 % smaller") << 81 << false;
}

void TestPrintedMarker::candidateSizeGate()
{
    QFETCH(int, side);
    QFETCH(bool, found);

    QImage picture = paperPicture(300, 300, 225);
    // Even at 119 pixels the block ends at column 208 and row 198 of a 300-pixel picture, so only
    // its size decides, not the border rule.
    const QRect block(90, 80, side, side);
    paintBlock(picture, block, 40);
    const MarkDetection match = matchWhole(picture, {closedSquare(10)});
    QCOMPARE(match.kind, found ? int(MarkDetection::PrintedMarker) : int(MarkDetection::None));
    if (found) {
        // Half a pixel is taken off to get from edge coordinates to pixel indices. For a side of
        // 100 the columns are 90 to 189, the box centre is 140 and the centre in indices is 139.5.
        const QPointF blockCentre = QRectF(block).center() - QPointF(0.5, 0.5);
        QVERIFY2(QLineF(match.centre, blockCentre).length() <= 0.5,
                 qPrintable(QStringLiteral("centre %1, %2").arg(match.centre.x()).arg(match.centre.y())));
    }
}

void TestPrintedMarker::markOnWindowBorderIsNeverMatched_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("found");

    // The square is 50 pixels across; its box reaches 25 pixels from at.
    const QRect window(100, 60, 200, 160);
    // The window covers columns 100 to 299 and rows 60 to 219. A mark at x = 126 starts in column
    // 101 and is found; at 125 it starts in column 100, touches the border and is refused, since
    // it might go on outside. At y = 195 its last row is 219, the window's last.
    QTest::newRow("inside the window") << QPointF(200, 140) << window << true;
    QTest::newRow("one pixel clear of the left border") << QPointF(126, 140) << window << true;
    QTest::newRow("on the window's left border") << QPointF(125, 140) << window << false;
    QTest::newRow("across the window's top border") << QPointF(200, 70) << window << false;
    QTest::newRow("on the window's bottom border") << QPointF(200, 195) << window << false;
    // The print fills columns 350 to 399 and the picture ends at 399, though the window runs on to
    // 499. The picture's edge therefore counts as a border too.
    QTest::newRow("window beyond the picture, mark on the picture's edge")
        << QPointF(375, 140) << QRect(200, 0, 300, 300) << false;
}

void TestPrintedMarker::markOnWindowBorderIsNeverMatched()
{
    QFETCH(QPointF, at);
    QFETCH(QRect, window);
    QFETCH(bool, found);

    QImage picture = paperPicture(400, 300, 225);
    const QRect block(int(at.x()) - 25, int(at.y()) - 25, 50, 50);
    paintBlock(picture, block, 40);
    const MarkDetection match = matchMarkerTemplate(picture, window, {closedSquare(5)}, QPointF(0, 0), kMmPerPixel,
                                                    kMmPerPixel, kDarkMarksOnly, true);
    QCOMPARE(match.kind, found ? int(MarkDetection::PrintedMarker) : int(MarkDetection::None));
}

void TestPrintedMarker::piecesAreJoinedUpTo96Blobs_data()
{
    QTest::addColumn<int>("strayBlobs");
    QTest::addColumn<bool>("found");

    // The mark comes in two halves, so it is only found as their union.
    QTest::newRow("2 blobs") << 0 << true;
    QTest::newRow("96 blobs") << 94 << true;
    QTest::newRow("97 blobs") << 95 << false;
}

void TestPrintedMarker::piecesAreJoinedUpTo96Blobs()
{
    QFETCH(int, strayBlobs);
    QFETCH(bool, found);

    // Each half is at most 25 pixels high, far below the 41 that a 50-pixel mark needs, so neither
    // passes for the square alone.
    QImage picture = paperPicture(420, 320, 225);
    // A 5 mm square with a one-pixel line of paper across it.
    paintBlock(picture, QRect(180, 200, 50, 24), 40);
    paintBlock(picture, QRect(180, 225, 50, 25), 40);
    // Specks of 3 x 3 pixels, each a blob of its own, in rows above the mark.
    for (int i = 0; i < strayBlobs; ++i)
        paintBlock(picture, QRect(12 + 20 * (i % 19), 12 + 20 * (i / 19), 3, 3), 40);

    // The two halves count as blobs as well: 94 specks make 96 and the mark is still found, 95
    // make 97 and it is not.
    const MarkDetection match = matchWhole(picture, {closedSquare(5)});
    QCOMPARE(match.kind, found ? int(MarkDetection::PrintedMarker) : int(MarkDetection::None));
    // The union covers columns 180 to 229 and rows 200 to 249, so its centre in pixel indices is
    // (204.5, 224.5).
    if (found)
        QVERIFY(QLineF(match.centre, QPointF(204.5, 224.5)).length() <= 1);
}

void TestPrintedMarker::oddPicturesAreSafe_data()
{
    QTest::addColumn<QSize>("size");

    // Widths of 5 and 333 are no multiple of 4, so the rows of the picture carry padding bytes
    // that do not belong to it.
    QTest::newRow("1 x 1") << QSize(1, 1);
    QTest::newRow("5 x 400") << QSize(5, 400);
    QTest::newRow("333 x 97") << QSize(333, 97);
}

void TestPrintedMarker::oddPicturesAreSafe()
{
    QFETCH(QSize, size);

    // Any picture from the camera is read within its bounds, in both passes.
    QImage picture = paperPicture(size.width(), size.height(), 128);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(23);
    for (int y = 0; y < picture.height(); ++y) {
        // Each row is fetched with scanLine because QImage aligns rows to 4 bytes; running on from
        // one row to the next would write into the padding.
        uchar *row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            row[x] = uchar(random.bounded(256));
    }
    // With the unequal scales used below, the 1 mm square is 5 x 4 pixels and the L 17.5 x 20.
    const Outline shapes{closedSquare(1), openL()};
    for (const QRect &window : {picture.rect(), QRect(-10, -10, 30, 30), QRect(0, 0, 1, 1)}) {
        const MarkDetection found =
            matchMarkerTemplate(picture, window, shapes, QPointF(0, 0), 0.2, 0.25, kBothPolarities, true);
        // Noise may happen to look like a mark, so either kind is accepted; what counts is that
        // the search comes back with a valid one.
        QVERIFY(found.kind == MarkDetection::None || found.kind == MarkDetection::PrintedMarker);
    }
}

void TestPrintedMarker::unusableInputFindsNothing_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<Outline>("outline");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");

    // The picture holds a proper print of the square and each row spoils one argument, so finding
    // nothing is put down to that argument and not to an empty sheet.
    QImage picture = paperPicture(200, 200, 225);
    printMark(picture, {closedSquare(5)}, QPointF(0, 0), QPointF(100, 100), 0, 40);
    const Outline square{closedSquare(5)};
    QTest::newRow("colour picture") << picture.convertToFormat(QImage::Format_RGB32) << picture.rect() << square
                                    << kMmPerPixel << kMmPerPixel;
    QTest::newRow("null picture") << QImage() << picture.rect() << square << kMmPerPixel << kMmPerPixel;
    QTest::newRow("window outside") << picture << QRect(300, 0, 100, 100) << square << kMmPerPixel << kMmPerPixel;
    QTest::newRow("no outline") << picture << picture.rect() << Outline() << kMmPerPixel << kMmPerPixel;
    QTest::newRow("outline of one point") << picture << picture.rect() << Outline{QPolygonF(QVector<QPointF>{QPointF(0, 0)})}
                                          << kMmPerPixel << kMmPerPixel;
    QTest::newRow("no scale across") << picture << picture.rect() << square << 0.0 << kMmPerPixel;
    QTest::newRow("negative scale down") << picture << picture.rect() << square << kMmPerPixel << -0.1;
    // Comparisons with NaN are false, so a plain test for scale <= 0 would let this value through.
    QTest::newRow("scale not a number") << picture << picture.rect() << square << std::nan("") << kMmPerPixel;
}

void TestPrintedMarker::unusableInputFindsNothing()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, window);
    QFETCH(Outline, outline);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);

    const MarkDetection match =
        matchMarkerTemplate(picture, window, outline, QPointF(0, 0), scaleX, scaleY, kBothPolarities, true);
    // Besides the kind, centre and score have to be at zero, so a caller sees no half-filled
    // result.
    QCOMPARE(match.kind, int(MarkDetection::None));
    QCOMPARE(match.centre, QPointF());
    QCOMPARE(match.score, 0.0);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included here, below the
// definition it needs.
INKVANE_TEST_MAIN(TestPrintedMarker)
#include "tst_printedmarker.moc"
