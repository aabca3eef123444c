#include "common/SshdFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#ifndef INKVANE_TESTS_SOURCE_DIR
#error "the build names the tests' source folder"
#endif

namespace {

// The sbin folders are searched first because an ordinary user's PATH often lacks them. The result
// is an absolute path, which sshd demands of its own start since it executes itself again.
QString findSbinProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name);
    return path;
}

// Runs a helper program to its end; false with the reason.
bool runHelper(const QString &program, const QStringList &arguments, QString *error, QByteArray *output = nullptr)
{
    // error is written without a null check, so callers must pass one; output is optional and
    // stays untouched on failure.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        *error = QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(program);
        return false;
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                                        QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

quint16 freeLocalPort()
{
    // Port 0 lets the system choose a free one. The probe closes on return, which frees the port
    // for sshd; 0 means that none was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

SshdFixture::SshdFixture() = default;

SshdFixture::~SshdFixture()
{
    // The dashboard is known only by its pid file, not as a QProcess, so nothing else here would
    // end it.
    stopDashboard();
    stop();
}

QString SshdFixture::loginUser() const
{
    // The fixture's sshd runs as this effective user, and an sshd without root can log in no one
    // else.
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

QString SshdFixture::log() const
{
    // peek() leaves the output in the buffer, so launch() and later calls see it from the
    // beginning, up to 1 MiB. After stop() the log is empty.
    return m_sshd ? QString::fromLocal8Bit(m_sshd->peek(1 << 20)) : QString();
}

bool SshdFixture::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no private folder for sshd");
        return false;
    }
    const QDir dir(m_dir.path());
    if (!dir.mkpath(QStringLiteral("root/home/pi/Documents")) || !dir.mkpath(QStringLiteral("root/answers"))
        || !dir.mkpath(QStringLiteral("root/service")) || !writeLoginProfile()) {
        m_error = QStringLiteral("cannot create the controller's folders");
        return false;
    }
    if (!makeHostKey() || !makeClientKey(QStringLiteral("client"), &m_clientKey))
        return false;
    // QFile::copy() refuses to overwrite, so a file left by an earlier start() has to go first.
    QFile::remove(dir.filePath(QStringLiteral("authorized_keys")));
    if (!QFile::copy(dir.filePath(QStringLiteral("client.pub")), dir.filePath(QStringLiteral("authorized_keys")))) {
        m_error = QStringLiteral("cannot write authorized_keys");
        return false;
    }
    // sshd running as root insists on its privilege separation folder.
    if (geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        if (!QDir().mkpath(QStringLiteral("/run/sshd"))) {
            m_error = QStringLiteral("cannot create /run/sshd");
            return false;
        }
        QFile::setPermissions(QStringLiteral("/run/sshd"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                               | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                               | QFileDevice::ExeOther);
    }
    // A port found free may be taken before sshd binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt needs its new port in the config before launch(), as sshd reads the file
        // when it starts.
        m_port = freeLocalPort();
        if (m_port != 0 && writeConfig() && launch())
            return true;
    }
    return false;
}

bool SshdFixture::writeLoginProfile()
{
    // Read by "bash -l" after the system's profile, which sets its own path.
    QFile profile(QDir(m_dir.path()).filePath(QStringLiteral("root/home/pi/.bash_profile")));
    // The tools' folder goes in front of PATH, so its programs win over the system's of the same
    // name. $PATH is expanded at login, not here.
    const QByteArray text = "PATH='" INKVANE_TESTS_SOURCE_DIR "/machine/pi-tools':\"$PATH\"\nexport PATH\n";
    // write() may only fill a buffer; flush() brings out a failure such as a full disk while it
    // can still be returned.
    return profile.open(QIODevice::WriteOnly | QIODevice::Truncate) && profile.write(text) == text.size()
           && profile.flush();
}

void SshdFixture::stop()
{
    if (!m_sshd)
        return;
    if (m_sshd->state() != QProcess::NotRunning) {
        // sshd gets ten seconds to end by itself before it is killed. A second stop() finds no
        // process and does nothing.
        m_sshd->terminate();
        if (!m_sshd->waitForFinished(10000)) {
            m_sshd->kill();
            m_sshd->waitForFinished(10000);
        }
    }
    m_sshd.reset();
}

bool SshdFixture::replaceHostKey()
{
    // The old sshd must release the port first: m_port is kept, so a client meets a different key
    // at the same address.
    stop();
    return makeHostKey() && writeConfig() && launch();
}

bool SshdFixture::makeHostKey()
{
    // The counter gives each key a fresh name, for instance host_key_2 after host_key_1, so
    // ssh-keygen never finds a file to overwrite. writeConfig() builds the same name from the
    // counter, so it has to run after this.
    const QString key = QDir(m_dir.path()).filePath(QStringLiteral("host_key_%1").arg(++m_hostKeyGeneration));
    if (!runHelper(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                  QStringLiteral("-N"), QString(), QStringLiteral("-f"), key},
                   &m_error))
        return false;
    QByteArray listing;
    if (!runHelper(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                    key + QStringLiteral(".pub")},
                   &m_error, &listing))
        return false;
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, base64 needs 43
    // characters, and ssh-keygen prints no padding. The stored fingerprint keeps its "SHA256:"
    // prefix.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("SHA256:[A-Za-z0-9+/]{43}")).match(QString::fromLatin1(listing));
    if (!match.hasMatch()) {
        m_error = QStringLiteral("no fingerprint in: ") + QString::fromLatin1(listing);
        return false;
    }
    m_fingerprint = match.captured(0);
    return true;
}

