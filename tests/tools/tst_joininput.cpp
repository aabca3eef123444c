/*
 * Feeds small painter paths to buildJoinInput() and checks the geometry that Close Paths starts
 * from, without a document or a dialog. The paths are cut into pieces, points that share a grid
 * cell are treated as one, and the pieces are chained into open and closed shapes; the subpath
 * count, the extent and the suggested threshold are measured along the way. Data rows carry the
 * paths together with the polygons or numbers expected. The tests share only constant input and
 * can run in any order. isClosedPolyline() and removeNearDuplicatePoints() are also called
 * directly.
 */
#include "tools/JoinInput.h"

#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include <QPainterPath>

#include <cmath>

// Lets paths, and lists of them, be stored as test data: addColumn() and QFETCH need the type to
// be known to Qt's meta-type system.
Q_DECLARE_METATYPE(QPainterPath)

namespace {

QPainterPath openPath(const QVector<QPointF> &points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    return path;
}

// closeSubpath() draws the last edge back to the start, so the points passed in must not repeat
// the first one. Four corners give a polygon of five points.
QPainterPath closedPath(const QVector<QPointF> &points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// Equal within a rounding error of the fine flattening.
bool nearlySame(const QPolygonF &a, const QPolygonF &b)
{
    // A different number of points is a mismatch even when the outlines coincide, so a point
    // wrongly inserted or dropped on a straight edge is noticed.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        // The tolerance is far below the 0.001 mm offsets used in the data, so a result that kept
        // the wrong one of two neighbouring points still fails.
        if (std::hypot(a.at(i).x() - b.at(i).x(), a.at(i).y() - b.at(i).y()) > 1e-9)
            return false;
    }
    return true;
}

// Used in failure messages only: points read as (x,y) with spaces between them, and shapes are
// separated by a bar.
QString describe(const QList<QPolygonF> &shapes)
{
    QStringList texts;
    for (const QPolygonF &shape : shapes) {
        QStringList points;
        for (const QPointF &p : shape)
            points << QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
        texts << points.join(QLatin1Char(' '));
    }
    return texts.join(QStringLiteral(" | "));
}

// Where each corner of the shape lies in the rebuilt polygon; -1 when it is
// not there.
QList<int> cornerPositions(const QPolygonF &rebuilt, const QPolygonF &corners)
{
    QList<int> positions;
    // The search goes on behind the last hit. In a closed shape the first corner is asked for
    // twice, and the second time it has to be found at the end and not at index 0 again.
    int from = 0;
    for (const QPointF &corner : corners) {
        int found = -1;
        for (int i = from; i < rebuilt.size(); ++i) {
            if (std::hypot(rebuilt.at(i).x() - corner.x(), rebuilt.at(i).y() - corner.y()) <= 1e-9) {
                found = i;
                break;
            }
        }
        positions << found;
        // After a miss the start stays put, so one missing corner doesn't hide the ones that
        // follow it.
        from = found < 0 ? from : found + 1;
    }
    return positions;
}

// The first corner lies at (radius, 0) and is not repeated at the end. Twelve corners at radius 10
// give edges of 2 * 10 * sin(15 degrees), about 5.18 long.
QPolygonF regularPolygon(int corners, double radius)
{
    QPolygonF points;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * M_PI * i / corners;
        points << QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return points;
}

// The result starts at the former last point, so a reversed square differs in its start corner as
// well as in its direction.
QPolygonF reversed(const QPolygonF &points)
{
    QPolygonF out;
    for (int i = points.size() - 1; i >= 0; --i)
        out << points.at(i);
    return out;
}

// Holds the four corners only; closedPath() adds the closing edge, and expected polygons append
// the first corner themselves.
const QPolygonF square10 = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)});

} // namespace

