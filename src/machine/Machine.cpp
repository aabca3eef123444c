#include "machine/Machine.h"

#include "machine/HV_QSerialPort.h"

#include <QThread>

Machine::Machine(QObject *parent)
    : QObject(parent)
{
    createPort();
}

Machine::~Machine()
{
    if (!m_port || !m_thread)
        return;
    if (m_thread->isRunning()) {
        HV_QSerialPort *port = m_port;
        // Queued behind any write still pending, such as a disconnect's "#".
        QMetaObject::invokeMethod(
            port,
            [port] {
                if (port->isOpen())
                    port->close();
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        if (!m_thread->wait(2000)) {
            m_thread->terminate();
            m_thread->wait();
        }
    }
    // A thread that was terminated may not have run its deferred deletes.
    delete m_port.data();
}

HV_QSerialPort *Machine::port() const
{
    return m_port;
}

void Machine::createPort()
{
    m_port = new HV_QSerialPort(this);
    m_thread = new QThread(this);
    m_port->moveToThread(m_thread);
    // Deferred deletes still run on a thread whose loop has ended, so the
    // port is freed on its own thread as the thread finishes.
    connect(m_thread, &QThread::finished, m_port, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

HV_QSerialPort *Machine::recreatePort()
{
    HV_QSerialPort *oldPort = m_port;
    QThread *oldThread = m_thread;
    if (oldPort)
        oldPort->setClosing(true);
    if (oldThread) {
        oldThread->setParent(nullptr);
        connect(oldThread, &QThread::finished, oldThread, &QObject::deleteLater);
        if (oldPort) {
            QMetaObject::invokeMethod(
                oldPort,
                [oldPort, oldThread] {
                    if (oldPort->isOpen())
                        oldPort->close();
                    oldThread->quit(); // the port goes with the thread's end
                },
                Qt::QueuedConnection);
        } else {
            oldThread->quit();
        }
    }
    createPort();
    return m_port;
}

int Machine::state() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_state;
}

void Machine::setState(int state)
{
    QMutexLocker locker(&m_stateMutex);
    m_state = state;
}

void Machine::beginAwaitingAck()
{
    QMutexLocker locker(&m_stateMutex);
    if (m_state != 1 && m_state != 32)
        m_state = 2;
}

void Machine::setModel(int model)
{
    m_model = model;
    switch (model) {
    case 1:
        m_bedWidth = 610;
        m_bedHeight = 458;
        break;
    case 2:
        m_bedWidth = 1300;
        m_bedHeight = 920;
        break;
    case 3:
        m_bedWidth = 1500;
        m_bedHeight = 2600;
        break;
    default:
        break;
    }
}
