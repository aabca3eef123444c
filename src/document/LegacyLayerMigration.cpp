/*
 * Places objects without a layer in two walks over the item trees. The first notes each fill state
 * as it was read, because joining a layer can change it; the second assigns the layers, members
 * ahead of their group, since a group follows its members. settingsSlot numbers the distinct pairs
 * of settings and fill, and that number is the layer index up to the last palette index. The
 * presets, sets and counts are not reset, so each run takes a new instance.
 */
#include "document/LegacyLayerMigration.h"

#include "document/HV_GroupItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"

#include <QDebug>
#include <QGraphicsItem>
#include <QMap>

namespace {

constexpr int lastLayerIndex = paletteSize - 1;

bool isGroup(const QGraphicsItem *item)
{
    return item->type() == HV_GroupItem::Type;
}

// Bit 1 of the flags is fill and bit 2 is outline; with neither set the layer is still given an
// outline mode.
int modeForFill(int renderFlags)
{
    if (renderFlags == 1)
        return CutLayerFill;
    if (renderFlags == 3)
        return CutLayerFillOutline;
    return CutLayerOutline;
}

} // namespace

LegacyLayerMigration::LegacyLayerMigration(HV_QGraphicsScene *scene)
    : m_scene(scene)
{
}

void LegacyLayerMigration::run(const QList<QGraphicsItem *> &items)
{
    // Indices with no layer or an empty one are noted before anything is placed. On these the
    // first vector object's fill may set the mode.
    for (int i = 0; i < paletteSize; ++i) {
        if (!m_scene->cutLayer(i) || m_scene->itemsOnLayer(i).isEmpty())
            m_freeIndices.insert(i);
    }
    for (QGraphicsItem *item : items) {
        if (item)
            recordFills(item);
    }
    // Starts only after all fills are recorded, so that the report compares with the states as
    // read.
    for (QGraphicsItem *item : items) {
        if (item)
            migrate(item);
    }
    reportFillChanges();
    if (m_settingsReplaced > 0) {
        // There is no layer beyond the last palette colour, so these objects
        // are cut with the settings of the layer they share.
        qWarning() << "Legacy migration replaced the settings of" << m_settingsReplaced
                   << "object(s) with those of layer" << lastLayerIndex << "(more than" << paletteSize
                   << "distinct settings)";
    }
    emit m_scene->cutLayersChanged();
}

// Pictures and groups are left out, as their flags play no part in choosing a layer. Objects
// already on a layer are left out as well, but their children are still visited.
void LegacyLayerMigration::recordFills(QGraphicsItem *item)
{
    HV_PlotObject *object = plotObjectOf(item);
    if (object && object->paletteIndex < 0 && !object->isRaster() && !isGroup(item))
        m_savedFills.insert(object, object->renderFlags);
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children)
        recordFills(child);
}

void LegacyLayerMigration::migrate(QGraphicsItem *item)
{
    HV_PlotObject *object = plotObjectOf(item);
    // An item that is no plot object, or has its layer already, stays as it is; its children may
    // still need one.
    if (!object || object->paletteIndex >= 0) {
        migrateChildren(item);
        return;
    }
    if (isGroup(item)) {
        migrateChildren(item);
        // Members are all done now; a group without members on layers
        // falls through and is placed by its own settings.
        if (assignGroupByMembers(item))
            return;
    }
    // Without a settings record there is nothing to compare, so the object goes to layer 0.
    if (!object->plotProperties()) {
        m_scene->ensureCutLayer(0, nullptr, nullptr);
        m_scene->assignItemToLayer(object, 0);
    } else {
        assignBySettings(object, item);
    }
    // A group that fell through had its children migrated above.
    if (!isGroup(item))
        migrateChildren(item);
}

void LegacyLayerMigration::migrateChildren(QGraphicsItem *item)
{
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children)
        migrate(child);
}

