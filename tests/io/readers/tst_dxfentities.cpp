/*
 * Builds small DXF drawings in memory from group code and value pairs, reads them back and checks
 * the painter paths, colours and bounds that result. Most tests go through Read, which shows the
 * reader's raw output. Tests that need binary, damaged or oversized input hand the bytes to
 * importBytes and look at the Import result instead. Lines and arcs that touch gather in a running
 * path, while other entities are stored as they are read. An open chain therefore comes after
 * those entities in the path list, and the expected indices depend on that.
 */
#include "common/DxfTestFiles.h"
#include "common/TestMain.h"

#include "io/PathSet.h"
#include "io/readers/HV_DXF_Reader.h"
#include "io/readers/dxfrw/dxfRW.h"

#include <QtTest>

#include <cmath>

using namespace DxfTest;

namespace {

// Reads the entities into a reader and flushes the running path, without
// expanding, joining or scaling.
struct Read
{
    // The flush must come after readData, since only then is the last chain complete. A drawing
    // that leaves no running path, or a reader without a target set, skips it.
    explicit Read(const Drawing &d) : reader(QStringLiteral("plan"))
    {
        reader.readData(file(d));
        if (!reader.runningPath().isEmpty() && reader.target())
            reader.appendCurrentPath(reader.target());
    }
    // The reference points into the reader, so it is valid only as long as this Read lives. The
    // index is not checked here; a test expecting several sets should compare modelSets().size()
    // first.
    const PathSet &model(int i = 0) const { return *reader.modelSets().at(i); }
    HV_DXF_Reader reader;
};

// The index counts path elements, not drawn vertices. A move or a line takes one element, but a
// cubic takes three: two control points and then the end point. In a path of one move, one line
// and one quarter arc, the arc ends at element 4.
QPointF pointAt(const QPainterPath &path, int i)
{
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

// The tolerance is absolute and applied to x and y separately, which suits the small coordinates
// used here.
bool near(const QPointF &a, const QPointF &b, double eps = 1e-9)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Compares the four edges rather than position and size, so each edge has to lie within eps by
// itself.
bool nearRect(const QRectF &a, const QRectF &b, double eps = 1e-6)
{
    return std::abs(a.left() - b.left()) < eps && std::abs(a.top() - b.top()) < eps
        && std::abs(a.right() - b.right()) < eps && std::abs(a.bottom() - b.bottom()) < eps;
}

// A negative colour marks the layer as switched off, with its absolute value as the colour index.
// A true colour of -1 means none is written; 0 is real black and does get its group 420.
Groups layer(const char *name, int colour, int trueColour = -1)
{
    Groups g {G(0, "LAYER"), G(2, name), G(70, 0), G(62, colour), G(6, "CONTINUOUS")};
    if (trueColour >= 0)
        g << G(420, trueColour);
    return g;
}

// The bulge list may be shorter than the point list: value(i) gives 0.0 past its end, and a zero
// bulge writes no group 42. An extrusion of 1.0 is the DXF default and is left out too.
Groups lwpolyline(const QList<QPointF> &points, const QList<double> &bulges, bool closed,
                  double extrusionZ = 1.0)
{
    // The vertex count, group 90, sits at index 5 of this list. hostileCountsDoNotAllocate
    // overwrites it by that index, so groups added or moved before it would break that test.
    Groups g {G(0, "LWPOLYLINE"), G(5, "2A"), G(100, "AcDbEntity"), G(8, "0"), G(100, "AcDbPolyline"),
              G(90, int(points.size())), G(70, closed ? 1 : 0)};
    for (int i = 0; i < points.size(); ++i) {
        g << G(10, points.at(i).x()) << G(20, points.at(i).y());
        // A bulge belongs to the vertex written just before it and bends the segment that starts
        // there.
        if (bulges.value(i) != 0.0)
            g << G(42, bulges.value(i));
    }
    if (extrusionZ != 1.0)
        g << G(210, 0.0) << G(220, 0.0) << G(230, extrusionZ);
    return g;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and fetches its columns by name, so the names in
// both must match.
class TestDxfEntities : public QObject
{
    Q_OBJECT

private slots:
    void squareOfLinesInAnyDirection()
    {
        Drawing d;
        d.entities << line(0, 0, 10, 0, "0", 1)   // red
                   << line(10, 10, 10, 0, "0", 3) // reversed
                   << line(10, 10, 0, 10, "0", 3)
                   << line(0, 0, 0, 10, "0", 3);  // reversed, closes at the start
        Read r(d);
        // The four lines must come out as one path. Its five elements are one move and four lines,
        // with the last point back on the first.
        QCOMPARE(r.reader.modelSets().size(), 1);
        const PathSet &set = r.model();
        QCOMPARE(set.paths.size(), 1);
        const QPainterPath &p = set.paths.first();
        QCOMPARE(p.elementCount(), 5);
        QVERIFY(near(pointAt(p, 0), pointAt(p, 4)));
        // Only the first line is red and the other three are green, so the chain keeps the colour
        // of the line that started it.
        QCOMPARE(set.colours.first(), QColor(255, 0, 0));
        QCOMPARE(set.textFlags, QList<bool>{false});
        QVERIFY(r.reader.runningPath().isEmpty());
    }

    // Both lines start at (0, 0), so the second touches the start of the chain, not its end. It is
    // turned round and put in front, giving (-3, 4), (0, 0), (5, 0).
    void lineAtTheStartGoesInFront()
    {
        Drawing d;
        d.entities << line(0, 0, 5, 0) << line(0, 0, -3, 4);
        Read r(d);
        const QPainterPath &p = r.model().paths.first();
        QCOMPARE(r.model().paths.size(), 1);
        QCOMPARE(p.elementCount(), 3);
        QVERIFY(near(pointAt(p, 0), QPointF(-3, 4)));
        QVERIFY(near(pointAt(p, 1), QPointF(0, 0)));
        QVERIFY(near(pointAt(p, 2), QPointF(5, 0)));
    }

    void arcEndingAtTheChainRunsBackwards()
    {
        Drawing d;
        // The arc from 0 to 90 degrees about the origin ends at (0, 1),
        // where the line ends: it is drawn clockwise from (0, 1) to (1, 0).
        d.entities << line(-5, 1, 0, 1)
                   << Groups {G(0, "ARC"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(40, 1.0), G(50, 0.0),
                              G(51, 90.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1);
        const QPainterPath &p = r.model().paths.first();
        // Two elements for the line, then one cubic of three elements for the quarter arc. A fresh
        // move before the arc would make it six.
        QCOMPARE(p.elementCount(), 2 + 3);
        QVERIFY(near(pointAt(p, 4), QPointF(1, 0), 1e-12));
        QVERIFY(nearRect(p.boundingRect(), QRectF(-5, 0, 6, 1), 1e-9));
        // Clockwise from (0, 1): the first control point lies to the right of it.
        QVERIFY(pointAt(p, 2).x() > 0.5 && std::abs(pointAt(p, 2).y() - 1) < 1e-12);
    }

    // A bulge is the tangent of a quarter of the arc's angle, so 1.0 means 180 degrees. A positive
    // one turns counter-clockwise, so going from (0, 0) to (2, 0) the arc dips to y = -1. The
    // bounds are left, top, width and height.
    void bulges_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QRectF>("bounds");
        QTest::newRow("half circle") << false << QRectF(0, -1, 2, 1);
        QTest::newRow("full circle") << true << QRectF(0, -1, 2, 2);
    }
    void bulges()
    {
        QFETCH(bool, closed);
        QFETCH(QRectF, bounds);
        Drawing d;
        // The second bulge bends the closing segment from (2, 0) back to (0, 0), so it is only set
        // when the polyline is closed.
        d.entities << lwpolyline({{0, 0}, {2, 0}}, {1.0, closed ? 1.0 : 0.0}, closed);
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1);
        const QPainterPath &p = r.model().paths.first();
        // Control points can lie outside the curve, so controlPointRect encloses boundingRect and
        // their intersection is the tight box.
        QVERIFY2(nearRect(p.controlPointRect().intersected(p.boundingRect()), bounds, 1e-9),
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(p.boundingRect().left()).arg(p.boundingRect().top())
                                .arg(p.boundingRect().width()).arg(p.boundingRect().height())));
        // Every point of the curve lies on the unit circle about (1, 0).
        for (double t = 0; t <= 1.0; t += 0.05) {
            const QPointF q = p.pointAtPercent(t);
            // A cubic only approximates a circle, hence the loose tolerance of 1e-3.
            QVERIFY(std::abs(std::hypot(q.x() - 1, q.y()) - 1) < 1e-3);
        }
        // One move, then a cubic of three elements for each 90 degrees: two for the half circle
        // and four for the full one.
        QCOMPARE(p.elementCount(), closed ? 1 + 4 * 3 : 1 + 2 * 3);
    }

    // SOLID stores its third and fourth corners crosswise: (0, 0), (4, 0), (0, 3), (4, 3). They
    // have to be swapped to give an outline that does not cross itself. 3DFACE lists its corners
    // in ring order, so those stay as they are.
    void solidIsDrawnInZigzagOrder()
    {
        Drawing d;
        d.entities << Groups {G(0, "SOLID"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(11, 4.0), G(21, 0.0),
                              G(12, 0.0), G(22, 3.0), G(13, 4.0), G(23, 3.0)};
        d.entities << Groups {G(0, "3DFACE"), G(8, "0"), G(10, 10.0), G(20, 0.0), G(11, 14.0), G(21, 0.0),
                              G(12, 14.0), G(22, 3.0), G(13, 10.0), G(23, 3.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 2);
        const QPainterPath &solid = r.model().paths.at(0);
        QCOMPARE(pointAt(solid, 0), QPointF(0, 0));
        QCOMPARE(pointAt(solid, 1), QPointF(4, 0));
        QCOMPARE(pointAt(solid, 2), QPointF(4, 3));
        QCOMPARE(pointAt(solid, 3), QPointF(0, 3));
        const QPainterPath &face = r.model().paths.at(1);
        QCOMPARE(pointAt(face, 2), QPointF(14, 3));
        QCOMPARE(pointAt(face, 3), QPointF(10, 3));
        QCOMPARE(pointAt(face, 4), QPointF(10, 0)); // closed
    }

    // Colour 256 means by layer and 0 means by block; a true colour of -1 means the entity carries
    // none. An invalid expected colour stands for "no colour found".
    void colours_data()
    {
        QTest::addColumn<QByteArray>("layerName");
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("trueColour");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("bylayer, layer undefined") << QByteArray("Nowhere") << 256 << -1 << QColor();
        QTest::newRow("bylayer, layer blue") << QByteArray("Blue") << 256 << -1 << QColor(0, 0, 255);
        QTest::newRow("bylayer, layer switched off") << QByteArray("OffGreen") << 256 << -1 << QColor(0, 255, 0);
        QTest::newRow("bylayer, layer true colour") << QByteArray("Orange") << 256 << -1 << QColor(255, 128, 0);
        QTest::newRow("byblock") << QByteArray("Blue") << 0 << -1 << QColor(Qt::black);
        QTest::newRow("index 1") << QByteArray("Blue") << 1 << -1 << QColor(255, 0, 0);
        QTest::newRow("true colour wins") << QByteArray("Blue") << 1 << 0x00FF00 << QColor(0, 255, 0);
        // Without the true colour this row would give no colour at all, as its layer is undefined.
        // It shows that a value of 0 is not mistaken for a missing one.
        QTest::newRow("true colour black") << QByteArray("Nowhere") << 256 << 0 << QColor(0, 0, 0);
    }
    void colours()
    {
        QFETCH(QByteArray, layerName);
        QFETCH(int, colour);
        QFETCH(int, trueColour);
        QFETCH(QColor, expected);
        Drawing d;
        d.layers << layer("Blue", 5) << layer("OffGreen", -3) << layer("Orange", 7, 0xFF8000);
        Groups circle {G(0, "CIRCLE"), G(8, layerName), G(62, colour)};
        if (trueColour >= 0)
            circle << G(420, trueColour);
        circle << G(10, 1.0) << G(20, 1.0) << G(40, 1.0);
        d.entities << circle;
        Read r(d);
        QCOMPARE(r.model().colours.size(), 1);
        // Validity is compared first because an invalid QColor also returns black from rgb(), so
        // comparing only the values could not tell the two apart.
        QCOMPARE(r.model().colours.first().isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(r.model().colours.first().rgb(), expected.rgb());
    }

    // The first line has no colour, since its layer is not defined. The red line that joins it
    // must not lend its own colour to the chain.
    void colourlessChainStaysColourless()
    {
        Drawing d;
        d.entities << line(0, 0, 5, 0, "Undefined", 256) << line(5, 0, 5, 5, "0", 1)
                   << Groups {G(0, "CIRCLE"), G(8, "0"), G(62, 3), G(10, 20.0), G(20, 20.0), G(40, 1.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 2);
        QCOMPARE(r.model().colours.at(0).rgb(), QColor(0, 255, 0).rgb()); // the circle
        QVERIFY(!r.model().colours.at(1).isValid()); // the chain, flushed last
    }

    void polylineWithoutVerticesLogs()
    {
        Drawing d;
        d.entities << Groups {G(0, "POLYLINE"), G(8, "0"), G(66, 1), G(10, 0.0), G(20, 0.0), G(30, 0.0),
                              G(70, 1), G(0, "SEQEND"), G(8, "0")};
        d.entities << line(0, 0, 1, 1);
        // The expected warning has to be announced before the read that triggers it. The test also
        // fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "addPolyline: No vertices in the list");
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1); // only the line
    }

    // Flag 70 = 1 closes the polyline, so the bulge of the second vertex bends the way back. The
    // two half circles make a unit circle about (1, 0), with y running from -1 to 1.
    void polylineWithBulgesAndClosing()
    {
        Drawing d;
        d.entities << Groups {G(0, "POLYLINE"), G(8, "0"), G(66, 1), G(10, 0.0), G(20, 0.0), G(30, 0.0),
                              G(70, 1), G(0, "VERTEX"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(42, 1.0),
                              G(0, "VERTEX"), G(8, "0"), G(10, 2.0), G(20, 0.0), G(42, 1.0),
                              G(0, "SEQEND"), G(8, "0")};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1);
        QVERIFY(nearRect(r.model().paths.first().boundingRect(), QRectF(0, -1, 2, 2), 1e-9));
    }

    // Calls addPolyline directly with a hand-made vertex list, because the null entry is put in by
    // hand rather than read from a file. The vertices on either side of it must still be joined,
    // giving one move and one line.
    void nullVertexIsSkipped()
    {
        HV_DXF_Reader reader(QStringLiteral("x"));
        DRW_Polyline polyline;
        polyline.vertlist.push_back(std::make_shared<DRW_Vertex>());
        polyline.vertlist.push_back(nullptr);
        auto v = std::make_shared<DRW_Vertex>();
        v->basePoint = {3, 4, 0};
        polyline.vertlist.push_back(v);
        QTest::ignoreMessage(QtWarningMsg, "addPolyline: Null vertex encountered");
        reader.addPolyline(polyline);
        QCOMPARE(reader.modelSets().first()->paths.first().elementCount(), 2);
    }

    void ellipses_data()
    {
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("elements");
        QTest::addColumn<QRectF>("bounds");
        // Each quarter takes one cubic: 1 + 4 * 3 = 13 elements for the full ellipse and 1 + 2 * 3
        // = 7 for the half.
        QTest::newRow("full") << 2 * M_PI << 13 << QRectF(-4, -2, 8, 4);
        QTest::newRow("half") << M_PI << 7 << QRectF(-4, 0, 8, 2);
    }
    void ellipses()
    {
        QFETCH(double, end);
        QFETCH(int, elements);
        QFETCH(QRectF, bounds);
        Drawing d;
        // Groups 11 and 21 give the end of the major axis relative to the centre. With a length of
        // 4 and a ratio of 0.5 the minor half axis is 2, so the full ellipse measures 8 by 4. The
        // table holds bounds about the origin, which the check moves to (10, 20).
        d.entities << Groups {G(0, "ELLIPSE"), G(8, "0"), G(10, 10.0), G(20, 20.0), G(11, 4.0), G(21, 0.0),
                              G(40, 0.5), G(41, 0.0), G(42, end)};
        Read r(d);
        const QPainterPath &p = r.model().paths.first();
        QCOMPARE(p.elementCount(), elements);
        QVERIFY(nearRect(p.boundingRect(), bounds.translated(10, 20), 1e-6));
    }

    void mirroredHalfEllipseRunsBelow()
    {
        // Seen from below, the minor axis points the other way: the half
        // from parameter 0 to pi lies under the major axis.
        Drawing d;
        d.entities << Groups {G(0, "ELLIPSE"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(11, 4.0), G(21, 0.0),
                              G(210, 0.0), G(220, 0.0), G(230, -1.0), G(40, 0.5), G(41, 0.0), G(42, M_PI)};
        Read r(d);
        // Halfway, at parameter pi / 2, the curve reaches (0, -2), so y runs from -2 to 0.
        QVERIFY(nearRect(r.model().paths.first().boundingRect(), QRectF(-4, -2, 8, 2), 1e-6));
    }

    void hatchLoopsWithoutFill()
    {
        Drawing d;
        d.entities << Groups {G(0, "HATCH"), G(5, "3F"), G(100, "AcDbEntity"), G(8, "0"), G(62, 2),
                              G(100, "AcDbHatch"), G(10, 0.0), G(20, 0.0), G(30, 0.0), G(210, 0.0), G(220, 0.0),
                              G(230, 1.0), G(2, "SOLID"), G(70, 1), G(71, 0), G(91, 2),
                              // outer: a polyline loop
                              G(92, 7), G(72, 0), G(73, 1), G(93, 4), G(10, 0.0), G(20, 0.0), G(10, 10.0),
                              G(20, 0.0), G(10, 10.0), G(20, 10.0), G(10, 0.0), G(20, 10.0), G(97, 0),
                              // inner: two lines and an arc
                              G(92, 16), G(93, 3), G(72, 1), G(10, 3.0), G(20, 3.0), G(11, 7.0), G(21, 3.0),
                              G(72, 2), G(10, 5.0), G(20, 3.0), G(40, 2.0), G(50, 0.0), G(51, 180.0),
                              G(73, 1), G(72, 1), G(10, 3.0), G(20, 3.0), G(11, 3.0), G(21, 3.0), G(97, 0),
                              G(75, 0), G(76, 1), G(98, 0)};
        Read r(d);
        // The hatch is marked as solid, yet only its two boundary loops become paths.
        QCOMPARE(r.model().paths.size(), 2);
        QVERIFY(nearRect(r.model().paths.at(0).boundingRect(), QRectF(0, 0, 10, 10)));
        // The arc about (5, 3) with radius 2 rises to y = 5, so the loop spans x 3 to 7 and y 3 to
        // 5. Samples can miss the very top, hence the wide tolerance. The third edge starts and
        // ends at (3, 3) and adds nothing to the bounds.
        QVERIFY(nearRect(r.model().paths.at(1).boundingRect(), QRectF(3, 3, 4, 2), 0.05)); // sampled arc
        QCOMPARE(r.model().colours.at(0), QColor(255, 255, 0));
    }

    void dimensionsFromDefinitionPoints()
    {
        Drawing d;
        // Linear: 13 (0,0), 14 (10,2), dimension line through 10 at y = 5.
        d.entities << Groups {G(0, "DIMENSION"), G(8, "0"), G(2, "*D1"), G(10, 10.0), G(20, 5.0),
                              G(11, 5.0), G(21, 6.0), G(70, 0), G(13, 0.0), G(23, 0.0), G(14, 10.0),
                              G(24, 2.0), G(50, 30.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1);
        const QPainterPath &p = r.model().paths.first();
        QCOMPARE(p.elementCount(), 6);
        // The first stroke rises from definition point 13 to the dimension line at y = 5. Elements
        // 3 and 5 both land on (10, 5), above definition point 14.
        QCOMPARE(pointAt(p, 0), QPointF(0, 0));
        QCOMPARE(pointAt(p, 1), QPointF(0, 5));
        QCOMPARE(pointAt(p, 3), QPointF(10, 5));
        QCOMPARE(pointAt(p, 5), QPointF(10, 5));
    }

    void threePointAngularDimension()
    {
        Drawing d;
        // Vertex 15 at the origin, legs to 13 (10, 0) and 14 (0, 10): an arc of radius 5 between them.
        d.entities << Groups {G(0, "DIMENSION"), G(8, "0"), G(2, "*D2"), G(10, 3.0), G(20, 3.0), G(11, 4.0),
                              G(21, 4.0), G(70, 5), G(13, 10.0), G(23, 0.0), G(14, 0.0), G(24, 10.0),
                              G(15, 0.0), G(25, 0.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 1);
        const QPainterPath &p = r.model().paths.first();
        QCOMPARE(p.elementCount(), 4 + 15); // two strokes, 15 arc samples
        // The two strokes take elements 0 to 3, so the arc samples run from 4 to 18. Fifteen
        // samples make 14 steps of about 6.4 degrees over the right angle.
        QVERIFY(near(pointAt(p, 4), QPointF(5, 0)));
        QVERIFY(near(pointAt(p, 18), QPointF(0, 5), 1e-9));
        for (int i = 4; i < p.elementCount(); ++i)
            QVERIFY(std::abs(std::hypot(pointAt(p, i).x(), pointAt(p, i).y()) - 5) < 1e-9);
    }

    void leaderAndPoint()
    {
        Drawing d;
        d.entities << Groups {G(0, "LEADER"), G(8, "0"), G(76, 3), G(10, 0.0), G(20, 0.0), G(10, 5.0),
                              G(20, 5.0), G(10, 9.0), G(20, 5.0)}
                   << Groups {G(0, "POINT"), G(8, "0"), G(10, 2.0), G(20, 2.0)};
        Read r(d);
        QCOMPARE(r.model().paths.size(), 2);
        QCOMPARE(r.model().paths.at(0).elementCount(), 3);
        // The point becomes a mark one unit wide centred on (2, 2), so it reaches from 1.5 to 2.5
        // both ways.
        QVERIFY(nearRect(r.model().paths.at(1).boundingRect(), QRectF(1.5, 1.5, 1, 1)));
    }

    // Arc, LWPOLYLINE, POLYLINE and circle drawn in a plane seen from
    // below (extrusion 0,0,-1): CAD programs show them mirrored in x.
    void negativeExtrusionComesOutMirroredOnce()
    {
        Drawing d;
        // These groups are added to the entity's own header. For the POLYLINE they must stand
        // before the first VERTEX, or they would belong to the vertex instead.
        const Groups down {G(210, 0.0), G(220, 0.0), G(230, -1.0)};
        d.entities << (Groups {G(0, "ARC"), G(8, "0"), G(10, 5.0), G(20, 0.0), G(40, 1.0), G(50, 0.0),
                               G(51, 90.0)} + down)
                   << lwpolyline({{1, 1}, {3, 1}, {3, 2}}, {}, false, -1.0)
                   << (Groups {G(0, "POLYLINE"), G(8, "0"), G(66, 1), G(10, 0.0), G(20, 0.0), G(30, 0.0),
                               G(70, 0)} + down
                       + Groups {G(0, "VERTEX"), G(8, "0"), G(10, 1.0), G(20, 4.0), G(0, "VERTEX"), G(8, "0"),
                                 G(10, 3.0), G(20, 4.0), G(0, "SEQEND"), G(8, "0")})
                   << (Groups {G(0, "CIRCLE"), G(8, "0"), G(10, 5.0), G(20, 5.0), G(40, 1.0)} + down);
        Read r(d);
        const QList<QPainterPath> &paths = r.model().paths;
        QCOMPARE(paths.size(), 4);
        // The arc: quarter circle about (-5, 0) from 90 to 180 degrees.
        const QPainterPath *arc = nullptr;
        const QPainterPath *lw = nullptr;
        const QPainterPath *poly = nullptr;
        // The paths are told apart by element count: 4 for the arc (a move and one cubic), 3 and 2
        // for the polylines by their points. The circle has 13 and matches none. The pointers
        // refer to elements of the list held by r, so they stay valid.
        for (const QPainterPath &p : paths) {
            if (p.elementCount() == 4)
                arc = &p;
            else if (p.elementCount() == 3)
                lw = &p;
            else if (p.elementCount() == 2)
                poly = &p;
        }
        // A path with an unexpected element count leaves its pointer null, so this has to come
        // before they are dereferenced.
        QVERIFY(arc && lw && poly);
        QVERIFY(nearRect(arc->boundingRect(), QRectF(-6, 0, 1, 1), 1e-9));
        // x = 1 becomes -1 while y is unchanged. Mirroring twice would bring it back to 1.
        QCOMPARE(pointAt(*lw, 0), QPointF(-1, 1));
        QCOMPARE(pointAt(*lw, 2), QPointF(-3, 2));
        QCOMPARE(pointAt(*poly, 0), QPointF(-1, 4));
        QCOMPARE(pointAt(*poly, 1), QPointF(-3, 4));
        const QPainterPath &circle = paths.at(2); // the arc is still running until the end
        QCOMPARE(circle.elementCount(), 13);
        // The centre moves from (5, 5) to (-5, 5), so the circle spans x -6 to -4.
        QVERIFY(nearRect(circle.boundingRect(), QRectF(-6, 4, 2, 2), 1e-9));
    }

    void binaryEqualsAscii_data()
    {
        QTest::addColumn<bool>("oneByteCodes");
        QTest::newRow("R2000 binary") << false;
        QTest::newRow("R12 binary") << true;
    }
    void binaryEqualsAscii()
    {
        QFETCH(bool, oneByteCodes);
        Drawing d;
        // The version has to fit the width of the group codes: binary R12 files store them in one
        // byte, later ones in two.
        d.version = oneByteCodes ? "AC1009" : "AC1015";
        d.header << G(9, "$INSUNITS") << G(70, 4);
        d.layers << layer("Cut", 1);
        d.entities << line(0, 0, 10, 0, "Cut") << line(10, 0, 10, 5, "Cut")
                   << lwpolyline({{20, 0}, {30, 0}, {30, 8}}, {0.0, 0.5}, true)
                   << Groups {G(0, "TEXT"), G(8, "0"), G(10, 0.0), G(20, 20.0), G(40, 5.0), G(1, "Laser")};
        const QByteArray text = file(d);
        Import fromAscii;
        importBytes(text, &fromAscii);
        Import fromBinary;
        importBytes(toBinary(text, oneByteCodes), &fromBinary);
        QVERIFY(fromAscii.readToEnd);
        QVERIFY(fromBinary.readToEnd);
        QCOMPARE(fromBinary.pathCount(), fromAscii.pathCount());
        // A fixed count keeps two equally empty results from passing. The two touching lines count
        // once, and the polyline and the text make it three.
        QCOMPARE(fromAscii.pathCount(), 3);
        QCOMPARE(fromBinary.bounds(), fromAscii.bounds());
        QCOMPARE(fromBinary.sets.first()->colours, fromAscii.sets.first()->colours);
        QCOMPARE(fromBinary.sets.first()->textFlags, fromAscii.sets.first()->textFlags);
    }

    void brokenFilesKeepWhatCameBefore_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("cut off inside an entity") << 0;
        QTest::newRow("garbage group code") << 1;
        QTest::newRow("binary cut off") << 2;
        QTest::newRow("no end of file") << 3;
        QTest::newRow("byte-order mark") << 4;
    }
    void brokenFilesKeepWhatCameBefore()
    {
        QFETCH(int, kind);
        Drawing d;
        // The lines do not touch one another, so each complete one counts as a path of its own.
        d.entities << line(0, 0, 10, 0) << line(20, 0, 20, 10) << line(40, 0, 40, 10);
        QByteArray bytes = file(d);
        // The position is an offset into the ASCII text, so it must be used before any conversion
        // to binary.
        const int third = bytes.lastIndexOf("LINE");
        if (kind == 0) {
            bytes.truncate(third + 20);
        } else if (kind == 1) {
            // The extra line goes right after the entity name, where the reader expects the next
            // group code.
            bytes.insert(bytes.indexOf("\r\n", third) + 2, "not a code\r\n");
        } else if (kind == 2) {
            bytes = toBinary(bytes);
            bytes.chop(60);
        } else if (kind == 4) {
            bytes.prepend("\xEF\xBB\xBF");
        } else {
            // Kind 3 lands here. The file is built again with two lines and no end marker, so the
            // data simply stops after the second entity.
            d.withEof = false;
            d.entities.removeLast();
            bytes = file(d);
        }
        Import result;
        importBytes(bytes, &result);
        // The first two lines must survive in every case. The damaged third may be kept or
        // dropped, so both counts are accepted.
        QVERIFY(result.pathCount() >= 2);
        QVERIFY(result.pathCount() <= 3);
    }

    // The counts claim two billion items, which still fits a signed 32-bit integer, while the file
    // holds only a few. The LWPOLYLINE and the LEADER must come out with the vertices actually
    // present; the SPLINE, with a single control point, adds no path.
    void hostileCountsDoNotAllocate()
    {
        Drawing d;
        Groups lw = lwpolyline({{0, 0}, {5, 0}}, {}, false);
        lw[5] = G(90, 2000000000);
        d.entities << lw
                   << Groups {G(0, "LEADER"), G(8, "0"), G(76, 2000000000), G(10, 20.0), G(20, 0.0), G(10, 25.0),
                              G(20, 5.0)}
                   << Groups {G(0, "SPLINE"), G(8, "0"), G(70, 8), G(71, 3), G(72, 2000000000),
                              G(73, 2000000000), G(74, 2000000000), G(40, 0.0), G(10, 0.0), G(20, 0.0)}
                   << Groups {G(0, "HATCH"), G(8, "0"), G(2, "SOLID"), G(70, 1), G(71, 0), G(91, 2000000000),
                              G(92, 1), G(93, 2000000000), G(72, 1), G(10, 0.0), G(20, 0.0), G(11, 1.0),
                              G(21, 0.0), G(97, 2000000000), G(75, 0), G(76, 1), G(98, 2000000000)};
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.pathCount(), 2); // the hatch with broken loop counts is dropped whole
    }

    void textIsUtf8_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QByteArray>("raw");
        // The same letter in three spellings: the single byte E9 in code page 1252, the bytes C3
        // A9 in UTF-8, and an escape in plain ASCII. The R2018 row still names ANSI_1252, so its
        // text decodes properly only if the version outranks the code page. The doubled backslash
        // puts a literal one in the file.
        QTest::newRow("R2000 ANSI_1252") << QByteArray("AC1015") << QByteArray("ANSI_1252")
                                         << QByteArray("Caf\xE9");
        QTest::newRow("R2018 UTF-8") << QByteArray("AC1032") << QByteArray("ANSI_1252")
                                     << QByteArray("Caf\xC3\xA9");
        QTest::newRow("unicode escape") << QByteArray("AC1015") << QByteArray("ANSI_1252")
                                        << QByteArray("Caf\\U+00E9");
    }
    void textIsUtf8()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, codePage);
        QFETCH(QByteArray, raw);
        // The layer name travels the same road as text: an entity on the
        // layer "Café" finds its colour only when both decode alike.
        Drawing d;
        d.version = version;
        d.header << G(9, "$DWGCODEPAGE") << G(3, codePage);
        d.layers << Groups {G(0, "LAYER"), G(2, raw), G(70, 0), G(62, 5)};
        d.entities << Groups {G(0, "CIRCLE"), G(8, raw), G(10, 0.0), G(20, 0.0), G(40, 1.0)};

        // Collects the layer names as the reader reports them. fromStdString takes the bytes as
        // UTF-8, so a name left in its old encoding would not match below.
        struct Names : DRW_Interface
        {
            void addLayer(const DRW_Layer &l) override { layers.append(QString::fromStdString(l.name)); }
            QStringList layers;
        } names;
        dxfRW rw {QString()};
        QVERIFY(rw.readData(file(d), &names, true));
        // last() looks at the most recently reported layer, so layers reported earlier do not
        // disturb the check.
        QCOMPARE(names.layers.last(), QStringLiteral("Caf\u00E9"));

        Read r(d);
        // The circle has no colour group and therefore follows its layer. Blue, index 5, shows
        // that the layer was found under the decoded name.
        QCOMPARE(r.model().colours.first().rgb(), QColor(0, 0, 255).rgb());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc file has to be
// included here, after the class, for the test to link.
INKVANE_TEST_MAIN(TestDxfEntities)
#include "tst_dxfentities.moc"
