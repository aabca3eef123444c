/*
 * Turns the attribute and style texts of SVG elements into numbers, ids, font settings and anchor
 * codes, and writes a node tree back as XML. Numeric attributes are found by a linear search on
 * the qualified name, then matched against a pattern. Style texts go through winningDeclaration,
 * which takes a predicate where only usable values may compete. Text that cannot be used gives the
 * caller's default, an empty result or an unchanged font, not an error.
 */
#include "io/readers/SvgAttributes.h"

#include "io/readers/SvgNode.h"
#include "io/readers/SvgStyleSheet.h"

#include <QFont>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

// Lets svgHref find a link whatever prefix the document binds to this namespace.
const QString xlinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");

// N counts the literal's terminating null, so "bold" has N = 5 and four characters are compared.
template<int N>
bool startsWithWordNoCase(const QStringRef &text, const char (&word)[N])
{
    return text.size() >= N - 1 && isWordNoCase(text.left(N - 1), word);
}

// The length of the number, ASCII digits perhaps with a fraction, that
// the text starts with; 0 for none.
int leadingNumberLength(const QStringRef &text)
{
    const auto digitsFrom = [&text](int at) {
        int end = at;
        while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
            ++end;
        return end;
    };
    // A dot counts only when digits follow it: "12.5px" gives 4, "12.px" gives 2 and ".5" gives 0.
    const int whole = digitsFrom(0);
    if (whole == 0 || whole + 1 >= text.size() || text.at(whole) != QLatin1Char('.'))
        return whole;
    const int fraction = digitsFrom(whole + 1);
    return fraction > whole + 1 ? fraction : whole;
}

} // namespace

// Makes a copy, so the result may outlive the element, unlike the reference from svgAttributeRef.
QString svgAttribute(const SvgNode &element, const QString &name)
{
    return svgAttributeRef(element, name).toString();
}

QStringRef svgAttributeRef(const SvgNode &element, const QString &name)
{
    for (const QXmlStreamAttribute &attribute : element.attributes) {
        const QStringRef qualifiedName = attribute.qualifiedName();
        // Comparing the sizes first rejects most names without looking at their characters.
        if (qualifiedName.size() == name.size() && qualifiedName == name)
            return attribute.value();
    }
    return QStringRef();
}

double svgNumberAttribute(const SvgNode &element, const QString &name, double defaultValue)
{
    // Leading space, a sign and an exponent are accepted here, so " -1.5e2px" gives -150. In "5em"
    // the e has no digits after it and the result is 5.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
    const QString value = svgAttribute(element, name);
    if (value.isEmpty())
        return defaultValue;
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        return defaultValue;
    return match.capturedRef(1).toDouble();
}

QString svgHref(const SvgNode &element)
{
    const QXmlStreamAttributes &attributes = element.attributes;
    // The first spelling present decides, even when its value is empty; the later ones are then
    // not consulted.
    if (attributes.hasAttribute(QStringLiteral("xlink:href")))
        return attributes.value(QStringLiteral("xlink:href")).trimmed().toString();
    if (attributes.hasAttribute(xlinkNamespace, QStringLiteral("href")))
        return attributes.value(xlinkNamespace, QStringLiteral("href")).trimmed().toString();
    return attributes.value(QStringLiteral("href")).trimmed().toString();
}

QString svgUrlReference(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("url\\(\\s*['\"]?#([^'\")\\s]+)['\"]?\\s*\\)"));
    // The plain search spares texts without a reference the cost of the pattern. The pattern is
    // not anchored, so "url(#a) red" still gives "a".
    if (!text.contains(QLatin1String("url(")))
        return QString();
    return pattern.match(text).captured(1);
}

int svgColourComponent(const QRegularExpressionMatch &match, int n)
{
    double value = match.capturedRef(n).toDouble();
    // 20% becomes 51, and 120% becomes 306, which is cut to 255. The clamp comes before the
    // conversion to int, so a huge number cannot overflow it.
    if (!match.capturedRef(n + 1).isEmpty())
        value *= 2.55;
    const double rounded = std::floor(value + 0.5);
    return int(qBound(0.0, rounded, 255.0));
}

