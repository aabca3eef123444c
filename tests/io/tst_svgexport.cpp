/*
 * Exports small drawings through the controller's saveDocumentAsSVG and judges what comes of it. A
 * test puts shapes into the fixture, sets the answer to the file window, and only then starts the
 * export, since the window is asked for during it. Results are read from the fixture's log of
 * windows and message boxes, from the files left in its folder, and from the SVG itself. The SVG
 * is read either by the small parser here, which keeps attributes as written, or by the program's
 * own reader for the round trip.
 */
#include "common/TestMain.h"

#include "ExportTestSupport.h"
#include "geometry/VectorNetwork.h"
#include "io/readers/SvgReadOptions.h"
#include "io/readers/SvgReadResult.h"
#include "io/readers/SvgReader.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// One path element of a written SVG with the paint that applies to it.
struct SvgShape
{
    // The three paint strings are empty when neither the path nor a group around it sets the
    // attribute.
    QString fill;
    QString stroke;
    QString strokeWidth;
    QList<QPointF> points; // every coordinate pair of its data, control points too
};

// Page attributes as the raw text of the file, so that a test can check the unit and the exact
// view box and not just the numbers.
struct SvgPage
{
    QString width;
    QString height;
    QString viewBox;
    QString title;
    QString description;
    QList<SvgShape> shapes;
};

// Walks the XML once and keeps the attributes of the open groups on a stack, from which a path
// takes the paint it does not set itself. Malformed XML ends the loop early, as atEnd is also true
// after an error, and the page then holds what was read up to there.
SvgPage parseSvg(const QByteArray &bytes)
{
    SvgPage page;
    QXmlStreamReader xml(bytes);
    QList<QXmlStreamAttributes> groups;
    // The element's own attribute comes first, then the groups from the innermost outwards, so the
    // nearest setting wins.
    const auto inherited = [&groups](const QXmlStreamAttributes &own, const QString &name) {
        if (own.hasAttribute(name))
            return own.value(name).toString();
        for (int i = groups.size() - 1; i >= 0; --i) {
            if (groups[i].hasAttribute(name))
                return groups[i].value(name).toString();
        }
        return QString();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            if (xml.name() == QLatin1String("svg")) {
                page.width = attributes.value(QStringLiteral("width")).toString();
                page.height = attributes.value(QStringLiteral("height")).toString();
                page.viewBox = attributes.value(QStringLiteral("viewBox")).toString();
            } else if (xml.name() == QLatin1String("title")) {
                page.title = xml.readElementText();
            } else if (xml.name() == QLatin1String("desc")) {
                page.description = xml.readElementText();
            } else if (xml.name() == QLatin1String("g")) {
                groups.append(attributes);
            } else if (xml.name() == QLatin1String("path")) {
                SvgShape shape;
                shape.fill = inherited(attributes, QStringLiteral("fill"));
                shape.stroke = inherited(attributes, QStringLiteral("stroke"));
                shape.strokeWidth = inherited(attributes, QStringLiteral("stroke-width"));
                // Picks the numbers out of the path data and passes over the command letters:
                // "M1.5 2 L-3 4e-2" gives 1.5, 2, -3 and 0.04, which makes the points (1.5, 2) and
                // (-3, 0.04). The pairing holds for commands that take x y pairs, such as M, L and
                // C; a single H or V number would shift every pair after it.
                static const QRegularExpression number(QStringLiteral("-?[0-9.]+(e-?[0-9]+)?"));
                QList<double> values;
                auto it = number.globalMatch(attributes.value(QStringLiteral("d")));
                while (it.hasNext())
                    values.append(it.next().captured().toDouble());
                for (int i = 0; i + 1 < values.size(); i += 2)
                    shape.points.append(QPointF(values[i], values[i + 1]));
                page.shapes.append(shape);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            // Keeps the stack in step with the append at the group's start; otherwise a later path
            // would inherit from a group that is already closed.
            groups.removeLast();
        }
    }
    return page;
}

// The box around the points themselves, control points included, so for a curve it can be larger
// than the drawn shape. For a rectangle it is exact.
QRectF pointBounds(const QList<QPointF> &points)
{
    QPolygonF polygon;
    for (const QPointF &p : points)
        polygon << p;
    return polygon.boundingRect();
}

