/*
 * Checks the short arcs put before the first and after the last point of a polyline or painter
 * path. The arcs from leadInArc and leadOutArc are compared with points worked out on a known
 * circle, and then serve as the expected ends of what addLeadArcs and addLeadArcsToPath return.
 * Other tests cover the inputs that get no arc: a count of zero or less, a first segment that is
 * too short, and a single point.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/LeadArcs.h"

#include <cmath>

namespace {

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-4)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

// The circle has radius 1, so this fits only arcs requested with a radius of 1.
QPointF onCircle(const QPointF &centre, double degrees)
{
    const double angle = degrees * M_PI / 180;
    return centre + QPointF(std::cos(angle), std::sin(angle));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is not a test itself but
// supplies the rows for the slot of the same name.
class TestLeadArcs : public QObject
{
    Q_OBJECT
private slots:
    void straightSegment();
    void sideFlagsBendTheOtherWay();
    void nonPositiveCountGivesNoArcs_data();
    void nonPositiveCountGivesNoArcs();
    void shortFirstSegment();
    void pathLeadArcs();
    void pathWithCurve();
    void pathOfOneElement();
};

void TestLeadArcs::straightSegment()
{
    const QList<QPointF> in = leadInArc(QPointF(0, 0), QPointF(10, 0), 1, 4);
    QCOMPARE(in.size(), 4);
    // The arc covers an eighth of a turn in count steps, here 45 / 4 = 11.25 degrees each. It
    // stops one step short of -90, which would be the segment's own start (0, 0), so putting the
    // arc in front does not double that point.
    const double inAngles[] = {-135, -123.75, -112.5, -101.25};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(in.at(i), onCircle(QPointF(0, 1), inAngles[i]), 1e-12), qPrintable(QString::number(i)));
    // cos(-135°) = -0.7071 and 1 + sin(-135°) = 0.2929; four digits need the looser default
    // tolerance.
    QVERIFY(near(in.first(), QPointF(-0.7071, 0.2929)));

    const QList<QPointF> out = leadOutArc(QPointF(10, 0), QPointF(0, 0), 1, 4);
    QCOMPARE(out.size(), 4);
    // The lead-out starts one step past 90 degrees, which is the segment's end (10, 0). Its centre
    // lies on the opposite side of the segment from the lead-in's.
    const double outAngles[] = {78.75, 67.5, 56.25, 45};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(out.at(i), onCircle(QPointF(10, -1), outAngles[i]), 1e-12), qPrintable(QString::number(i)));
    QVERIFY(near(out.last(), QPointF(10.7071, -0.2929)));

    const QPolygonF polyline = poly({QPointF(0, 0), QPointF(10, 0)});
    const QPolygonF withArcs = addLeadArcs(polyline, 1, 1, 4);
    QCOMPARE(withArcs.size(), 10);
    QCOMPARE(withArcs.at(4), QPointF(0, 0));
    QCOMPARE(withArcs.at(5), QPointF(10, 0));
    QCOMPARE(withArcs.at(0), in.first());
    QCOMPARE(withArcs.at(9), out.last());
}

void TestLeadArcs::sideFlagsBendTheOtherWay()
{
    const QList<QPointF> in = leadInArc(QPointF(0, 0), QPointF(10, 0), 1, 4, true);
    QVERIFY(near(in.first(), QPointF(-0.7071, -0.2929)));
    const QList<QPointF> out = leadOutArc(QPointF(10, 0), QPointF(0, 0), 1, 4, true);
    QVERIFY(near(out.last(), QPointF(10.7071, 0.2929)));
    // The radii differ, 1 in and 2 out, so swapping them would fail the two checks below.
    const QPolygonF both = addLeadArcs(poly({QPointF(0, 0), QPointF(10, 0)}), 1, 2, 4, true, true);
    QCOMPARE(both.first(), in.first());
    QVERIFY(near(both.last(), QPointF(10 + 2 * 0.70710678, 2 * 0.29289322)));
}

void TestLeadArcs::nonPositiveCountGivesNoArcs_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("0") << 0;
    QTest::newRow("-3") << -3;
}

void TestLeadArcs::nonPositiveCountGivesNoArcs()
{
    QFETCH(int, count);
    QVERIFY(leadInArc(QPointF(0, 0), QPointF(1, 0), 1, count).isEmpty());
    QVERIFY(leadOutArc(QPointF(1, 0), QPointF(0, 0), 1, count).isEmpty());
    const QPolygonF polyline = poly({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)});
    QCOMPARE(addLeadArcs(polyline, 1, 1, count), polyline);
}

void TestLeadArcs::shortFirstSegment()
{
    // The first segment is only 5e-7 long, so no lead-in is made, while the last segment still
    // gets its lead-out: 3 + 4 = 7 points.
    const QPolygonF polyline = poly({QPointF(0, 0), QPointF(0, 5e-7), QPointF(5, 5)});
    QVERIFY(leadInArc(polyline.at(0), polyline.at(1), 1, 4).isEmpty());
    const QPolygonF withArcs = addLeadArcs(polyline, 1, 1, 4);
    QCOMPARE(withArcs.size(), 7);
    QCOMPARE(withArcs.mid(0, 3), polyline);
    QCOMPARE(addLeadArcs(poly({QPointF(3, 3)}), 1, 1, 4), poly({QPointF(3, 3)}));
}

void TestLeadArcs::pathLeadArcs()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    const QPainterPath result = addLeadArcsToPath(path, 1, 1, 4, false, false);
    const QList<QPointF> in = leadInArc(QPointF(0, 0), QPointF(10, 0), 1, 4);
    const QList<QPointF> out = leadOutArc(QPointF(10, 0), QPointF(0, 0), 1, 4);
    // Arc, the path's own start and end, arc.
    QCOMPARE(result.elementCount(), 10);
    QCOMPARE(result.elementAt(0).type, QPainterPath::MoveToElement);
    QCOMPARE(QPointF(result.elementAt(0)), in.first());
    QCOMPARE(QPointF(result.elementAt(4)), QPointF(0, 0));
    QCOMPARE(QPointF(result.elementAt(5)), QPointF(10, 0));
    QCOMPARE(QPointF(result.elementAt(9)), out.last());
    // The path's own move has to become a line once the arc stands before it; a second move would
    // split the result into two subpaths.
    for (int i = 1; i < result.elementCount(); ++i)
        QCOMPARE(result.elementAt(i).type, QPainterPath::LineToElement);
}

void TestLeadArcs::pathWithCurve()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0, 10);
    path.cubicTo(QPointF(0, 20), QPointF(10, 20), QPointF(10, 10));
    const QPainterPath result = addLeadArcsToPath(path, 1, 1, 2, false, false);
    int curves = 0;
    // QPainterPath stores a cubic as one CurveToElement and two data elements, so this adds 1 per
    // curve, not 3.
    for (int i = 0; i < result.elementCount(); ++i)
        curves += result.elementAt(i).type == QPainterPath::CurveToElement;
    QCOMPARE(curves, 1);
    // The lead-out leaves the curve's end along its last control point's tangent (straight down).
    const QList<QPointF> out = leadOutArc(QPointF(10, 10), QPointF(10, 20), 1, 2);
    QCOMPARE(QPointF(result.elementAt(result.elementCount() - 1)), out.last());
    // Travel is along (0, -1), which puts the centre at (9, 10); an eighth of a turn on from (10,
    // 10) is (9.7071, 9.2929).
    QVERIFY(near(out.last(), QPointF(10 - 0.2929, 10 - 0.7071)));
}

void TestLeadArcs::pathOfOneElement()
{
    QPainterPath path;
    path.moveTo(3, 4);
    const QPainterPath result = addLeadArcsToPath(path, 1, 1, 4, false, false);
    QCOMPARE(result.elementCount(), 1);
    QCOMPARE(QPointF(result.elementAt(0)), QPointF(3, 4));
    QVERIFY(addLeadArcsToPath(QPainterPath(), 1, 1, 4, true, true).isEmpty());
}

// The Q_OBJECT class is declared in a .cpp file, so moc's output has to be included after it.
INKVANE_TEST_MAIN(TestLeadArcs)
#include "tst_leadarcs.moc"
