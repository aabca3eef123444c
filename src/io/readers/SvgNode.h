#pragma once

#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

// One element of a parsed SVG document; character data is a child named "#text".
struct SvgNode
{
    QString name;          // local name
    QString qualifiedName; // with prefix
    QXmlStreamAttributes attributes;
    QString text;          // character data of a "#text" node
    QVector<SvgNode> children;
};

// Every member is an implicitly shared Qt value: growing a list of children
// may move the records instead of copying them.
Q_DECLARE_TYPEINFO(SvgNode, Q_MOVABLE_TYPE);
