#pragma once

#include <QString>

namespace Platform {

// The program's entry in the system's list of installed programs, one per
// hive: the user's own and the machine-wide one. Here each is an INI file
// named "Halvik/inkvane-uninstall.ini", in the user's config folder and in
// the machine-wide data folder (where the installer keeps it up to date).
class UninstallEntry
{
public:
    enum Hive { CurrentUser, LocalMachine };

    explicit UninstallEntry(Hive hive);

    static QString filePath(Hive hive);

    // Empty when the entry or the value is missing.
    QString value(const QString &name) const;
    // False when the entry cannot be written (the machine-wide one without
    // the rights to it).
    bool setValue(const QString &name, const QString &value);

private:
    QString m_path;
};

} // namespace Platform
