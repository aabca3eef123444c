#pragma once

#include "io/readers/SvgNode.h"

#include <QVector>

class QXmlStreamReader;

// Builds element records from a reader's tokens: the whole document, or one
// subtree that a walk needs whole.
class SvgTreeBuilder
{
public:
    // The first element started becomes top; later ones its descendants.
    explicit SvgTreeBuilder(SvgNode &top);

    // Elements open in the tree; 0 before the first and after top has ended.
    int depth() const { return int(m_stack.size()); }

    void startElement(const QXmlStreamReader &reader);
    void endElement();
    void characters(const QXmlStreamReader &reader);

    // Fills one record with the reader's element and its attributes, kept as
    // the tree keeps them.
    void fillElement(SvgNode &node, const QXmlStreamReader &reader);

    // One string per distinct tag or attribute name.
    QString sharedName(const QStringRef &text);

private:
    QXmlStreamAttributes compactAttributes(const QXmlStreamAttributes &attributes, bool inText);

    SvgNode &m_top;
    QVector<SvgNode *> m_stack;
    QVector<QString> m_knownNames;
    int m_openTextElements = 0;
};
