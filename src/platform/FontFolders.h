#pragma once

#include <QStringList>

namespace Platform {

// Where fontconfig finds fonts, as it is set up in this process: every folder
// it reads fonts and caches from, and the real folder of every font it knows
// (a font file may be a link into another folder).
QStringList fontFolders();

// The files and folders fontconfig's own settings are read from.
QStringList fontSettings();

} // namespace Platform
