/*
 * Sends one command at a time to the machine over a TCP socket of its own and uploads job files
 * through the transfer object. beginCommand claims the single slot, prepareLink goes through reach
 * test, login and port lookup as far as they are still needed, and then the stored action opens
 * the command socket or starts the upload. A command ends in onReplyComplete, onSizeChecked,
 * failCommand or cancel, which free the slot through resetCommandState. While the link is
 * Connected, a timer checks that the machine still answers and gives the link up after too long a
 * silence.
 */
#include "machine/NetworkController.h"

#include "machine/PiTransfer.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtDebug>

namespace {

// The connect limit runs until the command socket is connected, then the reply limit replaces it
// on the same timer. The reach limit belongs to the earlier test of the login port.
constexpr int kConnectLimitMs = 6000;
constexpr int kReplyLimitMs = 10000;
constexpr int kReachLimitMs = 7000;
constexpr int kLingerLimitMs = 12000;
constexpr int kManualPaceMs = 120;
constexpr int kManualQueueLimit = 4;
// Dashboard replies are a few words; more than this is no reply at all.
constexpr int kReplyByteLimit = 64 * 1024;

const QRegularExpression &headPositionPattern()
{
    // The pattern is not anchored, so a position is found anywhere in a reply: "X12.50 Y-3e" gives
    // 12.50 and -3.
    static const QRegularExpression pattern(
        QStringLiteral("X\\s*(-?\\d+(?:\\.\\d+)?)\\s*Y\\s*(-?\\d+(?:\\.\\d+)?)\\s*e"));
    return pattern;
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

QString frameCommandText(const QRectF &rect, double speed, double power)
{
    // Speed comes before power here. A 30 by 40 rectangle at (1, 2) with speed 100 and power 0
    // gives "B1.00y2.00w30.00h40.00s100.00l0.00e".
    return QStringLiteral("B%1y%2w%3h%4s%5l%6e")
        .arg(fixed2(rect.x()), fixed2(rect.y()), fixed2(rect.width()), fixed2(rect.height()), fixed2(speed),
             fixed2(power));
}

} // namespace

bool isValidIPv4(const QString &text)
{
    // Only the plain dotted form: the resolver reads "10.42.1" as 10.42.0.1
    // and a leading zero as octal ("010.1.1.1" is 8.1.1.1), so any other form
    // would reach another machine than the one the user typed.
    const QString trimmed = text.trimmed();
    QHostAddress address;
    return address.setAddress(trimmed) && address.protocol() == QAbstractSocket::IPv4Protocol
           && address.toString() == trimmed;
}

NetworkController::NetworkController(QObject *parent, PiTransfer *transfer)
    : QObject(parent)
    , m_transfer(transfer ? transfer : new PiTransfer(this))
{
    qRegisterMetaType<NetworkController::LinkState>("NetworkController::LinkState");
    // A transfer handed in is owned from here on as well. As a child it is deleted after the
    // destructor's body, which still uses it.
    m_transfer->setParent(this);
    m_commandTimer.setSingleShot(true);
    // The connect and reply limits are the link's promises: a coarse timer
    // would fire up to 5 % early.
    m_commandTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_commandTimer, &QTimer::timeout, this, &NetworkController::onTimeout);
    connect(m_transfer, &PiTransfer::finished, this,
            [this](PiTransfer::Operation operation, bool ok, const QString &output, const QString &error) {
                onTransferFinished(operation, ok, output, error);
            });
    connect(m_transfer, &PiTransfer::progress, this, &NetworkController::onTransferProgress);
}

NetworkController::~NetworkController()
{
    // Children report while they are destroyed; nothing of ours may hear it.
    m_transfer->disconnect(this);
    abortLivenessCheck();
    closeCommandSocket();
    delete m_uploadFile;
    m_uploadFile = nullptr;
}

// ---------------------------------------------------------------- properties

void NetworkController::setAddress(const QString &host, quint16 port)
{
    const QString trimmed = host.trimmed();
    const bool hostChanged = trimmed != m_host;
    const bool changed = hostChanged || port != m_configuredPort;
    m_host = trimmed;
    m_configuredPort = port;
    if (changed)
        setLinkState(Idle, QString());
    // A new port alone only takes the link to Idle. A new host also voids what was learnt from the
    // old one: job name, login, reach result, reported port and command support.
    if (hostChanged) {
        setJobFileName(QString());
        m_loggedIn = false;
        m_reachable = false;
        forgetMachinePort();
        clearControlSupport();
    }
}

quint16 NetworkController::commandPort() const
{
    // The port reported by the machine wins over the configured one; 0 means that none has been
    // read.
    return m_machinePort != 0 ? m_machinePort : m_configuredPort;
}

QString NetworkController::jobFileName() const
{
    return m_jobFileName.isEmpty() ? QStringLiteral("wifiFile.txt") : m_jobFileName;
}

