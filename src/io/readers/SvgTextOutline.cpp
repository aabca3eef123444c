#include "io/readers/SvgTextOutline.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>

double addSvgTextOutline(QPainterPath &path, double x, double y, const QFont &font,
                         const QString &text, double size, int anchor)
{
    if (text.isEmpty() || !(size > 0.0))
        return x;

    // Outlines are taken at a large pixel size and scaled down, so that hinting
    // at small sizes does not distort them.
    constexpr int outlinePixels = 256;
    QFont outlineFont(font);
    outlineFont.setPixelSize(outlinePixels);
    const double advance = QFontMetricsF(outlineFont).horizontalAdvance(text);
    const double scale = size / outlinePixels;
    double shift = 0.0;
    if (anchor == 2)
        shift = -advance * scale;
    else if (anchor == 1)
        shift = -advance * scale / 2.0;

    QPainterPath glyphs;
    glyphs.addText(0.0, 0.0, outlineFont, text);
    path.addPath(QTransform(scale, 0.0, 0.0, scale, x + shift, y).map(glyphs));
    return x + shift + advance * scale;
}
