/*
 * Builds small DXF drawings, writes them to a temporary folder, imports them with
 * importArtworkFile and checks the units, colours, block names, path counts, sizes and notes that
 * come back. The helpers in the unnamed namespace return lists of group codes and values, which
 * drawingIn or a Drawing turns into the bytes of a file. A slot ending in _data fills the rows for
 * the slot of the same name, and columns are fetched by name and type, so the two have to change
 * together. Tests that alter the codec or the default locale put the old one back before checking
 * the result, because a failing check returns from the slot at once.
 */
#include "common/DxfTestFiles.h"
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/DxfImport.h"
#include "io/ImportRequest.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTextCodec>

using namespace DxfTest;
using TestSupport::notesOf;

namespace {

// Header variable whose value 1 stands for inches in DXF, so a length of 2 in such a drawing is
// 50.8 mm.
Groups inches()
{
    return {G(9, "$INSUNITS"), G(70, 1)};
}

// Defines the layer "cut" with colour 1. Lines on it that carry no colour of their own take this
// one, which is where the single colour in the expected details comes from.
Groups layerTable()
{
    return {G(0, "LAYER"), G(2, "cut"), G(70, 0), G(62, 1), G(6, "CONTINUOUS")};
}

// Numbers as a file may write them: "inf", "nan" and exponents past any
// drawing go through as text.
Groups circle(double x, double y, const QByteArray &radius)
{
    return {G(0, "CIRCLE"), G(8, "0"), G(10, x), G(20, y), G(30, 0.0), G(40, radius)};
}

// Seventeen significant digits bring a double back unchanged, so a radius such as 5e17 reaches the
// importer exactly as the test gave it.
Groups circle(double x, double y, double radius)
{
    return circle(x, y, QByteArray::number(radius, 'g', 17));
}

// Angles are in degrees and run counterclockwise, as DXF has them: 0 to 90 is the upper right
// quarter.
Groups arc(double x, double y, double radius, double from, double to)
{
    return {G(0, "ARC"), G(8, "0"), G(10, x), G(20, y), G(30, 0.0), G(40, radius), G(50, from), G(51, to)};
}

// Four separate lines whose ends are computed by the same expressions, so neighbours meet exactly.
// The importer joins them into one path, and the expected counts rely on this: a square that lies
// too far away is reported as one shape, not four.
Groups square(double x, double y, double side)
{
    return line(x, y, x + side, y) + line(x + side, y, x + side, y + side) + line(x + side, y + side, x, y + side)
        + line(x, y + side, x, y);
}

// A drawing in the unit with the given $INSUNITS code: here 4 is millimetres, 6 metres, 12
// nanometres and 13 micrometres. It defines no layers, which is enough for the shapes built above,
// as they lie on layer 0.
QByteArray drawingIn(int insUnits, const Groups &entities, const Groups &blocks = Groups())
{
    Drawing drawing;
    drawing.header = {G(9, "$INSUNITS"), G(70, insUnits)};
    drawing.blocks = blocks;
    drawing.entities = entities;
    return file(drawing);
}

// An open polyline from (0, 0) to (10, 0) to (10, 10), its first segment
// bulging as much as the file says.
Groups bulgingPolyline(const QByteArray &bulge)
{
    // The order of the groups matters: the bulge, group 42, follows the first vertex and so
    // belongs to the segment that starts there. Group 90 has to agree with the three vertices
    // listed.
    return {G(0, "LWPOLYLINE"), G(8, "0"), G(100, "AcDbPolyline"), G(90, 3), G(70, 0), G(10, 0.0), G(20, 0.0),
            G(42, bulge), G(10, 10.0), G(20, 0.0), G(10, 10.0), G(20, 10.0)};
}

// The base point is the origin, so an insert puts the block's own (0, 0) exactly at its insertion
// point.
Groups block(const char *name, const Groups &entities)
{
    Groups g {G(0, "BLOCK"), G(8, "0"), G(2, name), G(70, 0), G(10, 0.0), G(20, 0.0), G(30, 0.0), G(3, name)};
    g << entities << G(0, "ENDBLK") << G(8, "0");
    return g;
}

// One row of columns, unrotated, with the same scale in x and y. The spacing has an effect from
// the second column on: x = 20 with three columns spaced 1e300 gives copies at 20, about 1e300 and
// about 2e300.
Groups insert(const char *name, double x, double scale, int columns = 1, double columnSpacing = 0)
{
    return {G(0, "INSERT"), G(8, "0"), G(2, name), G(10, x), G(20, 0.0), G(30, 0.0), G(41, scale), G(42, scale),
            G(50, 0.0), G(70, columns), G(71, 1), G(44, columnSpacing), G(45, 0.0)};
}

// Zero in groups 72 and 73 means left aligned on the baseline, so the letters start at the origin
// and stand upwards from it.
Groups text(double height, const char *value = "Hello")
{
    return {G(0, "TEXT"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(30, 0.0), G(40, height), G(1, value), G(7, "STANDARD"),
            G(72, 0), G(73, 0)};
}

// A reference width of 0 in group 41 sets no limit to wrap at, and attachment point 1 is the top
// left corner, so the text hangs below the origin instead of standing on it.
Groups mtext(double height, const char *value = "Hello")
{
    return {G(0, "MTEXT"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(30, 0.0), G(40, height), G(41, 0.0), G(71, 1),
            G(72, 1), G(1, value), G(44, 1.0)};
}

// The whole list of expected warnings, not just one entry: comparing against it also fails when
// the import adds a further warning.
QStringList leftOutNote(int count)
{
    return {QStringLiteral("%1 shape(s) lie too far from the rest of the drawing and were left out.").arg(count)};
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and repeats a slot for each
// row that its _data partner adds.
class TestDxfImport : public QObject
{
    Q_OBJECT
private slots:
    void units_data();
    void units();
    void emptyDrawing();
    void unitNames_data();
    void unitNames();
    void pathOutsideTheLocalCodePage();
    void shapesPastTheBound_data();
    void shapesPastTheBound();
    void nothingWithinTheBound();
    void textAtItsHeight_data();
    void textAtItsHeight();
    void insertsPastTheCapSayWhatIsMissing();

private:
    // Shared by the tests and removed with the object. Rows of one test write to the same file
    // name, so each of them replaces the file of the row before.
    QTemporaryDir folder;
};

// The column "choice" is the user's unit in millimetres, with 0 for the unit the file names.
// "width" is the expected width in millimetres after that choice, while "fileUnit" stays the unit
// of the file whatever was chosen.
void TestDxfImport::units_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("choice");
    QTest::addColumn<QString>("details");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("fileUnit");

    Drawing inchDrawing;
    inchDrawing.header = inches();
    inchDrawing.layers = layerTable();
    inchDrawing.entities = line(0, 0, 2, 1, "cut");
    const QByteArray inch = file(inchDrawing);
    QTest::newRow("inch read as mm") << inch << 1.0
                                     << QStringLiteral("units mm (set by you; the file says inch), 1 colour(s)") << 2.0
                                     << 25.4;
    // Two units wide at 25.4 mm each makes 50.8 mm; the row above reads the same two units as 2
    // mm.
    QTest::newRow("inch as the file says") << inch << 0.0 << QStringLiteral("units inch, 1 colour(s)") << 50.8 << 25.4;
    // Choosing the very unit the file names counts as no override, so the details lack the words
    // "set by you".
    QTest::newRow("choice equal to the file's") << inch << 25.4 << QStringLiteral("units inch, 1 colour(s)") << 50.8
                                                << 25.4;

    Drawing mmDrawing;
    mmDrawing.header = {G(9, "$INSUNITS"), G(70, 4)};
    mmDrawing.layers = layerTable();
    // The second line has colour 5 of its own, which makes two colours beside the layer's. Both
    // lines are 30 units wide, and read as centimetres they come to 300 mm.
    mmDrawing.entities = line(0, 0, 30, 10, "cut") + line(0, 20, 30, 20, "cut", 5);
    QTest::newRow("mm read as cm") << file(mmDrawing) << 10.0
                                   << QStringLiteral("units cm (set by you; the file says mm), 2 colour(s)") << 300.0
                                   << 1.0;
}

void TestDxfImport::units()
{
    QFETCH(QByteArray, file);
    QFETCH(double, choice);
    QFETCH(QString, details);
    QFETCH(double, width);
    QFETCH(double, fileUnit);
    const QString path = folder.filePath(QStringLiteral("part.dxf"));
    QVERIFY(TestSupport::writeFile(path, file));
    ImportOptions options;
    options.dxfUnitMm = choice;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.format, ImportFormat::Dxf);
    QCOMPARE(result.details, details);
    // The unit found in the file is reported even when the choice overrides it: 25.4 for the inch
    // drawing read as millimetres.
    QCOMPARE(result.unitMm, fileUnit);
    QVERIFY2(qAbs(result.boundingRect().width() - width) < 1e-6, qPrintable(QString::number(result.boundingRect().width())));
    QCOMPARE(result.blocks.size(), 1);
    // With a name the local code page can hold, the block is called after the file without its
    // suffix.
    QCOMPARE(result.blocks.first().name, QStringLiteral("part"));
    QVERIFY(result.blocks.first().groupPath.isEmpty());
}

void TestDxfImport::emptyDrawing()
{
    Drawing drawing;
    drawing.header = inches();
    const QString path = folder.filePath(QStringLiteral("empty.dxf"));
    QVERIFY(TestSupport::writeFile(path, file(drawing)));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{QStringLiteral("No drawable entities were found in this DXF.")});
    // The unit is read from the header, so it is known although the import ends in an error.
    QCOMPARE(result.unitMm, 25.4);
    QVERIFY(result.layers.isEmpty());

    // Lines of a layer that the file never defines have no colour.
    Drawing colourless;
    // Two lines on the undefined layer lack a colour, while the middle one brings colour 3 itself,
    // hence the 2 in the note. They lie 5 apart and do not touch, so they stay three paths.
    colourless.entities = line(0, 0, 10, 0, "ghost") + line(0, 5, 10, 5, "0", 3) + line(0, 10, 10, 10, "ghost");
    QVERIFY(TestSupport::writeFile(path, file(colourless)));
    const ImportResult lines = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(!lines.hasErrors());
    QVERIFY(notesOf(lines, ImportNote::Info)
                .contains(QStringLiteral("2 line(s) had no colour in the file and were put on layer 00.")));
    QCOMPARE(lines.pathCount(), 3);
}

void TestDxfImport::unitNames_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("name");
    QTest::newRow("mm") << 1.0 << "mm";
    QTest::newRow("inch") << 25.4 << "inch";
    // Off by a relative 1e-14, as a computed factor may be, so an exact comparison with 25.4 would
    // miss the name.
    QTest::newRow("nearly an inch") << 25.4 * (1 + 1e-14) << "inch";
    QTest::newRow("cm") << 10.0 << "cm";
    QTest::newRow("m") << 1000.0 << "m";
    QTest::newRow("feet") << 304.8 << "feet";
    // A factor without a name is written out as a plain number, without an exponent even for the
    // mile.
    QTest::newRow("micrometre") << 0.001 << "x0.001 mm";
    QTest::newRow("mile") << 1609344.0 << "x1609344 mm";
}

