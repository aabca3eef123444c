#include "dialogs/WheelGuard.h"

#include <QEvent>

WheelGuard::WheelGuard(QObject *parent)
    : QObject(parent)
{
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Ignored, the event travels on to the parent: the scroll area.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
