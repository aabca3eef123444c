#pragma once

#include "document/SiblingPlaces.h"

#include <QList>
#include <QUndoCommand>

class HV_QGraphicsScene;
class QGraphicsItem;

// A grouping or ungrouping the caller has already done. Whenever the group
// item is out of the scene (after an ungroup, or after undoing a group) the
// command owns it.
class GroupItemsCommand : public QUndoCommand
{
public:
    GroupItemsCommand(HV_QGraphicsScene *scene, QGraphicsItem *group, const QList<QGraphicsItem *> &members,
                      bool grouping, const QString &text, QUndoCommand *parent = nullptr);
    ~GroupItemsCommand() override;

    // The members' z values inside the group; ignored unless one per member.
    void setMemberZValues(const QList<double> &values);
    // Where the items stood before the edit, taken by the caller before it
    // grouped or ungrouped: for a grouping the members among the top-level
    // items, for an ungrouping the group among them and the members in it.
    // The undo puts them back there.
    void setPlaces(const SiblingPlaces &places) { m_places = places; }

    void undo() override;
    void redo() override;

private:
    void applyGroup();
    void applyUngroup();
    bool hasMemberZValues() const;

    HV_QGraphicsScene *m_scene;
    QGraphicsItem *m_group;
    QList<QGraphicsItem *> m_members;
    QList<double> m_memberZValues;
    SiblingPlaces m_places;
    bool m_grouping;
    bool m_ownsGroup = false;
    bool m_skipFirstRedo = true;
};
