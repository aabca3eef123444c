#pragma once

#include "io/ExportPath.h"

#include <QList>

class HV_PlotObject;
class HV_QGraphicsScene;
class QGraphicsItem;

// Appends the paths of the visible items, groups searched, in list order.
// Images and texts add nothing but are counted in *leftOut (when given).
void collectExportPaths(const HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items,
                        QList<ExportPath> &output, int *leftOut);

// The role of the object's cut layer; 2 (outline) without a scene or a layer.
int renderFlagsForLayer(const HV_QGraphicsScene *scene, const HV_PlotObject *object);

// What a picture export renders, topmost first: the visible top-level plot
// objects, or with a selection those among them that are selected. A group
// that is not selected itself stands for its selected visible members.
QList<QGraphicsItem *> visibleExportItems(const HV_QGraphicsScene *scene);

// True when a visible image or text is among the items or inside their groups.
bool containsRasterOrText(const QList<QGraphicsItem *> &items);
