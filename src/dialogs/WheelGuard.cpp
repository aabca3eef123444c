#include "dialogs/WheelGuard.h"

#include "app/SmallWidgets.h"

#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

WheelGuard::WheelGuard(QObject *parent, Policy policy)
    : QObject(parent)
    , m_policy(policy)
{
}

void WheelGuard::guard(QWidget *control)
{
    if (!control)
        return;
    // Qt gives a combo or spin box the focus on a wheel (WheelFocus); the
    // focus would then keep the next wheel.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto *control = qobject_cast<QWidget *>(watched);
    if (m_policy == FocusedKeepsWheel && control && control->hasFocus()) {
        auto *combo = qobject_cast<QComboBox *>(control);
        if (!combo || !combo->isEditable())
            return false; // Qt's own step
        stepCombo(combo, static_cast<QWheelEvent *>(event));
        event->accept();
        return true;
    }
    // Ignored, the event travels on to the parent: the scroll area.
    event->ignore();
    return true;
}

void WheelGuard::stepCombo(QComboBox *combo, const QWheelEvent *wheel)
{
    const int delta = wheel->angleDelta().y();
    if (delta == 0)
        return;
    // As Qt steps: a notch away from the user goes up the list.
    const int target = comboStepIndex(combo, delta < 0);
    if (target < 0)
        return;
    const QString text = combo->itemText(target);
    combo->setCurrentIndex(target);
    // A typed text over the same item stays in the line until it is replaced.
    if (combo->currentText() != text)
        combo->setEditText(text);
    emit combo->activated(target);
    emit combo->textActivated(text);
}
