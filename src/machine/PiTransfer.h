#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QProcess;
class QTemporaryFile;

// SSH and SCP to the machine's controller as the user "pi", through the PuTTY
// command-line tools (plink, pscp) run as child processes. One operation runs
// at a time; each ends with exactly one finished(), also a start that is
// refused. The controller's host key is trusted on first use, kept in the
// settings per address and required on every later connection; the password
// comes from the settings and reaches the tools only through a private file.
class PiTransfer : public QObject
{
    Q_OBJECT
public:
    enum Operation {
        Login = 0,           // a marker echo that proves the login works
        ReadCommandPort = 1, // prints the controller's command-port file
        Upload = 2,          // copies a local file into the job folder
        VerifySize = 3,      // flushes the controller's disks, prints the file's size
        RemoteCommand = 4,   // runs a caller's command line
        CopyFile = 5,        // copies a local file to a caller's path
    };
    Q_ENUM(Operation)

    // A program (full path or bare name) and its arguments, one per element.
    struct ToolCommand
    {
        QString program;
        QStringList arguments;
    };

    explicit PiTransfer(QObject *parent = nullptr);
    ~PiTransfer() override;

    virtual quint16 sshPort() const;

    void login(const QString &host);
    void readCommandPort(const QString &host);
    void upload(const QString &host, const QString &localPath, const QString &remoteName);
    void verifyUpload(const QString &host, const QString &remoteName);
    // A command of the caller's, which quotes it for the controller's shell.
    // finished() carries its standard output, and as the error its error
    // output (also on success, where warnings may stand), else its standard
    // output on a failure.
    void runCommand(const QString &host, const QString &command, int timeoutMs);
    // Copies to any absolute path on the controller; the time limit counts
    // only the tool's silence, so a long upload that still reports lives on.
    void copyFile(const QString &host, const QString &localPath, const QString &remotePath, int silenceMs);
    // Whether the last operation ended at its time limit.
    bool timedOut() const { return m_timedOut; }
    // Ends the running operation with "Cancelled."; nothing when idle.
    void cancel();
    bool isBusy() const { return m_busy; }

    // Where the tools are looked for before the search path; empty means the
    // program's own folder.
    void setToolFolder(const QString &folder) { m_toolFolder = folder; }
    QString toolFolder() const { return m_toolFolder; }
    QString toolPath(const QString &tool) const;

    // The key trusted for an address (this run's or the stored one), and
    // forgetting it, so that a replaced controller can be trusted anew.
    QString storedHostKey(const QString &address) const;
    void forgetHostKey(const QString &address);
    // First contact: when no key is trusted for the address and the tool's
    // messages are its refusal to confirm an unknown key, that key is stored
    // and true returned, so that the caller may connect again. A changed key
    // is never taken over.
    bool trustFirstHostKey(const QString &address, const QString &toolMessages);

    // The password in an owner-only temporary file for "-pwfile", or null
    // when it cannot be written. Gone with the object.
    static QTemporaryFile *createPasswordFile(QObject *parent = nullptr);

    // A letter or digit, then up to 63 letters, digits, "_", "." or "-", and
    // no "..": a name that stays a single file inside the job folder.
    static bool isValidMachineFileName(const QString &name);

    static QString remoteJobFolder();  // "/home/pi/Documents/"
    static QString remotePortFile();   // "/home/pi/port.txt"
    static QString loginMarker();      // "__INKVANE_OK__"

signals:
    void progress(int percent);
    void finished(PiTransfer::Operation operation, bool ok, const QString &output, const QString &error);

protected:
    // Starts the tool of an operation built by the public operations; a
    // subclass may look at or adjust the command line first.
    virtual void startTool(PiTransfer::Operation operation, const ToolCommand &command, int timeoutMs);

private:
    void onReadyReadStdout();
    void onReadyReadStderr();
    void onProcessFinished(int exitCode, bool crashed);
    void onProcessError(bool failedToStart);
    void onTimeout();
    void startOperation(Operation operation, const QString &host, const QString &localPath,
                        const QString &remoteName, int timeoutMs = 0);
    ToolCommand buildSshCommand(const QString &host, const QString &remoteCommand) const;
    ToolCommand buildScpCommand(const QString &localPath, const QString &target) const;
    QStringList commonArguments() const;
    bool writePasswordFile();
    void discardPasswordFile();
    bool takeOutput(QProcess *process);
    enum class KeyOutcome { Usual, Rerun, Refused };
    KeyOutcome applyHostKeyRule(const QString &messages);
    void endProcess();
    void finishOperation(bool ok, const QString &output, const QString &error);

    bool m_busy = false;
    QString m_toolFolder;
    QProcess *m_process = nullptr;
    QTimer m_timeoutTimer;
    Operation m_operation = Login;
    QByteArray m_output;
    QByteArray m_errorOutput;
    QHash<QString, QString> m_trustedHostKeys;
    QString m_host;
    QString m_localPath;
    QString m_remoteName;
    int m_timeoutMs = 0;
    bool m_timedOut = false;
    bool m_keyRetried = false;
    bool m_restarting = false;
    QTemporaryFile *m_passwordFile = nullptr;
};