bool SshdFixture::makeClientKey(const QString &name, QString *puttyKey)
{
    const QString key = QDir(m_dir.path()).filePath(name);
    // ssh-keygen asks before it overwrites a key, and nobody would answer here.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    const QString ppk = key + QStringLiteral(".ppk");
    // ssh-keygen makes the pair, then puttygen converts the private half to a .ppk file. The
    // caller's path is set only after both succeed.
    if (!runHelper(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                  QStringLiteral("-N"), QString(), QStringLiteral("-f"), key},
                   &m_error)
        || !runHelper(QStringLiteral("puttygen"), {key, QStringLiteral("-O"), QStringLiteral("private"),
                                                   QStringLiteral("-o"), ppk},
                      &m_error))
        return false;
    *puttyKey = ppk;
    return true;
}

QString SshdFixture::foreignKeyFile()
{
    // Made on the first call and kept. Its public half is not added to authorized_keys, so sshd
    // refuses it. After a failure the path stays empty and the next call tries again.
    if (m_foreignKey.isEmpty())
        makeClientKey(QStringLiteral("foreign"), &m_foreignKey);
    return m_foreignKey;
}

bool SshdFixture::writeConfig()
{
    const QDir dir(m_dir.path());
    const QString script = QStringLiteral(INKVANE_TESTS_SOURCE_DIR "/machine/pi-shell.sh");
    // Checked here because sshd would start without the script and only the sessions would fail.
    if (!QFileInfo::exists(script)) {
        m_error = QStringLiteral("missing ") + script;
        return false;
    }
    // A session runs its command through the login user's shell, and bash
    // started by sshd reads ~/.bashrc: on a machine whose own startup files
    // do work (an environment manager's setup, seconds on a busy machine)
    // every session of every test waited on it. An empty home of the
    // fixture's own keeps the sessions to the test controller's shell.
    const QString loginHome = dir.filePath(QStringLiteral("login-home"));
    if (!QDir().mkpath(loginHome)) {
        m_error = QStringLiteral("cannot create ") + loginHome;
        return false;
    }
    QFile config(dir.filePath(QStringLiteral("sshd_config")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = config.errorString();
        return false;
    }
    // StrictModes is off because sshd would otherwise judge the owner and modes of the folders
    // above authorized_keys. ForceCommand replaces whatever command the client asks for. The port
    // fills %1 first; the last arg() call then fills %2 to %7 in one pass, so a percent sign in
    // one path cannot be taken for the place of another.
    const QString text = QStringLiteral(
        "ListenAddress 127.0.0.1\n"
        "Port %1\n"
        "HostKey %2\n"
        "PidFile %3\n"
        "AuthorizedKeysFile %4\n"
        "StrictModes no\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "UsePAM no\n"
        "PermitRootLogin prohibit-password\n"
        "SetEnv \"HOME=%7\"\n"
        "ForceCommand /bin/sh '%5' '%6'\n")
        .arg(m_port)
        .arg(dir.filePath(QStringLiteral("host_key_%1").arg(m_hostKeyGeneration)), dir.filePath(QStringLiteral("sshd.pid")),
             dir.filePath(QStringLiteral("authorized_keys")), script, dir.filePath(QStringLiteral("root")), loginHome);
    const QByteArray bytes = text.toUtf8();
    return config.write(bytes) == bytes.size() && config.flush();
}

bool SshdFixture::launch()
{
    const QString sshd = findSbinProgram(QStringLiteral("sshd"));
    if (sshd.isEmpty()) {
        m_error = QStringLiteral("sshd is not installed (scripts/install-deps.sh installs openssh-server)");
        return false;
    }
    m_sshd = std::make_unique<QProcess>();
    // With -e sshd logs to standard error; merging the channels puts that where peek() reads.
    m_sshd->setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps sshd in the foreground, so this QProcess is the server itself and stop() can end
    // it.
    m_sshd->start(sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                         QDir(m_dir.path()).filePath(QStringLiteral("sshd_config"))});
    if (!m_sshd->waitForStarted(60000)) {
        m_error = QStringLiteral("sshd did not start: ") + m_sshd->errorString();
        return false;
    }
    // sshd says when it listens; until then a client would be refused.
    while (!m_sshd->peek(1 << 20).contains("Server listening on")) {
        // The minute applies to each wait for new output, not to the whole start. The wait also
        // fails when sshd exits, as it does when the port was taken, and start() can then try
        // another.
        if (!m_sshd->waitForReadyRead(60000)) {
            // The message is built before stop(), which discards the process and its log.
            m_error = QStringLiteral("sshd did not listen on port %1: %2").arg(m_port).arg(log());
            stop();
            return false;
        }
    }
    return true;
}

