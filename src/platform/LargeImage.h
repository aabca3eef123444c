#pragma once

#include <QImage>

class QSize;

namespace Platform {

// A new, uninitialised picture like QImage(size, format). Pictures of many
// megabytes get their pixels from huge pages where the system offers them on
// request, so that filling them does not fault page by page, and the pixels
// of the last such pictures freed are kept for the next ones of their size.
// Null when the memory cannot be had.
QImage allocateImage(const QSize &size, QImage::Format format);

} // namespace Platform
