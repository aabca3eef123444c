/*
 * Builds small DXF drawings in memory from pairs of group code and value, reads them, and checks
 * how units, the Y flip, block inserts and expansion limits show up in the resulting paths. The
 * tests take one of two routes. Some call readData on an HV_DXF_Reader and look at its raw state,
 * running flattenAll first where placed blocks matter; the others serialise a Drawing with file()
 * and examine the sets, bounds and notes that importBytes fills in. Warnings are registered with
 * ignoreMessage before the read that emits them, because Qt Test fails a function whose registered
 * message never arrives.
 */
#include "common/DxfTestFiles.h"
#include "common/TestMain.h"

#include "io/PathSet.h"
#include "io/readers/HV_DXF_Reader.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>

using namespace DxfTest;

namespace {

// Takes two corners, not a size: extents(1, 1, 3, 2.5) declares a drawing of 2 x 1.5 units.
Groups extents(double x0, double y0, double x1, double y1)
{
    return {G(9, "$EXTMIN"), G(10, x0), G(20, y0), G(30, 0.0), G(9, "$EXTMAX"), G(10, x1), G(20, y1), G(30, 0.0)};
}

// Entities are given in the block's own coordinates. The base point is the spot that lands on an
// insert's position, so with base (1, 0) a line starting at (1, 0) starts exactly where the block
// is inserted.
Groups block(const char *name, double baseX, double baseY, const Groups &entities)
{
    Groups g {G(0, "BLOCK"), G(8, "0"), G(2, name), G(70, 0), G(10, baseX), G(20, baseY), G(30, 0.0), G(3, name)};
    g << entities << G(0, "ENDBLK") << G(8, "0");
    return g;
}

// xScale goes into both the X and the Y scale group, so inserts made here scale uniformly. The
// default colour 256 means "by layer". Spacing is written unscaled; the reader has to apply the
// insert's scale to it.
Groups insert(const char *name, double x, double y, double xScale = 1, double angle = 0, int columns = 1,
              int rows = 1, double columnSpacing = 0, double rowSpacing = 0, int colour = 256)
{
    return {G(0, "INSERT"), G(8, "0"), G(62, colour), G(2, name), G(10, x), G(20, y), G(30, 0.0),
            G(41, xScale), G(42, xScale), G(50, angle), G(70, columns), G(71, rows),
            G(44, columnSpacing), G(45, rowSpacing)};
}

QPointF pointAt(const QPainterPath &path, int i)
{
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

// Absolute tolerance on each axis. Placed points go through scaling and a rotation, where the
// cosine of 90 degrees comes out as a tiny non-zero number, so an exact comparison would fail.
bool near(const QPointF &a, const QPointF &b, double eps = 1e-9)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Expands the inserts in place: afterwards a set's inserts are gone and their geometry is in its
// paths. Blocks come first, then the model sets that place them, and the same two bookkeeping sets
// serve all calls, so what is recorded for a block still holds when the model sets follow.
void flattenAll(HV_DXF_Reader &reader)
{
    QSet<PathSet *> visited;
    QSet<PathSet *> inProgress;
    for (PathSet *b : reader.blocks())
        reader.flattenInserts(b, visited, inProgress);
    for (PathSet *s : reader.modelSets())
        reader.flattenInserts(s, visited, inProgress);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies the
// rows for the slot of the same name without the suffix. Rename such a pair together, or the test
// loses its rows.
class TestDxfUnits : public QObject
{
    Q_OBJECT

private slots:
    void unitFactorFromHeader_data()
    {
        QTest::addColumn<QByteArray>("header"); // serialised groups
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("warning");
        const auto h = [](const Groups &g) { return ascii(g); };
        QTest::newRow("INSUNITS 4") << h(Groups {G(9, "$INSUNITS"), G(70, 4)} + extents(0, 0, 1200, 800)) << 1.0 << QString();
        // Ten inches is a believable sheet, so the label is trusted and one unit becomes 25.4 mm.
        // The next row, 1200 units with the same label, would be 30,480 mm wide, so the reader
        // overrides the label, uses 1 and warns.
        QTest::newRow("INSUNITS 1, 10 x 8") << h(Groups {G(9, "$INSUNITS"), G(70, 1)} + extents(0, 0, 10, 8)) << 25.4 << QString();
        QTest::newRow("INSUNITS 1, 1200 x 800")
            << h(Groups {G(9, "$INSUNITS"), G(70, 1)} + extents(0, 0, 1200, 800)) << 1.0
            << QStringLiteral("INSUNITS=inches but extents are 1200 units — treating as millimeters (mislabeled export).");
        QTest::newRow("MEASUREMENT 0") << h(Groups {G(9, "$MEASUREMENT"), G(70, 0)}) << 25.4 << QString();
        QTest::newRow("MEASUREMENT 1") << h(Groups {G(9, "$MEASUREMENT"), G(70, 1)}) << 1.0 << QString();
        // With neither $INSUNITS nor $MEASUREMENT the size decides: 2 x 1.5 units is taken as
        // inches, 100 x 50 in the next row as millimetres.
        QTest::newRow("extents 2 x 1.5") << h(extents(1, 1, 3, 2.5)) << 25.4 << QString();
        QTest::newRow("extents 100 x 50") << h(extents(0, 0, 100, 50)) << 1.0 << QString();
        QTest::newRow("no extents") << h(Groups {G(9, "$HANDSEED"), G(5, "FFF")}) << 1.0 << QString();
        // Code 0 is "unitless". With no extents to judge by, this code and the two in the
        // following rows leave the factor at 1.
        QTest::newRow("INSUNITS 0") << h(Groups {G(9, "$INSUNITS"), G(70, 0)}) << 1.0 << QString();
        QTest::newRow("INSUNITS 21") << h(Groups {G(9, "$INSUNITS"), G(70, 21)}) << 1.0 << QString();
        QTest::newRow("INSUNITS -3") << h(Groups {G(9, "$INSUNITS"), G(70, -3)}) << 1.0 << QString();
        // $MEASUREMENT 0 alone gives 25.4, as a row above shows. Here centimetres must win
        // although $INSUNITS comes later in the header, so the choice can't depend on which
        // variable is read first.
        QTest::newRow("INSUNITS 5 wins over MEASUREMENT")
            << h(Groups {G(9, "$MEASUREMENT"), G(70, 0), G(9, "$INSUNITS"), G(70, 5)}) << 10.0 << QString();
        QTest::newRow("INSUNITS 2 feet") << h(Groups {G(9, "$INSUNITS"), G(70, 2)}) << 304.8 << QString();
    }
    void unitFactorFromHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(double, factor);
        QFETCH(QString, warning);
        // This overload compares the whole text, so the row must hold the complete warning. Only
        // readData runs here, so the warning has to come from reading, not from a later
        // transformation.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        // The serialised groups are spliced in as they are, so they must end with a line break;
        // otherwise the "0" of ENDSEC would run into the last value.
        QByteArray bytes = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n" + header + "0\nENDSEC\n0\nEOF\n";
        HV_DXF_Reader reader(QStringLiteral("x"));
        QVERIFY(reader.readData(bytes));
        // QCOMPARE is fuzzy for doubles, so a product such as 12 x 25.4 may differ from 304.8 in
        // its last bits.
        QCOMPARE(reader.unitFactor(), factor);
    }

    void noHeaderKeepsFactorOne()
    {
        HV_DXF_Reader reader(QStringLiteral("x"));
        reader.readData("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
        QCOMPARE(reader.unitFactor(), 1.0);
    }

    void squareLandsTopLeftWithYDown_data()
    {
        QTest::addColumn<int>("insUnits");
        QTest::addColumn<double>("scale");
        QTest::newRow("millimetres") << 4 << 1.0;
        QTest::newRow("inches") << 1 << 25.4;
        QTest::newRow("centimetres") << 5 << 10.0;
    }
    // The square spans 10 to 20 on both axes with Y up. The import moves its top left corner to
    // the origin, flips Y and scales: x becomes (x - 10) * scale and y becomes (20 - y) * scale.
    // In inches (10, 10) lands on (0, 254) and (20, 20) on (254, 0).
    void squareLandsTopLeftWithYDown()
    {
        QFETCH(int, insUnits);
        QFETCH(double, scale);
        Drawing d;
        d.header << G(9, "$INSUNITS") << G(70, insUnits);
        d.entities << line(10, 10, 20, 10) << line(20, 10, 20, 20) << line(20, 20, 10, 20) << line(10, 20, 10, 10);
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.unitFactor, scale);
        // The four LINE entities share end points and must be joined into one path; the element
        // checks below rely on that path keeping the order of the lines.
        QCOMPARE(result.pathCount(), 1);
        QCOMPARE(result.bounds(), QRectF(0, 0, 10 * scale, 10 * scale));
        // The first line ran along y = 10, the bottom: it is now at the bottom, y = 10 mm·scale.
        const QPainterPath &p = result.sets.first()->paths.first();
        QVERIFY(near(pointAt(p, 0), QPointF(0, 10 * scale)));
        QVERIFY(near(pointAt(p, 1), QPointF(10 * scale, 10 * scale)));
        QVERIFY(near(pointAt(p, 2), QPointF(10 * scale, 0)));
    }

    void implausibleScales_data()
    {
        QTest::addColumn<int>("insUnits");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("warning");
        // 50 m is 50,000 mm and is accepted. 200 m in the next row is refused: the import falls
        // back to a factor of 1 and warns, but still moves and flips the drawing.
        QTest::newRow("metres, 50 wide") << 6 << 50.0 << 1000.0 << QString();
        QTest::newRow("metres, 200 wide") << 6 << 200.0 << 1.0 << QStringLiteral("INSUNITS implies scale");
        QTest::newRow("gigametres, tiny") << 17 << 1e-5 << 1e9 << QStringLiteral("Unreasonable scale factor");
    }
    void implausibleScales()
    {
        QFETCH(int, insUnits);
        QFETCH(double, width);
        QFETCH(double, factor);
        QFETCH(QString, warning);
        Drawing d;
        d.header << G(9, "$INSUNITS") << G(70, insUnits);
        // The second line gives the drawing a height. A flat one would be left untransformed, as
        // flatDrawingIsLeftAlone shows, and the scale would never be applied.
        d.entities << line(0, 0, width, 0) << line(width, 0, width, width / 2);
        // Only the start of the warning is matched, and the text is escaped so that its characters
        // are not read as pattern syntax.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(warning)));
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.unitFactor, factor);
        const QRectF b = result.bounds();
        // When the transformation is refused as a whole, unitFactor still reports the factor from
        // the header, but the geometry keeps its original coordinates.
        if (warning.startsWith(QLatin1String("Unreasonable"))) {
            QCOMPARE(b, QRectF(0, 0, width, width / 2)); // untouched, Y still up
        } else {
            // The tolerance is relative: at 50,000 mm it allows 0.05 mm, at 200 mm only 0.0002 mm.
            QVERIFY(std::abs(b.width() - width * factor) < 1e-6 * width * factor);
            QCOMPARE(b.topLeft(), QPointF(0, 0));
        }
    }

    // Both lines lie on y = 5, so the bounds have no height. Had the drawing been moved to the
    // origin, y would be 0; the 5 proves that nothing was applied.
    void flatDrawingIsLeftAlone()
    {
        Drawing d;
        d.entities << line(0, 5, 10, 5) << line(20, 5, 30, 5);
        QTest::ignoreMessage(QtWarningMsg, "No usable geometry or extents — no transformation applied.");
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.bounds(), QRectF(0, 5, 30, 0));
        QCOMPARE(result.sets.first()->paths.first().elementAt(0).y, 5.0);
    }

