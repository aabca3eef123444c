/*
 * Tests whether the Pi at the typed address accepts a login, then decides whether the dialog may
 * offer the upgrade. A check runs from a short TCP probe to the login tool; the tool's output and
 * errors gather in shared fields until its exit is judged, with one more run when a first
 * contact's key has been learnt. After a good login, model choice 0 is offered the upgrade at
 * once, while the other choices first run a script on the Pi that reports service, version and
 * state. The probe and the login timeout carry generation numbers, so a late answer from a
 * superseded run is ignored. Remote commands go through a slot that holds one transfer at a time.
 */
#include "update/DashboardUpdateController.h"

#include "app/SharedDataFolder.h"
#include "machine/PiTransfer.h"
#include "update/DashboardRelease.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

namespace {

constexpr int sshProbeTimeoutMs = 3000;
constexpr int loginKillWaitMs = 300;

// A clean exit counts as a verified login only when this text is in the tool's output; without it
// the address is accepted as unverified and not saved.
const char loginMarkerText[] = "__HALVIK_OK__";

// Text a tool wrote, up to a NUL byte that would end it on the controller.
QString decodeToolText(const QByteArray &data)
{
    const int end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

// Covers a key that is not known yet. A key that differs from the trusted one is worded
// differently and has its own row in the table below; adding that wording here would treat a
// changed key as a first contact.
bool isFirstContactRefusal(const QString &messages)
{
    return messages.contains(QLatin1String("host key is not cached"), Qt::CaseInsensitive)
           || messages.contains(QLatin1String("Cannot confirm a host key"), Qt::CaseInsensitive);
}

QString loginErrorMessage(const QString &error)
{
    struct Row
    {
        const char *pattern;
        const char *message;
    };
    static const Row rows[] = {
        {"Permission denied", "Password rejected. Pi password may have changed."},
        {"Could not resolve", "Host not found. Check IP address."},
        {"Could not resolve hostname", "Host not found. Check IP address."},
        {"Name or service not known", "Host not found. Check IP address."},
        {"Connection timed out", "Timed out. Host unreachable or wrong IP."},
        {"Operation timed out", "Timed out. Host unreachable or wrong IP."},
        {"timed out", "Timed out. Host unreachable or wrong IP."},
        {"No route to host", "Network unreachable. Check WiFi connection."},
        {"Network is unreachable", "Network unreachable. Check WiFi connection."},
        {"Connection refused", "SSH refused. Is SSH enabled on Pi?"},
        {"Host key verification failed", "Host key mismatch. Pi may have been reimaged."},
        // PuTTY's words when the controller's key is not the one trusted before.
        {"Host key not in manually configured list", "Host key mismatch. Pi may have been reimaged."},
    };
    // The first matching row wins, so a narrow pattern must stand above a broad one whose message
    // differs. Text that matches no row gives the general message.
    for (const Row &row : rows) {
        if (error.contains(QLatin1String(row.pattern), Qt::CaseInsensitive))
            return DashboardUpdateController::tr(row.message);
    }
    return DashboardUpdateController::tr("Check failed");
}

QString processErrorText(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart: return DashboardUpdateController::tr("Failed to start");
    case QProcess::Crashed: return DashboardUpdateController::tr("Crashed");
    case QProcess::Timedout: return DashboardUpdateController::tr("Timeout");
    case QProcess::ReadError: return DashboardUpdateController::tr("Read error");
    case QProcess::WriteError: return DashboardUpdateController::tr("Write error");
    case QProcess::UnknownError: return DashboardUpdateController::tr("Unknown error");
    }
    return DashboardUpdateController::tr("Process error");
}

} // namespace

// Closes the single quotes, adds the quote character inside double quotes and opens them again,
// since a shell has no escape within single quotes: it's becomes 'it'"'"'s'. Empty text becomes
// '', which is still one argument.
QString DashboardUpdateController::shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The whole script travels as one quoted argument, so its line breaks, dollar signs and quotes
// reach bash untouched by the shell that receives the command.
QString DashboardUpdateController::bashCommand(const QString &script)
{
    return QStringLiteral("bash -lc ") + shellQuote(script);
}