void NetworkController::setJobFileName(const QString &name)
{
    // The effective names are compared, so going from an empty name to "wifiFile.txt" is no change
    // and emits nothing.
    const QString before = jobFileName();
    m_jobFileName = name;
    if (jobFileName() != before)
        emit jobFileNameChanged(jobFileName());
}

void NetworkController::setRunPlan(const QString &plan)
{
    // Any word but "Modern", in whatever case, becomes "Classic"; frameJob chooses its command by
    // this.
    m_runPlan = plan.compare(QLatin1String("Modern"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Modern")
                                                                                : QStringLiteral("Classic");
}

QString NetworkController::storedHostKey(const QString &address) const
{
    return m_transfer->storedHostKey(address);
}

void NetworkController::forgetHostKey(const QString &address)
{
    m_transfer->forgetHostKey(address);
}

bool NetworkController::validateJobFileName(const QString &typed, QString *fileName, QString *reason)
{
    // "my part" becomes "my_part.txt", while "A.TXT" keeps its ending. The name is checked after
    // these changes, and on failure fileName stays untouched. Both output pointers may be null.
    QString name = typed.trimmed();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (name.isEmpty())
        name = QStringLiteral("wifiFile.txt");
    else if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name += QLatin1String(".txt");
    if (!PiTransfer::isValidMachineFileName(name)) {
        if (reason)
            *reason = tr("Use letters, numbers, \"-\" and \"_\" only (up to 60 characters).");
        return false;
    }
    if (fileName)
        *fileName = name;
    return true;
}

QString NetworkController::moveCommand(const QPointF &delta, int speed)
{
    // A move of 10 and -2.5 at speed 3000 gives "X10.00Y-2.50S3000e": distances carry two
    // decimals, the speed is a whole number.
    return QStringLiteral("X%1Y%2S%3e").arg(fixed2(delta.x()), fixed2(delta.y()), QString::number(speed));
}

QString NetworkController::zMoveCommand(double distance)
{
    return QStringLiteral("Z%1e").arg(fixed2(distance));
}

QString NetworkController::speedCommand(int speed)
{
    return QStringLiteral("S%1e").arg(speed);
}

QString NetworkController::laserPowerCommand(int power)
{
    // Power is held to 0 to 100, so 150 is sent as "L100e".
    return QStringLiteral("L%1e").arg(qBound(0, power, 100));
}

// ------------------------------------------------------- slot and preparation

bool NetworkController::beginCommand(const QString &label)
{
    // A refusal is reported here, so callers just return on false, and a command already running
    // is left alone. On true the caller holds the slot and has to lead it to one of the endings.
    if (!isValidIPv4(m_host)) {
        emit commandFailed(label, tr("No valid machine address is set."));
        return false;
    }
    if (m_busy) {
        emit commandFailed(label, tr("The machine is still handling the previous command."));
        return false;
    }
    m_busy = true;
    m_commandLabel = label;
    // Both port flags count per command; together they let onSocketError read the port again once
    // at most.
    m_portFreshlyRead = false;
    m_portRetried = false;
    return true;
}

void NetworkController::noteHeadMayMove(const QString &command)
{
    // Commands beginning with a listed character announce nothing. All others, unknown ones
    // included, count as possible moves, and the signal's flag is true for "B" alone.
    if (command.isEmpty() || QStringLiteral("#*123456?@LSVW").contains(command.at(0)))
        return;
    emit headMayHaveMoved(command.at(0) == QLatin1Char('B'));
}

void NetworkController::prepareLink(const Action &action)
{
    // Each call starts the first step still missing and returns; finishReachTest or
    // onTransferFinished then calls again with the same action. m_lastAction outlives the run so
    // that onSocketError can repeat it.
    m_pendingAction = action;
    if (action)
        m_lastAction = action;

    if (!m_loggedIn && !m_reachable) {
        startReachTest();
        return;
    }
    if (!m_loggedIn) {
        // Steps are 1 reach test, 2 login, 3 port lookup, 4 upload and 5 size check; 0 means no
        // such step is pending. onTransferFinished compares them with the operation reported.
        m_chainStep = 2;
        emit jobStage(tr("Logging in to %1...").arg(m_host), -1);
        m_transfer->login(m_host);
        return;
    }
    if (m_machinePort == 0) {
        m_chainStep = 3;
        emit jobStage(tr("Reading the machine's command port..."), -1);
        m_transfer->readCommandPort(m_host);
        return;
    }
    m_chainStep = 0;
    // Copied and cleared before the call, because the action may itself reset or replace
    // m_pendingAction while it runs.
    const Action next = m_pendingAction;
    m_pendingAction = nullptr;
    if (next)
        next();
}

void NetworkController::startReachTest()
{
    m_chainStep = 1;
    emit jobStage(tr("Looking for the machine at %1...").arg(m_host), -1);
    if (m_reachSocket) {
        // Disconnected before the abort, so the old socket can no longer report into the new test.
        m_reachSocket->disconnect(this);
        m_reachSocket->abort();
        m_reachSocket->deleteLater();
    }
    auto *socket = new QTcpSocket(this);
    m_reachSocket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // Compared with the current socket, so a signal from a test already finished or replaced
        // has no effect.
        if (socket == m_reachSocket)
            finishReachTest(true, -1, QString());
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket == m_reachSocket)
            finishReachTest(false, error, socket->errorString());
    });
    // The socket is the timer's context, so the timeout goes away together with the socket.
    QTimer::singleShot(kReachLimitMs, Qt::PreciseTimer, socket, [this, socket] {
        if (socket == m_reachSocket)
            finishReachTest(false, -1, tr("no response within %1 seconds").arg(kReachLimitMs / 1000));
    });
    m_reachClock.start();
    // The test goes to the SSH port, which the login needs next; the command port may not be known
    // yet.
    socket->connectToHost(m_host, m_transfer->sshPort());
}

