#include "io/readers/SvgAttributes.h"

#include "io/readers/SvgNode.h"
#include "io/readers/SvgStyleSheet.h"

#include <QFont>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

const QString xlinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");

// Calls visit(value) for the declarations of the style text that name the
// property, whole and without regard to case as every style lookup does (a
// vendor's "-x-font-size" is no font size), until visit returns true.
template<typename Visitor>
void visitProperty(const QString &styleText, const QString &property, Visitor visit)
{
    visitStyleDeclarations(styleText, [&](const QStringRef &name, const QStringRef &value) {
        return equalsPropertyName(name, property) && visit(value);
    });
}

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
    const int whole = digitsFrom(0);
    if (whole == 0 || whole + 1 >= text.size() || text.at(whole) != QLatin1Char('.'))
        return whole;
    const int fraction = digitsFrom(whole + 1);
    return fraction > whole + 1 ? fraction : whole;
}

} // namespace

QString svgAttribute(const SvgNode &element, const QString &name)
{
    return svgAttributeRef(element, name).toString();
}

QStringRef svgAttributeRef(const SvgNode &element, const QString &name)
{
    for (const QXmlStreamAttribute &attribute : element.attributes) {
        const QStringRef qualifiedName = attribute.qualifiedName();
        if (qualifiedName.size() == name.size() && qualifiedName == name)
            return attribute.value();
    }
    return QStringRef();
}

double svgNumberAttribute(const SvgNode &element, const QString &name, double defaultValue)
{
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
    if (!text.contains(QLatin1String("url(")))
        return QString();
    return pattern.match(text).captured(1);
}

int svgColourComponent(const QRegularExpressionMatch &match, int n)
{
    double value = match.capturedRef(n).toDouble();
    if (!match.capturedRef(n + 1).isEmpty())
        value *= 2.55;
    const double rounded = std::floor(value + 0.5);
    return int(qBound(0.0, rounded, 255.0));
}

void applySvgFontStyle(QFont &font, const QString &styleText)
{
    static const QRegularExpression familyPattern(
        QStringLiteral("(?:^|;)\\s*font-family\\s*:\\s*([^;]+)"));
    if (styleText.isEmpty())
        return;

    const QRegularExpressionMatch match = familyPattern.match(styleText);
    if (match.hasMatch()) {
        QString family = match.captured(1).trimmed();
        family = family.section(QLatin1Char(','), 0, 0).trimmed();
        family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        if (!family.isEmpty())
            font.setFamily(family);
    }
    static const QString weight = QStringLiteral("font-weight");
    static const QString fontStyle = QStringLiteral("font-style");
    // Any declaration that says so, as a plain reading of the text always has.
    visitProperty(styleText, weight, [&font](const QStringRef &value) {
        const bool bold = startsWithWordNoCase(value, "bold") || value.startsWith(QLatin1String("700"));
        if (bold)
            font.setBold(true);
        return bold;
    });
    visitProperty(styleText, fontStyle, [&font](const QStringRef &value) {
        const bool italic = startsWithWordNoCase(value, "italic");
        if (italic)
            font.setItalic(true);
        return italic;
    });
}

double svgFontSizeFromStyle(const QString &styleText, double defaultValue)
{
    static const QString fontSize = QStringLiteral("font-size");
    double size = defaultValue;
    visitProperty(styleText, fontSize, [&size](const QStringRef &value) {
        const bool number = leadingNumberLength(value) > 0;
        if (number)
            size = svgFontSizeValue(value, size);
        return number;
    });
    return size;
}

double svgFontSizeValue(const QStringRef &value, double defaultValue)
{
    const int length = leadingNumberLength(value);
    return length > 0 ? value.left(length).toDouble() : defaultValue;
}

int svgTextAnchor(const QString &styleText, const QXmlStreamAttributes &attributes, int defaultAnchor)
{
    static const QString textAnchor = QStringLiteral("text-anchor");
    int anchor = defaultAnchor;
    if (attributes.hasAttribute(QStringLiteral("text-anchor"))) {
        const QStringRef value = attributes.value(QStringLiteral("text-anchor")).trimmed();
        if (value == QLatin1String("start"))
            anchor = 0;
        else if (value == QLatin1String("middle"))
            anchor = 1;
        else if (value == QLatin1String("end"))
            anchor = 2;
    }
    // The first that starts with one of the three words.
    visitProperty(styleText, textAnchor, [&anchor](const QStringRef &value) {
        const int word = value.startsWith(QLatin1String("start")) ? 0
            : value.startsWith(QLatin1String("middle"))          ? 1
            : value.startsWith(QLatin1String("end"))             ? 2
                                                                  : -1;
        if (word >= 0)
            anchor = word;
        return word >= 0;
    });
    return anchor;
}

void writeSvgNode(QXmlStreamWriter &writer, const SvgNode &element)
{
    if (element.name == QLatin1String("#text")) {
        writer.writeCharacters(element.text);
        return;
    }
    writer.writeStartElement(element.name);
    for (const QXmlStreamAttribute &attribute : element.attributes)
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const SvgNode &child : element.children)
        writeSvgNode(writer, child);
    writer.writeEndElement();
}