void TestDxfImport::unitNames()
{
    QFETCH(double, factor);
    QFETCH(QString, name);
    QCOMPARE(unitFactorName(factor), name);
}

void TestDxfImport::pathOutsideTheLocalCodePage()
{
    // A Latin-1 code page cannot hold the Japanese name.
    QTextCodec *const locale = QTextCodec::codecForLocale();
    // The codec applies to the whole process. Everything that depends on it is collected in
    // variables first and checked after the old codec is back, otherwise a failing check would
    // leave Latin-1 set for the tests that follow.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString name = QStringLiteral("\u56f3\u9762.dxf");
    const bool fits = fitsLocal8Bit(name);
    Drawing drawing;
    drawing.entities = line(0, 0, 10, 0, "0", 1);
    const QString path = folder.filePath(name);
    const bool written = TestSupport::writeFile(path, file(drawing));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QTextCodec::setCodecForLocale(locale);
    QVERIFY(!fits);
    QVERIFY(fitsLocal8Bit(QStringLiteral("plain-name.dxf")));
    QVERIFY(written);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.blocks.size(), 1);
    // A name that does not fit the code page is replaced by a fixed one.
    QCOMPARE(result.blocks.first().name, QStringLiteral("import"));
}


// "paths" counts what is kept, "leftOut" is the number in the warning, with 0 for no warning at
// all, and "size" is that of the kept shapes in millimetres.
void TestDxfImport::shapesPastTheBound_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("paths");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<QSizeF>("size");

    // Circles of 10 mm beside one of radius 2.2e36 in 189 bytes: the join
    // measured the huge one for more than five minutes.
    const QByteArray small = "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\ncut\n10\n0\n20\n0\n30\n0\n40\n5\n0\nCIRCLE\n8\ncut\n"
                             "62\n1\n10\n20\n20\n0\n30\n0\n40\n5\n0\nCIRCLE\n8\ncut\n10\n0\n20\n0\n30\n0\n40\n2.2E+36\n0\n"
                             "CIRCLE\n8\ncut\n10\n40\n20\n0\n30\n0\n40\n5\n0\nENDSEC\n0\nEOF\n";
    // Guards the literal itself, so that an edit to it cannot pass unnoticed.
    QCOMPARE(small.size(), 189);
    // The three circles that stay have their centres at 0, 20 and 40 and a radius of 5, so they
    // reach from -5 to 45: 50 wide and 10 high.
    QTest::newRow("circle of radius 2.2e36") << small << 3 << 1 << QSizeF(50, 10);
    QTest::newRow("arc of radius 1e21") << drawingIn(4, circle(0, 0, 5) + arc(0, 0, 1e21, 0, 90)) << 1 << 1
                                        << QSizeF(10, 10);
    // The line is only 10 long. Its position alone puts it out of bounds.
    QTest::newRow("line at 1e36") << drawingIn(4, circle(0, 0, 5) + line(1e36, 0, 1e36, 10)) << 1 << 1
                                  << QSizeF(10, 10);
    for (const char *radius : {"1e300", "inf", "nan", "-nan"})
        QTest::addRow("radius %s", radius) << drawingIn(4, circle(0, 0, 5) + circle(0, 0, radius)) << 1 << 1
                                           << QSizeF(10, 10);
    // Its points used to round together with the huge one's: it went too.
    QTest::newRow("10 mm circle beside a huge one") << drawingIn(4, circle(100, 100, 5) + circle(100, 100, 5e17))
                                                    << 1 << 1 << QSizeF(10, 10);
    QTest::newRow("square 1e9 mm from the rest")
        << drawingIn(4, circle(0, 0, 5) + circle(20, 0, 5) + square(1e9, 0, 10) + circle(40, 0, 5)) << 3 << 1
        << QSizeF(50, 10);
    // Qt leaves points past about 1e128 out of a path without a word: the
    // polyline used to come in without its arc.
    QTest::newRow("bulge of 1e200") << drawingIn(4, circle(0, 0, 5) + bulgingPolyline("1e200")) << 1 << 1
                                    << QSizeF(10, 10);
    // Still finite, unlike the square of 1e200: a bulge times half the chord gives the height of
    // the arc, here 1e20 * 5 = 5e20.
    QTest::newRow("bulge of 1e20") << drawingIn(4, circle(0, 0, 5) + bulgingPolyline("1e20")) << 1 << 1
                                   << QSizeF(10, 10);
    QTest::newRow("text 1e30 high")
        << drawingIn(4, circle(0, 0, 5)
                            + Groups {G(0, "TEXT"), G(8, "0"), G(10, 0.0), G(20, 0.0), G(40, 1e30), G(1, "Laser")})
        << 1 << 1 << QSizeF(10, 10);
    // Used by the inserts below. Scaled by 1e30, its radius of 5 becomes 5e30.
    const Groups ring = block("ring", circle(0, 0, 5));
    QTest::newRow("insert scaled by 1e30") << drawingIn(4, circle(0, 0, 5) + insert("ring", 20, 1e30), ring) << 1
                                           << 1 << QSizeF(10, 10);
    // The two scales multiply to 1e400, more than a double can hold, so the size overflows
    // although each insert alone has a finite scale.
    QTest::newRow("insert of an insert scaled by 1e200")
        << drawingIn(4, circle(0, 0, 5) + insert("outer", 20, 1e200), ring + block("outer", insert("ring", 0, 1e200)))
        << 1 << 1 << QSizeF(10, 10);
    // Three copies: the first near the rest, two at 1e300 and 2e300.
    QTest::newRow("columns spaced 1e300 apart")
        << drawingIn(4, circle(0, 0, 5) + insert("ring", 20, 1, 3, 1e300), ring) << 2 << 2 << QSizeF(30, 10);
    // Honest drawings as they come: a kilometre, and site plans at map
    // coordinates (metres under 100 m, and the same in millimetres).
    QTest::newRow("kilometre circle") << drawingIn(4, circle(0, 0, 5e5)) << 1 << 0 << QSizeF(1e6, 1e6);
    // The diagonal runs from corner to corner and joins the square, while the circle lies in the
    // middle and touches nothing. That makes two paths.
    const Groups footprint = square(512345, 5401234, 30) + line(512345, 5401234, 512375, 5401264)
        + circle(512360, 5401249, 5);
    // In millimetres the plan lies about 5.4e9 from the origin, farther than the square dropped
    // above at 1e9. It stays because distance counts from the rest of the drawing and not from the
    // origin.
    QTest::newRow("plan in metres") << drawingIn(6, footprint) << 2 << 0 << QSizeF(30000, 30000);
    QTest::newRow("southern plan in metres")
        << drawingIn(6, square(512345, 9801234, 40) + circle(512360, 9801249, 5)) << 2 << 0 << QSizeF(40000, 40000);
    const Groups inMillimetres = square(512345000, 5401234000, 30000) + circle(512360000, 5401249000, 5000);
    QTest::newRow("plan in millimetres") << drawingIn(4, inMillimetres) << 2 << 0 << QSizeF(30000, 30000);
}