// Every element of the two paths within the tolerance, in order.
bool pathsMatch(const QPainterPath &a, const QPainterPath &b, double tolerance)
{
    // Elements are compared by position, so the same outline begun at another corner or run the
    // other way round does not match. The equal count also keeps elementAt within range for both
    // paths.
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element ea = a.elementAt(i);
        const QPainterPath::Element eb = b.elementAt(i);
        if (ea.type != eb.type || std::abs(ea.x - eb.x) > tolerance || std::abs(ea.y - eb.y) > tolerance)
            return false;
    }
    return true;
}

QPainterPath circlePath(const QPointF &centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

} // namespace

class TestSvgExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rectanglePage();
    void layerModesPaint_data();
    void layerModesPaint();
    void targetSuffix_data();
    void targetSuffix();
    void flatLineStillGetsAPage();
    void cancelledWindowWritesNothing();
    void emptyGeometryWritesNothing();
    void roundTripThroughTheReader_data();
    void roundTripThroughTheReader();
    void failedWriteKeepsTheOldFile();

private:
    // Made anew in init and dropped in cleanup, so no shape, log entry or file passes from one
    // test or data row to the next.
    std::unique_ptr<ExportFixture> f;
};

void TestSvgExport::init()
{
    f = std::make_unique<ExportFixture>();
    QVERIFY(f->dir.isValid());
}

void TestSvgExport::cleanup()
{
    f.reset();
}

void TestSvgExport::rectanglePage()
{
    // The place (30, 40) does not show in the result: the page begins 0.5 mm outside the artwork.
    // It is 100 + 1 mm by 50 + 1 mm, or 381.7 by 192.8 pixels at 96 per inch, which comes out as
    // the whole 382 by 193 below.
    f->addRect(QRectF(30, 40, 100, 50), 0);
    f->answerFileWindow(QStringLiteral("a"));
    f->controller.saveDocumentAsSVG();

    QCOMPARE(f->log, QStringList({QStringLiteral("dialog: Export SVG"), QStringLiteral("box: Export Complete")}));
    QCOMPARE(f->boxes[0].icon, QMessageBox::Information);
    QCOMPARE(f->boxes[0].text, QStringLiteral("Exported 1 outline(s) to a.svg."));
    QCOMPARE(f->filesInFolder(), QStringList(QStringLiteral("a.svg")));

    const SvgPage page = parseSvg(TestSupport::readFile(f->path(QStringLiteral("a.svg"))));
    QCOMPARE(page.viewBox, QStringLiteral("0 0 382 193"));
    // 382 x 193 pixels at 96 per inch.
    QVERIFY(page.width.endsWith(QLatin1String("mm")));
    // The size in millimetres has to follow from the whole pixels: 382 pixels are 101.07 mm, and
    // the plain 101 mm would be outside the tolerance. chopped(2) takes the "mm" off.
    QVERIFY(std::abs(page.width.chopped(2).toDouble() - 382 * 25.4 / 96) < 0.01);
    QVERIFY(std::abs(page.height.chopped(2).toDouble() - 193 * 25.4 / 96) < 0.01);
    QCOMPARE(page.title, QStringLiteral("a.svg"));
    QCOMPARE(page.description, QStringLiteral("Exported from Inkvane"));

    QCOMPARE(page.shapes.size(), 1);
    const SvgShape &shape = page.shapes[0];
    QCOMPARE(shape.fill, QStringLiteral("none"));
    QCOMPARE(shape.stroke, QStringLiteral("#000000"));
    QCOMPARE(shape.strokeWidth.toDouble(), 0.5);
    // Path coordinates are in pixels, so the 100 mm side is about 377.95 long and starts one
    // margin in from the page edge.
    const QRectF corners = pointBounds(shape.points);
    const double margin = 0.5 * 96 / 25.4; // 1.89 px
    QVERIFY(std::abs(corners.left() - margin) < 0.001);
    QVERIFY(std::abs(corners.top() - margin) < 0.001);
    QVERIFY(std::abs(corners.width() - 100 * 96 / 25.4) < 0.001);
    QVERIFY(std::abs(corners.height() - 50 * 96 / 25.4) < 0.001);
}

