#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QMouseEvent>
#include <QSlider>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

// The widgets of a layout in its order; spacings and stretches left out.
inline QList<QWidget *> layoutWidgets(const QLayout *layout)
{
    QList<QWidget *> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *widget = layout->itemAt(i)->widget())
            widgets << widget;
    }
    return widgets;
}

// A wheel notch as the window system delivers it: to the widget under the
// centre of `over` (a child of it, say), spontaneous, so that a notch the
// widget ignores travels on to its parents. Positive angles turn away from
// the user.
inline void sendWindowWheel(QWidget *over, int angle)
{
    QWidget *window = over->window();
    const QPoint local = over->mapTo(window, over->rect().center());
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), QPointF(local),
                                             QPointF(window->mapToGlobal(local)), QPoint(), QPoint(0, angle));
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The value a box, slider or line shows, as text.
inline QString shownValueOf(const QWidget *control)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(control))
        return spin->text();
    if (const auto *slider = qobject_cast<const QAbstractSlider *>(control))
        return QString::number(slider->value());
    if (const auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    return QString();
}

// Counts the paint events a widget receives, to show what repaints.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }

    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Sends mouse events to a widget (a view's viewport, say) the way a real
// pointer does: moves carry the buttons still held since the press.
struct WidgetPointer
{
    explicit WidgetPointer(QWidget *target)
        : widget(target)
    {
    }

    void send(QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Qt::MouseButtons buttons = button;
        if (type == QEvent::MouseButtonRelease)
            buttons = Qt::NoButton;
        if (type == QEvent::MouseMove) {
            buttons = held;
            button = Qt::NoButton;
        }
        QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            held = button;
        else if (type == QEvent::MouseButtonRelease)
            held = Qt::NoButton;
    }

    void press(const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, pos, button, modifiers);
    }
    void move(const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseMove, pos, Qt::NoButton, modifiers);
    }
    void release(const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, pos, button, modifiers);
    }
    void click(const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(pos, modifiers);
        release(pos, modifiers);
    }
    // Press, a move half way, a move to the end and the release.
    void drag(const QPoint &from, const QPoint &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(from, modifiers);
        move((from + to) / 2, modifiers);
        move(to, modifiers);
        release(to, modifiers);
    }

    QWidget *widget;
    Qt::MouseButtons held = Qt::NoButton;
};
