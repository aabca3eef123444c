#pragma once

#include "io/ImportRequest.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

struct ImportLayoutParams
{
    ImportPlacement placement = BedTopLeft;
    QPointF anchorMm;  // centre for ViewCentre and CentreOnPoint
    QRectF bedRect;    // its width limits a row; null when unknown
    double gapMm = 10; // between files, across and down
};

// Lays a batch's files side by side in rows no wider than the bed, then
// moves the arrangement as the placement asks. One offset (mm) per extent,
// to be added to that file's coordinates; nothing is ever resized.
QList<QPointF> layoutImportedFiles(const QList<QRectF> &extents, const ImportLayoutParams &params);

// The sentence the import summary shows when `area` is larger than `bed` or
// partly outside it; empty when there is nothing to say.
QString checkArtworkAgainstBed(const QRectF &area, const QRectF &bed);