void NetworkController::finishReachTest(bool connected, int socketError, const QString &errorText)
{
    QTcpSocket *socket = m_reachSocket;
    // Cleared first, so that of connected, error and timeout the first to arrive decides and the
    // others no longer match.
    m_reachSocket = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (!m_busy)
        return;
    if (connected) {
        m_reachTime = m_reachClock.elapsed();
        m_reachable = true;
        prepareLink(m_pendingAction);
        return;
    }
    // A timeout passes -1, which is not the refusal code and so takes the general message.
    if (socketError == QAbstractSocket::ConnectionRefusedError)
        failCommand(tr("%1 refused the connection: the machine's login service is not running.").arg(m_host), true);
    else
        failCommand(tr("No answer from %1: %2").arg(m_host, errorText), true);
}

void NetworkController::onTransferFinished(int operation, bool ok, const QString &output, const QString &error)
{
    // A result that comes after the command was cancelled finds the slot free and is dropped; so
    // is one whose operation does not fit the current step.
    if (!m_busy)
        return;
    if (m_chainStep == 2 && operation == PiTransfer::Login) {
        if (!ok) {
            failCommand(tr("Login failed: %1").arg(error), true);
            return;
        }
        m_loggedIn = true;
        prepareLink(m_pendingAction);
    } else if (m_chainStep == 3 && operation == PiTransfer::ReadCommandPort) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
        const QString text = output.trimmed();
        // Five digits cannot overflow the conversion. "70000" passes the pattern but fails the
        // range check, and "80a" becomes 0 and fails it too.
        const uint port = digits.match(text).hasMatch() ? text.toUInt() : 0;
        if (!ok || port < 1 || port > 65535) {
            const QString detail = error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error);
            failCommand(tr("The machine did not report its command port. Check that the Dashboard is running on "
                           "the machine.%1")
                            .arg(detail),
                        true);
            return;
        }
        m_machinePort = quint16(port);
        // This port was read during the present command, so a failed connection will not ask for
        // it a second time.
        m_portFreshlyRead = true;
        emit commandPortKnown(m_machinePort);
        prepareLink(m_pendingAction);
    } else if (m_chainStep == 4 && operation == PiTransfer::Upload) {
        onUploadFinished(ok, error);
    } else if (m_chainStep == 5 && operation == PiTransfer::VerifySize) {
        onSizeChecked(ok, output);
    }
}

// ----------------------------------------------------------------- operations

void NetworkController::checkReachability()
{
    if (!isValidIPv4(m_host)) {
        setLinkState(Lost, tr("Enter a valid IPv4 address."));
        return;
    }
    // Connecting takes precedence: whatever command is running is dropped first, which also frees
    // the slot for beginCommand.
    cancel();
    if (!beginCommand(QStringLiteral("PROBE")))
        return;
    setLinkState(Checking, tr("Checking %1...").arg(m_host));
    forgetMachinePort();
    prepareLink([this] {
        emit jobStage(tr("Connecting to the machine..."), -1);
        // The probe leaves m_headPositionRequest unset, so a reply with an "e" in it, or any bytes
        // before the close, proves the link without being parsed as a position.
        openCommandSocket(QStringLiteral("@"), true);
    });
}

void NetworkController::sendCommand(const QString &command)
{
    if (!beginCommand(command))
        return;
    // Announced before the link is prepared, so listeners hear of a possible move even if the
    // command fails later.
    noteHeadMayMove(command);
    prepareLink([this, command] { openCommandSocket(command, false); });
}

void NetworkController::frameJob(const QRectF &rect, double power, double speed)
{
    // The Modern plan sends the rectangle itself. The Classic one names a job file on the machine,
    // so rect, power and speed go unused there.
    if (m_runPlan.compare(QLatin1String("Modern"), Qt::CaseInsensitive) == 0)
        sendCommand(frameCommandText(rect, speed, power));
    else
        sendCommand(QStringLiteral("F%1e").arg(jobFileName()));
}

void NetworkController::runJob(const QString &fullRunData)
{
    Q_UNUSED(fullRunData) // the controller runs the job file it already holds
    sendCommand(QStringLiteral("R%1e").arg(jobFileName()));
}

