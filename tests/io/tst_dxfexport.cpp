/*
 * Qt Test checks of the DXF export, from artwork on the canvas down to the bytes on disk. init()
 * gives the running test its own ExportFixture; the test adds items, sets the answer for the file
 * window, saves through the controller and then looks at the message boxes and the file.
 * exportAs() wraps that sequence, and entitiesOf() turns the bytes into outlines that area(),
 * near() and the other helpers compare as geometry. polylineEntities() and
 * coordinatesReadAsTheStreamWritesThem() call writeDxfPolyline() directly and need no artwork.
 * roundTrip() also passes its bytes to dxflib, through DxflibRecorder, and to the program's own
 * reader.
 */
#include "common/DxfTestFiles.h"
#include "common/TestMain.h"

#include "ExportTestSupport.h"
#include "geometry/PathFlattening.h"
#include "geometry/VectorNetwork.h"
#include "io/DxfExport.h"
#include "io/PathSet.h"

#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <sstream>

namespace {

using Entity = StrictDxf::Entity;

QList<Entity> entitiesOf(const QByteArray &bytes)
{
    return StrictDxf::polylinesAsWritten(bytes);
}

// Keeps the order of the file.
QList<Entity> onLayer(const QList<Entity> &entities, const QString &layer)
{
    QList<Entity> result;
    for (const Entity &e : entities) {
        if (e.layer == layer)
            result.append(e);
    }
    return result;
}

// Shoelace formula: a 10 by 10 square sums to 200 and gives 100, whichever way round it runs. The
// modulo joins the last point to the first, so a polygon may leave out its repeated closing point
// or keep it, and an empty one gives 0.
double area(const QPolygonF &polygon)
{
    double twice = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// The tolerance holds for x and y separately, so the accepted region is a square, not a circle.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// What dxflib makes of a file: layers with colours, and each polyline's
// layer, vertex count and closed flag.
class DxflibRecorder : public DL_CreationAdapter
{
public:
    void addLayer(const DL_LayerData &data) override
    {
        layers.append({QString::fromStdString(data.name), getAttributes().getColor()});
    }
    void addPolyline(const DL_PolylineData &data) override
    {
        Entity e;
        e.layer = QString::fromStdString(getAttributes().getLayer());
        // The count the file declares, kept apart from the vertices that arrive in addVertex(), so
        // that roundTrip() can check one against the other.
        e.count = int(data.number);
        // Bit 1 of the flags marks a closed polyline; the other bits are ignored.
        e.closed = data.flags & 1;
        polylines.append(e);
    }
    void addVertex(const DL_VertexData &data) override
    {
        // Belongs to the polyline announced last, so addPolyline() must have run before the first
        // vertex; last() needs a list that is not empty.
        polylines.last().points.append(QPointF(data.x, data.y));
    }

    QList<QPair<QString, int>> layers;
    QList<Entity> polylines;
};

// The same vertices, wherever the outline starts.
bool sameVertices(const Entity &a, const Entity &b)
{
    if (a.points.size() != b.points.size())
        return false;
    // Sorts copies by x, then y, so starting point and direction drop out and the entities keep
    // their own order. Two outlines that visit the same points in a different sequence also count
    // as equal.
    const auto sorted = [](QPolygonF points) {
        std::sort(points.begin(), points.end(), [](const QPointF &p, const QPointF &q) {
            return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
        });
        return points;
    };
    return sorted(a.points) == sorted(b.points);
}

bool sameOutline(const Entity &a, const Entity &b)
{
    // The closed flag counts too: an open arc and a closed outline on the same vertices stay two
    // outlines, which the joining step in roundTrip() relies on.
    return a.closed == b.closed && sameVertices(a, b);
}

QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests, feeding each one
// that has a _data() partner row by row. init() and cleanup() run around every row. exportAs() is
// kept out of the slots so that it is not taken for a test.
class TestDxfExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rectangleMatchesTheHandWrittenFile();
    void fillAndOutlineGoOnBothLayers();
    void overlappingSquaresLeaveTheirCommonPart();
    void nestedSquaresCutTheHoleFirst();
    void openHalfCircleKeepsItsEnds();
    void lineBesideARectangleStays();
    void penOutlineFollowsUnchanged();
    void polylineEntities_data();
    void polylineEntities();
    void coordinatesReadAsTheStreamWritesThem();
    void targetSuffix_data();
    void targetSuffix();
    void roundTrip_data();
    void roundTrip();
    void failedWriteKeepsTheOldFile();
    void namePlateReadsStrictly();

private:
    QByteArray exportAs(const QString &name);
    std::unique_ptr<ExportFixture> f;
};

void TestDxfExport::init()
{
    f = std::make_unique<ExportFixture>();
    // When init() fails a check, Qt Test skips the test function, so no test body runs without a
    // usable folder.
    QVERIFY(f->dir.isValid());
}

void TestDxfExport::cleanup()
{
    f.reset();
}

// Takes the name without its suffix, since .dxf is appended to find the file again. On failure the
// test is marked as failed, but the caller still goes on with whatever readFile() returns.
QByteArray TestDxfExport::exportAs(const QString &name)
{
    f->answerFileWindow(name);
    f->controller.saveDocumentAsDXF();
    const QString path = f->path(name + QStringLiteral(".dxf"));
    // The isEmpty() test must come first, because last() may not be called on an empty list.
    const bool completed = !f->boxes.isEmpty() && f->boxes.last().title == QLatin1String("Export Complete");
    // QVERIFY contains a plain return, which does not compile in a function that returns a value,
    // so the function behind it is called directly. The strict reading runs only after a completed
    // export, when a last box is certain to exist.
    if (QTest::qVerify(completed, "completed", "the export did not complete", __FILE__, __LINE__))
        verifyDxfReadsStrictly(path, f->boxes.last().text);
    return TestSupport::readFile(path);
}

void TestDxfExport::rectangleMatchesTheHandWrittenFile()
{
    f->addRect(QRectF(20, 30, 10, 5), 0);
    const QByteArray written = exportAs(QStringLiteral("rect"));
    // Compared byte for byte, so number format, line ends and the order of sections all count.
    QCOMPARE(written, TestSupport::readFile(QStringLiteral(INKVANE_TEST_DATA_DIR "/rectangle.dxf")));
    // One dialog and one box, in that order and nothing else; this also covers the access to
    // boxes[0] below.
    QCOMPARE(f->log, QStringList({QStringLiteral("dialog: Export DXF"), QStringLiteral("box: Export Complete")}));
    QCOMPARE(f->boxes[0].text, QStringLiteral("Exported to rect.dxf.\nCut: 1 outline(s)   Engrave: 0 outline(s)"));
}

void TestDxfExport::fillAndOutlineGoOnBothLayers()
{
    f->addRect(QRectF(20, 30, 10, 5), 0, CutLayerFillOutline);
    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("both")));
    QCOMPARE(entities.size(), 2);
    QCOMPARE(entities[0].layer, QStringLiteral("cut"));
    QCOMPARE(entities[0].colour, 1);
    QCOMPARE(entities[1].layer, QStringLiteral("engrave"));
    QCOMPARE(entities[1].colour, 3);
    // The engraved copy has the same points in the same order, not merely the same shape.
    QCOMPARE(entities[1].points, entities[0].points);
    QVERIFY(entities[0].closed && entities[1].closed);
    QCOMPARE(f->boxes.last().text, QStringLiteral("Exported to both.dxf.\nCut: 1 outline(s)   Engrave: 1 outline(s)"));
}

