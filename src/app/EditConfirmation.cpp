/*
 * Merges the signals a box sends for one confirmation into a single `confirmed`. Typing sets
 * m_edited; editingFinished or confirmPending then sends the text through confirmTyped, while a
 * picked item goes through confirmPicked. Both clear the flag before they emit.
 */
#include "app/EditConfirmation.h"

#include "app/SmallWidgets.h"

#include <QComboBox>
#include <QLineEdit>

EditConfirmation::EditConfirmation(QComboBox *combo)
    : QObject(combo)
    , m_combo(combo)
    , m_edit(combo->lineEdit())
{
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    // A combo box that is not editable has no line edit, so it reports picks only.
    if (m_edit) {
        // Qt turns a finished edit that spells an item into an activation
        // of its own, a second report of the same confirmation.
        disconnect(m_edit, SIGNAL(editingFinished()), combo, nullptr);
        watchEdit();
    }
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &EditConfirmation::confirmPicked);
}

EditConfirmation::EditConfirmation(QLineEdit *edit)
    : QObject(edit)
    , m_edit(edit)
{
    watchEdit();
}

void EditConfirmation::watchEdit()
{
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        if (m_edited)
            confirmTyped();
    });
}

bool EditConfirmation::confirmPending()
{
    if (!m_edited)
        return false;
    confirmTyped();
    return true;
}

void EditConfirmation::confirmTyped()
{
    // Cleared first, so that a slot that moves the focus cannot confirm the same text again.
    m_edited = false;
    const QString text = m_edit->text();
    if (m_combo)
        setComboNumberText(m_combo, text);
    emit confirmed(text);
}

void EditConfirmation::confirmPicked()
{
    m_edited = false;
    emit confirmed(m_combo->currentText());
}
