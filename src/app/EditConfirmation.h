#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QLineEdit;

// One confirmation of a value the user gives a box, as one `confirmed`.
// Return, or the focus leaving after an edit, confirms what was typed; for
// an editable combo box, so does an item picked from its list or reached by
// the wheel. Qt 5.15 emits editingFinished and activated twice for one
// Return, and editingFinished again whenever the focus leaves: only the
// first after an edit counts, and leaving an untouched box confirms nothing.
//
// A combo box watched here inserts nothing typed into its list and offers
// no completion, so the text confirmed is the text typed; after a typed
// confirmation the item of that number, if any, becomes current.
class EditConfirmation : public QObject
{
    Q_OBJECT
public:
    explicit EditConfirmation(QComboBox *combo);
    explicit EditConfirmation(QLineEdit *edit);

    // Text was typed since the last confirmation.
    bool hasPendingEdit() const { return m_edited; }
    // Confirms the typed text now, as Return would; false when nothing was
    // typed since the last confirmation.
    bool confirmPending();
    // What the box shows now counts as confirmed (the program set it).
    void forgetPendingEdit() { m_edited = false; }

signals:
    void confirmed(const QString &text);

private:
    void watchEdit();
    void confirmTyped();
    void confirmPicked();

    QComboBox *m_combo = nullptr;
    QLineEdit *m_edit = nullptr;
    bool m_edited = false;
};
