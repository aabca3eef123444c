#pragma once

#include "platform/DescriptorSocket.h"
#include "platform/ProcessLimits.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// A process started under limits of its own: an address space it cannot
// grow past (an allocation past it fails, in the child alone), a processor
// time it is stopped at and a size no file it writes grows past. All are set
// in the child between fork and exec, so that nothing of the parent's own
// limits changes, and hold for what it starts in turn.
class LimitedProcess : public QProcess
{
public:
    explicit LimitedProcess(QObject *parent = nullptr);

    // 0: no limit of its own (the parent's holds).
    void setAddressSpaceLimit(qint64 bytes);
    qint64 addressSpaceLimit() const { return m_limits.addressSpaceBytes; }
    // Processor seconds (user and system) after which the system stops the
    // child; 0: none. A wall-clock bound is the caller's, on its waits.
    void setProcessorTimeLimit(int seconds);
    // Bytes past which no file it writes grows (a write past them fails,
    // and the system stops the writer); 0: none of its own.
    void setFileSizeLimit(qint64 bytes);

protected:
    void setupChildProcess() override;

private:
    Platform::ProcessLimits m_limits;
};

namespace Platform {

// A child process under an address-space limit, talked to over one socket
// that is its standard input and output (so that writing to a child that
// has ended fails instead of raising SIGPIPE, and descriptors can travel);
// its standard error is the parent's, or the one it is given. Plain descriptors and blocking calls
// with time-outs: any thread may use it, and it may pass from one thread to
// another.
class LimitedChild
{
public:
    LimitedChild() = default;
    // Ends the child (SIGKILL) and reaps it.
    ~LimitedChild();
    LimitedChild(LimitedChild &&other) noexcept;
    LimitedChild &operator=(LimitedChild &&other) noexcept;
    LimitedChild(const LimitedChild &) = delete;
    LimitedChild &operator=(const LimitedChild &) = delete;

    // Starts the program; invalid, with the reason in `error`, when it
    // cannot be started (`addressSpaceLimit` 0: none of its own). The limit
    // is set once the program runs, before this returns: it holds for all
    // the child reads, not for what it does before reading. `environment`
    // (NAME=value entries) is all the child gets of one; null: this
    // process's. The descriptors `passed` are the child's 3, 4 and so on
    // (bwrap's filter, say); no other of this process's passes.
    // `standardError`, when given, is the child's standard error in place
    // of this process's.
    static LimitedChild start(const QString &program, const QStringList &arguments, qint64 addressSpaceLimit,
                               QString *error, const QStringList *environment = nullptr,
                               const std::vector<int> &passed = {}, int standardError = -1);
    // The number the first of the passed descriptors has in the child.
    static constexpr int firstPassedDescriptor = 3;

    bool isValid() const { return m_pid > 0; }
    qint64 processId() const { return m_pid; }
    // Whether it still runs (reaps it when it has ended).
    bool isRunning();
    // How a child that has ended or is ending ended ("exit status 127",
    // "signal 9 (Killed)"), waiting up to `timeoutMs` for that end; empty
    // while it runs on, or when it was never this one's.
    QString endOf(int timeoutMs);

    // A wait status in words ("exit status 127", "signal 9 (Killed)").
    static QString endText(int waitStatus);

    // The socket to the child, for messages that carry descriptors.
    DescriptorSocket &socket() { return m_socket; }
    // All of the bytes, within the time; false when the child is gone or
    // the time ran out.
    bool write(const QByteArray &bytes, int timeoutMs);
    // What the child wrote, waiting up to `timeoutMs` for the first byte.
    // False once its output has ended (or broke); `timedOut` set when
    // nothing came in time.
    bool read(QByteArray &into, int timeoutMs, bool *timedOut);
    // Ends its input; a child that reads it to the end then ends itself.
    void closeInput();
    // Waits for the child to end by itself; SIGKILL past the time.
    void finish(int timeoutMs);

private:
    void release();
    void reaped(int status);

    qint64 m_pid = 0;
    DescriptorSocket m_socket;
    // How the child ended, once reaped: a wait status; -1 before.
    int m_endStatus = -1;
};

} // namespace Platform
