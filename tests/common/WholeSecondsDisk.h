#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// An ext2 file system of small inodes mounted over a folder for as long as
// it lives: it keeps the times of its files in whole seconds, as many file
// systems do, where two changes within one second leave the same times.
class WholeSecondsDisk
{
public:
    explicit WholeSecondsDisk(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QString image = m_image.filePath("disk.img");
        m_mounted = run("truncate", {"-s", "32M", image}) && run("mkfs.ext2", {"-q", "-F", "-I", "128", image})
            && run("mount", {"-o", "loop", image, folder});
    }
    ~WholeSecondsDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_folder});
    }
    WholeSecondsDisk(const WholeSecondsDisk &) = delete;
    WholeSecondsDisk &operator=(const WholeSecondsDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString refusal() const { return m_refusal; }

private:
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (!ok)
            m_refusal = program + ": " + process.errorString() + " "
                + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return ok;
    }

    QString m_folder;
    QTemporaryDir m_image;
    bool m_mounted = false;
    QString m_refusal;
};