void TestDxfExport::overlappingSquaresLeaveTheirCommonPart()
{
    f->addRect(QRectF(0, 0, 10, 10), 0);
    f->addRect(QRectF(5, 5, 10, 10), 0);
    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("overlap")));
    QCOMPARE(entities.size(), 2);
    double total = 0;
    for (const Entity &e : entities) {
        QVERIFY(e.closed);
        total += area(e.points);
    }
    // Each square covers 100 and their common part 25, so leaving that part out gives 100 + 100 -
    // 2 * 25 = 150. A plain union would give 175, and a union with the common part as a separate
    // hole would sum to 175 + 25 = 200.
    QVERIFY(std::abs(total - 150) < 1e-6);
    // Framed with y up, the common part's centre is (7.5, 7.5); (2, 13) lies in the first square only.
    const auto covering = [&entities](const QPointF &p) {
        return std::count_if(entities.cbegin(), entities.cend(),
                             [&p](const Entity &e) { return e.points.containsPoint(p, Qt::OddEvenFill); });
    };
    QCOMPARE(covering(QPointF(7.5, 7.5)), 0);
    // The artwork is 15 high, so y 13 in the file is y 2 on the canvas: within 0 to 10 of the
    // first square and above the second, which starts at 5.
    QCOMPARE(covering(QPointF(2, 13)), 1);
}