void NetworkController::requestHeadPosition()
{
    // Busy and address are tested here first so that a refusal arrives as headPositionFailed;
    // beginCommand would report it as commandFailed.
    if (m_busy) {
        emit headPositionFailed(tr("The machine is busy."));
        return;
    }
    if (!isValidIPv4(m_host)) {
        emit headPositionFailed(tr("No valid machine address is set."));
        return;
    }
    if (!beginCommand(QStringLiteral("@")))
        return;
    m_headPositionRequest = true;
    prepareLink([this] { openCommandSocket(QStringLiteral("@"), false); });
}

void NetworkController::queryControlSupport()
{
    // When the link is not idle and Connected the question is skipped without any signal.
    if (m_busy || m_linkState != Connected || !isValidIPv4(m_host))
        return;
    if (!beginCommand(QStringLiteral("?")))
        return;
    m_controlQuery = true;
    prepareLink([this] { openCommandSocket(QStringLiteral("?"), false); });
}

void NetworkController::sendManualCommand(const QString &command)
{
    if (!isValidIPv4(m_host)) {
        emit manualCommandFailed(command, tr("No valid machine address is set."));
        return;
    }
    // Support stays unknown until a "?" has been answered, and until then manual commands are
    // refused too.
    if (!m_controlKnown || !m_controlSupported) {
        emit manualCommandFailed(command, tr("The machine's software does not accept this command over the network."));
        return;
    }
    if (!m_busy) {
        if (!beginCommand(command))
            return;
        noteHeadMayMove(command);
        m_manualCommand = true;
        // Commands queue only behind a running manual one. With one in flight, four more wait and
        // a fifth is refused; behind any other command the answer is "busy".
        prepareLink([this, command] { openCommandSocket(command, false); });
    } else if (m_manualCommand && m_manualQueue.size() < kManualQueueLimit) {
        m_manualQueue.append(command);
        noteHeadMayMove(command);
    } else {
        emit manualCommandFailed(command, tr("The machine is busy."));
    }
}

void NetworkController::sendNextManual()
{
    // During the pause before this call another command may have taken the slot, or a failure may
    // have emptied the queue.
    if (m_manualQueue.isEmpty() || m_busy)
        return;
    const QString command = m_manualQueue.takeFirst();
    if (!beginCommand(command))
        return;
    m_manualCommand = true;
    prepareLink([this, command] { openCommandSocket(command, false); });
}

void NetworkController::cancel()
{
    closeCommandSocket();
    m_commandText.clear();
    m_replyBuffer.clear();
    m_connectProbe = false;
    resetCommandState();
    // Cancelled last, with the slot already free, so a finished signal raised by this call is
    // ignored. The dropped command itself gets neither a success nor a failure signal.
    m_transfer->cancel();
}

void NetworkController::cancelConnect()
{
    // Only a connection attempt is cancelled here; in any other state a running command goes on.
    if (m_linkState != Checking)
        return;
    cancel();
    setLinkState(Idle, tr("Connection cancelled."));
}

void NetworkController::disconnectLink()
{
    cancel();
    // Forgetting port, login and reach result makes the next command go through the whole
    // preparation again.
    forgetMachinePort();
    m_loggedIn = false;
    m_reachable = false;
    clearControlSupport();
    m_runWindowArmed = false;
    setLinkState(Idle, tr("Not connected"));
}

void NetworkController::markLinkLost(const QString &reason)
{
    // Unlike disconnectLink this keeps the login and the port, so a later command can skip those
    // steps.
    if (m_linkState != Connected)
        return;
    cancel();
    clearControlSupport();
    setLinkState(Lost, reason);
}

// ------------------------------------------------------------- command socket

void NetworkController::openCommandSocket(const QString &text, bool connectProbe)
{
    closeCommandSocket();
    m_commandText = text;
    m_replyBuffer.clear();
    m_socketConnected = false;
    m_connectProbe = connectProbe;

    auto *socket = new QTcpSocket(this);
    // One byte above the limit lets takeReplyBytes tell a reply that just fits from one that is
    // too long.
    socket->setReadBufferSize(kReplyByteLimit + 1);
    m_commandSocket = socket;
    // Kept for the error text, which onSocketError builds after the reported port has been
    // forgotten.
    m_commandSocketPort = commandPort();
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket == m_commandSocket)
            onSocketConnected();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_commandSocket)
            onSocketReadyRead();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket == m_commandSocket)
            onSocketError(error);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_commandSocket)
            onSocketDisconnected();
    });
    m_commandTimer.start(kConnectLimitMs);
    socket->connectToHost(m_host, m_commandSocketPort);
}

void NetworkController::onSocketConnected()
{
    // Started once per command and not extended by arriving bytes, so the limit covers the whole
    // reply.
    m_commandTimer.start(kReplyLimitMs);
    // From here on the command counts as possibly carried out, which rules out the retry in
    // onSocketError.
    m_socketConnected = true;
    m_commandSocket->write(m_commandText.toUtf8());
}

