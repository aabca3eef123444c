#pragma once

#include <QImage>
#include <QThreadPool>

#include <utility>

// Lets a thread of the global pool free a picture. Giving back the pages of
// a picture of hundreds of megabytes takes the system longer than a window
// may stand still; it only helps when the caller holds the last reference
// to the pixels (drop every pixmap and copy that shares them first).
inline void releaseOnPool(QImage image)
{
    if (image.isNull())
        return;
    QThreadPool::globalInstance()->start([image = std::move(image)]() mutable { image = QImage(); });
}