void TestDxfImport::shapesPastTheBound()
{
    QFETCH(QByteArray, file);
    QFETCH(int, paths);
    QFETCH(int, leftOut);
    QFETCH(QSizeF, size);
    const QString path = folder.filePath(QStringLiteral("bound.dxf"));
    QVERIFY(TestSupport::writeFile(path, file));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.pathCount(), paths);
    QCOMPARE(notesOf(result, ImportNote::Warning), leftOut > 0 ? leftOutNote(leftOut) : QStringList());
    const QRectF bounds = result.boundingRect();
    // Coordinates near 5.4e9 mm have steps of about 1e-6 in a double, so the sizes cannot be
    // expected to match exactly.
    QVERIFY2(qAbs(bounds.width() - size.width()) < 1e-3 && qAbs(bounds.height() - size.height()) < 1e-3,
             qPrintable(QStringLiteral("%1 x %2").arg(bounds.width()).arg(bounds.height())));
}

void TestDxfImport::nothingWithinTheBound()
{
    const QString path = folder.filePath(QStringLiteral("far.dxf"));
    // The line starts at the origin but ends far out, and that end is enough to drop it. With both
    // shapes gone the import reports an error as for an empty drawing, and still warns about the
    // two.
    QVERIFY(TestSupport::writeFile(path, drawingIn(4, circle(0, 0, 2.2e36) + line(0, 0, 1e36, 0))));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{QStringLiteral("No drawable entities were found in this DXF.")});
    QCOMPARE(notesOf(result, ImportNote::Warning), leftOutNote(2));
}