bool NetworkController::replyIsComplete() const
{
    // A position request waits for a full match. An answer without a position is therefore taken
    // only when the machine closes the connection.
    if (m_headPositionRequest)
        return headPositionPattern().match(QString::fromUtf8(m_replyBuffer)).hasMatch();
    // The support answer is a list of words that may hold an "e" anywhere:
    // only the close ends it.
    if (m_controlQuery)
        return false;
    return m_replyBuffer.contains('e');
}

bool NetworkController::takeReplyBytes()
{
    // Read no more than one byte past the limit, so that a peer sending
    // without end never makes the buffer grow past it.
    m_replyBuffer += m_commandSocket->read(kReplyByteLimit + 1 - m_replyBuffer.size());
    if (m_replyBuffer.size() <= kReplyByteLimit)
        return true;
    failCommand(tr("The machine's answer was too long to be a reply."), true);
    return false;
}

void NetworkController::onSocketReadyRead()
{
    // An empty m_commandText means that no reply is awaited, so late bytes are not touched. The
    // reply is judged only if it kept within the size limit.
    if (!m_commandText.isEmpty() && takeReplyBytes() && replyIsComplete())
        onReplyComplete(true);
}

void NetworkController::onSocketDisconnected()
{
    // The close ends the reply, whether or not replyIsComplete would accept it; only a reply of no
    // bytes counts as failed.
    if (!m_commandText.isEmpty() && takeReplyBytes())
        onReplyComplete(!m_replyBuffer.isEmpty());
}

void NetworkController::onSocketError(int socketError)
{
    // The machine closing its end is the normal end of a reply, so it is handled as a disconnect
    // and not as an error.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        if (!m_commandText.isEmpty())
            onSocketDisconnected();
        return;
    }

    // A fresh port helps only where the Dashboard moved; a command that was
    // already written may have been carried out, and sending it again could
    // run a job twice.
    if (m_busy && !m_portFreshlyRead && !m_portRetried && m_lastAction && !m_socketConnected) {
        // Set before preparing again, so a second failure is final. With the port forgotten and
        // the login kept, prepareLink normally repeats just the port lookup.
        m_portRetried = true;
        closeCommandSocket();
        m_commandText.clear();
        m_replyBuffer.clear();
        forgetMachinePort();
        emit jobStage(tr("Reading the machine's command port..."), -1);
        prepareLink(m_lastAction);
        return;
    }

    // Read now, because failCommand and closeCommandSocket let go of the socket that holds the
    // text.
    const QString errorText = m_commandSocket ? m_commandSocket->errorString() : tr("Connection failed");
    forgetMachinePort();
    QString message;
    if (socketError < 0)
        message = tr("%1 did not respond in time.").arg(m_host);
    else if (socketError == QAbstractSocket::ConnectionRefusedError)
        message = tr("The machine's control service refused the connection on port %1.").arg(m_commandSocketPort);
    else
        message = tr("No answer from %1: %2").arg(m_host, errorText);

    if (m_busy) {
        failCommand(message, true);
    } else {
        closeCommandSocket();
        setLinkState(Lost, message);
    }
}

void NetworkController::onTimeout()
{
    // -1 marks a timeout. Sharing onSocketError gives a connect timeout the same single retry as a
    // refusal, while a reply timeout fails at once because the socket was connected.
    onSocketError(-1);
}

void NetworkController::onReplyComplete(bool anyByte)
{
    // The flags are copied because resetCommandState clears them. The slot is free before the
    // signals go out, so a handler may start the next command directly.
    const bool probe = m_connectProbe;
    const bool control = m_controlQuery;
    const bool manual = m_manualCommand;
    const bool head = m_headPositionRequest;
    m_commandTimer.stop();
    const QString reply = QString::fromUtf8(m_replyBuffer).trimmed();
    const QString text = m_commandText;
    m_commandText.clear();
    m_replyBuffer.clear();
    closeCommandSocket();
    m_connectProbe = false;

    if (!anyByte) {
        failCommand(tr("The machine closed the connection without answering."), true);
        return;
    }

    resetCommandState();
    setLinkState(Connected, reachableMessage());
    if (probe) {
        if (!m_controlKnown)
            QTimer::singleShot(0, this, &NetworkController::queryControlSupport);
    } else if (control) {
        m_controlKnown = true;
        // Both words are required: an answer listing "jog" without "laser" leaves manual commands
        // refused.
        m_controlSupported = reply.contains(QLatin1String("jog")) && reply.contains(QLatin1String("laser"));
        emit controlSupportChanged(true, m_controlSupported);
    } else if (manual) {
        if (!m_manualQueue.isEmpty())
            QTimer::singleShot(kManualPaceMs, Qt::PreciseTimer, this, &NetworkController::sendNextManual);
    } else if (head) {
        const QRegularExpressionMatch match = headPositionPattern().match(reply);
        if (match.hasMatch())
            emit headPositionReceived(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()));
        else
            emit headPositionFailed(
                tr("The machine's Dashboard does not report the head position (it answered \"%1\").").arg(reply));
    } else {
        if (text.startsWith(QLatin1Char('R'))) {
            // An accepted run opens the time window in which onLivenessResult allows a longer
            // silence.
            m_runWindowArmed = true;
            m_runSince.start();
        }
        emit jobStage(tr("Done."), 100);
        emit commandSucceeded(text, reply);
    }
}

