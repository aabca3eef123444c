/*
 * Builds new cut layers from the default plot properties, maps layer modes to names and render
 * flags, and streams layer records. Writer and reader must keep the same field order and the same
 * version test, since the stream carries no field names.
 */
#include "document/CutLayer.h"

#include "document/LayerPalette.h"
#include "document/PlotProperties.h"

#include <QDataStream>

CutLayer CutLayer::newLayer(int paletteIndex)
{
    CutLayer layer;
    layer.paletteIndex = paletteIndex;
    layer.infill = defaultPlotProperties->infill;
    layer.outline = defaultPlotProperties->outline;
    return layer;
}

QString cutLayerModeName(int mode)
{
    switch (mode) {
    case CutLayerOutline:
        return QStringLiteral("Outline");
    case CutLayerFill:
        return QStringLiteral("Fill");
    case CutLayerFillOutline:
        return QStringLiteral("Fill+Outline");
    default:
        return {};
    }
}

int cutLayerRenderFlags(int mode)
{
    return mode == CutLayerFill ? 1 : mode == CutLayerFillOutline ? 3 : 2;
}

namespace {

bool hasModeAndLock(const quint16 *formatVersion)
{
    // A null version counts as 0, so such a record ends after the show flag.
    return formatVersion && *formatVersion != 0;
}

} // namespace

void writeCutLayer(QDataStream &stream, const CutLayer &layer, const quint16 *formatVersion)
{
    stream << qint32(layer.paletteIndex) << layer.name << layer.infill << layer.outline
           << layer.output << layer.show;
    if (hasModeAndLock(formatVersion))
        stream << qint32(layer.mode) << layer.lock;
}

void readCutLayer(QDataStream &stream, CutLayer &layer, const quint16 *formatVersion)
{
    qint32 paletteIndex = 0;
    stream >> paletteIndex >> layer.name >> layer.infill >> layer.outline
           >> layer.output >> layer.show;
    // Checked before it is stored, since the value comes from the stream: 35 or -1 becomes 0.
    layer.paletteIndex = paletteIndex >= 0 && paletteIndex < paletteSize ? paletteIndex : 0;
    if (hasModeAndLock(formatVersion)) {
        // Read through a qint32 to match the width written; without these fields the layer keeps
        // the mode and lock it came with.
        qint32 mode = CutLayerOutline;
        stream >> mode >> layer.lock;
        layer.mode = mode >= CutLayerOutline && mode <= CutLayerFillOutline ? mode : CutLayerOutline;
    }
}
