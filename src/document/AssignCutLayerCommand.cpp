#include "document/AssignCutLayerCommand.h"

#include "document/BusyCursorScope.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "document/SelectionHold.h"

#include <QGraphicsItem>

AssignCutLayerCommand::AssignCutLayerCommand(HV_QGraphicsScene *scene, const QList<HV_PlotObject *> &objects,
                                             int paletteIndex, const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_objects(objects)
    , m_paletteIndex(paletteIndex)
{
    QList<QGraphicsItem *> pending;
    m_oldIndices.reserve(m_objects.size());
    m_oldPlaces.reserve(m_objects.size());
    for (HV_PlotObject *object : qAsConst(m_objects)) {
        m_oldIndices.append(object ? object->paletteIndex : -1);
        m_oldPlaces.append(object ? object->layerPlace : 0);
        if (const QGraphicsItem *item = graphicsItemOf(object))
            pending.append(item->childItems());
    }
    while (!pending.isEmpty()) {
        QGraphicsItem *item = pending.takeLast();
        if (HV_PlotObject *member = plotObjectOf(item)) {
            m_members.append(member);
            m_memberOldIndices.append(member->paletteIndex);
            m_memberOldPlaces.append(member->layerPlace);
        }
        pending.append(item->childItems());
    }
    m_activeAtConstruction = m_scene->activePalette();
    for (const CutLayer *layer : m_scene->cutLayers())
        m_layersAtConstruction.append(layer->paletteIndex);
    const auto keepUnlayered = [this](HV_PlotObject *object, int paletteIndex) {
        // Few are without a layer; the cast is spared the many that have one.
        if (paletteIndex >= 0)
            return;
        if (const QGraphicsItem *item = graphicsItemOf(object))
            m_unlayered.insert(object, {bool(item->flags() & QGraphicsItem::ItemIsSelectable), item->isVisible()});
    };
    for (int i = 0; i < m_objects.size(); ++i)
        keepUnlayered(m_objects[i], m_oldIndices[i]);
    for (int i = 0; i < m_members.size(); ++i)
        keepUnlayered(m_members[i], m_memberOldIndices[i]);
}

void AssignCutLayerCommand::redo()
{
    const BusyCursorScope busy(m_objects.size() + m_members.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    {
        // Objects that land on a hidden or locked layer leave the selection together.
        const SelectionHold hold(m_scene);
        for (HV_PlotObject *object : qAsConst(m_objects)) {
            m_scene->assignItemToLayer(object, m_paletteIndex);
            m_scene->assignChildrenToLayer(object, m_paletteIndex, true);
        }
    }
    if (!m_layersCaptured) {
        m_scene->captureEmptyCutLayers(m_paletteIndex, m_removedLayers, m_removedLayerPositions);
        m_layersCaptured = true;
    }
    m_scene->setActivePalette(m_paletteIndex);
    m_scene->pruneEmptyCutLayers(m_paletteIndex, false);
    emit m_scene->cutLayersChanged();
}

void AssignCutLayerCommand::restoreIndex(HV_PlotObject *object, int paletteIndex, quint64 place)
{
    if (!object)
        return;
    if (paletteIndex < 0) {
        // Back to no layer, on no layer's list; no layer is made for it.
        m_scene->unindexPlotObject(object);
        object->paletteIndex = -1;
        QGraphicsItem *item = graphicsItemOf(object);
        const auto state = m_unlayered.constFind(object);
        if (item && state != m_unlayered.cend()) {
            item->setFlag(QGraphicsItem::ItemIsSelectable, state->selectable);
            if (item->isVisible() != state->visible)
                setItemVisible(item, state->visible);
        }
    } else {
        m_scene->assignItemToLayer(object, paletteIndex);
    }
    // The index the undo rebuilds once all are back puts each at its old place.
    object->layerPlace = place;
}

void AssignCutLayerCommand::undo()
{
    const BusyCursorScope busy(m_objects.size() + m_members.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    m_scene->setActivePalette(m_activeAtConstruction);
    {
        const SelectionHold hold(m_scene);
        for (int i = 0; i < m_objects.size(); ++i)
            restoreIndex(m_objects[i], m_oldIndices[i], m_oldPlaces[i]);
        for (int i = 0; i < m_members.size(); ++i)
            restoreIndex(m_members[i], m_memberOldIndices[i], m_memberOldPlaces[i]);
        m_scene->rebuildLayerIndex();
        // Moving the objects back re-created their old layers from the target's
        // record; the kept copies replace those, at their old places in the list.
        for (const CutLayer &layer : qAsConst(m_removedLayers))
            m_scene->removeCutLayerRecords(layer.paletteIndex);
        m_scene->restoreCutLayers(m_removedLayers, m_removedLayerPositions);
        for (HV_PlotObject *object : qAsConst(m_objects))
            m_scene->applyLayerToItem(object);
        for (HV_PlotObject *member : qAsConst(m_members))
            m_scene->applyLayerToItem(member);
    }
    // Layers that stood empty before the move come back with the rest;
    // only those the move made go.
    m_scene->pruneEmptyCutLayers(-1, false, m_layersAtConstruction);
    emit m_scene->cutLayersChanged();
}
