#include "machine/HV_QSerialPort.h"

#include "machine/Machine.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTime>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include <cerrno>

#include <limits>

HV_QSerialPort::HV_QSerialPort(Machine *owner)
    : m_owner(owner)
{
    connect(this, &QSerialPort::readyRead, this, &HV_QSerialPort::serialPortReadToStack);
    // Queued, so that a write signal emitted on any thread writes on this one.
    connect(this, &HV_QSerialPort::serialPortWriteSignal, this, &HV_QSerialPort::serialPortWriteFromStack,
            Qt::QueuedConnection);
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Taken first: the text and anything below may touch errno.
        const int code = errno;
        if (isTransient(error, code)) {
            qInfo().noquote() << QStringLiteral("[serial] %1: transient error ignored (%2)").arg(portName(), errorString());
            clearError();
            // A read that would block switches the port's read notice off;
            // reading again switches it back on and takes any bytes that
            // came meanwhile.
            if (error == QSerialPort::ResourceError)
                QMetaObject::invokeMethod(this, &HV_QSerialPort::serialPortReadToStack, Qt::QueuedConnection);
            return;
        }
        emit portError(error, errorString());
    });
}

bool HV_QSerialPort::isTransient(QSerialPort::SerialPortError error, int code) const
{
    if (!isOpen() || isHungUp())
        return false;
    // A read notice that found nothing (another read on this thread took
    // the bytes first) is reported as a read error with a stale errno.
    if (error == QSerialPort::ReadError)
        return true;
#ifdef Q_OS_UNIX
    // Would-block comes when another reader of the same terminal holds it
    // for a moment, or the output buffer is full; the link is fine. EIO,
    // ENXIO, ENODEV and a hang-up are an unplugged cable.
    if (error == QSerialPort::ResourceError)
        return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
#else
    Q_UNUSED(code)
#endif
    return false;
}

bool HV_QSerialPort::isHungUp() const
{
#ifdef Q_OS_UNIX
    pollfd descriptor{int(handle()), POLLIN, 0};
    if (::poll(&descriptor, 1, 0) < 0)
        return true;
    return descriptor.revents & (POLLHUP | POLLERR | POLLNVAL);
#else
    return true;
#endif
}

void HV_QSerialPort::enqueueCommand(const QString &command)
{
    QMutexLocker locker(&m_writeMutex);
    m_writeQueue.append(command);
}

QString HV_QSerialPort::takeCommand()
{
    QMutexLocker locker(&m_writeMutex);
    return m_writeQueue.isEmpty() ? QString() : m_writeQueue.takeFirst();
}

bool HV_QSerialPort::writeQueueEmpty() const
{
    QMutexLocker locker(&m_writeMutex);
    return m_writeQueue.isEmpty();
}

int HV_QSerialPort::writeQueueSize() const
{
    QMutexLocker locker(&m_writeMutex);
    return m_writeQueue.size();
}

void HV_QSerialPort::clearWriteQueue()
{
    QMutexLocker locker(&m_writeMutex);
    m_writeQueue.clear();
}

void HV_QSerialPort::appendReceived(const QByteArray &chunk)
{
    QMutexLocker locker(&m_receivedMutex);
    m_received.append(chunk);
}

QByteArray HV_QSerialPort::takeReceived()
{
    QMutexLocker locker(&m_receivedMutex);
    return m_received.isEmpty() ? QByteArray() : m_received.takeFirst();
}

bool HV_QSerialPort::receivedEmpty() const
{
    QMutexLocker locker(&m_receivedMutex);
    return m_received.isEmpty();
}

void HV_QSerialPort::clearReceived()
{
    QMutexLocker locker(&m_receivedMutex);
    m_received.clear();
}

void HV_QSerialPort::clearQueues()
{
    clearWriteQueue();
    clearReceived();
}

bool HV_QSerialPort::openSerialPort(const QString &currentPortName)
{
    if (isClosing())
        return false;
    if (currentPortName.isEmpty()) {
        emit serialErrorMessage(tr("No port is selected. Choose the machine's port first."));
        return false;
    }
    if (isOpen())
        close();
    setPortName(currentPortName);
    setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    if (!open(QIODevice::ReadWrite)) {
        emit serialErrorMessage(tr("Could not open %1. The machine may be unplugged, switched off, or the port may be "
                                   "used by another program. (%2)")
                                    .arg(currentPortName, errorString()));
        return false;
    }
    clear(QSerialPort::Input);
    return true;
}

void HV_QSerialPort::serialPortReadToStack()
{
    const QByteArray chunk = readAll();
    if (chunk.isEmpty())
        return;
    appendReceived(chunk);
    emit serialPortReadSignal();
}

void HV_QSerialPort::serialPortWriteFromStack()
{
    if (writeQueueEmpty())
        return;
    if (!isOpen()) {
        clearWriteQueue();
        return;
    }
    if (m_owner->state() == 2)
        return; // stop and wait: the next "A" releases the command
    const QString command = takeCommand();
    if (command.isEmpty())
        return; // the GUI thread emptied the queue since the check above
    if (writeBytes(command.toUtf8())) {
        if (command == QLatin1String("#"))
            setDisconnectWritten(true);
        emit commandWritten(command.left(64), command.size());
    } else {
        clearWriteQueue();
    }
}

int HV_QSerialPort::writeBudgetMs(qint64 byteCount, qint32 baudRate)
{
    const qint64 rate = qMax<qint64>(baudRate, 1200);
    const qint64 budget = 2 * (byteCount * 10000 / rate) + 2000;
    return int(qBound<qint64>(10000, budget, std::numeric_limits<int>::max()));
}

bool HV_QSerialPort::writeBytes(const QByteArray &bytes)
{
    m_owner->beginAwaitingAck();

    if (write(bytes) < bytes.size()) {
        clear(QSerialPort::Output);
        emit writeFailed(tr("The machine's port stopped accepting data (%1).").arg(errorString()));
        return false;
    }
    const int budget = writeBudgetMs(bytes.size(), baudRate());
    QElapsedTimer clock;
    clock.start();
    while (bytesToWrite() > 0) {
        if (!isOpen()) {
            emit writeFailed(tr("The connection closed during the transfer."));
            return false;
        }
        if (isClosing()) {
            clear(QSerialPort::Output);
            return false;
        }
        if (!waitForBytesWritten(200)) {
            const QSerialPort::SerialPortError failure = error();
            if (failure != QSerialPort::NoError && failure != QSerialPort::TimeoutError) {
                clear(QSerialPort::Output);
                emit writeFailed(tr("Sending to the machine failed (%1).").arg(errorString()));
                return false;
            }
        }
        // The budget holds for the whole write, so that a line that only
        // trickles cannot hold the thread for ever either.
        if (bytesToWrite() > 0 && clock.elapsed() > budget) {
            clear(QSerialPort::Output);
            emit timeoutOccured(tr("Write request timeout %1").arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))));
            emit writeFailed(tr("The machine stopped taking data (nothing moved for %1 s).").arg(clock.elapsed() / 1000));
            return false;
        }
    }
    return true;
}
