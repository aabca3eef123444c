#include "document/PictureTotalGuard.h"

#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/HV_QGraphicsScene.h"

#include <QUndoStack>

PictureTotalGuard::PictureTotalGuard(HV_QGraphicsScene *scene, QUndoStack *stack)
    : QObject(scene)
    , m_scene(scene)
    , m_stack(stack)
    , m_index(stack->index())
{
    connect(stack, &QUndoStack::indexChanged, this, &PictureTotalGuard::onIndexChanged);
}

void PictureTotalGuard::onIndexChanged(int index)
{
    const qint64 before = m_bytes;
    const bool forward = index >= m_index; // a push, a macro's end, a merge, a redo
    m_index = index;
    m_bytes = DocumentPictureTotal(m_scene).bytes();
    if (!forward || index == 0 || m_bytes <= before || m_bytes <= DocumentPicture::maxTotalDecodedBytes())
        return;
    auto *step = const_cast<QUndoCommand *>(m_stack->command(index - 1));
    if (!step || step->isObsolete())
        return;
    // Taken back here, where nothing else runs; dropped later, because the
    // edit that pushed it may still use the items it made. An obsolete step
    // is deleted, and not undone again, by the stack's next undo.
    step->undo();
    step->setObsolete(true);
    m_bytes = DocumentPictureTotal(m_scene).bytes();
    QMetaObject::invokeMethod(
        this, [this, command = step->text()] { dropRefused(command); }, Qt::QueuedConnection);
}

void PictureTotalGuard::dropRefused(const QString &command)
{
    // Another step may have been pushed over it meanwhile; it then goes
    // when an undo reaches it, changing nothing.
    const int index = m_stack->index();
    if (index > 0 && m_stack->command(index - 1)->isObsolete())
        m_stack->undo();
    emit refused(command, DocumentPicture::tooManyText(tr("The edited artwork")));
}
