#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

class QImage;
struct ImportOptions;
struct ImportResult;

// Decompressed SVGZ larger than this is refused.
constexpr qint64 kMaxSvgzBytes = 268435456;

// Reads an SVG or (with decompress) SVGZ file into the result. Once the
// cancel flag is raised the reading stops and the result is cancelled.
void importSvgFile(const QString &path, bool decompress, const ImportOptions &options, ImportResult &result,
                   const std::atomic<bool> *cancel = nullptr);

// Reads SVG text into blocks, pictures, notes and counts. The display path
// is the file the user chose: it names blocks and pictures, gives the folder
// linked images resolve against and tells whether the text is the user's own
// SVG file or a converter's page.
void importSvgBytes(const QByteArray &bytes, const QString &displayPath, const ImportOptions &options,
                    ImportResult &result, const std::atomic<bool> *cancel = nullptr);

// Appends a picture of a known resolution, named after the display path's
// file, in the result.
void addPictureAtResolution(ImportResult &result, const QImage &picture, const QString &displayPath, double dpi);

// Expands gzip data of at most sizeLimit bytes; empty bytes and *errorText
// (when given) on failure.
QByteArray gunzipBytes(const QByteArray &compressed, qint64 sizeLimit, QString *errorText);
