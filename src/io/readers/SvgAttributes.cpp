#include "io/readers/SvgAttributes.h"

#include "io/readers/SvgNode.h"

#include <QFont>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

const QString xlinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");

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
    if (styleText.contains(QLatin1String("font-weight:bold"), Qt::CaseInsensitive)
        || styleText.contains(QLatin1String("font-weight: bold"), Qt::CaseInsensitive)
        || styleText.contains(QLatin1String("font-weight:700"), Qt::CaseInsensitive))
        font.setBold(true);
    if (styleText.contains(QLatin1String("font-style:italic"), Qt::CaseInsensitive)
        || styleText.contains(QLatin1String("font-style: italic"), Qt::CaseInsensitive))
        font.setItalic(true);
}

double svgFontSizeFromStyle(const QString &styleText, double defaultValue)
{
    static const QRegularExpression pattern(QStringLiteral("font-size\\s*:\\s*(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(styleText);
    return match.hasMatch() ? match.capturedRef(1).toDouble() : defaultValue;
}

int svgTextAnchor(const QString &styleText, const QXmlStreamAttributes &attributes, int defaultAnchor)
{
    static const QRegularExpression pattern(QStringLiteral("text-anchor\\s*:\\s*(start|middle|end)"));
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
    if (!styleText.isEmpty()) {
        const QRegularExpressionMatch match = pattern.match(styleText);
        if (match.hasMatch()) {
            const QStringRef word = match.capturedRef(1);
            anchor = word == QLatin1String("middle") ? 1 : word == QLatin1String("end") ? 2 : 0;
        }
    }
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
