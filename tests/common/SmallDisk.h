/*
 * Mounts a tmpfs of a given size over a folder on construction and detaches it on destruction, so
 * that writes there run out of space early.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// A small tmpfs over a folder for as long as it lives: a disk that fills.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, const QString &size)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", folder});
        m_mounted = mount.waitForFinished(60000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        // Filled after a successful mount too, so it tells something only where isMounted() is
        // false.
        m_refusal = mount.errorString() + " " + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallDisk()
    {
        // The lazy unmount detaches the folder even while files on it are open.
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_folder});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString refusal() const { return m_refusal; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_refusal;
};
