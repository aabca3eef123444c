#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

// Application-wide event filter that, the first time a secondary top-level
// window is shown, shrinks it to the screen's available area and re-centres
// it when it would stick out. Each window is handled once in its life, so a
// size or place the user gave it later is kept.
class ScreenFitFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // What fitting a window of this geometry into the available area does.
    struct Fit {
        bool applies = false; // false: the area is too small to fit into
        QSize minimumSize;    // the window's minimum size afterwards
        QSize size;           // the window's size afterwards
        bool move = false;    // whether the window is moved
        QPoint position;      // where it is moved to
    };

    static Fit fitInto(const QRect &available, const QPoint &position, const QSize &size,
                       const QSize &minimumSize);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
