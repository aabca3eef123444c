/*
 * Checks how splines and texts of a DXF drawing become painter paths. The helpers build the groups
 * of one entity, and onlyPath() or hasPath() runs them through a reader of its own, so that a test
 * can compare the result with control points, with the curve from evaluateSpline() or with font
 * metrics. Clean-up of MTEXT codes is tested directly on strings. The later tests import whole
 * drawings to see that entities do not disturb one another and that imports can run at the same
 * time. Y points up in the results, so the top edge of a text is bottom() of its Qt rectangle.
 */
#include "common/DxfTestFiles.h"
#include "common/TestMain.h"

#include "io/PathSet.h"
#include "io/readers/DxfSpline.h"
#include "io/readers/DxfText.h"
#include "io/readers/HV_DXF_Reader.h"

#include <QFont>
#include <QFontMetricsF>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>

using namespace DxfTest;

namespace {

// Control points count as elements too: a path of one cubic has index 0 for its start, 1 and 2 for
// the control points and 3 for the end.
QPointF pointAt(const QPainterPath &path, int i)
{
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The one path a drawing of a single entity gives, in drawing units.
QPainterPath onlyPath(const Groups &entity, const Groups &header = {})
{
    Drawing d;
    d.header = header;
    d.entities = entity;
    HV_DXF_Reader reader(QStringLiteral("x"));
    reader.readData(file(d));
    // An empty path stands for a reader that found nothing, so a test that needs a shape should
    // check for emptiness before measuring it.
    if (reader.modelSets().isEmpty() || reader.modelSets().first()->paths.isEmpty())
        return QPainterPath();
    return reader.modelSets().first()->paths.first();
}

// Needed beside onlyPath(), whose empty result cannot tell a missing path from one that was stored
// without elements.
bool hasPath(const Groups &entity)
{
    Drawing d;
    d.entities = entity;
    HV_DXF_Reader reader(QStringLiteral("x"));
    reader.readData(file(d));
    return !reader.modelSets().isEmpty() && !reader.modelSets().first()->paths.isEmpty();
}

// Writes the lists as given, even when their lengths do not fit together, which the tests for
// incomplete splines rely on. Weights set the rational bit 4 in group 70 and follow their points
// as group 41.
Groups spline(int degree, const QList<double> &knots, const QList<QPointF> &points,
              const QList<double> &weights = {}, int flags = 8)
{
    Groups g {G(0, "SPLINE"), G(5, "4B"), G(100, "AcDbEntity"), G(8, "0"), G(100, "AcDbSpline"),
              G(210, 0.0), G(220, 0.0), G(230, 1.0), G(70, flags | (weights.isEmpty() ? 0 : 4)),
              G(71, degree), G(72, int(knots.size())), G(73, int(points.size())), G(74, 0)};
    for (double k : knots)
        g << G(40, k);
    for (int i = 0; i < points.size(); ++i) {
        g << G(10, points.at(i).x()) << G(20, points.at(i).y()) << G(30, 0.0);
        if (!weights.isEmpty())
            g << G(41, weights.value(i));
    }
    return g;
}

// Largest distance from points of the curve to the cubics of the path.
double deviation(const QPainterPath &path, const DxfSplineCurve &curve, double from, double to)
{
    QVector<QPointF> pathPoints;
    for (int i = 1; i < path.elementCount(); ++i) {
        // The elements after a CurveToElement are its second control point and its end, of another
        // type, so this test passes over them as well as over lines. A path without cubics leaves
        // no points, and the result becomes huge instead of a false zero.
        if (path.elementAt(i).type != QPainterPath::CurveToElement)
            continue;
        const QPointF p0 = pointAt(path, i - 1), p1 = pointAt(path, i), p2 = pointAt(path, i + 1),
                      p3 = pointAt(path, i + 2);
        for (int s = 0; s <= 400; ++s) {
            const double t = s / 400.0, u = 1 - t;
            pathPoints << u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        }
    }
    double worst = 0.0;
    for (int s = 0; s <= 200; ++s) {
        const QPointF q = evaluateSpline(curve, from + (to - from) * s / 200.0);
        double best = 1e300;
        for (int i = 0; i + 1 < pathPoints.size(); ++i) {
            const QPointF a = pathPoints.at(i);
            const QPointF ab = pathPoints.at(i + 1) - a;
            const double l2 = QPointF::dotProduct(ab, ab);
            // Distance is measured to the segment between two samples, not to the samples, which
            // would add an error of the sample spacing. Neighbouring cubics share an end point and
            // so give a segment of length 0; there t is set to 0 to avoid the division.
            const double t = l2 > 0 ? qBound(0.0, QPointF::dotProduct(q - a, ab) / l2, 1.0) : 0.0;
            best = std::min(best, distance(a + t * ab, q));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// The alignment point is written just when 72 or 73 is not 0, as it has no meaning for plain
// left-aligned text on its baseline.
Groups text(const char *value, double height, const char *style = "STANDARD", int alignH = 0, int alignV = 0,
            QPointF insertion = {0, 0}, QPointF alignment = {0, 0})
{
    Groups g {G(0, "TEXT"), G(8, "0"), G(10, insertion.x()), G(20, insertion.y()), G(30, 0.0), G(40, height),
              G(1, value), G(7, style), G(72, alignH)};
    if (alignH != 0 || alignV != 0)
        g << G(11, alignment.x()) << G(21, alignment.y()) << G(31, 0.0);
    g << G(73, alignV);
    return g;
}

Groups mtext(const QByteArray &value, double height, int attachment, QPointF insertion = {0, 0})
{
    return {G(0, "MTEXT"), G(8, "0"), G(10, insertion.x()), G(20, insertion.y()), G(30, 0.0), G(40, height),
            G(41, 100.0), G(71, attachment), G(72, 1), G(1, value), G(44, 1.0)};
}

// What recent CAD programs append to an MTEXT: an embedded object whose
// codes repeat the entity's own with other meanings.
Groups embeddedObject()
{
    // Taken for the entity's own, these values would move the text to (1, 0), make it 100 high and
    // change its attachment to 9. The tests below use other values throughout so that such a
    // mix-up shows.
    return {G(101, "Embedded Object"), G(70, 1), G(10, 1.0), G(20, 0.0), G(30, 0.0), G(11, 1.0), G(21, 0.0),
            G(31, 0.0), G(40, 100.0), G(41, 0.0), G(42, 80.0), G(43, 20.0), G(71, 9), G(72, 0), G(44, 0.5),
            G(45, 3.0), G(73, 0), G(74, 0), G(46, 0.0)};
}

// Arial's metrics for text of this height, taken at a size where the font
// engine's whole-pixel rounding is negligible and scaled down: a height is a
// point size at every height.
struct ScaledMetrics
{
    explicit ScaledMetrics(double height)
        : font(QStringLiteral("Arial"))
        , factor(height / 2000.0)
    {
        font.setPointSizeF(2000.0);
    }
    // The factor brings the size of 2000 back to the wanted height: for a height of 10 it is
    // 0.005, so an advance of 4000 becomes 20.
    double advance(const QString &text) const { return QFontMetricsF(font).horizontalAdvance(text) * factor; }
    double averageCharWidth() const { return QFontMetricsF(font).averageCharWidth() * factor; }
    double lineSpacing() const { return QFontMetricsF(font).lineSpacing() * factor; }

    QFont font;
    double factor;
};

// A free function with its own Import for each call, so that QtConcurrent can run it on several
// threads without shared results.
int importedPathCount(const QByteArray &bytes)
{
    Import result;
    importBytes(bytes, &result);
    return result.pathCount();
}

} // namespace

class TestDxfSplineText : public QObject
{
    Q_OBJECT

private slots:
    void clampedCubicIsOneExactCubic()
    {
        const QList<QPointF> cp {{0, 0}, {1, 3}, {4, 3}, {5, 0}};
        const QPainterPath p = onlyPath(spline(3, {0, 0, 0, 0, 1, 1, 1, 1}, cp));
        // A start point and one cubic make 1 + 3 elements. With both ends clamped and no inner
        // knot, the spline's control points are those of the cubic, so they must come back
        // unchanged.
        QCOMPARE(p.elementCount(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(distance(pointAt(p, i), cp.at(i)) < 1e-6, qPrintable(QString::number(i)));
    }

    void clampedCubicSpansAreExact()
    {
        const QList<QPointF> cp {{0, 0}, {1, 3}, {4, 3}, {5, 0}, {7, -2}, {9, 1}};
        // The ten knots for six points leave three spans, 0 to 1, 1 to 2 and 2 to 3. Each becomes
        // one cubic of three elements, which explains the count of 1 + 3 * 3.
        const QList<double> knots {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
        const QPainterPath p = onlyPath(spline(3, knots, cp));
        QCOMPARE(p.elementCount(), 1 + 3 * 3);
        DxfSplineCurve curve;
        curve.degree = 3;
        curve.knots = QVector<double>(knots.begin(), knots.end());
        curve.points = QVector<QPointF>(cp.begin(), cp.end());
        QVERIFY(deviation(p, curve, 0, 3) < 1e-6);
    }

    void controlPolygonCases_data()
    {
        QTest::addColumn<int>("degree");
        QTest::addColumn<int>("knots");
        // A complete curve needs points + degree + 1 knots. With the four points used below that
        // is 8 for a cubic and 7 for degree 2, so 6 and 5 are too few. For degree 1, 6 is the full
        // number, and the curve is the polygon itself.
        QTest::newRow("cubic with too few knots") << 3 << 6;
        QTest::newRow("degree 1") << 1 << 6;
        QTest::newRow("degree 2 with too few knots") << 2 << 5;
    }
    void controlPolygonCases()
    {
        QFETCH(int, degree);
        QFETCH(int, knots);
        const QList<QPointF> cp {{0, 0}, {1, 3}, {4, 3}, {5, 0}};
        QList<double> k;
        for (int i = 0; i < knots; ++i)
            k << i;
        const QPainterPath p = onlyPath(spline(degree, k, cp));
        QCOMPARE(p.elementCount(), 4);
        for (int i = 0; i < 4; ++i) {
            // The fallback has to be a start point and plain lines through the control points,
            // without cubics.
            QCOMPARE(pointAt(p, i), cp.at(i));
            QCOMPARE(p.elementAt(i).type, i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
        }
    }

    void fittedWithinTolerance_data()
    {
        QTest::addColumn<int>("insUnits");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("millimetres") << 4 << 0.002;
        // The tolerance of 0.002 mm is turned into inches because onlyPath() returns drawing
        // units. A fit that ignored $INSUNITS would be 25.4 times too coarse here.
        QTest::newRow("inches") << 1 << 0.002 / 25.4;
    }
    void fittedWithinTolerance()
    {
        QFETCH(int, insUnits);
        QFETCH(double, tolerance);
        const QList<QPointF> cp {{0, 0}, {10, 30}, {40, 30}, {50, 0}, {70, -20}};
        const QList<double> knots {0, 0, 0, 1, 2.5, 4, 4, 4};
        const QPainterPath p = onlyPath(spline(2, knots, cp), {G(9, "$INSUNITS"), G(70, insUnits)});
        QVERIFY(p.elementCount() > 4);
        DxfSplineCurve curve;
        curve.degree = 2;
        curve.knots = QVector<double>(knots.begin(), knots.end());
        curve.points = QVector<QPointF>(cp.begin(), cp.end());
        QVERIFY(distance(pointAt(p, 0), cp.first()) < 1e-9);
        // The factor of 1.5 leaves room for the sampling in deviation(). The range 0 to 4 is the
        // whole curve, from the last of the leading knots to the first of the trailing ones.
        QVERIFY(deviation(p, curve, 0, 4) < tolerance * 1.5);
    }

    void rationalQuarterCircle()
    {
        // The middle weight of cos 45 degrees makes this an exact quarter circle of radius 10.
        // Were the weights ignored, the middle of the curve would be (7.5, 7.5), about 10.6 from
        // the centre, far outside the 0.003 allowed.
        const QPainterPath p = onlyPath(spline(2, {0, 0, 0, 1, 1, 1}, {{10, 0}, {10, 10}, {0, 10}},
                                               {1.0, std::sqrt(0.5), 1.0}));
        QVERIFY(p.elementCount() >= 4);
        for (double t = 0; t <= 1.0; t += 0.01) {
            const QPointF q = p.pointAtPercent(t);
            QVERIFY2(std::abs(std::hypot(q.x(), q.y()) - 10) < 0.003, qPrintable(QString::number(t)));
        }
    }

    void unclampedCubicStartsOnTheCurve()
    {
        const QList<QPointF> cp {{0, 0}, {3, 6}, {6, 0}, {9, 6}};
        const QList<double> knots {0, 1, 2, 3, 4, 5, 6, 7};
        // Evenly spaced knots do not tie the curve to its end points. It is defined from the
        // fourth knot to the fifth, 3 to 4, and starts at (P0 + 4 * P1 + P2) / 6 = (3, 4), a
        // distance of 5 from the first control point.
        const QPainterPath p = onlyPath(spline(3, knots, cp, {}, 0));
        DxfSplineCurve curve;
        curve.degree = 3;
        curve.knots = QVector<double>(knots.begin(), knots.end());
        curve.points = QVector<QPointF>(cp.begin(), cp.end());
        QCOMPARE(p.elementCount(), 4);
        QVERIFY(distance(pointAt(p, 0), evaluateSpline(curve, 3)) < 1e-9);
        QVERIFY(distance(pointAt(p, 0), cp.first()) > 1.0);
        QVERIFY(deviation(p, curve, 3, 4) < 1e-6);
    }

    void zeroLengthSpansAreSkipped()
    {
        // A doubled inner knot of a degree-2 curve: the empty span adds nothing.
        const QList<QPointF> cp {{0, 0}, {10, 10}, {20, 0}, {30, 10}, {40, 0}};
        const QPainterPath p = onlyPath(spline(2, {0, 0, 0, 1, 1, 2, 2, 2}, cp));
        QVERIFY(p.elementCount() > 1);
        // Ending on the last control point shows that the curve goes on behind the empty span from
        // 1 to 1 and does not stop there.
        QVERIFY(distance(p.currentPosition(), cp.last()) < 1e-6);
    }

    void emptySplinesAddNothing()
    {
        // Both lists are needed: points without knots do not fall back to the control polygon,
        // although too few knots do in the cases above.
        QVERIFY(!hasPath(spline(3, {}, {{0, 0}, {1, 1}})));
        QVERIFY(!hasPath(spline(3, {0, 0, 1, 1}, {})));
    }

    void smallTextIsScaledLikeAnyOther()
    {
        const QPainterPath small = onlyPath(text("Kerf", 0.5));
        const QPainterPath large = onlyPath(text("Kerf", 16.0));
        QVERIFY(!small.isEmpty());
        const QRectF s = small.boundingRect();
        const QRectF l = large.boundingRect();
        // 16 is 32 times 0.5, so the small text enlarged by 32 has to match the large one.
        // Rounding to whole pixels at small sizes would show here, as would a different number of
        // elements.
        QVERIFY(std::abs(s.width() * 32 - l.width()) < 1e-6 * l.width());
        QVERIFY(std::abs(s.height() * 32 - l.height()) < 1e-6 * l.height());
        QVERIFY(std::abs(s.left() * 32 - l.left()) < 1e-6);
        QCOMPARE(small.elementCount(), large.elementCount());
    }

    void standardStylesUseArial()
    {
        const QPainterPath standard = onlyPath(text("Ab", 5.0, "STANDARD"));
        QCOMPARE(onlyPath(text("Ab", 5.0, "Roman")), standard);
        QCOMPARE(onlyPath(text("Ab", 5.0, "")), standard);
        QCOMPARE(onlyPath(text("Ab", 5.0, "Arial")), standard);
    }

    void blankTextAddsNothing()
    {
        // Spaces and line breaks give no glyph outlines, and a path without content must not be
        // added to the set.
        QVERIFY(!hasPath(text("   ", 5.0)));
        QVERIFY(!hasPath(mtext("\\P  \\P", 5.0, 1)));
    }

    void textAlignment()
    {
        const double advance = ScaledMetrics(10.0).advance(QStringLiteral("HIH"));

        // Left aligned, on its insertion point: baseline at y = 50.
        const QRectF plain = onlyPath(text("HIH", 10.0, "STANDARD", 0, 0, {100, 50})).boundingRect();
        QVERIFY(std::abs(plain.top() - 50) < 0.05);
        QVERIFY(plain.left() >= 100 && plain.left() < 102);

        // Right aligned (72 = 2 only): right end and baseline on the alignment point.
        const QRectF right = onlyPath(text("HIH", 10.0, "STANDARD", 2, 0, {0, 0}, {100, 50})).boundingRect();
        QVERIFY(std::abs(right.top() - 50) < 0.05);
        // Both texts refer to x = 100, one with its left end and one with its right end. They must
        // differ by the full advance, blank space at the sides included, and not by the width of
        // the outlines.
        QVERIFY(std::abs(right.left() - (plain.left() - advance)) < 1e-3 * advance);

        // Middle (72 = 4): centred both ways on the alignment point.
        const QRectF middle = onlyPath(text("HIH", 10.0, "STANDARD", 4, 0, {0, 0}, {100, 50})).boundingRect();
        QVERIFY(std::abs(middle.center().x() - 100) < 0.1 * advance);
        QVERIFY(std::abs(middle.center().y() - 50) < 0.1 * middle.height());
    }

    void mtextCleanUp_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("plain");
        // Codes with a parameter, such as \f, run up to their semicolon and vanish with it, as do
        // the braces around a group.
        QTest::newRow("font group") << QStringLiteral("{\\fArial|b0|i0|c0|p34;Hello} World") << QStringLiteral("Hello World");
        QTest::newRow("paragraphs") << QStringLiteral("One\\PTwo") << QStringLiteral("One\nTwo");
        QTest::newRow("degree") << QStringLiteral("90%%d") << QStringLiteral("90\u00B0");
        QTest::newRow("plus minus and diameter") << QStringLiteral("%%p0.1 %%c20") << QStringLiteral("\u00B10.1 \u230020");
        QTest::newRow("unicode degree") << QStringLiteral("45\\U+00B0") << QStringLiteral("45\u00B0");
        QTest::newRow("tab") << QStringLiteral("A^IB") << QStringLiteral("A\tB");
        // A stack becomes plain text with a slash, whether its parts are separated by ^ or by #.
        // The inch sign after the semicolon is ordinary text and must survive.
        QTest::newRow("stacked fraction") << QStringLiteral("\\S1^2;\"") << QStringLiteral("1/2\"");
        QTest::newRow("stacked with hash") << QStringLiteral("\\S3#4;") << QStringLiteral("3/4");
        QTest::newRow("colour and height") << QStringLiteral("\\C1;\\H2.5x;Big") << QStringLiteral("Big");
        QTest::newRow("underline on and off") << QStringLiteral("\\LUnder\\l line") << QStringLiteral("Under line");
        QTest::newRow("width, tracking, oblique") << QStringLiteral("\\W0.8;\\T1.1;\\Q15;Slim") << QStringLiteral("Slim");
        QTest::newRow("indent") << QStringLiteral("\\pi-2.5,t5.0;Item") << QStringLiteral("Item");
        QTest::newRow("braces") << QStringLiteral("{plain}") << QStringLiteral("plain");
        // Runs of spaces shrink to one, and several paragraph marks in a row to a single line
        // break.
        QTest::newRow("spaces and blank lines") << QStringLiteral("a   b\\P\\P\\Pc") << QStringLiteral("a b\nc");
        QTest::newRow("case-sensitive literal") << QStringLiteral("%%D") << QStringLiteral("%%D");
    }
    void mtextCleanUp()
    {
        QFETCH(QString, raw);
        QFETCH(QString, plain);
        QCOMPARE(stripMTextCodes(raw), plain);
    }

    void mtextTwoLines()
    {
        const ScaledMetrics m(10.0);
        const QPainterPath two = onlyPath(mtext("{\\fArial;Hello}\\PWorld %%d", 10.0, 1, {0, 100}));
        const QPainterPath one = onlyPath(mtext("Hello", 10.0, 1, {0, 100}));
        // The second line must add its height downwards and leave the top edge where a single line
        // has it. The edge is that of the glyph outlines, hence the narrow limit. Height may fall
        // short of a full line spacing, since the last letters of the lines differ.
        QVERIFY(!two.isEmpty());
        // One line further down, and the top edge on the insertion point.
        QVERIFY(std::abs(two.boundingRect().bottom() - 100) < 1e-6);
        QVERIFY(std::abs(one.boundingRect().bottom() - 100) < 1e-6);
        QVERIFY(two.boundingRect().height() > one.boundingRect().height() + 0.8 * m.lineSpacing());
    }

    void mtextAttachment_data()
    {
        QTest::addColumn<int>("attachment");
        QTest::addColumn<QPointF>("anchor"); // fraction of the block's box from its top-left
        // Attachment numbers run row by row through a 3 x 3 grid, so 1 is the top left, 5 the
        // centre and 7 the bottom left.
        QTest::newRow("top left") << 1 << QPointF(0, 0);
        QTest::newRow("middle centre") << 5 << QPointF(0.5, 0.5);
        QTest::newRow("bottom left") << 7 << QPointF(0, 1);
    }
    void mtextAttachment()
    {
        QFETCH(int, attachment);
        QFETCH(QPointF, anchor);
        const QRectF box = onlyPath(mtext("Plate\\PCut", 10.0, attachment, {50, 50})).boundingRect();
        // Y is up: the top edge is box.bottom() in Qt's terms.
        const double x = box.left() + anchor.x() * box.width();
        const double y = box.bottom() - anchor.y() * box.height();
        // Vertically the outlines themselves are placed and must fit exactly. Horizontally the
        // advance counts, so the blank space beside the first glyph needs some room: 2 units at
        // the left edge, a tenth of the width at the centre.
        QVERIFY2(std::abs(x - 50) < (anchor.x() == 0 ? 2.0 : 0.1 * box.width()), qPrintable(QString::number(x)));
        QVERIFY2(std::abs(y - 50) < 1e-6, qPrintable(QString::number(y)));
    }

    void mtextTabAndIndent()
    {
        const ScaledMetrics m(10.0);
        const double tab = 5 * m.averageCharWidth();
        const QRectF b = onlyPath(mtext("I", 10.0, 1)).boundingRect();
        const QRectF tabbed = onlyPath(mtext("A^II", 10.0, 1)).boundingRect();
        QVERIFY(m.advance(QStringLiteral("A")) < tab);
        QVERIFY(std::abs((tabbed.right() - b.right()) - tab) < 1e-3 * tab);
        const QRectF indented = onlyPath(mtext("\\pi2.5;I", 10.0, 1)).boundingRect();
        // The indent is a length in drawing units: 2.5 moves the text by 2.5, whatever its height
        // of 10.
        QVERIFY(std::abs((indented.left() - b.left()) - 2.5) < 1e-6);
    }

    void mtextEmbeddedObjectKeepsTheEntitysValues_data()
    {
        QTest::addColumn<int>("attachment");
        QTest::newRow("top left") << 1;
        QTest::newRow("middle centre") << 5;
    }
    void mtextEmbeddedObjectKeepsTheEntitysValues()
    {
        QFETCH(int, attachment);
        const Groups plain = mtext("Plate\\PCut", 10.0, attachment, {250, 400});
        const QPainterPath expected = onlyPath(plain);
        QVERIFY(!expected.isEmpty());
        // The anchor (250, 400) lies far from the object's (1, 0), so a value taken from the
        // embedded object would change the path visibly.
        QCOMPARE(onlyPath(plain + embeddedObject()), expected);
    }

    void entitiesAfterEmbeddedObjectsAreRead()
    {
        Drawing d;
        d.entities << (mtext("Lid", 4.0, 1, {300, 200}) + embeddedObject())
                   << (mtext("Base", 4.0, 5, {300, 100}) + embeddedObject() + Groups{G(1001, "ACAD"), G(1000, "x")})
                   << line(0, 0, 500, 0);
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.pathCount(), 3);
        const PathSet *set = result.sets.first();
        QCOMPARE(set->textFlags.count(true), 2);
        for (int i = 0; i < set->paths.size(); ++i) {
            const QRectF box = set->paths.at(i).boundingRect();
            if (set->textFlags.at(i)) // where the entities put them, far from (1, 0)
                QVERIFY2(box.left() > 200 && box.right() < 500, qPrintable(QString::number(box.left())));
            else // the line after them
                QCOMPARE(box.width(), 500.0);
        }
        // The line alone is 500 wide and both texts lie within its range, so a total of 600 or
        // more means that something was misplaced or blown up.
        QVERIFY2(result.bounds().width() < 600, qPrintable(QString::number(result.bounds().width())));
    }

    // Imports run on pool threads, several at a time.
    void readersRunSideBySide()
    {
        Drawing d;
        // Text, MTEXT and splines are mixed so that the parallel imports use the font code as well
        // as the curve fitting at the same time.
        for (int i = 0; i < 20; ++i) {
            d.entities << text("Side by side", 3.0, "STANDARD", 0, 0, {0, i * 10.0})
                       << mtext("{\\fArial;Two}\\Plines", 2.0, 1, {100, i * 10.0})
                       << spline(2, {0, 0, 0, 1, 2, 2, 2}, {{0, 0}, {5, 9}, {9, 2}, {12, 8}});
        }
        const QByteArray bytes = file(d);
        Import reference;
        importBytes(bytes, &reference);
        QList<QByteArray> files;
        for (int i = 0; i < 8; ++i)
            files << bytes;
        // The call blocks until the pool has finished, and the workers just return numbers. The
        // comparisons thus stay on the test's own thread, against a count from an import that ran
        // alone.
        const QList<int> counts = QtConcurrent::blockingMapped<QList<int>>(files, importedPathCount);
        for (int count : counts)
            QCOMPARE(count, reference.pathCount());
    }

    void textIsFlaggedAndKeptApart()
    {
        Drawing d;
        d.entities << text("Lid", 4.0) << line(0, 0, 10, 0) << line(10, 0, 10, -5)
                   << mtext("Base", 4.0, 1, {0, -20});
        Import result;
        importBytes(file(d), &result);
        const PathSet *set = result.sets.first();
        QVERIFY(set->hasText);
        // The first text stands ahead of the lines in the file, yet the outline comes first in the
        // set. The two lines share the point (10, 0) and count as one path, which leaves three
        // flags for four entities.
        QCOMPARE(set->textFlags, (QList<bool>{false, true, true}));
    }
};

INKVANE_TEST_MAIN(TestDxfSplineText)
#include "tst_dxfsplinetext.moc"
