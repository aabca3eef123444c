#pragma once

#include "machine/SerialPortScan.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QThread;

// Keeps the serial-port list fresh without blocking the GUI: every attempt
// reads the ports and USB devices on a short-lived thread of its own, and the
// report is built on the scanner's thread. A newer scan (or cancel) makes
// every older result and retry stale. A machine search is retried while the
// machine is not found before it reports.
class PortScanner : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        ListOnly = 0,    // refresh the list quietly: no started, no retries
        FindMachine = 1, // the user is looking: started, retries, the problem shown
    };
    Q_ENUM(Mode)

    // The raw result of one attempt.
    struct Source
    {
        QList<SerialPortScan::RawPort> ports;
        QList<SerialPortScan::UsbDevice> usbDevices;
    };

    explicit PortScanner(QObject *parent = nullptr);
    // Waits for every scan thread still running; their results are dropped.
    ~PortScanner() override;

    // connectedPort: the port the machine controller is connected or
    // connecting to (empty otherwise); previousPort is handed back in finished.
    void scan(Mode mode, const QString &connectedPort, const QString &previousPort);
    // Negative values become 0.
    void setRetryPolicy(int retries, int intervalMs);
    // Drops every pending result and retry.
    void cancel();

    // Runs on the scan threads, so it must not touch the scanner; a running
    // attempt keeps the function it started with.
    std::function<Source()> scanFunction;
    // Reads one port on the caller's thread, for the check before connecting.
    std::function<SerialPortScan::RawPort(const QString &)> portCheck;
    bool checkDevices = true;
    bool showOtherPorts = false;

    int retries() const { return m_retries; }
    int retryInterval() const { return m_retryInterval; }
    int runningScans() const { return int(m_threads.size()); }

signals:
    void started();
    void lookingAgain(const QString &message);
    void finished(const SerialPortScan::Report &report, PortScanner::Mode mode, const QString &previousPort);

private:
    void look();
    void takeResult(int generation, const PortScanner::Source &source);

    int m_retries = 3;
    int m_retryInterval = 1000;
    int m_generation = 0;
    int m_attempt = 0;
    Mode m_mode = ListOnly;
    QString m_connectedPort;
    QString m_previousPort;
    QList<QThread *> m_threads;
};

Q_DECLARE_METATYPE(PortScanner::Source)
