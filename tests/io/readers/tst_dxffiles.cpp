/*
 * Builds small DXF drawings in memory, in the layouts of three releases, and checks what the
 * importer makes of them. CadFile collects groups for header variables, layers, blocks and
 * entities in separate lists; bytes() then wraps these in the sections of the chosen release and
 * returns the ASCII file. The data function pairs each drawing's bytes with the expected path
 * count, text count, outline size and unit factor, and realFiles() imports the bytes and compares.
 * Sizes are in millimetres and come from outlineBounds(), which leaves text out. The last test
 * checks a drawing read from disk in the same way.
 */
#include "common/DxfTestFiles.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/PathSet.h"

#include <QtTest>

#include <cmath>
#include <functional>

using namespace DxfTest;

namespace {

// Writes files the way CAD programs do: R12 without handles and subclass
// markers, R2000 and R2018 with handles, owners, subclass markers, the
// CLASSES, BLOCK_RECORD and OBJECTS parts, and *Model_Space/*Paper_Space.
class CadFile
{
public:
    // bytes() maps these to the $ACADVER values AC1009, AC1015 and AC1032, with the last one as
    // the fallback of the conditional. Apart from that value R2000 and R2018 are written alike,
    // since the other branches just ask modern().
    enum Release { R12, R2000, R2018 };

    explicit CadFile(Release release) : release(release) {}

    // Header variables go in as a group 9 with the name, followed by the value groups; they land
    // inside HEADER, right after $INSBASE. The lists are separate so that a test can add to them
    // in the order that suits it, while bytes() puts them into file order.
    Groups header;
    Groups layers;
    Groups blocks;
    Groups entities;

    bool modern() const { return release != R12; }

    // Starts an entity with the groups shared by all kinds; the caller appends the geometry
    // straight behind it. In modern releases the handle, owner and AcDbEntity come before the
    // layer and the subclass marker after it. R12 gets the type and layer alone, so the subclass
    // is ignored there, and a null subclass drops the second marker.
    Groups entity(const char *type, const char *subclass, const char *layer = "0")
    {
        Groups g {G(0, type)};
        if (modern())
            g << G(5, handle()) << G(330, "1F") << G(100, "AcDbEntity");
        g << G(8, layer);
        if (modern() && subclass)
            g << G(100, subclass);
        return g;
    }

    // A negative trueColour means that no group 420 is written. Zero is a real colour, black, and
    // is written, which is why the test is >= 0 and the default is -1. The colour goes out as one
    // number, red in the high byte: 0x336699 has red 0x33, green 0x66 and blue 0x99.
    void addLayer(const char *name, int colour, int trueColour = -1)
    {
        layers << G(0, "LAYER");
        if (modern())
            layers << G(5, handle()) << G(330, "2") << G(100, "AcDbSymbolTableRecord") << G(100, "AcDbLayerTableRecord");
        layers << G(2, name) << G(70, 0) << G(62, colour);
        if (trueColour >= 0)
            layers << G(420, trueColour);
        layers << G(6, "Continuous");
        if (modern())
            layers << G(370, -3) << G(390, "F");
    }

    void line(double x1, double y1, double x2, double y2, const char *layer = "0")
    {
        entities << entity("LINE", "AcDbLine", layer) << G(10, x1) << G(20, y1) << G(30, 0.0) << G(11, x2)
                 << G(21, y2) << G(31, 0.0);
    }

    // Goes round the corners so that each line starts where the one before ended and the fourth
    // returns to (x, y). The rows that use this expect the four separate LINE entities to come
    // back as one joined path.
    void rectangleOfLines(double x, double y, double w, double h, const char *layer = "0")
    {
        line(x, y, x + w, y, layer);
        line(x + w, y, x + w, y + h, layer);
        line(x + w, y + h, x, y + h, layer);
        line(x, y + h, x, y, layer);
    }

    // With a list in into the circle is appended there, otherwise to entities. The extrusion is
    // written just when it differs from 1.0, because DXF takes (0, 0, 1) as the default and CAD
    // files normally omit it.
    void circle(double x, double y, double r, Groups *into = nullptr, double extrusionZ = 1.0)
    {
        Groups g = entity("CIRCLE", "AcDbCircle");
        g << G(10, x) << G(20, y) << G(30, 0.0) << G(40, r);
        if (extrusionZ != 1.0)
            g << G(210, 0.0) << G(220, 0.0) << G(230, extrusionZ);
        (into ? *into : entities) << g;
    }

