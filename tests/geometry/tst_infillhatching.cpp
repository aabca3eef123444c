/*
 * Checks how contours are turned into horizontal hatch lines by two separate routes:
 * getInfillLines(), which returns crossing points per scan row, and the Layer2D code, which yields
 * Line3D segments through infillLayer() or hatchPolygons3D(). Tests of the first route also follow
 * its warnings and a per-thread count of removed close pairs, which has to be reset before it is
 * read. Tests of the second route capture standard output, because part of its observable result
 * is printed there. An expected log message is announced before the call that emits it.
 */
#include "common/GeometryStdoutCapture.h"
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/InfillHatching.h"
#include "geometry/Layer2D.h"

#include <QThread>

#include <limits>

namespace {

// Repeats the first corner at the end; the scan relies on closed contours, as
// openContourRowsDropped() shows.
QPolygonF rectangle(double left, double top, double width, double height)
{
    return poly({QPointF(left, top), QPointF(left + width, top), QPointF(left + width, top + height),
                 QPointF(left, top + height), QPointF(left, top)});
}

QList<double> xsOf(const QList<QPointF> &row)
{
    QList<double> xs;
    for (const QPointF &p : row)
        xs.append(p.x());
    return xs;
}

} // namespace

class TestInfillHatching : public QObject
{
    Q_OBJECT
private slots:
    void emptyContours();
    void zeroHeightGivesOneRow();
    void squareRows();
    void openContourRowsDropped();
    void rowRepairedBesideTheRow();
    void closePairs_data();
    void closePairs();
    void counterIsPerThread();
    void absurdRowCountRefused_data();
    void absurdRowCountRefused();
    void nonFiniteContourLeftOut();
    void layerSpacingZero();
    void layerTooFewLines();
    void layerSquare();
    void layerMergesAndDropsTinySegments();
};

void TestInfillHatching::emptyContours()
{
    const QList<QList<QPointF>> rows = getInfillLines({}, 2, QRectF(0, 0, 10, 9));
    // 9 / 2 is 4.5, which counts as 5 steps, plus one for the starting row. Rows without crossings
    // stay in the list as empty entries, so an index still tells the height.
    QCOMPARE(rows.size(), 6);
    for (const QList<QPointF> &row : rows)
        QVERIFY(row.isEmpty());
}

void TestInfillHatching::zeroHeightGivesOneRow()
{
    const QList<QList<QPointF>> rows = getInfillLines({rectangle(0, -5, 10, 10)}, 1, QRectF(0, 0, 20, 0));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).size(), 2);
    QCOMPARE(rows.at(0).at(0), QPointF(0, 0));
    QCOMPARE(rows.at(0).at(1), QPointF(10, 0));
}

void TestInfillHatching::squareRows()
{
    resetDroppedScanRows();
    // Row 10 lies on the upper edge yet has two crossings, unlike row 0. A nudge upwards lifts the
    // corners at y = 10 off the row, so the two side edges now pass through it.
    const QList<QList<QPointF>> rows = getInfillLines({rectangle(0, 0, 10, 10)}, 1, QRectF(0, 0, 10, 10));
    QCOMPARE(rows.size(), 11);
    // The corners on row 0 are nudged to y = 0.01, so nothing crosses it.
    QVERIFY(rows.at(0).isEmpty());
    for (int j = 1; j <= 10; ++j) {
        QCOMPARE(rows.at(j).size(), 2);
        QCOMPARE(rows.at(j).at(0), QPointF(0, j));
        QCOMPARE(rows.at(j).at(1), QPointF(10, j));
    }
    QCOMPARE(droppedScanRows(), 0);
}

void TestInfillHatching::openContourRowsDropped()
{
    resetDroppedScanRows();
    // The left edge, from (0, 10) back to (0, 0), is missing. A row between the horizontal edges
    // meets just the right edge, and one crossing cannot be paired into a stretch.
    const QPolygonF open = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)});
    QTest::ignoreMessage(QtWarningMsg, "getInfillLines(): dropped 9 of 11 scan rows with an odd crossing count -- "
                                       "fill contour is probably not closed");
    const QList<QList<QPointF>> rows = getInfillLines({open}, 1, QRectF(0, 0, 10, 10));
    QCOMPARE(rows.size(), 11);
    for (const QList<QPointF> &row : rows)
        QVERIFY(row.isEmpty());
    // Odd rows are reported in the warning only, never in the close-pair count.
    QCOMPARE(droppedScanRows(), 0);
}