void TestSvgExport::layerModesPaint_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("stroke");
    // The paint that a mode does not use is expected as a written "none". A missing fill would not
    // do, as SVG fills with black by default.
    QTest::newRow("Outline") << int(CutLayerOutline) << "none" << "#000000";
    QTest::newRow("Fill") << int(CutLayerFill) << "#000000" << "none";
    QTest::newRow("Fill+Outline") << int(CutLayerFillOutline) << "#000000" << "#000000";
}

void TestSvgExport::layerModesPaint()
{
    QFETCH(int, mode);
    QFETCH(QString, fill);
    QFETCH(QString, stroke);
    f->addRect(QRectF(0, 0, 20, 10), 2, mode);
    f->answerFileWindow(QStringLiteral("modes"));
    f->controller.saveDocumentAsSVG();
    const SvgPage page = parseSvg(TestSupport::readFile(f->path(QStringLiteral("modes.svg"))));
    QCOMPARE(page.shapes.size(), 1);
    QCOMPARE(page.shapes[0].fill, fill);
    QCOMPARE(page.shapes[0].stroke, stroke);
}

void TestSvgExport::targetSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "drawing" << "drawing.svg";
    // A suffix in capitals counts as the suffix, so no second ".svg" is added and the name stays
    // as typed.
    QTest::newRow("capitals") << "drawing.SVG" << "drawing.SVG";
}

void TestSvgExport::targetSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    f->addRect(QRectF(0, 0, 20, 10), 0);
    f->answerFileWindow(typed);
    f->controller.saveDocumentAsSVG();
    QCOMPARE(f->filesInFolder(), QStringList(written));
    QCOMPARE(f->boxes.last().text, QStringLiteral("Exported 1 outline(s) to %1.").arg(written));
}

void TestSvgExport::flatLineStillGetsAPage()
{
    // A level line has a bounding rectangle of no height, which QRectF calls empty, yet it has to
    // be exported. The margins alone give the height: 1 mm is 3.8 pixels, hence 4, and the width
    // is 50 + 1 mm, hence 193.
    QPainterPath line;
    line.moveTo(10, 10);
    line.lineTo(60, 10);
    f->addPath(line, 0);
    f->answerFileWindow(QStringLiteral("line"));
    f->controller.saveDocumentAsSVG();
    const SvgPage page = parseSvg(TestSupport::readFile(f->path(QStringLiteral("line.svg"))));
    QCOMPARE(page.viewBox, QStringLiteral("0 0 193 4"));
}

