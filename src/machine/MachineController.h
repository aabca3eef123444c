#pragma once

#include "machine/AdvanceConfigProperties.h"
#include "machine/MachineReplyTokenizer.h"
#include "machine/SerialPortScan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSerialPort>

#include <memory>

class HV_QSerialPort;
class Machine;
class QLockFile;
class QTimer;

// The one owner of the serial link to the machine. Every serial command
// passes its gate (sendCommand), which refuses it with a notice while the
// machine is busy (a running job, a limit fault, an unfinished job at its
// keypad), while a settings write is in progress, before the handshake has
// been answered and while the port is closed. Accepted commands are written
// one at a time, each waiting for the firmware's "A" (stop and wait); a
// missed "A" is never answered by sending the command again. The firmware's
// replies become machine states, a busy reason, progress and position
// signals, and notices. Lives on the GUI thread; the port runs on a thread of
// its own, reached only through its guarded queues and queued calls.
//
// Link states: 0 not connected, 1 connecting, 2 connected, 3 lost.
// Notices: notification(severity 0 information, 1 success, 2 warning,
// 3 problem, 4 important; title; message), followed by errorOccurred from
// severity 2 up.
class MachineController : public QObject
{
    Q_OBJECT
public:
    explicit MachineController(QObject *parent = nullptr);
    // Disconnects when connected (the "#" is still written) and removes the
    // session marker, when this controller wrote it.
    ~MachineController() override;

    // The state word is neither connecting (1) nor disconnecting (32).
    bool isConnected() const;
    int machineModel() const;
    void setMachineModel(int model);
    // "J" or "D" through the gate, with a notice; false, sending nothing,
    // while connecting or disconnecting, busy, or with the port closed.
    bool setJogSpeedModes(bool on);

    int linkState() const { return m_linkState; }
    QString linkSummary() const { return m_linkSummary; }
    // The last non-empty detail message given with a link state.
    QString linkDetail() const { return m_linkMessage; }
    QString portName() const { return m_identity.name; }
    // Why the machine takes no commands; empty when it does.
    QString busyReason() const { return m_busyReason; }

    // The gate. force lets the disconnect's "#" pass while the machine is busy.
    // True when the command was queued for writing.
    bool sendCommand(const QString &command, bool force = false);
    // Sends a job header and the job text in acknowledged chunks; false, with
    // a notice, when the transfer cannot start.
    bool sendJob(const QString &header, const QString &fullRunData);

    // The notice that another window or program holds the port's lock, as
    // a connect to it gives: for a Connect refused before it tries.
    void reportPortInUse(const QString &name);

    Machine *machine() const { return m_machine; }
    // Tests shorten the reconnect schedule; every other time is the real one.
    void setReconnectPolicy(int intervalMs, int attemptLimit);

    static QString runningJobReason();
    static QString limitFaultReason();
    static QString unfinishedJobReason();

public slots:
    void goHome();
    void setSpeed(int speed);
    void setLaserPower(int power);
    void setRotaryEnabled(bool enabled);
    void moveXY(const QPointF &xyDistance, int speed);
    void moveAbsXY(const QPointF &xyDistance, int speed);
    void moveZ(double zDistance);
    void sendStateButton(int stateButton);
    void boxProcess(const QRectF &rect, double power, double speed);
    void requestPosition();

    void updateMachineStatus();
    void flushStaleReplies();
    void onCommandWritten(const QString &head, int size);
    void onAckTimeout();
    void onWriteFailed(const QString &reason);

    void serialPortConnect(const QString &currentPortName);
    void serialPortDisconnect();
    void cancelConnect();
    void tryReconnect();
    void onHandshakeTimeout();
    void onSerialError(QSerialPort::SerialPortError errorCode, const QString &errorString);
    void onSerialErrorMessage(const QString &errorStr);

