/*
 * Checks three steps in turning drawn polylines into cut paths: dropping segments that were
 * already cut, joining open ends into chains, and choosing the cutting order. Each step is called
 * directly on small hand-made polylines, so a failure points at one step. Comparisons include the
 * order of the polylines and the direction of their points. The table-driven slots take their rows
 * from the slot of the same name ending in _data, while the others check call counts, limits and
 * fallback flags along with the result.
 */
#include "common/TestMain.h"

#include "job/CutPathPreparation.h"

#include <QPolygonF>

#include <cmath>

using Polylines = QList<QPolygonF>;

namespace {

QPolygonF line(std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); }

// The first point is repeated as the last, which closes the outline. The walk starts at (x, y) and
// goes along x first, so square(10, 0, 10) ends with the edge (10,10)-(10,0). The expected results
// rely on this start and direction.
QPolygonF square(double x, double y, double size)
{
    return line({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}});
}

// Cancel callback for runs that must go through to the end.
const std::function<bool()> never = [] { return false; };

// Fields other than these two keep the defaults of JobOrder.
Preferences::JobOrder switches(bool innerFirst, bool reduceTravel)
{
    Preferences::JobOrder order;
    order.innerFirst = innerFirst;
    order.reduceTravel = reduceTravel;
    return order;
}

} // namespace

// Qt Test pairs a slot with its _data slot by name, so both must be renamed together. Q_OBJECT in
// a .cpp file also needs the generated .moc include at the end.
class TestCutPathPreparation : public QObject
{
    Q_OBJECT

private slots:
    void prepareRemovesSegmentsCutTwice_data();
    void prepareRemovesSegmentsCutTwice();
    void prepareStopsWhenCancelled();
    void chain_data();
    void chain();
    void chainKeepsClosedAndShortPolylinesFirst();
    void order_data();
    void order();
    void tooManyPolylinesForTheDistanceOrder();
    void orderThatLosesPolylinesIsRefused();
};

// A segment counts as cut in either direction, whether the first cut lies in an earlier polyline
// or earlier in the same one. Ends are compared in truncated job units: 0.009 mm gives (0.009 +
// 10) * 100 = 1000.9, cut to 1000, the same unit as 0.
void TestCutPathPreparation::prepareRemovesSegmentsCutTwice_data()
{
    QTest::addColumn<Polylines>("input");
    QTest::addColumn<Polylines>("expected");

    // The shared edge (10,0)-(10,10) is cut with the first square.
    QTest::newRow("squares sharing an edge")
        << Polylines{square(0, 0, 10), square(10, 0, 10)}
        << Polylines{square(0, 0, 10), line({{10, 0}, {20, 0}, {20, 10}, {10, 10}})};
    // The way back repeats the segment just taken, so two of the three points remain.
    QTest::newRow("there and back") << Polylines{line({{1, 1}, {5, 1}, {1, 1}})} << Polylines{line({{1, 1}, {5, 1}})};
    // A polyline with nothing left disappears and leaves no empty entry in the list.
    QTest::newRow("same square twice") << Polylines{square(3, 3, 4), square(3, 3, 4)} << Polylines{square(3, 3, 4)};
    QTest::newRow("reversed copy") << Polylines{line({{0, 0}, {4, 0}, {4, 4}}), line({{4, 4}, {4, 0}, {0, 0}})}
                                   << Polylines{line({{0, 0}, {4, 0}, {4, 4}})};
    // A removed segment in the middle splits the polyline in two runs.
    QTest::newRow("split in the middle")
        << Polylines{line({{2, 0}, {3, 0}}), line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}})}
        << Polylines{line({{2, 0}, {3, 0}}), line({{0, 0}, {1, 0}, {2, 0}}), line({{3, 0}, {4, 0}, {5, 0}})};
    // Both ends fall into one job unit (0.01 mm): the segment is kept, each time.
    QTest::newRow("segment within one job unit")
        << Polylines{line({{1.001, 1.001}, {1.008, 1.006}}), line({{1.001, 1.001}, {1.008, 1.006}})}
        << Polylines{line({{1.001, 1.001}, {1.008, 1.006}}), line({{1.001, 1.001}, {1.008, 1.006}})};
    // Ends in the same job units make the same segment, however they differ.
    QTest::newRow("same job units") << Polylines{line({{0, 0}, {1, 0}}), line({{1.004, 0.009}, {0.003, 0.002}})}
                                    << Polylines{line({{0, 0}, {1, 0}})};
    // A single point has no segment to compare, so even an exact copy remains.
    QTest::newRow("single point kept") << Polylines{line({{5, 5}}), line({{5, 5}})}
                                       << Polylines{line({{5, 5}}), line({{5, 5}})};
}

