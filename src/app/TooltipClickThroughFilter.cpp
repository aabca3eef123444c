/*
 * Catches tooltips as they are shown, matching Qt's private label class by name, and lets the
 * event continue.
 */
#include "app/TooltipClickThroughFilter.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

bool TooltipClickThroughFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType() && watched->inherits("QTipLabel")) {
        auto *tip = static_cast<QWidget *>(watched);
        tip->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The handle is null until a native window exists.
        if (QWindow *window = tip->windowHandle())
            window->setFlag(Qt::WindowTransparentForInput);
    }
    return QObject::eventFilter(watched, event);
}
