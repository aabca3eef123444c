/*
 * Checks how outlines are nested into a forest of containers and how that forest is then flattened
 * into a drawing order. The building tests pass a list of polygons and check which become roots
 * and which become children, identified by their position in the input. The ordering tests give a
 * forest and a starting head point, and expect inner outlines before the ones around them, near
 * ones before far ones, with start points moved to suit the head. The last test compares the whole
 * build with a node-by-node insertion into a plain forest.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/ContainmentForest.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <numeric>

// Qt Test runs each private slot as a test of its own. The class has no fields, so every test
// builds its input itself and none depends on another having run.
class TestContainmentForest : public QObject
{
    Q_OBJECT
private slots:
    void nestedSquaresFormAChain();
    void notchOfAnLIsNoContainer();
    void openContainerTakesNoChildren();
    void slackAllowsSmallOverhang();
    void equalOutlinesSideBySide();
    void nonFiniteOutlineLeftOut();
    void ringInnerFirst();
    void siblingsNearestFirst();
    void cancelStopsAtOnce();
    void emptyPolygonChosenFromOrigin();
    void levelNearestFirst();
    void thousandsOfConcentricOutlines();
    void buildMatchesPlainInsertion();
};

void TestContainmentForest::nestedSquaresFormAChain()
{
    // Given smallest first, so that a build which nested in input order would fail: the root must
    // be index 2, the largest, with 1 inside it and 0 innermost.
    const QList<QPolygonF> input{square(0, 0, 10), square(0, 0, 20), square(0, 0, 30)};
    const QList<PolygonNode> forest = buildContainmentForest(input);
    QCOMPARE(forest.size(), 1);
    QCOMPARE(forest.at(0).index, 2);
    QCOMPARE(forest.at(0).polygon, input.at(2));
    QCOMPARE(forest.at(0).children.size(), 1);
    QCOMPARE(forest.at(0).children.at(0).index, 1);
    QCOMPARE(forest.at(0).children.at(0).children.size(), 1);
    QCOMPARE(forest.at(0).children.at(0).children.at(0).index, 0);
    QVERIFY(forest.at(0).children.at(0).children.at(0).children.isEmpty());
}

// A bounding box test alone would nest the shape: it spans 5 to 9 by 3 to 9, within the L's 0 to
// 10 both ways. Nor may its first point decide by itself, since (5, 3) does lie inside the L.
void TestContainmentForest::notchOfAnLIsNoContainer()
{
    const QPolygonF l = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 4), QPointF(4, 4), QPointF(4, 10),
                              QPointF(0, 10), QPointF(0, 0)});
    // First point in the L's lower arm; its mean and first-edge midpoint lie in the notch.
    const QPolygonF shape = poly({QPointF(5, 3), QPointF(9, 9), QPointF(6, 9), QPointF(5, 3)});
    const QList<PolygonNode> forest = buildContainmentForest({l, shape});
    QCOMPARE(forest.size(), 2);
    QVERIFY(forest.at(0).children.isEmpty());
    QVERIFY(forest.at(1).children.isEmpty());

    // The same shape moved into the lower arm is nested.
    const QPolygonF inArm = poly({QPointF(5, 1), QPointF(9, 1), QPointF(9, 3), QPointF(5, 1)});
    const QList<PolygonNode> nested = buildContainmentForest({l, inArm});
    QCOMPARE(nested.size(), 1);
    QCOMPARE(nested.at(0).children.size(), 1);
}

void TestContainmentForest::openContainerTakesNoChildren()
{
    // The two forests differ just in the big square's fourth argument. At 0.02 it counts as open
    // and both squares stay roots; at 0.009 it counts as closed and takes the small one as its
    // child.
    const QList<PolygonNode> forest = buildContainmentForest({square(0, 0, 30, 0.02), square(0, 0, 10)});
    QCOMPARE(forest.size(), 2);
    const QList<PolygonNode> closed = buildContainmentForest({square(0, 0, 30, 0.009), square(0, 0, 10)});
    QCOMPARE(closed.size(), 1);
}

void TestContainmentForest::slackAllowsSmallOverhang()
{
    // The side is 20 about the centre, so the right edge is at x = 10. An overhang of 0.04 is
    // still accepted and one of 0.06 is not, which puts the slack between the two.
    const QPolygonF container = square(0, 0, 20);
    // Pokes 0.04 out to the right, votes still inside.
    const QPolygonF shape = poly({QPointF(0, 0), QPointF(10.04, 0), QPointF(10.04, 1), QPointF(0, 0)});
    QCOMPARE(buildContainmentForest({container, shape}).size(), 1);
    const QPolygonF tooFar = poly({QPointF(0, 0), QPointF(10.06, 0), QPointF(10.06, 1), QPointF(0, 0)});
    QCOMPARE(buildContainmentForest({container, tooFar}).size(), 2);
}

void TestContainmentForest::equalOutlinesSideBySide()
{
    const QList<PolygonNode> forest = buildContainmentForest({square(0, 0, 10), square(20, 0, 10)});
    QCOMPARE(forest.size(), 2);
    QVERIFY(forest.at(0).children.isEmpty() && forest.at(1).children.isEmpty());
}

void TestContainmentForest::nonFiniteOutlineLeftOut()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Must come before the build that warns. Qt Test also fails the test if the expected warning
    // never arrives, so this checks that the outline is reported, not dropped in silence.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("non-finite"));
    const QList<PolygonNode> forest = buildContainmentForest(
        {square(0, 0, 30), poly({QPointF(nan, 0), QPointF(1, 1), QPointF(2, 0)}), square(0, 0, 10)});
    QCOMPARE(forest.size(), 1);
    QCOMPARE(forest.at(0).index, 0);
    QCOMPARE(forest.at(0).children.size(), 1);
    // Indices stay positions in the input: the dropped outline keeps its number 1, and the small
    // square is still 2.
    QCOMPARE(forest.at(0).children.at(0).index, 2);
}

void TestContainmentForest::ringInnerFirst()
{
    // 40 points stand 9° apart, so 225° falls exactly on a vertex, the one facing the origin.
    const QPolygonF outer = circle(QPointF(50, 50), 20, 40);
    const QPolygonF inner = circle(QPointF(50, 50), 10, 40);
    QList<PolygonNode> forest = buildContainmentForest({outer, inner});
    QList<QPolygonF> output;
    orderForestNearestFirst(QPointF(0, 0), forest, output, {});
    QCOMPARE(output.size(), 2);
    // Ordering consumes the forest it is given; a caller that still needs the tree must keep a
    // copy.
    QVERIFY(forest.isEmpty());
    QCOMPARE(output.at(0).boundingRect(), inner.boundingRect());
    QCOMPARE(output.at(1).boundingRect(), outer.boundingRect());
    // Each starts at its vertex nearest the head: from the origin at 225°,
    // then from there the outer circle's 225° vertex too.
    const QPointF innerStart = QPointF(50, 50) + 10 * QPointF(std::cos(M_PI * 1.25), std::sin(M_PI * 1.25));
    QVERIFY(std::abs(output.at(0).first().x() - innerStart.x()) < 1e-9);
    QVERIFY(std::abs(output.at(0).first().y() - innerStart.y()) < 1e-9);
    // Moving the start of a closed outline must close it again at the new start point.
    QCOMPARE(output.at(0).first(), output.at(0).last());
    const QPointF outerStart = QPointF(50, 50) + 20 * QPointF(std::cos(M_PI * 1.25), std::sin(M_PI * 1.25));
    QVERIFY(std::abs(output.at(1).first().x() - outerStart.x()) < 1e-9);
    QVERIFY(std::abs(output.at(1).first().y() - outerStart.y()) < 1e-9);
}

void TestContainmentForest::siblingsNearestFirst()
{
    // Two rings; the far one's hole must not be visited between the near ring and its hole.
    QList<PolygonNode> forest = buildContainmentForest(
        {square(100, 0, 20), square(100, 0, 5), square(10, 0, 10), square(10, 0, 4), poly({QPointF(40, 0), QPointF(60, 0)})});
    QList<QPolygonF> output;
    orderForestNearestFirst(QPointF(0, 0), forest, output, {});
    QCOMPARE(output.size(), 5);
    QCOMPARE(output.at(0).boundingRect(), square(10, 0, 4).boundingRect());
    QCOMPARE(output.at(1).boundingRect(), square(10, 0, 10).boundingRect());
    // The line keeps its direction, as its end at x = 40 is the nearer one when coming from the
    // ring around x = 10.
    QCOMPARE(output.at(2), poly({QPointF(40, 0), QPointF(60, 0)}));
    QCOMPARE(output.at(3).boundingRect(), square(100, 0, 5).boundingRect());
    QCOMPARE(output.at(4).boundingRect(), square(100, 0, 20).boundingRect());
}

void TestContainmentForest::cancelStopsAtOnce()
{
    QList<PolygonNode> forest = buildContainmentForest({square(0, 0, 30), square(0, 0, 10)});
    QList<QPolygonF> output;
    orderForestNearestFirst(QPointF(0, 0), forest, output, [] { return true; });
    QVERIFY(output.isEmpty());

    int polls = 0;
    QList<PolygonNode> again = buildContainmentForest({square(0, 0, 30), square(0, 0, 10), square(50, 0, 1)});
    // The callback turns true at its 101st call, so three outlines must be finished within 100
    // polls. The output is still empty from the cancelled run, and the count of 3 is this run's
    // alone.
    orderForestNearestFirst(QPointF(0, 0), again, output, [&polls] { return ++polls > 100; });
    QCOMPARE(output.size(), 3);
}

void TestContainmentForest::emptyPolygonChosenFromOrigin()
{
    QList<PolygonNode> forest;
    forest.append(PolygonNode(square(5, 5, 2), 0));
    forest.append(PolygonNode(QPolygonF(), 1));
    QList<QPolygonF> output;
    // From (1, 1) the empty polygon's stand-in point (0, 0) is nearer than the square.
    orderForestNearestFirst(QPointF(1, 1), forest, output, {});
    // An empty polygon adds nothing to the output, even though it takes part in the choice of the
    // nearest.
    QCOMPARE(output.size(), 1);
    QCOMPARE(output.at(0).first(), QPointF(4, 4));
}

void TestContainmentForest::levelNearestFirst()
{
    QList<PolygonNode> level;
    level.append(PolygonNode(poly({QPointF(30, 0), QPointF(20, 0)}), 0));
    level.append(PolygonNode(square(5, 0, 2), 1));
    level.last().children.append(PolygonNode(square(5, 0, 1), 2));
    // Orders a single level: the child goes along with its parent and keeps its own start point,
    // instead of being put out before it as in the flattened order.
    const QList<PolygonNode> ordered = orderNodesNearestFirst(QPointF(0, 0), level);
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered.at(0).index, 1);
    QCOMPARE(ordered.at(0).children.size(), 1);
    QCOMPARE(ordered.at(0).children.at(0).polygon, square(5, 0, 1));
    // The corners (4, -1) and (4, 1) are equally far from the origin; the tie goes to (4, -1).
    QCOMPARE(ordered.at(0).polygon.first(), QPointF(4, -1));
    // The open line is entered at its nearer end and reversed.
    QCOMPARE(ordered.at(1).polygon, poly({QPointF(20, 0), QPointF(30, 0)}));
}

void TestContainmentForest::thousandsOfConcentricOutlines()
{
    // Sides run from 1 to 1500.5, each square 0.25 larger on every side than the one before, so
    // they form one chain 3000 deep. Code that recursed once per level would need as many nested
    // calls here.
    const int count = 3000;
    QList<QPolygonF> input;
    for (int i = 0; i < count; ++i)
        input.append(square(0, 0, 1 + i * 0.5));
    QList<PolygonNode> forest = buildContainmentForest(input);
    QCOMPARE(forest.size(), 1);
    int depth = 0;
    for (const PolygonNode *node = &forest.first(); !node->children.isEmpty(); node = &node->children.first())
        ++depth;
    // The root is not counted, hence 2999 steps down for 3000 outlines.
    QCOMPARE(depth, count - 1);

    const QList<PolygonNode> copy = forest; // shared subtrees survive the original's release
    QList<QPolygonF> output;
    orderForestNearestFirst(QPointF(0, 0), forest, output, {});
    QCOMPARE(output.size(), count);
    QCOMPARE(output.first().boundingRect(), input.first().boundingRect());
    QCOMPARE(output.last().boundingRect(), input.last().boundingRect());
    QCOMPARE(copy.first().index, count - 1);
}

namespace {

// Strict about order: siblings must stand in the same sequence and polygons must start at the same
// point, so two forests with equal nesting but different sibling order do not match.
bool sameForest(const QList<PolygonNode> &a, const QList<PolygonNode> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).index != b.at(i).index || a.at(i).polygon != b.at(i).polygon
            || !sameForest(a.at(i).children, b.at(i).children))
            return false;
    }
    return true;
}

} // namespace

void TestContainmentForest::buildMatchesPlainInsertion()
{
    // Random rings, overlaps, near-slack fits and open strokes: the indexed
    // build must nest exactly as inserting into the levels one by one does.
    QRandomGenerator random(11);
    QList<QPolygonF> input;
    for (int i = 0; i < 400; ++i) {
        const QPointF at(random.bounded(100), random.bounded(100));
        // Sizes run from 0.2 to 7.2, and up to 79.2 for every tenth outline. A multiple of ten is
        // also a multiple of five, so those large ones are all open strokes, which must take no
        // children however much they surround.
        const double size = 0.2 + random.bounded(i % 10 == 0 ? 80 : 8);
        if (i % 5 == 0)
            input.append(poly({at, at + QPointF(size, 1), at + QPointF(size / 2, size)}));
        else
            input.append(circle(at, size, 12));
    }
    input.append(square(50, 50, 30));
    // Shifted by 0.02, less than the accepted overhang, so either square could hold the other and
    // the order of insertion decides.
    input.append(square(50.02, 50, 30)); // equal box areas

    QVector<int> order(input.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest box first, so that a container is in place before anything that fits inside it. The
    // sort must be stable: outlines of equal area then keep their input order, which can decide
    // both nesting and sibling order.
    std::stable_sort(order.begin(), order.end(), [&input](int a, int b) {
        const QRectF ra = input.at(a).boundingRect();
        const QRectF rb = input.at(b).boundingRect();
        return ra.width() * ra.height() > rb.width() * rb.height();
    });
    QList<PolygonNode> plain;
    for (int i : qAsConst(order))
        insertIntoForest(PolygonNode(input.at(i), i), plain);
    QVERIFY(sameForest(buildContainmentForest(input), plain));
}

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included here,
// after the class, for its meta-object to be built.
INKVANE_TEST_MAIN(TestContainmentForest)
#include "tst_containmentforest.moc"
