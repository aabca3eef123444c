#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSerialPort>
#include <QStringList>

#include <atomic>

class Machine;

// The machine's serial port. It lives on a thread of its own: it opens the
// port with the line settings of the firmware, writes queued commands one at
// a time under a time budget, and queues what it reads. The GUI thread only
// touches the two mutex-guarded queues, the closing flag, isOpen and the port
// name, and queues invocations onto the port's thread.
class HV_QSerialPort : public QSerialPort
{
    Q_OBJECT
public:
    explicit HV_QSerialPort(Machine *owner);

    // Commands waiting to be written, oldest first. Any thread.
    void enqueueCommand(const QString &command);
    QString takeCommand(); // empty when there is none
    bool writeQueueEmpty() const;
    int writeQueueSize() const;
    void clearWriteQueue();

    // Chunks read from the port, oldest first. Any thread.
    void appendReceived(const QByteArray &chunk);
    QByteArray takeReceived(); // empty when there is none
    bool receivedEmpty() const;
    void clearReceived();

    void clearQueues();

    // Set by the GUI thread to stop a running write and to refuse an open
    // that arrives after a close.
    void setClosing(bool closing) { m_closing.store(closing); }
    bool isClosing() const { return m_closing.load(); }
    // Set on this port's thread once a disconnect's "#" is in the system's
    // hands, before anything read after it is handed on: an "A" taken up
    // earlier answers a command written before it.
    void setDisconnectWritten(bool written) { m_disconnectWritten.store(written); }
    bool disconnectWritten() const { return m_disconnectWritten.load(); }

    // On the port's thread: writes and waits until every byte is out, within
    // 2 x the line time + 2 s (at least 10 s). False, with writeFailed, when
    // the port stops taking data; false without a signal when closing.
    bool writeBytes(const QByteArray &bytes);

    // The time budget of writeBytes for a count of bytes at a baud rate.
    static int writeBudgetMs(qint64 byteCount, qint32 baudRate);

public slots:
    bool openSerialPort(const QString &currentPortName);
    void serialPortReadToStack();
    void serialPortWriteFromStack();

signals:
    void serialPortReadSignal();
    void serialPortWriteSignal();
    void serialErrorMessage(const QString &errorStr);
    void timeoutOccured(const QString &errorStr);
    void writeFailed(const QString &reason);
    void commandWritten(const QString &head, int size);
    // errorOccurred with the error text read on the port's own thread: the
    // text is rewritten there on every error, so other threads never read it
    // from the port.
    void portError(QSerialPort::SerialPortError error, const QString &errorString);

private:
    // True when the device went away (or cannot be asked): a read error
    // then means the link is gone.
    bool isHungUp() const;
    // True for an error that leaves the link whole: one to clear, not to
    // report. code is errno as the error came.
    bool isTransient(QSerialPort::SerialPortError error, int code) const;

    Machine *m_owner;
    QStringList m_writeQueue;
    QList<QByteArray> m_received;
    mutable QMutex m_writeMutex;
    mutable QMutex m_receivedMutex;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_disconnectWritten{false};
};
