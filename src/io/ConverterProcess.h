#pragma once

#include "platform/ConverterConfinement.h"
#include "platform/LimitedProcess.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <QProcessEnvironment>

#include <atomic>
#include <memory>

class ConverterHost;

using ConverterFiles = Platform::ConverterConfinement::Files;

// One run of an outside converter, started now and waited for later, so
// that a road can start the next page's conversion while it reads the
// current one. Lives on one thread; needs no event loop. A run still going
// when the object is destroyed is killed. Where the system makes sandboxes
// the run is a converter host's (ConverterHost): the one it is given, when
// that host's sandbox holds all the run needs, or else one of its own.
class ConverterProcess
{
public:
    // With captureOutput the program's standard output is collected and its
    // error output kept apart; otherwise both are one channel. The program
    // runs confined to reading `files.inputs` and writing in
    // `files.outputFolder`, which is also its working folder.
    ConverterProcess(const QString &program, const QStringList &arguments, const ConverterFiles &files,
                     bool captureOutput, std::shared_ptr<ConverterHost> host = nullptr);
    ~ConverterProcess();
    ConverterProcess(const ConverterProcess &) = delete;
    ConverterProcess &operator=(const ConverterProcess &) = delete;

    // Starts the program confined, with the environment the tools folder
    // asks for, waiting up to 10 s; false (and error()) when it did not
    // start.
    bool start();

    // A time limit of the caller's in place of the runner's (0: the
    // runner's); set before start().
    void setTimeLimitMs(int milliseconds) { m_timeLimitMs = milliseconds; }

    // Waits for the end, draining the output and reading the cancel flag
    // every 200 ms; stops the program (its whole sandbox) on cancel, past the
    // time limit (counted from start) or past 256 MB of output, in its pipes
    // or on the disk in its output folder. True when it ended normally with
    // exit code 0; otherwise error() says why.
    bool wait(const std::atomic<bool> *cancel);

    QString error() const { return m_error; }
    // Whether the wait stopped it (cancelled, past its time or its output)
    // rather than the program ending by itself.
    bool wasStopped() const { return m_stopped; }
    // What the program wrote to its error output (the one channel, when
    // output is not captured), trimmed and cut as error() has it: for a run
    // that ended well, what it said beside its output.
    QString errorOutput() const;
    // The captured standard output, handed over.
    QByteArray takeOutput();
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // The environment a run of `program` gets, writing beneath
    // `outputFolder`: the program's own (no variable of the user's) with
    // what the tools folder asks for.
    static QProcessEnvironment environmentOf(const QString &program, const QString &outputFolder);

private:
    bool startInHost(const QProcessEnvironment &environment);
    bool waitInHost(const std::atomic<bool> *cancel);
    void drainPipes();
    // Waits for the host to tell the run's end, at most `timeoutMs`.
    void awaitEnd(int timeoutMs);
    bool hasEnded() const;
    // The verdict on a run that ended by itself with this exit code.
    bool ended(int exitCode);
    // Stops a run cancelled or past its time, and says which.
    bool stopEarly(const std::atomic<bool> *cancel);

    bool fail(const QString &text);
    void drain();
    void stop();
    int timeLimitMs() const;
    // The signal that ended the program; 0 when it exited.
    int endingSignal() const;
    bool outputTooLarge() const;

    const QString m_program;
    const QStringList m_arguments;
    const ConverterFiles m_files;
    const bool m_capture;
    std::unique_ptr<LimitedProcess> m_process;
    // In a host's sandbox: the host, the run's id there, and the reading
    // ends of its standard output and error (one pipe for both when the
    // output is not captured).
    std::shared_ptr<ConverterHost> m_host;
    quint32 m_run = 0;
    Platform::UniqueDescriptor m_outputPipe;
    Platform::UniqueDescriptor m_errorPipe;
    int m_waitStatus = -1;
    QElapsedTimer m_clock;
    QByteArray m_output;
    QByteArray m_errorOutput;
    qint64 m_outputBytes = 0;
    bool m_started = false;
    // In a bubblewrap sandbox, rather than confined by a path rule.
    bool m_sandboxed = false;
    bool m_stopped = false;
    int m_timeLimitMs = 0;
    QString m_error;
};
