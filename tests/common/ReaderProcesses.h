#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <unistd.h>

// The picture readers this process started, as the system sees them.
namespace ReaderProcesses {

// The children of this process, zombies included (a child that ended and
// was not reaped stays one), with the state the system gives each.
inline QList<QPair<pid_t, QByteArray>> childStates()
{
    QList<QPair<pid_t, QByteArray>> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == getpid())
            found.append({pid, fields.at(0)});
    }
    return found;
}

inline QList<pid_t> children()
{
    QList<pid_t> found;
    for (const auto &child : childStates())
        found << child.first;
    return found;
}

// The readers this test has started and that still run (zombies apart).
inline QList<pid_t> running()
{
    QList<pid_t> readers;
    for (const auto &child : childStates()) {
        if (child.second != "Z"
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.first))
                   .contains(QStringLiteral("icture"), Qt::CaseInsensitive))
            readers << child.first;
    }
    return readers;
}

// Fields of /proc/<pid>/status in bytes ("VmRSS", "RssShmem" ...), summed;
// 0 when the process is gone.
inline qint64 statusBytes(pid_t pid, const QList<QByteArray> &fields)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    qint64 bytes = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && fields.contains(line.left(colon)))
            bytes += line.mid(colon + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return bytes;
}

// The bytes of the memory files this process maps from the readers, held
// whole whether their pages were touched or not.
inline qint64 mappedPictureBytes()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    qint64 bytes = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.contains("memfd:inkvane-picture"))
            continue;
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bytes += qint64(line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16) - line.left(dash).toULongLong(nullptr, 16));
    }
    return bytes;
}

} // namespace ReaderProcesses