// Prefers the address of the last check to the field, which may have been edited since; the login
// that was tested and the commands that follow then go to the same machine.
QString DashboardUpdateController::checkedAddress() const
{
    return lastCheckAddress.isEmpty() ? dialog->ipAddress().trimmed() : lastCheckAddress;
}

void DashboardUpdateController::checkIpAddress()
{
    const QString text = dialog->ipAddress().trimmed();
    if (text.isEmpty())
        return;
    QHostAddress address;
    // Only a literal IPv4 address passes. A host name fails because setAddress does no lookup, and
    // an IPv6 address parses but fails the protocol test.
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        dialog->setStatus(tr("Invalid IP format"));
        return;
    }

    // A new check must not inherit the errors, the used-up retry or the cancel of an earlier one;
    // with cancelRequested still set, runRemoteCommand would drop the later query without a word.
    sshErrorSeen = false;
    cancelRequested = false;
    sshOutput.clear();
    sshErrors.clear();
    loginKeyRetried = false;
    lastCheckAddress = text;
    dialog->setStatus(tr("Checking IP..."));

    const int generation = ++checkGeneration;
    auto *socket = new QTcpSocket(this);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    auto ended = std::make_shared<bool>(false);
    // Connected, error and timeout all end here, and the shared flag lets just the first through.
    // The socket is disconnected before abort so that aborting cannot report back, and the
    // generation test keeps an older probe from starting a login for a newer check.
    const auto endProbe = [this, socket, timer, ended, generation](bool ok) {
        if (*ended)
            return;
        *ended = true;
        timer->stop();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        timer->deleteLater();
        if (generation == checkGeneration)
            startLoginTest(ok);
    };
    connect(socket, &QTcpSocket::connected, this, [endProbe] { endProbe(true); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [endProbe] { endProbe(false); });
    connect(timer, &QTimer::timeout, this, [endProbe] { endProbe(false); });
    timer->start(sshProbeTimeoutMs);
    socket->connectToHost(address, sshPort());
}

void DashboardUpdateController::startLoginTest(bool probeOk)
{
    // A failed probe changes the status text and nothing else; the login tool gives the verdict.
    if (!probeOk)
        dialog->setStatus(tr("Probe failed, trying anyway..."));
    runLoginTool();
}

void DashboardUpdateController::runLoginTool()
{
    // Ends a run that is still going with its signals blocked, so its exit is not taken for the
    // answer of the run about to start. The wait is short because it holds up the calling thread.
    if (sshProcess.state() != QProcess::NotRunning) {
        const QSignalBlocker quiet(&sshProcess);
        sshProcess.kill();
        sshProcess.waitForFinished(loginKillWaitMs);
    }
    delete loginPasswordFile;
    loginPasswordFile = PiTransfer::createPasswordFile(this);
    if (!loginPasswordFile) {
        dialog->setStatus(tr("Could not prepare the sign-in for the SSH tool."));
        dialog->setUpgradeVisible(false);
        return;
    }

    // TF.cmd logs in with the password file and the key trusted for the
    // address; without a stored key PuTTY refuses and names the key, which is
    // then learnt (first contact) and the test run once more.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment carries the file's name, not the password, and the command line shows just
    // the user and address. The host key entry is empty on a first contact.
    environment.insert(QStringLiteral("INKVANE_SSH_PASSWORD_FILE"), loginPasswordFile->fileName());
    environment.insert(QStringLiteral("INKVANE_SSH_HOSTKEY"), PiTransfer().storedHostKey(lastCheckAddress));
    sshProcess.setProcessEnvironment(environment);
    sshProcess.setWorkingDirectory(programFolder());
    startLoginTool(sshProcess, QStringLiteral("/bin/sh"),
                   {QStringLiteral("TF.cmd"), QStringLiteral("pi@") + lastCheckAddress});

    // The learnt-key retry starts the tool a second time within one check. Without the number, the
    // first run's timer would fire early in the second run and kill it.
    const int generation = ++loginGeneration;
    QTimer::singleShot(loginTimeoutMs, this, [this, generation] {
        if (generation != loginGeneration || sshProcess.state() == QProcess::NotRunning)
            return;
        dialog->setStatus(tr("SSH timed out"));
        sshProcess.kill();
    });
}

