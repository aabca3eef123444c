#pragma once

#include "update/DashboardUpdateController.h"

#include "machine/PiTransfer.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class DashboardUpdateDialog;
class SshdFixture;

// Watches every log line while it lives for a secret text (passing the lines
// on as before).
class SecretLogWatch
{
public:
    explicit SecretLogWatch(const QString &secret);
    ~SecretLogWatch();
    bool seen() const;
};

// Writes a program file (creating missing folders) that its owner may run.
bool writeExecutable(const QString &path, const QByteArray &data);
// Clicks a button of the dialog found by object name, or a choice by its
// text ("Pi 5", "3.0 and above", ...); false when there is none.
bool clickDashboardButton(DashboardUpdateDialog *dialog, const QString &name);

// The dashboard update pointed at a test sshd. Its program folder is a
// private one holding the shipped TF.cmd and links to the program folder's
// plink and pscp (a test may put stand-ins or the legacy scripts there). Every
// tool it starts is recorded and its command line checked (the user "pi", no
// password on it, "-batch"), then run by the real tool with this test's user,
// the server's port and the test's key.
class TestDashboardController : public DashboardUpdateController
{
public:
    struct Run
    {
        PiTransfer::Operation operation;
        QStringList arguments; // as the program built them
        QString statusAtStart; // the dialog's status line when the tool started
    };

    explicit TestDashboardController(const SshdFixture &sshd, QWidget *dialogParent = nullptr);

    QString folder() const { return m_folder.path(); }
    void setSshPort(quint16 port) { m_port = port; }
    void setWatchdogs(int loginMs, int silenceMs, int commandMs);

    QList<Run> runs() const { return m_runs; }
    // The remote commands (plink's last argument) and upload targets, in order.
    QStringList commands() const;
    QList<QStringList> loginArguments() const { return m_loginArguments; }
    QStringList problems() const { return m_problems; }
    // The status line when each login test started.
    QStringList loginStatuses() const { return m_loginStatuses; }

protected:
    QString programFolder() const override { return m_folder.path(); }
    quint16 sshPort() const override { return m_port; }
    PiTransfer *createTransfer() override;
    void startLoginTool(QProcess &process, const QString &program, const QStringList &arguments) override;

private:
    friend class RecordingTransfer;
    const SshdFixture &m_sshd;
    QTemporaryDir m_folder;
    quint16 m_port;
    QList<Run> m_runs;
    QList<QStringList> m_loginArguments;
    QStringList m_loginStatuses;
    QStringList m_problems;
};
