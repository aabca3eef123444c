/*
 * Runs the test firmware program as a child process and talks to it in lines of text: orders go to
 * its standard input, reports come back on its standard output. readReports() is where those
 * reports become state and signals; order() and the waiting methods run the event loop until it
 * has done so. The terminal the firmware names is published in an environment variable of this
 * process, from start() or replug() until it is unplugged or the object goes. start() has to
 * succeed before orders can be given.
 */
#include "common/TestFirmware.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>

#include <ctime>

#ifndef INKVANE_TEST_FIRMWARE
#error "the build names the test firmware program"
#endif

namespace {

const char kPortsVariable[] = "INKVANE_TEST_SERIAL_PORTS";

// Skipping empty parts makes an unset variable an empty list instead of a list with one empty
// entry.
QStringList declaredPorts()
{
    return QString::fromLocal8Bit(qgetenv(kPortsVariable)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void setDeclaredPorts(const QStringList &entries)
{
    qputenv(kPortsVariable, entries.join(QLatin1Char(';')).toLocal8Bit());
}

// Keeps an order on one line whatever the bytes are: "G0" and a newline become G0\x0a. The
// backslash is escaped too, as \x5c, so a literal one cannot be mistaken for the start of an
// escape.
QByteArray escapedForLine(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = uchar(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out.append(c);
        } else {
            out.append("\\x");
            out.append(QByteArray::number(u, 16).rightJustified(2, '0'));
        }
    }
    return out;
}

// Runs the event loop until done() holds or the time is up.
template <typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // qWait() handles events while it waits; a plain sleep would keep readReports() from
        // running, and done() would never change.
        QTest::qWait(10);
    }
    return true;
}

} // namespace

TestFirmware::TestFirmware(QObject *parent)
    : QObject(parent)
{
    // What the firmware prints as diagnostics must not mix with the report lines that
    // readReports() parses.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TestFirmware::readReports);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { qWarning().noquote() << "test firmware:" << m_process.readAllStandardError().trimmed(); });
}

