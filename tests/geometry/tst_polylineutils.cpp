/*
 * Checks the small polyline helpers the other geometry code can build on: approximate point
 * equality, open and closed tests, splitting a list, choosing a start vertex, travel between
 * polylines and rectangle containment. The table-driven tests place values just inside and just
 * outside each tolerance, so the rows together pin down where the limit lies. Several slots share
 * their name with the function they test and therefore call it with a leading ::, because the
 * member would otherwise hide it.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/PolylineUtils.h"

class TestPolylineUtils : public QObject
{
    Q_OBJECT
private slots:
    void pointsEqual_data();
    void pointsEqual();
    void closednessTests_data();
    void closednessTests();
    void splitAndGaps();
    void nearestVertexAndOrient();
    void orientOpenPolyline();
    void travelLength();
    void rectContainsWithSlack_data();
    void rectContainsWithSlack();
};

void TestPolylineUtils::pointsEqual_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<bool>("equal");
    // Near zero an absolute limit applies, between 1e-13 and 1e-11. For larger values the
    // difference is relative: 1e-6 on 1000 is too much, while 0.5 on 1e15 is not.
    QTest::newRow("tiny near zero") << QPointF(0, 1e-13) << QPointF(0, 0) << true;
    QTest::newRow("small near zero") << QPointF(0, 1e-11) << QPointF(0, 0) << false;
    QTest::newRow("1000 vs 1000.000001") << QPointF(1000, 0) << QPointF(1000.000001, 0) << false;
    QTest::newRow("1e15 vs 1e15+0.5") << QPointF(1e15, 0) << QPointF(1e15 + 0.5, 0) << true;
    QTest::newRow("small magnitudes relative") << QPointF(1e-20, 5) << QPointF(1.0000000000001e-20, 5) << true;
    QTest::newRow("y differs") << QPointF(1, 1) << QPointF(1, 1.001) << false;
}

void TestPolylineUtils::pointsEqual()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(bool, equal);
    QCOMPARE(::pointsEqual(a, b), equal);
    // Swapping the arguments checks that the comparison is symmetric.
    QCOMPARE(::pointsEqual(b, a), equal);
}

void TestPolylineUtils::closednessTests_data()
{
    QTest::addColumn<QPolygonF>("polyline");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("closed");
    QTest::newRow("empty") << QPolygonF() << false << false;
    QTest::newRow("one point") << poly({QPointF(1, 1)}) << false << false;
    QTest::newRow("coincident pair") << poly({QPointF(1, 1), QPointF(1, 1)}) << false << false;
    // Open and closed are not opposites. A gap of 0.005 is enough to count as open yet small
    // enough to count as closed, and polylines whose points all coincide are neither.
    QTest::newRow("triangle gap 0.005")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 5), QPointF(0.005, 0)}) << true << true;
    QTest::newRow("triangle gap 0.02")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 5), QPointF(0.02, 0)}) << true << false;
    QTest::newRow("closed triangle")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 5), QPointF(0, 0)}) << false << true;
}

void TestPolylineUtils::closednessTests()
{
    QFETCH(QPolygonF, polyline);
    QFETCH(bool, open);
    QFETCH(bool, closed);
    QCOMPARE(isOpenPolyline(polyline), open);
    QCOMPARE(isClosedPolygon(polyline), closed);
}

void TestPolylineUtils::splitAndGaps()
{
    const QPolygonF gapped = poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 5), QPointF(0.005, 0)});
    const QPolygonF closed = poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 0)});
    const QPolygonF single = poly({QPointF(3, 3)});
    const QPolygonF line = poly({QPointF(0, 0), QPointF(4, 2)});
    const QList<QPolygonF> list{gapped, closed, single, QPolygonF(), line};

    QCOMPARE(countOpenPolylines(list), 2);
    int open = -1;
    // Whatever is not open is returned in its original order, including the single point and the
    // empty polyline. The count of open ones is optional, so a null pointer is accepted.
    QCOMPARE(splitClosedPolylines(list, &open), (QList<QPolygonF>() << closed << single << QPolygonF()));
    QCOMPARE(open, 2);
    QCOMPARE(splitClosedPolylines(list, nullptr).size(), 3);

    const QList<QLineF> gaps = openPolylineGaps(list);
    QCOMPARE(gaps.size(), 2);
    // Each gap runs from the last point back to the first, the direction in which a closing line
    // would be drawn.
    QCOMPARE(gaps.at(0), QLineF(QPointF(0.005, 0), QPointF(0, 0)));
    QCOMPARE(gaps.at(1), QLineF(QPointF(4, 2), QPointF(0, 0)));
}

void TestPolylineUtils::nearestVertexAndOrient()
{
    const QPolygonF square = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)});
    QCOMPARE(nearestVertex(square, QPointF(12, 11)), QPointF(10, 10));
    // Equidistant from (0,0) and (10,0): the earlier vertex wins.
    QCOMPARE(nearestVertex(square, QPointF(5, -3)), QPointF(0, 0));

    const QPolygonF oriented = orientFrom(square, QPointF(12, 11));
    // A closed polyline is rotated to begin at the nearest vertex: the old closing point is
    // dropped and the new start repeated at the end, so the size stays 5.
    QCOMPARE(oriented, poly({QPointF(10, 10), QPointF(0, 10), QPointF(0, 0), QPointF(10, 0),
                                  QPointF(10, 10)}));
    QCOMPARE(orientFrom(QPolygonF(), QPointF(1, 1)), QPolygonF());
    QCOMPARE(orientFrom(poly({QPointF(2, 2)}), QPointF(1, 1)), poly({QPointF(2, 2)}));
    QCOMPARE(nearestVertex(poly({QPointF(2, 2)}), QPointF(9, 9)), QPointF(2, 2));
}

void TestPolylineUtils::orientOpenPolyline()
{
    const QPolygonF line = poly({QPointF(0, 0), QPointF(5, 1), QPointF(10, 0)});
    QCOMPARE(nearestVertex(line, QPointF(11, 0)), QPointF(10, 0));
    // An open polyline is only ever reversed, never rotated, since starting in the middle would
    // break the path.
    QCOMPARE(orientFrom(line, QPointF(11, 0)), poly({QPointF(10, 0), QPointF(5, 1), QPointF(0, 0)}));
    // Equidistant from both ends: the direction is kept.
    QCOMPARE(orientFrom(line, QPointF(5, -4)), line);
    // The middle point (5, 1) is nearer, at 5 against about 6.4 for the ends, yet an end is
    // returned: only the ends of an open polyline are candidates.
    QCOMPARE(nearestVertex(line, QPointF(5, -4)), QPointF(0, 0));
}

void TestPolylineUtils::travelLength()
{
    QCOMPARE(::travelLength(QList<QPolygonF>()), 0.0);
    // Counts only the moves between polylines, starting and finishing at the origin: 10 to reach
    // the start plus 20 back from the end. The drawn length of 10 is left out.
    QCOMPARE(::travelLength(QList<QPolygonF>{poly({QPointF(10, 0), QPointF(20, 0)})}), 30.0);
    // The legs are 5 from the origin to (3, 4), 0 between the polylines because both meet at (3,
    // 8), and the square root of 9 + 64 back to the origin.
    QCOMPARE(::travelLength(QList<QPolygonF>{poly({QPointF(3, 4), QPointF(3, 8)}), poly({QPointF(3, 8)})}), 5.0 + 0.0 + std::sqrt(73.0));
}

void TestPolylineUtils::rectContainsWithSlack_data()
{
    QTest::addColumn<QRectF>("inner");
    QTest::addColumn<bool>("contained");
    QTest::newRow("inside") << QRectF(1, 1, 5, 5) << true;
    // QRectF takes a width and not a right edge, so this rectangle ends at 10.04. The rows show
    // that an overhang of 0.04 is tolerated and one of 0.06 is not.
    QTest::newRow("0.04 right") << QRectF(5, 5, 5.04, 5) << true;
    QTest::newRow("0.04 left") << QRectF(-0.04, 0, 5, 5) << true;
    QTest::newRow("0.06 right") << QRectF(5, 5, 5.06, 5) << false;
    QTest::newRow("0.06 top") << QRectF(0, -0.06, 5, 5) << false;
    QTest::newRow("0.06 bottom") << QRectF(0, 5, 5, 5.06) << false;
}

void TestPolylineUtils::rectContainsWithSlack()
{
    QFETCH(QRectF, inner);
    QFETCH(bool, contained);
    QCOMPARE(::rectContainsWithSlack(QRectF(0, 0, 10, 10), inner), contained);
}

INKVANE_TEST_MAIN(TestPolylineUtils)
#include "tst_polylineutils.moc"