void TestCutPathPreparation::prepareRemovesSegmentsCutTwice()
{
    QFETCH(Polylines, input);
    QFETCH(Polylines, expected);
    QCOMPARE(prepareBlockPaths(input, never), expected);
}

// Cancelling gives an empty list, not the part prepared so far. The second question is answered
// with true; a third would get false and raise the count to 3, so the count shows that the first
// true ends the work.
void TestCutPathPreparation::prepareStopsWhenCancelled()
{
    int questions = 0;
    // The squares share no segment, so the uncancelled run below must return them unchanged.
    const Polylines input{square(0, 0, 1), square(5, 0, 1), square(10, 0, 1)};
    QVERIFY(prepareBlockPaths(input, [&questions] { return ++questions == 2; }).isEmpty());
    QCOMPARE(questions, 2);
    // Calling an empty std::function throws, so prepareBlockPaths has to test the callback before
    // asking it.
    QCOMPARE(prepareBlockPaths(input, std::function<bool()>()), input);
}

// Open ends join when the gap between them is under 0.1 mm. The joint keeps the point of the chain
// being grown and drops the other, so two lines of two points become one of three.
void TestCutPathPreparation::chain_data()
{
    QTest::addColumn<Polylines>("input");
    QTest::addColumn<Polylines>("expected");

    // The second line ends where the first one starts, so it goes in front and the chain begins at
    // (0,0).
    QTest::newRow("joined at the front")
        << Polylines{line({{10, 0}, {20, 0}}), line({{0, 0}, {10, 0}})}
        << Polylines{line({{0, 0}, {10, 0}, {20, 0}})};
    // P4 lies 0.05 from P2: the second line is reversed and P4 dropped.
    QTest::newRow("nearby end reversed")
        << Polylines{line({{0, 0}, {10, 0}}), line({{20, 5}, {10.05, 0}})}
        << Polylines{line({{0, 0}, {10, 0}, {20, 5}})};
    // The limit itself is outside: a gap of 0.1 leaves both lines alone.
    QTest::newRow("exactly 0.1 apart")
        << Polylines{line({{-5, 0}, {0, 0}}), line({{0.1, 0}, {5, 3}})}
        << Polylines{line({{-5, 0}, {0, 0}}), line({{0.1, 0}, {5, 3}})};
    // Gaps of 0.08 and 0.02 both qualify. The line listed last wins by distance, and the other
    // stays separate because the chain now ends at (12,-5).
    QTest::newRow("nearest end wins")
        << Polylines{line({{0, 0}, {10, 0}}), line({{10.08, 0}, {15, 5}}), line({{10.02, 0}, {12, -5}})}
        << Polylines{line({{0, 0}, {10, 0}, {12, -5}}), line({{10.08, 0}, {15, 5}})};
    // Nearly closed: counts as closed and stays as it is.
    QTest::newRow("ends 0.005 apart") << Polylines{line({{0, 0}, {5, 0}, {5, 5}, {0.005, 0}}), line({{0, 0}, {-5, 0}})}
                                      << Polylines{line({{0, 0}, {5, 0}, {5, 5}, {0.005, 0}}), line({{0, 0}, {-5, 0}})};
    // The chain closes within 0.01 mm: its last point becomes its first.
    QTest::newRow("closing chain snaps shut")
        << Polylines{line({{0, 0}, {10, 0}}), line({{10, 0}, {10, 10}}), line({{10, 10}, {0.004, 0.003}})}
        << Polylines{line({{0, 0}, {10, 0}, {10, 10}, {0, 0}})};
    // Grown at its last end first, then at its first end.
    QTest::newRow("grown at both ends")
        << Polylines{line({{10, 0}, {20, 0}}), line({{20, 0}, {30, 0}}), line({{0, 0}, {10, 0}})}
        << Polylines{line({{0, 0}, {10, 0}, {20, 0}, {30, 0}})};
}

void TestCutPathPreparation::chain()
{
    QFETCH(Polylines, input);
    QFETCH(Polylines, expected);
    QCOMPARE(chainOpenPaths(input), expected);
}

// Closed polylines and single points cannot grow, so they come out ahead of the chains. The open
// lines stand first and last in the input and still become one chain.
void TestCutPathPreparation::chainKeepsClosedAndShortPolylinesFirst()
{
    const Polylines input{line({{0, 0}, {1, 0}}), square(5, 5, 1), line({{9, 9}}), line({{1, 0}, {2, 0}})};
    QCOMPARE(chainOpenPaths(input),
             Polylines({square(5, 5, 1), line({{9, 9}}), line({{0, 0}, {1, 0}, {2, 0}})}));
}