    void arc(double x, double y, double r, double a0, double a1, double extrusionZ = 1.0)
    {
        entities << entity("ARC", "AcDbCircle") << G(10, x) << G(20, y) << G(30, 0.0) << G(40, r);
        if (extrusionZ != 1.0)
            entities << G(210, 0.0) << G(220, 0.0) << G(230, extrusionZ);
        // Centre and radius belong to the AcDbCircle part of an ARC, the angles to AcDbArc, so the
        // second marker has to stand between them. The angles are in degrees and run
        // counter-clockwise from a0 to a1.
        if (modern())
            entities << G(100, "AcDbArc");
        entities << G(50, a0) << G(51, a1);
    }

    // LWPOLYLINE for R2000 and later, POLYLINE/VERTEX/SEQEND for R12.
    void polyline(const QList<QPointF> &points, const QList<double> &bulges, bool closed, double extrusionZ = 1.0)
    {
        // The R12 form spreads one shape over several entities: 66 = 1 announces that vertices
        // follow, the 10/20/30 in the head is a dummy point, and SEQEND closes the run. The early
        // return keeps the LWPOLYLINE form below for modern releases.
        if (!modern()) {
            entities << entity("POLYLINE", nullptr) << G(66, 1) << G(10, 0.0) << G(20, 0.0) << G(30, 0.0)
                     << G(70, closed ? 1 : 0);
            if (extrusionZ != 1.0)
                entities << G(210, 0.0) << G(220, 0.0) << G(230, extrusionZ);
            for (int i = 0; i < points.size(); ++i) {
                entities << G(0, "VERTEX") << G(8, "0") << G(10, points.at(i).x()) << G(20, points.at(i).y())
                         << G(30, 0.0);
                // A bulge belongs to the segment that leaves its vertex and is the tangent of a
                // quarter of the arc's angle, so 1 is a half circle. value() gives 0.0 past the
                // end of the list, which lets callers pass {} for straight sides.
                if (bulges.value(i) != 0.0)
                    entities << G(42, bulges.value(i));
            }
            entities << G(0, "SEQEND") << G(8, "0");
            return;
        }
        entities << entity("LWPOLYLINE", "AcDbPolyline") << G(90, int(points.size())) << G(70, closed ? 1 : 0)
                 << G(43, 0.0);
        for (int i = 0; i < points.size(); ++i) {
            // A vertex has no marker of its own here: the next group 10 starts the next one. The
            // bulge must therefore follow its own point before the loop moves on, or it would
            // count for another segment.
            entities << G(10, points.at(i).x()) << G(20, points.at(i).y());
            if (bulges.value(i) != 0.0)
                entities << G(42, bulges.value(i));
        }
        if (extrusionZ != 1.0)
            entities << G(210, 0.0) << G(220, 0.0) << G(230, extrusionZ);
    }

    void text(const QByteArray &value, double x, double y, double height)
    {
        entities << entity("TEXT", "AcDbText") << G(10, x) << G(20, y) << G(30, 0.0) << G(40, height)
                 << G(1, value) << G(7, "Standard");
        // TEXT carries its AcDbText marker twice in modern files, the second one ahead of the
        // vertical alignment. The reader has to accept the repeat without starting a new entity.
        if (modern())
            entities << G(100, "AcDbText");
    }

    void mtext(const QByteArray &value, double x, double y, double height)
    {
        entities << entity("MTEXT", "AcDbMText") << G(10, x) << G(20, y) << G(30, 0.0) << G(40, height)
                 << G(41, 200.0) << G(71, 1) << G(72, 5) << G(1, value) << G(7, "Standard") << G(44, 1.0);
    }

    // Writes a cubic (71 = 3) without fit points. The knot count is taken from the list as it is,
    // so the caller must supply points + 4 knots for a complete curve: 4 points go with 8 knots.
    void spline(const QList<double> &knots, const QList<QPointF> &points)
    {
        entities << entity("SPLINE", "AcDbSpline") << G(210, 0.0) << G(220, 0.0) << G(230, 1.0) << G(70, 8)
                 << G(71, 3) << G(72, int(knots.size())) << G(73, int(points.size())) << G(74, 0)
                 << G(42, 1e-10) << G(43, 1e-10);
        for (double k : knots)
            entities << G(40, k);
        for (const QPointF &p : points)
            entities << G(10, p.x()) << G(20, p.y()) << G(30, 0.0);
    }

