/*
 * Runs one operation at a time on the machine by starting plink or pscp as a child process, and
 * reports the outcome through the finished signal. The public calls meet in startOperation, which
 * checks the request, writes the password file, builds the command line and has the tool started.
 * The tool's end, a failed start, too much output, the timer or a cancel then lead to
 * finishOperation, which clears up before it emits. Host, paths and time limit stay in members so
 * that a run stopped by an unknown host key can be repeated once with the key now stored. Requests
 * refused up front emit finished before the call returns.
 */
#include "machine/PiTransfer.h"

#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtDebug>

namespace {

const char kPiUser[] = "pi";

// A tool's output beyond this is no answer the controller would give.
constexpr int kToolStreamLimit = 1024 * 1024;

// Milliseconds. For CopyFile the value limits the silence between two outputs, for the others the
// whole run, so an upload has ten minutes in total. Without a default branch compilers can warn
// about an operation left out; the last return covers values outside the enum.
int operationTimeout(PiTransfer::Operation operation)
{
    switch (operation) {
    case PiTransfer::Login: return 15000;
    case PiTransfer::ReadCommandPort: return 10000;
    case PiTransfer::Upload: return 600000;
    case PiTransfer::VerifySize: return 20000;
    case PiTransfer::RemoteCommand: return 300000;
    case PiTransfer::CopyFile: return 90000;
    }
    return 15000;
}

QString ptTr(const char *text)
{
    return QCoreApplication::translate("PiTransfer", text);
}

} // namespace

PiTransfer::PiTransfer(QObject *parent)
    : QObject(parent)
{
    // Lets the enum travel as a signal argument through queued connections, which look the type up
    // at run time.
    qRegisterMetaType<PiTransfer::Operation>("PiTransfer::Operation");
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &PiTransfer::onTimeout);
}

// Stops a running tool without emitting finished. The process goes first, since it may still be
// reading the password file.
PiTransfer::~PiTransfer()
{
    endProcess();
    discardPasswordFile();
}

quint16 PiTransfer::sshPort() const
{
    return 22;
}

QString PiTransfer::remoteJobFolder() { return QStringLiteral("/home/pi/Documents/"); }
QString PiTransfer::remotePortFile() { return QStringLiteral("/home/pi/port.txt"); }
QString PiTransfer::loginMarker() { return QStringLiteral("__INKVANE_OK__"); }

// The name is put unquoted into a remote shell command and into the pscp target, so spaces,
// slashes and quotes are refused. It needs a leading letter or digit, then at most 63 more
// characters; "job..1" passes the pattern but fails on the double dot.
bool PiTransfer::isValidMachineFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$"));
    return pattern.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

void PiTransfer::login(const QString &host)
{
    startOperation(Login, host, QString(), QString());
}

void PiTransfer::readCommandPort(const QString &host)
{
    startOperation(ReadCommandPort, host, QString(), QString());
}

void PiTransfer::upload(const QString &host, const QString &localPath, const QString &remoteName)
{
    startOperation(Upload, host, localPath, remoteName);
}

void PiTransfer::verifyUpload(const QString &host, const QString &remoteName)
{
    startOperation(VerifySize, host, QString(), remoteName);
}

void PiTransfer::runCommand(const QString &host, const QString &command, int timeoutMs)
{
    // The command travels in the remote name's place and reaches the remote shell as given,
    // without the file name check. A time limit of 0 or less selects the default.
    startOperation(RemoteCommand, host, QString(), command, timeoutMs);
}

void PiTransfer::copyFile(const QString &host, const QString &localPath, const QString &remotePath, int silenceMs)
{
    // The remote path is a full path, used without the job folder in front and without the file
    // name check.
    startOperation(CopyFile, host, localPath, remotePath, silenceMs);
}

void PiTransfer::cancel()
{
    // Does nothing when idle; otherwise finished is emitted before this call returns.
    if (m_busy)
        finishOperation(false, QString(), ptTr("Cancelled."));
}

QString PiTransfer::toolPath(const QString &tool) const
{
    const QString folder = m_toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_toolFolder;
    const QString candidate = QDir(folder).filePath(tool);
    // If the folder holds no such file, the bare name is returned and the system's own program
    // search has to find the tool.
    return QFileInfo(candidate).isFile() ? candidate : tool;
}

// Keys accepted during this run take precedence over the settings.
QString PiTransfer::storedHostKey(const QString &address) const
{
    const QString known = m_trustedHostKeys.value(address);
    return known.isEmpty() ? AppSettings::sshHostKey(address) : known;
}

