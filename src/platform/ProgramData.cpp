/*
 * Looks the folder up on each call; a variable set but empty yields an empty path.
 */
#include "platform/ProgramData.h"

#include <QtGlobal>

namespace Platform {

QString programDataFolder()
{
    if (qEnvironmentVariableIsSet("ProgramData"))
        return qEnvironmentVariable("ProgramData");
    return QStringLiteral("/var/lib");
}

} // namespace Platform