void TestCutPathPreparation::order_data()
{
    QTest::addColumn<Polylines>("input");
    QTest::addColumn<bool>("innerFirst");
    QTest::addColumn<bool>("reduceTravel");
    QTest::addColumn<Polylines>("expected");

    const QPolygonF outer = square(0, 0, 50);
    const QPolygonF inner = square(20, 20, 5);
    const QPolygonF far = square(100, 100, 5);
    // Drawn from x = 10 towards x = 1, so a reversal shows up in the result.
    const QPolygonF open = line({{10, 0}, {1, 0}});

    QTest::newRow("nothing") << Polylines() << true << true << Polylines();
    QTest::newRow("one, as drawn") << Polylines{open} << true << false << Polylines{open};
    // The nearest end of a single open line is entered first.
    QTest::newRow("one, nearest end") << Polylines{open} << false << true << Polylines{line({{1, 0}, {10, 0}})};
    QTest::newRow("as drawn") << Polylines{far, outer, inner} << false << false << Polylines{far, outer, inner};
    // Neither square surrounds the other, so distance alone puts (20,20) before (100,100).
    QTest::newRow("distance order") << Polylines{far, inner} << false << true << Polylines{inner, far};
    // inner covers 20 to 25 and lies within outer at 0 to 50, so it moves ahead although it was
    // drawn second.
    QTest::newRow("inner first") << Polylines{outer, inner} << true << false << Polylines{inner, outer};
    QTest::newRow("chain order") << Polylines{outer, inner} << true << true << Polylines{inner, outer};
}

void TestCutPathPreparation::order()
{
    QFETCH(Polylines, input);
    QFETCH(bool, innerFirst);
    QFETCH(bool, reduceTravel);
    QFETCH(Polylines, expected);
    CutOrderFlags flags;
    QCOMPARE(orderBlockPaths(input, switches(innerFirst, reduceTravel), never, &flags), expected);
    // Both flags report a fallback, which none of these small inputs may trigger.
    QVERIFY(!flags.distanceOrderReplaced);
    QVERIFY(!flags.cutOrderLeftAsDrawn);
}

// With the frame added, the counts make 4000 and 4001 polylines, one on each side of the limit.
// 4000 still get the distance order.
void TestCutPathPreparation::tooManyPolylinesForTheDistanceOrder()
{
    // 4000 small squares with a frame around them: the distance order would
    // take them in any order, the chain order puts the frame last.
    for (int count : {3999, 4000}) {
        // The frame spans -1 to 401 and the grid stays inside it: column 99 ends at 99 * 4 + 1 =
        // 397 and row 39 at 157.
        Polylines input{square(-1, -1, 402)};
        for (int i = 0; i < count; ++i)
            input.append(square(i % 100 * 4, i / 100 * 4, 1));
        CutOrderFlags flags;
        const Polylines ordered = orderBlockPaths(input, switches(false, true), never, &flags);
        // Checked before last() is called, which needs a list that is not empty.
        QCOMPARE(ordered.size(), input.size());
        QCOMPARE(flags.distanceOrderReplaced, count + 1 > 4000);
        // The place of the frame tells which order ran: last for 4001 polylines, earlier for 4000.
        QCOMPARE(ordered.last().boundingRect() == input.first().boundingRect(), count + 1 > 4000);
        QVERIFY(!flags.cutOrderLeftAsDrawn);
    }
}

void TestCutPathPreparation::orderThatLosesPolylinesIsRefused()
{
    // The orderers leave out a polyline without points: the order is refused.
    Polylines input;
    // The squares run from x = 50 down to x = 10. Sorting by distance from (0,0) would turn them
    // round, so getting the input back shows that nothing was reordered.
    for (int i = 0; i < 9; ++i)
        input.append(square(50 - 5 * i, 0, 1));
    // The comparisons below also demand that this empty entry is still at index 4.
    input.insert(4, QPolygonF());
    // With reduceTravel on, false asks for the distance order and true for the chain order, so
    // both are covered.
    for (const bool innerFirst : {false, true}) {
        CutOrderFlags flags;
        QCOMPARE(orderBlockPaths(input, switches(innerFirst, true), never, &flags), input);
        QVERIFY(flags.cutOrderLeftAsDrawn);
        QVERIFY(!flags.distanceOrderReplaced);
        // Without flags nothing is written, and the result is the same.
        QCOMPARE(orderBlockPaths(input, switches(innerFirst, true), never, nullptr), input);
    }
}

INKVANE_TEST_MAIN(TestCutPathPreparation)

#include "tst_cutpathpreparation.moc"