class TestJoinInput : public QObject
{
    Q_OBJECT

private slots:
    void nothingToRead_data();
    void nothingToRead();
    void edgesDrawnTwiceAreKeptOnce_data();
    void edgesDrawnTwiceAreKeptOnce();
    void piecesMeetingInACellChain_data();
    void piecesMeetingInACellChain();
    void closedShapeShortOfItsStartEndsOnIt();
    void subpathWithinOneCellVanishes();
    void chainFollowsThePieceThatTurnsLeast_data();
    void chainFollowsThePieceThatTurnsLeast();
    void gentleBendsGainPoints_data();
    void gentleBendsGainPoints();
    void measuresTheSelection_data();
    void measuresTheSelection();
    void closednessAndDuplicates_data();
    void closednessAndDuplicates();
};

void TestJoinInput::nothingToRead_data()
{
    QTest::addColumn<QList<QPainterPath>>("paths");
    QPainterPath lonePoint;
    lonePoint.moveTo(5, 5);
    QPainterPath lonePoints;
    lonePoints.moveTo(5, 5);
    // With nothing drawn in between, QPainterPath lets a second moveTo() replace the first, so
    // this path holds just (7, 9). Together with the other path the row still has two separate
    // points, whose distance must not show up as an extent.
    lonePoints.moveTo(7, 9);
    QTest::newRow("no paths") << QList<QPainterPath>{};
    QTest::newRow("empty path") << QList<QPainterPath>{QPainterPath()};
    QTest::newRow("lone point") << QList<QPainterPath>{lonePoint};
    QTest::newRow("lone points") << QList<QPainterPath>{lonePoint, lonePoints};
}

void TestJoinInput::nothingToRead()
{
    QFETCH(QList<QPainterPath>, paths);
    const JoinInput input = buildJoinInput(paths);
    QVERIFY(input.openShapes.isEmpty());
    QVERIFY(input.closedShapes.isEmpty());
    QCOMPARE(input.subpathCount, 0);
    QCOMPARE(input.extent, 0.0);
    // With nothing to measure, the suggestion falls back to the same 0.001 that is its lower limit
    // for small shapes.
    QCOMPARE(input.suggestedThreshold, 0.001);
}

void TestJoinInput::edgesDrawnTwiceAreKeptOnce_data()
{
    QTest::addColumn<QList<QPainterPath>>("paths");
    QTest::newRow("same way round") << QList<QPainterPath>{closedPath(square10), closedPath(square10)};
    QTest::newRow("drawn backwards") << QList<QPainterPath>{closedPath(square10), closedPath(reversed(square10))};
    // The duplicate may also sit in the same path, so edges have to be compared across subpaths
    // and not only from one path to the next.
    QPainterPath both = closedPath(square10);
    both.addPath(closedPath(reversed(square10)));
    QTest::newRow("in one path") << QList<QPainterPath>{both};
}

void TestJoinInput::edgesDrawnTwiceAreKeptOnce()
{
    QFETCH(QList<QPainterPath>, paths);
    const JoinInput input = buildJoinInput(paths);
    // Subpaths are counted as they were read, before the doubled edges are dropped, which is why
    // the count is 2 although one shape is left.
    QCOMPARE(input.subpathCount, 2);
    QVERIFY2(input.openShapes.isEmpty(), qPrintable(describe(input.openShapes)));
    QCOMPARE(input.closedShapes.size(), 1);
    // The surviving square starts and runs as the first one was drawn, even when its twin was
    // drawn backwards.
    QVERIFY2(nearlySame(input.closedShapes.first(), QPolygonF(square10) << square10.first()),
             qPrintable(describe(input.closedShapes)));
}

