#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// The data as one gzip member (level 9).
QByteArray gzipped(const QByteArray &data);

// Writes a whole file, creating missing folders; false on any failure.
bool writeFile(const QString &path, const QByteArray &data);

} // namespace TestSupport
