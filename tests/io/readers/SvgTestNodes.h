#pragma once

#include "io/readers/SvgNode.h"

#include <QPainterPath>
#include <QPair>
#include <QString>
#include <initializer_list>

// Builds a lone element record for the attribute and geometry routines.
inline SvgNode svgTestNode(const QString &name,
                           std::initializer_list<QPair<QString, QString>> attributes = {})
{
    SvgNode node;
    node.name = name;
    node.qualifiedName = name;
    for (const auto &attribute : attributes)
        node.attributes.append(attribute.first, attribute.second);
    return node;
}

// Element-wise equality of two painter paths, to 1e-9.
inline bool svgSamePath(const QPainterPath &a, const QPainterPath &b)
{
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element ea = a.elementAt(i);
        const QPainterPath::Element eb = b.elementAt(i);
        if (ea.type != eb.type || qAbs(ea.x - eb.x) > 1e-9 || qAbs(ea.y - eb.y) > 1e-9)
            return false;
    }
    return true;
}
