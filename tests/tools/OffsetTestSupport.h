#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

// Where the slider draws the middle of its handle for a value.
inline QPoint sliderPointFor(QSlider *slider, int value)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2
        + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
    return QPoint(x, handle.center().y());
}

// A left-button event as the window system delivers it; QTest's own moves
// carry no buttons, so they cannot drag.
inline void sendLeftMouse(QWidget *widget, QEvent::Type type, const QPoint &pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses the slider's handle where it stands and drags it to the value,
// leaving the button down.
inline void dragSliderTo(QSlider *slider, int value)
{
    sendLeftMouse(slider, QEvent::MouseButtonPress, sliderPointFor(slider, slider->value()));
    sendLeftMouse(slider, QEvent::MouseMove, sliderPointFor(slider, value));
}

inline void releaseSlider(QSlider *slider)
{
    sendLeftMouse(slider, QEvent::MouseButtonRelease, sliderPointFor(slider, slider->value()));
}