void NetworkController::closeCommandSocket()
{
    // Also ends a reach test in progress, so closing works at any stage of the preparation.
    m_commandTimer.stop();
    if (m_reachSocket) {
        QTcpSocket *reach = m_reachSocket;
        m_reachSocket = nullptr;
        reach->disconnect(this);
        reach->abort();
        reach->deleteLater();
    }
    if (!m_commandSocket)
        return;
    QTcpSocket *socket = m_commandSocket;
    m_commandSocket = nullptr;
    // Cuts the controller's own handlers. Those connected below belong to the socket, so a
    // lingering connection no longer reaches the current command.
    socket->disconnect(this);
    // Only a connected socket is left to wait for the machine's close; one in any other state is
    // dropped at once.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The machine closes its end after the reply; until then what still
    // arrives is dropped, and a machine that never closes is cut off.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLingerLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void NetworkController::failCommand(const QString &message, bool linkLost)
{
    // Label and flags are copied before the reset, since they decide below which failure signal is
    // sent.
    const QString label = m_commandLabel;
    closeCommandSocket();
    m_commandText.clear();
    m_replyBuffer.clear();
    m_connectProbe = false;
    const bool head = m_headPositionRequest;
    const bool manual = m_manualCommand;
    const bool control = m_controlQuery;
    resetCommandState();
    m_manualQueue.clear();

    // False for failures of the job file or the upload, which leave the link state as it was.
    if (linkLost) {
        m_reachable = false;
        clearControlSupport();
        setLinkState(Lost, message);
    }
    // One signal goes out, by the kind of command. A support query and the connection probe send
    // none of these; a failed probe shows in the link state.
    if (head)
        emit headPositionFailed(message);
    else if (manual)
        emit manualCommandFailed(label, message);
    else if (!control && label != QLatin1String("PROBE"))
        emit commandFailed(label, message);
}

void NetworkController::resetCommandState()
{
    // Command text, reply buffer and m_connectProbe are not reset here, so the callers clear them
    // themselves.
    m_busy = false;
    m_commandLabel.clear();
    m_chainStep = 0;
    m_pendingAction = nullptr;
    m_lastAction = nullptr;
    m_manualCommand = false;
    m_bytesSent = 0;
    m_thenRun = false;
    m_headPositionRequest = false;
    m_controlQuery = false;
    m_selectUploadedJob = true;
    // Deleting the QTemporaryFile also removes it from the disk, so the job file lasts no longer
    // than its command. The pointer may be null.
    delete m_uploadFile;
    m_uploadFile = nullptr;
}

void NetworkController::forgetMachinePort()
{
    m_machinePort = 0;
    // Sends 0 for "not known", even when no port was known before.
    emit commandPortKnown(0);
}

void NetworkController::clearControlSupport()
{
    const bool wasKnown = m_controlKnown;
    m_controlKnown = false;
    m_controlSupported = false;
    // Waiting manual commands relied on the support just withdrawn, so they go as well, without a
    // signal for each.
    m_manualQueue.clear();
    if (wasKnown)
        emit controlSupportChanged(false, false);
}

void NetworkController::setLinkState(LinkState state, const QString &message)
{
    m_linkState = state;
    // Setting Connected again, as each successful command does, restarts the silence clock. Any
    // other state stops the checks.
    if (state == Connected)
        startLiveness();
    else
        stopLiveness();
    emit linkStateChanged(state, message);
}

QString NetworkController::reachableMessage() const
{
    if (m_reachTime < 0)
        return tr("Machine reachable at %1").arg(m_host);
    // A connection made in under a millisecond measures 0 and is shown as 1 ms; a negative time
    // means none was measured.
    return tr("Machine reachable at %1 (%2 ms)").arg(m_host).arg(qMax<qint64>(1, m_reachTime));
}

// --------------------------------------------------------------------- upload

void NetworkController::uploadJob(const QRectF &bounds, const QString &fullRunData, bool thenRun,
                                  const QString &fileName, bool selectUploadedJob)
{
    if (!beginCommand(thenRun ? QStringLiteral("RUN") : QStringLiteral("UPLOAD")))
        return;
    // Storing a file alone announces no move; with thenRun the move is announced before the upload
    // starts.
    if (thenRun)
        emit headMayHaveMoved(false);
    m_uploadName = fileName.isEmpty() ? QStringLiteral("wifiFile.txt") : fileName;
    m_thenRun = thenRun;
    m_selectUploadedJob = selectUploadedJob;

    // A private file of a name no one can guess or take over beforehand.
    auto *file = new QTemporaryFile(QDir(QDir::tempPath()).filePath(QStringLiteral("inkvane-job-XXXXXXXX.txt")), this);
    // The file begins with a frame command at speed 100 and power 0, and the run data follows with
    // nothing between. Its length is counted in UTF-8 bytes, which is what onSizeChecked compares.
    const QByteArray content = (frameCommandText(bounds, 100, 0) + fullRunData).toUtf8();
    if (!file->open() || file->write(content) != content.size() || !file->flush()) {
        // The text is taken before the file object that holds it is deleted.
        const QString reason = file->errorString();
        delete file;
        failCommand(tr("Could not prepare the job file: %1").arg(reason), false);
        return;
    }
    // Closing writes the content out but keeps the file and its name until the object is deleted,
    // so the transfer can read it by path.
    file->close();
    m_uploadFile = file;
    m_bytesSent = content.size();
    prepareLink([this] { startUpload(); });
}

void NetworkController::startUpload()
{
    m_chainStep = 4;
    emit jobStage(tr("Uploading the job..."), 0);
    // A handler may have cancelled the command, and its file with it.
    if (!m_busy || m_chainStep != 4 || !m_uploadFile)
        return;
    m_transfer->upload(m_host, QDir::toNativeSeparators(m_uploadFile->fileName()), m_uploadName);
}

void NetworkController::onTransferProgress(int percent)
{
    // Progress that arrives outside the upload step is dropped, so it cannot overwrite a later
    // stage.
    if (m_busy && m_chainStep == 4)
        emit jobStage(tr("Uploading the job... %1%").arg(percent), percent);
}

void NetworkController::onUploadFinished(bool ok, const QString &error)
{
    if (!ok) {
        failCommand(tr("Upload failed: %1").arg(error), false);
        return;
    }
    m_chainStep = 5;
    emit jobStage(tr("Checking the uploaded file..."), -1);
    // A handler of the signal above may have cancelled the command or begun another, so the step
    // is checked again before the transfer is used.
    if (!m_busy || m_chainStep != 5)
        return;
    m_transfer->verifyUpload(m_host, m_uploadName);
}

void NetworkController::onSizeChecked(bool ok, const QString &output)
{
    // Only the last line counts: "notice", a line feed and "5120" give 5120. Empty output still
    // splits into one empty line, so constLast has something to return.
    const QString lastLine = output.split(QLatin1Char('\n')).constLast().trimmed();
    bool isNumber = false;
    const qint64 size = lastLine.toLongLong(&isNumber);
    // An unreadable size counts as 0, which cannot match, since the file holds at least the frame
    // command.
    if (!ok || (isNumber ? size : 0) != m_bytesSent) {
        const QString found = ok ? QString::number(isNumber ? size : 0) : tr("not readable");
        failCommand(tr("The file on the machine is %1 bytes but %2 were sent. Nothing was started; try again.")
                        .arg(found)
                        .arg(m_bytesSent),
                    false);
        return;
    }
    if (m_selectUploadedJob)
        setJobFileName(m_uploadName);
    if (m_thenRun) {
        emit jobStage(tr("Starting the job..."), -1);
        if (!m_busy)
            return;
        m_chainStep = 0;
        // The slot stays taken and the run ends through onReplyComplete, which reports the "R"
        // text, not "RUN". m_lastAction is still the upload, so a retry for a moved port sends the
        // file again.
        openCommandSocket(QStringLiteral("R%1e").arg(m_uploadName), false);
        return;
    }
    // Copied because a handler of the signals below may start another upload and change
    // m_uploadName.
    const QString name = m_uploadName;
    resetCommandState();
    setLinkState(Connected, reachableMessage());
    emit jobStage(tr("Job stored on the machine."), 100);
    emit commandSucceeded(QStringLiteral("UPLOAD"), tr("The job is stored on the machine as %1.").arg(name));
}

// ------------------------------------------------------------------- liveness

void NetworkController::setLivenessTiming(int intervalMs, int timeoutMs, int checkingAfterMs, int dropAfterMs)
{
    m_livenessInterval = qMax(10, intervalMs);
    m_checkTimeout = qMax(10, timeoutMs);
    m_slowAfter = qMax(10, checkingAfterMs);
    // The drop limit cannot lie below the slow limit: 5000 and 3000 give 5000 for both.
    m_dropAfter = qMax(m_slowAfter, qMax(10, dropAfterMs));
    if (m_linkState == Connected)
        startLiveness();
}

void NetworkController::setRunningDropAfter(int ms, int runWindowMs)
{
    // Takes effect only during the run window and only where it is longer than the normal drop
    // limit.
    m_runningDropAfter = ms;
    m_runWindow = runWindowMs;
}

void NetworkController::setLivenessProbe(const LivenessProbe &probe)
{
    m_probe = probe;
}

void NetworkController::restartLivenessTimer()
{
    // The timer fires once, so the next check is scheduled after the current one has reported and
    // checks do not pile up.
    m_livenessTimer->start(m_livenessInterval);
}

void NetworkController::startLiveness()
{
    if (!m_livenessTimer) {
        m_livenessTimer = new QTimer(this);
        m_livenessTimer->setSingleShot(true);
        connect(m_livenessTimer, &QTimer::timeout, this, &NetworkController::onLivenessTick);
    }
    // Entering Connected counts as an answer, so silence is measured from this moment.
    m_lastAnswer.restart();
    if (m_slow)
        markAnswering();
    restartLivenessTimer();
}

void NetworkController::stopLiveness()
{
    if (m_livenessTimer)
        m_livenessTimer->stop();
    abortLivenessCheck();
    if (m_slow)
        markAnswering();
}

void NetworkController::abortLivenessCheck()
{
    QObject *check = m_checkInFlight.data();
    // Cleared before the abort, so anything the socket still reports no longer matches the check
    // in flight.
    m_checkInFlight = nullptr;
    if (!check)
        return;
    check->disconnect(this);
    // A check made through m_probe has a plain QObject as its marker, with no connection to abort.
    if (auto *socket = qobject_cast<QTcpSocket *>(check))
        socket->abort();
    check->deleteLater();
}

void NetworkController::onLivenessTick()
{
    if (m_linkState != Connected)
        return;
    // A command in flight is the controller talking to us.
    if (m_busy || m_manualCommand) {
        m_lastAnswer.restart();
        if (m_slow)
            markAnswering();
        restartLivenessTimer();
        return;
    }
    if (m_checkInFlight || !isValidIPv4(m_host)) {
        restartLivenessTimer();
        return;
    }

    const quint16 port = m_transfer->sshPort();
    if (m_probe) {
        // The marker identifies this one check. An answer that comes late, after an abort, a newer
        // check or the controller's end, finds the guard null or different and is ignored before
        // any member is touched.
        auto *marker = new QObject(this);
        m_checkInFlight = marker;
        const QPointer<QObject> guard(marker);
        m_probe(m_host, port, [this, guard](bool alive, const QString &detail) {
            if (guard && guard.data() == m_checkInFlight.data())
                onLivenessResult(alive, detail);
        });
        // No timeout is set here: the next tick is scheduled when the probe reports, so a probe
        // has to call back even when it fails.
        return;
    }

    auto *socket = new QTcpSocket(this);
    m_checkInFlight = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket == m_checkInFlight.data())
            onLivenessResult(true, QString());
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // A refusal still comes from the controller: it is there.
        if (socket == m_checkInFlight.data())
            onLivenessResult(error == QAbstractSocket::ConnectionRefusedError, socket->errorString());
    });
    QTimer::singleShot(m_checkTimeout, Qt::PreciseTimer, socket, [this, socket] {
        if (socket == m_checkInFlight.data())
            onLivenessResult(false, tr("no response within %1 ms").arg(m_checkTimeout));
    });
    socket->connectToHost(m_host, port);
}

