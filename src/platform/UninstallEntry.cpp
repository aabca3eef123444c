/*
 * Keeps the uninstall entry as named values in an INI file whose path is fixed by the hive at
 * construction. Each call opens the file anew, so no value is cached here.
 */
#include "platform/UninstallEntry.h"

#include "platform/ProgramData.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Platform {

namespace {

const QString uninstallEntryName = QStringLiteral("/Halvik/inkvane-uninstall.ini");

} // namespace

UninstallEntry::UninstallEntry(Hive hive)
    : m_path(filePath(hive))
{
}

QString UninstallEntry::filePath(Hive hive)
{
    if (hive == CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + uninstallEntryName;
    return programDataFolder() + uninstallEntryName;
}

QString UninstallEntry::value(const QString &name) const
{
    if (!QFileInfo::exists(m_path))
        return QString();
    return QSettings(m_path, QSettings::IniFormat).value(name).toString();
}

bool UninstallEntry::setValue(const QString &name, const QString &value)
{
    QSettings entry(m_path, QSettings::IniFormat);
    entry.setValue(name, value);
    // Writes now: without it the file would be written later and status() could not tell of a
    // failed write.
    entry.sync();
    return entry.status() == QSettings::NoError;
}

} // namespace Platform
