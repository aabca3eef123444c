#pragma once

#include <QObject>

// Keeps the mouse wheel from changing a spin box or combo box that the
// pointer happens to pass over: the wheel is left to the scrolling page
// around it. Installed as event filter on each such control.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    explicit WheelGuard(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
