#pragma once

#include "io/BlockInsert.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <atomic>

// One group of paths read from a DXF drawing: model space or one block
// definition, in drawing units, with a colour and a text mark per path.
class PathSet
{
public:
    QString name;
    QPointF offset;             // a block's base point; the origin for model space
    QList<QPainterPath> paths;
    QList<QColor> colours;      // parallel to paths; invalid means "no colour"
    QList<bool> textFlags;      // parallel to paths; true for text outlines
    bool keepAsIs = false;      // never joined: blocks, and sets holding inserted text blocks
    bool hasText = false;
    QList<BlockInsert> inserts;
    QList<QColor> joinedColours; // join's working list

    // Makes colours and textFlags exactly as long as paths.
    void normalize();

    // Drops duplicate paths and strokes and chains strokes whose ends meet.
    // Tolerances given in millimetres are converted with mmPerUnit
    // (values of 0 or less count as 1). Text outlines are kept apart.
    // Once the cancel flag is raised the join stops where it is and the
    // set holds nothing of use.
    void join(double mmPerUnit, const std::atomic<bool> *cancel = nullptr);
};
