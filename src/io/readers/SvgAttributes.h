#pragma once

#include <QString>

class QFont;
class QRegularExpressionMatch;
class QXmlStreamAttributes;
class QXmlStreamWriter;
struct SvgNode;

// Small readers of SVG attribute and style texts. Patterns are compiled once
// per process and only matched afterwards, so every routine is thread-safe.

// The value of the attribute with that qualified name; empty when absent.
QString svgAttribute(const SvgNode &element, const QString &name);
QStringRef svgAttributeRef(const SvgNode &element, const QString &name);

// The number the value starts with ("12px" gives 12); the default otherwise.
double svgNumberAttribute(const SvgNode &element, const QString &name, double defaultValue);

// The element's link: xlink:href, an href in the XLink namespace, or href.
QString svgHref(const SvgNode &element);

// The id of "url(#id)"; empty for anything else.
QString svgUrlReference(const QString &text);

// One colour channel from capture n, a percentage when capture n + 1 is "%".
int svgColourComponent(const QRegularExpressionMatch &match, int n);

// Takes family, weight and slant from a style text.
void applySvgFontStyle(QFont &font, const QString &styleText);

// The number of the first "font-size" declaration that starts with one,
// whatever its unit.
double svgFontSizeFromStyle(const QString &styleText, double defaultValue);
// The number a font-size value starts with, whatever its unit; the default
// when it starts with none.
double svgFontSizeValue(const QStringRef &value, double defaultValue);

// 0 start, 1 middle, 2 end; the style text decides over the attribute.
int svgTextAnchor(const QString &styleText, const QXmlStreamAttributes &attributes, int defaultAnchor);

// Writes an element and its content back as XML, without namespace declarations.
void writeSvgNode(QXmlStreamWriter &writer, const SvgNode &element);