void TestJoinInput::piecesMeetingInACellChain_data()
{
    // Where two pieces meet in a cell, the point of the chain already begun is kept and its
    // neighbour dropped: (10, 0) stays and (10.001, 0) is gone from the expected polygons. Only a
    // closing chain keeps its last point, such as (0, 0.001), and then adds its exact start behind
    // it.
    QTest::addColumn<QList<QPainterPath>>("paths");
    QTest::addColumn<QList<QPolygonF>>("open");
    QTest::addColumn<QList<QPolygonF>>("closed");

    // Cells of 0.005 mm: (10, 0) and (10.001, 0) share one.
    QTest::newRow("into one open chain")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0)}),
                               openPath({QPointF(10.001, 0), QPointF(10, 10)})}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)})} << QList<QPolygonF>{};
    // The second piece is met at its far end and taken reversed.
    QTest::newRow("met at its far end")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0)}),
                               openPath({QPointF(10, 10), QPointF(10.001, 0)})}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)})} << QList<QPolygonF>{};
    // The walk backwards from the first piece's start grows the front.
    QTest::newRow("grown at its start")
        << QList<QPainterPath>{openPath({QPointF(10, 0), QPointF(20, 0)}),
                               openPath({QPointF(10, 10), QPointF(10.001, 0)})}
        << QList<QPolygonF>{poly({QPointF(10, 10), QPointF(10, 0), QPointF(20, 0)})} << QList<QPolygonF>{};
    // Cells of about 0.007 mm: both gaps of 0.001 mm lie inside one.
    QTest::newRow("closing at its start cell")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}),
                               openPath({QPointF(10, 10.001), QPointF(0, 10), QPointF(0, 0.001)})}
        << QList<QPolygonF>{}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0.001),
                             QPointF(0, 0)})};
}

void TestJoinInput::piecesMeetingInACellChain()
{
    QFETCH(QList<QPainterPath>, paths);
    QFETCH(QList<QPolygonF>, open);
    QFETCH(QList<QPolygonF>, closed);
    const JoinInput input = buildJoinInput(paths);
    // The sizes are compared first, because the loops below index the result by the expected
    // lists.
    QCOMPARE(input.openShapes.size(), open.size());
    QCOMPARE(input.closedShapes.size(), closed.size());
    for (int i = 0; i < open.size(); ++i)
        QVERIFY2(nearlySame(input.openShapes.at(i), open.at(i)), qPrintable(describe(input.openShapes)));
    for (int i = 0; i < closed.size(); ++i) {
        QVERIFY2(nearlySame(input.closedShapes.at(i), closed.at(i)), qPrintable(describe(input.closedShapes)));
        // Ending in the same cell as the start is not enough: the last point of a closed shape has
        // to be its first point over again.
        QCOMPARE(input.closedShapes.at(i).last().x(), input.closedShapes.at(i).first().x());
        QCOMPARE(input.closedShapes.at(i).last().y(), input.closedShapes.at(i).first().y());
    }
}

void TestJoinInput::closedShapeShortOfItsStartEndsOnIt()
{
    // Drawn round but not closed: the last point stops 0.002 mm short of the
    // first, inside its cell of about 0.007 mm.
    const QPolygonF drawn = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0.002, 0)});
    // The near miss at (0.002, 0) is not moved. It stays as a point of its own and the start is
    // appended after it, so five drawn points become six.
    const JoinInput input = buildJoinInput({openPath(drawn)});
    QVERIFY2(input.openShapes.isEmpty(), qPrintable(describe(input.openShapes)));
    QCOMPARE(input.closedShapes.size(), 1);
    const QPolygonF shape = input.closedShapes.first();
    QVERIFY2(nearlySame(shape, QPolygonF(drawn) << drawn.first()), qPrintable(describe(input.closedShapes)));
    // Exactly, not just within the toolkit's fuzzy comparison.
    QVERIFY(shape.last().x() == shape.first().x() && shape.last().y() == shape.first().y());
}