void TestDxfExport::nestedSquaresCutTheHoleFirst()
{
    f->addRect(QRectF(0, 0, 30, 30), 0);
    f->addRect(QRectF(10, 10, 10, 10), 0);
    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("nested")));
    QCOMPARE(entities.size(), 2);
    // The order in the file is what matters here: the inner 10 by 10 outline has to come before
    // the outer 30 by 30 one, although the outer square was added first.
    QCOMPARE(area(entities[0].points), 100.0);
    QCOMPARE(area(entities[1].points), 900.0);
}

void TestDxfExport::openHalfCircleKeepsItsEnds()
{
    QPainterPath arc;
    arc.moveTo(20, 10);
    // Runs from (20, 10) over the top at (10, 0) to (0, 10). The bounds are 10 high, so with y up
    // both ends land on y 0 and the centre on (10, 0).
    arc.arcTo(QRectF(0, 0, 20, 20), 0, 180);
    f->addPath(arc, 0);
    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("arc")));
    QCOMPARE(entities.size(), 1);
    const Entity &e = entities[0];
    QVERIFY(!e.closed);
    // A curve flattened to a handful of chords would fail here.
    QVERIFY(e.count > 8);
    QCOMPARE(e.count, e.points.size());
    // Entered at the end nearer the origin; no chord joins the ends.
    QVERIFY(near(e.points.first(), QPointF(0, 0), 1e-6));
    QVERIFY(near(e.points.last(), QPointF(20, 0), 1e-6));
    // Each vertex has to lie on the circle of radius 10; the chords between vertices are not
    // measured.
    for (const QPointF &p : e.points)
        QVERIFY(std::abs(QLineF(p, QPointF(10, 0)).length() - 10) < 0.01);
}

void TestDxfExport::lineBesideARectangleStays()
{
    f->addRect(QRectF(0, 0, 20, 20), 0);
    QPainterPath line;
    line.moveTo(50, 20);
    line.lineTo(50, 0);
    f->addPath(line, 0);
    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("line")));
    QCOMPARE(entities.size(), 2);
    const auto open = std::find_if(entities.cbegin(), entities.cend(), [](const Entity &e) { return !e.closed; });
    // Must hold before the iterator is used below.
    QVERIFY(open != entities.cend());
    QCOMPARE(open->count, 2);
    QCOMPARE(open->points.first().x(), 50.0);
    QCOMPARE(open->points.last().x(), 50.0);
    // The line may be written from either end, so only the distance between the ends is fixed.
    QCOMPARE(std::abs(open->points.first().y() - open->points.last().y()), 20.0);
    const auto closed = std::find_if(entities.cbegin(), entities.cend(), [](const Entity &e) { return e.closed; });
    // Four, not five: a closed outline does not repeat its first point.
    QCOMPARE(closed->count, 4);
    QCOMPARE(area(closed->points), 400.0);
}

void TestDxfExport::penOutlineFollowsUnchanged()
{
    f->addRect(QRectF(0, 0, 40, 40), 0);
    QPainterPath bowtie;
    // The two diagonals cross at (15, 15). Uniting this outline with the squares would break it up
    // at the crossing, so unchanged points show that it was passed through as drawn.
    bowtie.moveTo(10, 10);
    bowtie.lineTo(20, 20);
    bowtie.lineTo(20, 10);
    bowtie.lineTo(10, 20);
    bowtie.closeSubpath();
    auto *pen = new HV_PathItem;
    pen->setVectorNetwork(VectorNetwork::fromPainterPath(bowtie));
    f->add(pen, 0);
    f->addRect(QRectF(25, 25, 5, 5), 0);
    QVERIFY(pen->syncedVectorNetwork());

    const QList<Entity> entities = entitiesOf(exportAs(QStringLiteral("pen")));
    // Flattened here by flattenPathAdaptive() from the item's own outline, so the points can be
    // compared one to one with the written ones.
    const QList<QPolygonF> drawn = flattenPathAdaptive(pen->mapToScene(pen->outlinePath()));
    QVERIFY(!drawn.isEmpty());
    // The small square inside the large one makes two outlines. The pen item was added between the
    // squares, yet its outlines are expected after both.
    QCOMPARE(entities.size(), 2 + drawn.size());
    // The united shapes first, then the network as drawn (frame 40 high, y up).
    for (int i = 0; i < drawn.size(); ++i) {
        QPolygonF expected;
        for (const QPointF &p : drawn[i])
            expected << QPointF(p.x(), 40 - p.y());
        const Entity &e = entities[2 + i];
        // The flattened polygon ends on its starting point, which the file leaves out and
        // expresses by the closed flag.
        if (e.closed)
            expected.removeLast();
        QCOMPARE(e.points, expected);
    }
}

