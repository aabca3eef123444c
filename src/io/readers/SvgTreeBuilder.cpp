#include "io/readers/SvgTreeBuilder.h"

#include <QXmlStreamReader>

namespace {

// The editor data that drawing programs attach to every element is read by
// nothing but the layer test and text (written out whole), so elsewhere it
// is not kept.
bool keptAttribute(const QXmlStreamAttribute &attribute)
{
    const QStringRef prefix = attribute.prefix();
    if (prefix != QLatin1String("inkscape") && prefix != QLatin1String("sodipodi"))
        return true;
    const QStringRef name = attribute.qualifiedName();
    return name == QLatin1String("inkscape:groupmode") || name == QLatin1String("inkscape:label");
}

} // namespace

SvgTreeBuilder::SvgTreeBuilder(SvgNode &top)
    : m_top(top)
{
}

QString SvgTreeBuilder::sharedName(const QStringRef &text)
{
    // Tag names repeat endlessly; sharing one string per distinct name keeps
    // the tree of a large drawing small.
    for (const QString &name : qAsConst(m_knownNames)) {
        if (name.size() == text.size() && text == name)
            return name;
    }
    QString name = text.toString();
    if (m_knownNames.size() < 64)
        m_knownNames.append(name);
    return name;
}

QXmlStreamAttributes SvgTreeBuilder::compactAttributes(const QXmlStreamAttributes &attributes, bool inText)
{
    // The reader's attributes share its whole text buffer; keeping them would
    // hold kilobytes per element. Attributes without a prefix have no
    // namespace and are copied compactly; prefixed ones keep their namespace.
    QXmlStreamAttributes copy;
    copy.reserve(attributes.size());
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.prefix().isEmpty())
            copy.append(QXmlStreamAttribute(sharedName(attribute.qualifiedName()), attribute.value().toString()));
        else if (inText || keptAttribute(attribute))
            copy.append(attribute);
    }
    return copy;
}

void SvgTreeBuilder::fillElement(SvgNode &node, const QXmlStreamReader &reader)
{
    node.name = sharedName(reader.name());
    node.qualifiedName = reader.prefix().isEmpty() ? node.name : sharedName(reader.qualifiedName());
    node.attributes = compactAttributes(reader.attributes(), m_openTextElements > 0);
}

void SvgTreeBuilder::startElement(const QXmlStreamReader &reader)
{
    SvgNode *node = &m_top;
    if (!m_stack.isEmpty()) {
        SvgNode *parent = m_stack.last();
        parent->children.append(SvgNode());
        node = &parent->children.last();
    }
    if (reader.name() == QLatin1String("text"))
        ++m_openTextElements;
    fillElement(*node, reader);
    m_stack.append(node);
}

void SvgTreeBuilder::endElement()
{
    if (m_stack.isEmpty())
        return;
    if (m_stack.last()->name == QLatin1String("text"))
        --m_openTextElements;
    m_stack.removeLast();
}

void SvgTreeBuilder::characters(const QXmlStreamReader &reader)
{
    if (m_stack.isEmpty())
        return;
    // Only text elements read white space back (a blank tspan moves the next
    // run); elsewhere it would only fill the tree.
    if (m_openTextElements == 0 && reader.isWhitespace())
        return;
    SvgNode text;
    text.name = QStringLiteral("#text");
    text.text = reader.text().toString();
    m_stack.last()->children.append(text);
}
