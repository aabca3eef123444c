/*
 * Runs a program under test on a private D-Bus session bus and works its widgets through a Python
 * helper process. start() brings up the bus, has drive() run a single "bus" step, and then
 * launches the program; helper and program both get the address kept in m_busAddress. Each drive()
 * call starts a fresh helper, writes it a JSON array of steps, such as the A11yStep functions
 * build, and turns its output lines into a Result. Program output gathers in m_output across
 * calls, while m_error keeps the reason for a failed start.
 */
#include "common/AccessibleProgram.h"

#include "common/ProgramUnderX.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

namespace {

// Debian's own interpreter: python3-pyatspi is installed for it only.
const char a11yPython[] = "/usr/bin/python3";

// An empty role is left out of the step altogether, so the driver gets no "role" key instead of an
// empty string to match.
QJsonObject a11yTarget(const char *op, const QString &name, const QString &role, int timeoutSeconds)
{
    QJsonObject step{{QStringLiteral("op"), QLatin1String(op)},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("timeout"), timeoutSeconds}};
    if (!role.isEmpty())
        step.insert(QStringLiteral("role"), role);
    return step;
}

} // namespace

// Matches the number stored in each entry, not its place in the list, so skipped output lines
// cannot shift the answer.
QJsonObject AccessibleProgram::Result::result(int step) const
{
    for (const QJsonObject &entry : steps) {
        if (entry.value(QStringLiteral("step")).toInt() == step)
            return entry.value(QStringLiteral("result")).toObject();
    }
    return QJsonObject();
}

// The four numbers are x, y, width and height: [10, 20, 300, 40] gives a rectangle 300 wide at
// (10, 20). A missing step yields an empty array and so ends in the null rectangle too.
QRect AccessibleProgram::Result::extents(int step) const
{
    const QJsonArray box = result(step).value(QStringLiteral("extents")).toArray();
    if (box.size() != 4)
        return QRect();
    return QRect(box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt());
}

QString AccessibleProgram::Result::report() const
{
    QStringList lines;
    lines << QStringLiteral("driver exit code %1").arg(exitCode);
    for (const QJsonObject &entry : steps)
        lines << QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    if (!errors.isEmpty())
        lines << errors.trimmed();
    return lines.join(QLatin1Char('\n'));
}

AccessibleProgram::AccessibleProgram(const QString &home)
    : m_home(home)
{
}

AccessibleProgram::~AccessibleProgram()
{
    stop();
    // The accessibility bus launcher leaves with the session bus it served.
    stopProgram(m_bus);
}

bool AccessibleProgram::startBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is missing: run scripts/install-deps.sh");
        return false;
    }
    // The socket lives in the program's private runtime folder.
    const QString runtime = QDir(m_home).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // Set on each start because mkpath leaves the mode of an existing folder as it was.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With --nofork the daemon stays the direct child of m_bus, so ending that process ends the
    // bus. The daemon picks the socket's name within the folder itself, which is why the address
    // has to be read back from its standard output.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:dir=%1").arg(runtime)});
    if (!m_bus.waitForStarted(60000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_bus.errorString());
        return false;
    }
    // Waits for a full line, since the address may arrive in parts. The limit applies to each
    // wait, which also fails when the daemon exits early.
    while (!m_bus.canReadLine()) {
        if (!m_bus.waitForReadyRead(60000)) {
            m_error = QStringLiteral("dbus-daemon gave no address: %1")
                          .arg(QString::fromLocal8Bit(m_bus.readAllStandardError()));
            return false;
        }
    }
    m_busAddress = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
    return !m_busAddress.isEmpty();
}