void DashboardUpdateController::hostKeyReadOutput()
{
    // Appended untrimmed, so a marker split over two reads is still found whole at the end; only
    // the logged copy is trimmed.
    const QString text = decodeToolText(sshProcess.readAllStandardOutput());
    sshOutput += text;
    qDebug().noquote() << "[Dashboard] SSH check output:" << text.trimmed();
}

// Gives back the tool's error text when a key may be learnt from it, else an empty string. It
// needs all three: no retry used yet, no key stored for the address, and a refusal worded as a
// first contact. A stored key is therefore never replaced along this path.
QString DashboardUpdateController::loginFirstContactKey() const
{
    if (loginKeyRetried || !PiTransfer().storedHostKey(lastCheckAddress).isEmpty() || !isFirstContactRefusal(sshErrors))
        return QString();
    return sshErrors;
}

void DashboardUpdateController::hostKeyReadError()
{
    const QByteArray data = sshProcess.readAllStandardError();
    if (data.isEmpty())
        return;
    const QString text = decodeToolText(data).trimmed();
    qDebug().noquote() << "[Dashboard] SSH check error:" << text;
    sshErrors += text + QLatin1Char('\n');
    // The first contact's refusal is no failure yet: the end of the test
    // learns the key and tries again.
    if (!loginFirstContactKey().isEmpty())
        return;
    sshErrorSeen = true;
    // Judges all the errors gathered so far, not just the newest piece, so "Permission denied"
    // keeps its message when a general line about the closed connection follows.
    dialog->setStatus(loginErrorMessage(sshErrors));
}

void DashboardUpdateController::handleHostKeyError(QProcess::ProcessError error)
{
    dialog->setStatus(processErrorText(error));
}

void DashboardUpdateController::hostKeyProcessExitStatus(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "[Dashboard] SSH check ended with code" << exitCode << "status" << exitStatus;
    // The file object is dropped as soon as the tool ends; a retry makes its own in runLoginTool.
    delete loginPasswordFile;
    loginPasswordFile = nullptr;

    const QString firstContact = loginFirstContactKey();
    if (!firstContact.isEmpty()) {
        // Set before the second run, so a further refusal counts as a failure instead of starting
        // the tool again without end.
        loginKeyRetried = true;
        PiTransfer keys;
        if (keys.trustFirstHostKey(lastCheckAddress, firstContact)) {
            qInfo().noquote() << "[Dashboard] First contact with" << lastCheckAddress << "- trusting its key"
                              << keys.storedHostKey(lastCheckAddress);
            // The refusal may have come in pieces, the first of them too
            // short to be told from a failure: all of it was the first
            // contact's.
            sshErrorSeen = false;
            sshOutput.clear();
            sshErrors.clear();
            runLoginTool();
            return;
        }
        sshErrorSeen = true;
        dialog->setStatus(loginErrorMessage(sshErrors));
    }

    const bool cleanExit = exitCode == 0 && exitStatus == QProcess::NormalExit;
    // Error text outweighs the exit code: with sshErrorSeen set, even exit code 0 does not offer
    // the upgrade. A specific message already on screen stays; only an empty or placeholder status
    // is replaced.
    if (sshErrorSeen) {
        const QString shown = dialog->statusText();
        if (shown.isEmpty() || shown == QLatin1String("-") || shown == tr("Checking IP..."))
            dialog->setStatus(tr("Check failed"));
        dialog->setUpgradeVisible(false);
    } else if (cleanExit && sshOutput.contains(QLatin1String(loginMarkerText))) {
        continueAfterLogin(tr("Valid IP : Ok"));
        const QString address = checkedAddress();
        QFile file(dataFilePath(QStringLiteral("hostID.txt")));
        // Reached only when the marker was seen. Truncating leaves one address in the file,
        // without a line break, in place of the earlier one.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            file.write(address.toUtf8());
            qDebug().noquote() << "[Dashboard] Persisted verified IP:" << address;
        }
    } else if (cleanExit) {
        continueAfterLogin(tr("IP OK (unverified)"));
    } else {
        dialog->setStatus(tr("Check failed"));
        dialog->setUpgradeVisible(false);
    }
    sshOutput.clear();
    sshErrors.clear();
}

