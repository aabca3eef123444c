#pragma once

class QApplication;

// The program's start-up, in its fixed order. Each step is traced under the
// logging category "inkvane.startup" (debug level, off by default).
namespace AppStartup {

// Before the application object exists: the platform plug-in's environment
// and high-DPI scaling.
void prepareEnvironment();

// Right after the application object exists: names, the screen-fit filter,
// migration, metatypes, fonts, tooltip style and filter, the dialog theme
// and the tooltip palette and font.
void initialiseApplication(QApplication &app);

} // namespace AppStartup
