#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

// A process started under limits of its own: an address space it cannot
// grow past (an allocation past it fails, in the child alone) and a
// processor time it is stopped at. Both are set in the child between fork
// and exec, so that nothing of the parent's own limits changes.
class ConfinedProcess : public QProcess
{
public:
    explicit ConfinedProcess(QObject *parent = nullptr);

    // 0: no limit of its own (the parent's holds).
    void setAddressSpaceLimit(qint64 bytes);
    qint64 addressSpaceLimit() const { return m_addressSpaceLimit; }
    // Processor seconds (user and system) after which the system stops the
    // child; 0: none. A wall-clock bound is the caller's, on its waits.
    void setProcessorTimeLimit(int seconds);

protected:
    void setupChildProcess() override;

private:
    qint64 m_addressSpaceLimit = 0;
    int m_processorSeconds = 0;
};

namespace Platform {

// A child process under an address-space limit, talked to over its
// standard input and output (a socket pair, so that writing to a child that
// has ended fails instead of raising SIGPIPE); its standard error is the
// parent's. Plain descriptors and blocking calls with time-outs: any thread
// may use it, and it may pass from one thread to another.
class ConfinedChild
{
public:
    ConfinedChild() = default;
    // Ends the child (SIGKILL) and reaps it.
    ~ConfinedChild();
    ConfinedChild(ConfinedChild &&other) noexcept;
    ConfinedChild &operator=(ConfinedChild &&other) noexcept;
    ConfinedChild(const ConfinedChild &) = delete;
    ConfinedChild &operator=(const ConfinedChild &) = delete;

    // Starts the program; invalid, with the reason in `error`, when it
    // cannot be started (`addressSpaceLimit` 0: none of its own). The limit
    // is set once the program runs, before this returns: it holds for all
    // the child reads, not for what it does before reading. `environment`
    // (NAME=value entries) is all the child gets of one; null: this
    // process's.
    static ConfinedChild start(const QString &program, const QStringList &arguments, qint64 addressSpaceLimit,
                               QString *error, const QStringList *environment = nullptr);

    bool isValid() const { return m_pid > 0; }
    qint64 processId() const { return m_pid; }
    // Whether it still runs (reaps it when it has ended).
    bool isRunning();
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

    qint64 m_pid = 0;
    int m_socket = -1;
};

// Memory that one process fills and another maps, without a copy between
// them: an anonymous memory file. The filling process seals it once it is
// full, so that the one mapping it can neither see it shrink under its
// mapping (a fault on every access past the end) nor see it change.
class SharedMapping
{
public:
    SharedMapping() = default;
    ~SharedMapping();
    SharedMapping(SharedMapping &&other) noexcept;
    SharedMapping &operator=(SharedMapping &&other) noexcept;
    SharedMapping(const SharedMapping &) = delete;
    SharedMapping &operator=(const SharedMapping &) = delete;

    // A new memory file of `bytes`, mapped for writing; invalid when the
    // memory cannot be had.
    static SharedMapping create(qint64 bytes);
    // The memory file that descriptor `descriptor` of process `pid` names,
    // mapped for this process alone (what it writes stays its own). Invalid,
    // with the reason in `error`, unless the file is sealed against any
    // change and holds at least `bytes`.
    static SharedMapping openOf(qint64 pid, int descriptor, qint64 bytes, QString *error = nullptr);

    bool isValid() const { return m_data != nullptr; }
    uchar *data() const { return m_data; }
    qint64 size() const { return m_size; }
    // The memory file's descriptor while this holds it open, else -1.
    int descriptor() const { return m_descriptor; }

    // Drops this process's mapping and seals the file as it now is; the
    // descriptor stays open for the other process to map. False when the
    // system refuses.
    bool seal();
    // Closes the descriptor; a mapping stays.
    void closeDescriptor();

    // A picture over the mapping, which it takes over: the last copy of the
    // picture unmaps it. Null (and this unchanged) when the layout does not
    // fit in the mapping.
    QImage intoImage(int width, int height, int bytesPerLine, QImage::Format format);

private:
    void release();

    uchar *m_data = nullptr;
    qint64 m_size = 0;
    int m_descriptor = -1;
};

} // namespace Platform
