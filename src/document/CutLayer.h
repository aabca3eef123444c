#pragma once

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"

#include <QString>

class QDataStream;

// How the objects of a layer are processed.
enum CutLayerMode {
    CutLayerOutline = 1,
    CutLayerFill = 2,
    CutLayerFillOutline = 3,
};

// One cut layer: a palette colour with its mode, its settings and its
// Output, Show and Lock flags. The palette index is the layer's identity.
struct CutLayer
{
    int paletteIndex = 0;
    QString name;              // preset the settings came from; stored in documents
    QString appliedPresetName; // settings panel bookkeeping, never stored
    bool nameDetached = false; // settings panel bookkeeping, never stored
    QString originPresetName;  // settings panel bookkeeping, never stored
    int mode = CutLayerOutline;
    InfillSettings infill;
    OutlineSettings outline;
    bool output = true;
    bool show = true;
    bool lock = false;

    // A new layer for a palette index, with the settings of the default record.
    static CutLayer newLayer(int paletteIndex);
};

// The display name of a layer mode ("Outline", "Fill", "Fill+Outline"); empty out of range.
QString cutLayerModeName(int mode);

// The render flags a layer mode gives its objects: 1 for Fill, 3 for
// Fill+Outline, 2 (outline) for anything else.
int cutLayerRenderFlags(int mode);

// The layer record of a document; mode and lock only when formatVersion is not 0.
void writeCutLayer(QDataStream &stream, const CutLayer &layer, const quint16 *formatVersion);

// Reads into a record holding a new layer's defaults. A palette index outside
// 0..29 becomes 0 and a mode outside 1..3 becomes 1; the caller tests the
// stream's status.
void readCutLayer(QDataStream &stream, CutLayer &layer, const quint16 *formatVersion);
