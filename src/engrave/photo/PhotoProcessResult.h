#pragma once

#include <QImage>
#include <QString>

// What PhotoEngine::processImage gives back: the intermediate pictures that
// the photo preparation shows, the engraving raster and the levels it used.
struct PhotoProcessResult
{
    QImage grayscale;   // the source in 8-bit grey
    QImage toneMapped;  // after levels and tone curve (shares grayscale when tone is off)
    QImage enhanced;    // after edge enhancement (shares toneMapped when it does not apply)
    QImage output;      // 8-bit grey or 1-bit raster; null when the screen or its allocation failed
    int blackLevel = 0;
    int whiteLevel = 255;
    QString error;      // the screen's message
};