void TestJoinInput::subpathWithinOneCellVanishes()
{
    // The median diagonal is the square's, so cells are about 0.007 mm.
    QPainterPath tiny;
    // The three points lie at most about 0.00014 mm apart and share a cell, so their edges have no
    // length on the grid and no shape comes out. The subpath is still counted. Of the two
    // diagonals the larger is used as the median, so this one can't shrink the cells.
    tiny.moveTo(20, 20);
    tiny.lineTo(20.0001, 20);
    tiny.lineTo(20.0001, 20.0001);
    const JoinInput input = buildJoinInput({closedPath(square10), tiny});
    QCOMPARE(input.subpathCount, 2);
    QCOMPARE(input.closedShapes.size(), 1);
    QVERIFY2(input.openShapes.isEmpty(), qPrintable(describe(input.openShapes)));
}

void TestJoinInput::chainFollowsThePieceThatTurnsLeast_data()
{
    QTest::addColumn<QList<QPainterPath>>("paths");
    // Going on along the x axis is a turn of 0 degrees, against 90 for the upright piece. The
    // piece not chosen isn't lost but comes out as an open shape of its own.
    QTest::addColumn<QList<QPolygonF>>("open");
    // The pieces met last are offered first, so the worse turn is always
    // seen before the better one.
    QTest::newRow("straight on beats a right angle")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0)}), openPath({QPointF(10, 0), QPointF(20, 0)}),
                               openPath({QPointF(10, 0), QPointF(10, 10)})}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(20, 0)}), poly({QPointF(10, 0), QPointF(10, 10)})};
    // Arriving along the x axis, the three candidates turn by about 21, 130 and 77 degrees, so
    // (18, 3) is taken. The two left over still meet at (10, 0) and are chained to each other.
    QTest::newRow("a slight bend beats a sharp one")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0)}), openPath({QPointF(10, 0), QPointF(18, 3)}),
                               openPath({QPointF(10, 0), QPointF(5, 6)}),
                               openPath({QPointF(10, 0), QPointF(12, 9)})}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(18, 3)}),
                            poly({QPointF(12, 9), QPointF(10, 0), QPointF(5, 6)})};
    // The turn is about 174 degrees, almost straight back. Sharpness only ranks the candidates, so
    // a single one is followed however hard it turns.
    QTest::newRow("a sharp turn still continues")
        << QList<QPainterPath>{openPath({QPointF(0, 0), QPointF(10, 0)}), openPath({QPointF(10, 0), QPointF(1, 1)})}
        << QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(1, 1)})};
}

void TestJoinInput::chainFollowsThePieceThatTurnsLeast()
{
    QFETCH(QList<QPainterPath>, paths);
    QFETCH(QList<QPolygonF>, open);
    const JoinInput input = buildJoinInput(paths);
    QVERIFY(input.closedShapes.isEmpty());
    QCOMPARE(input.openShapes.size(), open.size());
    for (int i = 0; i < open.size(); ++i)
        QVERIFY2(nearlySame(input.openShapes.at(i), open.at(i)), qPrintable(describe(input.openShapes)));
}

void TestJoinInput::gentleBendsGainPoints_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QPolygonF>("corners");
    QTest::addColumn<bool>("closed");
    // One number for each edge, starting with the one from corner 0 to corner 1; a closed shape
    // also has an entry for the edge back to the start.
    QTest::addColumn<QList<int>>("inserted"); // per edge, in order

    // Edges of about 5.18 mm at 30 degree turns; steps of about 0.42 mm.
    const QPolygonF twelve = regularPolygon(12, 10);
    QTest::newRow("regular 12-gon") << closedPath(twelve) << twelve << true
                                    << QList<int>{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // Pulled out to (20, 0), the first vertex turns by about 132 degrees.
    QPolygonF spiked = twelve;
    // Corner 0 belongs to the first and the last edge, so just these two gain nothing, while the
    // other ten stay as in the regular shape.
    spiked[0] = QPointF(20, 0);
    QTest::newRow("next to a corner") << closedPath(spiked) << spiked << true
                                      << QList<int>{0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0};
    // Seven corners make six edges. The first and the last touch an open end, where there is no
    // bend to follow, and gain nothing.
    const QPolygonF arc = twelve.mid(0, 7);
    QTest::newRow("open ends") << openPath(arc) << arc << false << QList<int>{0, 5, 5, 5, 5, 0};
    // Under two steps long: nothing to insert.
    const QPolygonF dense = regularPolygon(120, 10);
    QTest::newRow("short edges") << closedPath(dense) << dense << true << QVector<int>(120, 0).toList();
}

