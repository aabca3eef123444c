#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

// The test firmware program (tests/machine/testfirmware) started for one
// test: it stands for the machine on the far side of a pseudo-terminal whose
// slave is declared as a serial port with USB ids (INKVANE_TEST_SERIAL_PORTS),
// so the program under test finds and opens it like the machine's cable. The
// firmware answers the serial protocol by itself; orders change how (see the
// program's header for the list), and everything it read from the line is
// kept here with its arrival times on the firmware's clock (clockMs).
class TestFirmware : public QObject
{
    Q_OBJECT
public:
    struct Arrival
    {
        double atMs = 0; // clockMs() when the firmware read the bytes
        QByteArray bytes;
    };

    explicit TestFirmware(QObject *parent = nullptr);
    ~TestFirmware() override;

    // Starts the program and declares its line with these ids; false with
    // errorString() when the program or its terminal could not be had.
    bool start(const QString &vidPid = QStringLiteral("0483:5740"), const QString &serialNumber = QString());
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }  // "/dev/pts/N"
    QString portName() const;               // "pts/N", as serial ports are named

    // One order, carried out before this returns true.
    bool order(const QString &line);
    // Writes the bytes to the line as they stand.
    bool send(const QByteArray &bytes);
    // The cable pulled out (its port no longer declared), and plugged back
    // in under a new name with the same ids.
    bool unplug();
    bool replug();

    QByteArray received() const { return m_received; }
    // How many bytes were received once every byte the firmware read before
    // this call has been reported: a mark that no late report moves.
    int receivedUpToNow();
    QList<Arrival> arrivals() const { return m_arrivals; }
    // Everything the firmware wrote to the line.
    QByteArray sent() const { return m_sent; }
    // Forgets what was received, once every byte the firmware read before
    // this call has been reported.
    void clearReceived();
    // Waits until at least count bytes were received in all.
    bool waitForReceived(int count, int timeoutMs = 60000);
    // Waits until the bytes received from index from on contain needle.
    bool waitForText(const QByteArray &needle, int from = 0, int timeoutMs = 60000);
    // When each received byte equal to c arrived, in order.
    QList<double> arrivalTimes(char c) const;

    // The firmware's clock: CLOCK_MONOTONIC in milliseconds.
    static double clockMs();
    // The program, for tests that start it themselves.
    static QString programPath();

signals:
    void bytesReceived(const QByteArray &bytes);
    void orderFinished(bool ok, const QString &detail);
    void portChanged(const QString &path);

private:
    void readReports();
    void declare();
    void undeclare();
    bool waitForPort(const QString &previous);

    QProcess m_process;
    QByteArray m_pending;
    QString m_path;
    QString m_declared; // the entry in INKVANE_TEST_SERIAL_PORTS
    QString m_vidPid;
    QString m_serialNumber;
    QString m_error;
    QByteArray m_received;
    QByteArray m_sent;
    QList<Arrival> m_arrivals;
};
