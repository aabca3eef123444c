/*
 * Runs one transfer at a time. fetch and download check the address, note the target and hand over
 * to start, which picks curl or Qt and fills the request for a BoundedDownload. Its finished
 * signal leads to onDownloadFinished, which turns the outcome into a text and calls finish, where
 * m_busy is cleared and the result goes out. While curl runs, a timer watches for growth and
 * cancels a download that stands still.
 */
#include "update/HttpTransfer.h"

#include "update/BoundedDownload.h"
#include "update/DownloadLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr int stallCheckMs = 300;

// Callers mark the text with QT_TRANSLATE_NOOP under the same "HttpTransfer" context; with another
// context the lookup would miss its translation.
QString transferText(const char *text)
{
    return QCoreApplication::translate("HttpTransfer", text);
}

} // namespace

HttpTransfer::HttpTransfer(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    m_stallTimer.setInterval(stallCheckMs);
    m_stallTimer.setSingleShot(false);
    connect(&m_stallTimer, &QTimer::timeout, this, &HttpTransfer::onStallTick);
}

HttpTransfer::~HttpTransfer()
{
    m_cancelled = true;
    m_stallTimer.stop();
    // Its own destructor stops curl within 500 ms.
    delete m_download.data();
    // Comes after the delete above, so that the download no longer writes to the part. After a
    // finished transfer m_busy is false and the path is left alone.
    if (m_busy && m_toFile)
        QFile::remove(m_partPath);
}

QString HttpTransfer::curlProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("curl"));
}

QString HttpTransfer::userAgent()
{
    return QStringLiteral("Inkvane/%1").arg(QCoreApplication::applicationVersion());
}

// A chosen Curl backend still falls back to Qt when no curl program is found. Automatic takes curl
// for https only, so file and plain http addresses go through Qt.
bool HttpTransfer::useCurl(const QUrl &url) const
{
    switch (m_backend) {
    case QtNetwork:
        return false;
    case Curl:
        return !curlProgram().isEmpty();
    case Automatic:
        break;
    }
    return url.scheme().toLower() == QLatin1String("https") && !curlProgram().isEmpty();
}

// An empty result means the address is accepted. Local file addresses pass as https does; plain
// http passes only when it was allowed beforehand.
QString HttpTransfer::checkUrl(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isEmpty())
        return transferText(QT_TRANSLATE_NOOP("HttpTransfer", "The address is not valid."));
    if (scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return {};
    if (scheme == QLatin1String("http") && m_allowPlainHttp)
        return {};
    return transferText(QT_TRANSLATE_NOOP("HttpTransfer", "The address is not a secure (https) address."));
}

// A call during a running transfer is dropped without a signal. A refused address is reported
// before fetch returns, so the caller has to be connected by then.
void HttpTransfer::fetch(const QUrl &url)
{
    if (m_busy)
        return;
    m_bodyRefused = false;
    const QString problem = checkUrl(url);
    if (!problem.isEmpty()) {
        emit finishedBytes(false, QByteArray(), problem);
        return;
    }
    m_toFile = false;
    m_busy = true;
    m_cancelled = false;
    m_stalled = false;
    m_idleTicks = 0;
    start(url);
}

void HttpTransfer::download(const QUrl &url, const QString &path, qint64 expectedSize)
{
    if (m_busy)
        return;
    m_bodyRefused = false;
    const QString problem = checkUrl(url);
    if (!problem.isEmpty()) {
        emit finishedFile(false, path, problem);
        return;
    }
    // Still before m_busy is set, so a failure is signalled directly here; finish would ignore it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        emit finishedFile(false, path, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not create the download folder.")));
        return;
    }
    m_toFile = true;
    m_busy = true;
    m_cancelled = false;
    m_targetPath = path;
    m_partPath = path + QStringLiteral(".part");
    m_expectedSize = expectedSize;
    m_stalled = false;
    m_lastFileSize = 0;
    m_idleTicks = 0;
    // The stall check starts from a size of 0, so a part left from an earlier run would pass for
    // growth.
    if (QFileInfo::exists(m_partPath))
        QFile::remove(m_partPath);
    start(url);
}

void HttpTransfer::cancel()
{
    if (!m_busy)
        return;
    // Only asks for the stop; the finished signal follows from onDownloadFinished. The flag is set
    // first, so that an end reported during the call below already reads as the user's.
    m_cancelled = true;
    if (m_download)
        m_download->cancel();
}