void TestJoinInput::gentleBendsGainPoints()
{
    QFETCH(QPainterPath, path);
    QFETCH(QPolygonF, corners);
    QFETCH(bool, closed);
    QFETCH(QList<int>, inserted);
    const JoinInput input = buildJoinInput({path});
    const QList<QPolygonF> &shapes = closed ? input.closedShapes : input.openShapes;
    // Checked over both lists, so a shape filed under the wrong one, or split in two, shows up
    // here before the list is indexed.
    QCOMPARE(input.closedShapes.size() + input.openShapes.size(), 1);
    QCOMPARE(shapes.size(), 1);
    const QPolygonF shape = shapes.first();

    // A closed shape ends on its first corner again, and looking for that corner a second time
    // gives the last edge its end position.
    QPolygonF ends = corners;
    if (closed)
        ends << corners.first();
    const QList<int> positions = cornerPositions(shape, ends);
    QVERIFY2(!positions.contains(-1), qPrintable(describe(shapes)));
    // The rebuilt shape must begin and end on corners, with no points added before the first or
    // after the last.
    QCOMPARE(positions.first(), 0);
    QCOMPARE(positions.last(), shape.size() - 1);
    QList<int> gained;
    // The gap between two corner positions, less one, is the number of points inserted on that
    // edge: corners at 0 and 6 have 5 between them.
    for (int i = 1; i < positions.size(); ++i)
        gained << positions.at(i) - positions.at(i - 1) - 1;
    QCOMPARE(gained, inserted);

    // The inserted points bulge outwards, off the straight edge, but stay
    // between the polygon's corners and the circle through them.
    if (QTest::currentDataTag() == QByteArray("regular 12-gon")) {
        // The first edge has its corners at 0 and 6, so index 3 is the middle one of its five
        // inserted points.
        const QPointF middle = shape.at(3);
        const double radius = std::hypot(middle.x(), middle.y());
        // The middle of the straight edge lies 10 * cos(15 degrees), about 9.66, from the centre.
        // The point has to be at least 0.1 further out but not beyond the circle of radius 10.
        QVERIFY2(radius > 10 * std::cos(M_PI / 12) + 0.1 && radius < 10 + 1e-6, qPrintable(QString::number(radius)));
    }
}

