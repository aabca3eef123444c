#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A real OpenSSH server on 127.0.0.1 that stands in for the machine's
// controller: it accepts this test's own user by a key (also offered as a
// PuTTY key), runs every command through tests/machine/pi-shell.sh, and keeps
// the controller's "/home/pi/" in a private folder. Tests fail, never skip,
// when sshd, ssh-keygen or puttygen is missing.
//
// A "bash -lc" command runs for real as the controller's login shell, with
// the controller's tools of tests/machine/pi-tools first on its path: sudo
// without a password, a "dashboard" service (systemctl, pgrep, pkill) that
// runs the Dashboard program found at "/home/pi/Dashboard/Dashboard", and df
// with a free space the test sets.
class SshdFixture
{
public:
    // What the controller answers to a command, chosen by the command's first
    // word ("echo" for the login, "cat" for the port read, "sync" for the
    // size check, "scp" for an upload).
    struct Answer
    {
        QByteArray out;
        QByteArray err;
        int exitCode = 0;
    };

    SshdFixture();
    ~SshdFixture();

    // Makes the keys and starts sshd on a free port; false with errorString().
    bool start();
    void stop();
    // A new host key, served on the same port from now on.
    bool replaceHostKey();
    QString errorString() const { return m_error; }
    // What sshd logged so far, for failure messages.
    QString log() const;

    quint16 port() const { return m_port; }
    QString loginUser() const;
    // "SHA256:" and the 43 characters of the server's current host key.
    QString hostKeyFingerprint() const { return m_fingerprint; }
    // A PuTTY key the server accepts, and one it refuses.
    QString clientKeyFile() const { return m_clientKey; }
    QString foreignKeyFile();

    // The local file of a controller path under "/home/pi/".
    QString piFile(const QString &piPath) const;
    bool writePiFile(const QString &piPath, const QByteArray &data) const;
    QByteArray readPiFile(const QString &piPath) const;
    // Writes the Dashboard's command port where the controller keeps it.
    bool writeCommandPort(const QByteArray &portText) const;

    void setAnswer(const QString &word, const Answer &answer) const;
    // The command runs (or answers) only after the delay.
    void setDelay(const QString &word, int seconds) const;
    // A command that answers nothing while it stays silent.
    void setSilent(const QString &word, bool silent) const;
    void clearAnswer(const QString &word) const;
    void clearAnswers() const;

    // The "dashboard" service of the controller.
    void setDashboardServiceInstalled(bool installed) const;
    // A switch file of the controller's tools: "fail-stop", "fail-start",
    // "exit-at-once" (the program ends as soon as it starts), "hold-pkill" and
    // "hold-df" (those commands wait while it is on), "corrupt-uploads"
    // (sha256sum answers a wrong digest).
    void setServiceSwitch(const QString &name, bool on) const;
    // The first line the Dashboard prints for "--status".
    void setDashboardStatus(const QByteArray &line) const;
    void setFreeSpaceKb(qint64 kilobytes) const;
    // The service's stops and starts so far, one word each.
    QStringList serviceLog() const;
    bool dashboardRunning() const;
    // Ends the service's program, when it runs.
    void stopDashboard() const;
    // The program ended, and every switch, status and log of the tools gone.
    void resetService() const;

private:
    bool makeHostKey();
    bool makeClientKey(const QString &name, QString *puttyKey);
    bool writeConfig();
    bool launch();
    bool writeLoginProfile();
    QString serviceFile(const QString &name) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sshd;
    quint16 m_port = 0;
    QString m_fingerprint;
    QString m_clientKey;
    QString m_foreignKey;
    QString m_error;
    int m_hostKeyGeneration = 0;
};
