/*
 * Checks how a path is split into one path per contour: the number of pieces, the elements in
 * each, the curve control points and the fill rule. A table of small paths covers the counts, and
 * two further cases look into the pieces themselves.
 */
#include "common/TestMain.h"
#include "document/PathSplitting.h"

// QTest stores row values in QVariants, so the path type is declared as a metatype before a column
// holds it.
Q_DECLARE_METATYPE(QPainterPath)

class TestPathSplitting : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void curvesKeepTheirControlPoints();
    void fillRuleCarriesOver();
};

namespace {

QList<int> elementCounts(const QList<QPainterPath> &paths)
{
    QList<int> counts;
    for (const QPainterPath &path : paths)
        counts.append(path.elementCount());
    return counts;
}

} // namespace

void TestPathSplitting::pieces_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QList<int>>("counts");

    QTest::newRow("empty") << QPainterPath() << QList<int>{};

    QPainterPath one;
    one.addRect(0, 0, 10, 10);
    // A rectangle is one move and four lines, the last back to the start, hence 5 elements.
    QTest::newRow("one contour") << one << QList<int>{5};

    QPainterPath two = one;
    two.addRect(20, 0, 10, 10);
    QTest::newRow("two contours") << two << QList<int>{5, 5};

    QPainterPath openAndClosed;
    openAndClosed.moveTo(0, 0);
    openAndClosed.lineTo(10, 0);
    openAndClosed.lineTo(10, 5);
    openAndClosed.addEllipse(QPointF(30, 30), 5, 5);
    // The ellipse is a move and four curves of three elements each, 1 + 4 * 3 = 13.
    QTest::newRow("open polyline and ellipse") << openAndClosed << QList<int>{3, 13};

    // Lone points are no contours.
    QPainterPath points = two;
    points.moveTo(50, 50);
    QPainterPath leading;
    leading.moveTo(-5, -5);
    leading.moveTo(0, 0);
    leading.lineTo(1, 1);
    QTest::newRow("trailing move") << points << QList<int>{5, 5};
    QTest::newRow("moves in a row") << leading << QList<int>{2};
}

void TestPathSplitting::pieces()
{
    QFETCH(QPainterPath, path);
    QFETCH(QList<int>, counts);
    const QList<QPainterPath> pieces = splitIntoSubpaths(path);
    QCOMPARE(elementCounts(pieces), counts);
}

void TestPathSplitting::curvesKeepTheirControlPoints()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(1, 2, 3, 4, 5, 6);
    path.moveTo(10, 10);
    path.cubicTo(11, 12, 13, 14, 15, 16);
    path.lineTo(20, 10);

    const QList<QPainterPath> pieces = splitIntoSubpaths(path);
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[1].elementCount(), 5);
    QVERIFY(pieces[1].elementAt(1).isCurveTo());
    // A curve takes three elements, here at indexes 1 to 3, and the last holds its end point.
    // Copied one by one as lines they would keep the count of 5 but lose the type checked above.
    QCOMPARE(QPointF(pieces[1].elementAt(2)), QPointF(13, 14));
    QCOMPARE(QPointF(pieces[1].elementAt(3)), QPointF(15, 16));
    QCOMPARE(QPointF(pieces[1].elementAt(4)), QPointF(20, 10));
    QCOMPARE(QPointF(pieces[0].elementAt(3)), QPointF(5, 6));
}

void TestPathSplitting::fillRuleCarriesOver()
{
    QPainterPath path;
    // A new QPainterPath starts with the odd-even rule, so only the other rule shows whether a
    // piece took over its source's.
    path.setFillRule(Qt::WindingFill);
    path.addRect(0, 0, 10, 10);
    path.addRect(2, 2, 4, 4);
    for (const QPainterPath &piece : splitIntoSubpaths(path))
        QCOMPARE(piece.fillRule(), Qt::WindingFill);
}

INKVANE_TEST_MAIN(TestPathSplitting)
#include "tst_pathsplitting.moc"
