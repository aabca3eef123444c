#pragma once

#include <QDialog>
#include <QList>

class QButtonGroup;
class QPushButton;
class QVBoxLayout;
class ToolButton;

// The small non-modal "Boolean Assistant": the user picks one of the five
// ways of combining shapes, sees it previewed on the canvas and keeps it
// with OK or drops it with Cancel. It computes nothing: it reports the
// choice and the decision, and the vector tool of the shown document acts
// on them. Every showing starts with nothing chosen and OK disabled.
class BooleanPopup : public QDialog
{
    Q_OBJECT

public:
    enum Operation {
        Unite = 0,
        Intersect = 1,
        SubtractAMinusB = 2,
        SubtractBMinusA = 3,
        Exclude = 4,
    };
    Q_ENUM(Operation)

    explicit BooleanPopup(QWidget *parent = nullptr);

    // OK with the pointing hand while enabled, the arrow otherwise.
    void setOkEnabled(bool enabled);

signals:
    // Also when the button already chosen is clicked again.
    void operationPreviewed(BooleanPopup::Operation operation);
    void operationCommitted();
    // Only from Cancel: Escape and the title bar close without a word, and
    // the preview then stays until the selection changes.
    void operationDiscarded();

public slots:
    void onOperationClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addOperationButton(int glyph, const QString &text, Operation operation);

    QList<ToolButton *> m_operationButtons;
    QButtonGroup *m_operationGroup = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
};