// Both places have to be cleared, or storedHostKey would still find the key in the other one. The
// next connection then counts as the first again.
void PiTransfer::forgetHostKey(const QString &address)
{
    m_trustedHostKeys.remove(address);
    AppSettings::removeSshHostKey(address);
}

void PiTransfer::startOperation(Operation operation, const QString &host, const QString &localPath,
                                const QString &remoteName, int timeoutMs)
{
    if ((operation == Upload || operation == VerifySize) && !isValidMachineFileName(remoteName)) {
        emit finished(operation, false, QString(),
                      ptTr("\"%1\" is not a valid machine file name.").arg(remoteName));
        return;
    }
    // Must stay ahead of the assignments below: host, paths and limit belong to the running
    // operation, which needs them for its retry and its messages.
    if (m_busy) {
        emit finished(operation, false, QString(), ptTr("Another transfer is still running."));
        return;
    }
    // Only a fresh request earns a new key retry. The rerun from applyHostKeyRule keeps the flag,
    // which limits it to one repeat.
    if (!m_restarting)
        m_keyRetried = false;
    m_host = host;
    m_localPath = localPath;
    m_remoteName = remoteName;
    // Kept resolved, as the silence timer and the rerun use the same value again.
    m_timeoutMs = timeoutMs > 0 ? timeoutMs : operationTimeout(operation);
    m_timedOut = false;
    // Has to precede the building of the command, because commonArguments puts this file's name on
    // the command line.
    if (!writePasswordFile()) {
        emit finished(operation, false, QString(),
                      ptTr("Could not prepare the sign-in for the transfer tool."));
        return;
    }

    ToolCommand command;
    switch (operation) {
    case Login:
        command = buildSshCommand(host, QStringLiteral("echo %1").arg(loginMarker()));
        break;
    case ReadCommandPort:
        command = buildSshCommand(host, QStringLiteral("cat %1").arg(remotePortFile()));
        break;
    case Upload:
        command = buildScpCommand(localPath, QStringLiteral("%1@%2:%3%4")
                                                 .arg(QLatin1String(kPiUser), host, remoteJobFolder(), remoteName));
        break;
    case VerifySize:
        // The sync comes first so that written data is flushed to disk before the count. Reading
        // through "<" makes wc print the bare number without a file name.
        command = buildSshCommand(host, QStringLiteral("/bin/sync; wc -c < %1%2").arg(remoteJobFolder(), remoteName));
        break;
    case RemoteCommand:
        command = buildSshCommand(host, remoteName);
        break;
    case CopyFile:
        command = buildScpCommand(localPath, QStringLiteral("%1@%2:%3").arg(QLatin1String(kPiUser), host, remoteName));
        break;
    }
    startTool(operation, command, m_timeoutMs);
}

QStringList PiTransfer::commonArguments() const
{
    // In batch mode the tools fail instead of asking. An unknown host key therefore ends the run
    // with a message, which applyHostKeyRule reads.
    QStringList arguments{QStringLiteral("-batch")};
    const QString key = storedHostKey(m_host);
    // With this option the tool accepts only the key given; without a stored key it is left out
    // and the tool reports the host as unknown.
    if (!key.isEmpty() && !m_host.isEmpty())
        arguments << QStringLiteral("-hostkey") << key;
    arguments << QStringLiteral("-pwfile") << (m_passwordFile ? m_passwordFile->fileName() : QString());
    return arguments;
}

PiTransfer::ToolCommand PiTransfer::buildSshCommand(const QString &host, const QString &remoteCommand) const
{
    ToolCommand command;
    command.program = toolPath(QStringLiteral("plink"));
    command.arguments << QStringLiteral("-ssh") << commonArguments()
                      << QStringLiteral("%1@%2").arg(QLatin1String(kPiUser), host) << remoteCommand;
    return command;
}

PiTransfer::ToolCommand PiTransfer::buildScpCommand(const QString &localPath, const QString &target) const
{
    ToolCommand command;
    command.program = toolPath(QStringLiteral("pscp"));
    command.arguments << commonArguments() << localPath << target;
    return command;
}

QTemporaryFile *PiTransfer::createPasswordFile(QObject *parent)
{
    // Owner-only by QTemporaryFile's own creation mode, and gone with its
    // owner, so the password never stands on a command line or stays on disk.
    auto *file =
        new QTemporaryFile(QDir(QDir::tempPath()).filePath(QStringLiteral("inkvane-pw-XXXXXXXX")), parent);
    const QByteArray password = AppSettings::sshPassword().toUtf8();
    // A short write or a failed flush, as on a full disk, counts as failure too, so no tool starts
    // with half a password. On success a caller that gave no parent owns the file.
    if (!file->open() || file->write(password) != password.size() || !file->flush()) {
        delete file;
        return nullptr;
    }
    // Closing keeps the file on disk until the object is deleted, and lets the tool open it by
    // name.
    file->close();
    return file;
}

