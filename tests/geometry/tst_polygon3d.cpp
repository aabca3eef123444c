/*
 * Checks how an outline becomes a record of 3D points and connecting lines, and the exact text
 * printed for both. The outline tests build a record with makePolygon3D and inspect its two lists:
 * points are taken over whether or not the outline closes, while lines appear only for a closed
 * one. The print tests start a capture, call the print function and compare the bytes that
 * finish() returns, so spacing, tabs and decimals are part of the contract.
 */
#include "common/GeometryStdoutCapture.h"
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/Polygon3D.h"

class TestPolygon3D : public QObject
{
    Q_OBJECT
private slots:
    void closedSquare();
    void nearlyClosedSquareHasNoLines();
    void emptyOutline();
    void printPointsFormat();
    void printLinesFormat();
};

void TestPolygon3D::closedSquare()
{
    const Polygon3D record = makePolygon3D(poly({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4), QPointF(0, 4),
                                                 QPointF(0, 0)}));
    // Five points give four lines, one per consecutive pair; the last runs from (0, 4) back to the
    // repeated corner (0, 0).
    QCOMPARE(record.points.size(), 5);
    QCOMPARE(record.lines.size(), 4);
    QCOMPARE(record.points.at(2).x, 4.0);
    QCOMPARE(record.points.at(2).y, 4.0);
    QCOMPARE(record.points.at(2).z, 0.0);
    QCOMPARE(record.lines.at(3).start.y, 4.0);
    QCOMPARE(record.lines.at(3).end.x, 0.0);
    QCOMPARE(record.lines.at(3).end.y, 0.0);
}

void TestPolygon3D::nearlyClosedSquareHasNoLines()
{
    // The gap of 0.0002 is twice the closing limit, so the points are kept but no lines are made.
    const Polygon3D record = makePolygon3D(poly({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4), QPointF(0, 4),
                                                 QPointF(0.0002, 0)}));
    QCOMPARE(record.points.size(), 5);
    QVERIFY(record.lines.isEmpty());
    // Within 1e-4 counts as closed.
    const Polygon3D closed = makePolygon3D(poly({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4),
                                                 QPointF(0.00005, 0)}));
    QCOMPARE(closed.lines.size(), 3);
}

void TestPolygon3D::emptyOutline()
{
    const Polygon3D record = makePolygon3D(QPolygonF());
    QVERIFY(record.points.isEmpty());
    QVERIFY(record.lines.isEmpty());
}

void TestPolygon3D::printPointsFormat()
{
    GeometryStdoutCapture capture;
    printPoints({Point3D{1.5, -2, 0}, Point3D{123.45678, 0, 1}});
    QCOMPARE(capture.finish(), QByteArray("Point   0:\tPoint3D:\t(  1.5000  -2.0000   0.0000)\n"
                                          "Point   1:\tPoint3D:\t(123.4568   0.0000   1.0000)\n"));
}

void TestPolygon3D::printLinesFormat()
{
    GeometryStdoutCapture capture;
    // The first line rises 30 over a run of 1 and is still printed as vertical, x - 2 = 0, using
    // its start x. The second has slope 1 and gives x - y + 1 = 0.
    printLines({Line3D{Point3D{2, 0, 0}, Point3D{3, 30, 0}}, Line3D{Point3D{0, 1, 0}, Point3D{2, 3, 0}},
                Line3D{Point3D{5, 0, 0}, Point3D{5, 2, 0}}});
    const QByteArray text = capture.finish();
    const QList<QByteArray> lines = text.split('\n');
    // Three printed lines split into four pieces, because the text after the last newline is an
    // empty piece.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("Line   0:\tLine3D:\t(  2.0000   0.0000   0.0000)\t(  3.0000  30.0000   0.0000)\t\t"
                                     "lnEqn :  1.000    0.000   -2.000\tLength:  30.016662 "));
    QCOMPARE(lines.at(1), QByteArray("Line   1:\tLine3D:\t(  0.0000   1.0000   0.0000)\t(  2.0000   3.0000   0.0000)\t\t"
                                     "lnEqn :  1.000   -1.000    1.000\tLength:   2.828427 "));
    QVERIFY(lines.at(2).contains("lnEqn :  1.000    0.000   -5.000\t"));
    QCOMPARE(lines.at(3), QByteArray());
}

INKVANE_TEST_MAIN(TestPolygon3D)
#include "tst_polygon3d.moc"
