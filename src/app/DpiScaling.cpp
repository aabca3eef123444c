/*
 * Turns 96-DPI design sizes into screen pixels; the widget overload only looks up the logical DPI
 * and leaves the arithmetic to the value overload.
 */
#include "app/DpiScaling.h"

#include <QWidget>

#include <cmath>

int scaledForDpiValue(double dpi, int px)
{
    if (dpi <= 0.0)
        return px;
    const double factor = dpi / 96.0;
    double value = px;
    if (factor > 2.0)
        value = 2.0 * px;
    else if (factor > 1.0)
        value = factor * px;
    // At 120 DPI, 10 px gives 12.5 and becomes 13.
    return static_cast<int>(std::floor(value + 0.5));
}

int scaledForDpi(const QWidget *widget, int px)
{
    if (!widget)
        return px;
    return scaledForDpiValue(widget->logicalDpiX(), px);
}
