#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSizeF>

class HV_QSerialPort;
class QThread;

// What the program knows of the machine itself: its model with the bed size
// that goes with it, and the state word of the serial link (1 connecting,
// 2 awaiting "A", 4 ready, 8 paused, 16 restarted, 32 disconnecting). It owns
// the serial port and the thread the port lives on.
class Machine : public QObject
{
    Q_OBJECT
public:
    explicit Machine(QObject *parent = nullptr);
    // Closes the port on its thread and ends the thread (at most 2 s, then
    // it is terminated); the port is freed once its thread has ended.
    ~Machine() override;

    int state() const;
    void setState(int state);
    // Enters 2 (awaiting "A") unless the link is connecting (1) or
    // disconnecting (32), in one step: the GUI thread may set either of
    // those while the port's thread is writing.
    void beginAwaitingAck();

    int model() const { return m_model; }
    // 1, 2 and 3 set their bed size; any other id is kept as the model and
    // leaves the bed size as it was.
    void setModel(int model);
    QSizeF bedSize() const { return QSizeF(m_bedWidth, m_bedHeight); }

    HV_QSerialPort *port() const;
    QThread *portThread() const { return m_thread; }
    // Gives up a port whose close or open hangs in the system: the old port
    // is told to stop, closed and freed on its own thread, which then ends
    // and deletes itself; it is never waited for. Returns the new port, on a
    // new thread.
    HV_QSerialPort *recreatePort();

private:
    void createPort();

    QPointer<HV_QSerialPort> m_port;
    QThread *m_thread = nullptr;
    int m_model = 1;
    int m_state = 1;
    double m_bedWidth = 610;
    double m_bedHeight = 458;
    mutable QMutex m_stateMutex;
};
