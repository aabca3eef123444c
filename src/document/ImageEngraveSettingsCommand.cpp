/*
 * Swaps a picture's engraving settings between the old copy the caller supplies and a new copy
 * read from the item at construction. With a null item, undo and redo change nothing.
 */
#include "document/ImageEngraveSettingsCommand.h"

#include "document/HV_ImageItem.h"

ImageEngraveSettingsCommand::ImageEngraveSettingsCommand(HV_ImageItem *item,
                                                         const ImageEngraveSettings &previousSettings,
                                                         const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , m_item(item)
    , m_previousSettings(previousSettings)
{
    if (m_item)
        m_newSettings = m_item->engraveSettings;
}

void ImageEngraveSettingsCommand::redo()
{
    // QUndoStack::push runs redo immediately, when the settings are already in place, so the first
    // call is swallowed.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    if (m_item)
        m_item->setEngraveSettings(m_newSettings);
}

void ImageEngraveSettingsCommand::undo()
{
    if (m_item)
        m_item->setEngraveSettings(m_previousSettings);
}