    // Opens a block definition; inBlock() has to fill it and endBlock() close it before the next
    // one begins, since they all append to the same list. The base point is the spot of the block
    // that an INSERT places on its own insertion point. The name is also remembered, as bytes()
    // writes a BLOCK_RECORD for it in modern files.
    void beginBlock(const char *name, double baseX = 0, double baseY = 0)
    {
        blocks << G(0, "BLOCK");
        if (modern())
            blocks << G(5, handle()) << G(330, handle()) << G(100, "AcDbEntity");
        blocks << G(8, "0");
        if (modern())
            blocks << G(100, "AcDbBlockBegin");
        blocks << G(2, name) << G(70, 0) << G(10, baseX) << G(20, baseY) << G(30, 0.0) << G(3, name) << G(1, "");
        blockNames << name;
        target = &blocks;
    }

    void endBlock()
    {
        blocks << G(0, "ENDBLK");
        if (modern())
            blocks << G(5, handle()) << G(330, handle()) << G(100, "AcDbEntity");
        blocks << G(8, "0");
        if (modern())
            blocks << G(100, "AcDbBlockEnd");
    }

    // Entities written between beginBlock and endBlock go into the block.
    void inBlock(const std::function<void()> &draw)
    {
        // The drawing helpers append to entities, so that list is emptied for the time of the
        // callback and its content moved to blocks afterwards. Without putting the saved list
        // back, what was drawn earlier would be lost, and without clearing it first, it would be
        // copied into the block.
        Groups saved = entities;
        entities.clear();
        draw();
        blocks << entities;
        entities = saved;
    }

    // One scale serves for x, y and z, and the angle is in degrees. Column and row groups are
    // written as soon as either count differs from 1, so a plain insert stays free of them, as in
    // ordinary files.
    void insert(const char *name, double x, double y, double scale = 1, double angle = 0, int columns = 1,
                int rows = 1, double columnSpacing = 0, double rowSpacing = 0)
    {
        entities << entity("INSERT", "AcDbBlockReference") << G(2, name) << G(10, x) << G(20, y) << G(30, 0.0)
                 << G(41, scale) << G(42, scale) << G(43, scale) << G(50, angle);
        if (columns != 1 || rows != 1)
            entities << G(70, columns) << G(71, rows) << G(44, columnSpacing) << G(45, rowSpacing);
    }

