/*
 * Sets one environment variable on Windows builds, and only when it is not yet set.
 */
#include "platform/PlatformEnvironment.h"

#include <QtGlobal>

namespace Platform {

void preparePlatformPlugin()
{
#ifdef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
}

} // namespace Platform