void TestDxfExport::polylineEntities_data()
{
    QTest::addColumn<QPolygonF>("polyline");
    QTest::addColumn<QString>("text");
    // Six significant digits, not six decimals: 123.4567 becomes 123.457, 1234.5678 becomes
    // 1234.57, and 1234567 changes to exponent form as 1.23457e+06. The first and last points
    // differ, so the flag after 70 is 0.
    QTest::newRow("six digits") << QPolygonF(QVector<QPointF>{QPointF(123.4567, 1234.5678), QPointF(0.00001, 1234567),
                                              QPointF(-2.5, 0)})
                                << "0\nLWPOLYLINE\n8\ncut\n62\n1\n100\nAcDbEntity\n100\nAcDbPolyline\n90\n3\n70\n0\n"
                                   "10\n123.457\n20\n1234.57\n10\n1e-05\n20\n1.23457e+06\n10\n-2.5\n20\n0\n";
    // Four points go in, but the count after 90 is 3 and the flag after 70 is 1, because the last
    // point equals the first.
    QTest::newRow("closed drops its last point")
        << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 0)})
        << "0\nLWPOLYLINE\n8\ncut\n62\n1\n100\nAcDbEntity\n100\nAcDbPolyline\n90\n3\n70\n1\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1\n";
    QTest::newRow("one point") << QPolygonF(QVector<QPointF>{QPointF(1, 1)}) << "";
    // Dropping the repeated point leaves a single one, so nothing is written, just as in the row
    // above.
    QTest::newRow("closed on one point") << QPolygonF(QVector<QPointF>{QPointF(1, 1), QPointF(1, 1)}) << "";
    QTest::newRow("empty") << QPolygonF() << "";
}

void TestDxfExport::polylineEntities()
{
    QFETCH(QPolygonF, polyline);
    QFETCH(QString, text);
    QString written;
    {
        QTextStream stream(&written);
        writeDxfPolyline(stream, polyline, QStringLiteral("cut"), 1);
    }
    QCOMPARE(written, text);
}

void TestDxfExport::coordinatesReadAsTheStreamWritesThem()
{
    // Coordinates must come out exactly as a default QTextStream writes a
    // double: exponents, rounding at the sixth digit, negative zero and the
    // values that are no number.
    QVector<double> values{0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3.0, 123456.0, 1234567.0, 999999.5,
                           9.999995, 0.0001, 0.00001, 1.25e-5, 1e-300, 5e-324, 1.7976931348623157e308,
                           qQNaN(), -qQNaN(), qInf(), -qInf(), 2.5, 0.125, 1e21};
    // The fixed seed repeats the same values on every run of a build, so a mismatch can be
    // reproduced.
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        // The exponent is spread evenly from -8 to just below 9. Drawing the value itself evenly
        // would leave hardly any small numbers to test.
        const double magnitude = std::pow(10.0, random.generateDouble() * 17.0 - 8.0);
        values.append((random.generate() & 1 ? -1.0 : 1.0) * random.generateDouble() * magnitude);
    }
    // Values are used in pairs as x and y. The 23 listed ones and 20000 random ones make 20023, so
    // the last has no partner and the condition i + 1 < size leaves it out.
    for (int i = 0; i + 1 < values.size(); i += 2) {
        // The fixed second point is needed because a single point writes nothing; it also differs
        // from the listed pairs, which keeps those polylines open.
        const QPolygonF polyline(QVector<QPointF>{QPointF(values.at(i), values.at(i + 1)), QPointF(1, 2)});
        QString written;
        {
            QTextStream stream(&written);
            writeDxfPolyline(stream, polyline, QStringLiteral("cut"), 1);
        }
        QString expected;
        {
            QTextStream stream(&expected);
            stream << "0\nLWPOLYLINE\n8\ncut\n62\n1\n100\nAcDbEntity\n100\nAcDbPolyline\n90\n2\n70\n0\n"
                   << "10\n" << values.at(i) << "\n20\n" << values.at(i + 1) << "\n10\n1\n20\n2\n";
        }
        QCOMPARE(written, expected);
    }
}