void HttpTransfer::start(const QUrl &url)
{
    m_onCurl = useCurl(url);
    BoundedDownload::Request request;
    request.url = url;
    // An expected size of 5000 bounds the file at 5000 bytes; 0 or less means unknown and gives 2
    // GiB. A fetch always gets 16 MiB.
    request.bound = m_toFile ? DownloadLimit::forFile(m_expectedSize) : DownloadLimit::fetchedBody;
    if (m_toFile) {
        request.partPath = m_partPath;
        request.targetPath = m_targetPath;
    }
    if (m_onCurl) {
        request.road = BoundedDownload::CurlRoad;
        request.curlProgram = curlProgram();
        // With --fail an HTTP error status ends curl with an error instead of saving the error
        // page as the file. --silent drops the progress meter, and --show-error keeps the error
        // text that onDownloadFinished passes on.
        request.curlOptions = QStringList{QStringLiteral("--fail"),
                                          QStringLiteral("--silent"),
                                          QStringLiteral("--show-error"),
                                          QStringLiteral("--location"),
                                          QStringLiteral("--connect-timeout"),
                                          QStringLiteral("20"),
                                          QStringLiteral("--user-agent"),
                                          userAgent()};
        // --location follows redirects; this keeps a transfer begun over https from being led on
        // to another protocol.
        if (url.scheme().toLower() == QLatin1String("https"))
            request.curlOptions << QStringLiteral("--proto-redir") << QStringLiteral("=https");
        // Each piece as curl receives it: held back in curl's output buffer,
        // a slow download that keeps growing would look stalled.
        request.curlOptions << QStringLiteral("--ssl-no-revoke") << QStringLiteral("--no-buffer");
    } else {
        // No download object exists yet here. finish copes with the null pointer and still sends
        // the finished signal.
        if (url.scheme().toLower() == QLatin1String("https") && !QSslSocket::supportsSsl()) {
            finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer",
                                                         "Secure connections are not available on this computer. "
                                                         "Install curl or the system's SSL libraries.")));
            return;
        }
        request.network = m_network;
        request.headers = {{QByteArrayLiteral("User-Agent"), userAgent().toUtf8()}};
        // Qt abandons the transfer after this long without data.
        request.transferTimeoutMs = m_stallSeconds * 1000;
    }
    auto *download = new BoundedDownload(this);
    m_download = download;
    // Connected before start, so that a download ending at once is still heard.
    connect(download, &BoundedDownload::progress, this, &HttpTransfer::onProgress);
    connect(download, &BoundedDownload::finished, this, &HttpTransfer::onDownloadFinished);
    if (m_onCurl)
        m_stallTimer.start();
    download->start(request);
}

void HttpTransfer::onProgress(qint64 received, qint64 total)
{
    if (!m_busy)
        return;
    // Over Qt a missing total is replaced by the expected size. Over curl, a file's progress comes
    // from onStallTick, and a fetch sets the idle count back here with each piece.
    if (!m_onCurl) {
        emit progress(received, total > 0 ? total : m_expectedSize);
        return;
    }
    // A curl download is followed by its file at every stall check.
    if (!m_toFile) {
        m_idleTicks = 0;
        emit progress(received, 0);
    }
}

void HttpTransfer::onStallTick()
{
    if (!m_busy || !m_download || !m_download->isRunning())
        return;
    // A file shows life by the growth of its part. A fetch has no file to measure, so each tick
    // counts as idle until onProgress resets the count.
    if (m_toFile) {
        const qint64 size = QFileInfo(m_partPath).size();
        emit progress(size, m_expectedSize);
        if (size > m_lastFileSize)
            m_idleTicks = 0;
        else
            ++m_idleTicks;
        m_lastFileSize = size;
    } else {
        ++m_idleTicks;
    }
    // With 30 seconds, tick 100 gives 30000 ms, which is not yet over; tick 101 gives 30300 and
    // cancels. The 64-bit product keeps long limits from overflowing.
    if (qint64(m_idleTicks) * stallCheckMs > qint64(m_stallSeconds) * 1000) {
        m_stalled = true;
        m_download->cancel();
    }
}

void HttpTransfer::onDownloadFinished()
{
    BoundedDownload *download = m_download;
    // A late signal from a download already dropped must not end the transfer that follows it.
    if (!m_busy || !download || sender() != download)
        return;
    switch (download->outcome()) {
    case BoundedDownload::Running:
        return;
    case BoundedDownload::Completed:
        finish(true, QString());
        return;
    case BoundedDownload::Cancelled:
        // A stall and a user's stop both arrive as Cancelled; the flags tell them apart, and the
        // user's stop wins when both are set.
        finish(false, m_stalled && !m_cancelled ? BoundedDownload::stalledMessage()
                                                : transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Cancelled.")));
        return;
    case BoundedDownload::TooLarge:
    case BoundedDownload::Compressed:
        m_bodyRefused = true;
        finish(false, download->errorText());
        return;
    case BoundedDownload::Failed: {
        const QString text = m_onCurl ? QString::fromUtf8(download->curlErrors()).trimmed() : download->errorText();
        finish(false, text.isEmpty() ? transferText(QT_TRANSLATE_NOOP("HttpTransfer", "The download failed.")) : text);
        return;
    }
    case BoundedDownload::CannotOpen:
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not write the download.")));
        return;
    case BoundedDownload::WriteFailed:
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not write the download. Is the disk full?")));
        return;
    case BoundedDownload::SaveFailed:
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not save the downloaded file.")));
        return;
    case BoundedDownload::CurlNotStarted:
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not start curl.")));
        return;
    }
}

void HttpTransfer::dropDownload()
{
    if (BoundedDownload *download = m_download) {
        // Cleared and disconnected before abandon, so that nothing it signals comes back here.
        // deleteLater is needed because this may run inside the download's own finished signal.
        m_download.clear();
        download->disconnect(this);
        download->abandon();
        download->deleteLater();
    }
}

void HttpTransfer::finish(bool ok, const QString &error)
{
    if (!m_busy)
        return;
    // Cleared before the signals below, so that a slot starting the next transfer is not turned
    // away as busy.
    m_busy = false;
    m_stallTimer.stop();
    // Taken before dropDownload lets go of the object that holds the body.
    const QByteArray body = m_download && !m_toFile && ok ? m_download->takeBody() : QByteArray();
    dropDownload();
    if (!m_toFile) {
        if (ok)
            emit finishedBytes(true, body, QString());
        else
            emit finishedBytes(false, QByteArray(), error);
        return;
    }
    // The download has already put a complete file in place, or removed its part.
    emit finishedFile(ok, m_targetPath, ok ? QString() : error);
}
