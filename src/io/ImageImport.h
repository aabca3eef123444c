#pragma once

#include <QString>

#include <atomic>

class PictureReader;
class QImage;
struct ImportOptions;
struct ImportResult;

// Reads a raster file as one picture whose size on the bed follows from its
// resolution: the file's own, the user's, or one guessed from its pixels.
// A raised `cancel` stops the picture's reader and marks the result cancelled.
void importImageFile(const QString &path, const ImportOptions &options, ImportResult &result,
                     const std::atomic<bool> *cancel = nullptr);

// The picture's resolution in DPI. *statedByFile (when given) is set when the
// file itself states a plausible resolution; otherwise the resolution is
// guessed from the pixel size (96 below 1200 pixels on the longer side, else
// 300). With an empty path only the picture's own values are looked at.
// The format of a file's content is asked of `pictures` (a reader of the
// caller's own where null) where its header needs it.
double imageResolution(const QImage &image, bool *statedByFile, const QString &path,
                       PictureReader *pictures = nullptr);
