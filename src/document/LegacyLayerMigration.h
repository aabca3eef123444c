#pragma once

#include "document/PlotProperties.h"

#include <QHash>
#include <QList>
#include <QSet>

class HV_PlotObject;
class HV_QGraphicsScene;
class QGraphicsItem;

// One run that puts objects of the older form - no layer, only their own
// settings and fill state - on cut layers: equal settings with equal fill
// share a layer, each distinct set of settings takes the next palette index
// (all beyond the thirtieth share the last one), a new layer's mode follows
// the fill of its first object, and a group goes where most of its members
// went. The items must be in the scene already.
class LegacyLayerMigration
{
public:
    explicit LegacyLayerMigration(HV_QGraphicsScene *scene);

    void run(const QList<QGraphicsItem *> &items);

private:
    void recordFills(QGraphicsItem *item);
    void migrate(QGraphicsItem *item);
    void migrateChildren(QGraphicsItem *item);
    bool assignGroupByMembers(QGraphicsItem *group);
    void assignBySettings(HV_PlotObject *object, QGraphicsItem *item);
    int settingsSlot(const PlotProperties &properties, int fill);
    void reportFillChanges() const;

    HV_QGraphicsScene *m_scene;
    // Copies, not the objects' records: joining a layer rewrites a record
    // with the layer's settings, and later objects must still meet the
    // settings as they were read.
    QList<PlotProperties> m_presets;
    QList<int> m_presetFills;
    QSet<int> m_freeIndices;
    QSet<int> m_modeSetIndices;
    QHash<HV_PlotObject *, int> m_savedFills;
    int m_settingsReplaced = 0;
};
