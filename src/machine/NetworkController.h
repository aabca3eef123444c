#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTimer>

#include <functional>

class PiTransfer;
class QTcpSocket;
class QTemporaryFile;

// True when the trimmed text is an IPv4 address in its plain dotted form.
bool isValidIPv4(const QString &text);

// The network link to the machine's controller. The controller's Dashboard
// takes short text commands on a TCP port of its own; each command goes over
// a new connection that is given up after the reply. Before its first command
// the link is prepared once (the SSH port answers, an SSH login works, the
// command port is read from the controller) and what it learnt is reused
// until it is forgotten. One command holds the link at a time; only manual
// jog, Z, speed and laser commands wait, at most four. While the link is
// Connected a liveness check watches that the controller still answers.
// Everything runs on the GUI thread.
class NetworkController : public QObject
{
    Q_OBJECT
public:
    enum LinkState { Idle = 0, Checking = 1, Connected = 2, Lost = 3 };
    Q_ENUM(LinkState)

    // Tells whether the controller answers at host:port; calls done once, at
    // any later time, on the GUI thread.
    using LivenessProbe =
        std::function<void(const QString &host, quint16 port, std::function<void(bool alive, const QString &detail)> done)>;

    // The transfer object, when given, becomes a child of the controller;
    // otherwise one is made.
    explicit NetworkController(QObject *parent = nullptr, PiTransfer *transfer = nullptr);
    ~NetworkController() override;

    // Stores the trimmed host and the profile's command port. Any change
    // makes the link Idle; a new host also forgets the login, the command
    // port, the control support and the job file name. A command in flight
    // goes on.
    void setAddress(const QString &host, quint16 port);
    QString address() const { return m_host; }
    // The port read from the controller when known, else the profile's.
    quint16 commandPort() const;
    QString jobFileName() const;
    LinkState linkState() const { return m_linkState; }
    bool isConnected() const { return m_linkState == Connected; }
    // From the moment a command takes the link until it ends.
    bool isCommandInFlight() const { return m_busy; }

    void setRunPlan(const QString &plan); // "Modern" ignoring case, else "Classic"
    QString runPlan() const { return m_runPlan; }

    PiTransfer *transfer() const { return m_transfer; }
    QString storedHostKey(const QString &address) const;
    void forgetHostKey(const QString &address);

    // Turns a typed job name into the file name stored on the controller:
    // blanks become "_", ".txt" is added, empty means "wifiFile.txt".
    static bool validateJobFileName(const QString &typed, QString *fileName, QString *reason);

    // The manual commands' texts: two decimals for distances, whole numbers
    // for speeds, the laser power held to 0..100.
    static QString moveCommand(const QPointF &delta, int speed);
    static QString zMoveCommand(double distance);
    static QString speedCommand(int speed);
    static QString laserPowerCommand(int power);

public slots:
    void checkReachability();
    void frameJob(const QRectF &rect, double power, double speed);
    void runJob(const QString &fullRunData);
    // Writes the job to a temporary file behind its frame command, copies it
    // to the controller, checks its size there, then runs or keeps it.
    void uploadJob(const QRectF &bounds, const QString &fullRunData, bool thenRun,
                   const QString &fileName = QString(), bool selectUploadedJob = true);
    void requestHeadPosition();
    void sendManualCommand(const QString &command);
    void queryControlSupport();
    void cancel();
    void cancelConnect();
    void disconnectLink();
    void markLinkLost(const QString &reason);

    // Liveness: times in ms, each at least 10, the drop at least the slow limit.
    void setLivenessTiming(int intervalMs, int timeoutMs, int checkingAfterMs, int dropAfterMs);
    // The drop limit while a run started less than runWindowMs ago.
    void setRunningDropAfter(int ms, int runWindowMs);
    bool isCheckingLink() const { return m_slow; }
    // An empty probe brings back the TCP check of the SSH port.
    void setLivenessProbe(const LivenessProbe &probe);

signals:
    void linkStateChanged(NetworkController::LinkState state, const QString &message);
    void linkHealthChanged(bool checking, qint64 ms);
    void jobFileNameChanged(const QString &fileName);
    void commandSucceeded(const QString &command, const QString &reply);
    void commandFailed(const QString &command, const QString &errorStr);
    void jobStage(const QString &message, int percent);
    void commandPortKnown(quint16 port);
    void headMayHaveMoved(bool returnsToStart = false);
    void headPositionReceived(const QPointF &head);
    void headPositionFailed(const QString &reason);
    void controlSupportChanged(bool known, bool supported);
    void manualCommandFailed(const QString &command, const QString &reason);

private:
    using Action = std::function<void()>;

