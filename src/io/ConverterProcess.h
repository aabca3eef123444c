#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QProcess;

// One run of an outside converter, started now and waited for later, so
// that a road can start the next page's conversion while it reads the
// current one. Lives on one thread; needs no event loop. A run still going
// when the object is destroyed is killed.
class ConverterProcess
{
public:
    // With captureOutput the program's standard output is collected and its
    // error output kept apart; otherwise both are one channel.
    ConverterProcess(const QString &program, const QStringList &arguments, bool captureOutput);
    ~ConverterProcess();
    ConverterProcess(const ConverterProcess &) = delete;
    ConverterProcess &operator=(const ConverterProcess &) = delete;

    // Starts the program with the environment the tools folder asks for,
    // waiting up to 10 s; false (and error()) when it did not start.
    bool start();

    // Waits for the end, draining the output and reading the cancel flag
    // every 200 ms; stops the program on cancel, past the time limit
    // (counted from start) or past 256 MB of output. True when it ended
    // normally with exit code 0; otherwise error() says why.
    bool wait(const std::atomic<bool> *cancel);

    QString error() const { return m_error; }
    // What the program wrote to its error output (the one channel, when
    // output is not captured), trimmed and cut as error() has it: for a run
    // that ended well, what it said beside its output.
    QString errorOutput() const;
    // The captured standard output, handed over.
    QByteArray takeOutput();
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    bool fail(const QString &text);
    void drain();
    void stop();

    const QString m_program;
    const QStringList m_arguments;
    const bool m_capture;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_clock;
    QByteArray m_output;
    QByteArray m_errorOutput;
    qint64 m_outputBytes = 0;
    bool m_started = false;
    QString m_error;
};
