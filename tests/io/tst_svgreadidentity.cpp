/*
 * Turns SVG documents into plain text reports of what the reader returns, and checks those reports
 * for equality. Inputs are real files, drawings from a seeded generator and a few malformed
 * documents; each is read once per option set and the reports are joined under headings. One test
 * compares the joined text with a file stored under the input's name, or writes that file when
 * asked to by an environment variable. The other compares two reads of nearly the same large
 * drawing with each other and needs no stored file. Both report the first differing line.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "io/readers/SvgReader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

// Every output of the SVG reader, for real files and seeded random drawings
// under several option sets, compared with recorded outputs written out
// exactly: a faster reader must give the very same groups, paths, pictures
// and messages. INKVANE_WRITE_SVG_OUTPUTS=1 records them afresh.
namespace {

// Serves twice: as the source of the real input files, and as the base folder in every option set,
// random drawings included.
QString realFolder()
{
    return QStringLiteral(INKVANE_TEST_DATA_DIR "/../readers/data/real");
}

QString recordFolder()
{
    return QStringLiteral(INKVANE_TEST_DATA_DIR "/svgoutputs");
}

QString exact(double value)
{
    return QString::asprintf("%a", value);
}

// ------------------------------------------------------------ option sets

struct OptionSet
{
    // Becomes the heading of this set's section in the stored text, so renaming a set makes the
    // stored files out of date.
    const char *name;
    SvgReadOptions options;
};

// The order of the sets is the order of sections in the stored text. Adding, removing or moving
// one therefore calls for recording every file again.
QVector<OptionSet> optionSets()
{
    QVector<OptionSet> sets;
    // The six flags are positional and easy to swap: cleanup, clipToPage, outlinesOnly,
    // mergeGradients, gradientsByLayerColour, groupKeys. "page groups", for example, passes true
    // in second and last place, so it sets clipToPage and groupKeys.
    auto add = [&sets](const char *name, double ppi, bool cleanup, bool clipToPage, bool outlinesOnly,
                       bool mergeGradients, bool byLayer, bool groupKeys) {
        SvgReadOptions options;
        options.pixelsPerInch = ppi;
        options.cleanup = cleanup;
        options.clipToPage = clipToPage;
        options.outlinesOnly = outlinesOnly;
        options.mergeGradients = mergeGradients;
        options.gradientsByLayerColour = byLayer;
        options.groupKeys = groupKeys;
        options.baseFolder = realFolder();
        sets.append({name, options});
    };
    add("plain", 96.0, false, false, false, false, false, false);
    add("cleanup", 96.0, true, false, false, false, false, false);
    add("page groups", 96.0, false, true, false, false, false, true);
    add("outlines", 96.0, false, false, true, false, false, false);
    add("gradients", 96.0, false, false, false, true, false, false);
    add("layer gradients", 96.0, false, false, false, true, true, true);
    add("72 cleanup page", 72.0, true, true, false, false, false, false);
    add("everything 90", 90.0, true, true, true, true, true, true);
    return sets;
}

// ------------------------------------------------------------ output text

QString describe(const SvgReadResult &result)
{
    // Lines follow the order in which the reader lists its results, so the same warnings, groups
    // or paths in another order count as a difference.
    QString out;
    out += QStringLiteral("error %1\n").arg(result.error);
    out += QStringLiteral("size %1 %2\n").arg(exact(result.widthMm), exact(result.heightMm));
    out += QStringLiteral("counts %1 %2 %3 %4 %5\n")
               .arg(int(result.usesEffects))
               .arg(result.outlinedShapes)
               .arg(result.filledShapes)
               .arg(result.gradientsSimplified)
               .arg(result.gradientPieces);
    for (const QString &warning : result.warnings)
        out += QStringLiteral("warning %1\n").arg(warning);
    for (const QString &note : result.notes)
        out += QStringLiteral("note %1\n").arg(note);
    for (const SvgImage &image : result.images) {
        // Converting to one format first makes the digest depend on the pixels, not on the format
        // the reader happened to keep. At four bytes a pixel the rows have no padding, so no stray
        // bytes enter the hash.
        const QImage converted = image.image.convertToFormat(QImage::Format_ARGB32);
        const QByteArray bits(reinterpret_cast<const char *>(converted.constBits()), int(converted.sizeInBytes()));
        const QTransform &t = image.transform;
        out += QStringLiteral("image %1 %2x%3 %4 | %5 %6 %7 %8 %9 %10 %11 %12 %13\n")
                   .arg(image.label)
                   .arg(image.image.width())
                   .arg(image.image.height())
                   .arg(QString::fromLatin1(QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex()))
                   .arg(exact(t.m11()), exact(t.m12()), exact(t.m13()), exact(t.m21()), exact(t.m22()),
                        exact(t.m23()), exact(t.m31()), exact(t.m32()), exact(t.m33()));
    }
    for (const SvgPathGroup &group : result.groups) {
        // The validity flag stands beside the colour because an invalid colour is printed as
        // 00000000, which a valid, fully transparent black would also give. The flag tells the two
        // apart.
        out += QStringLiteral("group %1 %2 %3 \"%4\" %5\n")
                   .arg(group.kind)
                   .arg(int(group.colour.isValid()))
                   .arg(group.colour.isValid() ? group.colour.rgba() : 0u, 8, 16, QLatin1Char('0'))
                   .arg(group.groupKey)
                   .arg(group.paths.size());
        for (const QPainterPath &path : group.paths) {
            out += QStringLiteral("path %1 %2\n").arg(int(path.fillRule())).arg(path.elementCount());
            for (int i = 0; i < path.elementCount(); ++i) {
                // A cubic curve takes up three elements, one of type 2 followed by two of type 3,
                // so the count on the path line is of elements, not of segments.
                const QPainterPath::Element e = path.elementAt(i);
                out += QString::number(int(e.type)) + QLatin1Char(' ') + exact(e.x) + QLatin1Char(' ') + exact(e.y)
                    + QLatin1Char('\n');
            }
        }
    }
    return out;
}

// ------------------------------------------------------------ random drawings

class DrawingGenerator
{
public:
    // All choices come from the one generator seeded here. Adding, removing or reordering a draw
    // shifts the choices after it, so the stored files for the random drawings then have to be
    // recorded again.
    DrawingGenerator(quint32 seed, bool references)
        : random(seed)
        , references(references)
    {
    }

    // A drawing of a few elements, or of as many as asked for, with runs of
    // small filled paths among them.
    QByteArray document(int elements = -1)
    {
        // The prefixes must be declared here because later elements use xlink, inkscape and
        // sodipodi names; a namespace-aware parser stops with an error at an undeclared prefix.
        QByteArray svg = "<?xml version='1.0' encoding='UTF-8'?>\n"
                         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                         "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' "
                         "xmlns:sodipodi='http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd'";
        const char *units[] = {"mm", "in", "px", "pt", "", "cm", "%"};
        if (chance(80))
            svg += " width='" + number(10, 300) + units[pick(7)] + "'";
        if (chance(80))
            svg += " height='" + number(10, 300) + units[pick(7)] + "'";
        // Width, height and viewBox are drawn independently, so drawings turn up with all of them,
        // some or none, and with a viewBox whose proportions don't match the page.
        if (chance(75))
            svg += " viewBox='" + number(-20, 20) + ' ' + number(-20, 20) + ' ' + number(1, 400) + ' '
                + number(1, 400) + "'";
        if (chance(20)) {
            const char *aspects[] = {"none", "xMidYMid meet", "xMinYMax slice", "xMaxYMin"};
            svg += QByteArray(" preserveAspectRatio='") + aspects[pick(4)] + "'";
        }
        svg += ">\n";
        // Class a is set by two separate rules, the second adding only fill-rule, so rules for one
        // class have to be combined. When the sheet is left out, the class names that paint()
        // writes match nothing.
        if (chance(40)) {
            svg += "<style>.a{fill:#2040c0;stroke:none} .b { stroke: rgb(10%, 50%, 90%); fill: none }"
                   " .h{display:none} .v{visibility:hidden} .fnt0 {font-size:14px} .a{fill-rule:evenodd}</style>\n";
        }
        if (references)
            svg += definitions();
        if (chance(15))
            svg += "<sodipodi:namedview id='nv'/><metadata><title>t</title></metadata>\n";
        // Gives 3 to 14 top-level elements when no number is asked for; any negative argument
        // means the same as the default.
        const int count = elements < 0 ? 3 + pick(12) : elements;
        for (int i = 0; i < count; ++i) {
            svg += element(0);
            // Fires at i = 999, 1999 and so on. A drawing of 3000 elements gets three runs, while
            // the default of at most 14 gets none here.
            if (i % 1000 == 999)
                svg += gradientRun(true);
        }
        if (chance(20))
            svg += gradientRun();
        // Placed after the elements so that a use of #late0 points forward to something not yet
        // read. The id is late0 in only one of three cases; otherwise such a use finds no target.
        if (references && chance(50))
            svg += "<defs><path id='late" + QByteArray::number(pick(3)) + "' d='M0,0 L5,5 L0,9 Z' fill='green'/></defs>\n";
        svg += "</svg>\n";
        return svg;
    }

private:
    // Draws 0 to 99, so chance(0) never holds and chance(100) always does.
    bool chance(int percent) { return int(random.bounded(100)) < percent; }
    // Gives 0 to count - 1. Callers pass the length of the array they index as a literal, so the
    // two must be changed together.
    int pick(int count) { return int(random.bounded(count)); }

    QByteArray number(int low, int high)
    {
        // The cast selects the overload of bounded() that returns fractions; with whole bounds the
        // results would be whole numbers too.
        const double value = low + random.bounded(double(high - low));
        switch (pick(4)) {
        case 0:
            // Cuts towards zero, so -0.7 becomes 0. This makes zero sizes turn up in ranges that
            // begin at or just below zero.
            return QByteArray::number(int(value));
        case 1:
            return QByteArray::number(value, 'f', 2);
        case 2:
            // Seventeen significant digits are enough to give back the same double when parsed,
            // and they yield long numbers such as 0.10000000000000001.
            return QByteArray::number(value, 'g', 17);
        default:
            return QByteArray::number(value, 'f', 4);
        }
    }

    QByteArray colour()
    {
        const char *named[] = {"red", "blue", "black", "none", "currentColor", "#abc", "#00ff7f", "bogus",
                               "rgb(10,200,30)", "rgb(50%,20%,100%)", "RED", "url(#grad)", "url(#pat)", "#FFF"};
        int n = pick(14);
        // Entries 11 and 12 are the two url() paints. Without references they turn into red,
        // because definitions() is then left out and the drawing must not point at a gradient or
        // pattern.
        if (!references && n >= 11 && n <= 12)
            n = 0;
        // The sum runs from 0x100000 to 0xfffffe, so it always has six hex digits and needs no
        // padding.
        if (chance(30))
            return "#" + QByteArray::number(0x100000 + random.bounded(0xefffff), 16);
        return named[n];
    }

    QByteArray transform()
    {
        switch (pick(7)) {
        case 0:
            return "translate(" + number(-50, 50) + ',' + number(-50, 50) + ")";
        case 1:
            return "scale(" + number(1, 3) + ")";
        case 2:
            return "rotate(" + number(-180, 180) + ' ' + number(0, 50) + ' ' + number(0, 50) + ")";
        case 3:
            return "matrix(" + number(-2, 2) + ' ' + number(-1, 1) + ' ' + number(-1, 1) + ' ' + number(-2, 2) + ' '
                + number(-20, 20) + ' ' + number(-20, 20) + ")";
        case 4:
            return "skewX(" + number(-30, 30) + ")";
        case 5:
            return "translate(" + number(0, 9) + ") scale(" + number(1, 2) + ',' + number(1, 2) + ")";
        default:
            return "translate(" + number(-5, 5) + ' ' + number(-5, 5) + ")";
        }
    }

    // Returns attributes with a leading space, or nothing, ready to be put behind a tag name or
    // another attribute. It must not write the same attribute twice, since that would make the XML
    // ill-formed.
    QByteArray paint()
    {
        QByteArray out;
        switch (pick(6)) {
        case 0:
            out += " style='fill:" + colour() + ";stroke:" + colour() + ";stroke-width:0.2'";
            break;
        case 1:
            out += " fill='" + colour() + "' stroke='" + colour() + "'";
            break;
        case 2:
            out += " style='stroke:" + colour() + "' fill='" + colour() + "'";
            break;
        case 3:
            // The capital FILL and the loose spaces test how forgiving the style parser is about
            // case and blanks.
            out += " style='FILL: " + colour() + " ; fill-rule:evenodd; font-size:" + number(5, 30) + "pt'";
            break;
        case 4:
            break;
        default:
            out += " stroke='" + colour() + "'";
            break;
        }
        if (chance(15))
            out += QByteArray(" class='") + (chance(50) ? "a" : "b") + (chance(20) ? " h" : "") + (chance(10) ? " v" : "")
                + "'";
        if (chance(8))
            out += " display='none'";
        if (chance(5))
            out += " visibility='hidden'";
        // Some of the cases above have already written a style attribute, and a second one would
        // break the document, hence the check.
        if (chance(5) && !out.contains(" style="))
            out += " style='opacity:0'";
        if (chance(5))
            out += " opacity='0.0'";
        if (chance(10))
            out += " fill-rule='evenodd'";
        // Only clip0 and clip1 are defined in every drawing with references; clip2 is there half
        // the time, so some of these point at nothing.
        if (references && chance(12))
            out += " clip-path='url(#clip" + QByteArray::number(pick(3)) + ")'";
        // Mask, filter and marker are written whether or not references are on. No generated
        // element has the ids m, f or arrow.
        if (chance(3))
            out += " mask='url(#m)'";
        if (chance(3))
            out += " filter='url(#f)'";
        if (chance(3))
            out += " marker-end='url(#arrow)'";
        if (chance(15))
            out += " transform='" + transform() + "'";
        // Ids are drawn from 1000 values without a check for repeats, so two elements may share
        // one. No generated use refers to them.
        if (chance(20))
            out += " id='e" + QByteArray::number(pick(1000)) + "'";
        return out;
    }

    QByteArray pathData()
    {
        QByteArray d = chance(50) ? "M" : "m";
        d += number(0, 100) + ',' + number(0, 100);
        const int segments = 1 + pick(8);
        const char *commands = "LlHhVvCcSsQqTtAaZzM";
        for (int s = 0; s < segments; ++s) {
            const char c = commands[pick(19)];
            d += ' ';
            d += c;
            // Two numbers suit L, T and M in either case; the switch below changes the count for
            // the other commands.
            int args = 2;
            switch (c) {
            case 'H': case 'h': case 'V': case 'v': args = 1; break;
            case 'C': case 'c': args = 6; break;
            case 'S': case 's': case 'Q': case 'q': args = 4; break;
            case 'A': case 'a':
                // Writes the first five arc values here, because the two flags must be 0 or 1 and
                // not arbitrary numbers. The loop below then adds the end point.
                d += number(1, 40) + ' ' + number(1, 40) + ' ' + number(0, 90) + ' ' + QByteArray::number(pick(2))
                    + ' ' + QByteArray::number(pick(2)) + ' ';
                args = 2;
                break;
            case 'Z': case 'z': args = 0; break;
            default: break;
            }
            // Doubling the numbers repeats the command without its letter: C with 12 numbers is
            // two curves. For an arc it gives 5 + 4 = 9 numbers, one whole arc and two left over.
            // Z stays at none.
            if (chance(10))
                args *= 2;
            for (int a = 0; a < args; ++a) {
                if (chance(3)) {
                    // Malformed, tiny, very long and overflowing numbers, to pin down where the
                    // path parser stops and what it keeps.
                    const char *odd[] = {"1e", "..5", "--3", "1.2.3", "-.5e-1", "7E+2", "0.00000000000000000123456",
                                         "12345678901234567890", "1e400", "."};
                    d += odd[pick(10)];
                } else {
                    d += number(-60, 120);
                }
                // Comma, space and nothing are equally likely. With nothing, a following minus
                // sign still separates two numbers, but 12.50 and 7.3 run together as 12.507.3.
                d += pick(3) == 0 ? "," : (pick(2) ? " " : "");
                // Keeps an unfinished number unfinished: without the space, "." followed by 5
                // would read as the valid .5.
                if (d.endsWith(".") || d.endsWith("e"))
                    d += ' ';
            }
        }
        return d;
    }

    // Attributes with a class unless they name their own.
    QByteArray withClass(const QByteArray &attributes, const char *name)
    {
        // An element may carry only one class attribute, so the one from paint() wins. The draw is
        // skipped in that case.
        if (attributes.contains(" class=") || !chance(5))
            return attributes;
        return attributes + " class='" + name + "'";
    }

    QByteArray shape()
    {
        // Paths take two of the eight cases, as do polylines and polygons together; the other four
        // shapes get one each.
        switch (pick(8)) {
        case 0:
            // Width can come out negative and height can be zero, so rectangles that should draw
            // nothing are covered along with mixed units.
            return "<rect x='" + number(0, 90) + "' y='" + number(0, 90) + "' width='" + number(-2, 60) + "mm' height='"
                + number(0, 60) + (chance(20) ? "%" : "") + "'" + (chance(30) ? " rx='" + number(0, 9) + "'" : "")
                + (chance(20) ? " ry='" + number(0, 9) + "'" : "") + withClass(paint(), "BoundingBox") + "/>\n";
        case 1:
            return "<circle cx='" + number(0, 90) + "' cy='" + number(0, 90) + "' r='" + number(-1, 30) + "'" + paint()
                + "/>\n";
        case 2:
            return "<ellipse cx='" + number(0, 90) + "' cy='" + number(0, 90) + "' rx='" + number(0, 30) + "' ry='"
                + number(0, 30) + "'" + paint() + "/>\n";
        case 3:
            return "<line x1='" + number(0, 90) + "' y1='" + number(0, 90) + "' x2='" + number(0, 90) + "' y2='"
                + number(0, 90) + "'" + paint() + "/>\n";
        case 4:
        case 5: {
            QByteArray points;
            const int n = 1 + pick(7);
            for (int i = 0; i < n; ++i)
                points += number(0, 90) + (chance(50) ? "," : " ") + number(0, 90) + ' ';
            // Leaves an odd number of coordinates, a last x without its y.
            if (chance(20))
                points += "7";
            return QByteArray(chance(50) ? "<polyline" : "<polygon") + " points='" + points + "'" + paint() + "/>\n";
        }
        default:
            return "<path d='" + pathData() + "'" + paint() + "/>\n";
        }
    }

    QByteArray element(int depth)
    {
        // From depth 4 on only plain shapes are drawn. That ends the recursion, since groups,
        // inner svg elements and the a and switch wrappers all call back with depth + 1.
        const int kind = pick(depth >= 4 ? 6 : 16);
        if (kind < 6)
            return shape();
        switch (kind) {
        case 6:
        case 7:
        case 8: {
            QByteArray g = "<g" + paint();
            if (chance(10))
                g += QByteArray(" inkscape:groupmode='layer' inkscape:label='") + (chance(50) ? "Guides" : "Layer 1") + "'";
            g += ">\n";
            const int n = 1 + pick(5);
            for (int i = 0; i < n; ++i)
                g += element(depth + 1);
            if (chance(20))
                g += "loose text";
            return g + "</g>\n";
        }
        case 9:
            if (references) {
                // Besides targets in definitions() the list has an id that is never defined, one
                // that may come later or not at all, and one in another file.
                const char *targets[] = {"#shape0", "#shape1", "#sym", "#late0", "#missing", "other.svg#x", "#grp",
                                         "#glyph1", "#nested"};
                return "<use xlink:href='" + QByteArray(targets[pick(9)]) + "' x='" + number(0, 20) + "' y='"
                    + number(0, 20) + "'" + (chance(30) ? " width='" + number(1, 50) + "'" : QByteArray()) + paint()
                    + "/>\n";
            }
            return shape();
        case 10: {
            // Width starts at -1 and height at 0, so an inner viewport can be empty or invalid,
            // while its viewBox is never smaller than 1 by 1.
            QByteArray s = "<svg x='" + number(0, 40) + "' y='" + number(0, 40) + "' width='" + number(-1, 60)
                + "' height='" + number(0, 60) + "' viewBox='0 0 " + number(1, 50) + ' ' + number(1, 50) + "'"
                + (chance(40) ? " overflow='visible'" : "") + ">\n";
            s += element(depth + 1) + element(depth + 1);
            return s + "</svg>\n";
        }
        case 11: {
            const QByteArray tag = chance(50) ? "a" : "switch";
            return "<" + tag + ">" + element(depth + 1) + "</" + tag + ">\n";
        }
        case 12:
            if (chance(30)) {
                // Kept in a variable because the text element must know whether a style is already
                // there. If so, the font size goes into an attribute of its own instead of a
                // second style.
                const QByteArray attributes = paint();
                return "<text x='" + number(0, 50) + "' y='" + number(10, 50) + "'" + attributes
                    + (attributes.contains(" style=") ? " font-size='9'" : " style='font-size:8px;font-family:DejaVu Sans'")
                    + ">Ab<tspan dx='2' sodipodi:role='line'>c</tspan></text>\n";
            }
            return shape();
        case 13:
            if (chance(40))
                return "<image x='" + number(0, 40) + "' y='" + number(0, 40) + "' width='" + number(1, 30)
                    + "' height='" + number(1, 30) + "' xlink:href='data:image/png;base64," + picture() + "'/>\n";
            return "<foreignObject><p>html</p></foreignObject>\n";
        case 14:
            return "<defs><rect id='hidden" + QByteArray::number(pick(4)) + "' width='4' height='4'/></defs>"
                + shape();
        default:
            return shape();
        }
    }

    QByteArray picture()
    {
        // Two to four pixels a side keeps the embedded picture short.
        QImage image(2 + pick(3), 2 + pick(3), QImage::Format_RGB32);
        image.fill(QColor(pick(255), pick(255), pick(255)));
        QByteArray bytes;
        // The buffer writes straight into bytes, so the PNG data is there once save() returns.
        // Base64 has no quote characters and can stand in the attribute as it is.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toBase64();
    }

    QByteArray definitions()
    {
        QByteArray defs = "<defs>\n";
        defs += "<path id='shape0' d='" + pathData() + "' stroke='red'/>\n";
        defs += "<rect id='shape1' width='" + number(1, 20) + "' height='" + number(1, 20) + "' fill='blue'/>\n";
        defs += "<symbol id='sym' viewBox='0 0 10 10' width='20' height='20'><circle cx='5' cy='5' r='4' stroke='black'/>"
                "</symbol>\n";
        // The group contains a use of itself, so the reader has to break the cycle for the test to
        // finish at all.
        defs += "<g id='grp' transform='" + transform() + "'><line x1='0' y1='0' x2='9' y2='9' stroke='olive'/>"
                "<use xlink:href='#grp'/></g>\n";
        defs += "<path id='glyph1' d='M0,0 L3,0 L3,3 Z'/>\n";
        defs += "<svg id='nested' viewBox='0 0 5 5' width='10' height='10'><rect width='4' height='4' stroke='teal'/></svg>\n";
        defs += "<linearGradient id='grad'><stop offset='0' stop-color='red'/></linearGradient>\n";
        defs += "<pattern id='pat' width='4' height='4'><rect width='2' height='2'/></pattern>\n";
        defs += "<clipPath id='clip0'><rect x='" + number(0, 30) + "' y='" + number(0, 30) + "' width='" + number(5, 60)
            + "' height='" + number(5, 60) + "'/></clipPath>\n";
        // With objectBoundingBox the numbers are fractions of the clipped shape: on one 40 wide,
        // cx = 0.5 lies 20 from its left edge.
        defs += "<clipPath id='clip1' clipPathUnits='objectBoundingBox'><circle cx='0.5' cy='0.5' r='0.4'/></clipPath>\n";
        defs += "</defs>\n";
        // Stands outside defs and takes one of its outlines through a use, so clipping has to
        // follow a reference as well.
        if (chance(50))
            defs += "<clipPath id='clip2' transform='" + transform() + "'><use xlink:href='#shape1'/>"
                    "<path d='M0,0 L40,0 L20,30 Z' clip-rule='evenodd'/></clipPath>\n";
        return defs;
    }

    // Many small overlapping filled pieces changing colour gently, as drawing
    // programs write a gradient they cannot express; as rectangles, or as
    // paths.
    QByteArray gradientRun(bool asPaths = false)
    {
        QByteArray run;
        // 280 to 399 rectangles, or 280 to 679 paths.
        const int n = 280 + pick(asPaths ? 400 : 120);
        int red = pick(200);
        for (int i = 0; i < n; ++i) {
            // Moves red by -2 to +2 a step and holds it within 0 to 255, so neighbouring pieces
            // differ only slightly.
            red = qBound(0, red + pick(5) - 2, 255);
            // Pieces are 0.5 wide but start 0.2 apart, so each overlaps the next two: the first
            // covers 0 to 0.5, and the others start at 0.2 and 0.4.
            const QByteArray x = QByteArray::number(i * 0.2);
            run += (asPaths ? "<path d='M" + x + ",10 h0.5 v20 h-0.5 z'"
                            : "<rect x='" + x + "' y='10' width='0.5' height='20'")
                + " fill='rgb(" + QByteArray::number(red) + ",80,90)'/>\n";
        }
        return run;
    }

    QRandomGenerator random;
    bool references;
};

QVector<QPair<QString, QByteArray>> inputs()
{
    // Names must be unique, as each one is both the test row's name and the name of its stored
    // file.
    QVector<QPair<QString, QByteArray>> list;
    const QDir folder(realFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        list.append({name, TestSupport::readFile(folder.filePath(name))});
    // Even seeds get references and odd ones don't, so there are twenty drawings of each kind.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        const bool references = seed % 2 == 0;
        list.append({QStringLiteral("random%1.svg").arg(seed), DrawingGenerator(seed, references).document()});
    }
    // Documents the reader refuses or reads only in part.
    list.append({QStringLiteral("broken.svg"), QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' "
                                                          "height='5' stroke='red'/><g></svg>")});
    list.append({QStringLiteral("notsvg.svg"), QByteArray("<html><rect width='5' height='5'/></html>")});
    list.append({QStringLiteral("tworoots.svg"),
                 QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5' stroke='red'/></svg>"
                            "<svg><rect width='6' height='6'/></svg>")});
    list.append({QStringLiteral("empty.svg"), QByteArray()});
    return list;
}

// The first line where two outputs differ, each under its label.
QString firstDifference(const QString &one, const char *oneLabel, const QString &other, const char *otherLabel)
{
    const QStringList a = one.split(QLatin1Char('\n'));
    const QStringList b = other.split(QLatin1Char('\n'));
    int line = 0;
    // Stops at the end of the shorter text, so when one text merely continues the other, the first
    // extra line is reported. value() then gives an empty string for the side that has run out.
    while (line < a.size() && line < b.size() && a.at(line) == b.at(line))
        ++line;
    return QStringLiteral("line %1: %2 \"%3\", %4 \"%5\"")
        .arg(line + 1)
        .arg(QLatin1String(oneLabel), a.value(line), QLatin1String(otherLabel), b.value(line));
}

} // namespace

// Q_OBJECT in a .cpp file is why the moc output is included at the end.
class TestSvgReadIdentity : public QObject
{
    Q_OBJECT

private slots:
    void sameOutputs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("document");
        for (const auto &input : inputs())
            QTest::newRow(qPrintable(input.first)) << input.first << input.second;
    }

    void sameOutputs()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, document);

        QString text;
        for (const OptionSet &set : optionSets()) {
            text += QStringLiteral("== %1\n").arg(QLatin1String(set.name));
            text += describe(readSvgDocument(document, set.options));
        }

        const QString recordPath = recordFolder() + QLatin1Char('/') + name + QStringLiteral(".txt");
        // Recording returns before any comparison, so such a run passes whatever the reader gave.
        // Look at the changes in the stored files before keeping them.
        if (qEnvironmentVariableIntValue("INKVANE_WRITE_SVG_OUTPUTS") == 1) {
            QDir().mkpath(recordFolder());
            QFile file(recordPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.toUtf8());
            return;
        }
        const QString recorded = QString::fromUtf8(TestSupport::readFile(recordPath));
        // Even an empty document yields section headings, so an empty text here means there is no
        // usable record, and the message names the path.
        QVERIFY2(!recorded.isEmpty(), qPrintable(recordPath));
        if (text == recorded)
            return;
        QFAIL(qPrintable(firstDifference(text, "got", recorded, "recorded")));
    }

    // A drawing that refers to no element is read as the reader goes; one
    // reference anywhere makes the reader walk the whole tree instead.
    // Thousands of paths, with gradient runs among them, read the same both
    // ways.
    void streamedAsWalked_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {3u, 11u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void streamedAsWalked()
    {
        QFETCH(quint32, seed);
        const QByteArray streamed = DrawingGenerator(seed, false).document(3000);
        // Guards the test itself: three path runs alone give at least 840 paths, and the scattered
        // ones have to bring the total above 1500.
        QVERIFY(streamed.count("<path") > 1500);
        QVERIFY(streamed.endsWith("</svg>\n"));
        // The reference is to an empty group, walked after everything else.
        QByteArray walked = streamed;
        // Relies on the check just above: chop() removes that many bytes whatever they are.
        walked.chop(int(qstrlen("</svg>\n")));
        // The empty group draws nothing, so the added reference should leave the report unchanged.
        walked += "<defs><g id='treeonly'/></defs><use xlink:href='#treeonly'/>\n</svg>\n";

        for (const OptionSet &set : optionSets()) {
            const QString fromStream = describe(readSvgDocument(streamed, set.options));
            const QString fromTree = describe(readSvgDocument(walked, set.options));
            // Two reads that both failed would agree with each other, so a good number of paths
            // must have come out before equality means anything.
            QVERIFY2(fromStream.count(QStringLiteral("\npath ")) > 500, set.name);
            if (fromStream == fromTree)
                continue;
            QFAIL(qPrintable(QLatin1String(set.name) + QStringLiteral(", ")
                             + firstDifference(fromStream, "streamed", fromTree, "walked")));
        }
    }
};

INKVANE_TEST_MAIN(TestSvgReadIdentity)
#include "tst_svgreadidentity.moc"
