/*
 * Gives a widget and its nested menus the same popup look; a null widget is ignored.
 */
#include "app/MenuPopupFlags.h"

#include <QMenu>

namespace {

void makeFramelessPopup(QWidget *widget)
{
    // Adds to the flags already set, so the window type survives.
    widget->setWindowFlags(widget->windowFlags() | Qt::FramelessWindowHint
                           | Qt::NoDropShadowWindowHint);
    widget->setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace

void applyMenuPopupFlags(QWidget *widget)
{
    if (!widget)
        return;
    makeFramelessPopup(widget);
    const QList<QMenu *> menus = widget->findChildren<QMenu *>();
    for (QMenu *menu : menus)
        makeFramelessPopup(menu);
}
