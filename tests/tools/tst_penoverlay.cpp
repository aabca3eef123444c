// What the pen's overlay draws, in device pixels, and the pen's cursors.

#include "common/TestMain.h"
#include "tools/PenCursor.h"
#include "tools/PenOverlay.h"
#include "tools/PenTestSupport.h"

#include <QCursor>
#include <QPainter>

namespace {

// Mid grey, so that white fills stand out from it as clearly as the coloured lines do.
const QColor background(128, 128, 128);
// These two must match the colours the overlay paints with, because colourBox() finds its marks by
// them.
const QColor accent(0x16, 0x88, 0xee);
const QColor guide(0xf2, 0x35, 0x7a);

// Compares red, green and blue one by one, with the tolerance included; alpha is ignored.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The overlay alone on a grey picture, scene point `anchor` landing on the
// centre of pixel (100, 100).
QImage renderOverlay(PenTool *pen, double zoom, const QPointF &anchor)
{
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // Moves in pixels first and scales afterwards, so the zoom does not stretch the offset. With
    // zoom 4 and anchor (10, 10) the offset is 60.5, and 10 * 4 + 60.5 = 100.5, the middle of
    // pixel 100. Callers pass the same zoom as their PenScene.
    painter.translate(100.5 - anchor.x() * zoom, 100.5 - anchor.y() * zoom);
    painter.scale(zoom, zoom);
    pen->overlay()->paint(&painter, nullptr, nullptr);
    // The painter has to let go of the image before it is handed out and read.
    painter.end();
    return image;
}

// The bounding box of the pixels of one colour within 30 px of (100, 100).
QRect colourBox(const QImage &image, const QColor &colour, int tolerance)
{
    // Stays null when no pixel matches, which is how a test checks that a mark is absent.
    QRect box;
    for (int y = 70; y < 130; ++y) {
        for (int x = 70; x < 130; ++x) {
            if (near(image.pixelColor(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool isBackground(const QImage &image, int x, int y)
{
    return near(image.pixelColor(x, y), background, 2);
}

} // namespace

// The tests drive the pen with a simulated pointer, then read single pixels of the overlay painted
// without any items. What the path items draw themselves therefore never shows in these pictures.
class TestPenOverlay : public QObject
{
    Q_OBJECT

private slots:
    void nodeSquaresKeepTheirPixelSize_data();
    void nodeSquaresKeepTheirPixelSize();
    void theClosingRingShowsTheHover();
    void theSnapMarkFollowsShapeSnapsOnly();
    void theShapeBeingDrawnIsTheOverlaysUntilItIsAnItem();
    void cursorSizesAndHotSpots_data();
    void cursorSizesAndHotSpots();
    void cursorsByHoverState_data();
    void cursorsByHoverState();
    void cursorsAreDrawnOnce();
};

// The same pixel sizes are expected at both zooms; a square that scaled with the scene could not
// pass the two rows.
void TestPenOverlay::nodeSquaresKeepTheirPixelSize_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("3 px/mm") << 3.0;
    QTest::newRow("7.5 px/mm") << 7.5;
}

void TestPenOverlay::nodeSquaresKeepTheirPixelSize()
{
    QFETCH(double, zoom);
    PenScene s(zoom);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{10, 10}, {10, 40}}));
    QVERIFY(s.pen()->beginEditing(item));
    s.pointer.click(QPointF(10, 10));
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{0});
    // Takes the pointer far away, so that no hover mark is mixed into the picture.
    s.pointer.move(QPointF(200, 200));

    const QImage image = renderOverlay(s.pen(), zoom, QPointF(10, 10));
    // Seven pixels from 97 to 103, centred on pixel 100.
    QCOMPARE(colourBox(image, accent, 10), QRect(97, 97, 7, 7));
    // The unselected node is white inside its accent outline.
    const QPoint other(100, 100 + qRound(30 * zoom));
    QCOMPARE(image.pixelColor(other), QColor(Qt::white));
    // Ink at 4 px and background at 6 px bound the square's half width, whatever the zoom.
    QVERIFY(!isBackground(image, other.x() + 4, other.y()));
    QVERIFY(isBackground(image, other.x() + 6, other.y()));
}

void TestPenOverlay::theClosingRingShowsTheHover()
{
    PenScene s(4.0);
    s.startDrawing();
    for (const QPointF &p : {QPointF(10, 10), QPointF(40, 10), QPointF(40, 40)})
        s.pointer.click(p);
    int target = -1;
    // After three nodes the path can be closed, and the node to close on is the first one.
    QVERIFY(s.pen()->closingTarget(&target));
    QCOMPARE(target, 0);

    s.pointer.move(QPointF(10, 10));
    QCOMPARE(s.pen()->hoverNode(), 0);
    QImage image = renderOverlay(s.pen(), 4.0, QPointF(10, 10));
    // 20 px across with a 2 px pen, filled inside.
    QVERIFY(!isBackground(image, 100 + 6, 100));
    QVERIFY(!isBackground(image, 100 + 10, 100));
    QVERIFY(isBackground(image, 100 + 12, 100));
    QVERIFY(!isBackground(image, 100 - 10, 100));

    // Away from the start node the ring shrinks to a radius of 7 px and loses its fill. The probes
    // lie along the first segment, which leaves no ink because the overlay does not draw finished
    // segments.
    s.pointer.move(QPointF(25, 70));
    QCOMPARE(s.pen()->hoverNode(), -1);
    image = renderOverlay(s.pen(), 4.0, QPointF(10, 10));
    // 14 px across, not filled.
    QVERIFY(isBackground(image, 100 + 5, 100));
    QVERIFY(!isBackground(image, 100 + 7, 100));
    QVERIFY(isBackground(image, 100 + 9, 100));
}

void TestPenOverlay::theSnapMarkFollowsShapeSnapsOnly()
{
    PenScene s(4.0);
    addNetworkItem(s.scene, polylineNetwork({{0, 60}, {60, 60}, {60, 0}}));
    s.startDrawing();
    // Grid snapping is on for both halves of the test, so the second half shows that a grid snap
    // alone brings up no mark.
    s.pen()->setGridSnapping(true);

    // Off by 0.5 and 0.4 mm, which is 2 px or less at this zoom, so the corner of the path catches
    // the pointer.
    s.pointer.move(QPointF(60.5, 60.4));
    QVERIFY(s.pen()->isSnapTargetShown());
    QCOMPARE(s.pen()->snapTarget(), QPointF(60, 60));
    QImage image = renderOverlay(s.pen(), 4.0, QPointF(60, 60));
    // A cross of 8 px arms through the mark.
    const QRect cross = colourBox(image, guide, 40);
    QVERIFY(!cross.isNull());
    QCOMPARE(cross.center(), QPoint(100, 100));
    QVERIFY(cross.width() >= 7 && cross.width() <= 10);

    // Near a grid crossing, away from every shape.
    s.pointer.move(QPointF(20.3, 19.8));
    QVERIFY(!s.pen()->isSnapTargetShown());
    QVERIFY(s.pen()->guides().isEmpty());
    // Anchored on the grid crossing, where a mark would be if there were one.
    image = renderOverlay(s.pen(), 4.0, QPointF(20, 20));
    QVERIFY(colourBox(image, guide, 40).isNull());
}

void TestPenOverlay::theShapeBeingDrawnIsTheOverlaysUntilItIsAnItem()
{
    PenScene s(4.0);
    s.startDrawing();
    s.pointer.click(QPointF(10, 10));
    s.pointer.move(QPointF(30, 12));
    // Counts inked pixels in a window along the line from (10, 10) to (30, 12), which runs from
    // pixel (100, 100) to (180, 108). The window starts beyond the first node's square and stops
    // short of the second node.
    const auto inkBetween = [](const QImage &image) {
        int inked = 0;
        for (int y = 98; y < 111; ++y) {
            for (int x = 106; x < 170; ++x)
                inked += !isBackground(image, x, y);
        }
        return inked;
    };
    // The rubber band to the pointer, before any segment exists.
    QVERIFY(inkBetween(renderOverlay(s.pen(), 4.0, QPointF(10, 10))) > 20);

    // The second click makes the first segment, and with it the item that draws it.
    s.pointer.click(QPointF(30, 12));
    QVERIFY(s.pen()->item());
    // Straight down from the last node, so the new rubber band runs along x = 180, outside the
    // counted window.
    s.pointer.move(QPointF(30, 60));
    // The segment is the item's to draw now.
    QCOMPARE(inkBetween(renderOverlay(s.pen(), 4.0, QPointF(10, 10))), 0);
}

void TestPenOverlay::cursorSizesAndHotSpots_data()
{
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("badge");
    QTest::addColumn<QPoint>("hotSpot");
    // A badge of 0 stands for none, as in the last row.
    QTest::newRow("pen with asterisk") << 0 << 1 << QPoint(1, 1);
    QTest::newRow("arrow with square") << 1 << 8 << QPoint(1, 1);
    QTest::newRow("paint bucket") << 2 << 0 << QPoint(4, 24);
}

void TestPenOverlay::cursorSizesAndHotSpots()
{
    QFETCH(int, glyph);
    QFETCH(int, badge);
    QFETCH(QPoint, hotSpot);
    const QCursor cursor = penCursor(glyph, badge);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
    QCOMPARE(cursor.hotSpot(), hotSpot);
    const QImage image = cursor.pixmap().toImage();
    // Transparent round the drawing, which starts at the hot spot's corner.
    QCOMPARE(qAlpha(image.pixel(31, 0)), 0);
    // The pixel that does the pointing must be part of the drawing, or the cursor would seem to
    // click beside itself.
    QVERIFY(qAlpha(image.pixel(hotSpot)) > 0);
    // The badge sits at the lower right.
    const bool badged = badge != 0;
    QCOMPARE(qAlpha(image.pixel(27, 23)) > 0, badged);
}

// Some points return under several modes, so the mode decides as much as the place: (20, 20) gives
// state 1, 11 or 10, and (20, 0) gives 6 or 9. A glyph of -1 means that the ordinary arrow is
// expected.
void TestPenOverlay::cursorsByHoverState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("badge");
    QTest::newRow("start path") << int(PenMode::Pen) << QPointF(20, 20) << 1 << 0 << 1;
    QTest::newRow("continue from") << int(PenMode::Pen) << QPointF(0, 0) << 5 << 0 << 6;
    QTest::newRow("add on segment") << int(PenMode::Pen) << QPointF(20, 0) << 6 << 0 << 3;
    QTest::newRow("move target") << int(PenMode::Move) << QPointF(40, 0) << 8 << 1 << 8;
    QTest::newRow("plain") << int(PenMode::Move) << QPointF(20, 20) << 11 << -1 << -1;
    QTest::newRow("bend segment") << int(PenMode::Bend) << QPointF(20, 0) << 9 << 1 << 7;
    QTest::newRow("convert node") << int(PenMode::Bend) << QPointF(40, 0) << 7 << 1 << 4;
    QTest::newRow("fill area") << int(PenMode::Fill) << QPointF(20, 20) << 10 << 2 << 0;
}