    // Puts the file together in the order DXF prescribes: header, classes, tables, blocks,
    // entities, objects. It can be called once the lists are filled. It is not const because it
    // draws further handles from the counter.
    QByteArray bytes()
    {
        Groups all;
        // Group 999 is a DXF comment. Standing before the first SECTION, it makes sure that the
        // reader does not insist on a section as the very first group.
        all << G(999, "written like a CAD program would") << G(0, "SECTION") << G(2, "HEADER");
        all << G(9, "$ACADVER") << G(1, release == R12 ? "AC1009" : release == R2000 ? "AC1015" : "AC1032");
        if (modern())
            all << G(9, "$ACADMAINTVER") << G(70, 20) << G(9, "$DWGCODEPAGE") << G(3, "ANSI_1252");
        all << G(9, "$INSBASE") << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << header;
        if (modern())
            all << G(9, "$HANDSEED") << G(5, "FFFF");
        all << G(0, "ENDSEC");
        if (modern())
            all << G(0, "SECTION") << G(2, "CLASSES") << G(0, "CLASS") << G(1, "ACDBDICTIONARYWDFLT")
                << G(2, "AcDbDictionaryWithDefault") << G(3, "ObjectDBX Classes") << G(90, 0) << G(280, 0)
                << G(281, 0) << G(0, "ENDSEC");
        all << G(0, "SECTION") << G(2, "TABLES");
        all << G(0, "TABLE") << G(2, "VPORT");
        if (modern())
            all << G(5, "8") << G(330, "0") << G(100, "AcDbSymbolTable");
        all << G(70, 1) << G(0, "VPORT");
        if (modern())
            all << G(5, "29") << G(330, "8") << G(100, "AcDbSymbolTableRecord") << G(100, "AcDbViewportTableRecord");
        all << G(2, "*ACTIVE") << G(70, 0) << G(10, 0.0) << G(20, 0.0) << G(11, 1.0) << G(21, 1.0)
            << G(12, 50.0) << G(22, 25.0) << G(40, 60.0) << G(41, 2.0) << G(0, "ENDTAB");
        all << G(0, "TABLE") << G(2, "LTYPE") << G(70, 1) << G(0, "LTYPE") << G(2, "Continuous") << G(70, 0)
            << G(3, "Solid line") << G(72, 65) << G(73, 0) << G(40, 0.0) << G(0, "ENDTAB");
        all << G(0, "TABLE") << G(2, "LAYER") << G(70, 2) << G(0, "LAYER") << G(2, "0") << G(70, 0)
            << G(62, 7) << G(6, "Continuous") << layers << G(0, "ENDTAB");
        all << G(0, "TABLE") << G(2, "STYLE") << G(70, 1) << G(0, "STYLE") << G(2, "Standard") << G(70, 0)
            << G(40, 0.0) << G(41, 1.0) << G(50, 0.0) << G(71, 0) << G(42, 2.5) << G(3, "txt") << G(4, "")
            << G(0, "ENDTAB");
        if (modern()) {
            all << G(0, "TABLE") << G(2, "BLOCK_RECORD") << G(5, "1") << G(330, "0") << G(100, "AcDbSymbolTable")
                << G(70, 2);
            // The two space records come first, then one for each name given to beginBlock(), so
            // that a block in the BLOCKS section has its entry in the table.
            for (const QByteArray &name : QList<QByteArray> {"*Model_Space", "*Paper_Space"} + blockNames)
                all << G(0, "BLOCK_RECORD") << G(5, handle()) << G(330, "1") << G(100, "AcDbSymbolTableRecord")
                    << G(100, "AcDbBlockTableRecord") << G(2, name);
            all << G(0, "ENDTAB");
        }
        all << G(0, "ENDSEC");
        all << G(0, "SECTION") << G(2, "BLOCKS");
        for (const char *space : {"*Model_Space", "*Paper_Space"}) {
            // R12 spells the two space blocks with a dollar sign. The second character tells them
            // apart: 'M' in *Model_Space gives $MODEL_SPACE, 'P' gives $PAPER_SPACE. Both
            // definitions are empty, as the entities themselves go into the ENTITIES section.
            const char *name = modern() ? space : (space[1] == 'M' ? "$MODEL_SPACE" : "$PAPER_SPACE");
            all << G(0, "BLOCK");
            if (modern())
                all << G(5, handle()) << G(330, "1F") << G(100, "AcDbEntity");
            all << G(8, "0");
            if (modern())
                all << G(100, "AcDbBlockBegin");
            all << G(2, name) << G(70, 0) << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << G(3, name) << G(1, "");
            all << G(0, "ENDBLK");
            if (modern())
                all << G(5, handle()) << G(330, "1F") << G(100, "AcDbEntity");
            all << G(8, "0");
            if (modern())
                all << G(100, "AcDbBlockEnd");
        }
        all << blocks << G(0, "ENDSEC");
        all << G(0, "SECTION") << G(2, "ENTITIES") << entities << G(0, "ENDSEC");
        // The two dictionaries hold no geometry. They are there so that the reader meets a section
        // after ENTITIES that it has to pass over before it reaches EOF.
        if (modern())
            all << G(0, "SECTION") << G(2, "OBJECTS") << G(0, "DICTIONARY") << G(5, "C") << G(330, "0")
                << G(100, "AcDbDictionary") << G(281, 1) << G(3, "ACAD_GROUP") << G(350, "D")
                << G(0, "DICTIONARY") << G(5, "D") << G(330, "C") << G(100, "AcDbDictionary") << G(281, 1)
                << G(0, "ENDSEC");
        all << G(0, "EOF");
        return ascii(all);
    }

private:
    // Counts up before use, so the first handle is 101 in hexadecimal. The handles written as
    // fixed text, such as 1F or 29, stay below that and cannot collide with generated ones.
    QByteArray handle() { return QByteArray::number(++nextHandle, 16).toUpper(); }

    Release release;
    int nextHandle = 0x100;
    QList<QByteArray> blockNames;
    Groups *target = nullptr;
};

// Gives the box around the outlines of all sets and counts the text paths instead of measuring
// them, because glyph sizes depend on the fonts of the machine. textPaths must not be null; it is
// reset here. With no outline at all the result is an empty rectangle.
QRectF outlineBounds(const Import &result, int *textPaths)
{
    QRectF r;
    bool any = false;
    *textPaths = 0;
    for (const PathSet *set : result.sets) {
        for (int i = 0; i < set->paths.size(); ++i) {
            if (set->textFlags.value(i)) {
                ++*textPaths;
                continue;
            }
            const QRectF b = set->paths.at(i).boundingRect();
            // The first box is taken as it is. Starting from the default rectangle would pull the
            // origin into the result: outlines from 90 to 110 would measure 110 wide instead of
            // 20. Comparing the edges also keeps flat boxes, such as that of a horizontal line.
            r = any ? QRectF(QPointF(std::min(r.left(), b.left()), std::min(r.top(), b.top())),
                             QPointF(std::max(r.right(), b.right()), std::max(r.bottom(), b.bottom())))
                    : b;
            any = true;
        }
    }
    return r;
}

} // namespace