void TestSvgExport::cancelledWindowWritesNothing()
{
    f->addRect(QRectF(0, 0, 20, 10), 0);
    // An empty answer stands for a window closed without a choice. The log then ends with the
    // window itself, with no message box after it.
    f->answerFileWindow(QString());
    f->controller.saveDocumentAsSVG();
    QCOMPARE(f->log, QStringList(QStringLiteral("dialog: Export SVG")));
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestSvgExport::emptyGeometryWritesNothing()
{
    // An open pen path has no region to fill.
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(10, 5);
    open.lineTo(20, 0);
    auto *pen = new HV_PathItem;
    pen->setVectorNetwork(VectorNetwork::fromPainterPath(open));
    f->add(pen, 1, CutLayerFill);
    // These two lines check the premise, that the item has its network and nothing to fill, so
    // that a failure further down is about the export.
    QVERIFY(pen->syncedVectorNetwork());
    QVERIFY(pen->fillPath().isEmpty());
    f->answerFileWindow(QStringLiteral("empty"));

    f->controller.saveDocumentAsSVG();
    // The file window still comes first; that there is nothing to write is reported after a name
    // was given.
    QCOMPARE(f->log, QStringList({QStringLiteral("dialog: Export SVG"), QStringLiteral("box: Export Failed")}));
    QCOMPARE(f->boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(f->boxes[0].text, QStringLiteral("The selection produced no exportable outlines."));
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestSvgExport::roundTripThroughTheReader_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("Outline") << int(CutLayerOutline);
    QTest::newRow("Fill") << int(CutLayerFill);
    QTest::newRow("Fill+Outline") << int(CutLayerFillOutline);
}

void TestSvgExport::roundTripThroughTheReader()
{
    QFETCH(int, mode);
    // Six paths that each ask something else of the writer: straight sides, a closed curve, an
    // open half circle from (100, 30) over the top to (120, 30), a square within a square, and two
    // squares that overlap. The nested pair is one path and has to come back as one; the
    // overlapping pair has to stay two.
    QList<QPainterPath> drawn;
    QPainterPath rect;
    rect.addRect(QRectF(12, 20, 30, 15));
    drawn << rect << circlePath(QPointF(70, 30), 8);
    QPainterPath arc;
    arc.moveTo(100, 30);
    arc.arcTo(QRectF(100, 20, 20, 20), 180, -180);
    drawn << arc;
    QPainterPath nested;
    nested.addRect(QRectF(130, 10, 40, 40));
    nested.addRect(QRectF(140, 20, 20, 20));
    drawn << nested;
    QPainterPath first;
    first.addRect(QRectF(20, 60, 20, 20));
    QPainterPath second;
    second.addRect(QRectF(30, 70, 20, 20));
    drawn << first << second;
    for (const QPainterPath &path : qAsConst(drawn))
        f->addPath(path, 6, mode);
    f->answerFileWindow(QStringLiteral("round"));
    f->controller.saveDocumentAsSVG();
    QCOMPARE(f->boxes.last().text, QStringLiteral("Exported 6 outline(s) to round.svg."));

    const SvgReadResult read = readSvgDocument(TestSupport::readFile(f->path(QStringLiteral("round.svg"))), SvgReadOptions());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QList<QPainterPath> back;
    for (const SvgPathGroup &group : read.groups)
        back += group.paths;
    QCOMPARE(back.size(), drawn.size());

    QRectF artwork;
    for (const QPainterPath &path : qAsConst(drawn))
        artwork |= path.boundingRect();
    // The artwork's top left corner is (12, 10), so the page begins at (11.5, 9.5) and the first
    // rectangle, drawn at (12, 20), is expected back at (0.5, 10.5).
    const QPointF pageOrigin = artwork.topLeft() - QPointF(0.5, 0.5);
    for (const QPainterPath &path : qAsConst(drawn)) {
        const QPainterPath expected = path.translated(-pageOrigin);
        // Looked for anywhere in the list, as the order and grouping of the paths read back are
        // not under test. The equal counts above rule out extra paths.
        const bool found = std::any_of(back.cbegin(), back.cend(),
                                       [&](const QPainterPath &b) { return pathsMatch(b, expected, 0.01); });
        QVERIFY2(found, qPrintable(QStringLiteral("no path back at %1,%2")
                                       .arg(expected.boundingRect().left())
                                       .arg(expected.boundingRect().top())));
    }
}

void TestSvgExport::failedWriteKeepsTheOldFile()
{
    // Forty outlines need no more than 13 bytes each to pass the limit of 512, so the write is
    // sure to hit it.
    for (int i = 0; i < 40; ++i)
        f->addRect(QRectF(i * 3, 0, 2, 2), 0);
    const QByteArray old("old drawing");
    QVERIFY(TestSupport::writeFile(f->path(QStringLiteral("kept.svg")), old));
    f->answerFileWindow(QStringLiteral("kept.svg"));
    {
        // The old file is in place before the limit starts, and the limit's life ends with this
        // block, before the results are looked at. Were it not active, the export would succeed
        // and replace the file.
        const FileSizeLimit limit(512);
        QVERIFY(limit.isActive());
        f->controller.saveDocumentAsSVG();
    }
    QCOMPARE(f->boxes.size(), 1);
    QCOMPARE(f->boxes[0].title, QStringLiteral("Export Failed"));
    QCOMPARE(f->boxes[0].text, QStringLiteral("Could not write kept.svg."));
    QCOMPARE(TestSupport::readFile(f->path(QStringLiteral("kept.svg"))), old);
    // The old file has to be alone in the folder, so a half-written file left beside it would fail
    // the test too.
    QCOMPARE(f->filesInFolder(), QStringList(QStringLiteral("kept.svg")));
}

INKVANE_TEST_MAIN(TestSvgExport)
#include "tst_svgexport.moc"