void TestDxfExport::targetSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "drawing" << "drawing.dxf";
    // A suffix in capitals is accepted as it stands, with no second .dxf added.
    QTest::newRow("capitals") << "drawing.DXF" << "drawing.DXF";
}

void TestDxfExport::targetSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    f->addRect(QRectF(0, 0, 20, 10), 0);
    // exportAs() cannot be used here, since it looks for a file ending in a lower-case .dxf.
    f->answerFileWindow(typed);
    f->controller.saveDocumentAsDXF();
    // The whole folder is compared, so a second file under another spelling would fail too.
    QCOMPARE(f->filesInFolder(), QStringList(written));
    verifyDxfReadsStrictly(f->path(written), f->boxes.last().text);
}

void TestDxfExport::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("Outline") << int(CutLayerOutline);
    QTest::newRow("Fill") << int(CutLayerFill);
    QTest::newRow("Fill+Outline") << int(CutLayerFillOutline);
}

void TestDxfExport::roundTrip()
{
    QFETCH(int, mode);
    // The shapes cover the cases the other tests take singly: plain outline, curve, open arc, hole
    // and overlap. Together they span 12 to 170 in x and 10 to 90 in y on the canvas.
    f->addRect(QRectF(12, 20, 30, 15), 6, mode);
    QPainterPath circle;
    circle.addEllipse(QPointF(70, 30), 8, 8);
    f->addPath(circle, 6, mode);
    QPainterPath arc;
    arc.moveTo(100, 30);
    arc.arcTo(QRectF(100, 20, 20, 20), 180, -180);
    f->addPath(arc, 6, mode);
    QPainterPath nested = rectPath(QRectF(130, 10, 40, 40));
    nested.addRect(QRectF(140, 20, 20, 20));
    f->addPath(nested, 6, mode);
    f->addRect(QRectF(20, 60, 20, 20), 6, mode);
    f->addRect(QRectF(30, 70, 20, 20), 6, mode);

    const QByteArray bytes = exportAs(QStringLiteral("round"));
    const QList<Entity> written = entitiesOf(bytes);
    QVERIFY(!written.isEmpty());
    // Outline goes to cut, Fill to engrave and Fill+Outline to both, so each layer is empty in
    // exactly one mode.
    QCOMPARE(!onLayer(written, QStringLiteral("cut")).isEmpty(), mode != CutLayerFill);
    QCOMPARE(!onLayer(written, QStringLiteral("engrave")).isEmpty(), mode != CutLayerOutline);
    // The open arc stays open only where it is cut.
    QCOMPARE(std::count_if(written.cbegin(), written.cend(), [](const Entity &e) { return !e.closed; }),
             mode == CutLayerFill ? 0 : 1);

    // dxflib reads the layers and every polyline as written.
    DxflibRecorder recorder;
    std::istringstream stream(bytes.toStdString());
    DL_Dxf dxf;
    QVERIFY(dxf.in(stream, &recorder));
    // Both layers are declared in every mode, even when one of them holds no outline.
    QCOMPARE(recorder.layers, (QList<QPair<QString, int>>{{QStringLiteral("cut"), 1}, {QStringLiteral("engrave"), 3}}));
    QCOMPARE(recorder.polylines.size(), written.size());
    for (int i = 0; i < written.size(); ++i) {
        QCOMPARE(recorder.polylines[i].layer, written[i].layer);
        QCOMPARE(recorder.polylines[i].count, written[i].count);
        // Vertices actually delivered, against the count the file declares.
        QCOMPARE(recorder.polylines[i].points.size(), written[i].count);
        QCOMPARE(recorder.polylines[i].closed, written[i].closed);
    }

    // The program's own reader puts them back at the artwork's top-left.
    DxfTest::Import read;
    DxfTest::importBytes(bytes, &read);
    QVERIFY(read.readToEnd);
    QList<QPair<QPolygonF, QColor>> back;
    QRectF backBounds;
    for (const PathSet *set : qAsConst(read.sets)) {
        for (int i = 0; i < set->paths.size(); ++i) {
            for (const QPolygonF &polygon : set->paths[i].toSubpathPolygons()) {
                back.append({polygon, set->colours.value(i)});
                backBounds |= polygon.boundingRect();
            }
        }
    }
    // The reader keeps one of two identical outlines, the first: on
    // Fill+Outline the engraved copy of a cut outline comes back as the cut.
    QList<Entity> distinct;
    // Cut outlines come before their engraved copies, so the copy is the one dropped. The open arc
    // and its closed engraved copy differ in the closed flag and both survive until the next step.
    for (const Entity &e : written) {
        const bool repeated = std::any_of(distinct.cbegin(), distinct.cend(),
                                          [&e](const Entity &d) { return sameOutline(d, e); });
        if (!repeated)
            distinct.append(e);
    }
    // An open cut line and its engraved copy, closed by the union, meet at
    // both ends, so the reader joins the two into one outline.
    int joined = 0;
    for (int i = distinct.size() - 1; i >= 0; --i) {
        if (distinct[i].closed)
            continue;
        // The point counts can agree because the closed copy does not repeat its first point.
        // Bounding boxes stand in for a vertex comparison, with 0.01 allowed at both corners.
        const auto twin = std::find_if(distinct.begin(), distinct.end(), [&](const Entity &d) {
            // The union may move vertices by its rounding.
            const QRectF a = d.points.boundingRect();
            const QRectF b = distinct[i].points.boundingRect();
            return d.closed && d.count == distinct[i].count && near(a.topLeft(), b.topLeft(), 0.01)
                && near(a.bottomRight(), b.bottomRight(), 0.01);
        });
        if (twin != distinct.end()) {
            distinct.erase(twin);
            distinct.removeAt(i > twin - distinct.begin() ? i - 1 : i);
            ++joined;
            break;
        }
    }
    // Only Fill+Outline holds both an open arc and a closed copy of it. Outline has no copy to
    // find, and Fill has no open line to start from.
    QCOMPARE(joined, mode == CutLayerFillOutline ? 1 : 0);
    // The joined pair was taken out of distinct as two entries but comes back as one, hence the
    // addition. That joined outline is only counted; the loop below compares the others point by
    // point.
    QCOMPARE(back.size(), distinct.size() + joined);
    // Measured over everything written, including the entries removed above, because backBounds
    // covers the whole import as well.
    QRectF writtenBounds;
    for (const Entity &e : written)
        writtenBounds |= e.points.boundingRect();
    for (const Entity &e : qAsConst(distinct)) {
        // y up in the file, down on the canvas.
        QPolygonF expected;
        // bottom() is the larger y, which is the upper edge in a file with y up. A point on that
        // edge maps to y 0, and lower ones to growing values.
        for (const QPointF &p : e.points)
            expected << QPointF(p.x() - writtenBounds.left(), writtenBounds.bottom() - p.y());
        // The reader's closed polygons repeat their first point, so the sizes would never match
        // without it.
        if (e.closed)
            expected << expected.first();
        const QColor colour = e.layer == QLatin1String("cut") ? QColor(Qt::red) : QColor(Qt::green);
        const bool found = std::any_of(back.cbegin(), back.cend(), [&](const QPair<QPolygonF, QColor> &b) {
            // The size check also keeps the index k within b.first in the loop below.
            if (b.second != colour || b.first.size() != expected.size())
                return false;
            for (int k = 0; k < expected.size(); ++k) {
                // Subtracting the corner makes the result independent of where the import is
                // placed. Points are matched by index, so start and direction must survive too.
                // Six significant digits round a coordinate between 100 and 1000 by at most
                // 0.0005, well inside 0.01.
                if (!near(b.first[k] - backBounds.topLeft(), expected[k], 0.01))
                    return false;
            }
            return true;
        });
        QVERIFY2(found, qPrintable(QStringLiteral("%1 polyline of %2 points not read back").arg(e.layer).arg(e.count)));
    }
}

