/*
 * Runs the dashboard update against a test SSH server and keeps what it did for the test to read.
 * The controller's overrides supply the folder, the port, the transfer and the login start; tool
 * starts are recorded with the program's own arguments before they are handed on to the real code.
 * Findings gather in m_problems and do not stop the run. Beside it stand a log handler that looks
 * for a secret and two small helpers.
 */
#include "common/DashboardRig.h"

#include "app/AppSettings.h"
#include "common/SshdFixture.h"
#include "common/TestPiTransfer.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtDebug>
#include <QProcessEnvironment>
#include <QPushButton>

#ifndef INKVANE_BINARY_DIR
#error "the build names its binary folder"
#endif

namespace {

// A message handler is a plain function with no object behind it, so its state lives here, which
// leaves room for one watch at a time.
QString watchedSecret;
bool secretSeen = false;
QtMessageHandler previousHandler = nullptr;

void watchingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Every message contains the empty text, so without the first test any line would count as a
    // hit.
    if (!watchedSecret.isEmpty() && message.contains(watchedSecret))
        secretSeen = true;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

SecretLogWatch::SecretLogWatch(const QString &secret)
{
    watchedSecret = secret;
    secretSeen = false;
    // Installed last, so that the first line it sees meets the new text and a cleared flag.
    previousHandler = qInstallMessageHandler(watchingHandler);
}

SecretLogWatch::~SecretLogWatch()
{
    qInstallMessageHandler(previousHandler);
    watchedSecret.clear();
}

bool SecretLogWatch::seen() const
{
    return secretSeen;
}

bool writeExecutable(const QString &path, const QByteArray &data)
{
    return TestSupport::writeFile(path, data)
           && QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The object name wins over the text, and among equal texts the first button found is taken. True
// means a button was found, not that it reacted: click() does nothing on a disabled one.
bool clickDashboardButton(DashboardUpdateDialog *dialog, const QString &name)
{
    QPushButton *button = dialog->findChild<QPushButton *>(name);
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if (!button && candidate->text() == name)
            button = candidate;
    }
    if (!button)
        return false;
    button->click();
    return true;
}

// Writes straight into the controller's private lists, so the records remain when the transfer is
// gone.
class RecordingTransfer : public TestPiTransfer
{
public:
    RecordingTransfer(TestDashboardController *owner, const SshdFixture &sshd)
        : TestPiTransfer(sshd, owner)
        , m_owner(owner)
    {
    }

protected:
    void startTool(PiTransfer::Operation operation, const ToolCommand &command, int timeoutMs) override
    {
        const QLabel *status = m_owner->updateDialog()->findChild<QLabel *>(QStringLiteral("statusValue"));
        m_owner->m_runs.append({operation, command.arguments, status ? status->text() : QString()});
        // last() needs at least one argument, so a tool must not be started here with an empty
        // list.
        qInfo().noquote() << "[rig] start" << operation << command.arguments.last().left(120);
        // Only the problems added by this call are copied, or earlier ones would be repeated: with
        // 2 before and 3 after, mid(2) gives just the third.
        const int before = problems().size();
        TestPiTransfer::startTool(operation, command, timeoutMs);
        m_owner->m_problems += problems().mid(before);
    }

private:
    TestDashboardController *m_owner;
};

TestDashboardController::TestDashboardController(const SshdFixture &sshd, QWidget *dialogParent)
    : DashboardUpdateController(dialogParent)
    , m_sshd(sshd)
    , m_port(sshd.port())
{
    const QString shipped = QStringLiteral(INKVANE_BINARY_DIR "/bin/");
    for (const char *name : {"TF.cmd", "plink", "pscp"})
        QFile::link(shipped + QLatin1String(name), QDir(m_folder.path()).filePath(QLatin1String(name)));
}

void TestDashboardController::setWatchdogs(int loginMs, int silenceMs, int commandMs)
{
    loginTimeoutMs = loginMs;
    uploadSilenceMs = silenceMs;
    remoteCommandTimeoutMs = commandMs;
}

QStringList TestDashboardController::commands() const
{
    QStringList list;
    // For a run without arguments value(-1) gives an empty string, where last() would not be
    // allowed.
    for (const Run &run : m_runs)
        list.append(run.arguments.value(run.arguments.size() - 1));
    return list;
}

PiTransfer *TestDashboardController::createTransfer()
{
    return new RecordingTransfer(this, m_sshd);
}

void TestDashboardController::startLoginTool(QProcess &process, const QString &program, const QStringList &arguments)
{
    m_loginArguments.append(arguments);
    m_loginStatuses.append(updateDialog()->statusText());
    const QString password = AppSettings::sshPassword();
    for (const QString &argument : arguments) {
        if (!password.isEmpty() && argument.contains(password))
            m_problems.append(QStringLiteral("the password stands on the login test's command line"));
    }
    if (arguments.contains(QStringLiteral("-pw")))
        m_problems.append(QStringLiteral("-pw on the login test's command line"));
    // The password travels in a file named by the tool's environment; when the variable is unset
    // the open fails, and that is reported the same way.
    QFile passwordFile(process.processEnvironment().value(QStringLiteral("INKVANE_SSH_PASSWORD_FILE")));
    if (!passwordFile.open(QIODevice::ReadOnly) || passwordFile.readAll() != password.toUtf8())
        m_problems.append(QStringLiteral("the login test's password file does not hold the password"));
    // Mode 0600 passes; 0640 sets ReadGroup and is reported.
    if (passwordFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        m_problems.append(QStringLiteral("the login test's password file is readable by others"));
    QStringList local = arguments;
    if (local.size() >= 2 && local.at(1).startsWith(QLatin1String("pi@")))
        local[1] = m_sshd.loginUser() + local.at(1).mid(2);
    // -noagent keeps the keys of a running agent out of the login, so it rests on the test's own
    // key.
    local << QStringLiteral("-P") << QString::number(m_sshd.port()) << QStringLiteral("-i") << m_sshd.clientKeyFile()
          << QStringLiteral("-noagent");
    DashboardUpdateController::startLoginTool(process, program, local);
}
