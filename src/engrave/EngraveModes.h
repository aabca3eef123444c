#pragma once

#include <QImage>
#include <QVector>

struct DiffusionKernel;
struct ImageEngraveSettings;

// The mode stage: a tone-corrected grey raster at the dot grid becomes dots,
// 0 (burn) or 255 (blank), by the settings' mode. The dot pitch (mm per pixel,
// at least 1e-6) matters only to the screens (Halftone, Newsprint). Ids outside
// 0-10 diffuse with the Jarvis kernel. A null input is returned as it is.
// Re-entrant: the shared tables are built once, on first use, by whichever
// thread needs them first; the others wait for them.
QImage applyEngraveMode(const QImage &grey, const ImageEngraveSettings &settings, double mmPerPixel);

// 255 where the pixel is at least the cut-off, else 0.
QImage thresholdImage(const QImage &grey, int cutOff);

// The kernel of a diffusion mode: Floyd-Steinberg, Stucki, Atkinson or Sierra
// for 1-4, Jarvis for 0 and every other id.
const DiffusionKernel &diffusionKernel(int mode);

// The halftone spot function sampled over one 256 x 256 screen cell, sorted
// ascending (65,536 values): the rank of a spot value in it is the share of
// the cell below that value.
const QVector<double> &halftoneRankTable();