bool PiTransfer::writePasswordFile()
{
    discardPasswordFile();
    m_passwordFile = createPasswordFile();
    return m_passwordFile != nullptr;
}

void PiTransfer::discardPasswordFile()
{
    delete m_passwordFile;
    m_passwordFile = nullptr;
}

void PiTransfer::startTool(PiTransfer::Operation operation, const ToolCommand &command, int timeoutMs)
{
    if (m_busy) {
        emit finished(operation, false, QString(), ptTr("Another transfer is still running."));
        return;
    }
    // All state is set before the process starts, because a failed start can be reported from
    // within start() itself.
    m_busy = true;
    m_operation = operation;
    m_output.clear();
    m_errorOutput.clear();
    m_process = new QProcess(this);
    QProcess *process = m_process;
    connect(process, &QProcess::readyReadStandardOutput, this, &PiTransfer::onReadyReadStdout);
    connect(process, &QProcess::readyReadStandardError, this, &PiTransfer::onReadyReadStderr);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                // A signal from a process that is no longer the current one must not end the
                // operation that followed it.
                if (process == m_process)
                    onProcessFinished(exitCode, status == QProcess::CrashExit);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == m_process)
            onProcessError(error == QProcess::FailedToStart);
    });
    // Started ahead of the process: if the start fails at once, finishOperation stops the timer,
    // and a later start here would leave it running with no operation.
    m_timeoutTimer.start(timeoutMs);
    process->start(command.program, command.arguments, QIODevice::ReadWrite);
}

// Appends what the tool wrote; false (and the operation stopped) once either
// stream passes its limit.
bool PiTransfer::takeOutput(QProcess *process)
{
    m_output += process->readAllStandardOutput();
    m_errorOutput += process->readAllStandardError();
    if (m_output.size() <= kToolStreamLimit && m_errorOutput.size() <= kToolStreamLimit)
        return true;
    // This clears m_process, so callers must return at once when they get false.
    finishOperation(false, QString(), ptTr("The machine sent more output than expected."));
    return false;
}

void PiTransfer::onReadyReadStdout()
{
    if (!m_process || !takeOutput(m_process))
        return;
    // Any output counts as a sign of life for a copy and restarts its limit. The other operations
    // keep the limit set at their start.
    if (m_operation == CopyFile)
        m_timeoutTimer.start(m_timeoutMs);
    if (m_operation != Upload && m_operation != CopyFile)
        return;
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})\\s*%"));
    int last = -1;
    // The whole output is searched each time, since a number can be split between two reads: "4"
    // followed by "7%" has to count as 47. The last match is the current one.
    auto matches = percent.globalMatch(QString::fromUtf8(m_output));
    while (matches.hasNext())
        last = matches.next().captured(1).toInt();
    // Three digits can read as high as 999, hence the cap.
    if (last >= 0)
        emit progress(qMin(last, 100));
}

void PiTransfer::onReadyReadStderr()
{
    // The error stream keeps a copy alive just as standard output does.
    if (m_process && takeOutput(m_process) && m_operation == CopyFile)
        m_timeoutTimer.start(m_timeoutMs);
}

void PiTransfer::onProcessFinished(int exitCode, bool crashed)
{
    // Collects what was still unread when the tool ended, so the checks below see the complete
    // texts.
    if (!takeOutput(m_process))
        return;
    // The tools end their lines with CR LF; the texts are shown and matched as plain lines.
    const QString output = QString::fromUtf8(m_output).replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
    const QString error =
        QString::fromUtf8(m_errorOutput).replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();

    if (exitCode != 0 || crashed) {
        // Both streams are searched for the key messages. This comes before the general failure
        // report because an unknown key may lead to a rerun.
        switch (applyHostKeyRule(error + QLatin1Char('\n') + output)) {
        case KeyOutcome::Rerun:
            // A new run is already under way and owns the members, so nothing may be finished
            // here.
            return;
        case KeyOutcome::Refused:
            finishOperation(false, output,
                            ptTr("The machine at %1 presented a different host key from the one trusted before (%2), "
                                 "so Inkvane refused to connect. Another device may be answering at this address. "
                                 "If you replaced or reset the machine, forget its stored key in Machine "
                                 "Configuration, then connect again.")
                                .arg(m_host, storedHostKey(m_host)));
            return;
        case KeyOutcome::Usual:
            break;
        }
        QString reason = error;
        // A remote command may explain its failure on standard output only, so that text serves
        // when the error stream is empty.
        if (reason.isEmpty() && m_operation == RemoteCommand)
            reason = output;
        finishOperation(false, output,
                        reason.isEmpty() ? ptTr("The transfer tool failed (exit code %1).").arg(exitCode) : reason);
        return;
    }
    // Exit code 0 alone does not prove a login; the echoed marker shows that the remote shell
    // really ran the command.
    if (m_operation == Login && !output.contains(loginMarker())) {
        finishOperation(false, output, error.isEmpty() ? ptTr("The machine did not confirm the login.") : error);
        return;
    }
    // These two hand the error stream to the caller even on success; the others report success
    // with an empty error.
    const bool callerReads = m_operation == RemoteCommand || m_operation == CopyFile;
    finishOperation(true, output, callerReads ? error : QString());
}