// Counts direct children only; a nested group counts as one, by the layer it was given. With three
// members on layer 2 and three on layer 5 the group goes to 2.
bool LegacyLayerMigration::assignGroupByMembers(QGraphicsItem *group)
{
    QMap<int, int> counts;
    const QList<QGraphicsItem *> children = group->childItems();
    for (QGraphicsItem *child : children) {
        const HV_PlotObject *member = plotObjectOf(child);
        if (member && member->paletteIndex >= 0)
            ++counts[member->paletteIndex];
    }
    if (counts.isEmpty())
        return false;
    // Ascending keys with a strict comparison keep the lower index on ties.
    int best = counts.firstKey();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(best))
            best = it.key();
    }
    m_scene->assignItemToLayer(plotObjectOf(group), best);
    return true;
}

// A negative fill, given for pictures and groups, matches any slot with equal settings. A slot
// opened that way takes on the fill of the first vector object that meets it. Say a picture opens
// slot 0: a drawing with equal settings and flags 1 joins slot 0 and fixes its fill at 1, and one
// with flags 3 then opens slot 1.
int LegacyLayerMigration::settingsSlot(const PlotProperties &properties, int fill)
{
    for (int k = 0; k < m_presets.size(); ++k) {
        if (m_presets[k] != properties)
            continue;
        if (fill < 0)
            return k;
        if (m_presetFills[k] < 0) {
            m_presetFills[k] = fill;
            return k;
        }
        if (m_presetFills[k] == fill)
            return k;
    }
    m_presets.append(properties);
    m_presetFills.append(fill);
    return m_presets.size() - 1;
}

void LegacyLayerMigration::assignBySettings(HV_PlotObject *object, QGraphicsItem *item)
{
    // Copied before joining, which rewrites the object's record; the comparison at the end needs
    // the settings as read. The caller has checked that a record exists.
    const PlotProperties properties = *object->plotProperties();
    const bool vector = !object->isRaster() && !isGroup(item);
    const int fill = vector ? object->renderFlags : -1;
    const int slot = settingsSlot(properties, fill);
    // Slots 29, 30 and beyond all land on index 29.
    const int index = std::min(slot, lastLayerIndex);

    // Asked before this object joins, as afterwards the layer is no longer empty.
    if (!m_scene->cutLayer(index) || m_scene->itemsOnLayer(index).isEmpty())
        m_freeIndices.insert(index);
    m_scene->ensureCutLayer(index, &properties, nullptr);

    // A picture that came first leaves the mode open for the first vector object; m_modeSetIndices
    // then keeps later objects from setting it again.
    if (vector && m_freeIndices.contains(index) && !m_modeSetIndices.contains(index)) {
        const int mode = modeForFill(fill);
        m_scene->cutLayer(index)->mode = mode;
        m_modeSetIndices.insert(index);
        m_scene->assignItemToLayer(object, index);
        // Joining may switch a Fill layer back to Outline; the first object's
        // fill decides instead.
        CutLayer *layer = m_scene->cutLayer(index);
        if (layer->mode != mode) {
            layer->mode = mode;
            m_scene->applyLayerToItem(object);
            emit m_scene->cutLayerSettingsChanged(index);
        }
    } else {
        m_scene->assignItemToLayer(object, index);
    }

    // Counts only objects past the last index whose record really differs now, not those that
    // happen to match the shared layer.
    const PlotProperties *now = object->plotProperties();
    if (slot > lastLayerIndex && now && *now != properties)
        ++m_settingsReplaced;
}

void LegacyLayerMigration::reportFillChanges() const
{
    int changed = 0;
    QMap<QString, int> transitions;
    for (auto it = m_savedFills.cbegin(); it != m_savedFills.cend(); ++it) {
        const int now = it.key()->renderFlags;
        if (now == it.value())
            continue;
        ++changed;
        ++transitions[QStringLiteral("%1->%2").arg(it.value()).arg(now)];
    }
    if (qEnvironmentVariableIsSet("INKVANE_TRACE_MIGRATION")) {
        qInfo() << "[migration] saved->now fill states:" << transitions << "layers"
                << m_scene->cutLayers().size();
    }
    if (changed > 0)
        qWarning() << "Legacy migration changed the fill state of" << changed << "object(s)";
}
