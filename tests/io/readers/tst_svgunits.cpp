/*
 * Checks the routines that turn SVG text into lengths, transforms, element sizes, colours and font
 * settings. Functions ending in _data fill tables, and Qt Test calls the function of the same name
 * without the suffix once per row; the other tests use inputs written in place. One test builds
 * random style texts and compares the declaration walk in use with a plainer one kept here. Each
 * test makes its own attributes, fonts and class tables, so none depends on another having run.
 * Some rows record where two routines read the same text differently, such as exponents and em
 * units.
 */
#include "common/TestMain.h"
#include "io/readers/SvgAttributes.h"
#include "io/readers/SvgStyleSheet.h"
#include "io/readers/SvgUnits.h"
#include "SvgTestNodes.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamAttributes>

namespace {

// The declaration walk as it was, through Qt's searches and trimming: the
// walk by hand must give the same parts.
template<typename Visitor>
void formerStyleDeclarations(const QString &text, Visitor visit)
{
    // A part runs to the next semicolon and splits at its first colon, so "a:b:c" gives the name
    // "a" and the value "b:c", and "::" gives an empty name with the value ":". Parts without a
    // colon are passed over, and a visitor that returns true ends the walk.
    const int size = text.size();
    int start = 0;
    while (start < size) {
        int end = text.indexOf(QLatin1Char(';'), start);
        // The last declaration needs no semicolon. Taking the end of the text here puts the next
        // start at size + 1, which ends the loop.
        if (end < 0)
            end = size;
        // The parts are views into the text, so they are valid only while the caller's string
        // lives.
        const QStringRef part = text.midRef(start, end - start);
        start = end + 1;
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon >= 0 && visit(part.left(colon).trimmed(), part.mid(colon + 1).trimmed()))
            return;
    }
}

// Every name and value as read, with whether each was empty or null.
template<typename Walk>
QStringList declarationsOf(const QString &text, Walk walk)
{
    // Null and empty strings compare equal in Qt, so the names and values alone would not show a
    // difference between them. The four flags record it: for example, a name that is empty but not
    // null starts with "01".
    QStringList seen;
    walk(text, [&seen](const QStringRef &name, const QStringRef &value) {
        seen << name.toString() << value.toString()
             << QStringLiteral("%1%2%3%4")
                    .arg(name.isNull())
                    .arg(name.isEmpty())
                    .arg(value.toString().isNull())
                    .arg(value.isEmpty());
        return seen.size() > 60; // also stops part-way
    });
    return seen;
}

} // namespace

// Units, viewBox mapping, element sizes and the attribute and style routines.
class TestSvgUnits : public QObject
{
    Q_OBJECT

private slots:
    void styleDeclarationsReadAsBefore()
    {
        // Pieces of style texts: separators, ASCII and other white space, names
        // in other cases and with characters that fold to ASCII letters.
        const QStringList pieces = {
            QStringLiteral("fill"), QStringLiteral("FILL"), QStringLiteral("Stroke"), QStringLiteral("stroke-width"),
            QStringLiteral(":"), QStringLiteral(";"), QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\n"),
            QString(QChar(0x00a0)), QString(QChar(0x2003)), QStringLiteral("none"), QStringLiteral("#ff0000"),
            QStringLiteral("url(#a)"), QString(QChar(0x017f)) + QStringLiteral("troke"),
            QStringLiteral("mas") + QString(QChar(0x212a)), QStringLiteral("0.5"), QStringLiteral("::"),
            QStringLiteral(";;"), QStringLiteral("font-size"), QString(QChar(0x00e9)),
        };
        const QStringList names = {QStringLiteral("fill"),      QStringLiteral("stroke"),
                                   QStringLiteral("mask"),      QStringLiteral("font-size"),
                                   QStringLiteral("fill-rule"), QString(QChar(0x00e9))};
        // The fixed seed gives the same sequence of texts on every run, so a failing round can be
        // repeated.
        QRandomGenerator random(31);
        for (int round = 0; round < 20000; ++round) {
            QString text;
            // Between 0 and 13 pieces are joined, which lets the empty text occur too.
            const int count = int(random.bounded(14));
            for (int i = 0; i < count; ++i)
                text += pieces.at(int(random.bounded(pieces.size())));
            // A function template can't be passed by name to a deduced parameter, so the walk is
            // wrapped in a lambda whose own visitor type is left open.
            QCOMPARE(declarationsOf(text, [](const QString &t, auto visit) { visitStyleDeclarations(t, visit); }),
                     declarationsOf(text, [](const QString &t, auto visit) { formerStyleDeclarations(t, visit); }));
            // The visitor has to return a bool, and the QCOMPARE and QVERIFY macros leave a
            // function with a plain return, so they can't be used inside it. A mismatch is kept
            // here and checked after the walk; the slash in it makes sure that it is never empty,
            // even for an empty name.
            QString differs;
            formerStyleDeclarations(text, [&names, &differs](const QStringRef &name, const QStringRef &) {
                for (const QString &word : names) {
                    if (equalsPropertyName(name, word)
                        != (name.size() == word.size() && name.compare(word, Qt::CaseInsensitive) == 0))
                        differs = name + QLatin1Char('/') + word;
                }
                return false;
            });
            QVERIFY2(differs.isEmpty(), qPrintable(differs));
        }
        // The names that fold to ASCII match as Qt matches them.
        const QString longS = QString(QChar(0x017f)) + QStringLiteral("troke");
        QVERIFY(equalsPropertyName(QStringRef(&longS), QStringLiteral("stroke"))
                == (QStringRef(&longS).compare(QStringLiteral("stroke"), Qt::CaseInsensitive) == 0));
        const QString upper = QStringLiteral("FiLL-Rule");
        QVERIFY(equalsPropertyName(QStringRef(&upper), QStringLiteral("fill-rule")));
        // Only the last letter differs, so a comparison that looked at the length or the first
        // letters alone would fail here.
        QVERIFY(!equalsPropertyName(QStringRef(&upper), QStringLiteral("fill-rulf")));
    }

