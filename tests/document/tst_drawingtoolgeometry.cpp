/*
 * Table-driven checks of the free functions that serve the canvas drawing tools: which mode
 * numbers draw a shape, which shape kind such a mode yields, and where the end point of a drag
 * lands when it is constrained. The data slots supply rows that Qt Test feeds one at a time to the
 * slot of the same name. No state is shared, so rows may be added in any order.
 */
#include "common/TestMain.h"

#include "document/DrawingToolGeometry.h"

#include <cmath>

class TestDrawingToolGeometry : public QObject
{
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void snap_data();
    void snap();
};

void TestDrawingToolGeometry::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("shape");
    QTest::addColumn<int>("kind");

    QTest::newRow("select") << 0 << false << 0;
    // Kind 0 is the line's, yet modes that draw no shape give 0 as well. The kind means something
    // only once isShapeDrawingMode() has said true.
    QTest::newRow("line") << 1 << true << 0;
    QTest::newRow("rectangle") << 2 << true << 1;
    QTest::newRow("ellipse") << 3 << true << 2;
    QTest::newRow("polygon") << 4 << true << 3;
    QTest::newRow("pen tool") << 5 << false << 0;
    QTest::newRow("text") << 6 << false << 0;
    QTest::newRow("corner radius") << 7 << false << 0;
    QTest::newRow("eraser") << 8 << false << 0;
    QTest::newRow("crop") << 9 << false << 0;
    QTest::newRow("freehand") << 10 << true << 4;
    QTest::newRow("unknown") << 11 << false << 0;
}

void TestDrawingToolGeometry::modes()
{
    QFETCH(int, mode);
    QFETCH(bool, shape);
    QFETCH(int, kind);
    QCOMPARE(isShapeDrawingMode(mode), shape);
    QCOMPARE(shapeKindForDrawingMode(mode), kind);
}

void TestDrawingToolGeometry::snap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("snapped");

    // The offset (10, 9) is sqrt(181), about 13.45 long. Snapping turns it onto the diagonal and
    // keeps that length, so x and y are both 13.45 / sqrt(2), about 9.51.
    const double l109 = std::hypot(10.0, 9.0) / std::sqrt(2.0);
    QTest::newRow("line flattens") << 1 << QPointF(0, 0) << QPointF(10, 1) << QPointF(std::hypot(10.0, 1.0), 0);
    QTest::newRow("line on the diagonal") << 1 << QPointF(0, 0) << QPointF(10, 9) << QPointF(l109, l109);
    QTest::newRow("polygon from an offset start") << 4 << QPointF(5, 5) << QPointF(4, 15) << QPointF(5, 5 + std::hypot(1.0, 10.0));
    QTest::newRow("line at the start") << 1 << QPointF(2, 2) << QPointF(2, 2) << QPointF(2, 2);
    // The longer side wins and each axis keeps its own sign: (-3, 8) grows to (-8, 8). In the next
    // row the offset from (1, 1) is (6, -2), so the corner goes to (1 + 6, 1 - 6) = (7, -5).
    QTest::newRow("rectangle becomes a square") << 2 << QPointF(0, 0) << QPointF(-3, 8) << QPointF(-8, 8);
    QTest::newRow("rectangle up and right") << 2 << QPointF(1, 1) << QPointF(7, -1) << QPointF(7, -5);
    QTest::newRow("ellipse unchanged") << 3 << QPointF(0, 0) << QPointF(10, 1) << QPointF(10, 1);
    QTest::newRow("freehand unchanged") << 10 << QPointF(0, 0) << QPointF(10, 1) << QPointF(10, 1);
}

void TestDrawingToolGeometry::snap()
{
    QFETCH(int, mode);
    QFETCH(QPointF, start);
    QFETCH(QPointF, point);
    QFETCH(QPointF, snapped);

    const QPointF got = snappedDrawingPoint(mode, start, point);
    // Lengths and directions go through square roots, so the distance to the expected point is
    // compared with a tolerance instead of exact equality.
    QVERIFY2(std::hypot(got.x() - snapped.x(), got.y() - snapped.y()) < 1e-9,
             qPrintable(QStringLiteral("%1, %2").arg(got.x(), 0, 'f', 6).arg(got.y(), 0, 'f', 6)));
}

INKVANE_TEST_MAIN(TestDrawingToolGeometry)
#include "tst_drawingtoolgeometry.moc"
