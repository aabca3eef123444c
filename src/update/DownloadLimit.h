#pragma once

#include <QtGlobal>

// The most bytes one downloaded body may bring (BoundedDownload holds every
// road to them), so that neither the memory nor the disk holds what a peer
// asks for.
namespace DownloadLimit {

// Bodies held in memory: version lists and release announcements.
constexpr qint64 fetchedBody = qint64(16) * 1024 * 1024;
// A file whose size nothing published beforehand.
constexpr qint64 unannouncedFile = qint64(2) * 1024 * 1024 * 1024;

// The published size when there is one, else `budget`.
constexpr qint64 forFile(qint64 publishedSize, qint64 budget = unannouncedFile)
{
    return publishedSize > 0 ? publishedSize : budget;
}

} // namespace DownloadLimit
