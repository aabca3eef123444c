#pragma once

#include "engrave/TracedShape.h"

#include <QImage>
#include <QList>

// Tracing of pictures into filled outlines with potrace. Dark pixels (below
// the cut-off) are ink; coordinates are pixels of the picture, y downward.
// Nothing here reports errors: what cannot be traced gives no shapes.

// The whole trace of the image tool: grey conversion, upscaling with
// smoothing for small pictures, potrace, and no frame around the picture.
QList<TracedShape> traceImage(const QImage &picture, int cutOff);

// The cut-off for traceImage: 127, or just above the lightest flat tone
// that covers a real share of a mostly light picture.
int autoTraceThreshold(const QImage &picture);

// One potrace run on a grey picture; the cut-off and turd size are truncated
// to whole numbers.
QList<TracedShape> tracePotrace(const QImage &grey, double cutOff, double alphamax,
                                double opttolerance, double turdsize);

// Replaces a dark frame around the whole picture (an outline that fills its
// bounding box and reaches every border) by its holes, as shapes of their own.
// scale is the factor the picture was traced at.
void dropFrameOutlines(QList<TracedShape> &shapes, int width, int height, double scale);

// Grayscale8 copy in which transparent parts count as white.
QImage traceGrayscale(const QImage &picture);

// 3 x 3 box blur in whole numbers (each pass truncates), edges repeated.
QImage boxBlur3(const QImage &grey);

// How much traceImage enlarges a picture before tracing: 1 from 2000 pixels on
// the longer side, else 2 or 3; and the speckle size potrace drops at that factor.
int traceUpscaleFactor(const QSize &size);
double traceTurdSize(int factor);
