#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QImage;
class QPainterPath;

namespace TestSupport {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Writes a whole file, creating missing folders; false on any failure.
bool writeFile(const QString &path, const QByteArray &data);

// The processes anywhere on the machine whose command line holds `marker`.
int processesMarked(const QString &marker);

// The picture encoded in the image format ("PNG", "JPEG", ...).
QByteArray encodeImage(const QImage &image, const char *format);
// A PNG of the size, filled red.
QByteArray pngBytes(int width, int height);

// The data as one gzip member, as SVGZ files hold it.
QByteArray gzipped(const QByteArray &data);

// Equal to the last bit: fill rule, element types and coordinates (NaN too).
bool samePath(const QPainterPath &a, const QPainterPath &b);

// Calls `look` when a precise timer of `ms` started now runs out, and returns
// once it has (false when that takes longer than `limitMs`). The timers of a
// thread run in the order they run out, however late a busy machine runs
// them, so a timer the tested code started just before this call has run by
// then when it was shorter, and has not when it was longer.
bool lookAfter(int ms, const std::function<void()> &look, int limitMs = 60000);

} // namespace TestSupport
