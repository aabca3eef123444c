#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// Appends the bytes to the plain file at `path` and puts them on the disk.
// A link at the name is refused, never written through, and nothing is
// created: false when the file is not there or the write fails, and then
// the file is left as it was.
bool appendToPlainFile(const QString &path, const QByteArray &bytes);

} // namespace Platform
