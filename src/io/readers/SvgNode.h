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