void TestDxfExport::failedWriteKeepsTheOldFile()
{
    // The squares are 2 wide and 3 apart, so they stay separate outlines. Each needs more than 60
    // bytes of text, so 20 of them take over 1200 and the write must run into the limit of 512.
    for (int i = 0; i < 20; ++i)
        f->addRect(QRectF(i * 3, 0, 2, 2), 0);
    const QByteArray old("old drawing");
    QVERIFY(TestSupport::writeFile(f->path(QStringLiteral("kept.dxf")), old));
    f->answerFileWindow(QStringLiteral("kept.dxf"));
    {
        const FileSizeLimit limit(512);
        // Without an active limit the save would succeed and the test would say nothing about a
        // failed write.
        QVERIFY(limit.isActive());
        f->controller.saveDocumentAsDXF();
    }
    QCOMPARE(f->boxes.size(), 1);
    QCOMPARE(f->boxes[0].title, QStringLiteral("Export Failed"));
    QCOMPARE(f->boxes[0].text, QStringLiteral("Could not write kept.dxf - the file may be incomplete."));
    // The earlier content must survive byte for byte, and the folder check that follows rules out
    // a partial file left beside it.
    QCOMPARE(TestSupport::readFile(f->path(QStringLiteral("kept.dxf"))), old);
    QCOMPARE(f->filesInFolder(), QStringList(QStringLiteral("kept.dxf")));
}

