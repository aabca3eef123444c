#pragma once

#include <QLineF>
#include <QList>

class HV_QGraphicsScene;
class QWidget;

// Asks what to do about shapes set to Fill that are not closed, with their
// breaks marked on the canvas. nothingElse: the job holds nothing but them,
// so there is nothing to continue with. Returns 0 Continue, 1 Show Me (the
// shapes are selected), 2 Cancel or Close. The markers stay unless the
// answer is Continue.
int promptOpenFillShapes(QWidget *parent, HV_QGraphicsScene *scene, int count, const QList<QLineF> &gaps,
                         bool nothingElse);
