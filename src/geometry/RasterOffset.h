#pragma once

#include "geometry/HV_Clipper.h"

#include <QList>
#include <QPolygonF>

#include <functional>

// Round outward offset of a large set of shapes: the shapes are drawn into a
// raster, the region beyond the offset is found with distance transforms and
// traced back, and only the outline pieces that can reach the final boundary
// are offset exactly. Closed contours fill under the odd-even rule, open
// polylines are stroked; groupStarts is not used.
//
// Returns false, with out empty, when distance is not positive, the raster
// would exceed 12 million pixels, or cancelled (polled between stages; may
// be empty) reported true. Otherwise out holds the closed result outlines in
// millimetres (none for an empty input). With outerOnly, holes are filled.
bool offsetPolygonsRaster(const HV_Clipper::OffsetContours &contours, double distance,
                          bool outerOnly, QList<QPolygonF> &out,
                          const std::function<bool()> &cancelled);

// Exact squared Euclidean distance transform, in place, over a row-major
// width x height grid: 0 marks a feature, 1e20 stands for infinity. Single
// precision throughout, columns first, then rows.
void squaredDistanceTransform(float *field, int width, int height);