void TestPenOverlay::cursorsByHoverState()
{
    QFETCH(int, mode);
    QFETCH(QPointF, pointer);
    QFETCH(int, state);
    QFETCH(int, glyph);
    QFETCH(int, badge);
    PenScene s(3.0);
    // An open path with a corner at (40, 0). Its end (0, 0) can be continued, (20, 0) is halfway
    // along a segment and (20, 20) touches no line.
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}, {40, 40}}));
    QVERIFY(s.pen()->beginEditing(item));
    // Set before the pointer moves, so that the move is judged in the mode under test.
    s.pen()->setMode(mode);
    s.pointer.move(pointer);
    QCOMPARE(s.pen()->hoverState(), state);
    const QCursor cursor = s.pen()->cursor();
    if (glyph < 0) {
        QCOMPARE(cursor.shape(), Qt::ArrowCursor);
    } else {
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        // Equal keys mean the same pixmap, not just one that looks alike. This works because
        // penCursor() hands out the same drawing again, which cursorsAreDrawnOnce() checks.
        QCOMPARE(cursor.pixmap().cacheKey(), penCursor(glyph, badge).pixmap().cacheKey());
    }
}

void TestPenOverlay::cursorsAreDrawnOnce()
{
    // A newly drawn pixmap gets a new key even if its picture is the same, so an equal key on the
    // second call proves that the first drawing was kept.
    const qint64 first = penCursor(0, 2).pixmap().cacheKey();
    QCOMPARE(penCursor(0, 2).pixmap().cacheKey(), first);
    QVERIFY(penCursor(0, 3).pixmap().cacheKey() != first);
    // An idle pen in its first mode shows the pen with the asterisk.
    PenScene s;
    // The pointer has not moved and no path is being edited, so this is the state before any
    // hover.
    QCOMPARE(s.pen()->hoverState(), 0);
    QCOMPARE(s.pen()->cursor().pixmap().cacheKey(), penCursor(0, 1).pixmap().cacheKey());
    s.pen()->setMode(PenMode::Move);
    QCOMPARE(s.pen()->cursor().shape(), Qt::ArrowCursor);
}

INKVANE_TEST_MAIN(TestPenOverlay)
#include "tst_penoverlay.moc"
