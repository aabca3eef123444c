#pragma once

#include <QObject>

class QComboBox;
class QWheelEvent;
class QWidget;

// Keeps the mouse wheel from changing a spin box, slider or combo box that
// the pointer happens to pass over: the wheel is left to the scrolling page
// around it. Installed as event filter on each such control (guard() does
// that, and keeps a wheel from giving the control the focus).
//
// With FocusedKeepsWheel a control that has the keyboard focus keeps its
// wheel, so a user who clicked into a box can still step it. An editable
// combo box then steps from the value it shows to the neighbouring item
// (comboStepIndex), even when that value is no item of its list, where Qt
// would jump to the list's first item; the step is reported as activated,
// as Qt reports its own.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    enum Policy { PassEveryWheel, FocusedKeepsWheel };

    explicit WheelGuard(QObject *parent = nullptr, Policy policy = PassEveryWheel);

    // Strong focus (a click or Tab, never the wheel) and this filter.
    void guard(QWidget *control);
    Policy policy() const { return m_policy; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void stepCombo(QComboBox *combo, const QWheelEvent *wheel);

    Policy m_policy;
};