void TestInfillHatching::rowRepairedBesideTheRow()
{
    // The scan segment ends at the bounds, short of the contour's right edge:
    // one crossing on the row, two when rescanned 0.003 below it.
    const QList<QList<QPointF>> rows = getInfillLines({rectangle(0, 0, 10, 10)}, 5, QRectF(0, 0, 5, 10));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1).size(), 2);
    // The repaired row keeps the height at which it was rescanned, 5.003 instead of 5. Its second
    // point lies at x = 10 although the bounds end at 5, so crossings are not cut off at the
    // bounds.
    QCOMPARE(rows.at(1).at(0), QPointF(0, 5.003));
    QCOMPARE(rows.at(1).at(1), QPointF(10, 5.003));
}

void TestInfillHatching::closePairs_data()
{
    QTest::addColumn<QList<QPolygonF>>("contours");
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<int>("removedPairs");
    // Two crossings 0.02 apart are removed as a pair and counted once, while 0.03 apart is wide
    // enough to stay.
    QTest::newRow("0.02 apart") << QList<QPolygonF>{rectangle(5, 0, 0.02, 4)} << QList<double>{} << 1;
    QTest::newRow("0.03 apart") << QList<QPolygonF>{rectangle(0, 0, 0.03, 4)} << QList<double>{0, 0.03} << 0;
    // The crossings are 0, 10, 10.02 and 20. Removing the close pair in the middle joins both
    // stretches into one from 0 to 20, and the number of crossings stays even.
    QTest::newRow("stretches merge") << QList<QPolygonF>{rectangle(0, 0, 10, 4), rectangle(10.02, 0, 9.98, 4)}
                                     << QList<double>{0, 20} << 1;
}

void TestInfillHatching::closePairs()
{
    QFETCH(QList<QPolygonF>, contours);
    QFETCH(QList<double>, xs);
    QFETCH(int, removedPairs);
    resetDroppedScanRows();
    // One row at y = 2, through the middle of every contour.
    const QList<QList<QPointF>> rows = getInfillLines(contours, 1, QRectF(0, 2, 30, 0));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(xsOf(rows.at(0)), xs);
    QCOMPARE(droppedScanRows(), removedPairs);
}

void TestInfillHatching::counterIsPerThread()
{
    resetDroppedScanRows();
    // Starts at -1 so that a worker that never stored its count cannot be mistaken for one that
    // counted nothing.
    int otherThreadCount = -1;
    QThread *worker = QThread::create([&otherThreadCount] {
        resetDroppedScanRows();
        for (int i = 0; i < 3; ++i)
            getInfillLines({rectangle(5, 0, 0.02, 4)}, 1, QRectF(0, 2, 30, 0));
        otherThreadCount = droppedScanRows();
    });
    worker->start();
    // Waiting comes before both the delete and the read of otherThreadCount: the worker writes
    // that variable through a reference to this stack frame.
    QVERIFY(worker->wait(60000));
    delete worker;
    QCOMPARE(otherThreadCount, 3);
    // The worker removed three pairs after this thread's reset. A counter shared between threads
    // would show 3 here.
    QCOMPARE(droppedScanRows(), 0);
    getInfillLines({rectangle(5, 0, 0.02, 4)}, 1, QRectF(0, 2, 30, 0));
    QCOMPARE(droppedScanRows(), 1);
}

void TestInfillHatching::absurdRowCountRefused_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("height");
    QTest::newRow("spacing 0") << 0.0 << 10.0;
    QTest::newRow("spacing NaN") << std::numeric_limits<double>::quiet_NaN() << 10.0;
    QTest::newRow("1e11 rows") << 1e-9 << 100.0;
    // 0 / 0 is NaN, and comparisons with NaN are false, so a plain "too many rows" test would miss
    // it; the spacing NaN row is similar.
    QTest::newRow("0 / 0") << 0.0 << 0.0;
}

void TestInfillHatching::absurdRowCountRefused()
{
    QFETCH(double, spacing);
    QFETCH(double, height);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^getInfillLines\\(\\): refused"));
    // A refusal returns no rows at all, which differs from the list of empty rows that valid
    // bounds without contours give. The expected warning is part of the check: the test fails if
    // it does not appear.
    QVERIFY(getInfillLines({rectangle(0, 0, 10, 10)}, spacing, QRectF(0, 0, 10, height)).isEmpty());
}

