#pragma once

#include "engrave/ImageEngraveSettings.h"

#include <QUndoCommand>

class HV_ImageItem;

// Engraving settings the caller has already applied to a picture; the new
// settings are read from the item when the command is made.
class ImageEngraveSettingsCommand : public QUndoCommand
{
public:
    ImageEngraveSettingsCommand(HV_ImageItem *item, const ImageEngraveSettings &previousSettings,
                                const QString &text, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    HV_ImageItem *m_item;
    ImageEngraveSettings m_previousSettings;
    ImageEngraveSettings m_newSettings;
    bool m_skipFirstRedo = true;
};
