#pragma once

namespace Platform {

// Chooses the platform plug-in's options before the application object
// exists: on Windows the FreeType font engine unless the user set
// "QT_QPA_PLATFORM" himself; elsewhere the variable is left alone.
void preparePlatformPlugin();

} // namespace Platform