// "mmPerUnit" has to match the unit code beside it. The micrometre and nanometre rows all describe
// letters 100 mm high, an ordinary size behind a large number: 100000 * 0.001 = 100.
void TestDxfImport::textAtItsHeight_data()
{
    QTest::addColumn<int>("insUnits");
    QTest::addColumn<double>("mmPerUnit");
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<double>("height"); // in the file's units
    QTest::newRow("TEXT 10 mm") << 4 << 1.0 << false << 10.0;
    QTest::newRow("TEXT 60,000 mm") << 4 << 1.0 << false << 60000.0;
    QTest::newRow("TEXT 100,000 micrometres") << 13 << 0.001 << false << 100000.0;
    QTest::newRow("TEXT 100,000,000 nanometres") << 12 << 1e-6 << false << 1e8;
    QTest::newRow("MTEXT 60,000 mm") << 4 << 1.0 << true << 60000.0;
    QTest::newRow("MTEXT 100,000 micrometres") << 13 << 0.001 << true << 100000.0;
}

// Glyphs come in at the text's height whatever its number in the file: the
// letters of "Hello" stand at least a capital's height and at most the font's
// ascent high, as at an ordinary size, and the line beside them keeps its
// length.
void TestDxfImport::textAtItsHeight()
{
    QFETCH(int, insUnits);
    QFETCH(double, mmPerUnit);
    QFETCH(bool, multiLine);
    QFETCH(double, height);
    const QString path = folder.filePath(QStringLiteral("text.dxf"));
    const Groups lettering = multiLine ? mtext(height) : text(height);
    // The extra line, twice the text height long, is the yardstick: if the importer scaled the
    // drawing to suit the glyphs, its length would show it. For 60,000 mm it is 120,000 mm long.
    QVERIFY(TestSupport::writeFile(path, drawingIn(insUnits, lettering + line(0, -height, 2 * height, -height))));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QRectF glyphs;
    QRectF line;
    for (const ImportBlock &block : result.blocks) {
        for (const QPainterPath &shape : block.paths) {
            // The yardstick is horizontal, so its bounds have no height, which tells it from the
            // letters. Uniting with the empty starting rectangle gives the other one unchanged, as
            // QRectF treats just a rectangle without width and height as null.
            const QRectF bounds = shape.boundingRect();
            (bounds.height() == 0 ? line : glyphs) |= bounds;
        }
    }
    const double heightMm = height * mmPerUnit;
    QVERIFY2(qAbs(line.width() - 2 * heightMm) <= 1e-9 * heightMm, qPrintable(QString::number(line.width())));

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(1000);
    const QFontMetricsF metrics(font);
    // Brings the letters to a text height of 1000, to set them against the metrics of the font at
    // 1000 points. Letters 75 mm high at a text height of 100 mm become 750.
    const double tall = glyphs.height() / heightMm * 1000;
    const QString seen = QStringLiteral("%1 x %2 mm for a height of %3 mm")
                             .arg(glyphs.width())
                             .arg(glyphs.height())
                             .arg(heightMm);
    QVERIFY2(tall >= 0.99 * metrics.capHeight() && tall <= metrics.ascent(), qPrintable(seen));
    const double wide = glyphs.width() / heightMm * 1000;
    const double advance = metrics.horizontalAdvance(QStringLiteral("Hello"));
    // The advance includes the blank space before the first and after the last letter, which the
    // outlines lack, so they come out slightly narrower.
    QVERIFY2(wide >= 0.9 * advance && wide <= advance, qPrintable(seen));
}

