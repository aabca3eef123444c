#pragma once

#include <QObject>

// Lets clicks pass through a visible tooltip to the widget underneath.
class TooltipClickThroughFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};
