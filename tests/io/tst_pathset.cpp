/*
 * Checks PathSet, which keeps paths, colours and text flags in parallel lists, where entry i of
 * each list belongs to path i. A case fills a set, calls normalize() to bring the lists to one
 * length or join() to chain pieces whose ends meet, and reads the lists back. Chains are judged by
 * their element count: n line pieces that meet exactly give n + 1 elements, one move and n lines,
 * and a bridged gap adds one more.
 */
#include "common/TestMain.h"

#include "io/PathSet.h"

#include <QtTest>

namespace {

QPainterPath segment(QPointF a, QPointF b)
{
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

// Appends to all three lists at once, so they stay equally long; the cases about uneven lists
// append to them directly. The default QColor is invalid, the same value that normalize() pads
// with.
void addPath(PathSet &set, const QPainterPath &path, const QColor &colour = QColor(), bool text = false)
{
    set.paths.append(path);
    set.colours.append(colour);
    set.textFlags.append(text);
}

// Each move starts a subpath, so 1 means a chain drawn without lifting the pen; an empty path
// gives 0.
int subpathCount(const QPainterPath &path)
{
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).type == QPainterPath::MoveToElement)
            ++n;
    return n;
}

// i must be a valid element index. It can name a control point too, since cubicTo() stores both
// control points and the end as three elements.
QPointF pointAt(const QPainterPath &path, int i)
{
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

} // namespace

// Qt Test runs the private slots as tests, once per row where a matching _data slot exists.
// Q_OBJECT in a .cpp file needs the moc include at the end.
class TestPathSet : public QObject
{
    Q_OBJECT

private slots:
    void normalizePadsAndTrims_data()
    {
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("flags");
        QTest::newRow("short lists") << 3 << 1 << 0;
        QTest::newRow("long lists") << 1 << 4 << 3;
        // Both directions at once: five colours are cut to two, while the single flag is padded to
        // true, false.
        QTest::newRow("mixed") << 2 << 5 << 1;
        QTest::newRow("no paths") << 0 << 2 << 2;
    }
    void normalizePadsAndTrims()
    {
        QFETCH(int, paths);
        QFETCH(int, colours);
        QFETCH(int, flags);
        PathSet set;
        for (int i = 0; i < paths; ++i)
            set.paths.append(segment(QPointF(i, 0), QPointF(i, 1)));
        for (int i = 0; i < colours; ++i)
            set.colours.append(QColor(Qt::red));
        for (int i = 0; i < flags; ++i)
            set.textFlags.append(true);
        set.normalize();
        QCOMPARE(set.colours.size(), paths);
        QCOMPARE(set.textFlags.size(), paths);
        for (int i = 0; i < paths; ++i) {
            // The lists were filled with red and true, so an invalid colour or a false flag can
            // only come from padding.
            QCOMPARE(set.colours.at(i).isValid(), i < colours);
            QCOMPARE(set.textFlags.at(i), i < flags);
        }
    }

    void squareInOrderBecomesOneClosedPath()
    {
        PathSet set;
        addPath(set, segment({0, 0}, {10, 0}), Qt::red);
        addPath(set, segment({10, 0}, {10, 10}), Qt::blue);
        addPath(set, segment({10, 10}, {0, 10}), Qt::blue);
        addPath(set, segment({0, 10}, {0, 0}), Qt::blue);
        set.join(1.0);
        QCOMPARE(set.paths.size(), 1);
        const QPainterPath &p = set.paths.first();
        // Four pieces of two elements each make eight; sharing the three inner corners leaves one
        // move and four lines.
        QCOMPARE(p.elementCount(), 5);
        QCOMPARE(subpathCount(p), 1);
        QCOMPARE(pointAt(p, 0), pointAt(p, 4));
        // The chain takes the colour of its first piece, although three of the four are blue.
        QCOMPARE(set.colours.first(), QColor(Qt::red));
        QCOMPARE(set.joinedColours, set.colours);
        QCOMPARE(set.textFlags, QList<bool>{false});
    }

    // Walked on from (10,0), the square needs the third, second and fourth pieces in that order,
    // each of them backwards.
    void squareInAnyDirectionJoins()
    {
        PathSet set;
        addPath(set, segment({0, 0}, {10, 0}), Qt::green);
        addPath(set, segment({0, 10}, {10, 10}));
        addPath(set, segment({10, 10}, {10, 0}));
        addPath(set, segment({0, 0}, {0, 10}));
        set.join(1.0);
        QCOMPARE(set.paths.size(), 1);
        QCOMPARE(set.paths.first().elementCount(), 5);
        QCOMPARE(subpathCount(set.paths.first()), 1);
        QCOMPARE(set.colours.first(), QColor(Qt::green));
    }

    void lineDrawnTwiceInBothDirections()
    {
        PathSet set;
        addPath(set, segment({0, 0}, {5, 5}));
        addPath(set, segment({5, 5}, {0, 0}));
        addPath(set, segment({0, 0}, {5, 5}));
        set.join(1.0);
        QCOMPARE(set.paths.size(), 1);
        // Repeats are dropped whatever their direction. Chained back and forth, the three lines
        // would give four elements.
        QCOMPARE(set.paths.first().elementCount(), 2);
    }