bool AccessibleProgram::start(const QString &program, const QStringList &arguments)
{
    if (!QFileInfo(QLatin1String(a11yPython)).isExecutable()) {
        m_error = QStringLiteral("%1 is missing: run scripts/install-deps.sh").arg(QLatin1String(a11yPython));
        return false;
    }
    if (!startBus())
        return false;
    // The accessibility bus up first, so that the program joins it as it
    // starts instead of waiting to hear of it.
    const Result bus = drive({QJsonObject{{QStringLiteral("op"), QStringLiteral("bus")}}}, 120000);
    // A helper that never started, crashed or ran out of time leaves the exit code at -1 and is
    // caught here as well.
    if (!bus.ok()) {
        m_error = QStringLiteral("the accessibility bus did not start: %1").arg(bus.report());
        return false;
    }
    QProcessEnvironment environment = programEnvironment(m_home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Qt would otherwise leave its accessibility bridge off until some assistive tool announces
    // itself. NO_AT_BRIDGE, if inherited, would ask toolkits to stay off the bus.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    m_program.setProcessEnvironment(environment);
    // Joins standard error to standard output, so that the one readAll in output() collects both
    // in order of arrival.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.setWorkingDirectory(m_home);
    m_program.start(program, arguments);
    if (!m_program.waitForStarted(60000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_program.errorString());
        return false;
    }
    return true;
}

AccessibleProgram::Result AccessibleProgram::drive(const QJsonArray &steps, int timeoutMs)
{
    Result result;
    QProcess driver;
    QProcessEnvironment environment = programEnvironment(m_home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // The interpreter's own modules only, whatever the caller's setup adds.
    environment.remove(QStringLiteral("PYTHONPATH"));
    environment.remove(QStringLiteral("PYTHONHOME"));
    driver.setProcessEnvironment(environment);
    driver.start(QLatin1String(a11yPython), {QStringLiteral(INKVANE_A11Y_DRIVER), QStringLiteral("Inkvane")});
    if (!driver.waitForStarted(60000)) {
        result.errors = QStringLiteral("the driver did not start: %1").arg(driver.errorString());
        return result;
    }
    driver.write(QJsonDocument(steps).toJson(QJsonDocument::Compact));
    // Gives the helper end of input after the steps; without it, a reader waiting for the end
    // would hang until the timeout.
    driver.closeWriteChannel();
    if (!driver.waitForFinished(timeoutMs)) {
        driver.kill();
        // Reaps the killed helper before its QProcess goes out of scope. What it wrote until then
        // is still read below, so the report shows the steps that were done.
        driver.waitForFinished(20000);
        result.errors = QStringLiteral("the driver did not finish within %1 ms").arg(timeoutMs);
    } else if (driver.exitStatus() == QProcess::NormalExit) {
        result.exitCode = driver.exitCode();
    }
    const QList<QByteArray> lines = driver.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        // Lines that are not a JSON object are dropped, among them the empty piece that split
        // leaves after the last newline.
        if (document.isObject())
            result.steps.append(document.object());
    }
    // Appended, not assigned, to keep a timeout message set above.
    result.errors += QString::fromUtf8(driver.readAllStandardError());
    output();
    return result;
}

// readAll empties the process buffer, so each piece joins m_output once, while the caller gets the
// whole text so far.
QString AccessibleProgram::output()
{
    m_output += QString::fromLocal8Bit(m_program.readAll());
    return m_output;
}

void AccessibleProgram::stop()
{
    output();
    stopProgram(m_program);
    // Picks up what the program wrote while it was closing.
    output();
}

namespace A11yStep {

QJsonObject wait(const QString &name, const QString &role, int timeoutSeconds)
{
    return a11yTarget("wait", name, role, timeoutSeconds);
}

QJsonObject press(const QString &name, const QString &role, int timeoutSeconds)
{
    return a11yTarget("press", name, role, timeoutSeconds);
}

QJsonObject read(const QString &name, const QString &role, int timeoutSeconds)
{
    return a11yTarget("read", name, role, timeoutSeconds);
}

QJsonObject gone(const QString &name, const QString &role, int timeoutSeconds)
{
    return a11yTarget("gone", name, role, timeoutSeconds);
}

// Takes no role, so the name alone selects the widget. Both lists are sent even when empty, unlike
// an empty role.
QJsonObject states(const QString &name, const QStringList &has, const QStringList &lacks, int timeoutSeconds)
{
    QJsonObject step = a11yTarget("states", name, QString(), timeoutSeconds);
    step.insert(QStringLiteral("has"), QJsonArray::fromStringList(has));
    step.insert(QStringLiteral("lacks"), QJsonArray::fromStringList(lacks));
    return step;
}

QJsonObject key(const QString &keys, const QString &windowTitle)
{
    QJsonObject step{{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("keys"), keys}};
    if (!windowTitle.isEmpty())
        step.insert(QStringLiteral("window"), windowTitle);
    return step;
}

} // namespace A11yStep

// A failure text is never empty, because report() starts with the exit code line; an empty string
// can therefore stand for success.
QString AccessibleProgram::driveFailure(const QJsonArray &steps)
{
    const Result result = drive(steps);
    return result.ok() ? QString() : result.report() + QLatin1Char('\n') + output();
}
