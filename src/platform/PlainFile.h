#pragma once

#include <QString>

namespace Platform {

// The plain file at `path`, opened to be read, its descriptor closing on
// exec; -1 with errno set for anything else. What stands there is told by
// the descriptor that is opened, never by a look before it: a pipe is opened
// without waiting for a writer and refused (EINVAL), a folder too (EISDIR),
// and with `followLinks` false a link at the name is refused (ELOOP), so a
// name turned into a pipe or a link after any look is no way in either.
int openPlainFileToRead(const QString &path, bool followLinks);

} // namespace Platform