// A plate with rounded corners, two holes, a star and an open curve: every
// kind of outline the export writes, in one file a strict reader takes.
void TestDxfExport::namePlateReadsStrictly()
{
    QPainterPath plate;
    plate.addRoundedRect(QRectF(40, 20, 116, 58), 6, 6);
    f->addPath(plate, 0);
    QPainterPath holes;
    holes.addEllipse(QPointF(48, 49), 3, 3);
    holes.addEllipse(QPointF(148, 49), 3, 3);
    f->addPath(holes, 0);
    QPolygonF star;
    // Ten points, 36 degrees apart, alternate between radius 12 and 5. The first angle is -90
    // degrees, which puts the first tip at (75, 37), straight above the centre on a canvas with y
    // down.
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? 5 : 12;
        const double angle = M_PI * (i / 5.0 - 0.5);
        star << QPointF(75 + radius * std::cos(angle), 49 + radius * std::sin(angle));
    }
    QPainterPath starPath;
    starPath.addPolygon(star);
    // The ten points do not return to the first, so without this the star would be an open line
    // and the count of open outlines below would be 2.
    starPath.closeSubpath();
    f->addPath(starPath, 0);
    QPainterPath curve;
    curve.moveTo(100, 60);
    curve.cubicTo(110, 35, 125, 75, 135, 45);
    f->addPath(curve, 0);

    const QString path = f->path(QStringLiteral("plate.dxf"));
    const QByteArray bytes = exportAs(QStringLiteral("plate"));
    // Plate, two holes, star and curve make five; the two ellipses share one item but count
    // separately.
    QCOMPARE(f->boxes.last().text, QStringLiteral("Exported to plate.dxf.\nCut: 5 outline(s)   Engrave: 0 outline(s)"));
    const StrictDxf::Reading reading = readDxfStrictly(path);
    QVERIFY2(reading.failure.isEmpty(), qPrintable(reading.failure));
    QCOMPARE(reading.entities.size(), 5);
    int open = 0;
    for (const StrictDxf::Entity &e : reading.entities) {
        QCOMPARE(e.type, QStringLiteral("LWPOLYLINE"));
        QCOMPARE(e.layer, QStringLiteral("cut"));
        if (!e.closed) {
            ++open;
            QVERIFY(e.count > 8);
        }
    }
    // Only the Bezier curve is open.
    QCOMPARE(open, 1);
    // The plate's straight edges bound the artwork.
    QVERIFY(std::abs(reading.extents.width() - 116) < 1e-9);
    QVERIFY(std::abs(reading.extents.height() - 58) < 1e-9);
    // Counted in the raw bytes, independently of the reader. It also fixes that the vertex count
    // follows the AcDbPolyline marker directly and that lines end in a bare newline.
    QCOMPARE(bytes.count("\n100\nAcDbPolyline\n90\n"), 5);
}

INKVANE_TEST_MAIN(TestDxfExport)
#include "tst_dxfexport.moc"
