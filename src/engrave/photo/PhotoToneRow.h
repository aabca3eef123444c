#pragma once

#include <QtGlobal>

// One row of greys through a 256-entry table, the step every toned pixel of
// the photo processing takes.
namespace PhotoToneRow {

void apply(const uchar *table, const uchar *in, int width, uchar *out);

} // namespace PhotoToneRow