// Stores the key a machine shows on first contact. It acts only if no key is stored for the
// address and the tool says that it does not know the key; otherwise it returns false and stores
// nothing.
bool PiTransfer::trustFirstHostKey(const QString &address, const QString &toolMessages)
{
    const auto has = [&toolMessages](const char *text) {
        return toolMessages.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (address.isEmpty() || !storedHostKey(address).isEmpty()
        || !(has("host key is not cached") || has("Cannot confirm a host key")))
        return false;
    // A SHA-256 hash has 256 bits, and at 6 bits per Base64 character that makes 43 characters
    // without padding.
    static const QRegularExpression fingerprint(QStringLiteral("SHA256:[A-Za-z0-9+/]{43}"));
    const QRegularExpressionMatch match = fingerprint.match(toolMessages);
    if (!match.hasMatch())
        return false;
    const QString key = match.captured(0);
    m_trustedHostKeys.insert(address, key);
    AppSettings::setSshHostKey(address, key);
    return true;
}

PiTransfer::KeyOutcome PiTransfer::applyHostKeyRule(const QString &messages)
{
    // After one retry a further failure is reported like any other, which prevents a loop.
    if (m_keyRetried || m_host.isEmpty())
        return KeyOutcome::Usual;
    const auto has = [&messages](const char *text) {
        return messages.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    // A key other than the trusted one is never taken over: the user has to
    // forget the old one knowingly.
    if (has("host key does not match") || has("POTENTIAL SECURITY BREACH")
        || has("Host key not in manually configured list"))
        return storedHostKey(m_host).isEmpty() ? KeyOutcome::Usual : KeyOutcome::Refused;
    if (!trustFirstHostKey(m_host, messages))
        return KeyOutcome::Usual;

    m_keyRetried = true;
    qInfo().noquote() << QStringLiteral("[transfer] %1: trusting its key %2 and trying again")
                             .arg(m_host, storedHostKey(m_host));
    // Takes the first run down by hand, because finishOperation would emit finished for an
    // operation that is about to continue. With m_busy still set, startOperation would refuse the
    // rerun.
    m_timeoutTimer.stop();
    endProcess();
    m_busy = false;
    m_restarting = true;
    // The members are passed by reference and assigned to themselves, which leaves them unchanged.
    // A new password file and a command with the stored key are made on the way.
    startOperation(m_operation, m_host, m_localPath, m_remoteName, m_timeoutMs);
    m_restarting = false;
    return KeyOutcome::Rerun;
}

void PiTransfer::onProcessError(bool failedToStart)
{
    // A crash arrives as the tool's end and a hang as the time limit; only a
    // tool that never started has nothing else to report it.
    if (failedToStart)
        finishOperation(false, QString(),
                        ptTr("plink / pscp were not found. Place the PuTTY tools in the folder beside Inkvane."));
}

void PiTransfer::onTimeout()
{
    if (!m_busy)
        return;
    // Set before finished is emitted, and kept until startOperation accepts another request.
    m_timedOut = true;
    finishOperation(false, QString(), ptTr("The machine did not respond in time."));
}

void PiTransfer::endProcess()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    // Cleared and disconnected before the kill, so that signals raised while waiting do not come
    // back into this object as a result.
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Blocks for up to one second to let the killed tool really end.
        process->waitForFinished(1000);
    }
    // Deletion is deferred because this can run inside a signal handler of the same process.
    process->deleteLater();
}

// Everything is released before the signal goes out, so a slot connected to finished can start the
// next operation directly. The password file goes after the process that reads it.
void PiTransfer::finishOperation(bool ok, const QString &output, const QString &error)
{
    m_timeoutTimer.stop();
    endProcess();
    discardPasswordFile();
    m_busy = false;
    emit finished(m_operation, ok, output, error);
}
