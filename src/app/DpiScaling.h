#pragma once

class QWidget;

// Pixel sizes are designed for a 96-DPI screen. On denser screens they grow
// with the screen's logical DPI, never shrink, and at most double, so that
// fixed layouts stay usable without exploding on very dense panels.

// The size for a screen of the given logical horizontal DPI; a DPI of 0 or
// less leaves the size as it is. Halves round upwards (17.5 -> 18, -2.5 -> -2).
int scaledForDpiValue(double dpi, int px);

// The size for the widget's screen; a null widget leaves the size as it is.
int scaledForDpi(const QWidget *widget, int px);
