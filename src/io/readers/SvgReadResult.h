#pragma once

#include "io/readers/SvgImage.h"
#include "io/readers/SvgPathGroup.h"

#include <QList>
#include <QString>
#include <QStringList>

// Everything one SVG read gives back. On failure only error is set.
struct SvgReadResult
{
    QList<SvgPathGroup> groups;
    QList<SvgImage> images;
    QStringList warnings;     // each text at most once
    QStringList notes;
    QString error;            // empty on success
    bool usesEffects = false; // pattern fills, masks or filters were ignored
    int outlinedShapes = 0;
    int filledShapes = 0;
    int gradientsSimplified = 0;
    int gradientPieces = 0;
    double widthMm = -1.0;    // 0 when the document gives neither size nor viewBox
    double heightMm = -1.0;
};
