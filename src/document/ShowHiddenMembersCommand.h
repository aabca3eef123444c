/*
 * Declares an undo step that keeps a scene, a list of objects and the hidden state that redo gives
 * them.
 */
#pragma once

#include <QList>
#include <QUndoCommand>

class HV_PlotObject;
class HV_QGraphicsScene;

// Hides objects individually or shows them again; undo does the opposite.
class ShowHiddenMembersCommand : public QUndoCommand
{
public:
    ShowHiddenMembersCommand(HV_QGraphicsScene *scene, const QList<HV_PlotObject *> &objects, bool hidden,
                             const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    // With -1, QUndoStack does not try to merge this step into the one before it.
    int id() const override { return -1; }

private:
    HV_QGraphicsScene *m_scene;
    QList<HV_PlotObject *> m_objects;
    bool m_hidden;
};