void TestJoinInput::measuresTheSelection_data()
{
    QTest::addColumn<QList<QPainterPath>>("paths");
    QTest::addColumn<double>("suggested");
    QTest::addColumn<double>("extent");
    QTest::addColumn<int>("subpaths");

    const auto square = [](double x, double side) {
        return closedPath({QPointF(x, 0), QPointF(x + side, 0), QPointF(x + side, side), QPointF(x, side)});
    };
    // The suggestion is 0.0002 of the shape's diagonal: 141.42 mm gives about 0.0283.
    QTest::newRow("one 100 mm square") << QList<QPainterPath>{square(0, 100)} << 0.0002 * 100 * std::sqrt(2.0)
                                       << 100 * std::sqrt(2.0) << 1;
    // Diagonals of 1.41, 14.1 and 141 mm: the middle one counts.
    QTest::newRow("median of three") << QList<QPainterPath>{square(0, 100), square(200, 1), square(300, 10)}
                                     << 0.0002 * 10 * std::sqrt(2.0) << std::hypot(310.0, 100.0) << 3;
    // With an even count the larger of the two middle diagonals is used, 141.4 and not 14.1 or
    // their mean.
    QTest::newRow("upper middle of two") << QList<QPainterPath>{square(0, 10), square(20, 100)}
                                         << 0.0002 * 100 * std::sqrt(2.0) << std::hypot(120.0, 100.0) << 2;
    // 0.0002 of 2.83 mm would be 0.00057, so the lower limit takes over.
    QTest::newRow("small, at least 0.001") << QList<QPainterPath>{square(0, 2)} << 0.001 << 2 * std::sqrt(2.0) << 1;
    // 0.0002 of 1414 mm would be 0.28, so the upper limit takes over.
    QTest::newRow("large, at most 0.1") << QList<QPainterPath>{square(0, 1000)} << 0.1 << 1000 * std::sqrt(2.0) << 1;
    // A lone point gives no size of its own, but a horizontal line does.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(50, 0);
    QPainterPath point;
    // The point lies outside the line's box on purpose: had it counted, the extent would be about
    // 113 mm instead of 50 and there would be 2 subpaths.
    point.moveTo(80, 80);
    QTest::newRow("a line and a point") << QList<QPainterPath>{line, point} << 0.0002 * 50 << 50.0 << 1;
}

void TestJoinInput::measuresTheSelection()
{
    QFETCH(QList<QPainterPath>, paths);
    QFETCH(double, suggested);
    QFETCH(double, extent);
    QFETCH(int, subpaths);
    const JoinInput input = buildJoinInput(paths);
    // The message prints 17 significant digits, enough to tell any two different doubles apart
    // when the check fails.
    QVERIFY2(std::abs(input.suggestedThreshold - suggested) < 1e-12, qPrintable(QString::number(input.suggestedThreshold, 'g', 17)));
    QVERIFY2(std::abs(input.extent - extent) < 1e-9, qPrintable(QString::number(input.extent, 'g', 17)));
    QCOMPARE(input.subpathCount, subpaths);
}

void TestJoinInput::closednessAndDuplicates_data()
{
    QTest::addColumn<QPolygonF>("polyline");
    QTest::addColumn<bool>("closed");
    // The limit itself still counts as closed: ends exactly 1e-6 apart pass, and 2e-6 is too far.
    QTest::newRow("ends 1e-6 apart") << poly({QPointF(0, 0), QPointF(5, 0), QPointF(1e-6, 0)}) << true;
    QTest::newRow("ends 2e-6 apart") << poly({QPointF(0, 0), QPointF(5, 0), QPointF(2e-6, 0)}) << false;
    // Two points enclose nothing, so the polyline isn't closed although its ends coincide.
    QTest::newRow("two points on one") << poly({QPointF(0, 0), QPointF(0, 0)}) << false;
    QTest::newRow("empty") << QPolygonF() << false;
}

void TestJoinInput::closednessAndDuplicates()
{
    QFETCH(QPolygonF, polyline);
    QFETCH(bool, closed);
    QCOMPARE(isClosedPolyline(polyline), closed);

    // Points within eps of the last one kept go, however many follow.
    const QPolygonF crowded = poly({QPointF(0, 0), QPointF(0.05, 0), QPointF(0.09, 0), QPointF(0.11, 0), QPointF(1, 0)});
    // Distances are taken from the last point kept and not from the neighbour. 0.05 and 0.09 lie
    // within 0.1 of the start and go; 0.11 stays although it is only 0.02 from the dropped 0.09.
    QCOMPARE(removeNearDuplicatePoints(crowded, 0.1), (poly({QPointF(0, 0), QPointF(0.11, 0), QPointF(1, 0)})));
    QCOMPARE(removeNearDuplicatePoints(QPolygonF(), 0.1), QPolygonF());
}

// The moc file has to be included after this because the test class, with its Q_OBJECT macro, is
// defined in a source file and not in a header.
INKVANE_TEST_MAIN(TestJoinInput)
#include "tst_joininput.moc"
