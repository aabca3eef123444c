#pragma once

#include <QtGlobal>

class QImage;

// The edge enhancement of the photo processing: unsharp masking of every
// pixel against the mean of a k x k window, with the tone table applied on
// the way in.
namespace PhotoEdges {

// Tones grey through table into toned (toned shares grey when table is
// null) and sharpens toned into enhanced; k odd, at least 3, and within the
// picture. False when a picture cannot be had.
bool toneAndEnhance(const QImage &grey, const uchar *table, int k, int strength, QImage &toned, QImage &enhanced);

} // namespace PhotoEdges
