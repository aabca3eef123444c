#pragma once

#include "platform/Confinement.h"
#include "platform/UniqueDescriptor.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace Platform {

// A bubblewrap (bwrap) sandbox for a program that reads bytes from outside:
// namespaces of its own for processes, mounts, the network, IPC and the host
// name (and for users where the program is not root; as root, no
// capabilities), a session of its own, the environment given and nothing
// else, a root that holds the system's programs, libraries, locales and fonts
// read-only with a small private /tmp, a /proc and a /dev of its own, and the
// paths the caller binds, and a system-call filter that bwrap holds from just
// before its program's first instruction. Every process of a sandbox ends
// with the program that started it, and with the sandbox's first process.
//
// This builds the command line and what bwrap is handed; a starter runs it:
// a QProcess (keepAcrossExec between fork and exec) or a spawned
// LimitedChild (its passed descriptors).
class Bubblewrap
{
public:
    struct Sandbox
    {
        // NAME=value entries: all of an environment the program gets.
        QStringList environment;
        // Bound at their own paths; one that does not exist is left out, and
        // so is a relative one.
        QStringList readOnly;
        QStringList writable;
        // Its working folder; empty: the root.
        QString workingFolder;
        // The descriptor holding its system-call filter (filterDescriptor),
        // by its number in bwrap's process; -1: none.
        int filterDescriptor = -1;
        // The size of its private /tmp (in memory): small, since programs are
        // pointed at their output folder for temporary files.
        qint64 temporaryBytes = qint64(16) << 20;
    };

    // The process id of the sandbox's program inside its namespace: bwrap's
    // own first process, which reaps the others, is 1.
    static constexpr std::uint32_t programProcessId = 2;

    // The installed bwrap; empty where there is none.
    static QString program();

    // Whether bubblewrap can make its namespaces here, for this process's
    // user: asked of the kernel once a session. Where it cannot, the log is
    // told once, with bwrap's reason.
    static bool isUsable();
    // The same question asked now of `bubblewrap`: empty when a sandbox was
    // made, else the reason.
    static QString probe(const QString &bubblewrap);

    // What bwrap is started with to run `program` with `arguments` in the
    // sandbox.
    static QStringList arguments(const Sandbox &sandbox, const QString &program, const QStringList &arguments);

    // A descriptor that holds `filter` as bwrap reads it, its comparisons
    // with Confinement::ownProcessId set to `own` (programProcessId for the
    // sandbox's program). Close-on-exec; invalid, with the reason in `error`,
    // when it could not be made.
    static UniqueDescriptor filterDescriptor(const Confinement::Filter &filter, std::uint32_t own, QString *error);

    // Between fork and exec (a QProcess's setupChildProcess): these
    // descriptors pass exec, and no other of the program's above standard
    // error does, close-on-exec or not. Only calls that are safe there.
    static void keepAcrossExec(const int *descriptors, std::size_t count);

    // Ends the sandbox of the bwrap process `bubblewrap` (a child of this
    // process, not yet reaped) and all its processes, waiting up to
    // `timeoutMs` until none of them runs; the caller then reaps bwrap.
    static void end(qint64 bubblewrap, int timeoutMs);
};

} // namespace Platform