    void insertArrays_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("copies");
        QTest::newRow("2 x 3") << 2 << 3 << 6;
        // A column or row count of zero or less counts as one, so the insert still places a single
        // copy instead of vanishing.
        QTest::newRow("no columns") << 0 << 0 << 1;
        QTest::newRow("negative rows") << 1 << -4 << 1;
    }
    void insertArrays()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, copies);
        Drawing d;
        d.blocks << block("B", 0, 0, line(0, 0, 1, 0));
        d.entities << insert("B", 0, 0, 1, 0, columns, rows, 5, 5);
        HV_DXF_Reader reader(QStringLiteral("x"));
        reader.readData(file(d));
        QCOMPARE(reader.modelSets().size(), 1);
        // The array is already split into one insert per copy while the file is read, before any
        // flattening.
        QCOMPARE(reader.modelSets().first()->inserts.size(), copies);
        flattenAll(reader);
        QCOMPARE(reader.modelSets().first()->paths.size(), copies);
        QVERIFY(reader.modelSets().first()->inserts.isEmpty());
    }

    void insertPlacement()
    {
        Drawing d;
        // Base point (1, 0): the block's line starts at its base point.
        d.blocks << block("B", 1, 0, line(1, 0, 2, 0));
        // The array spacing is scaled along with the block: the second copy starts at 100 + 5 * 2
        // = 110. Each copy's line is 2 long, so the first runs from 100 to 102. These two copies
        // are paths 0 and 1, the turned insert is path 2.
        d.entities << insert("B", 100, 0, 2.0, 0, 2, 1, 5, 0) // x scale 2, spacing 5 block units
                   << insert("B", 0, 50, 1.0, 90);            // quarter turn
        HV_DXF_Reader reader(QStringLiteral("x"));
        reader.readData(file(d));
        flattenAll(reader);
        const QList<QPainterPath> &paths = reader.modelSets().first()->paths;
        QCOMPARE(paths.size(), 3);
        QVERIFY(near(pointAt(paths.at(0), 0), QPointF(100, 0)));
        QVERIFY(near(pointAt(paths.at(0), 1), QPointF(102, 0)));
        QVERIFY(near(pointAt(paths.at(1), 0), QPointF(110, 0)));
        QVERIFY(near(pointAt(paths.at(2), 0), QPointF(0, 50)));
        QVERIFY(near(pointAt(paths.at(2), 1), QPointF(0, 51)));
    }

    // A and B insert each other. Flattening starts at A: while A is in progress, B takes only A's
    // own line and ends with 2 paths, then A adds those 2 to its own and ends with 3, which the
    // sheet receives. Starting at B would give other counts, so the order in which blocks are
    // visited matters here.
    void blockCycleEnds()
    {
        Drawing d;
        d.blocks << block("A", 0, 0, line(0, 0, 1, 0) + insert("B", 10, 0))
                 << block("B", 0, 0, line(0, 5, 1, 5) + insert("A", 20, 0));
        d.entities << insert("A", 0, 100);
        HV_DXF_Reader reader(QStringLiteral("x"));
        reader.readData(file(d));
        flattenAll(reader);
        QCOMPARE(reader.blocks().value("B")->paths.size(), 2); // its own and A's own
        QCOMPARE(reader.blocks().value("A")->paths.size(), 3); // its own and B's two
        QCOMPARE(reader.modelSets().first()->paths.size(), 3);
    }

    void blockColours()
    {
        Drawing d;
        // The three lines are coloured by layer (256), by block (0) and explicitly green (3). Only
        // the first takes its colour from the insert.
        d.blocks << block("B", 0, 0,
                          line(0, 0, 1, 0, "Undefined", 256) + line(0, 2, 1, 2, "0", 0) + line(0, 4, 1, 4, "0", 3));
        // Only the last argument, colour 5, matters; the ones before it repeat the defaults to
        // reach it.
        d.entities << insert("B", 0, 0, 1, 0, 1, 1, 0, 0, 5);
        HV_DXF_Reader reader(QStringLiteral("x"));
        reader.readData(file(d));
        flattenAll(reader);
        const QList<QColor> &colours = reader.modelSets().first()->colours;
        QCOMPARE(colours.size(), 3);
        QCOMPARE(colours.at(0).rgb(), QColor(0, 0, 255).rgb()); // the insert's blue
        QCOMPARE(colours.at(1).rgb(), QColor(Qt::black).rgb()); // BYBLOCK stays black
        QCOMPARE(colours.at(2).rgb(), QColor(0, 255, 0).rgb());
    }

    void insertedTextKeepsSetAsIs()
    {
        Drawing d;
        d.blocks << block("Label", 0, 0,
                          Groups {G(0, "TEXT"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(40, 3.0), G(1, "Tag")});
        d.entities << line(0, 0, 10, 0) << insert("Label", 0, 10);
        Import result;
        importBytes(file(d), &result);
        const PathSet *set = result.sets.first();
        QVERIFY(set->keepAsIs);
        QVERIFY(set->hasText);
        // The sheet's own line comes first and the inserted text second, so the text mark must
        // travel with the path when the block is flattened.
        QCOMPARE(set->textFlags, (QList<bool>{false, true}));
    }

    void degeneratePathsDisappear()
    {
        Drawing d;
        // The first line has no length and the third is under a millionth long; both must go,
        // leaving only the diagonal.
        d.entities << line(5, 5, 5, 5) << line(0, 0, 10, 10) << line(3, 3, 3.0000005, 3.0000005);
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.pathCount(), 1);
    }

    void overflowingInsertsAreDropped()
    {
        Drawing d;
        // 1e300 scaled by 1e300 exceeds the range of a double and becomes infinite. That copy must
        // be dropped, or it would ruin the bounds used to place the good line.
        d.blocks << block("B", 0, 0, line(0, 0, 1e300, 1e300));
        d.entities << line(0, 0, 10, 10) << insert("B", 0, 0, 1e300);
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.pathCount(), 1);
        QCOMPARE(result.bounds(), QRectF(0, 0, 10, 10));
    }

    void modelSetsAfterBlocksAreNamedAfterTheFile()
    {
        Drawing d;
        // The block is defined but never inserted, so it must not turn up as a set of its own.
        d.blocks << block("B", 0, 0, line(0, 0, 1, 0));
        d.entities << line(0, 0, 5, 5);
        Import result;
        importBytes(file(d), &result, QStringLiteral("bracket"));
        QCOMPARE(result.sets.size(), 1);
        QCOMPARE(result.sets.first()->name, QStringLiteral("bracket"));
        QVERIFY(!result.sets.first()->keepAsIs);
    }

    // Hostile files: every kind of blow-up ends quickly with a note.
    void insertArrayBomb()
    {
        Drawing d;
        d.blocks << block("B", 0, 0, line(0, 0, 1, 0));
        // This asks for more than a billion copies. Each holds one line and the spacing of 3 keeps
        // them apart, so the path count equals the copy cap exactly.
        d.entities << insert("B", 0, 0, 1, 0, 32767, 32767, 3, 3);
        // %L1 groups digits by the default locale, so the pattern follows whatever separators the
        // machine uses.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(
                                               QStringLiteral("more than %L1 copies").arg(100000))));
        Import result;
        importBytes(file(d), &result);
        QCOMPARE(result.pathCount(), int(HV_DXF_Reader::maxInsertCopies));
        QCOMPARE(result.limitNotes.size(), 1);
    }

    void nestedBlockBomb()
    {
        Drawing d;
        Groups lines;
        for (int i = 0; i < 10; ++i)
            lines << line(i * 3, 0, i * 3 + 1, 1);
        d.blocks << block("L0", 0, 0, lines);
        // Each level places ten copies of the one below, so L8 would hold 10^9 paths. L1 to L4 add
        // 100, 1,000, 10,000 and 100,000 paths, and L5 would need a million, so the budget of
        // 250,000 runs out there.
        for (int level = 1; level <= 8; ++level) {
            const QByteArray name = "L" + QByteArray::number(level);
            const QByteArray inner = "L" + QByteArray::number(level - 1);
            // The spacing grows tenfold per level so that copies don't overlap: L0 is 28 wide
            // against a step of 40, L1 is 9 * 40 + 28 = 388 against 400.
            d.blocks << block(name.constData(), 0, 0, insert(inner.constData(), 0, 0, 1, 0, 10, 1, 40 * std::pow(10, level - 1), 0));
        }
        d.entities << insert("L8", 0, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(
                                               QStringLiteral("more than %L1 paths").arg(250000))));
        // The budget is spent on the inner levels: nothing reaches model space.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No usable geometry"));
        Import result;
        importBytes(file(d), &result);
        QVERIFY(result.pathCount() <= HV_DXF_Reader::maxExpandedPaths);
        QVERIFY(!result.limitNotes.isEmpty());
    }

    // Past each cap the note names the cap and what the sheet misses of
    // what its inserts would place: as many paths as it lacks, counted
    // through nested blocks and copies past the cap, and only where it
    // lacks any.
    void insertCapsSayWhatWasLeftOut_data()
    {
        QTest::addColumn<QByteArray>("dxf");
        QTest::addColumn<QString>("note"); // empty: none
        QTest::addColumn<int>("paths");    // on the sheet
        // Each line is 1 long and the step is 3, so the ends never meet and count lines stay count
        // separate paths.
        const auto lines = [](int count) {
            Groups out;
            for (int i = 0; i < count; ++i)
                out << line(i * 3, 0, i * 3 + 1, 1);
            return out;
        };
        // Open polylines of 25 points, 24 of them lines.
        const auto polylines = [](int count) {
            Groups out;
            for (int i = 0; i < count; ++i) {
                out << G(0, "LWPOLYLINE") << G(8, "0") << G(90, 25) << G(70, 0);
                for (int p = 0; p < 25; ++p)
                    out << G(10, i * 30.0 + p) << G(20, double(p % 2));
            }
            return out;
        };
        {
            Drawing d;
            d.blocks << block("B", 0, 0, lines(1));
            // 400 x 400 is 160,000 copies of one line; the cap keeps 100,000 and 60,000 are
            // missing.
            d.entities << insert("B", 0, 0, 1, 0, 400, 400, 5, 5);
            QTest::newRow("copies") << file(d)
                                    << "DXF block inserts expand to more than 100,000 copies; 60,000 of 160,000 "
                                       "paths were left out."
                                    << 100000;
        }
        // A sheet of 80 copies of a block of 5,000 parts.
        const auto eightyCopies = [](const Groups &parts) {
            Drawing d;
            d.blocks << block("B", 0, 0, parts);
            for (int i = 0; i < 80; ++i)
                d.entities << insert("B", 0, 10.0 * i);
            return file(d);
        };
        // 80 x 5,000 is 400,000 paths, of which the cap admits 50 whole inserts.
        QTest::newRow("paths") << eightyCopies(lines(5000))
                               << "DXF block inserts expand to more than 250,000 paths; 150,000 of 400,000 paths "
                                  "were left out."
                               << 250000;
        // One insert brings 5,000 x 25 = 125,000 points, so 5,000,000 points are used up after 40
        // inserts, or 200,000 paths. That is below the path cap, so only the point cap is named.
        QTest::newRow("points") << eightyCopies(polylines(5000))
                                << "DXF block inserts expand to more than 5,000,000 path points; 200,000 of "
                                   "400,000 paths were left out."
                                << 200000;
        {
            Drawing d;
            d.blocks << block("B", 0, 0, lines(3));
            // Both caps apply: 100,000 of the 160,000 copies survive, and at 3 lines each they
            // would give 300,000 paths, which the second cap cuts to 250,000. Of 480,000 paths
            // 230,000 are missing. The sheet's own line is not charged to the budget, hence
            // 250,001.
            d.entities << line(0, -20, 5, -25) << insert("B", 0, 0, 1, 0, 400, 400, 10, 5);
            QTest::newRow("copies and paths") << file(d)
                                              << "DXF block inserts expand to more than 100,000 copies and more than "
                                                 "250,000 paths; 230,000 of 480,000 paths were left out."
                                              << 250001;
        }
        // A block C of 300 copies of one of 1,000 lines: expanding it
        // spends the whole budget.
        Groups cappedBlock;
        {
            Groups copies;
            for (int i = 0; i < 300; ++i)
                copies << insert("B", 0, 10.0 * i);
            cappedBlock << block("B", 0, 0, lines(1000)) << block("C", 0, 0, copies);
        }
        {
            // Nothing of it reaches the sheet, whose own line stays.
            Drawing d;
            d.blocks << cappedBlock;
            // The loss is counted from what C should hold, not from its cut-down contents: two
            // inserts of 300 x 1,000 lines make 600,000.
            d.entities << line(0, -20, 5, -25) << insert("C", 0, 0) << insert("C", 5000, 0);
            QTest::newRow("in a nested block") << file(d)
                                               << "DXF block inserts expand to more than 250,000 paths; 600,000 of "
                                                  "600,000 paths were left out."
                                               << 1;
        }
        {
            Drawing d;
            d.blocks << block("L0", 0, 0, lines(1));
            // Every level doubles the one below, so L70 would hold 2^70 paths, more than a 64-bit
            // integer can count; the note then says "all" instead of a number. 70 levels stay
            // below the nesting limit of 256, so only the path cap is reported.
            for (int level = 1; level <= 70; ++level) {
                const QByteArray name = "L" + QByteArray::number(level);
                const QByteArray inner = "L" + QByteArray::number(level - 1);
                d.blocks << block(name.constData(), 0, 0,
                                  insert(inner.constData(), 0, 0) + insert(inner.constData(), 0, 2.0 * level));
            }
            d.entities << line(0, -20, 5, -25) << insert("L70", 0, 0);
            QTest::newRow("more than can be counted") << file(d)
                                                      << "DXF block inserts expand to more than 250,000 paths; all of "
                                                         "their paths were left out."
                                                      << 1;
        }
        {
            Drawing d;
            d.blocks << cappedBlock;
            // C is over the cap, but the sheet has no insert of it and therefore misses nothing,
            // so no note is expected.
            d.entities << line(0, -20, 5, -25);
            QTest::newRow("a capped block the sheet never places") << file(d) << QString() << 1;
        }
    }

    void insertCapsSayWhatWasLeftOut()
    {
        QFETCH(QByteArray, dxf);
        QFETCH(QString, note);
        QFETCH(int, paths);
        // A default-constructed QLocale is a copy of the current default. The rows spell their
        // numbers with commas, so the import has to run under a locale that groups digits that
        // way.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!note.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(note));
        Import result;
        importBytes(dxf, &result);
        // Restored before the checks: a failing QCOMPARE returns from the function at once and
        // would leave the changed locale to the tests that follow.
        QLocale::setDefault(saved);
        QCOMPARE(result.limitNotes, note.isEmpty() ? QStringList() : QStringList{note});
        QCOMPARE(result.pathCount(), paths);
    }

    void deepNestingEnds()
    {
        Drawing d;
        for (int i = 0; i < 400; ++i) {
            const QByteArray name = "N" + QByteArray::number(i);
            const QByteArray next = "N" + QByteArray::number(i + 1);
            // Only N399 holds a line; every other block just inserts the next. The 399 must stay
            // one below the loop's bound, or the last block would refer to one that is never
            // defined. With a single path at stake, only the depth limit can stop this chain.
            d.blocks << block(name.constData(), 0, 0, i == 399 ? line(0, 0, 1, 1) : insert(next.constData(), 0, 0));
        }
        d.entities << insert("N0", 0, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nest deeper than 256 levels"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No usable geometry"));
        Import result;
        importBytes(file(d), &result);
        QVERIFY(result.pathCount() <= 1);
    }

    void hugeSweepsAreReduced_data()
    {
        QTest::addColumn<QByteArray>("entity");
        // Sweeps of a trillion degrees or more, or radians for the ellipse, must be reduced before
        // they are turned into curves; otherwise the number of segments would grow with the angle.
        QTest::newRow("arc") << ascii({G(0, "ARC"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(40, 5.0), G(50, 0.0), G(51, 1e12)});
        QTest::newRow("ellipse") << ascii({G(0, "ELLIPSE"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(11, 5.0), G(21, 0.0),
                                           G(40, 0.5), G(41, 0.0), G(42, 1e12)});
        QTest::newRow("hatch arc") << ascii({G(0, "HATCH"), G(8, "0"), G(2, "SOLID"), G(70, 1), G(71, 0), G(91, 1),
                                             G(92, 1), G(93, 1), G(72, 2), G(10, 0.0), G(20, 0.0), G(40, 5.0),
                                             G(50, 0.0), G(51, 1e15), G(73, 1), G(97, 0), G(75, 0), G(76, 1), G(98, 0)});
    }
    void hugeSweepsAreReduced()
    {
        QFETCH(QByteArray, entity);
        // There is no HEADER section, so the factor stays 1 and the radius of 5 gives the width of
        // 10 checked below.
        const QByteArray bytes = "0\nSECTION\n2\nENTITIES\n" + entity + "0\nENDSEC\n0\nEOF\n";
        Import result;
        importBytes(bytes, &result);
        QCOMPARE(result.pathCount(), 1);
        // QPainterPath stores a cubic as three elements, so a full turn in four cubics takes 1 + 4
        // * 3 = 13 with its starting move. The extra 120 leaves room for finer splitting, for a
        // limit of 133.
        QVERIFY(result.sets.first()->paths.first().elementCount() <= 1 + 4 * 3 + 120);
        QVERIFY(result.bounds().width() <= 10.01); // cubics bulge out by 0.03 %
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the generated moc code has to be included here,
// after the class definition it needs.
INKVANE_TEST_MAIN(TestDxfUnits)
#include "tst_dxfunits.moc"
