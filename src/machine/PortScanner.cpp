/*
 * Runs the scan function on a new low-priority thread for each attempt and hands the raw source
 * back to the scanner's thread as a queued call, where the report is built. A generation number,
 * copied when the attempt starts, ties its result and its retry to the scan that asked for them.
 * Raising the number makes both stale without stopping a thread. A finished thread is taken off
 * the list and deleted later; the destructor waits for those still on it.
 */
#include "machine/PortScanner.h"

#include <QMetaType>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

PortScanner::PortScanner(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<PortScanner::Source>("PortScanner::Source");
    // Registered under the type names in the signature of finished, which a queued connection
    // needs to copy the arguments.
    qRegisterMetaType<SerialPortScan::Report>("SerialPortScan::Report");
    qRegisterMetaType<PortScanner::Mode>("PortScanner::Mode");
    scanFunction = [] {
        Source source;
        source.ports = SerialPortScan::scanPorts();
        source.usbDevices = SerialPortScan::usbDevices();
        return source;
    };
    portCheck = &SerialPortScan::portInfo;
}

PortScanner::~PortScanner()
{
    // The threads post to this object; it must outlive every one of them.
    // What they posted is discarded with the object.
    const QList<QThread *> threads = m_threads;
    // With the list emptied, a finished handler would find no entry, so this loop alone deletes
    // the threads.
    m_threads.clear();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
}

void PortScanner::scan(Mode mode, const QString &connectedPort, const QString &previousPort)
{
    ++m_generation;
    m_attempt = 0;
    m_mode = mode;
    m_connectedPort = connectedPort;
    m_previousPort = previousPort;
    if (mode == FindMachine)
        emit started();
    look();
}

void PortScanner::setRetryPolicy(int retries, int intervalMs)
{
    m_retries = std::max(0, retries);
    m_retryInterval = std::max(0, intervalMs);
}

void PortScanner::cancel()
{
    ++m_generation;
}

void PortScanner::look()
{
    const int generation = m_generation;
    const std::function<Source()> function = scanFunction;
    const QPointer<PortScanner> scanner(this);
    QThread *thread = QThread::create([function, generation, scanner] {
        const Source source = function ? function() : Source();
        // The scanner waits for this thread before it is destroyed, so it is
        // alive here; the queued call is dropped if it goes away before the
        // call is delivered.
        if (PortScanner *target = scanner.data()) {
            QMetaObject::invokeMethod(
                target, [target, generation, source] { target->takeResult(generation, source); },
                Qt::QueuedConnection);
        }
    });
    // With this object as the context the handler runs on the scanner's thread, so m_threads needs
    // no lock.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_threads.removeOne(thread))
            thread->deleteLater();
    });
    m_threads.append(thread);
    thread->start(QThread::LowPriority);
}

void PortScanner::takeResult(int generation, const PortScanner::Source &source)
{
    if (generation != m_generation)
        return;
    const SerialPortScan::Report report =
        SerialPortScan::describe(source.ports, source.usbDevices, m_connectedPort, showOtherPorts, checkDevices);
    const bool notFound =
        report.problem == SerialPortScan::MachineNotFound || report.problem == SerialPortScan::OnlyOtherPorts;
    // With 3 retries a machine that stays missing is looked for 4 times: m_attempt goes from 0 to
    // 3, and the fourth result is reported.
    if (notFound && m_mode == FindMachine && m_attempt < m_retries) {
        ++m_attempt;
        emit lookingAgain(tr("Looking for the machine\u2026"));
        QTimer::singleShot(m_retryInterval, this, [this, generation] {
            if (generation == m_generation)
                look();
        });
        return;
    }
    emit finished(report, m_mode, m_previousPort);
}