    void lengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("unit");
        // The unit is expected in lower case and the blanks around the text are ignored.
        QTest::newRow("blanks and upper case") << " 12.5PT " << true << 12.5 << "pt";
        // In rows that expect failure, the number and unit are only placeholders, because
        // lengths() doesn't compare them.
        QTest::newRow("percentage") << "50%" << false << 0.0 << "";
        QTest::newRow("trailing junk") << "12 px 3" << false << 0.0 << "";
        QTest::newRow("exponent") << "1e2mm" << true << 100.0 << "mm";
        QTest::newRow("leading point") << ".5in" << true << 0.5 << "in";
        // A missing unit is still a success and gives an empty unit, unlike the empty text below,
        // which fails.
        QTest::newRow("no unit") << "-3" << true << -3.0 << "";
        QTest::newRow("empty") << "" << false << 0.0 << "";
    }

    void lengths()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, number);
        QFETCH(QString, unit);
        double n = 0.0;
        QString u;
        QCOMPARE(parseSvgLength(text, &n, &u), ok);
        if (ok) {
            QCOMPARE(n, number);
            QCOMPARE(u, unit);
        }
    }

    void toMillimetres_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("ppi");
        QTest::addColumn<double>("mm");
        // At 96 pixels per inch, 96 pixels make one inch, which is 25.4 mm.
        QTest::newRow("pixels at 96") << 96.0 << "" << 96.0 << 25.4;
        // The same 96 pixels at 72 per inch make 96 * 25.4 / 72, about 33.87 mm.
        QTest::newRow("pixels at 72") << 96.0 << "" << 72.0 << 2438.4 / 72;
        // An em counts as one pixel whatever the font size: 25.4 / 96.
        QTest::newRow("em is pixels") << 1.0 << "em" << 96.0 << 0.26458333333333334;
        // Physical units ignore the pixel density: 2 cm stays 20 mm at 72, and 72 pt stays one
        // inch at 96.
        QTest::newRow("cm") << 2.0 << "cm" << 72.0 << 20.0;
        QTest::newRow("pt") << 72.0 << "pt" << 96.0 << 25.4;
        QTest::newRow("pc") << 1.0 << "pc" << 96.0 << 4.2333333333333325;
    }

    void toMillimetres()
    {
        QFETCH(double, number);
        QFETCH(QString, unit);
        QFETCH(double, ppi);
        QFETCH(double, mm);
        // The limit is absolute. QCOMPARE scales its allowance with the values, so at 25.4 it
        // would accept a larger difference than this.
        QVERIFY(qAbs(svgLengthToMm(number, unit, ppi) - mm) < 1e-12);
    }

    void viewBoxMapping_data()
    {
        QTest::addColumn<QRectF>("viewBox");
        QTest::addColumn<QRectF>("viewport");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QTransform>("expected");
        const QRectF wide(0, 0, 200, 100);
        const QRectF square(0, 0, 100, 100);
        // The smaller scale is used, min(100/200, 100/100) = 0.5. The drawing is then 50 high in a
        // viewport of 100, and half of the spare 50 gives the shift of 25.
        QTest::newRow("meet centres") << wide << square << "xMidYMid meet" << QTransform(0.5, 0, 0, 0.5, 0, 25);
        QTest::newRow("default meets") << wide << square << "" << QTransform(0.5, 0, 0, 0.5, 0, 25);
        // Each axis gets its own scale, 0.5 across and 1 down, so no space is left to align.
        QTest::newRow("none stretches") << wide << square << "none" << QTransform(0.5, 0, 0, 1, 0, 0);
        // Slice takes the larger scale, here 1, and the min alignment leaves the overflow on the
        // right.
        QTest::newRow("slice at min") << wide << square << "xMinYMin slice" << QTransform(1, 0, 0, 1, 0, 0);
        // The scale is 0.5, which leaves 50 spare across, and the max alignment puts all of it in
        // front. With neither meet nor slice given, the result is that of meet.
        QTest::newRow("max aligns end") << QRectF(0, 0, 100, 200) << square << "xMaxYMax"
                                        << QTransform(0.5, 0, 0, 0.5, 50, 0);
        // The shift is the viewport corner less the scaled viewBox corner: 5 - 10 * 0.5 = 0 and 5
        // - 20 * 0.5 = -5.
        QTest::newRow("offset viewBox") << QRectF(10, 20, 100, 100) << QRectF(5, 5, 50, 50) << "none"
                                        << QTransform(0.5, 0, 0, 0.5, 0, -5);
        // An empty viewBox gives no scale to divide by, so only the move to the viewport's corner
        // remains.
        QTest::newRow("empty viewBox moves") << QRectF() << QRectF(3, 4, 10, 10) << "none"
                                             << QTransform::fromTranslate(3, 4);
    }

    void viewBoxMapping()
    {
        QFETCH(QRectF, viewBox);
        QFETCH(QRectF, viewport);
        QFETCH(QString, aspect);
        QFETCH(QTransform, expected);
        QCOMPARE(viewBoxTransform(viewBox, viewport, aspect), expected);
    }

    void elementSize_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("viewBox");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<QString>("widthUnit");
        QTest::addColumn<QRectF>("box");
        // Marks an attribute that is to be left out altogether, which an empty text could not tell
        // apart from one present but empty.
        const QString none = QStringLiteral("<none>");
        // The percentage only says that the viewBox decides; its number isn't applied. The height
        // of 50% gives the full 150 pixels, 150 * 25.4 / 96 = 39.6875 mm, not half of that.
        QTest::newRow("percent to viewBox") << "100%" << "50%" << "0 0 300 150" << 79.375 << 39.6875
                                            << "px" << QRectF(0, 0, 300, 150);
        // With no viewBox to fall back on, the bare number comes back with "%" as its unit, so a
        // caller has to look at the unit before taking it for millimetres.
        QTest::newRow("percent without viewBox") << "50%" << none << none << 50.0 << 0.0 << "%" << QRectF();
        QTest::newRow("plain number is 96 ppi") << "96" << none << none << 25.4 << 0.0 << "px" << QRectF();
        // The number is taken as millimetres here, while svgLengthToMm() counts an em as a pixel.
        QTest::newRow("em as millimetres") << "2em" << none << none << 2.0 << 0.0 << "em" << QRectF();
        // The upper-case unit makes the width count as absent, so both sides come from the
        // viewBox: 96 pixels are 25.4 mm.
        QTest::newRow("upper-case unit not given") << "10MM" << none << "0 0 96 96" << 25.4 << 25.4 << "px"
                                                   << QRectF(0, 0, 96, 96);
        // parseSvgLength() accepts an exponent, but here the width counts as absent, and with no
        // viewBox the size is 0.
        QTest::newRow("exponent not given") << "1e1mm" << none << none << 0.0 << 0.0 << "px" << QRectF();
        // The box is reported as written, but the negative width gives a size of 0. The height
        // still comes from it: 20 * 25.4 / 96 mm.
        QTest::newRow("negative viewBox kept") << none << none << "0,0,-10,20" << 0.0 << 5.291666666666667
                                               << "px" << QRectF(0, 0, -10, 20);
        // A viewBox counts only with exactly four numbers; with three or five it is left at zeros.
        QTest::newRow("three numbers") << none << none << "0 0 10" << 0.0 << 0.0 << "px" << QRectF();
        QTest::newRow("five numbers") << none << none << "0 0 10 10 1" << 0.0 << 0.0 << "px" << QRectF();
        QTest::newRow("nothing") << none << none << none << 0.0 << 0.0 << "px" << QRectF();
        // Each side is converted by its own unit, while the unit reported is the one of the width.
        QTest::newRow("inches") << "2in" << "3cm" << none << 50.8 << 30.0 << "in" << QRectF();
    }

    void elementSize()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, viewBox);
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(QString, widthUnit);
        QFETCH(QRectF, box);
        QXmlStreamAttributes attributes;
        if (width != QLatin1String("<none>"))
            attributes.append(QStringLiteral("width"), width);
        if (height != QLatin1String("<none>"))
            attributes.append(QStringLiteral("height"), height);
        if (viewBox != QLatin1String("<none>"))
            attributes.append(QStringLiteral("viewBox"), viewBox);
        const SvgElementSize size = svgElementSizeMm(attributes);
        // Several rows expect 0.0, where the scaled allowance of QCOMPARE shrinks to nothing, so
        // the difference is held to a fixed limit.
        QVERIFY(qAbs(size.widthMm - widthMm) < 1e-12);
        QVERIFY(qAbs(size.heightMm - heightMm) < 1e-12);
        QCOMPARE(size.widthUnit, widthUnit);
        QCOMPARE(QRectF(size.viewBoxX, size.viewBoxY, size.viewBoxWidth, size.viewBoxHeight), box);
    }

    void attributeRoutines()
    {
        // The 7 passed below is the fallback, returned for a missing attribute and for one that
        // doesn't start with a number. A unit or percent sign after the number is dropped, so
        // "50%" reads as 50 and not as 0.5.
        const SvgNode node = svgTestNode("rect", {{"a", "-.5e1"}, {"b", "abc"}, {"c", "12px"}, {"d", "50%"}});
        QCOMPARE(svgNumberAttribute(node, "a", 7), -5.0);
        QCOMPARE(svgNumberAttribute(node, "b", 7), 7.0);
        QCOMPARE(svgNumberAttribute(node, "c", 7), 12.0);
        QCOMPARE(svgNumberAttribute(node, "d", 7), 50.0);
        QCOMPARE(svgNumberAttribute(node, "missing", 7), 7.0);

        QCOMPARE(svgUrlReference("url( '#clip1' )"), QStringLiteral("clip1"));
        QCOMPARE(svgUrlReference("url(#g)"), QStringLiteral("g"));
        // Only references within the same document give a name; one into another file gives an
        // empty text, as "none" does.
        QCOMPARE(svgUrlReference("url(other.svg#a)"), QString());
        QCOMPARE(svgUrlReference("none"), QString());

        QCOMPARE(svgHref(svgTestNode("use", {{"href", " #a "}})), QStringLiteral("#a"));
        // When both are present xlink:href is taken, even though href comes first in the list.
        QCOMPARE(svgHref(svgTestNode("use", {{"href", "#b"}, {"xlink:href", "#a"}})), QStringLiteral("#a"));
    }

    void colourComponents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // A percentage is a share of 255, so 40% gives 102. Plain numbers are rounded and then
        // held to 0 to 255.
        QTest::newRow("percent") << "100%" << 255;
        QTest::newRow("half up") << "128.5" << 129;
        QTest::newRow("negative") << "-3" << 0;
        QTest::newRow("too large") << "300" << 255;
        QTest::newRow("forty percent") << "40%" << 102;
    }

    void colourComponents()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // The whole match is handed over because the number in group 1 isn't enough: the percent
        // sign in group 2 decides how it is scaled.
        static const QRegularExpression pattern(QStringLiteral("([-+\\d.]+)(%?)"));
        QCOMPARE(svgColourComponent(pattern.match(text), 1), value);
    }

    void displayColours_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("stroke");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QColor>("colour");
        // An empty column means that displayColours() doesn't add the attribute at all.
        const QString none;
        QTest::newRow("percent rgb") << none << "rgb(100%, 0%, 0%)" << none << QColor(255, 0, 0);
        QTest::newRow("clamped rgb") << none << none << "rgb(300, -5, 10)" << QColor(255, 0, 10);
        QTest::newRow("rgba is opaque") << none << none << "rgba(0, 0, 255, 0.5)" << QColor(0, 0, 255);
        QTest::newRow("hex") << none << none << "#00ff00" << QColor(0, 255, 0);
        QTest::newRow("short hex") << none << none << "#f0f" << QColor(255, 0, 255);
        QTest::newRow("keyword") << none << none << "navy" << QColor(0, 0, 128);
        QTest::newRow("stroke before fill") << none << "red" << "blue" << QColor(255, 0, 0);
        // The style's none overrides the red attribute, so there is no stroke and the fill gives
        // the colour.
        QTest::newRow("a stroke the style takes away gives no colour") << "stroke:none" << "red" << "blue"
                                                                      << QColor(0, 0, 255);
        // A gradient has no single colour, so the search goes on to the stroke attribute. Unlike
        // none, it doesn't pass the choice to the fill.
        QTest::newRow("a gradient stroke leaves it to the attribute") << "stroke:url(#g)" << "red" << "blue"
                                                                     << QColor(255, 0, 0);
        QTest::newRow("style over attribute") << "fill:#010203" << none << "blue" << QColor(1, 2, 3);
        // QColor(9, 9, 9) is the inherited colour handed in by the test. No row names it as a
        // colour of its own, so getting it back shows that the fallback was used.
        QTest::newRow("url falls back to inherited") << none << none << "url(#grad)" << QColor(9, 9, 9);
        QTest::newRow("currentColor inherited") << none << "currentColor" << "inherit" << QColor(9, 9, 9);
    }

    void displayColours()
    {
        QFETCH(QString, style);
        QFETCH(QString, stroke);
        QFETCH(QString, fill);
        QFETCH(QColor, colour);
        QXmlStreamAttributes attributes;
        if (!style.isEmpty())
            attributes.append(QStringLiteral("style"), style);
        if (!stroke.isEmpty())
            attributes.append(QStringLiteral("stroke"), stroke);
        if (!fill.isEmpty())
            attributes.append(QStringLiteral("fill"), fill);
        QCOMPARE(displayColour(attributes, QColor(9, 9, 9), {}), colour);
    }

    void styleSheets()
    {
        // The class .a has two rules, so the later fill must replace the earlier one. The .hide
        // rule writes its property in capitals with a blank before the colon and must still be
        // found as "display".
        const QByteArray document = "<svg xmlns='http://www.w3.org/2000/svg'><style>"
                                    "<![CDATA[ .a { fill:#ff0000 } .b{fill:#0000ff} .a{fill:#00ff00;stroke:red}"
                                    " rect, .shown { font: x; display: block; color: none }"
                                    " .hide { font: x; DISPLAY : none }"
                                    " .fnt0 {font-size:14.5px} ]]></style></svg>";
        QHash<QString, QString> classStyles;
        double fontSize = -1;
        scanStyleSheets(document, classStyles, fontSize);
        QCOMPARE(fontSize, 14.5);
        QCOMPARE(styleDeclaration(classStyles.value("hide"), "display"), QStringLiteral("none"));
        QCOMPARE(styleDeclaration(classStyles.value("a"), "fill"), QStringLiteral("#00ff00"));

        QXmlStreamAttributes both;
        // Two blanks stand between the names, and the class list must still split into a and b.
        // The fill expected is that of b, named last in the attribute, although the sheet's last
        // rule for .a stands after .b. The stroke, which only .a sets, comes through.
        both.append(QStringLiteral("class"), QStringLiteral("a  b"));
        QCOMPARE(styleDeclaration(classStyleText(both, classStyles), "FILL"), QStringLiteral("#0000ff"));
        QCOMPARE(styleDeclaration(classStyleText(both, classStyles), "stroke"), QStringLiteral("red"));

        // The blanks around name and value are dropped, and the lone "x" without a colon does no
        // harm.
        QCOMPARE(styleDeclaration("fill:;stroke : blue ; x", "stroke"), QStringLiteral("blue"));
        QCOMPARE(styleDeclaration("fill:;stroke:blue", "fill"), QString());
    }

    // The text font size a style sheet gives: the first text font rule
    // with a font-size declaration, named whole, and its last such.
    void defaultFontSize_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<double>("size");
        QTest::newRow("plain") << QByteArray(".fnt0 {font-weight:bold;font-size:14.5px}") << 14.5;
        // The vendor name ends in "font-size", so a plain search for that word would find 40
        // instead of 12.
        QTest::newRow("vendor size first") << QByteArray(".fnt0 {-x-font-size:40;font-size:12}") << 12.0;
        // "large" is no number, so the last size that can be read is 12.
        QTest::newRow("the last of two") << QByteArray(".fnt0 {font-size:10;font-size:12;font-size:large}") << 12.0;
        QTest::newRow("vendor size last") << QByteArray(".fnt0 {font-size:12;-x-font-size:40}") << 12.0;
        // The result is the -1 that defaultFontSize() sets beforehand: without a matching property
        // the caller's value is left alone.
        QTest::newRow("vendor size only") << QByteArray(".fnt0 {-x-font-size:40}") << -1.0;
        QTest::newRow("blanks and capitals") << QByteArray(".fnt0 {Font-Size : 9pt}") << 9.0;
        // A rule without a size doesn't end the search, so the second one supplies 11.
        QTest::newRow("a later rule gives it") << QByteArray(".fnt0 {fill:#000} .fnt0 {font-size:11}") << 11.0;
    }

    void defaultFontSize()
    {
        QFETCH(QByteArray, rules);
        QFETCH(double, size);
        QHash<QString, QString> classStyles;
        double fontSize = -1;
        scanStyleSheets("<svg xmlns='http://www.w3.org/2000/svg'><style>" + rules + "</style></svg>", classStyles,
                        fontSize);
        QCOMPARE(fontSize, size);
    }

    void fontRoutines()
    {
        QFont font;
        // The first family of the list is taken without its quotes, and the property name and the
        // weight match in any case.
        applySvgFontStyle(font, QStringLiteral("font-size:3px;font-family: 'DejaVu Sans', Arial;FONT-WEIGHT:BOLD"));
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(font.bold());
        QVERIFY(!font.italic());
        // The second argument is what comes back when the style holds no size, as in the next
        // line.
        QCOMPARE(svgFontSizeFromStyle("x;font-size: 9.5pt", 1), 9.5);
        QCOMPARE(svgFontSizeFromStyle("font-weight:bold", 4), 4.0);

        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("text-anchor"), QStringLiteral(" middle "));
        // The result is 1 for middle and 2 for end. The style goes before the attribute, and a
        // word that isn't known, such as "center", gives the last argument back.
        QCOMPARE(svgTextAnchor(QString(), attributes, 0), 1);
        QCOMPARE(svgTextAnchor("text-anchor:end", attributes, 0), 2);
        QCOMPARE(svgTextAnchor("text-anchor:center", {}, 2), 2);
    }

    // The text's font properties are read by whole property name, as every
    // other style property is.
    void fontPropertiesByName_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("anchor");
        // The size of 7.0 and the anchor of 0 are the fallbacks passed by fontPropertiesByName(),
        // so these rows expect none of the look-alike names to be taken.
        QTest::newRow("vendor names") << "-x-font-weight:bold;-x-font-style:italic;-x-font-size:40;-x-text-anchor:end"
                                      << false << false << 7.0 << 0;
        QTest::newRow("longer names") << "line-font-size:30;x-text-anchor:middle;my-font-weight:700" << false << false
                                      << 7.0 << 0;
        QTest::newRow("blanks and capitals")
            << "Font-Weight : BOLD; font-style :\titalic; FONT-SIZE : 20px ;Text-Anchor : middle" << true << true
            << 20.0 << 1;
        QTest::newRow("vendor first, then the property")
            << "-x-font-size:40;font-size:8.5pt;-x-text-anchor:start;text-anchor:end" << false << false << 8.5 << 2;
        // A weight of 700 counts as bold, and the normal before it doesn't settle the matter.
        QTest::newRow("any weight that says bold") << "font-weight:normal;font-weight:700" << true << false << 7.0
                                                   << 0;
        // "large" is skipped as it isn't a number, and "9." with nothing after the point still
        // reads as 9.
        QTest::newRow("first size that is a number") << "font-size:large;font-size:9." << false << false << 9.0
                                                     << 0;
    }

    void fontPropertiesByName()
    {
        QFETCH(QString, style);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(double, size);
        QFETCH(int, anchor);
        QFont font;
        // Both flags are set first, so that the result depends on the style alone and not on the
        // application's default font.
        font.setBold(false);
        font.setItalic(false);
        applySvgFontStyle(font, style);
        QCOMPARE(font.bold(), bold);
        QCOMPARE(font.italic(), italic);
        QCOMPARE(svgFontSizeFromStyle(style, 7.0), size);
        QCOMPARE(svgTextAnchor(style, {}, 0), anchor);
    }
};

// The class has Q_OBJECT and is defined in a source file, so the moc output is included below,
// after the definition it needs.
INKVANE_TEST_MAIN(TestSvgUnits)
#include "tst_svgunits.moc"
