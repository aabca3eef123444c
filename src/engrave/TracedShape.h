#pragma once

#include <QList>
#include <QPainterPath>

// One filled region of a trace, in pixels of the traced picture: a closed
// outline and the closed holes inside it. Islands inside holes are shapes of
// their own.
struct TracedShape
{
    QPainterPath outline;
    QList<QPainterPath> holes;
};
