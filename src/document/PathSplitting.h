#pragma once

#include <QList>
#include <QPainterPath>

// The subpaths of a path, one path each, in path order and with the path's
// fill rule. Subpaths of a single point are dropped, and so are curve
// elements that lack their control points.
QList<QPainterPath> splitIntoSubpaths(const QPainterPath &path);