INKVANE_TEST_MAIN(TestDxfImport)
// A sheet of 80 copies of a block of 5,000 parts of 25 points each: the
// import keeps what fits within the cap of points and tells how much of
// the sheet is missing.
void TestDxfImport::insertsPastTheCapSayWhatIsMissing()
{
    // One copy holds 5000 * 25 = 125,000 points, so the cap of 5,000,000 is reached after 40 of
    // the 80 copies. That keeps 40 * 5000 = 200,000 paths and leaves out as many.
    Groups parts;
    for (int i = 0; i < 5000; ++i) {
        parts << G(0, "LWPOLYLINE") << G(8, "0") << G(90, 25) << G(70, 0);
        // Each part spans 24 in x and the next begins at 30, so no ends meet and no parts are
        // joined, which would change the count of paths.
        for (int p = 0; p < 25; ++p)
            parts << G(10, i * 30.0 + p) << G(20, double(p % 2));
    }
    Groups sheet;
    // The copies are 10 apart and a part is 1 high, so copies do not touch either.
    for (int i = 0; i < 80; ++i)
        sheet << G(0, "INSERT") << G(8, "0") << G(2, "B") << G(10, 0.0) << G(20, 10.0 * i) << G(30, 0.0);
    const QString path = folder.filePath(QStringLiteral("sheet.dxf"));
    QVERIFY(TestSupport::writeFile(path, drawingIn(4, sheet, block("B", parts))));
    // A default-constructed QLocale is the current default. The expected note has commas between
    // thousands, so the test sets a locale that writes them and restores the old one right after
    // the import.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString note = QStringLiteral("DXF block inserts expand to more than 5,000,000 path points; 200,000 of "
                                        "400,000 paths were left out.");
    // Has to come before the import. It also makes the test fail when this exact message is not
    // logged.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(note));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QLocale::setDefault(saved);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    // Beside the words on a drawing of that many outlines.
    QCOMPARE(notesOf(result, ImportNote::Warning).first(), note);
    QCOMPARE(result.pathCount(), 200000);
}

#include "tst_dxfimport.moc"
