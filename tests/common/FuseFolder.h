#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// A folder shown at another path through bindfs (a FUSE file system) for as
// long as this lives: a file system that makes no unnamed files (O_TMPFILE),
// as network and FUSE ones often do not.
class FuseFolder
{
public:
    FuseFolder(const QString &folder, const QString &shownAt)
        : m_shownAt(shownAt)
    {
        QDir().mkpath(shownAt);
        QProcess bindfs;
        bindfs.start("bindfs", {folder, shownAt});
        m_mounted = bindfs.waitForFinished(60000) && bindfs.exitStatus() == QProcess::NormalExit && bindfs.exitCode() == 0;
        m_refusal = bindfs.errorString() + " " + QString::fromLocal8Bit(bindfs.readAllStandardError()).trimmed();
    }
    ~FuseFolder()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_shownAt});
    }
    FuseFolder(const FuseFolder &) = delete;
    FuseFolder &operator=(const FuseFolder &) = delete;

    bool isMounted() const { return m_mounted; }
    QString refusal() const { return m_refusal; }

private:
    QString m_shownAt;
    bool m_mounted = false;
    QString m_refusal;
};