QString SshdFixture::piFile(const QString &piPath) const
{
    QString relative = piPath;
    // "/home/pi/port.txt" and "port.txt" both lead to root/home/pi/port.txt in the private folder.
    relative.remove(QRegularExpression(QStringLiteral("^/home/pi/?")));
    return QDir(m_dir.path()).filePath(QStringLiteral("root/home/pi/") + relative);
}

bool SshdFixture::writePiFile(const QString &piPath, const QByteArray &data) const
{
    QFile file(piFile(piPath));
    // Opening creates the file but not its folder; start() makes only Documents below the home.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}

QByteArray SshdFixture::readPiFile(const QString &piPath) const
{
    QFile file(piFile(piPath));
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SshdFixture::writeCommandPort(const QByteArray &portText) const
{
    // The text goes in byte for byte, without a check or an added newline, so a test can write a
    // malformed port as well.
    return writePiFile(QStringLiteral("/home/pi/port.txt"), portText);
}

namespace {

void writeAnswerFile(const QString &path, const QByteArray &data)
{
    // Empty data still creates the file, which the switches rely on, since they are told by
    // existence alone. A failure to open goes unreported.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

} // namespace

void SshdFixture::setAnswer(const QString &word, const Answer &answer) const
{
    // For the word "df" this writes df.out, df.err and df.exit. A delay or silence set earlier
    // stays in force until clearAnswer() removes those files as well.
    const QString base = QDir(m_dir.path()).filePath(QStringLiteral("root/answers/") + word);
    writeAnswerFile(base + QStringLiteral(".out"), answer.out);
    writeAnswerFile(base + QStringLiteral(".err"), answer.err);
    writeAnswerFile(base + QStringLiteral(".exit"), QByteArray::number(answer.exitCode));
}

void SshdFixture::setDelay(const QString &word, int seconds) const
{
    // A delay of 0 writes a file holding 0 rather than removing it.
    writeAnswerFile(QDir(m_dir.path()).filePath(QStringLiteral("root/answers/%1.sleep").arg(word)),
                    QByteArray::number(seconds));
}

void SshdFixture::setSilent(const QString &word, bool silent) const
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("root/answers/%1.silent").arg(word));
    if (silent)
        writeAnswerFile(path, QByteArray());
    else
        QFile::remove(path);
}

void SshdFixture::clearAnswer(const QString &word) const
{
    const QString base = QDir(m_dir.path()).filePath(QStringLiteral("root/answers/") + word);
    for (const char *suffix : {".out", ".err", ".exit", ".sleep", ".silent"})
        QFile::remove(base + QLatin1String(suffix));
}

void SshdFixture::clearAnswers() const
{
    QDir answers(QDir(m_dir.path()).filePath(QStringLiteral("root/answers")));
    for (const QString &name : answers.entryList(QDir::Files))
        answers.remove(name);
}

QString SshdFixture::serviceFile(const QString &name) const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("root/service/") + name);
}

