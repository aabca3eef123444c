#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class HV_QGraphicsScene;
class QUndoStack;

// Keeps a document within the total its reader opens
// (DocumentPictureTotal): every edit ends in a step on the document's undo
// stack, so each step that joins it (a command, a whole macro, a merge or a
// redo) is counted there, whatever road made it. A step that grows the
// pictures, or the engraving pictures rendered from them, past the total is
// taken back at once, before any other listener hears of it, and dropped
// from the stack once the edit that pushed it has returned; `refused` then
// names it.
//
// Undo needs no check: the stack holds one line of states (a new step drops
// those that could be redone), each of them the document itself once, and
// each counted when it was reached. A document already past the total (the
// total is smaller on this machine than on the one that saved it) keeps
// every edit that does not grow its pictures.
class PictureTotalGuard : public QObject
{
    Q_OBJECT

public:
    PictureTotalGuard(HV_QGraphicsScene *scene, QUndoStack *stack);

    // What the document's pictures took when the stack last moved.
    qint64 countedBytes() const { return m_bytes; }

signals:
    // The step's name and "The edited artwork holds more pictures than
    // Inkvane can open at once."
    void refused(const QString &command, const QString &message);

private:
    void onIndexChanged(int index);
    void dropRefused(const QString &command);

    HV_QGraphicsScene *m_scene;
    QUndoStack *m_stack;
    int m_index = 0;
    qint64 m_bytes = 0;
};
