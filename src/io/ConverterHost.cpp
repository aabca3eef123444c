/*
 * Keeps one sandboxed fork server running and has it start converters. Starting it records what
 * its sandbox binds, and a later run is checked against that record before it is sent. Requests
 * and answers are separate: asking only sends, while pump sorts the replies into tables by run id,
 * so a caller learns nothing new without pumping. A failed exchange or the server's end marks the
 * host gone for good; requests are then turned down, but the tables can still be read.
 */
#include "io/ConverterHost.h"

#include "io/ConverterRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSendTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 2000;

// Compares text only and resolves no links. The added slash keeps /usr/library out of /usr/lib.
// Without the first check an empty folder would leave just that slash, and every absolute path
// would count as beneath it.
bool isBeneath(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(folder);
    return clean == base || clean.startsWith(base + QLatin1Char('/'));
}

// What every sandbox holds beside what it binds: the system's programs and
// libraries.
bool isSystemPath(const QString &path)
{
    for (const char *folder : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        if (isBeneath(path, QString::fromLatin1(folder)))
            return true;
    }
    return false;
}

// The folders a run's environment has it load libraries and resources from.
QStringList libraryFoldersOf(const QProcessEnvironment &environment)
{
    // Folders are cleaned because holds looks them up as exact strings: "/a/lib::/b/lib/" gives
    // /a/lib and /b/lib.
    QStringList folders;
    for (const char *name : {"LD_LIBRARY_PATH", "GS_LIB"}) {
        for (const QString &folder :
             environment.value(QString::fromLatin1(name)).split(QDir::listSeparator(), Qt::SkipEmptyParts))
            folders << QDir::cleanPath(folder);
    }
    return folders;
}

} // namespace

QString ConverterHost::program()
{
    // By its real path: that is what the sandbox binds, and runs.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("InkvaneConverterHost"));
    const QString real = QFileInfo(beside).canonicalFilePath();
    return real.isEmpty() ? beside : real;
}

std::shared_ptr<ConverterHost> ConverterHost::start(const QStringList &tools, const ConverterFiles &reach,
                                                    const QProcessEnvironment &environment, QString *error)
{
    if (!Platform::ConverterConfinement::sandboxed()) {
        *error = QStringLiteral("this system makes no sandboxes");
        return nullptr;
    }
    std::shared_ptr<ConverterHost> host(new ConverterHost());
    host->m_reach = reach;
    host->m_toolsFolder = converterToolsFolder();
    // The system's folders and the tools folder are bound whole; a tool
    // elsewhere is bound by itself, with what it is run by. A tool is never
    // read before a run of it starts (a script's first line names its
    // interpreter): those of the two folders are left unread here.
    QStringList elsewhere;
    for (const QString &tool : tools) {
        if (isSystemPath(tool) || isBeneath(tool, host->m_toolsFolder))
            continue;
        elsewhere << tool;
        host->m_executables += Platform::ConverterConfinement::executablesOf(tool);
    }
    host->m_libraries = libraryFoldersOf(environment);

    Platform::ForkServerClient::Launch launch;
    launch.program = program();
    // It needs nothing of an environment; each run is given its own.
    launch.environment = QStringList{QStringLiteral("PATH=/usr/bin:/bin")};
    Platform::Bubblewrap::Sandbox sandbox;
    // Fills both the sandbox and the launch filter, so it must come before the client starts. On
    // failure the host is destroyed with its client still null, which the destructor allows for.
    if (!Platform::ConverterConfinement::prepareHostSandbox(program(), elsewhere, host->m_toolsFolder, reach,
                                                            environment, &sandbox, &launch.filter, error))
        return nullptr;
    launch.sandbox = std::move(sandbox);
    host->m_client = Platform::ForkServerClient::start(std::move(launch), error);
    if (!host->m_client)
        return nullptr;
    return host;
}

ConverterHost::~ConverterHost()
{
    if (m_client)
        m_client->stop(kStopTimeoutMs);
}