    // The gap is in path units and mmPerUnit turns it into millimetres. Of the first path's
    // elements, 4 means a bridging line was added, 3 that the two ends count as one point, and 2
    // that the piece stayed alone.
    void gapTolerance_data()
    {
        QTest::addColumn<double>("mmPerUnit");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("elements");
        QTest::newRow("0.04 mm bridged") << 1.0 << 0.04 << 1 << 4;
        QTest::newRow("0.06 mm apart") << 1.0 << 0.06 << 2 << 2;
        QTest::newRow("0.0005 mm direct") << 1.0 << 0.0005 << 1 << 3;
        QTest::newRow("inch: 0.04 mm bridged") << 25.4 << 0.04 / 25.4 << 1 << 4;
        // 0.06 / 25.4 is about 0.0024 units, which would be bridged if it were taken as
        // millimetres; the row fails if the factor is ignored.
        QTest::newRow("inch: 0.06 mm apart") << 25.4 << 0.06 / 25.4 << 2 << 2;
        QTest::newRow("zero factor counts as 1") << 0.0 << 0.04 << 1 << 4;
    }
    void gapTolerance()
    {
        QFETCH(double, mmPerUnit);
        QFETCH(double, gap);
        QFETCH(int, paths);
        QFETCH(int, elements);
        PathSet set;
        addPath(set, segment({0, 0}, {1, 0}));
        addPath(set, segment({1 + gap, 0}, {2, 1}));
        set.join(mmPerUnit);
        QCOMPARE(set.paths.size(), paths);
        QCOMPARE(set.paths.first().elementCount(), elements);
        QCOMPARE(subpathCount(set.paths.first()), 1);
    }

    void moveToOwnPointKeepsOnePiece()
    {
        QPainterPath p;
        p.moveTo(0, 0);
        p.lineTo(3, 0);
        // This move jumps only 0.0005 mm, which counts as the same point, so it is dropped and
        // four elements become three.
        p.moveTo(3.0005, 0);
        p.lineTo(3, 3);
        PathSet set;
        addPath(set, p);
        set.join(1.0);
        QCOMPARE(set.paths.size(), 1);
        QCOMPARE(set.paths.first().elementCount(), 3);
    }

    void textKeptApartAndLast()
    {
        PathSet set;
        QPainterPath glyph;
        glyph.addRect(0, 0, 2, 2); // touches the line's end
        addPath(set, glyph, Qt::magenta, true);
        addPath(set, segment({2, 2}, {8, 2}), Qt::red);
        addPath(set, segment({8, 2}, {8, 8}), Qt::red);
        QPainterPath glyph2;
        glyph2.addRect(20, 20, 1, 1);
        addPath(set, glyph2, Qt::cyan, true);
        set.join(1.0);
        QCOMPARE(set.paths.size(), 3);
        // Text goes behind the joined lines and keeps its own order: the entries at 0 and 3 end up
        // at 1 and 2 with their colours.
        QCOMPARE(set.textFlags, (QList<bool>{false, true, true}));
        QCOMPARE(set.paths.at(1), glyph);
        QCOMPARE(set.paths.at(2), glyph2);
        QCOMPARE(set.colours.at(1), QColor(Qt::magenta));
        QCOMPARE(set.colours.at(2), QColor(Qt::cyan));
        QCOMPARE(set.paths.at(0).elementCount(), 3);
    }

    void shortColourListPadded()
    {
        PathSet set;
        set.paths << segment({0, 0}, {1, 0}) << segment({5, 5}, {6, 6}) << segment({1, 0}, {1, 1});
        set.colours << QColor(Qt::red);
        // join() has to even out the lists itself: there is one colour and no flag for three
        // paths. The first and third pieces meet at (1,0).
        set.join(1.0);
        QCOMPARE(set.paths.size(), 2);
        QCOMPARE(set.colours.size(), 2);
        QCOMPARE(set.textFlags.size(), 2);
        QCOMPARE(set.colours.at(0), QColor(Qt::red)); // chain of the first piece
        QVERIFY(!set.colours.at(1).isValid());
    }

    void curvesReverseWithSwappedControls()
    {
        QPainterPath curve;
        curve.moveTo(10, 0);
        curve.cubicTo(10, 5, 5, 10, 0, 10);
        PathSet set;
        addPath(set, segment({0, 0}, {10, 0}));
        addPath(set, segment({0, 0}, {0, 10})); // meets the curve's end: joined reversed
        addPath(set, curve);
        set.join(1.0);
        QCOMPARE(set.paths.size(), 1);
        const QPainterPath &p = set.paths.first();
        QCOMPARE(subpathCount(p), 1);
        // One move, two lines and three elements for the curve.
        QCOMPARE(p.elementCount(), 6);
        QCOMPARE(pointAt(p, 0), pointAt(p, p.elementCount() - 1));
        // The curve runs from (0,10) back to (10,0) or the other way, with
        // its control points in the matching order.
        for (int i = 0; i < p.elementCount(); ++i) {
            if (p.elementAt(i).type != QPainterPath::CurveToElement)
                continue;
            // The element before a curve is its starting point, which tells the direction it was
            // joined in. Unswapped control points would pass the checks above and show only here.
            const QPointF start = pointAt(p, i - 1);
            const QPointF c1 = pointAt(p, i);
            if (start == QPointF(0, 10))
                QCOMPARE(c1, QPointF(5, 10));
            else
                QCOMPARE(c1, QPointF(10, 5));
        }
    }

    void emptySetAndEmptyPaths()
    {
        PathSet empty;
        empty.join(1.0);
        QVERIFY(empty.paths.isEmpty());

        PathSet set;
        addPath(set, QPainterPath());
        // Neither path draws anything, so join() must drop both along with their colours and
        // flags.
        QPainterPath lonelyMove;
        lonelyMove.moveTo(3, 3);
        addPath(set, lonelyMove);
        set.join(1.0);
        QVERIFY(set.paths.isEmpty());
        QVERIFY(set.colours.isEmpty());
        QVERIFY(set.textFlags.isEmpty());
    }
};

INKVANE_TEST_MAIN(TestPathSet)
#include "tst_pathset.moc"
