#pragma once

#include "io/PictureReaderServer.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <unistd.h>

// The picture readers this process started, as the system sees them.
namespace ReaderProcesses {

struct Process
{
    pid_t pid = 0;
    pid_t parent = 0;
    QByteArray state;
};

// Every process below this one (its children, and theirs: a reader's
// server forks the readers of the sources), zombies included (one that
// ended and was not reaped stays one), with the state the system gives it.
inline QList<Process> descendants()
{
    QList<Process> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            all.append(Process{pid, pid_t(fields.at(1).toInt()), fields.at(0)});
    }
    QList<Process> found;
    QList<pid_t> parents{getpid()};
    for (int i = 0; i < parents.size(); ++i) {
        for (const Process &process : qAsConst(all)) {
            if (process.parent == parents.at(i)) {
                found.append(process);
                parents.append(process.pid);
            }
        }
    }
    return found;
}

inline QList<QPair<pid_t, QByteArray>> childStates()
{
    QList<QPair<pid_t, QByteArray>> found;
    for (const Process &process : descendants())
        found.append({process.pid, process.state});
    return found;
}

inline QList<pid_t> children()
{
    QList<pid_t> found;
    for (const auto &child : childStates())
        found << child.first;
    return found;
}

inline bool isReader(pid_t pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).contains(QStringLiteral("icture"),
                                                                                 Qt::CaseInsensitive);
}

// Whether the reader's standard input is a socket: its source's.
inline bool servesASource(pid_t pid)
{
    char target[64] = {};
    const QByteArray link = QStringLiteral("/proc/%1/fd/0").arg(pid).toLatin1();
    return ::readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).startsWith("socket:");
}

// Whether the reader goes by the name of one forked ahead that no source's
// request has reached yet (the program may hold one connected, waiting).
inline bool waitsAhead(pid_t pid)
{
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == PictureReaderServer::waitingName;
}

// The readers serving sources for this test (children of its readers'
// servers, each with its source's socket as its standard input; those
// forked ahead wait without one, or connected, under their waiting name)
// that still run, zombies apart.
inline QList<pid_t> running()
{
    QList<pid_t> readers;
    for (const Process &process : descendants()) {
        if (process.state != "Z" && isReader(process.pid) && isReader(process.parent)
            && servesASource(process.pid) && !waitsAhead(process.pid))
            readers << process.pid;
    }
    return readers;
}

// The child of `server` the program holds connected ahead of the next
// source, waiting; 0 where none is. Any program's server (a stand-in's
// too: its children go by the same waiting name).
inline pid_t waitingChildOf(pid_t server)
{
    for (const Process &process : descendants()) {
        if (process.state != "Z" && process.parent == server && servesASource(process.pid)
            && waitsAhead(process.pid))
            return process.pid;
    }
    return 0;
}

// Every child of `server` that serves no source yet: the spares it forked
// ahead, and the one the program holds connected.
inline QList<pid_t> waitingChildrenOf(pid_t server)
{
    QList<pid_t> waiting;
    for (const Process &process : descendants()) {
        if (process.state != "Z" && process.parent == server && waitsAhead(process.pid))
            waiting << process.pid;
    }
    return waiting;
}

// One of `readers` that is decoding now (running, with a quarter second of
// processor time behind it); 0 where none is.
inline pid_t busy(const QList<pid_t> &readers)
{
    for (const pid_t pid : readers) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime: fields 14 and 15 of the line, 12 and 13 here.
        if (fields.size() > 13 && fields.at(0) == "R"
            && fields.at(11).toLongLong() + fields.at(12).toLongLong() > sysconf(_SC_CLK_TCK) / 4)
            return pid;
    }
    return 0;
}

// The readers' servers this test started (in a sandbox or not), that
// still run.
inline QList<pid_t> servers()
{
    QList<pid_t> found;
    for (const Process &process : descendants()) {
        if (process.state != "Z" && isReader(process.pid) && !isReader(process.parent))
            found << process.pid;
    }
    return found;
}

// The server whose child `pid` is; 0 where it is none's.
inline pid_t serverOf(pid_t pid)
{
    for (const Process &process : descendants()) {
        if (process.pid == pid)
            return isReader(process.parent) ? process.parent : 0;
    }
    return 0;
}

// The system's shared memory now, memory files' pages among it.
inline qint64 sharedMemory()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("Shmem:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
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
