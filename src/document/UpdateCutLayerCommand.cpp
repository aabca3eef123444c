/*
 * Swaps a layer's whole record in the scene between the one found at construction and the new one,
 * and folds consecutive mergeable edits into one step.
 */
#include "document/UpdateCutLayerCommand.h"

#include "document/HV_QGraphicsScene.h"

UpdateCutLayerCommand::UpdateCutLayerCommand(HV_QGraphicsScene *scene, int paletteIndex, const CutLayer &newLayer,
                                             const QString &text, bool mergeable, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_paletteIndex(paletteIndex)
    , m_oldLayer(CutLayer::newLayer(0))
    , m_newLayer(newLayer)
    , m_mergeable(mergeable)
{
    // Read before the first redo replaces it. Where the scene has no layer at this index, the
    // record from newLayer(0) stays.
    if (const CutLayer *current = m_scene->cutLayer(m_paletteIndex))
        m_oldLayer = *current;
}

void UpdateCutLayerCommand::redo()
{
    m_scene->setCutLayer(m_paletteIndex, m_newLayer);
}

void UpdateCutLayerCommand::undo()
{
    m_scene->setCutLayer(m_paletteIndex, m_oldLayer);
}

int UpdateCutLayerCommand::id() const
{
    return m_mergeable ? mergeId : -1;
}

bool UpdateCutLayerCommand::mergeWith(const QUndoCommand *other)
{
    const auto *update = dynamic_cast<const UpdateCutLayerCommand *>(other);
    if (!update || !m_mergeable || !update->m_mergeable || update->m_paletteIndex != m_paletteIndex
        || update->m_scene != m_scene)
        return false;
    // m_oldLayer is left alone, so after edits from A to B and from B to C the merged step undoes
    // from C to A.
    m_newLayer = update->m_newLayer;
    return true;
}
