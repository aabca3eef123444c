/*
 * Serves as the undo step for both grouping and ungrouping: m_grouping decides which of two
 * opposite routines redo runs, and undo runs the other. Ungrouping does not destroy the group item
 * but takes it out of the scene and keeps it for the way back, with m_ownsGroup telling whether
 * the command must delete it. Both routines block the scene's signals during the change and
 * refresh the selection once at the end.
 */
#include "document/GroupItemsCommand.h"

#include "document/BusyCursorScope.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"

GroupItemsCommand::GroupItemsCommand(HV_QGraphicsScene *scene, QGraphicsItem *group,
                                     const QList<QGraphicsItem *> &members, bool grouping, const QString &text,
                                     QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_scene(scene)
    , m_group(group)
    , m_members(members)
    , m_grouping(grouping)
{
}

GroupItemsCommand::~GroupItemsCommand()
{
    if (m_ownsGroup)
        delete m_group;
}

void GroupItemsCommand::setMemberZValues(const QList<double> &values)
{
    // Values are matched to members by index, so a list of another length is ignored.
    if (values.size() != m_members.size() || values == m_memberZValues)
        return;
    m_memberZValues = values;
}

bool GroupItemsCommand::hasMemberZValues() const
{
    return !m_members.isEmpty() && m_memberZValues.size() == m_members.size();
}

void GroupItemsCommand::redo()
{
    // With this flag set the change has already been made, so only ownership is settled: after an
    // ungroup the group belongs to the command, after a grouping it does not.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        m_ownsGroup = !m_grouping;
        return;
    }
    if (m_grouping)
        applyGroup();
    else
        applyUngroup();
}

void GroupItemsCommand::undo()
{
    if (m_grouping)
        applyUngroup();
    else
        applyGroup();
}

void GroupItemsCommand::applyGroup()
{
    if (!m_group)
        return;
    const BusyCursorScope busy(m_members.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    if (!m_group->scene()) {
        m_scene->addItem(m_group);
        // Ungroup took a group that had a layer off its list.
        m_scene->indexPlotObject(plotObjectOf(m_group));
    }
    // These replace the spread values that applyUngroup gives the members.
    if (hasMemberZValues()) {
        for (int i = 0; i < m_members.size(); ++i)
            m_members[i]->setZValue(m_memberZValues[i]);
    }
    // The earlier state is kept and put back, so a block set by the caller stays in force.
    const bool wasBlocked = m_scene->blockSignals(true);
    auto *hvGroup = m_group->type() == HV_GroupItem::Type ? static_cast<HV_GroupItem *>(m_group) : nullptr;
    for (QGraphicsItem *member : qAsConst(m_members)) {
        // Members give up their own selection, as the group is selected in their place.
        member->setSelected(false);
        member->setFlag(QGraphicsItem::ItemIsSelectable, false);
    }
    if (hvGroup) {
        hvGroup->addMembers(m_members);
    } else if (auto *plainGroup = dynamic_cast<QGraphicsItemGroup *>(m_group)) {
        for (QGraphicsItem *member : qAsConst(m_members))
            plainGroup->addToGroup(member);
    }
    m_ownsGroup = false;
    // With m_grouping false this routine runs only as an undo, so places are restored on the way
    // back and not when the edit is made.
    if (!m_grouping)
        m_places.restore(*m_scene);
    m_scene->clearSelection();
    m_group->setSelected(true);
    m_scene->blockSignals(wasBlocked);
    m_scene->refreshSelection();
}

void GroupItemsCommand::applyUngroup()
{
    if (!m_group)
        return;
    const BusyCursorScope busy(m_members.size() >= HV_QGraphicsScene::busyGroupEditMembers);
    // Read up front, as the members are stacked from the group's own z value.
    const double z = m_group->zValue();
    const bool wasBlocked = m_scene->blockSignals(true);
    const bool restoreZ = hasMemberZValues();
    if (m_group->type() == HV_GroupItem::Type) {
        // Given while the members are still inside, the new z values order
        // them in the group as they will stack, so they leave in that order.
        if (restoreZ) {
            for (int i = 0; i < m_members.size(); ++i)
                m_members[i]->setZValue(z + 0.001 * i);
        }
        static_cast<HV_GroupItem *>(m_group)->removeMembers(m_members);
    } else if (m_members.isEmpty()) {
        // A group of another type with no members has nothing to release, so it just leaves the
        // scene and nothing gets selected in its place.
        m_scene->removePlotItem(m_group);
        m_ownsGroup = true;
        m_scene->blockSignals(wasBlocked);
        m_scene->refreshSelection();
        return;
    } else if (auto *plainGroup = dynamic_cast<QGraphicsItemGroup *>(m_group)) {
        for (QGraphicsItem *member : qAsConst(m_members))
            plainGroup->removeFromGroup(member);
    }
    for (int i = 0; i < m_members.size(); ++i) {
        QGraphicsItem *member = m_members[i];
        // With the group at z 5, three members get 5, 5.001 and 5.002 and so stack in list order.
        // This also covers plain groups, which the branch above does not.
        if (restoreZ)
            member->setZValue(z + 0.001 * i);
        member->setFlag(QGraphicsItem::ItemIsSelectable, true);
        member->setSelected(true);
    }
    m_scene->removePlotItem(m_group);
    m_ownsGroup = true;
    if (m_grouping)
        m_places.restore(*m_scene);
    m_scene->blockSignals(wasBlocked);
    m_scene->refreshSelection();
}