class TestDxfFiles : public QObject
{
    Q_OBJECT

private slots:
    void realFiles_data()
    {
        // Each row below streams its values in this order and with exactly these types. Qt checks
        // the types at run time, so a factor has to be written as 1.0 and not as 1.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("textPaths");
        QTest::addColumn<QSizeF>("size"); // millimetres, outlines only
        QTest::addColumn<double>("unitFactor");

        // The bulges of 1 turn the two short sides, 20 long, into half circles of radius 10 that
        // reach outwards. The slot therefore spans from -10 to 60, which is the width of 70
        // expected wherever it is used.
        const QList<QPointF> slot {{0, 0}, {50, 0}, {50, 20}, {0, 20}};
        const QList<double> slotBulges {0, 1, 0, 1};

        { // 1: R12 plate of lines, millimetres by extents
            CadFile f(CadFile::R12);
            f.header << G(9, "$EXTMIN") << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << G(9, "$EXTMAX") << G(10, 100.0)
                     << G(20, 50.0) << G(30, 0.0);
            f.rectangleOfLines(0, 0, 100, 50);
            QTest::newRow("R12 mm lines") << f.bytes() << 1 << 0 << QSizeF(100, 50) << 1.0;
        }
        { // 2: R12 imperial by $MEASUREMENT
            CadFile f(CadFile::R12);
            // A $MEASUREMENT of 0 means imperial units, so 4 x 2 drawing units are expected as
            // 101.6 x 50.8 mm.
            f.header << G(9, "$MEASUREMENT") << G(70, 0);
            f.rectangleOfLines(0, 0, 4, 2);
            QTest::newRow("R12 inch lines") << f.bytes() << 1 << 0 << QSizeF(101.6, 50.8) << 25.4;
        }
        { // 3: R12 slot as POLYLINE with bulges
            CadFile f(CadFile::R12);
            f.polyline(slot, slotBulges, true);
            QTest::newRow("R12 polyline slot") << f.bytes() << 1 << 0 << QSizeF(70, 20) << 1.0;
        }
        { // 4: R12 block of a hole inserted three times
            CadFile f(CadFile::R12);
            f.beginBlock("HOLE");
            f.inBlock([&] { f.circle(0, 0, 5); });
            f.endBlock();
            // The holes of radius 5 sit at x = 0, 20 and 40 and so reach from -5 to 45, a width of
            // 50.
            for (int i = 0; i < 3; ++i)
                f.insert("HOLE", i * 20.0, 0);
            QTest::newRow("R12 block inserts") << f.bytes() << 3 << 0 << QSizeF(50, 10) << 1.0;
        }
        { // 5: R12 circle, arc and text
            CadFile f(CadFile::R12);
            f.circle(50, 50, 50);
            f.arc(50, 50, 40, 0, 180);
            f.text("R12", 40, 40, 5);
            QTest::newRow("R12 circle arc text") << f.bytes() << 3 << 1 << QSizeF(100, 100) << 1.0;
        }
        { // 6: R12 mirrored POLYLINE and circle (extrusion 0,0,-1) stay together
            CadFile f(CadFile::R12);
            // An extrusion of (0, 0, -1) mirrors x: the square then lies from -10 to 0 and the
            // circle around (-5, 5) inside it. If just one of the two were mirrored, the width
            // would come out as 17 instead of 10.
            f.polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, true, -1.0);
            f.circle(5, 5, 2, nullptr, -1.0);
            QTest::newRow("R12 negative extrusion") << f.bytes() << 2 << 0 << QSizeF(10, 10) << 1.0;
        }
        { // 7: R2000 plate with a hole
            CadFile f(CadFile::R2000);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.polyline({{0, 0}, {80, 0}, {80, 40}, {0, 40}}, {}, true);
            f.circle(40, 20, 10);
            QTest::newRow("R2000 mm plate") << f.bytes() << 2 << 0 << QSizeF(80, 40) << 1.0;
        }
        { // 8: R2000 inches
            CadFile f(CadFile::R2000);
            f.header << G(9, "$INSUNITS") << G(70, 1);
            f.polyline({{0, 0}, {3, 0}, {3, 2}, {0, 2}}, {}, true);
            QTest::newRow("R2000 inch plate") << f.bytes() << 1 << 0 << QSizeF(76.2, 50.8) << 25.4;
        }
        { // 9: R2000 hatch with two loops
            CadFile f(CadFile::R2000);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            // The first loop is a closed polyline of four corners, the second a single arc edge
            // from 0 to 360 degrees with radius 5. The two expected paths are these loops; the
            // lines of the ANSI31 pattern are not to appear as paths.
            f.entities << f.entity("HATCH", "AcDbHatch") << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << G(210, 0.0)
                       << G(220, 0.0) << G(230, 1.0) << G(2, "ANSI31") << G(70, 0) << G(71, 1) << G(91, 2)
                       << G(92, 7) << G(72, 0) << G(73, 1) << G(93, 4) << G(10, 0.0) << G(20, 0.0) << G(10, 60.0)
                       << G(20, 0.0) << G(10, 60.0) << G(20, 30.0) << G(10, 0.0) << G(20, 30.0) << G(97, 0)
                       << G(92, 16) << G(93, 1) << G(72, 2) << G(10, 30.0) << G(20, 15.0) << G(40, 5.0)
                       << G(50, 0.0) << G(51, 360.0) << G(73, 1) << G(97, 0) << G(75, 1) << G(76, 1)
                       << G(52, 0.0) << G(41, 1.0) << G(77, 0) << G(78, 1) << G(53, 45.0) << G(43, 0.0)
                       << G(44, 0.0) << G(45, -2.2) << G(46, 2.2) << G(79, 0) << G(98, 0);
            QTest::newRow("R2000 hatch loops") << f.bytes() << 2 << 0 << QSizeF(60, 30) << 1.0;
        }
        { // 10: R2000 D shape: clamped spline closed by a line, joined into one path
            CadFile f(CadFile::R2000);
            // The control points reach up to y = 40, but the curve does not: at its middle y is (3
            // * 40 + 3 * 40) / 8 = 30. The expected height of 30 thus fails if the control points
            // were taken for the outline.
            f.spline({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0}, {0, 40}, {40, 40}, {40, 0}});
            f.line(40, 0, 0, 0);
            QTest::newRow("R2000 spline and line") << f.bytes() << 1 << 0 << QSizeF(40, 30) << 1.0;
        }
        { // 11: R2000 MTEXT inside a frame
            CadFile f(CadFile::R2000);
            f.rectangleOfLines(0, 0, 120, 60);
            f.mtext("{\\fArial|b1;Title}\\PSecond line %%d", 10, 50, 5);
            QTest::newRow("R2000 mtext") << f.bytes() << 2 << 1 << QSizeF(120, 60) << 1.0;
        }
        { // 12: R2000 rotated, scaled and arrayed inserts of a block with a base point
            CadFile f(CadFile::R2000);
            f.beginBlock("TAB", 5, 5);
            f.inBlock([&] { f.polyline({{5, 5}, {15, 5}, {15, 10}, {5, 10}}, {}, true); });
            f.endBlock();
            f.insert("TAB", 0, 0, 1, 90);            // 5 wide, 10 high, to the left of x = 0
            // Spacing is multiplied by the scale: columns start at 10, 40 and 70 and the last ends
            // at 90, rows start at 0 and 20 and end at 30. With the rotated copy from -5 to 0 that
            // makes 95 x 30, and 1 + 6 paths.
            f.insert("TAB", 10, 0, 2, 0, 3, 2, 15, 10); // 20 x 10 copies every 30 / 20 mm
            QTest::newRow("R2000 insert arrays") << f.bytes() << 7 << 0 << QSizeF(95, 30) << 1.0;
        }
        { // 13: R2000 LWPOLYLINE, arc and circle with extrusion (0,0,-1)
            CadFile f(CadFile::R2000);
            f.polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, true, -1.0);
            f.circle(5, 5, 2, nullptr, -1.0);
            f.arc(5, 5, 3, 0, 90, -1.0);
            QTest::newRow("R2000 negative extrusion") << f.bytes() << 3 << 0 << QSizeF(10, 10) << 1.0;
        }
        { // 14: R2000 ellipses
            CadFile f(CadFile::R2000);
            // Group 11/21 is the end of the major axis relative to the centre and 40 the ratio of
            // the minor one, so the half axes are 30 and 15. The full ellipse covers y from -15 to
            // 15, the upper half around y = 40 ends at 55, together 70.
            f.entities << f.entity("ELLIPSE", "AcDbEllipse") << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << G(11, 30.0)
                       << G(21, 0.0) << G(31, 0.0) << G(40, 0.5) << G(41, 0.0) << G(42, 2 * M_PI);
            f.entities << f.entity("ELLIPSE", "AcDbEllipse") << G(10, 0.0) << G(20, 40.0) << G(30, 0.0)
                       << G(11, 30.0) << G(21, 0.0) << G(31, 0.0) << G(40, 0.5) << G(41, 0.0) << G(42, M_PI);
            QTest::newRow("R2000 ellipses") << f.bytes() << 2 << 0 << QSizeF(60, 70) << 1.0;
        }
        { // 15: R2000 part with a linear dimension
            CadFile f(CadFile::R2000);
            f.polyline({{0, 0}, {50, 0}, {50, 20}, {0, 20}}, {}, true);
            // The block *D1 named here is not defined in the file, so the dimension has to be
            // drawn from its own points. Its line at y = -10 extends the part's height from 20 to
            // 30, while the path count is expected to stay at 1.
            f.entities << f.entity("DIMENSION", "AcDbDimension") << G(2, "*D1") << G(10, 50.0) << G(20, -10.0)
                       << G(30, 0.0) << G(11, 25.0) << G(21, -8.0) << G(31, 0.0) << G(70, 32) << G(1, "")
                       << G(100, "AcDbAlignedDimension") << G(13, 0.0) << G(23, 0.0) << G(33, 0.0) << G(14, 50.0)
                       << G(24, 0.0) << G(34, 0.0) << G(100, "AcDbRotatedDimension");
            QTest::newRow("R2000 dimension") << f.bytes() << 1 << 0 << QSizeF(50, 30) << 1.0;
        }
        { // 16: R2018 UTF-8 text and true colours
            CadFile f(CadFile::R2018);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.addLayer("Gravur", 1, 0x336699);
            f.rectangleOfLines(0, 0, 90, 30, "Gravur");
            // The literal is split because a hexadecimal escape takes in each hex digit that
            // follows: the 2 after \x98 and the e after \x9F would otherwise become part of the
            // escape.
            f.text("\xC3\x98" "20 Gr\xC3\xB6\xC3\x9F" "e", 5, 10, 8);
            QTest::newRow("R2018 utf-8 text") << f.bytes() << 2 << 1 << QSizeF(90, 30) << 1.0;
        }
        { // 17: R2018 nested blocks
            CadFile f(CadFile::R2018);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.beginBlock("BOLT");
            f.inBlock([&] { f.circle(0, 0, 3); });
            f.endBlock();
            f.beginBlock("FLANGE");
            f.inBlock([&] {
                f.circle(0, 0, 20);
                f.insert("BOLT", 15, 0);
                f.insert("BOLT", -15, 0);
            });
            f.endBlock();
            // A bolt reaches 15 + 3 = 18 from the flange's centre and stays inside its radius of
            // 20. The flanges cover x from 0 to 40 and from 50 to 90, and each contributes three
            // circles.
            f.insert("FLANGE", 20, 20);
            f.insert("FLANGE", 70, 20);
            QTest::newRow("R2018 nested blocks") << f.bytes() << 6 << 0 << QSizeF(90, 40) << 1.0;
        }
        { // 18: R2018 inch circle from two bulges
            CadFile f(CadFile::R2018);
            f.header << G(9, "$INSUNITS") << G(70, 1);
            // Two points 1 apart, closed, with a half circle each way: together a full circle of 1
            // inch diameter, 25.4 mm.
            f.polyline({{0, 0}, {1, 0}}, {1, 1}, true);
            QTest::newRow("R2018 inch bulge circle") << f.bytes() << 1 << 0 << QSizeF(25.4, 25.4) << 25.4;
        }
        { // 19: R2018 leader, solid, 3D face and point
            CadFile f(CadFile::R2018);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.entities << f.entity("LEADER", "AcDbLeader") << G(3, "Standard") << G(71, 1) << G(72, 0) << G(73, 3)
                       << G(76, 2) << G(10, 0.0) << G(20, 0.0) << G(30, 0.0) << G(10, 20.0) << G(20, 20.0)
                       << G(30, 0.0);
            // A SOLID lists its last two corners crosswise, (30, 10) before (40, 10), whereas the
            // 3DFACE below goes round its edge. Each is expected as one outline.
            f.entities << f.entity("SOLID", "AcDbTrace") << G(10, 30.0) << G(20, 0.0) << G(30, 0.0) << G(11, 40.0)
                       << G(21, 0.0) << G(31, 0.0) << G(12, 30.0) << G(22, 10.0) << G(32, 0.0) << G(13, 40.0)
                       << G(23, 10.0) << G(33, 0.0);
            f.entities << f.entity("3DFACE", "AcDbFace") << G(10, 50.0) << G(20, 0.0) << G(30, 0.0) << G(11, 60.0)
                       << G(21, 0.0) << G(31, 0.0) << G(12, 60.0) << G(22, 10.0) << G(32, 0.0) << G(13, 50.0)
                       << G(23, 10.0) << G(33, 0.0);
            f.entities << f.entity("POINT", "AcDbPoint") << G(10, 70.0) << G(20, 20.0) << G(30, 0.0);
            QTest::newRow("R2018 leader solid face point") << f.bytes() << 5 /* the point's two strokes */ << 0 << QSizeF(70.5, 20.5) << 1.0;
        }
        { // 20: R2018 paper-space entities are read like model space
            CadFile f(CadFile::R2018);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.rectangleOfLines(0, 0, 20, 20);
            // 67 = 1 places the circle in paper space. It reaches from x = 90 to 110, so the width
            // of 110 proves that it was not dropped.
            f.entities << f.entity("CIRCLE", "AcDbCircle") << G(67, 1) << G(10, 100.0) << G(20, 10.0) << G(30, 0.0)
                       << G(40, 10.0);
            QTest::newRow("R2018 paper space") << f.bytes() << 2 << 0 << QSizeF(110, 20) << 1.0;
        }
        { // 21 and 22: binary files
            CadFile f(CadFile::R2000);
            f.header << G(9, "$INSUNITS") << G(70, 4);
            f.polyline(slot, slotBulges, true);
            f.text("bin", 5, 5, 4);
            QTest::newRow("R2000 binary") << toBinary(f.bytes()) << 2 << 1 << QSizeF(70, 20) << 1.0;
            CadFile g(CadFile::R12);
            g.rectangleOfLines(0, 0, 30, 15);
            QTest::newRow("R12 binary") << toBinary(g.bytes(), true) << 1 << 0 << QSizeF(30, 15) << 1.0;
        }
        { // 23: R2000 drawing of duplicated lines, as exporters often write them
            CadFile f(CadFile::R2000);
            f.rectangleOfLines(0, 0, 40, 40);
            f.rectangleOfLines(0, 0, 40, 40);
            // The diagonal is written in both directions, the rectangle twice in the same one.
            // These ten lines have to end as a single path.
            f.line(0, 0, 40, 40);
            f.line(40, 40, 0, 0);
            QTest::newRow("R2000 duplicates") << f.bytes() << 1 << 0 << QSizeF(40, 40) << 1.0;
        }
    }
    void realFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, paths);
        QFETCH(int, textPaths);
        QFETCH(QSizeF, size);
        QFETCH(double, unitFactor);
        Import result;
        importBytes(bytes, &result, QStringLiteral("part"));
        // Checked first, because a file that was not read to its end would make the counts below
        // fail for a misleading reason.
        QVERIFY(result.readToEnd);
        QCOMPARE(result.unitFactor, unitFactor);
        QCOMPARE(result.pathCount(), paths);
        int texts = 0;
        const QRectF bounds = outlineBounds(result, &texts);
        QCOMPARE(texts, textPaths);
        // The sizes are compared with some room, 0.02 mm, since curves and the inch conversion
        // need not be exact. Position is not checked, so a drawing that is merely shifted still
        // passes.
        QVERIFY2(std::abs(bounds.width() - size.width()) < 0.02 && std::abs(bounds.height() - size.height()) < 0.02,
                 qPrintable(QStringLiteral("%1 x %2").arg(bounds.width()).arg(bounds.height())));
        // Colours and text flags run parallel to the paths by index, so each list must have one
        // entry per path.
        for (const PathSet *set : result.sets) {
            QCOMPARE(set->colours.size(), set->paths.size());
            QCOMPARE(set->textFlags.size(), set->paths.size());
            QCOMPARE(set->name, QStringLiteral("part"));
        }
    }

    void fixtureFromDisk()
    {
        Import result;
        // The directory is a string literal from the build, joined to the file name at compile
        // time. The check for empty bytes below makes an unreadable fixture fail there and not as
        // a wrong path count.
        const QByteArray bytes = TestSupport::readFile(QStringLiteral(INKVANE_TEST_DATA_DIR "/bracket_r2000.dxf"));
        QVERIFY(!bytes.isEmpty());
        importBytes(bytes, &result);
        QCOMPARE(result.pathCount(), 3);
        QCOMPARE(result.unitFactor, 1.0);
        int texts = 0;
        const QRectF bounds = outlineBounds(result, &texts);
        QVERIFY(std::abs(bounds.width() - 60) < 0.01 && std::abs(bounds.height() - 40) < 0.01);
    }
};

INKVANE_TEST_MAIN(TestDxfFiles)
#include "tst_dxffiles.moc"
