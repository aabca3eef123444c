/*
 * Feeds small SVG documents, mostly built as strings, to the reader and checks what comes back:
 * page size in millimetres, path groups with their colour and kind, pictures, warnings and notes.
 * Most tests wrap a body with readMm, so that one user unit is one millimetre and expected boxes
 * can be read straight off the markup, then measure the result with pathCount and bounds. A few go
 * below that level and call the walker's style resolution or the text outline function directly.
 * The test class holds no data of its own, so the tests do not depend on their order.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "document/LayerPalette.h"
#include "io/readers/SvgDocumentWalker.h"
#include "io/readers/SvgReader.h"
#include "SvgTestNodes.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

// The root tag is left open and ends in a blank, so that callers can add attributes. Each caller
// has to supply the closing '>' and the end tag itself.
const QByteArray svgOpen = "<svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink' ";

// A document 100 x 100 mm whose user unit is one millimetre.
QByteArray millimetreDocument(const QByteArray &body)
{
    // 100 mm over 100 units gives a scale of 1 on both axes, with no offset. Expected coordinates
    // in the tests rely on this.
    return svgOpen + "width='100mm' height='100mm' viewBox='0 0 100 100'>" + body + "</svg>";
}

// The result is returned unchecked. A test that expects nothing to be drawn should also look at
// the error, since a document that failed to parse has no groups either.
SvgReadResult readMm(const QByteArray &body, const SvgReadOptions &options = SvgReadOptions())
{
    return readSvgDocument(millimetreDocument(body), options);
}

// Adds up the paths over all groups, because shapes may share a group: the number of groups says
// nothing about the number of shapes. Pictures are held apart and do not count.
int pathCount(const SvgReadResult &result)
{
    int count = 0;
    for (const SvgPathGroup &group : result.groups)
        count += group.paths.size();
    return count;
}

// The box covers the path geometry alone, so a stroke's width does not widen it. Starting from a
// null rectangle is harmless, as uniting with one returns the other rectangle and does not pull
// the box to the origin.
QRectF bounds(const SvgReadResult &result)
{
    QRectF box;
    for (const SvgPathGroup &group : result.groups) {
        for (const QPainterPath &path : group.paths)
            box = box.united(path.boundingRect());
    }
    return box;
}

// Compares left, top, width and height, each within an absolute tolerance in millimetres. Tests
// that cut curves or unite many pieces pass a wider one, because those results are not exact.
bool near(const QRectF &a, const QRectF &b, double tolerance = 1e-6)
{
    return qAbs(a.left() - b.left()) < tolerance && qAbs(a.top() - b.top()) < tolerance
        && qAbs(a.width() - b.width()) < tolerance && qAbs(a.height() - b.height()) < tolerance;
}

// A small drawing whose picture is the linked file.
QByteArray linkingDocument(const QString &link)
{
    // The 4 x 4 rectangle gives the document one path of its own, so a test can tell that the
    // drawing survived even when its picture was refused. The link goes in as it stands, so it
    // must already be escaped for a URL and for a quoted attribute.
    return svgOpen + "width='10mm' height='10mm' viewBox='0 0 10 10'><rect width='4' height='4'/>"
        + "<image width='10' height='10' xlink:href='" + link.toUtf8() + "'/></svg>";
}

// Overlapping squares stepping from red to yellow, like a gradient written
// as many small fills.
QByteArray gradientSteps(int count, double size = 2.0)
{
    // Squares start 0.1 mm apart, so at the default size of 2 each covers 1.9 mm of the next. With
    // 400 of them the last starts at 10 + 39.9 and ends at 51.9.
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        // Green runs from 0 for the first square to 255 for the last: with 400 squares, 399 * 255
        // / 399 = 255. The qMax keeps a single square from dividing by zero.
        const int green = i * 255 / qMax(1, count - 1);
        body += QStringLiteral("<rect x='%1' y='10' width='%2' height='%2' fill='#%3'/>")
                    .arg(10 + i * 0.1).arg(size)
                    .arg(QStringLiteral("ff") + QStringLiteral("%1").arg(green, 2, 16, QLatin1Char('0')) + QStringLiteral("00"))
                    .toLatin1();
    }
    return body;
}

} // namespace

// Qt Test runs each private slot as a test, and calls a slot ending in _data first to fill the
// rows that QFETCH reads. The column names and types there must match the QFETCH lines exactly, or
// the test aborts at run time. Helpers therefore belong outside the slots section.
class TestSvgReader : public QObject
{
    Q_OBJECT

private slots:
    void parseErrors()
    {
        // The expected message is taken from Qt's own parser reading the same empty input, so the
        // test holds whatever wording the Qt in use has. The braces in QByteArray{} matter: with
        // round brackets the line would declare a function.
        QXmlStreamReader reference(QByteArray{});
        while (!reference.atEnd())
            reference.readNext();
        const SvgReadResult empty = readSvgDocument(QByteArray(), SvgReadOptions());
        QCOMPARE(empty.error, QStringLiteral("SVG Parse Error:: ") + reference.errorString());
        QVERIFY(!reference.errorString().isEmpty());
        // A document that could not be parsed reports a width of -1, which sets it apart from a
        // readable one that gives no size and reports 0, as in the documentSize rows.
        QCOMPARE(empty.widthMm, -1.0);
        QVERIFY(empty.groups.isEmpty());

        // Well-formed XML with another root is refused too, with a message of the reader's own
        // instead of one from the XML parser.
        const SvgReadResult html = readSvgDocument("<html><body/></html>", SvgReadOptions());
        QCOMPARE(html.error, QStringLiteral("SVG Parse Error:: no <svg> root element"));

        // The text breaks off inside a tag. Only the prefix is compared, because the rest of the
        // message is not pinned down here. No half-read content may come back along with an error.
        const SvgReadResult truncated = readSvgDocument(svgOpen + "><rect width='1'", SvgReadOptions());
        QVERIFY(truncated.error.startsWith(QLatin1String("SVG Parse Error:: ")));
        QVERIFY(truncated.groups.isEmpty());

        // Prefixes that drawing programs use without declaring them still parse.
        const SvgReadResult undeclared = readSvgDocument(
            "<svg width='10' height='10'><sodipodi:namedview/><rect inkscape:label='x' width='5' height='5'/></svg>",
            SvgReadOptions());
        // Neither the sodipodi and inkscape prefixes nor the SVG namespace itself is declared in
        // this document, and still the rectangle is read without an error.
        QCOMPARE(undeclared.error, QString());
        QCOMPARE(pathCount(undeclared), 1);

        QString error;
        // The file variant returns the groups directly and hands its error out through the
        // pointer, so a file that cannot be opened shows up as an empty list plus this text.
        QVERIFY(readSvgFileGroups(QStringLiteral("/nonexistent/file.svg"), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("Load SVG File Problem:: Couldn't open file!"));
    }

    void deepNestingIsRefused()
    {
        // A million levels would overflow the stack of a walk that recursed without a limit, so
        // the refusal has to come before any such walk. This is a hard error, unlike the drawing
        // depth in nestingLimit, where the outer levels are still drawn.
        const int depth = 1000000;
        QByteArray document = svgOpen + ">";
        // Each level takes three bytes to open and four to close, hence the 7. Reserving up front
        // spares the repeated copying of a text of some seven million bytes.
        document.reserve(depth * 7 + 100);
        for (int i = 0; i < depth; ++i)
            document += "<g>";
        document += "<rect width='1' height='1'/>";
        for (int i = 0; i < depth; ++i)
            document += "</g>";
        document += "</svg>";
        const SvgReadResult result = readSvgDocument(document, SvgReadOptions());
        QCOMPARE(result.error, QStringLiteral("SVG Parse Error:: elements are nested more than 1024 levels deep"));

        // Depths real drawings use are read.
        QByteArray moderate = svgOpen + ">";
        // With the root element this makes 1001 levels, just under the limit of 1024 named in the
        // message above.
        for (int i = 0; i < 1000; ++i)
            moderate += "<g>";
        for (int i = 0; i < 1000; ++i)
            moderate += "</g>";
        QCOMPARE(readSvgDocument(moderate + "</svg>", SvgReadOptions()).error, QString());
    }

    void documentSize_data()
    {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<double>("ppi");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<QRectF>("contentMm"); // where the viewBox (or 0 0 96 96 px) lands
        // 200 units over 100 mm and 100 units over 50 mm both give 0.5 mm per unit, so the content
        // fills the page exactly.
        QTest::newRow("half millimetre units") << QByteArray("width='100mm' height='50mm' viewBox='0 0 200 100'")
                                               << 96.0 << 100.0 << 50.0 << QRectF(0, 0, 100, 50);
        // The axis scales are 210 / 210 = 1 and 297 / 300 = 0.99, which differ by about 1.01
        // percent. The smaller is then used for both: the width becomes 210 * 0.99 = 207.9 and is
        // centred, leaving (210 - 207.9) / 2 = 1.05 on the left.
        QTest::newRow("just over one percent meets")
            << QByteArray("width='210mm' height='297mm' viewBox='0 0 210 300'") << 96.0 << 210.0 << 297.0
            << QRectF(1.05, 0, 207.9, 297);
        // Here the scales are 1 and 297 / 299 = 0.9933, less than one percent apart. Each axis
        // keeps its own scale, so the content fills the page with no margin.
        QTest::newRow("below one percent stretches")
            << QByteArray("width='210mm' height='297mm' viewBox='0 0 210 299'") << 96.0 << 210.0 << 297.0
            << QRectF(0, 0, 210, 297);
        // A percentage has nothing to refer to at the root, so the viewBox counts as pixels: 300 *
        // 25.4 / 96 = 79.375 mm and 150 * 25.4 / 96 = 39.6875 mm.
        QTest::newRow("percent width takes viewBox")
            << QByteArray("width='100%' height='100%' viewBox='0 0 300 150'") << 96.0 << 79.375 << 39.6875
            << QRectF(0, 0, 79.375, 39.6875);
        // The size is reported as 0 when neither a size nor a viewBox is given, yet the content is
        // still scaled by the resolution asked for. At 72 pixels per inch, 96 pixels come to about
        // 33.87 mm.
        QTest::newRow("nothing given is pixels") << QByteArray() << 72.0 << 0.0 << 0.0
                                                 << QRectF(0, 0, 96 * 25.4 / 72, 96 * 25.4 / 72);
        // The stated size sets the page, 2 in = 50.8 mm, but does not stretch the content: without
        // a viewBox a unit stays a pixel, and 96 of them make one inch.
        QTest::newRow("size without viewBox") << QByteArray("width='2in' height='1in'") << 96.0 << 50.8 << 25.4
                                              << QRectF(0, 0, 25.4, 25.4);
        // Slice takes the larger of the two scales, 1 and 0.5, so the 100 units of height run 50
        // mm past the bottom of the page. Nothing is cut off, because clipping to the page is a
        // separate option.
        QTest::newRow("explicit slice") << QByteArray("width='100mm' height='50mm' viewBox='0 0 100 100' "
                                                      "preserveAspectRatio='xMinYMin slice'")
                                        << 96.0 << 100.0 << 50.0 << QRectF(0, 0, 100, 100);
    }

    void documentSize()
    {
        QFETCH(QByteArray, root);
        QFETCH(double, ppi);
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(QRectF, contentMm);
        // The test rectangle has to fill the row's viewBox exactly, so its numbers are picked by
        // matching the root text. A new row with another viewBox needs its own branch here, or it
        // falls to the 96 x 96 square meant for rows without one.
        const QByteArray content = root.contains("viewBox='0 0 200")   ? "0 0 200 100"
                                 : root.contains("viewBox='0 0 210 300") ? "0 0 210 300"
                                 : root.contains("viewBox='0 0 210 299") ? "0 0 210 299"
                                 : root.contains("viewBox='0 0 300")     ? "0 0 300 150"
                                 : root.contains("viewBox='0 0 100 100") ? "0 0 100 100"
                                                                         : "0 0 96 96";
        const QList<QByteArray> numbers = content.split(' ');
        const QByteArray rect = "<rect x='" + numbers[0] + "' y='" + numbers[1] + "' width='" + numbers[2]
            + "' height='" + numbers[3] + "'/>";
        SvgReadOptions options;
        options.pixelsPerInch = ppi;
        const SvgReadResult result = readSvgDocument(svgOpen + root + ">" + rect + "</svg>", options);
        QCOMPARE(result.error, QString());
        // The page size is held to 1e-9 because it comes from a plain unit conversion. The content
        // box below passes through a transform and gets the looser default of near.
        QVERIFY(qAbs(result.widthMm - widthMm) < 1e-9);
        QVERIFY(qAbs(result.heightMm - heightMm) < 1e-9);
        QVERIFY2(near(bounds(result), contentMm), qPrintable(QStringLiteral("%1 %2 %3 %4")
                     .arg(bounds(result).x()).arg(bounds(result).y()).arg(bounds(result).width())
                     .arg(bounds(result).height())));
    }

    void clipToPage()
    {
        SvgReadOptions options;
        options.clipToPage = true;
        const SvgReadResult result = readMm("<rect x='50' y='50' width='100' height='100'/>", options);
        // The rectangle runs from 50 to 150 and is cut at 100.01, not at 100: the clip reaches a
        // hundredth of a millimetre past the page edge. The tolerance of 1e-6 is tight enough to
        // pin that margin down.
        QVERIFY(near(bounds(result), QRectF(50, 50, 50.01, 50.01), 1e-6));
        const SvgReadResult unclipped = readMm("<rect x='50' y='50' width='100' height='100'/>");
        QVERIFY(near(bounds(unclipped), QRectF(50, 50, 100, 100)));
    }

    void visibility_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("paths");
        const QByteArray rect = "<rect width='5' height='5'/>";
        QTest::newRow("display none in capitals") << "<g style='Display: None'>" + rect + "</g>" << 0;
        QTest::newRow("visibility attribute") << "<g visibility='HIDDEN'>" + rect + "</g>" << 0;
        QTest::newRow("zero opacity style") << "<g style='fill:red;opacity:0.0'>" + rect + "</g>" << 0;
        QTest::newRow("half opacity style") << "<g style='opacity:0.5'>" + rect + "</g>" << 1;
        QTest::newRow("zero opacity attribute") << "<g opacity='0'>" + rect + "</g>" << 0;
        // Rows without a concatenation need the explicit QByteArray. Qt Test stores a bare string
        // literal as a QString, which would not match the type of the column.
        QTest::newRow("fill and stroke none") << QByteArray("<rect width='5' height='5' fill='none' stroke='None'/>") << 0;
        QTest::newRow("stroked path") << QByteArray("<rect width='5' height='5' fill='none' stroke='black'/>") << 1;
        QTest::newRow("style fill and stroke none") << QByteArray("<rect width='5' height='5' style='fill: none;stroke:NONE'/>") << 0;
        // A shape with a fill of none and no stroke given is kept as an outline; both have to be
        // none for it to vanish. The stroke-width of none is there to show that it is not taken
        // for the stroke property.
        QTest::newRow("style fill none only") << QByteArray("<rect width='5' height='5' style='fill:none;stroke-width:none'/>") << 1;
        QTest::newRow("visibility hidden style") << "<g style='fill:red;VISIBILITY: hidden'>" + rect + "</g>" << 0;
        // A layer labelled Guides is skipped whole, while the next row shows that an ordinary
        // layer is drawn.
        QTest::newRow("guides layer") << "<g inkscape:groupmode='layer' inkscape:label='Guides'>" + rect + "</g>" << 0;
        QTest::newRow("ordinary layer") << "<g inkscape:groupmode='layer' inkscape:label='Layer 1'>" + rect + "</g>" << 1;
        QTest::newRow("defs") << "<defs>" + rect + "</defs>" << 0;
        // Both children of the switch are drawn. The reader does not choose the first suitable
        // one, so alternatives written for different viewers all come in.
        QTest::newRow("a and switch") << "<a><switch>" + rect + rect + "</switch></a>" << 2;
        // An element the reader does not know is skipped together with what is inside it, so the
        // ordinary rectangle here is lost with its parent.
        QTest::newRow("unknown element") << "<foo>" + rect + "</foo>" << 0;
        // The group names two classes and the sheet has a rule for the second alone, so every name
        // in the attribute must be looked up, not just the first.
        QTest::newRow("hidden class") << "<style>.h{display:none}</style><g class='x h'>" + rect + "</g>" << 0;

        // Display and visibility are read by whole property name, in the
        // style text, in class rules and as attributes alike.
        const auto styled = [&rect](const QByteArray &declarations) {
            return "<g style='" + declarations + "'>" + rect + "</g>";
        };
        // The vendor property ends in "display", so a plain text search for display:none would
        // find it and hide the group. The same trap is set for visibility and for class rules in
        // the rows that follow.
        QTest::newRow("vendor display none") << styled("-x-display:none") << 1;
        QTest::newRow("display in a longer name") << styled("fill:#000;marker-display:none") << 1;
        QTest::newRow("vendor visibility hidden") << styled("-x-visibility:hidden") << 1;
        QTest::newRow("vendor visibility among others") << styled("display:inline;-x-visibility:hidden;fill:#000") << 1;
        QTest::newRow("display none") << styled("display:none") << 0;
        QTest::newRow("blanks around the colon") << styled("display : none") << 0;
        QTest::newRow("tab and blanks") << styled("fill:#000; display\t:\t none ") << 0;
        QTest::newRow("capitals") << styled("DISPLAY:NONE") << 0;
        QTest::newRow("visibility hidden") << styled("visibility:hidden") << 0;
        QTest::newRow("visibility after a vendor one") << styled("-x-visibility:visible;Visibility :Hidden") << 0;
        // When a property is given twice the later declaration counts, so stopping at the first
        // match would leave this group visible.
        QTest::newRow("display none after another display") << styled("display:inline;display:none") << 0;
        // The !important mark has to be taken off before the value is compared with none.
        QTest::newRow("display none, important") << styled("display:none !important") << 0;
        // The value must match as a whole word: "nonesuch" begins with none but hides nothing.
        QTest::newRow("display of another word") << styled("display:nonesuch") << 1;
        QTest::newRow("display attribute") << "<g display='none'>" + rect + "</g>" << 0;
        QTest::newRow("display attribute in capitals") << "<g display='NONE'>" + rect + "</g>" << 0;
        QTest::newRow("display attribute with blanks") << "<g display=' none '>" + rect + "</g>" << 0;
        QTest::newRow("visibility attribute hidden") << "<g visibility='hidden'>" + rect + "</g>" << 0;
        QTest::newRow("vendor display in a class") << "<style>.h{-x-display:none}</style><g class='h'>" + rect + "</g>"
                                                   << 1;
        // Both words occur in the rule, but none belongs to fill. Looking for display and none
        // separately in the rule text would hide the group.
        QTest::newRow("display and none apart in a class")
            << "<style>.h{display:inline;fill:none;stroke:#000}</style><g class='h'>" + rect + "</g>" << 1;
        QTest::newRow("vendor visibility in a class")
            << "<style>.h{-x-visibility:hidden}</style><g class='h'>" + rect + "</g>" << 1;
        QTest::newRow("display none in a class, blanks and capitals")
            << "<style>.h{ fill:#000; DISPLAY : None }</style><g class='h'>" + rect + "</g>" << 0;
        QTest::newRow("visibility hidden in a class")
            << "<style>.h{visibility:hidden}</style><g class='h'>" + rect + "</g>" << 0;
    }

    void visibility()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, paths);
        const SvgReadResult result = readSvgDocument(
            svgOpen + "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' width='100mm' "
                      "height='100mm' viewBox='0 0 100 100'>" + body + "</svg>",
            SvgReadOptions());
        // Checked before the count, because a document that failed to parse also has no paths and
        // would let every row that expects 0 pass.
        QCOMPARE(result.error, QString());
        QCOMPARE(pathCount(result), paths);
    }

    // Fill and stroke of none leave out only what paints nothing: property
    // names are whole, and a group of none is walked for what in it paints.
    void paintNone_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("images");
        QTest::addColumn<QRectF>("box"); // of what is drawn, where it is checked
        const QByteArray png = TestSupport::pngBytes(2, 2).toBase64();
        // This rectangle has a stroke of its own, so it paints even inside a group whose fill and
        // stroke are none.
        const QByteArray stroked = "<rect x='10' y='20' width='30' height='5' stroke='#000'/>";
        // Takes its paint from its parent and so must vanish in a group of none. It stands well
        // away from the stroked one: if it were drawn by mistake, the box would reach to 65 and
        // the comparison would fail as well as the count.
        const QByteArray plain = "<rect x='60' y='60' width='5' height='5'/>";
        const QRectF strokedBox(10, 20, 30, 5);
        // A null rectangle means that the row does not check a box; the test skips the comparison
        // for it. Rows without paths use it, and so does the text row, whose outline depends on
        // the font.
        const QRectF any;
        auto style = [](const QByteArray &declarations) {
            return "<rect x='10' y='20' width='30' height='5' style='" + declarations + "'/>";
        };
        // If -x-stroke were read as stroke, its none would come last and override the black one,
        // and the shape would be lost.
        QTest::newRow("vendor stroke none") << style("fill:none;stroke:#000;-x-stroke:none") << 1 << 0 << strokedBox;
        QTest::newRow("vendor stroke and fill none")
            << style("fill:#f00;-x-fill:none;stroke:#000;-x-stroke:none") << 1 << 0 << strokedBox;
        QTest::newRow("blank around the colon") << style("fill:none;stroke : none") << 0 << 0 << any;
        QTest::newRow("tab and blanks") << style(" fill\t:\tNone ; stroke:  none ") << 0 << 0 << any;
        QTest::newRow("capitals") << style("STROKE:NONE;FILL:NONE") << 0 << 0 << any;
        QTest::newRow("marked important") << style("fill:none !important;stroke: NONE!important") << 0 << 0 << any;
        QTest::newRow("a stroke in a longer name") << style("fill:none;marker-stroke:none;stroke:#000") << 1 << 0
                                                  << strokedBox;
        // The whole set runs twice, with none written as a style and as attributes, since the two
        // are read from different places and must give the same result.
        for (const QByteArray &none : {QByteArray("style='fill:none;stroke:none'"),
                                       QByteArray("fill='none' stroke='none'")}) {
            const QByteArray form = none.startsWith("style") ? "style" : "attributes";
            const QByteArray group = "<g " + none + ">";
            QTest::addRow("group of none (%s), stroked child", form.constData())
                << group + stroked + plain + "</g>" << 1 << 0 << strokedBox;
            // The paint may also come from a class rule, so the child's own attributes and style
            // are not enough to decide that a shape paints nothing.
            QTest::addRow("group of none (%s), child stroked by its class", form.constData())
                << "<style>.cut{stroke:#000}</style>" + group
                    + "<rect class='cut' x='10' y='20' width='30' height='5'/>" + plain + "</g>"
                << 1 << 0 << strokedBox;
            // The stroked shape sits two levels down and inside a link. A test of the direct
            // children alone would drop the group too early.
            QTest::addRow("group of none (%s), stroked grandchild", form.constData())
                << group + "<g>" + plain + "<a>" + stroked + "</a></g></g>" << 1 << 0 << strokedBox;
            QTest::addRow("group of none (%s), filled child", form.constData())
                << group + "<rect x='10' y='20' width='30' height='5' style='fill:#00f'/></g>" << 1 << 0 << strokedBox;
            // Pictures do not depend on fill or stroke, so the picture stays while the plain
            // rectangle beside it goes. Only the picture count shows this, as the box is made from
            // paths.
            QTest::addRow("group of none (%s), picture", form.constData())
                << group + "<image x='10' y='20' width='4' height='4' xlink:href='data:image/png;base64," + png
                    + "'/>" + plain + "</g>"
                << 0 << 1 << any;
            // Text is kept although it inherits none for both paints and sets neither itself,
            // whereas the plain rectangle next to it is dropped. That accounts for the single
            // path.
            QTest::addRow("group of none (%s), text", form.constData())
                << group + "<text x='10' y='20' font-size='8'>Cut</text>" + plain + "</g>" << 1 << 0 << any;
            // The stroke is on the definition, not on the use element, so the reference has to be
            // followed before deciding. The path outlines the same box as the stroked rectangle,
            // from 10,20 to 40,25.
            QTest::addRow("group of none (%s), use of a stroked path", form.constData())
                << "<defs><path id='p' d='M10 20 H40 V25 H10 Z' stroke='#000'/></defs>" + group
                    + "<use xlink:href='#p'/></g>"
                << 1 << 0 << strokedBox;
            QTest::addRow("group of none (%s), use of a path of no paint", form.constData())
                << "<defs><path id='p' d='M10 20 H40 V25 H10 Z'/></defs>" + group + "<use xlink:href='#p'/></g>"
                << 0 << 0 << any;
            QTest::addRow("group of none (%s), children of none", form.constData())
                << group + plain + "<rect width='5' height='5' " + none + "/><g>" + plain + "</g></g>" << 0 << 0
                << any;
            // A stroke inside defs or inside a hidden group is never drawn, so it must not make
            // the plain rectangle beside it appear.
            QTest::addRow("group of none (%s), a stroke only where nothing is drawn", form.constData())
                << group + "<defs>" + stroked + "</defs><g style='display:none'>" + stroked + "</g>" + plain + "</g>"
                << 0 << 0 << any;
            QTest::addRow("shape of none (%s)", form.constData())
                << "<rect width='5' height='5' " + none + "/>" << 0 << 0 << any;
        }
    }

    void paintNone()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, paths);
        QFETCH(int, images);
        QFETCH(QRectF, box);
        const SvgReadResult result = readMm(body);
        QCOMPARE(result.error, QString());
        QCOMPARE(pathCount(result), paths);
        QCOMPARE(result.images.size(), images);
        // Without this guard, rows that leave the box open would be compared with an empty
        // rectangle at the origin and fail.
        if (!box.isNull())
            QVERIFY2(near(bounds(result), box), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                               .arg(bounds(result).x())
                                                               .arg(bounds(result).y())
                                                               .arg(bounds(result).width())
                                                               .arg(bounds(result).height())));
    }

    void nestingLimit()
    {
        // One path at each of 70 levels: only the first 64 levels are drawn.
        QByteArray body;
        // Each rectangle's x is its level, and a new group opens after it, so the right edge of
        // the result tells how deep the drawing went.
        for (int level = 1; level <= 70; ++level)
            body += QStringLiteral("<rect x='%1' width='1' height='1'/><g>").arg(level).toLatin1();
        for (int level = 1; level <= 70; ++level)
            body += "</g>";
        const SvgReadResult result = readMm(body);
        QCOMPARE(pathCount(result), 64);
        // Level 64 spans x from 64 to 65. Together with the count this shows that the outermost 64
        // levels were kept, and not some other 64.
        QVERIFY(qAbs(bounds(result).right() - 65) < 1e-9);
    }

    void stylePrecedence_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("kind");
        // The order of precedence is style, then class, then attribute, and the first three rows
        // take away one source at a time. Kind is 0 in the rows coloured by their stroke and 1 in
        // those coloured by their fill.
        const QByteArray sheet = "<style>.c{stroke:#0000ff} .f{fill:none} .a{fill:#00ff00} .b{fill:#ff00ff}</style>";
        QTest::newRow("style over class") << sheet + "<rect class='c' stroke='#00ff00' style='stroke:#ff0000' width='1' height='1'/>"
                                          << QColor(255, 0, 0) << 0;
        QTest::newRow("class over attribute") << sheet + "<rect class='c' stroke='#00ff00' width='1' height='1'/>"
                                              << QColor(0, 0, 255) << 0;
        QTest::newRow("attribute alone") << sheet + "<rect stroke='#00ff00' width='1' height='1'/>"
                                         << QColor(0, 255, 0) << 0;
        // A property with no value counts as not given, so the search goes on to the class. The
        // stroke in the same style text must still be read after it.
        QTest::newRow("empty declaration falls through") << sheet + "<rect class='f' style='fill:;stroke:red' width='1' height='1'/>"
                                                         << QColor(255, 0, 0) << 0;
        // Class b comes last both in the attribute and in the sheet, so this row passes whichever
        // of the two orders decides.
        QTest::newRow("last class wins") << sheet + "<rect class='a b' width='1' height='1'/>" << QColor(255, 0, 255) << 1;
        // A none in the style is an answer, not a gap: it must stop the search before the red
        // attribute is reached, which leaves the blue fill to give the colour.
        QTest::newRow("stroke none in the style over a red attribute")
            << QByteArray("<rect style='stroke:none' stroke='red' fill='blue' width='1' height='1'/>")
            << QColor(0, 0, 255) << 1;
        // A reference to a gradient is not a colour, so the one inherited from the group, #123456,
        // stays and the shape is still a fill.
        QTest::newRow("gradient fill keeps parent colour")
            << QByteArray("<g fill='#123456'><rect fill='url(#g)' width='1' height='1'/></g>") << QColor(0x12, 0x34, 0x56) << 1;
    }

    void stylePrecedence()
    {
        QFETCH(QByteArray, body);
        QFETCH(QColor, colour);
        QFETCH(int, kind);
        const SvgReadResult result = readMm(body);
        // Each row must give exactly one group, otherwise looking at the first one would prove
        // little. A shape with both a stroke and a fill also yields one group here, coloured by
        // the stroke.
        QCOMPARE(result.groups.size(), 1);
        QCOMPARE(result.groups.first().colour, colour);
        QCOMPARE(result.groups.first().kind, kind);
    }

    void resolvedStyle()
    {
        SvgReadOptions options;
        SvgReadResult result;
        // The walker writes its findings into the result it is given, so that object must outlive
        // it. This is how the warnings checked at the end of the test arrive there.
        SvgDocumentWalker walker(options, result);
        SvgStyle parent;
        // A size other than the expected ones makes an inherited value recognisable in the checks
        // below.
        parent.fontSize = 20;
        // Points are turned into pixels: 12 * 96 / 72 = 16.
        QCOMPARE(walker.resolveStyle(svgTestNode("text", {{"font-size", "12pt"}}), parent, {}).fontSize, 16.0);
        // A percentage is not worked out. The parent's 20 is kept, where applying 150 percent
        // would give 30.
        QCOMPARE(walker.resolveStyle(svgTestNode("text", {{"style", "font-size:150%"}}), parent, {}).fontSize, 20.0);
        QCOMPARE(walker.resolveStyle(svgTestNode("text", {{"font-size", "9"}}), parent, {}).fontSize, 9.0);
        const SvgStyle evenOdd = walker.resolveStyle(svgTestNode("path", {{"fill-rule", "EvenOdd"}}), parent, {});
        QCOMPARE(evenOdd.fillRule, Qt::OddEvenFill);
        // Each resolved style is one level deeper than its parent, so resolving a node twice
        // against different parents gives different depths.
        QCOMPARE(evenOdd.depth, 1);
        // An unknown value leaves the inherited rule alone. The parent here is the even-odd style
        // from above, so falling back to a default could be told apart.
        QCOMPARE(walker.resolveStyle(svgTestNode("path", {{"fill-rule", "bogus"}}), evenOdd, {}).fillRule, Qt::OddEvenFill);
        // An explicit none is recorded in a flag of its own and does not count as having a fill.
        // Code that changes one of the two has to keep the other in step.
        const SvgStyle unfilled = walker.resolveStyle(svgTestNode("path", {{"style", "fill:NONE"}}), parent, {});
        QVERIFY(unfilled.fillNone);
        QVERIFY(!unfilled.hasFill);

        // Called for its side effect; the returned style is not needed. Resolving a style is also
        // where masks and markers are noticed.
        walker.resolveStyle(svgTestNode("path", {{"mask", "url(#m)"}, {"marker-end", "url(#arrow)"}}), parent, {});
        QVERIFY(result.usesEffects);
        // The comparison is with the whole list, so it also shows that the font size and fill rule
        // calls above added no warnings.
        QCOMPARE(result.warnings, (QStringList{QStringLiteral("Masks are ignored; masked artwork is imported whole."),
                                               QStringLiteral("Line markers (arrowheads) are not imported.")}));
    }

    void effectWarnings()
    {
        const SvgReadResult result = readMm(
            "<defs><pattern id='p' width='2' height='2'/></defs>"
            "<rect fill='url(#p)' width='5' height='5'/>"
            "<rect style='filter:url(#blur)' width='5' height='5'/>"
            "<rect clip-path='url(#absent)' width='5' height='5'/>"
            "<rect clip-path='url(#absent)' x='10' width='5' height='5'/>"
            "<foreignObject><p>hi</p></foreignObject>");
        QVERIFY(result.usesEffects);
        // Warnings come in the order in which their causes are met. The two rectangles with the
        // same missing clip path share one message, so a drawing with thousands of them does not
        // flood the list.
        QCOMPARE(result.warnings,
                 (QStringList{QStringLiteral("Pattern fills are not imported; the shapes they fill are kept as outlines."),
                              QStringLiteral("Filter effects (blur, shadow...) are ignored."),
                              QStringLiteral("A clip path the file refers to is missing; the artwork it would clip is imported unclipped."),
                              QStringLiteral("Embedded HTML (foreignObject) is not imported.")}));
        // All four rectangles are kept: an effect that cannot be imported costs the effect, not
        // the shape.
        QCOMPARE(pathCount(result), 4);
    }

    void clipPaths()
    {
        // Nested clips intersect; the outline is cut as a line, the area as an area.
        const SvgReadResult result = readMm(
            "<defs><clipPath id='outer'><rect width='50' height='50'/></clipPath>"
            "<clipPath id='inner'><circle cx='40' cy='40' r='20' transform='translate(-10,-10)'/></clipPath>"
            "<clipPath id='box' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath></defs>"
            "<g clip-path='url(#outer)'><rect clip-path='url(#inner)' width='100' height='100' fill='red'/>"
            "<line x1='-10' y1='25' x2='90' y2='25' fill='none' stroke='blue'/></g>"
            "<rect clip-path='url(#box)' x='60' y='60' width='20' height='10' fill='green'/>"
            "<g clip-path='url(#box)'><rect x='0' y='80' width='20' height='10' fill='black'/></g>");
        QCOMPARE(result.warnings, QStringList());
        // The colour tells which shape a group came from. Red: the circle is centred at 40 - 10 =
        // 30 with radius 20, so it covers 10 to 50 and lies just inside the outer clip. Blue: the
        // line from -10 to 90 is cut to 0 to 50. Green: half of the shape's own width of 20 leaves
        // 10.
        for (const SvgPathGroup &group : result.groups) {
            QCOMPARE(group.paths.size(), 1);
            const QRectF box = group.paths.first().boundingRect();
            if (group.colour == QColor(Qt::red))
                QVERIFY(near(box, QRectF(10, 10, 40, 40), 0.01));
            else if (group.colour == QColor(Qt::blue))
                QVERIFY(near(box, QRectF(0, 25, 50, 0), 1e-6));
            else if (group.colour == QColor(0, 128, 0))
                QVERIFY(near(box, QRectF(60, 60, 10, 10), 1e-6));
            else
                QVERIFY(near(box, QRectF(0, 80, 20, 10), 1e-6)); // a group has no box: no clip
        }
        // Four colours make four groups. Without this count, a shape that was clipped away
        // entirely would go unnoticed, since the loop checks only the groups that are there.
        QCOMPARE(result.groups.size(), 4);
    }

    // Clipping a curve drawn out to 3.6e97 mm used to run for minutes.
    void farShapesAreLeftOut_data()
    {
        // 36 followed by 96 zeros, that is 3.6e97, written out in full so that the path parser has
        // to cope with the long digit string too.
        const QByteArray huge = "36" + QByteArray(96, '0');
        const QByteArray curves = "M0 0 C10 10 20 0 " + huge + " 10 S50 0 60 10 Q70 0 80 10 T100 0 A10 5 30 1 0 120 20 Z";
        const QByteArray clip = "<defs><clipPath id='c'><rect width='50' height='50'/></clipPath></defs>";
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("leftOut");
        // Distance is judged shape by shape: the curve goes, while the small rectangle in the same
        // rotated and clipped group stays.
        QTest::newRow("huge coordinate, clipped")
            << clip + "<g transform='rotate(10)' clip-path='url(#c)'><path d='" + curves + "'/>"
                      "<rect x='5' y='5' width='10' height='10'/></g>"
            << 1 << 1;
        // The coordinates are small and become huge only through the matrix, so the check has to
        // look at the transformed shape. Both shapes in the group are left out and the one outside
        // is drawn.
        QTest::newRow("huge matrix, clipped")
            << clip + "<g transform='matrix(1e95 0 0 1e95 0 0)' clip-path='url(#c)'>"
                      "<path d='M0 0 C10 10 20 0 30 10 S50 0 60 10 Z'/><rect width='10' height='10'/></g>"
                      "<rect x='5' y='5' width='10' height='10'/>"
            << 1 << 2;
        // 1e308 times 10 overflows a double to infinity, and infinity times the zero corner is not
        // a number. A test of the form "larger than the limit" is false for such a value, so it
        // needs to be caught separately.
        QTest::newRow("not a number") << QByteArray("<g transform='scale(1e308) scale(10)'><rect width='1' height='1'/></g>")
                                      << 0 << 1;
        // Qt leaves such a point out of a path without a word.
        QTest::newRow("point at 1e200")
            << QByteArray("<path d='M0 0 L1e200 0 L10 10' stroke='red'/><rect width='10' height='10'/>") << 1 << 1;
        // Rectangle, circle and polyline each reach 1e200 in their own way, and each has to be
        // counted: three left out, one kept.
        QTest::newRow("shapes at 1e200")
            << QByteArray("<rect x='1e200' width='10' height='10'/><circle r='1e200'/>"
                          "<polyline points='0 0 1e200 0 10 10' stroke='red'/><rect width='10' height='10'/>")
            << 1 << 3;
        QTest::newRow("matrix of 1e300")
            << QByteArray("<g transform='matrix(1e300 0 0 1e300 0 0)'><rect width='10' height='10'/></g>"
                          "<rect width='10' height='10'/>")
            << 1 << 1;
        // One million units are one million millimetres, a kilometre. Such a shape is far off the
        // page and still imported, so the limit must not be drawn close to the page.
        QTest::newRow("a kilometre out") << QByteArray("<rect x='1000000' y='5' width='10' height='10' stroke='red'/>")
                                         << 1 << 0;
    }
    void farShapesAreLeftOut()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, paths);
        QFETCH(int, leftOut);
        const SvgReadResult result = readMm(body);
        QCOMPARE(result.error, QString());
        QCOMPARE(pathCount(result), paths);
        // One message carries the total instead of one message for each shape. Rows with nothing
        // left out expect no warning at all, not a count of 0.
        const QStringList expected = leftOut == 0
            ? QStringList()
            : QStringList{QStringLiteral("%1 shape(s) lie too far outside the page and were left out.").arg(leftOut)};
        QCOMPARE(result.warnings, expected);
    }

    // Curves under a self-crossing clip of 300 corners: each takes tens of
    // milliseconds to cut, the whole document minutes.
    void raisedFlagStopsTheWalk()
    {
        // The number has to stay high enough that the full walk takes far longer than the time
        // allowed below; otherwise the test would pass without the flag being looked at.
        constexpr int curves = 10000;
        QByteArray body = "<defs><clipPath id='c'><path d='M0 0";
        // The remainders make the corners jump about the square, such as 0 0, 37 91, 74 182, so
        // the outline crosses itself many times and every cut is costly.
        for (int i = 0; i < 300; ++i)
            body += " L" + QByteArray::number((i * 37) % 500) + " " + QByteArray::number((i * 91) % 500);
        body += "Z'/></clipPath></defs><g clip-path='url(#c)'>";
        for (int i = 0; i < curves; ++i)
            body += "<path d='M0 " + QByteArray::number(i) + " C100 500 400 -500 500 " + QByteArray::number(i)
                + "' stroke='blue' fill='none'/>";
        body += "</g>";
        const QByteArray document = millimetreDocument(body);

        std::atomic<bool> cancel{false};
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
        SvgReadOptions options;
        // The reader polls this flag through a pointer while it works in the other thread, so the
        // flag must be atomic and must live until that thread has ended.
        options.cancel = &cancel;
        SvgReadResult result;
        std::thread reading([&]() {
            // Set just before the reading begins, so that the time measured is that of stopping a
            // running thread and not of starting one.
            started = true;
            result = readSvgDocument(document, options);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(started, 60000);
        QElapsedTimer stopping;
        // The clock starts before the flag is raised, so the measured time covers the whole delay
        // until the reader has returned.
        stopping.start();
        cancel = true;
        QTRY_VERIFY_WITH_TIMEOUT(done, 120000);
        // The result is written by the other thread, so it may be read only after the join.
        reading.join();
        const qint64 took = stopping.elapsed();
        // Far less than the whole walk, far more than a loaded machine takes.
        QVERIFY2(took < 30000, qPrintable(QStringLiteral("the walk went on for %1 ms").arg(took)));
        // Fewer paths than curves shows that the walk really was cut short, and did not just
        // finish quickly on a fast machine.
        QVERIFY(pathCount(result) < curves);
    }

    void clippedLineWithoutFill()
    {
        // Unlike the line in clipPaths, this one does not say fill='none', so it would count as
        // filled with the default. A line has no area and cutting it as one would leave nothing;
        // it must come back as an outline.
        const SvgReadResult result = readMm(
            "<defs><clipPath id='c'><rect width='50' height='50'/></clipPath></defs>"
            "<g clip-path='url(#c)'><line x1='-10' y1='25' x2='90' y2='25' stroke='blue'/></g>");
        QCOMPARE(result.groups.size(), 1);
        QCOMPARE(result.groups.first().kind, int(SvgPathGroup::Outline));
        QVERIFY(near(result.groups.first().paths.first().boundingRect(), QRectF(0, 25, 50, 0)));
    }

    void cleanUpPaths_data()
    {
        QTest::addColumn<bool>("cleanup");
        QTest::addColumn<int>("paths");
        // With clean-up the two equal rectangles become one, the 0.01 mm speck goes, and the two
        // lines are joined across their gap of 0.05 mm, which leaves two paths.
        QTest::newRow("on") << true << 2;
        // Without it all five shapes come through as drawn, duplicates and speck included.
        QTest::newRow("off") << false << 5;
    }

    void cleanUpPaths()
    {
        QFETCH(bool, cleanup);
        QFETCH(int, paths);
        SvgReadOptions options;
        options.cleanup = cleanup;
        // Two identical rectangles, a speck, and two lines meeting end to end.
        const SvgReadResult result = readMm(
            "<rect width='5' height='5'/><rect width='5' height='5'/><rect x='50' width='0.01' height='0.01'/>"
            "<path d='M0 20 L10 20' fill='none' stroke='red'/><path d='M10.05 20 L20 20' fill='none' stroke='red'/>",
            options);
        QCOMPARE(pathCount(result), paths);
    }

    void groupKeys()
    {
        SvgReadOptions options;
        options.groupKeys = true;
        const QByteArray rect = "<rect width='1' height='1'/>";
        // All four rectangles look alike, so nothing but the group key can keep them apart.
        const SvgReadResult result = readMm("<g>" + rect + "<g>" + rect + "</g></g><g>" + rect + "</g>" + rect, options);
        QStringList keys;
        for (const SvgPathGroup &group : result.groups)
            keys << group.groupKey;
        // A key is the chain of enclosing groups, numbered through the whole document in the order
        // they open: the nested one is 2 and the next outer one 3, not 2 again. Shapes directly
        // under the root have an empty key.
        QCOMPARE(keys, (QStringList{"/1", "/1/2", "/3", ""}));
        // With the option off, shapes of the same look share one group no matter which element
        // they were nested in.
        QCOMPARE(readMm("<g>" + rect + "<g>" + rect + "</g></g>").groups.size(), 1);
    }

    void uses()
    {
        const SvgReadResult result = readMm(
            "<defs><rect id='r' width='2' height='2' transform='translate(1,0)'/>"
            "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='blue'/></symbol></defs>"
            "<use xlink:href='#r' x='10' y='10'/>"
            "<use href='#s' x='40' y='40' width='20' height='20'/>"
            "<use xlink:href='#missing'/><use xlink:href='other.svg#r'/>"
            "<defs><g id='self'><rect x='80' width='1' height='1' fill='green'/><use xlink:href='#self'/></g></defs>"
            "<use xlink:href='#self'/>");
        // The missing target and the one in another file give different messages. The group that
        // refers to itself gives none, as it is simply not entered again.
        QCOMPARE(result.warnings,
                 (QStringList{QStringLiteral("Some reused shapes point to definitions that are not in the file."),
                              QStringLiteral("References to other files (<use href=\"other.svg#r\">) are not followed.")}));
        QCOMPARE(result.groups.size(), 3);
        // The position on the use element and the transform on the definition add up: x is 10 + 1
        // = 11.
        QVERIFY(near(result.groups.at(0).paths.first().boundingRect(), QRectF(11, 10, 2, 2)));
        // The symbol's 10 units are fitted to the 20 x 20 given on the use element, a scale of 2,
        // and then moved to 40,40.
        QVERIFY(near(result.groups.at(1).paths.first().boundingRect(), QRectF(40, 40, 20, 20)));
        QCOMPARE(result.groups.at(2).paths.size(), 1); // the self-reference draws nothing more
    }

    void expandingReferencesAreBounded()
    {
        // Ten levels of tenfold references to empty groups: ten billion elements unbounded.
        QByteArray defs = "<defs><g id='l0'><g/></g>";
        // Each level refers ten times to the one below, so one use of the tenth level asks for
        // 10^10 copies of the innermost group.
        for (int level = 1; level <= 10; ++level) {
            defs += QStringLiteral("<g id='l%1'>").arg(level).toLatin1();
            for (int i = 0; i < 10; ++i)
                defs += QStringLiteral("<use xlink:href='#l%1'/>").arg(level - 1).toLatin1();
            defs += "</g>";
        }
        defs += "</defs>";
        QElapsedTimer timer;
        timer.start();
        const SvgReadResult result = readMm(defs + "<rect width='3' height='3'/><use xlink:href='#l10'/>"
                                                   "<rect x='5' width='3' height='3'/>");
        QVERIFY2(timer.elapsed() < 120000, "bounded expansion must finish");
        QCOMPARE(result.error, QString());
        // The bound must be reported once, not for each copy that was cut off.
        QCOMPARE(result.warnings.size(), 1);
        QVERIFY(result.warnings.first().contains(QLatin1String("reused too often")));
        QCOMPARE(pathCount(result), 2); // what lies outside the expansion is kept

        // Expansions below the bound draw every copy.
        QByteArray small = "<defs><rect id='k0' width='1' height='1'/>";
        // Three levels of four references give 4 * 4 * 4 = 64 copies. The offsets add up to just
        // ten different positions, so many copies lie on top of each other and still count one by
        // one.
        for (int level = 1; level <= 3; ++level) {
            small += QStringLiteral("<g id='k%1'>").arg(level).toLatin1();
            for (int i = 0; i < 4; ++i)
                small += QStringLiteral("<use xlink:href='#k%1' x='%2'/>").arg(level - 1).arg(i * 2).toLatin1();
            small += "</g>";
        }
        const SvgReadResult copies = readMm(small + "</defs><use xlink:href='#k3'/>");
        QCOMPARE(copies.warnings, QStringList());
        QCOMPARE(pathCount(copies), 64);
    }

    void gradientRuns()
    {
        SvgReadOptions options;
        options.mergeGradients = true;
        const SvgReadResult merged = readMm(gradientSteps(400), options);
        // The whole run of 400 pieces counts as one gradient and comes back as one path.
        QCOMPARE(merged.gradientsSimplified, 1);
        QCOMPARE(merged.gradientPieces, 400);
        QCOMPARE(merged.groups.size(), 1);
        QCOMPARE(merged.groups.first().kind, int(SvgPathGroup::Gradient));
        QCOMPARE(merged.groups.first().paths.size(), 1);
        // The merged shape takes the layer colour nearest to the middle of the ramp from red to
        // yellow, where green is about halfway at 127.
        QCOMPARE(merged.groups.first().colour, layerColor(nearestLayerIndex(QColor(255, 127, 0))));
        // The pieces reach from 10 to 10 + 39.9 + 2 = 51.9, hence a width of 41.9. The tolerance
        // leaves room for the small inaccuracy of uniting so many outlines.
        QVERIFY(near(merged.groups.first().paths.first().boundingRect(), QRectF(10, 10, 41.9, 2), 0.006));
        QCOMPARE(merged.notes, QStringList{QStringLiteral("1 gradient(s) simplified: 400 small pieces became one shape each.")});
        // This counts the shapes in the file and not the merged result, so simplifying must not
        // lower it.
        QCOMPARE(merged.filledShapes, 400);

        options.gradientsByLayerColour = true;
        const SvgReadResult byLayer = readMm(gradientSteps(400), options);
        QVERIFY(byLayer.groups.size() > 1);
        // Starts below any valid layer index, so that the strict comparison in the loop also
        // accepts layer 0. Strictly rising indexes mean that each layer appears once and in
        // palette order.
        int previousLayer = -1;
        for (const SvgPathGroup &group : byLayer.groups) {
            QCOMPARE(group.kind, int(SvgPathGroup::Gradient));
            const int layer = nearestLayerIndex(group.colour);
            QVERIFY(layer > previousLayer);
            previousLayer = layer;
        }
        QCOMPARE(byLayer.notes, QStringList{QStringLiteral("1 gradient(s) simplified: 400 small pieces became one shape per layer colour.")});

        options.gradientsByLayerColour = false;
        // One piece fewer than 300 and nothing is merged: all 299 come back as separate shapes and
        // no note is written.
        const SvgReadResult shortRun = readMm(gradientSteps(299), options);
        QCOMPARE(shortRun.gradientsSimplified, 0);
        QCOMPARE(pathCount(shortRun), 299);
        QVERIFY(shortRun.notes.isEmpty());

        options.mergeGradients = false;
        QCOMPARE(readMm(gradientSteps(400), options).gradientsSimplified, 0);
    }

    void gradientGrouping()
    {
        SvgReadOptions options;
        options.mergeGradients = true;
        // 300 pieces 1.5 mm apart never overlap: all put back as they were.
        QByteArray apart;
        // Fifty columns and six rows of half-millimetre squares, 2 mm from start to start. There
        // are enough pieces of one colour to qualify as a run, so the missing overlap is the one
        // reason not to merge them.
        for (int i = 0; i < 300; ++i)
            apart += QStringLiteral("<rect x='%1' y='%2' width='0.5' height='0.5'/>").arg(i % 50 * 2.0).arg(i / 50 * 2.0).toLatin1();
        const SvgReadResult separate = readMm(apart, options);
        QCOMPARE(separate.gradientsSimplified, 0);
        QCOMPARE(pathCount(separate), 300);

        // A stroked shape in the middle splits the run into two short ones.
        const SvgReadResult split = readMm(gradientSteps(200) + "<line x2='5' stroke='blue'/>" + gradientSteps(200), options);
        // There are 400 pieces in all, but the line between them breaks the run, and neither half
        // of 200 reaches 300 by itself.
        QCOMPARE(split.gradientsSimplified, 0);

        // A colour jump of 1601 splits the group, 1600 does not.
        auto steps = [](int jumpBlue) {
            QByteArray body;
            // The first 150 squares are black and the other 150 have the colour under test, so the
            // document has exactly one colour jump, in the middle. The squares overlap, which
            // leaves colour as the only possible reason to split.
            for (int i = 0; i < 300; ++i)
                body += QStringLiteral("<rect x='%1' width='2' height='2' fill='#%2'/>")
                            .arg(i * 0.1).arg(i < 150 ? QStringLiteral("000000") : QStringLiteral("%1").arg(jumpBlue, 6, 16, QLatin1Char('0')))
                            .toLatin1();
            return body;
        };
        // 40^2 = 1600 in blue alone; 1601 needs a second channel: (40, 1) = 1601.
        QCOMPARE(readMm(steps(40), options).gradientsSimplified, 1);
        // The two halves have 150 pieces each and both are simplified, so the minimum of 300
        // applies to the whole run and not to the groups it is split into.
        QCOMPARE(readMm(steps(0x000128), options).gradientsSimplified, 2);

        // Pieces too small to keep an area vanish; the entries after them keep their kinds.
        const SvgReadResult vanished = readMm(gradientSteps(300, 0.001) + "<line x2='5' stroke='blue'/>", options);
        // The run still counts as simplified although none of its area is left. The blue line
        // behind it must keep its own kind and colour, which would fail if entries were removed
        // without moving their kinds along.
        QCOMPARE(vanished.gradientsSimplified, 1);
        QCOMPARE(vanished.groups.size(), 1);
        QCOMPARE(vanished.groups.first().kind, int(SvgPathGroup::Outline));
        QCOMPARE(vanished.groups.first().colour, QColor(Qt::blue));
    }

    void outlinesOnly()
    {
        SvgReadOptions options;
        options.outlinesOnly = true;
        const SvgReadResult result = readMm("<rect width='5' height='5'/><rect width='5' height='5' stroke='red'/>"
                                            "<text x='1' y='20'>A</text>", options);
        // The shapes are counted before the filled ones are dropped: 2 + 1 accounts for all three,
        // while a single path comes out.
        QCOMPARE(result.filledShapes, 2);
        QCOMPARE(result.outlinedShapes, 1);
        QCOMPARE(pathCount(result), 1);
    }

    void text()
    {
        const SvgReadResult result = readMm(
            "<text x='100' y='50' style='font-size:10px;font-family:DejaVu Sans' text-anchor='end'>AB</text>");
        QCOMPARE(result.groups.size(), 1);
        QCOMPARE(result.groups.first().kind, int(SvgPathGroup::Text));
        const QRectF box = result.groups.first().paths.first().boundingRect();
        // With the anchor at the end, the text finishes at x = 100. The few millimetres allowed on
        // the left cover the blank margin of the last letter.
        QVERIFY(box.right() <= 100.0 && box.right() > 97.0);
        // The baseline is at 50 and the size is 10, so the letters stand above it. The half
        // millimetre below allows for curves that dip slightly under the line.
        QVERIFY(box.bottom() <= 50.5 && box.top() > 41.0);
        QCOMPARE(result.warnings, QStringList{QStringLiteral("Text was converted to outlines with the fonts installed on this computer; check it against the original.")});

        // Inkscape writes every line as a tspan with a sodipodi attribute.
        const SvgReadResult inkscape = readSvgDocument(
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:sodipodi='http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd' "
            "width='100mm' height='100mm' viewBox='0 0 100 100'><text xml:space='preserve' x='10' y='20' "
            "style='font-size:8px'><tspan sodipodi:role='line' x='10' y='20'>Hi</tspan>"
            "<tspan sodipodi:role='line' x='10' y='40' dx='5'>there</tspan></text></svg>",
            SvgReadOptions());
        QCOMPARE(inkscape.groups.size(), 1);
        const QRectF lines = inkscape.groups.first().paths.first().boundingRect();
        // The left edge comes from the first line at x = 10; the second also starts at 10 but is
        // moved 5 to the right by its dx.
        QVERIFY(lines.left() >= 10.0 && lines.left() < 11.5);
        // The first line has its baseline at 20 and the second at 40. One box reaching from above
        // 15 to below 38 shows that both lines are there, each at its own height, within a single
        // path.
        QVERIFY(lines.bottom() > 38.0 && lines.top() < 15.0);
    }

    void blankSpanMovesText()
    {
        // Returns where the last letter ends, so a gap between the spans shows up as a larger
        // value. The callers must pass something visible, as the first group is taken without a
        // check.
        auto right = [](const QByteArray &spans) {
            const SvgReadResult result = readMm("<text x='0' y='20' font-family='DejaVu Sans' font-size='10'>" + spans + "</text>");
            return result.groups.first().paths.first().boundingRect().right();
        };
        const double together = right("<tspan>A</tspan><tspan>B</tspan>");
        const double apart = right("<tspan>A</tspan>\n<tspan> </tspan>\n<tspan>B</tspan>");
        // The blank span draws nothing but has to move the position on. The margin of 1 mm is well
        // clear of rounding at a font size of 10.
        QVERIFY(apart > together + 1.0);
    }

    void textRuns()
    {
        QPainterPath path;
        QFont font(QStringLiteral("DejaVu Sans"));
        // Anchor 2 sets the text to end at the given x, so the returned position is that same x
        // and the outline lies to its left.
        const double end = addSvgTextOutlineHelper(path, 100.0, font, 2);
        QCOMPARE(end, 100.0);
        QVERIFY(path.boundingRect().right() <= 100.0);
        QPainterPath second;
        // Anchor 0 starts at x and returns the position after the text, which is where a following
        // run has to begin.
        const double next = addSvgTextOutlineHelper(second, 0.0, font, 0);
        QVERIFY(next > 10.0);
        // An empty run leaves the position where it was, so empty spans do not shift what follows.
        QCOMPARE(addSvgTextOutlineHelper(second, 7.0, font, 0, QString()), 7.0);
    }

    void images()
    {
        const QByteArray png = TestSupport::pngBytes(3, 2).toBase64();
        // Base64 data wrapped over lines, as drawing programs write it.
        QByteArray wrapped = png;
        // A line break in an attribute reaches the program as a blank, so the base64 text has to
        // be decoded with blanks inside it.
        wrapped.insert(10, "\n  ");
        const SvgReadResult embedded = readSvgDocument(
            svgOpen + "width='96px' height='96px'><image xlink:href='data:image/png;base64," + wrapped + "'/>"
                      "<image x='10' y='10' width='30' height='10' preserveAspectRatio='none' href='data:image/png;base64,"
                      + png + "'/></svg>",
            SvgReadOptions());
        QCOMPARE(embedded.images.size(), 2);
        const SvgImage &first = embedded.images.first();
        QCOMPARE(first.image.size(), QSize(3, 2));
        QCOMPARE(first.label, QStringLiteral("embedded image"));
        // The transform leads from picture pixels to millimetres. With no size given, a picture
        // pixel is one user unit, so the far corner 3,2 lies at 3 and 2 pixels of 25.4 / 96 mm.
        QCOMPARE(first.transform.map(QPointF(3, 2)), QPointF(3 * 25.4 / 96, 2 * 25.4 / 96));
        // With preserveAspectRatio none, the 3 x 2 picture is stretched by 10 across and 5 down.
        // Its far corner lands at 10 + 30 = 40 and 10 + 10 = 20 pixels.
        QCOMPARE(embedded.images.at(1).transform.map(QPointF(3, 2)), QPointF(40 * 25.4 / 96, 20 * 25.4 / 96));

        QTemporaryDir folder;
        QVERIFY(TestSupport::writeFile(folder.filePath("pic ture.png"), TestSupport::pngBytes(4, 4)));
        SvgReadOptions options;
        options.baseFolder = folder.path();
        // The %20 in the link must be decoded before the file is looked for in the base folder.
        // The missing file is linked twice and yet named once in the warnings.
        const SvgReadResult linked = readMm(
            "<image xlink:href='pic%20ture.png' x='5'/><image xlink:href='missing.png'/><image xlink:href='missing.png' y='9'/>"
            "<image xlink:href='data:image/png,abc'/>", options);
        QCOMPARE(linked.images.size(), 1);
        QCOMPARE(linked.images.first().label, QStringLiteral("pic ture.png"));
        // Four pixels at one unit each, moved by x = 5, put the far corner at 9,4.
        QCOMPARE(linked.images.first().transform.map(QPointF(4, 4)), QPointF(9, 4));
        QCOMPARE(linked.warnings, (QStringList{QStringLiteral("Linked image not found or unreadable: missing.png"),
                                               QStringLiteral("An embedded image could not be decoded.")}));
    }

    // Qt's image reader follows the picture links of a linked SVG picture
    // again and again until the stack overflows when they come back.
    void selfLinkingPictures_data()
    {
        QTest::addColumn<QStringList>("files"); // name, then its picture link, pairwise
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("links itself") << QStringList{"self.svg", "self.svg"} << "self.svg" << true;
        // The $ is replaced by the temporary folder when the test runs, since its path is not
        // known while the rows are built.
        QTest::newRow("links itself by URL") << QStringList{"self.svg", "file://$/self.svg"} << "self.svg" << true;
        QTest::newRow("two link each other") << QStringList{"a.svg", "b.svg", "b.svg", "a.svg"} << "a.svg" << true;
        QTest::newRow("through a compressed one")
            << QStringList{"a.svg", "sub/b.svgz", "sub/b.svgz", "../a.svg"} << "a.svg" << true;
        QTest::newRow("chain of three")
            << QStringList{"a.svg", "b.svg", "b.svg", "sub/c%20d.svg", "sub/c d.svg", "dot.png"} << "a.svg" << false;
        // Builds 1.svg to 9.svg, each linking to the next. The last link names a file that is
        // never written, which ends the chain. Reading 1.svg meets the nested documents 2 to 9,
        // eight in all, the most that is allowed.
        QStringList nine;
        for (int i = 1; i <= 9; ++i)
            nine << QStringLiteral("%1.svg").arg(i) << QStringLiteral("%1.svg").arg(i + 1);
        QStringList ten = nine;
        // One more file makes nine nested documents. There is no loop here, so this row is refused
        // for its depth alone.
        ten << QStringLiteral("10.svg") << QStringLiteral("11.svg");
        QTest::newRow("eight nested documents") << nine << "1.svg" << false;
        QTest::newRow("nine nested documents") << ten << "1.svg" << true;
    }
    void selfLinkingPictures()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, read);
        QFETCH(bool, leftOut);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(TestSupport::writeFile(folder.filePath("dot.png"), TestSupport::pngBytes(2, 2)));
        // Takes the list two entries at a time, file name and then link; a left-over entry at the
        // end is ignored.
        for (int i = 0; i + 1 < files.size(); i += 2) {
            const QString link = QString(files.at(i + 1)).replace(QLatin1String("$"), folder.path());
            const QByteArray document = linkingDocument(link);
            const QString name = files.at(i);
            QVERIFY(TestSupport::writeFile(folder.filePath(name),
                                           name.endsWith(QLatin1String(".svgz")) ? TestSupport::gzipped(document) : document));
        }

        SvgReadOptions options;
        options.baseFolder = folder.path();
        // This finds the link of the document being read, for use in the expected warning. It
        // relies on that file being the first entry of its row, since a name may also occur as the
        // link of another.
        const QString firstLink = files.at(files.indexOf(read) + 1);
        // The reader gets the bytes and the base folder but not the document's own file name, so a
        // drawing that links to itself has to be recognised through its picture file.
        const SvgReadResult result =
            readSvgDocument(TestSupport::readFile(folder.filePath(read)), options);
        QCOMPARE(result.error, QString());
        // The document's own rectangle is drawn in every row. Shapes inside a linked picture do
        // not add to the count, because they arrive as part of an image.
        QCOMPARE(pathCount(result), 1);
        if (leftOut) {
            QVERIFY(result.images.isEmpty());
            const QString link = QString(firstLink).replace(QLatin1String("$"), folder.path());
            QCOMPARE(result.warnings,
                     QStringList{QStringLiteral("A linked SVG picture was left out because its own picture links "
                                                "loop back or nest more than 8 deep: ")
                                 + link});
        } else {
            QCOMPARE(result.warnings, QStringList());
            QCOMPARE(result.images.size(), 1);
            QVERIFY(!result.images.first().image.isNull());
        }
    }

    void clippedImages()
    {
        const QByteArray png = TestSupport::pngBytes(10, 10).toBase64();
        const QByteArray image = "<image width='10' height='10' xlink:href='data:image/png;base64," + png + "'";
        const SvgReadResult result = readMm(
            "<defs><clipPath id='c'><rect width='50' height='50'/></clipPath></defs><g clip-path='url(#c)'>"
            + image + " x='60' y='60'/>" + image + " x='45' y='0'/>" + image + " x='5' y='5'/></g>");
        // The clip covers 0 to 50. The picture at 60 is wholly outside and dropped, the one at 45
        // reaches to 55 and is imported whole, and the one at 5 lies inside.
        QCOMPARE(result.images.size(), 2);
        // The note is for the picture that crosses the clip edge. The one wholly inside loses
        // nothing and needs no remark.
        QCOMPARE(result.notes, QStringList{QStringLiteral("A clipped picture was imported whole; crop it on the canvas if needed.")});
    }

    void nestedViewports()
    {
        const SvgReadResult result = readMm(
            "<svg x='10' y='10' width='20' height='20' viewBox='0 0 10 10'><rect width='20' height='5'/></svg>"
            "<svg x='50' y='50' width='20' height='20' viewBox='0 0 10 10' overflow='visible'>"
            "<rect width='20' height='5' stroke='red'/></svg>"
            "<svg width='0' height='10'><rect width='5' height='5' stroke='blue'/></svg>");
        // The third viewport has a width of 0, so nothing in it is drawn and there is no blue
        // group.
        QCOMPARE(result.groups.size(), 2);
        // The viewBox of 10 in a width of 20 doubles the rectangle to 40 x 10, and the viewport
        // then cuts it at its own width of 20.
        QVERIFY(near(result.groups.at(0).paths.first().boundingRect(), QRectF(10, 10, 20, 10)));
        // The same doubling applies, but with overflow set to visible nothing is cut and the full
        // width of 40 remains.
        QVERIFY(near(result.groups.at(1).paths.first().boundingRect(), QRectF(50, 50, 40, 10)));
    }

private:
    // Declared under private without slots, so that Qt Test does not try to run it as a test.
    static double addSvgTextOutlineHelper(QPainterPath &path, double x, const QFont &font, int anchor,
                                          const QString &text = QStringLiteral("AB"));
};

#include "io/readers/SvgTextOutline.h"

// The body stands after the include because that header declares the function it calls. The third
// and sixth arguments are fixed at 0.0 and 10.0, so the tests vary the start, the font, the anchor
// and the text.
double TestSvgReader::addSvgTextOutlineHelper(QPainterPath &path, double x, const QFont &font, int anchor,
                                              const QString &text)
{
    return addSvgTextOutline(path, x, 0.0, font, text, 10.0, anchor);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included below it, where the class is already known.
INKVANE_TEST_MAIN(TestSvgReader)
#include "tst_svgreader.moc"