TestFirmware::~TestFirmware()
{
    // Comes first so that the list no longer names this terminal while the program behind it ends.
    undeclare();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the firmware ends with its orders
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString TestFirmware::programPath()
{
    return QStringLiteral(INKVANE_TEST_FIRMWARE);
}

bool TestFirmware::start(const QString &vidPid, const QString &serialNumber)
{
    m_vidPid = vidPid;
    m_serialNumber = serialNumber;
    if (!QFileInfo(programPath()).isExecutable()) {
        m_error = QStringLiteral("the test firmware %1 is not built").arg(programPath());
        return false;
    }
    m_process.start(programPath(), QStringList());
    if (!m_process.waitForStarted(60000)) {
        m_error = QStringLiteral("the test firmware did not start: %1").arg(m_process.errorString());
        return false;
    }
    // An empty previous path accepts the first terminal the firmware names. declare() needs that
    // path, so it can only follow.
    if (!waitForPort(QString())) {
        m_error = QStringLiteral("the test firmware named no terminal");
        return false;
    }
    declare();
    return true;
}

// "/dev/pts/5" becomes "pts/5"; a path outside /dev/ stays whole.
QString TestFirmware::portName() const
{
    const QLatin1String devices("/dev/");
    return m_path.startsWith(devices) ? m_path.mid(devices.size()) : m_path;
}

// Sends one line and waits for its "done" or "error". Those replies do not say which order they
// belong to, so orders must go one at a time.
bool TestFirmware::order(const QString &line)
{
    if (m_process.state() != QProcess::Running)
        return false;
    // The spy has to exist before the order is written, or it could miss the reply.
    QSignalSpy finished(this, &TestFirmware::orderFinished);
    m_process.write(line.toLatin1() + '\n');
    if (!finished.wait(60000))
        return false;
    const bool ok = finished.first().at(0).toBool();
    if (!ok)
        qWarning().noquote() << "test firmware refused" << line << ":" << finished.first().at(1).toString();
    return ok;
}

bool TestFirmware::send(const QByteArray &bytes)
{
    return order(QStringLiteral("send ") + QString::fromLatin1(escapedForLine(bytes)));
}

bool TestFirmware::unplug()
{
    if (!order(QStringLiteral("unplug")))
        return false;
    // The "unplugged" report may have done this already; a second call then finds nothing to
    // remove.
    undeclare();
    return true;
}

bool TestFirmware::replug()
{
    // Taken before the order, because the new path can arrive while order() is still waiting.
    // waitForPort() needs a path that differs from this one.
    const QString previous = m_path;
    if (!order(QStringLiteral("replug")))
        return false;
    if (!waitForPort(previous))
        return false;
    declare();
    return true;
}

// The result is also an index into m_received, so it can serve as the "from" of waitForText() to
// look only at what comes later.
int TestFirmware::receivedUpToNow()
{
    // The firmware's reports come through a pipe of their own, so the report
    // of bytes the program already had answered can still be on its way: a
    // round trip through the firmware lets it arrive first.
    if (m_process.state() == QProcess::Running)
        order(QStringLiteral("sync"));
    return m_received.size();
}

void TestFirmware::clearReceived()
{
    // Without this round trip, bytes already on their way would turn up after the clearing and
    // look new.
    receivedUpToNow();
    m_received.clear();
    m_arrivals.clear();
}

// The count is the total since the last clearing, not a number of further bytes.
bool TestFirmware::waitForReceived(int count, int timeoutMs)
{
    return waitUntil([this, count] { return m_received.size() >= count; }, timeoutMs);
}

bool TestFirmware::waitForText(const QByteArray &needle, int from, int timeoutMs)
{
    return waitUntil([this, &needle, from] { return m_received.indexOf(needle, from) >= 0; }, timeoutMs);
}

QList<double> TestFirmware::arrivalTimes(char c) const
{
    QList<double> times;
    for (const Arrival &arrival : m_arrivals) {
        for (const char b : arrival.bytes) {
            if (b == c)
                times.append(arrival.atMs);
        }
    }
    return times;
}

double TestFirmware::clockMs()
{
    timespec now{};
    // The monotonic clock does not jump when the system's time is set, so differences stay
    // meaningful. 2 s and 500000000 ns give 2500.0.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void TestFirmware::readReports()
{
    // A read can end in the middle of a line; the rest stays in m_pending until its newline
    // arrives.
    m_pending.append(m_process.readAllStandardOutput());
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const QList<QByteArray> words = line.split(' ');
        const QByteArray &verb = words.first();
        // The words are the verb, a time in milliseconds and the bytes in hex: "rx 1234.5 4730"
        // records "G0" as arrived at 1234.5. For "tx" the time is dropped and no signal is sent.
        if ((verb == "rx" || verb == "tx") && words.size() == 3) {
            const QByteArray bytes = QByteArray::fromHex(words.at(2));
            if (verb == "tx") {
                m_sent.append(bytes);
                continue;
            }
            m_received.append(bytes);
            m_arrivals.append({words.at(1).toDouble(), bytes});
            emit bytesReceived(bytes);
        } else if (verb == "port" && words.size() == 2) {
            m_path = QString::fromLocal8Bit(words.at(1));
            emit portChanged(m_path);
        } else if (verb == "unplugged") {
            // Also when the firmware pulls its own cable ("cut").
            undeclare();
        } else if (verb == "done") {
            emit orderFinished(true, QString());
        } else if (verb == "error") {
            // Skips the six characters of "error " so that only the reason is passed on.
            emit orderFinished(false, QString::fromLatin1(line.mid(6)));
        }
    }
}

bool TestFirmware::waitForPort(const QString &previous)
{
    return waitUntil([this, &previous] { return !m_path.isEmpty() && m_path != previous; }, 60000);
}

// An entry is the path, the vidPid text and, if there is one, the serial number, joined by commas.
// Removing the old entry first leaves this object with one at most.
void TestFirmware::declare()
{
    undeclare();
    m_declared = m_path + QLatin1Char(',') + m_vidPid;
    if (!m_serialNumber.isEmpty())
        m_declared += QLatin1Char(',') + m_serialNumber;
    QStringList entries = declaredPorts();
    entries.append(m_declared);
    setDeclaredPorts(entries);
}

void TestFirmware::undeclare()
{
    if (m_declared.isEmpty())
        return;
    // Reads the list afresh and removes only this object's exact text, so entries declared by
    // others stay.
    QStringList entries = declaredPorts();
    entries.removeAll(m_declared);
    setDeclaredPorts(entries);
    m_declared.clear();
}
