#pragma once

#include "planning/legacy/nesting/PolygonGroup.h"

#include <QVector>

// One candidate layout of the genetic nesting: an order of the parts and an
// angle (degrees) for each. Before its first evaluation `groups` are the
// unrotated parts in placement order; an evaluation replaces them by the parts
// that fitted, turned and moved to their places. `angles` always keeps one
// entry per part of the grouping.
struct NestingIndividual
{
    QVector<PolygonGroup> groups;
    QVector<double> angles;
    double fitness = 0.0;
};