void applySvgFontStyle(QFont &font, const QString &styleText)
{
    static const QString familyName = QStringLiteral("font-family");
    static const QString weight = QStringLiteral("font-weight");
    static const QString fontStyle = QStringLiteral("font-style");
    if (styleText.isEmpty())
        return;

    const QStringRef text(&styleText);
    const QStringRef families = winningDeclaration(text, familyName);
    if (!families.isNull()) {
        // Only the first family of the list is used: "'My Font', serif" gives My Font, with the
        // quotes removed after the cut.
        QString family = families.toString().section(QLatin1Char(','), 0, 0).trimmed();
        family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        if (!family.isEmpty())
            font.setFamily(family);
    }
    // Weight and slant are only ever switched on here; with other values the font keeps what the
    // caller gave it.
    const QStringRef boldness = winningDeclaration(text, weight);
    if (startsWithWordNoCase(boldness, "bold") || boldness.startsWith(QLatin1String("700")))
        font.setBold(true);
    if (startsWithWordNoCase(winningDeclaration(text, fontStyle), "italic"))
        font.setItalic(true);
}

double svgFontSizeFromStyle(const QString &styleText, double defaultValue)
{
    static const QString fontSize = QStringLiteral("font-size");
    // The predicate keeps a value such as "large" from winning, so the default applies only when
    // no declaration starts with a digit.
    const QStringRef size = winningDeclaration(QStringRef(&styleText), fontSize, [](const QStringRef &value) {
        return leadingNumberLength(value) > 0;
    });
    return size.isNull() ? defaultValue : svgFontSizeValue(size, defaultValue);
}

double svgFontSizeValue(const QStringRef &value, double defaultValue)
{
    // Nothing is trimmed, so a leading space or sign gives the default.
    const int length = leadingNumberLength(value);
    return length > 0 ? value.left(length).toDouble() : defaultValue;
}

int svgTextAnchor(const QString &styleText, const QXmlStreamAttributes &attributes, int defaultAnchor)
{
    static const QString textAnchor = QStringLiteral("text-anchor");
    int anchor = defaultAnchor;
    // The attribute only prepares the fallback for the style text. It must be exactly one of the
    // three words once trimmed; otherwise defaultAnchor stays.
    if (attributes.hasAttribute(QStringLiteral("text-anchor"))) {
        const QStringRef value = attributes.value(QStringLiteral("text-anchor")).trimmed();
        if (value == QLatin1String("start"))
            anchor = 0;
        else if (value == QLatin1String("middle"))
            anchor = 1;
        else if (value == QLatin1String("end"))
            anchor = 2;
    }
    // A prefix is enough here, so "middle !important" gives 1; -1 marks a value that may not
    // compete.
    const auto wordOf = [](const QStringRef &value) {
        return value.startsWith(QLatin1String("start")) ? 0
            : value.startsWith(QLatin1String("middle")) ? 1
            : value.startsWith(QLatin1String("end"))    ? 2
                                                        : -1;
    };
    // The winning declaration among those that start with one of the
    // three words.
    const QStringRef declared = winningDeclaration(QStringRef(&styleText), textAnchor,
                                                   [&wordOf](const QStringRef &value) { return wordOf(value) >= 0; });
    return declared.isNull() ? anchor : wordOf(declared);
}

void writeSvgNode(QXmlStreamWriter &writer, const SvgNode &element)
{
    // A node with this name stands for character data: only its text is written, and the writer
    // escapes characters such as < and &.
    if (element.name == QLatin1String("#text")) {
        writer.writeCharacters(element.text);
        return;
    }
    writer.writeStartElement(element.name);
    // Attributes must precede the children, because the writer closes the start tag at the first
    // content.
    for (const QXmlStreamAttribute &attribute : element.attributes)
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const SvgNode &child : element.children)
        writeSvgNode(writer, child);
    writer.writeEndElement();
}
