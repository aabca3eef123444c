#pragma once

#include "platform/Bubblewrap.h"
#include "platform/ForkServerProtocol.h"
#include "platform/LimitedProcess.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform {

// The program's side of a fork server (ForkServer): the server's process,
// started in a bubblewrap sandbox or as it is, with one socket that is its
// standard input and output and a pipe that is its standard error; its
// requests and what it tells. Requests may be sent from any thread; what
// the server tells is read by one thread at a time.
class ForkServerClient
{
public:
    struct Launch
    {
        QString program;
        QStringList arguments;
        // NAME=value entries: all of an environment the server gets.
        QStringList environment;
        // In this sandbox (its environment set from `environment`), with
        // `filter` (Bubblewrap::filterDescriptor) as its system-call filter
        // where valid; without one the server is started as it is.
        std::optional<Bubblewrap::Sandbox> sandbox;
        UniqueDescriptor filter;
        // Started as it is: its address space (0: no limit of its own).
        qint64 addressSpaceLimit = 0;
    };

    struct Notice
    {
        ForkServerProtocol::Notice kind;
        ForkServerProtocol::Message message;
    };

    // Started now; its first word (that it is ready) is not waited for:
    // requests sent before it wait in its socket. Null, with the reason in
    // `error`, when it could not be started.
    static std::unique_ptr<ForkServerClient> start(Launch launch, QString *error);

    ~ForkServerClient();
    ForkServerClient(const ForkServerClient &) = delete;
    ForkServerClient &operator=(const ForkServerClient &) = delete;

    bool isSandboxed() const { return m_sandboxed; }
    // The process started: its bwrap, or the server itself.
    qint64 processId() const { return m_processId; }
    // The server's own process as this process numbers it, once it said it
    // is ready; 0 before.
    qint64 serverProcessId() const { return m_serverProcessId; }
    bool isReady() const { return m_ready; }
    // Whether it has gone (ended, or broke the protocol), as far as what it
    // told was read.
    bool hasGone() const { return m_gone; }

    // A child for request `request` (never 0), with its work and the
    // descriptors it is handed (which stay the caller's). False when the
    // server could not be told in time.
    bool serve(quint32 request, const QByteArray &work, const QVector<int> &descriptors, int timeoutMs);
    // The child of `request` ended; its end is told as any other.
    bool end(quint32 request, int timeoutMs);

    // What the server told, appended to `notices`, waiting up to `timeoutMs`
    // for the first word (0: what has come). Its own first word is taken
    // here. False once it has gone or broke the protocol.
    bool receive(std::vector<Notice> *notices, int timeoutMs);

    // For a wait on several: readable when it told something, when its
    // process has ended, when it wrote on its standard error.
    int socketDescriptor() const { return m_socketDescriptor; }
    int endingDescriptor() const { return m_ending.get(); }
    int errorDescriptor() const { return m_errors.get(); }

    // What came on its standard error since it was last asked, as long as
    // the whole stays within `mostErrorBytes`; the rest is dropped.
    QByteArray takeErrors();
    static constexpr int mostErrorBytes = 64 * 1024;

    // How its process ended ("exit status 1", "signal 9 (Killed)"), waiting
    // up to `timeoutMs`; empty while it runs.
    QString endOf(int timeoutMs);

    // Ends it, and in a sandbox every process of the sandbox, and reaps it.
    void stop(int timeoutMs);

private:
    ForkServerClient() = default;

    LimitedChild m_process;
    qint64 m_processId = 0;
    int m_socketDescriptor = -1;
    bool m_sandboxed = false;
    UniqueDescriptor m_ending;
    UniqueDescriptor m_errors;
    int m_errorsLeft = mostErrorBytes;
    // One request at a time, and none while it is stopped.
    std::mutex m_sending;
    QByteArray m_pending;
    std::deque<UniqueDescriptor> m_descriptors;
    qint64 m_serverProcessId = 0;
    bool m_ready = false;
    bool m_gone = false;
};

} // namespace Platform
