#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QTransform>

struct ImageEngraveSettings;

// The engraving pipeline: grey conversion, orientation on the bed, area
// resampling to the dot grid, the tone chain and, last, the engraving mode.
// Grey rasters are Format_Grayscale8: 0 is a full burn, 255 no burn. Every
// function is pure and re-entrant; invalid input gives a null image.

// The largest raster the pipeline renders: one side, and all dots together.
// Enough for a full bed at the machine's finest pitch; anything bigger comes
// from a broken transform or document and is refused instead of allocated.
constexpr int maxEngraveRasterSide = 1 << 18;
constexpr qint64 maxEngraveRasterDots = qint64(1) << 30;

// mm / 25.4 x dpi, rounded half away from zero, at least 1. Saturates at the
// int range; the one rule by which jobs, checks and previews size rasters.
int mmToPixels(double mm, int dpi);

// The dot grid of an extent at a resolution: mmToPixels of both sides, or an
// invalid size when a side is not finite or the raster would exceed the limits.
QSize engraveRasterSize(const QSizeF &sizeMm, int dpi);

// Grayscale8 copy; images with alpha are first painted onto opaque white.
QImage toGrayscale8(const QImage &image);

// Rotates and mirrors a grey raster by the linear part of a transform, with
// bilinear filtering; uncovered corners become white. Identity: unchanged.
QImage orientEngraveImage(const QImage &grey, const QTransform &orientation);

// Exact area averaging when shrinking, centre-aligned linear interpolation
// when enlarging, separably. Null for a null input or a size outside the limits.
QImage resampleArea(const QImage &grey, int width, int height);

// Box blur of window 2 x radius + 1, edge pixels repeated.
QImage boxBlur(const QImage &grey, int radius);

// Levels, brightness and contrast, gamma, then denoise, sharpening and inversion.
QImage applyEngraveTone(const QImage &grey, const ImageEngraveSettings &settings);

// The tone-corrected picture at its own resolution, as the engrave panel shows
// it; Pass-Through only inverts.
QImage prepareEngraveImage(const QImage &image, const ImageEngraveSettings &settings);

// The engraving raster (only 0 and 255) of an image with its orientation on
// the bed, the size of its axis-aligned extent in mm and the scan-line density.
// Pass-Through keeps the source's own pixels whatever the size and resolution.
QImage renderEngraveImage(const QImage &image, const QTransform &orientation,
                          const QSizeF &sizeMm, int dpi, const ImageEngraveSettings &settings);

// True when every grey pixel is at most 2 or at least 253.
bool isNearBlackWhiteImage(const QImage &image);
