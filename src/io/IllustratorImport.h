#pragma once

#include <QList>
#include <QString>

#include <atomic>

class QPainterPath;
class QTransform;
struct ImportResult;

// Reads the artwork an Illustrator file keeps in its own page description,
// for files whose converter road brought nothing drawable back. With
// fromPostScript the whole file is the description; otherwise it is taken
// from the file's private data. Artwork found replaces the converter's
// errors. A raised cancel flag stops the reading and marks the result
// cancelled.
void importAiArtworkData(const QString &path, ImportResult &result, bool fromPostScript,
                         const std::atomic<bool> *cancel = nullptr);

// Appends one block of the paths (mapped through the transform, all on
// palette index 0) when there are any; the name is the base name, or
// "<base name> - <suffix>".
void addArtworkBlock(const QString &baseName, const QTransform &transform, ImportResult &result,
                     const QList<QPainterPath> &paths, int kind, const QString &suffix);
