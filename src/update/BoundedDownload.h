#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QTemporaryFile;

// One GET whose body is held to a bound, into memory or into a ".part" file,
// over Qt's network access or the curl program. Every byte is counted where
// it is taken, before anything keeps it, so a server gets no further than the
// bound whatever it announces or leaves out:
// - on the Qt road the request asks for "Accept-Encoding: identity" (Qt then
//   inflates nothing behind the count) and a reply that is encoded anyway is
//   refused; the body is read in pieces, a "file:" address too, which must
//   name a regular file (a named pipe would hold this thread at its opening);
// - on the curl road curl writes the body to its standard output and this
//   object writes the file: curl waits while nobody reads the pipe, so no
//   byte past the bound reaches the disk, however busy this thread is.
// A failure removes the ".part" (unless the caller keeps it for a resume;
// a refused body always removes it) and leaves an earlier target untouched;
// a complete ".part" replaces the target in one rename. On both roads the
// transfer only completes with a final status of 2xx: an error status is told
// as such, whatever length its page announces, and a redirect that was not
// followed is no body either. Stall rules, texts and progress shown to the
// user stay with the caller.
class BoundedDownload : public QObject
{
    Q_OBJECT

public:
    enum Road { QtRoad, CurlRoad };
    enum Outcome {
        Running,
        Completed,
        // The transfer failed: errorText() on the Qt road (stalledMessage()
        // when nothing arrived within `transferTimeoutMs`); curl's exit code
        // and error output on the curl road. A final status outside 2xx is
        // told there as curl's "--fail" tells one, exit code 22.
        Failed,
        // The body ran past the bound; errorText() is tooLargeMessage().
        TooLarge,
        // The server sent a content encoding; errorText() is compressedMessage().
        Compressed,
        // The ".part" could not be opened, or a write to it came up short;
        // errorText() is the file's error text.
        CannotOpen,
        WriteFailed,
        // The complete ".part" could not take the target's place.
        SaveFailed,
        CurlNotStarted,
        Cancelled,
    };

    struct Request
    {
        QUrl url;
        Road road = QtRoad;
        // The most bytes the body may bring, what a resumed ".part" already
        // holds included.
        qint64 bound = 0;

        // Qt road: the manager sending the request, raw headers to add, and
        // how long the transfer may go without data (0: Qt's default).
        QNetworkAccessManager *network = nullptr;
        QList<QPair<QByteArray, QByteArray>> headers;
        int transferTimeoutMs = 0;

        // curl road: the program and the caller's options. The bound, the
        // resume offset, a "--dump-header" file when the options name none,
        // "--" and the address are added here.
        QString curlProgram;
        QStringList curlOptions;

        // Without a part path the body is kept in memory (takeBody()).
        QString partPath;
        // The complete part becomes this file; without one the part stays.
        QString targetPath;
        // curl road: append to the part and ask for the rest of the body.
        bool resume = false;
        // A transfer that failed or was cancelled leaves the part for a resume.
        bool keepPartOnFailure = false;
        // An empty body counts as a failed transfer.
        bool emptyBodyFails = false;
    };

    explicit BoundedDownload(QObject *parent = nullptr);
    // Stops a transfer under way without a signal, as abandon() does, and
    // leaves no curl process running after at most 500 ms.
    ~BoundedDownload() override;

    // Starts the transfer; it ends with one finished(), which a part that
    // cannot be opened, a refused resume or a "file:" address that names
    // something other than a file or folder emits before this returns.
    void start(const Request &request);
    // Ends the transfer under way with Cancelled.
    void cancel();
    // Stops the transfer under way without a signal; the part stays as it is.
    void abandon();

    bool isRunning() const { return m_outcome == Running && m_started; }
    Road road() const { return m_request.road; }
    const Request &request() const { return m_request; }
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_errorText; }
    // The address the body came from, after redirects on the Qt road.
    QUrl finalUrl() const { return m_finalUrl; }
    // What curl wrote to its error channel, its last 64 KiB.
    QByteArray curlErrors() const { return m_curlErrors; }
    int curlExitCode() const { return m_exitCode; }
    bool curlExitedNormally() const { return m_normalExit; }
    // Body bytes taken by this transfer, and the part's size before it.
    qint64 received() const { return m_received; }
    qint64 held() const { return m_held; }
    QByteArray takeBody();
    // The final HTTP status the server answered with; 0 when none came.
    int httpStatus() const { return m_httpStatus; }

    // "The server sent more than 16 MB; the download was stopped."
    static QString tooLargeMessage(qint64 bound);
    static QString compressedMessage();
    // "The connection stopped responding."
    static QString stalledMessage();

signals:
    // Qt road: as the reply counts (total -1 when unknown); curl road: the
    // body bytes so far after each piece, total -1.
    void progress(qint64 received, qint64 total);
    void curlErrorOutput(const QByteArray &piece);
    void finished();

private:
    bool openPart();
    void startQt();
    void startCurl();
    bool acceptHeaders();
    void takeFromReply();
    void onReplyFinished();
    void takeFromCurl();
    void onCurlErrorOutput();
    void onCurlFinished(int exitCode, bool normalExit);
    int dumpedHttpStatus() const;
    void failLikeCurl(int status);
    // Keeps one piece of the body; false once the transfer has ended.
    bool take(const char *data, qint64 size);
    void end(Outcome outcome, const QString &errorText = QString());
    void release();

    Request m_request;
    Outcome m_outcome = Running;
    bool m_started = false;
    QString m_errorText;
    QUrl m_finalUrl;
    QPointer<QNetworkReply> m_reply;
    QProcess *m_process = nullptr;
    QFile m_part;
    QByteArray m_body;
    QByteArray m_piece;
    QByteArray m_curlErrors;
    qint64 m_received = 0;
    qint64 m_held = 0;
    bool m_headersChecked = false;
    // curl road: where curl writes the headers it receives, and the file
    // this object made for them when the caller's options name none.
    QString m_headerPath;
    std::unique_ptr<QTemporaryFile> m_headerFile;
    int m_httpStatus = 0;
    int m_exitCode = 0;
    bool m_normalExit = true;
};
