#pragma once

#include <QtGlobal>

namespace PhotoNoiseTile {

constexpr int size = 256;

// The built-in screen tile: 256 x 256 white-noise thresholds, row-major,
// built once on first use and read-only afterwards.
const uchar *defaultTile();

} // namespace PhotoNoiseTile
