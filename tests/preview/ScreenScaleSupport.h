#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/private/qhighdpiscaling_p.h>

// Sets the screen's scale factor for the widgets made while it lives, so
// that one test program paints at device pixel ratios 1 and 2.
struct ScreenScale
{
    explicit ScreenScale(qreal factor)
    {
        QHighDpiScaling::setScreenFactor(QGuiApplication::primaryScreen(), factor);
    }
    ~ScreenScale() { QHighDpiScaling::setScreenFactor(QGuiApplication::primaryScreen(), 1.0); }
    ScreenScale(const ScreenScale &) = delete;
    ScreenScale &operator=(const ScreenScale &) = delete;
};