// Model choice 0 needs no query, so the message is shown and the upgrade offered at once. For the
// other choices the message is not used and the script's report sets the status.
void DashboardUpdateController::continueAfterLogin(const QString &message)
{
    if (dialog->modelChoice() == 0) {
        dialog->setStatus(message);
        dialog->setUpgradeVisible(true);
        return;
    }
    detectInstalledDashboard();
}

void DashboardUpdateController::detectInstalledDashboard()
{
    dialog->setUpgradeVisible(false);
    dialog->setStatus(tr("Reading the Dashboard installed on the Pi..."));
    // The version is searched for in the program file itself, and the program is started only if
    // one was found, offscreen and for at most five seconds. The final exit 0 keeps a missing
    // service or file from looking like a failed command; such a gap arrives as an empty value
    // instead.
    const QStringList script{
        QStringLiteral("APP=/home/pi/Dashboard/Dashboard"),
        QStringLiteral("svc=$(systemctl is-enabled dashboard 2>/dev/null)"),
        QStringLiteral("ver=''; st=''"),
        QStringLiteral("if [ -f \"$APP\" ]; then ver=$(grep -ao 'HALVIK_DASHBOARD_VERSION=[0-9][0-9A-Za-z.+_-]*' "
                       "\"$APP\" | head -1 | cut -d= -f2); fi"),
        QStringLiteral("if [ -n \"$ver\" ]; then st=$(QT_QPA_PLATFORM=offscreen timeout 5 \"$APP\" --status "
                       "2>/dev/null | head -1); fi"),
        QStringLiteral("echo \"SERVICE=$svc\"; echo \"VERSION=$ver\"; echo \"STATUS=$st\""),
        QStringLiteral("exit 0"),
    };
    runRemoteCommand(inspectProcess, QStringLiteral("pi@") + checkedAddress(),
                     bashCommand(script.join(QLatin1Char('\n'))),
                     [this](bool ok, const QString &text) { reportInstalledDashboard(ok, text); }, false);
}

