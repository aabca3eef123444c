#pragma once

#include <QList>
#include <QPointF>
#include <QString>

// A labelled point in scene millimetres, drawn over the canvas.
struct CanvasMarker
{
    QPointF position;
    QString label;
};

// Positions compare relatively (one part in 10^12), labels exactly.
bool sameCanvasMarkers(const QList<CanvasMarker> &a, const QList<CanvasMarker> &b);
