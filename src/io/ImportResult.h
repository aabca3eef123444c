#pragma once

#include "io/ImportFormat.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

struct ImportNote
{
    enum Severity : int { Info = 0, Warning = 1, Error = 2 };

    int severity = Info;
    QString text; // a complete, translated sentence
};

// What a group of imported paths is; stored by number.
enum ImportBlockKind : int {
    CutLines = 0,
    FilledShapes = 1,
    Text = 2,
    GradientArtwork = 3,
};

// One named part of an imported file: paths in millimetres (y down) in the
// file's own coordinates, with a palette index per path.
struct ImportBlock
{
    QString name;
    QList<QPainterPath> paths;
    QList<int> layers; // shorter than paths: the rest go on the active layer
    ImportBlockKind kind = CutLines;
    QString colour;        // "#rrggbb", empty when the reader has none
    QStringList groupPath; // nested group names, outermost first
};

// One imported picture and where it lies.
struct ImportImage
{
    QImage image;
    QString name;
    double dpiX = 96;
    double dpiY = 96;
    bool dpiKnown = false;
    QPointF positionMm; // top-left corner, when hasTransform is false
    QTransform transform; // pixels to mm, when hasTransform is true
    bool hasTransform = false;

    // Pixels to millimetres: the transform, or the resolution's scale
    // followed by the position.
    QTransform placement() const;
    QRectF rectMm() const;
};

// What one target layer of an import receives.
struct ImportLayerInfo
{
    int paletteIndex = 0;
    int shapeCount = 0;
    QStringList contents; // kind labels present, each once
    QStringList colours;  // at most six colour names
    bool output = true;
};

// The outcome of importing one file.
struct ImportResult
{
    QString source;
    ImportFormat format = ImportFormat::Unknown;
    QString details;
    QList<ImportBlock> blocks;
    QList<ImportImage> images;
    QList<ImportNote> notes;
    int pageCount = 1;
    QList<int> pages{1};
    bool hasEffects = false;
    int outlinedShapes = 0;
    int filledShapes = 0;
    int simplifiedGradients = 0;
    QList<ImportLayerInfo> layers;
    double unitMm = 0;
    bool cancelled = false;

    bool hasErrors() const;
    bool hasContent() const;
    int pathCount() const;
    // Union of every path's and picture's extent in mm; null when there is none.
    QRectF boundingRect() const;

    void addInfo(const QString &text);
    void addWarning(const QString &text);
    void addError(const QString &text);

    // Moves the fills, text and gradients of printed artwork off the layers
    // of its cut lines and writes `layers`; see ImportLayerPlan.
    void planLayers();
};

Q_DECLARE_METATYPE(ImportResult)