void NetworkController::onLivenessResult(bool alive, const QString &detail)
{
    abortLivenessCheck();
    if (m_linkState != Connected)
        return;
    if (alive) {
        m_lastAnswer.restart();
        if (m_slow)
            markAnswering();
    } else {
        // Silence is measured from the last answer, not by counting failed checks, so a single
        // failure ends the link only once the limit has passed.
        const qint64 silence = m_lastAnswer.isValid() ? m_lastAnswer.elapsed() : 0;
        qint64 dropLimit = m_dropAfter;
        if (m_runWindowArmed && m_runSince.isValid() && m_runSince.elapsed() < m_runWindow)
            dropLimit = qMax<qint64>(m_dropAfter, m_runningDropAfter);
        if (silence >= dropLimit) {
            qInfo().noquote() << QStringLiteral("[link] %1 dropped after %2 ms of silence (%3)")
                                     .arg(m_host, QString::number(silence), detail);
            // Adding 500 rounds to whole seconds, so 12600 ms reads as 13. The timer is not
            // restarted after this, because leaving Connected stops the checks.
            markLinkLost(tr("The machine at %1 stopped answering (silent for %2 seconds: %3).")
                             .arg(m_host, QString::number((silence + 500) / 1000), detail));
            return;
        }
        // Reported once per quiet spell; m_slow holds until an answer comes or the link state
        // changes.
        if (!m_slow && silence >= m_slowAfter)
            markSlow(silence, detail);
    }
    restartLivenessTimer();
}

void NetworkController::markSlow(qint64 silence, const QString &detail)
{
    m_slow = true;
    // Started when the slowness is noticed, so the duration given by markAnswering leaves out the
    // silence before that.
    m_slowSince.start();
    qInfo().noquote() << QStringLiteral("[link] %1 is slow to answer: silent for %2 ms (%3)")
                             .arg(m_host, QString::number(silence), detail);
    emit linkHealthChanged(true, silence);
}

void NetworkController::markAnswering()
{
    // The length is taken before the signal goes out and is 0 when no slow spell was ever timed.
    const qint64 length = m_slowSince.isValid() ? m_slowSince.elapsed() : 0;
    m_slow = false;
    qInfo().noquote() << QStringLiteral("[link] %1 answers again after %2 ms").arg(m_host).arg(length);
    emit linkHealthChanged(false, length);
}