// Compares with what start recorded, not with the sandbox itself. One miss is enough for false,
// and the caller then needs another host.
bool ConverterHost::holds(const QString &tool, const ConverterFiles &files,
                          const QProcessEnvironment &environment) const
{
    if (m_gone)
        return false;
    if (converterToolsFolder() != m_toolsFolder)
        return false;
    for (const QString &executable : Platform::ConverterConfinement::executablesOf(tool)) {
        if (!isSystemPath(executable) && !isBeneath(executable, m_toolsFolder) && !m_executables.contains(executable))
            return false;
    }
    for (const QString &input : files.inputs) {
        const QString clean = QDir::cleanPath(input);
        const bool bound = std::any_of(m_reach.inputs.cbegin(), m_reach.inputs.cend(),
                                       [&clean](const QString &known) { return QDir::cleanPath(known) == clean; });
        // A run may also read what an earlier one wrote: with /in/a.ai listed and /tmp/out as the
        // output folder, /tmp/out/page.ps is held and /in/b.ai is not.
        if (!bound && !isBeneath(clean, m_reach.outputFolder))
            return false;
    }
    if (!files.outputFolder.isEmpty() && !isBeneath(files.outputFolder, m_reach.outputFolder))
        return false;
    for (const QString &folder : libraryFoldersOf(environment)) {
        if (!isSystemPath(folder) && !isBeneath(folder, m_toolsFolder) && !m_libraries.contains(folder))
            return false;
    }
    return true;
}

quint32 ConverterHost::start(const Platform::ConfinedRun &run, int standardOutput, int standardError,
                             int startReport)
{
    if (m_gone)
        return 0;
    // Counts from 1, leaving 0 to mean failure. A nonzero id says only that the request went out;
    // whether the run was forked or refused shows after pump.
    const quint32 id = ++m_lastRun;
    if (!m_client->serve(id, run.work(), run.handed(standardOutput, standardError, startReport), kSendTimeoutMs)) {
        lost();
        return 0;
    }
    return id;
}

void ConverterHost::end(quint32 run)
{
    // A request that cannot be sent gives up the whole host, and with it every other run it holds.
    if (!m_gone && !m_client->end(run, kSendTimeoutMs))
        lost();
}

void ConverterHost::forget(quint32 run)
{
    // Without this the tables would keep entries for every finished run as long as the host lives.
    m_served.erase(run);
    m_ended.erase(run);
    m_refused.erase(run);
}

bool ConverterHost::pump(int timeoutMs)
{
    if (m_gone)
        return false;
    pollfd waits[2] = {{m_client->socketDescriptor(), POLLIN, 0}, {m_client->endingDescriptor(), POLLIN, 0}};
    while (::poll(waits, 2, timeoutMs) < 0 && errno == EINTR) {
    }
    // Its process ended: whatever it told before is read to the socket's
    // end first.
    const bool ended = waits[1].revents & POLLIN;
    std::vector<Platform::ForkServerClient::Notice> notices;
    bool going = true;
    // While the host lives this receives once, even if poll saw nothing. Once it has ended, it
    // receives until that fails or the count of 1024 stops it.
    for (int reads = 0; going && (reads == 0 || ended); ++reads)
        going = m_client->receive(&notices, 0) && reads < 1024;
    // Sorted into the tables before lost is called, so a run whose end arrived with the host's
    // last words keeps its wait status.
    for (const Platform::ForkServerClient::Notice &notice : notices) {
        using Platform::ForkServerProtocol::Notice;
        if (notice.kind == Notice::Serving)
            m_served.insert(notice.message.requestId);
        else if (notice.kind == Notice::Ended)
            m_ended[notice.message.requestId] = notice.message.waitStatus;
        else if (notice.kind == Notice::Refused)
            m_refused[notice.message.requestId] = notice.message.reason;
    }
    if (!going || ended)
        lost();
    return !m_gone;
}

void ConverterHost::lost()
{
    // The first loss fixes the failure text; later calls change nothing.
    if (m_gone)
        return;
    m_gone = true;
    m_said += m_client->takeErrors();
    const QString said = QString::fromLocal8Bit(m_said).simplified().left(400);
    // Asked before stop, so that the text tells how the host was lost and not how it was stopped
    // here. Its own error output still takes precedence over this.
    const QString end = m_client->endOf(500);
    m_failure = !said.isEmpty() ? said : end.isEmpty() ? QStringLiteral("it broke its protocol") : end;
    m_client->stop(kStopTimeoutMs);
}

int ConverterHost::endOf(quint32 run) const
{
    // 0 is the wait status of a clean exit, so -1 has to stand for an end not yet told.
    const auto ended = m_ended.find(run);
    return ended == m_ended.end() ? -1 : ended->second;
}

QString ConverterHost::refusalOf(quint32 run) const
{
    const auto refused = m_refused.find(run);
    return refused == m_refused.end() ? QString() : refused->second;
}

int ConverterHost::socketDescriptor() const
{
    // poll skips negative descriptors, so a caller can put the -1 straight into its wait list.
    return m_gone ? -1 : m_client->socketDescriptor();
}

int ConverterHost::endingDescriptor() const
{
    return m_gone ? -1 : m_client->endingDescriptor();
}