void SshdFixture::setDashboardServiceInstalled(bool installed) const
{
    setServiceSwitch(QStringLiteral("enabled"), installed);
}

void SshdFixture::setServiceSwitch(const QString &name, bool on) const
{
    if (on)
        writeAnswerFile(serviceFile(name), QByteArray());
    else
        QFile::remove(serviceFile(name));
}

void SshdFixture::setDashboardStatus(const QByteArray &line) const
{
    // The newline is added here, so the line is passed without one.
    writeAnswerFile(serviceFile(QStringLiteral("status")), line + '\n');
}

void SshdFixture::setFreeSpaceKb(qint64 kilobytes) const
{
    writeAnswerFile(serviceFile(QStringLiteral("df-avail")), QByteArray::number(kilobytes));
}

QStringList SshdFixture::serviceLog() const
{
    QFile file(serviceFile(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts keeps the final newline from adding an entry: "a\nb\n" gives two.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {

// The service's process while it lives (one that ended unreaped counts as ended).
qint64 runningServicePid(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // Signal 0 only asks whether the process exists and may be signalled. Text that is no number
    // reads as 0 and is turned away with negative values, because kill() takes those for process
    // groups, and stopDashboard() sends SIGKILL to what is returned.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    static const QRegularExpression zombie(QStringLiteral("State:\\s*Z"));
    // A zombie still answers signal 0, so its state has to be read from /proc.
    if (status.open(QIODevice::ReadOnly) && zombie.match(QString::fromLatin1(status.readAll())).hasMatch())
        return 0;
    return pid;
}

} // namespace

bool SshdFixture::dashboardRunning() const
{
    return runningServicePid(serviceFile(QStringLiteral("pid"))) > 0;
}

void SshdFixture::stopDashboard() const
{
    const qint64 pid = runningServicePid(serviceFile(QStringLiteral("pid")));
    // Does not wait for the process to end, and leaves the pid file in place.
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

void SshdFixture::resetService() const
{
    // Must come before the files go: without the pid file the process could no longer be found.
    stopDashboard();
    QDir service(QDir(m_dir.path()).filePath(QStringLiteral("root/service")));
    for (const QString &name : service.entryList(QDir::Files | QDir::Hidden))
        service.remove(name);
}
