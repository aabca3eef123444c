/*
 * Runs the program's own SSH transfer commands against a test server. Each started command is
 * recorded and checked as the program built it; a copy then gets the test's login, port and key
 * before the base class runs it. Findings pile up in a list and stop nothing, so a test has to
 * read problems() itself.
 */
#include "common/TestPiTransfer.h"

#include "app/AppSettings.h"
#include "common/SshdFixture.h"

#include <QFile>
#include <QFileInfo>

TestPiTransfer::TestPiTransfer(const SshdFixture &sshd, QObject *parent)
    : PiTransfer(parent)
    , m_sshPort(sshd.port())
    , m_user(sshd.loginUser())
    , m_clientKey(sshd.clientKeyFile())
{
    // Logging in, reading the command port and checking a file's size take
    // a fraction of a second here, but a busy machine can stretch them past
    // the program's limits, which would end a test with a cause it does not
    // mean; a test of those limits caps them again (setTimeoutCap).
    for (const PiTransfer::Operation operation : {Login, ReadCommandPort, VerifySize})
        m_timeouts.insert(operation, 600000);
}

void TestPiTransfer::check(PiTransfer::Operation operation, const ToolCommand &command)
{
    // Adds a finding and goes on, so one bad command can report several.
    const auto problem = [this](const QString &text) { m_problems.append(text); };
    const bool copies = operation == Upload || operation == CopyFile;
    const QString tool = copies ? QStringLiteral("pscp") : QStringLiteral("plink");
    if (QFileInfo(command.program).fileName() != tool)
        problem(QStringLiteral("program %1 for %2").arg(command.program, tool));

    const QString password = AppSettings::sshPassword();
    const QStringList &args = command.arguments;
    for (const QString &argument : args) {
        if (!password.isEmpty() && argument.contains(password))
            problem(QStringLiteral("the password stands on the command line"));
    }
    if (args.contains(QStringLiteral("-P")) || args.contains(QStringLiteral("-pw")))
        problem(QStringLiteral("unexpected -P or -pw in %1").arg(args.join(QLatin1Char(' '))));
    // Without -batch the PuTTY tools may stop to ask a question, and the run would hang until its
    // time limit.
    if (!args.contains(QStringLiteral("-batch")))
        problem(QStringLiteral("no -batch"));

    // The path is the argument after the option, so -pwfile standing last counts as missing: index
    // 4 of 5 arguments gives 4 + 1 >= 5.
    const int pw = args.indexOf(QStringLiteral("-pwfile"));
    if (pw < 0 || pw + 1 >= args.size()) {
        problem(QStringLiteral("no -pwfile"));
    } else {
        const QString path = args.at(pw + 1);
        m_passwordFiles.append(path);
        QFile file(path);
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther;
        // The file must exist before the tool starts and match byte for byte; a trailing newline
        // already makes it another text.
        if (!file.open(QIODevice::ReadOnly))
            problem(QStringLiteral("password file %1 missing").arg(path));
        else if (file.readAll() != password.toUtf8())
            problem(QStringLiteral("password file holds another text"));
        if (file.permissions() & others)
            problem(QStringLiteral("password file readable by others"));
    }

    // pscp names the remote side last, plink has the remote command after it. value() gives an
    // empty string when there are too few arguments, which is then reported as a wrong target.
    const QString target = copies ? args.value(args.size() - 1) : args.value(args.size() - 2);
    if (!target.startsWith(QLatin1String("pi@")))
        problem(QStringLiteral("target %1 is not the user pi").arg(target));
}

void TestPiTransfer::startTool(PiTransfer::Operation operation, const ToolCommand &command, int timeoutMs)
{
    m_started.append({operation, command, timeoutMs});
    check(operation, command);

    ToolCommand local = command;
    const bool copies = operation == Upload || operation == CopyFile;
    const int targetIndex = copies ? local.arguments.size() - 1 : local.arguments.size() - 2;
    // Dropping two characters keeps the "@": "pi@host:/x" becomes m_user + "@host:/x". With a
    // single plink argument the index is 1 - 2 = -1 and nothing is replaced.
    if (targetIndex >= 0 && local.arguments.at(targetIndex).startsWith(QLatin1String("pi@")))
        local.arguments[targetIndex] = m_user + local.arguments.at(targetIndex).mid(2);
    // Prepended only after the target was replaced, since five more arguments would shift
    // targetIndex. -noagent keeps an agent's keys out, so the login depends on m_clientKey.
    local.arguments = QStringList{QStringLiteral("-P"), QString::number(m_sshPort), QStringLiteral("-i"), m_clientKey,
                                  QStringLiteral("-noagent")}
                      + local.arguments;
    // A limit from m_timeouts replaces the program's, and the cap can only lower it: 600000 with a
    // cap of 2000 gives 2000. A cap of 0 means none.
    int limit = m_timeouts.value(operation, timeoutMs);
    if (m_timeoutCap > 0 && operation == m_cappedOperation)
        limit = qMin(m_timeoutCap, limit);
    PiTransfer::startTool(operation, local, limit);
}
