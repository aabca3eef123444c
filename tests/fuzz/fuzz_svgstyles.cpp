// Any texts as the styles of an SVG drawing: a group's and a shape's style
// attributes, two class rules and the shape's presentation attributes,
// read the way File > Import reads an SVG. Beside the read, each style
// text's winning declarations are held against a plain reading of CSS
// (split at semicolons, the name before the first colon, the last
// declaration wins, an important one over later ones that are not): the
// walker's one-pass scan, the lookup of a single property and that
// reading must agree, or the run stops.
#include "FuzzApplication.h"

#include "io/readers/SvgElementScan.h"
#include "io/readers/SvgReader.h"
#include "io/readers/SvgStyleSheet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamAttributes>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Property
{
    const char *name;
    SvgElementScan::Property index;
};

const Property properties[] = {
    {"fill", SvgElementScan::Fill},           {"stroke", SvgElementScan::Stroke},
    {"fill-rule", SvgElementScan::FillRule},  {"font-size", SvgElementScan::FontSize},
    {"mask", SvgElementScan::Mask},           {"filter", SvgElementScan::Filter},
    {"marker-start", SvgElementScan::MarkerStart}, {"marker-mid", SvgElementScan::MarkerMid},
    {"marker-end", SvgElementScan::MarkerEnd}, {"marker", SvgElementScan::Marker},
    {"clip-path", SvgElementScan::ClipPath},  {"display", SvgElementScan::Display},
    {"visibility", SvgElementScan::Visibility}, {"opacity", SvgElementScan::Opacity},
};

// What CSS makes of the declarations for one property, read plainly.
QString plainReading(const QString &text, const QString &property)
{
    QString kept;
    bool keptImportant = false;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0 || part.left(colon).trimmed().compare(property, Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(colon + 1).trimmed();
        bool important = false;
        const int bang = value.lastIndexOf(QLatin1Char('!'));
        if (bang >= 0 && value.mid(bang + 1).trimmed().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0) {
            important = true;
            value = value.left(bang).trimmed();
        }
        if (value.isEmpty() || (!kept.isEmpty() && keptImportant && !important))
            continue;
        kept = value;
        keptImportant = important;
    }
    return kept;
}

void check(bool holds, const char *what, const QString &text, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "%s disagree on %s in \"%s\"\n", what, property, text.toUtf8().constData());
    std::abort();
}

void holdAgainstPlainReading(const QString &text)
{
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("style"), text);
    const SvgElementScan scan(attributes, {});
    for (const Property &property : properties) {
        const QString name = QLatin1String(property.name);
        const QString plain = plainReading(text, name);
        check(scan.styleValue(property.index).toString() == plain, "the scan and CSS", text, property.name);
        check(styleDeclaration(text, name) == plain, "the lookup and CSS", text, property.name);
    }
}

QByteArray escaped(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;")).toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    // Pieces apart at each 0x01: the group's style, the shape's, the two
    // rules, then the shape's fill, stroke, display, visibility and opacity.
    QList<QByteArray> pieces = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\x01');
    while (pieces.size() < 9)
        pieces.append(QByteArray());
    for (int i = 0; i < 4; ++i)
        holdAgainstPlainReading(QString::fromUtf8(pieces.at(i)));

    QByteArray shapeAttributes;
    const char *const attributeNames[] = {"fill", "stroke", "display", "visibility", "opacity"};
    for (int i = 0; i < 5; ++i) {
        if (!pieces.at(4 + i).isEmpty())
            shapeAttributes += QByteArray(" ") + attributeNames[i] + "='" + escaped(pieces.at(4 + i)) + "'";
    }
    const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>\n"
        "<style>.a{"
        + escaped(pieces.at(2)) + "} .b{" + escaped(pieces.at(3)) + "}</style>\n<g style='" + escaped(pieces.at(0))
        + "'>\n<rect x='10' y='10' width='20' height='20' class='a b' style='" + escaped(pieces.at(1)) + "'"
        + shapeAttributes + "/>\n<text x='10' y='60' class='b' style='" + escaped(pieces.at(1)) + "'>Ab</text>\n"
        + "<g class='a'><path d='M40 40 L90 90' style='" + escaped(pieces.at(0)) + "'/></g>\n</g>\n</svg>\n";
    for (const bool outlinesOnly : {false, true}) {
        SvgReadOptions options;
        options.outlinesOnly = outlinesOnly;
        const SvgReadResult result = readSvgDocument(svg, options);
        for (const SvgPathGroup &group : result.groups) {
            for (const QPainterPath &path : group.paths)
                (void)path.boundingRect();
        }
    }
    return 0;
}