void TestInfillHatching::nonFiniteContourLeftOut()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::ignoreMessage(QtWarningMsg, "getInfillLines(): left out 1 contours with non-finite coordinates");
    const QList<QList<QPointF>> rows = getInfillLines(
        {poly({QPointF(1, 1), QPointF(nan, 5), QPointF(3, 8), QPointF(1, 1)}), rectangle(0, 0, 10, 10)}, 5,
        QRectF(0, 0, 10, 10));
    QCOMPARE(rows.size(), 3);
    // One bad contour does not spoil the others: the row at y = 5 still crosses the rectangle at 0
    // and 10, with nothing left from the contour holding the NaN.
    QCOMPARE(xsOf(rows.at(1)), (QList<double>{0, 10}));
}

void TestInfillHatching::layerSpacingZero()
{
    Layer2D layer;
    layer.polygons = {makePolygon3D(rectangle(0, 0, 10, 10))};
    GeometryStdoutCapture capture;
    layer.infillLayer(0);
    // With spacing 0 the layer returns before it prints anything, so even the "lines:" text is
    // absent.
    QCOMPARE(capture.finish(), QByteArray());
    QVERIFY(layer.rows.isEmpty() && layer.infillLines.isEmpty());
}

void TestInfillHatching::layerTooFewLines()
{
    GeometryStdoutCapture capture;
    // Going to (5, 5) and back makes two edges, too few to enclose an area. The edge count is
    // still printed before the function gives up.
    const QList<QList<Line3D>> rows =
        hatchPolygons3D({makePolygon3D(poly({QPointF(0, 0), QPointF(5, 5), QPointF(0, 0)}))}, 1);
    QCOMPARE(capture.finish(), QByteArray("lines: 2\t"));
    QVERIFY(rows.isEmpty());
}

void TestInfillHatching::layerSquare()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Layer2D::infillLayer \\d+ \\d+ \\d+$"));
    Layer2D layer;
    layer.scale = 10;
    layer.polygons = {makePolygon3D(rectangle(0, 0, 10, 10))};
    GeometryStdoutCapture capture;
    layer.infillLayer(1);
    // Row 0 holds the bottom edge's stand-in point (1e20, …), which sorts
    // last and leaves an odd count.
    QCOMPARE(capture.finish(), QByteArray("lines: 4\tTODO\nthis->infillLines 10\n"));
    QCOMPARE(layer.lowY, 0.0);
    // highY is in scaled units, 10 * 10 = 100, whereas the segments checked below are back in the
    // polygon's own units, with x from 0 to 10 and rows 1 apart.
    QCOMPARE(layer.highY, 100.0);
    QCOMPARE(layer.rows.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(layer.rows.at(i).size(), 1);
        QCOMPARE(layer.rows.at(i).at(0).start.x, 0.0);
        QCOMPARE(layer.rows.at(i).at(0).end.x, 10.0);
        QCOMPARE(layer.rows.at(i).at(0).start.y, double(i));
    }
    // infillLines accumulates over runs; rows are rebuilt.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Layer2D::infillLayer"));
    GeometryStdoutCapture again;
    layer.infillLayer(1);
    again.finish();
    // The second run adds its 10 lines to the 10 already there. A caller that reuses a layer must
    // expect infillLines to grow, while rows holds the latest run.
    QCOMPARE(layer.infillLines.size(), 20);
    QCOMPARE(layer.rows.size(), 10);
}

void TestInfillHatching::layerMergesAndDropsTinySegments()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Layer2D::infillLayer"));
    GeometryStdoutCapture capture;
    // Two squares 0.02 apart merge into one hatch segment per row; a sliver
    // 0.02 wide gives segments too short to keep.
    const QList<QList<Line3D>> rows = hatchPolygons3D(
        {makePolygon3D(rectangle(0, 0, 4, 4)), makePolygon3D(rectangle(4.02, 0, 4, 4)),
         makePolygon3D(rectangle(20, 0, 0.02, 4))},
        1);
    capture.finish();
    // Without this check an empty result would skip the loop and pass.
    QVERIFY(!rows.isEmpty());
    for (const QList<Line3D> &row : rows) {
        // One segment per row shows both effects at once: the squares give 0 to 8.02 in one piece
        // across the gap from 4 to 4.02, and the sliver at x = 20 adds nothing.
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.at(0).start.x, 0.0);
        QCOMPARE(row.at(0).end.x, 8.02);
    }
}

INKVANE_TEST_MAIN(TestInfillHatching)
#include "tst_infillhatching.moc"