    void runProcess(const QString &fullRunData);
    void sendFileViaSerialPort(const QRectF &rect, const QString &fullRunData);
    void sendReadConfigCommand();
    void sendConfigToHW(const AdvanceConfigProperties &config);
    void onTransferTimeout();

signals:
    void machineConnectedSignal(int machineModel);
    void machineDisconnectedSignal();
    void alternativePortAvailable(const QString &port);
    void displayProgressSignal(int percent);
    void btnStateChanged(const QString &state);
    void headMayHaveMoved(bool returnsToStart = false);
    void getXYposistion(const QString &x, const QString &y);
    void lastRunPosition(const QString &x, const QString &y);
    void configDataReceived(const QByteArray &configPayload);
    void configWriteFinished(bool ok, const QString &message);
    void notification(int severity, const QString &title, const QString &message);
    void linkStateChanged(int state, const QString &summary);
    void errorOccurred(const QString &errorStr);
    void occupiedChanged(bool occupied, const QString &reason);
    void rangeExceeded();

private:
    HV_QSerialPort *port() const;
    void wirePort();
    void notify(int severity, const QString &title, const QString &message);
    void setBusyReason(const QString &reason);
    void clearBusyReason();
    void setLinkState(int state, const QString &summary, const QString &message);

    // Replies.
    void dispatchReplies();
    void handleReplyLetter(const QString &text);
    void handlePatternReply(const QString &text);
    void handleProgress(const QString &text);
    void handleLimitFault();
    void onLimitFollowUp();
    void scheduleRestartHandshake();
    void completeHandshake();
    void resetLink();

    // Connecting and losing the link.
    bool openPort(const QString &name);
    void closePort();
    void abandonPort();
    bool takePortLock(const QString &name);
    void releasePortLock();
    void writeSessionMarker();
    void removeSessionMarker();
    void startHandshake();
    void closeAfterDisconnect();
    void dropLink(const QString &reason);
    QString findSameDevicePort() const;
    void emptyPortQueues();
    // Gives up everything in flight: the acknowledgement wait, both port
    // queues, half-received replies and a job being sent.
    void abandonExchanges();

    // Job transfer and the settings exchange.
    void advanceTransfer();
    void advanceSettingsExchange();
    void finishSettingsExchange(bool ok, const QString &message);
    void verifySettingsBlock(const QByteArray &bytes);
    void clearTransfer();
    // What a job cut off mid-transfer leaves: how much the machine confirmed.
    QString interruptedTransferText() const;
    void onJobEndFallback();

    Machine *m_machine;
    MachineReplyTokenizer m_tokenizer;
    QTimer *m_replyPollTimer;
    QTimer *m_ackTimer;
    QTimer *m_transferTimer;
    QTimer *m_limitTimer;
    QTimer *m_jobEndTimer;
    QTimer *m_handshakeTimer;

    SerialPortScan::PortIdentity m_identity;
    int m_reconnectAttempts = 0;
    bool m_reconnecting = false;
    bool m_limitLatched = false;
    bool m_jobRunningAtLimit = false;
    int m_limitFollowUpDelay = 1500;
    QElapsedTimer m_noiseClock;
    bool m_awaitingJobEnd = false;
    bool m_progressSeen = false;
    int m_jobEndFallbackDelay = 2000;
    int m_reconnectLimit = 60;
    int m_reconnectInterval = 1500;
    QElapsedTimer m_unfinishedCloseClock;
    int m_handshakeTry = 0;
    QList<int> m_handshakeSchedule{600, 1000, 1500, 2000, 3000, 4000};
    int m_linkState = 0;
    QString m_linkSummary;
    QString m_linkMessage;
    QString m_busyReason;
    std::unique_ptr<QLockFile> m_portLock;
    int m_settingsStep = 0; // 0 none, 1 "W" sent, 2 block sent, 3 "V" sent
    QByteArray m_sentBlock;
    bool m_ackGrace = false;
    // The disconnect's "#" passed the gate (a settings write refuses it).
    bool m_disconnectQueued = false;
    QString m_lastHead;
    QString m_sessionMarkerPath;
    bool m_markerExisted = false;
    bool m_markerWritten = false; // by this controller, since its last removal
    bool m_reportPreviousSession = false;
    bool m_transferring = false;
    bool m_headerPending = false;
    int m_pendingEarlierAcks = 0;
    int m_chunkCount = 0;
    int m_chunksAcked = 0;
    int m_jobLength = 0; // characters of the job being sent
};