    // command slot and link preparation
    bool beginCommand(const QString &label);
    void prepareLink(const Action &action);
    void startReachTest();
    void finishReachTest(bool connected, int socketError, const QString &errorText);
    void onTransferFinished(int operation, bool ok, const QString &output, const QString &error);
    void onTransferProgress(int percent);
    void sendCommand(const QString &command);
    void sendNextManual();
    void noteHeadMayMove(const QString &command);

    // command socket
    void openCommandSocket(const QString &text, bool connectProbe);
    void onSocketConnected();
    void onSocketReadyRead();
    void onSocketError(int socketError);
    void onTimeout();
    void onSocketDisconnected();
    // Appends what arrived; false (and the command failed) past the size limit.
    bool takeReplyBytes();
    bool replyIsComplete() const;
    void onReplyComplete(bool anyByte);
    void closeCommandSocket();
    void failCommand(const QString &message, bool linkLost);
    void resetCommandState();
    void forgetMachinePort();
    void clearControlSupport();
    void setLinkState(LinkState state, const QString &message);
    QString reachableMessage() const;
    void setJobFileName(const QString &name);

    // upload
    void startUpload();
    void onUploadFinished(bool ok, const QString &error);
    void onSizeChecked(bool ok, const QString &output);

    // liveness
    void startLiveness();
    void stopLiveness();
    void onLivenessTick();
    void restartLivenessTimer();
    void onLivenessResult(bool alive, const QString &detail);
    void markSlow(qint64 silence, const QString &detail);
    void markAnswering();
    void abortLivenessCheck();

    // liveness fields
    QTimer *m_livenessTimer = nullptr;
    QPointer<QObject> m_checkInFlight;
    LivenessProbe m_probe;
    int m_livenessInterval = 2500;
    int m_checkTimeout = 2500;
    int m_slowAfter = 5000;
    int m_dropAfter = 25000;
    int m_runningDropAfter = 180000;
    int m_runWindow = 1800000;
    QElapsedTimer m_lastAnswer;
    QElapsedTimer m_slowSince;
    QElapsedTimer m_runSince;
    bool m_runWindowArmed = false;
    bool m_slow = false;

    QTcpSocket *m_reachSocket = nullptr;
    QElapsedTimer m_reachClock;
    bool m_reachable = false;
    qint64 m_reachTime = -1;
    Action m_lastAction;
    bool m_portFreshlyRead = false;
    bool m_socketConnected = false;
    bool m_portRetried = false;
    QTcpSocket *m_commandSocket = nullptr;
    quint16 m_commandSocketPort = 0;
    QTimer m_commandTimer;
    QString m_host;
    quint16 m_configuredPort = 8888;
    QString m_runPlan = QStringLiteral("Classic");
    QString m_jobFileName;
    QString m_uploadName;
    LinkState m_linkState = Idle;
    QString m_commandText;
    QByteArray m_replyBuffer;
    PiTransfer *m_transfer = nullptr;
    quint16 m_machinePort = 0;
    bool m_loggedIn = false;
    bool m_busy = false;
    QString m_commandLabel;
    int m_chainStep = 0;
    Action m_pendingAction;
    QTemporaryFile *m_uploadFile = nullptr;
    qint64 m_bytesSent = 0;
    bool m_thenRun = false;
    bool m_selectUploadedJob = true;
    bool m_headPositionRequest = false;
    bool m_controlQuery = false;
    bool m_manualCommand = false;
    QStringList m_manualQueue;
    bool m_controlKnown = false;
    bool m_controlSupported = false;
    bool m_connectProbe = false;
};