void DashboardUpdateController::reportInstalledDashboard(bool ok, const QString &text)
{
    // The reply arrives later, and the dialog may be gone by then.
    if (!dialog)
        return;
    if (!ok) {
        dialog->setStatus(tr("Could not read the Dashboard on the Pi: ") + text);
        dialog->setUpgradeVisible(false);
        return;
    }
    QString service;
    QString version;
    QString state;
    // Lines are known by their prefix, so their order does not matter and other text, such as a
    // login greeting, is skipped. "VERSION=3.1" gives "3.1" through mid(8), the length of the
    // prefix.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1String("SERVICE=")))
            service = line.mid(8);
        else if (line.startsWith(QLatin1String("VERSION=")))
            version = line.mid(8);
        else if (line.startsWith(QLatin1String("STATUS=")))
            state = line.mid(7);
    }
    const bool familyV3 = dialog->modelChoice() == 2;

    // The service value is tested only for being there, so a unit reported as "disabled" counts as
    // present too. Both values are needed to treat the Pi as 3.x.
    if (!service.isEmpty() && !version.isEmpty()) {
        if (!familyV3) {
            dialog->setStatus(tr("This Pi runs Dashboard %1 as a service. Choose Version \"3.0 and above\" to "
                                 "update it.")
                                  .arg(version));
            dialog->setUpgradeVisible(false);
            return;
        }
        dialog->setVersionInfo(version, QString());
        // A running job hides the upgrade; other states, an empty one included, let it through.
        if (state == QLatin1String("running")) {
            dialog->setStatus(tr("The machine is running a job. Update when it has finished, then press Check "
                                 "again."));
            dialog->setUpgradeVisible(false);
            return;
        }
        QString note;
        // Neither version being newer than the other means they are equal. With no release
        // version, as after a legacy download, no note is added.
        if (!releaseVersion.isEmpty() && !isNewerVersion(version, releaseVersion)
            && !isNewerVersion(releaseVersion, version))
            note = tr(" It is the same version - Upgrade installs it again.");
        else if (!releaseVersion.isEmpty() && isNewerVersion(version, releaseVersion))
            note = tr(" The Pi has a newer version than the download.");
        dialog->setStatus(tr("The Pi runs Dashboard %1.%2").arg(version, note));
        dialog->setUpgradeVisible(true);
        return;
    }

    if (!familyV3) {
        dialog->setStatus(tr("Valid IP : Ok"));
        dialog->setUpgradeVisible(true);
        return;
    }
    dialog->setVersionInfo(version.isEmpty() ? QStringLiteral("-") : version, QString());
    dialog->setStatus(tr("This Pi does not have Dashboard 3.x (no dashboard service or no version in "
                         "/home/pi/Dashboard). Choose Version \"Below 3.0\" instead."));
    dialog->setUpgradeVisible(false);
}

// Empties the slot and cuts the connection before deleting, so nothing the transfer does while it
// ends can reach this controller or be found through the slot.
void DashboardUpdateController::dropTransfer(PiTransfer *&slot)
{
    if (!slot)
        return;
    PiTransfer *transfer = slot;
    slot = nullptr;
    transfer->disconnect(this);
    // Its destructor ends a tool that still runs.
    delete transfer;
}

void DashboardUpdateController::runRemoteCommand(PiTransfer *&slot, const QString &target, const QString &command,
                                                 RemoteDone done, bool force)
{
    // A cancelled command returns without calling done, so a caller must not count on an answer.
    // Passing force lets a command run after Cancel.
    if (cancelRequested && !force)
        return;
    dropTransfer(slot);
    const QString folder = appDir.isEmpty() ? programFolder() : appDir;
    // This failure calls done before the function returns, with the slot already empty.
    if (!QFileInfo(folder + QStringLiteral("/plink")).isExecutable()) {
        done(false, tr("Failed to start plink"));
        return;
    }
    PiTransfer *transfer = createTransfer();
    transfer->setToolFolder(folder);
    slot = transfer;
    // The callback outlives this call and keeps the slot's address, so the slot must be a variable
    // that lives as long as the controller, not a local one.
    PiTransfer **slotField = &slot;
    connect(transfer, &PiTransfer::finished, this,
            [this, transfer, slotField, done, force](PiTransfer::Operation, bool ok, const QString &output,
                                                     const QString &error) {
                // The slot is freed before done runs, so done may start the next command in the
                // same slot. The transfer can still be read below because deleteLater waits for
                // the event loop.
                if (*slotField == transfer)
                    *slotField = nullptr;
                transfer->disconnect(this);
                transfer->deleteLater();
                if (cancelRequested && !force)
                    return;
                if (transfer->timedOut()) {
                    done(false, tr("The machine did not respond in time."));
                    return;
                }
                // The error text is searched even after a success, so a reported fatal error is
                // not passed on as output.
                if (ok && !error.contains(QLatin1String("FATAL ERROR"), Qt::CaseInsensitive)) {
                    done(true, output);
                    return;
                }
                done(false, !error.isEmpty() ? error : !output.isEmpty() ? output : tr("Unknown error"));
            });
    const QString host = target.startsWith(QLatin1String("pi@")) ? target.mid(3) : target;
    transfer->runCommand(host, command, remoteCommandTimeoutMs);
}
