#include "update/BoundedDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// One read of the reply or of curl's pipe: the most that is held at once on
// its way to the file, and as much as a pipe carries before curl waits.
constexpr int pieceBytes = 64 * 1024;
// What Qt's network thread may hold for one reply before it stops reading
// the socket: unbounded, a fast server fills the memory faster than this
// thread takes the body.
constexpr qint64 replyBufferBytes = qint64(2) * 1024 * 1024;
constexpr qint64 curlErrorTail = 64 * 1024;
// curl's exit code for an announced length past "--max-filesize".
constexpr int curlFileTooLarge = 63;
// curl's exit code for an error status under "--fail".
constexpr int curlErrorStatus = 22;
constexpr int curlExitWaitMs = 500;
// More than any header block curl accepts.
constexpr qint64 headerDumpLimit = 1024 * 1024;

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// Where the caller's curl options send the headers; empty when nowhere.
QString dumpHeaderPath(const QStringList &options)
{
    for (int index = 0; index + 1 < options.size(); ++index) {
        if (options.at(index) == QLatin1String("--dump-header") || options.at(index) == QLatin1String("-D"))
            return options.at(index + 1);
    }
    return {};
}

} // namespace

BoundedDownload::BoundedDownload(QObject *parent) : QObject(parent) {}

BoundedDownload::~BoundedDownload()
{
    abandon();
    // A curl that was killed and has not been reaped yet goes with this object.
    const QList<QProcess *> processes = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(curlExitWaitMs);
        }
    }
}

QString BoundedDownload::tooLargeMessage(qint64 bound)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    const QString amount = bound % mebibyte == 0
                               ? QCoreApplication::translate("BoundedDownload", "%1 MB").arg(bound / mebibyte)
                               : QCoreApplication::translate("BoundedDownload", "%1 bytes").arg(bound);
    return QCoreApplication::translate("BoundedDownload", "The server sent more than %1; the download was stopped.")
        .arg(amount);
}

QString BoundedDownload::compressedMessage()
{
    return QCoreApplication::translate("BoundedDownload",
                                       "The server sent the download in a compressed form, which Inkvane does not "
                                       "accept.");
}

QString BoundedDownload::stalledMessage()
{
    return QCoreApplication::translate("BoundedDownload", "The connection stopped responding.");
}

QByteArray BoundedDownload::takeBody()
{
    return std::exchange(m_body, QByteArray());
}

void BoundedDownload::start(const Request &request)
{
    if (m_started)
        return;
    m_request = request;
    m_started = true;
    m_finalUrl = request.url;
    m_piece.resize(pieceBytes);
    if (m_request.road == QtRoad && m_request.url.isLocalFile()) {
        // Qt's "file:" reply opens what the address names on this thread: a
        // named pipe nobody writes holds it for ever, a device gives what it
        // gives. Only a regular file is a download (a missing one, or a
        // folder, Qt refuses with its own text).
        const QFileInfo named(m_request.url.toLocalFile());
        if (named.exists() && !named.isFile() && !named.isDir()) {
            end(Failed, QCoreApplication::translate("BoundedDownload", "%1 is not a file.")
                            .arg(QDir::toNativeSeparators(named.filePath())));
            return;
        }
    }
    if (!m_request.partPath.isEmpty() && !openPart())
        return;
    if (m_held > m_request.bound) {
        end(TooLarge, tooLargeMessage(m_request.bound));
        return;
    }
    if (m_request.road == CurlRoad)
        startCurl();
    else
        startQt();
}

bool BoundedDownload::openPart()
{
    const bool append = m_request.resume && m_request.road == CurlRoad;
    m_part.setFileName(m_request.partPath);
    // Unbuffered: a short write shows at the write, not at a later flush.
    const QIODevice::OpenMode mode = append ? QIODevice::Append : QIODevice::Truncate;
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode)) {
        end(CannotOpen, m_part.errorString());
        return false;
    }
    m_held = append ? m_part.size() : 0;
    return true;
}

void BoundedDownload::cancel()
{
    if (isRunning())
        end(Cancelled);
}

void BoundedDownload::abandon()
{
    if (!isRunning())
        return;
    m_outcome = Cancelled;
    release();
    m_part.close();
}

void BoundedDownload::startQt()
{
    QNetworkAccessManager *network = m_request.network;
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_request.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Asked for by name, Qt leaves the body as it comes: left unset, Qt asks
    // for gzip itself and inflates in its own thread, where nothing counts.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &header : qAsConst(m_request.headers))
        request.setRawHeader(header.first, header.second);
    if (m_request.transferTimeoutMs > 0)
        request.setTransferTimeout(m_request.transferTimeoutMs);
    QNetworkReply *reply = network->get(request);
    m_reply = reply;
    reply->setReadBufferSize(replyBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { acceptHeaders(); });
    connect(reply, &QIODevice::readyRead, this, &BoundedDownload::takeFromReply);
    connect(reply, &QNetworkReply::downloadProgress, this, &BoundedDownload::progress);
    connect(reply, &QNetworkReply::finished, this, &BoundedDownload::onReplyFinished);
}

bool BoundedDownload::acceptHeaders()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_outcome != Running)
        return false;
    if (m_headersChecked)
        return true;
    // An error page is no body, and an endless one would run into the bound
    // before the reply ends with its status: the status is told at once, in
    // the words the reply itself would end with.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        m_httpStatus = status.toInt();
        end(Failed, QCoreApplication::translate("QNetworkReply", "Error transferring %1 - server replied: %2")
                        .arg(reply->url().toString(),
                             reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        return false;
    }
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return true;
    m_headersChecked = true;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        end(Compressed, compressedMessage());
        return false;
    }
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > m_request.bound - m_held) {
        end(TooLarge, tooLargeMessage(m_request.bound));
        return false;
    }
    return true;
}

void BoundedDownload::takeFromReply()
{
    QNetworkReply *reply = m_reply;
    // A reply that Qt's time limit aborted is closed: nothing more to read.
    if (!reply || !acceptHeaders() || !reply->isOpen())
        return;
    // In pieces: a "file:" reply hands over the whole file to one readAll().
    for (;;) {
        const qint64 read = reply->read(m_piece.data(), m_piece.size());
        if (read <= 0 || !take(m_piece.constData(), read))
            return;
    }
}

void BoundedDownload::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_outcome != Running)
        return;
    takeFromReply();
    if (m_outcome != Running)
        return;
    m_finalUrl = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_httpStatus = status.toInt();
    // Only Qt's own time limit ends a reply as cancelled: abandoning one
    // disconnects it first.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        end(Failed, stalledMessage());
    else if (reply->error() != QNetworkReply::NoError)
        end(Failed, reply->errorString());
    // A redirect Qt did not follow (no address to follow) ends without an
    // error, its page the body.
    else if (status.isValid() && !isSuccessStatus(status.toInt()))
        end(Failed, QCoreApplication::translate("QNetworkReply", "Error transferring %1 - server replied: %2")
                        .arg(reply->url().toString(),
                             reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    else if (acceptHeaders())
        end(m_request.emptyBodyFails && m_held + m_received == 0 ? Failed : Completed);
}

void BoundedDownload::startCurl()
{
    QStringList arguments = m_request.curlOptions;
    // curl refuses an announced length past this at once; a body without one
    // is stopped by the count below.
    const qint64 allowed = m_request.bound - m_held;
    if (allowed > 0)
        arguments << QStringLiteral("--max-filesize") << QString::number(allowed);
    if (m_held > 0)
        arguments << QStringLiteral("--continue-at") << QString::number(m_held);
    // The status is known only from the headers: curl refuses a length past
    // "--max-filesize" before "--fail" looks at the status, and lets a
    // redirect it could not follow end well.
    m_headerPath = dumpHeaderPath(m_request.curlOptions);
    if (m_headerPath.isEmpty()) {
        m_headerFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/inkvane-headers-XXXXXX"));
        if (m_headerFile->open()) {
            m_headerPath = m_headerFile->fileName();
            m_headerFile->close();
            arguments << QStringLiteral("--dump-header") << m_headerPath;
        }
    }
    arguments << QStringLiteral("--") << m_request.url.toString(QUrl::FullyEncoded);

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &BoundedDownload::takeFromCurl);
    connect(m_process, &QProcess::readyReadStandardError, this, &BoundedDownload::onCurlErrorOutput);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                onCurlFinished(exitCode, status == QProcess::NormalExit);
            });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(CurlNotStarted);
    });
    m_process->start(m_request.curlProgram, arguments, QIODevice::ReadWrite);
}

void BoundedDownload::takeFromCurl()
{
    if (!m_process || m_outcome != Running)
        return;
    const qint64 before = m_received;
    for (;;) {
        const qint64 read = m_process->read(m_piece.data(), m_piece.size());
        if (read <= 0)
            break;
        if (!take(m_piece.constData(), read))
            return;
    }
    if (m_received != before)
        emit progress(m_received, -1);
}

void BoundedDownload::onCurlErrorOutput()
{
    if (!m_process)
        return;
    const QByteArray piece = m_process->readAllStandardError();
    if (piece.isEmpty())
        return;
    m_curlErrors = (m_curlErrors + piece).right(int(curlErrorTail));
    emit curlErrorOutput(piece);
}

void BoundedDownload::onCurlFinished(int exitCode, bool normalExit)
{
    if (!m_process || m_outcome != Running)
        return;
    takeFromCurl();
    onCurlErrorOutput();
    if (m_outcome != Running)
        return;
    m_exitCode = exitCode;
    m_normalExit = normalExit;
    m_httpStatus = dumpedHttpStatus();
    const bool statusFails = m_httpStatus != 0 && !isSuccessStatus(m_httpStatus);
    if (normalExit && (exitCode == 0 || exitCode == curlFileTooLarge) && statusFails)
        failLikeCurl(m_httpStatus);
    else if (normalExit && exitCode == curlFileTooLarge)
        end(TooLarge, tooLargeMessage(m_request.bound));
    else if (!normalExit || exitCode != 0)
        end(Failed, QString::fromLocal8Bit(m_curlErrors).trimmed());
    else
        end(m_request.emptyBodyFails && m_held + m_received == 0 ? Failed : Completed);
}

// The status of the last response curl wrote: after redirects, the one
// the body came with.
int BoundedDownload::dumpedHttpStatus() const
{
    if (m_headerPath.isEmpty())
        return 0;
    QFile dump(m_headerPath);
    if (!dump.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/[^ \\r\\n]+ +(\\d{3})"),
                                               QRegularExpression::MultilineOption);
    int status = 0;
    auto matches = statusLine.globalMatch(QString::fromLatin1(dump.read(headerDumpLimit)));
    while (matches.hasNext())
        status = matches.next().captured(1).toInt();
    return status;
}

// Told as curl tells an error status under "--fail", so that every caller
// reads it where it reads curl's other failures.
void BoundedDownload::failLikeCurl(int status)
{
    m_exitCode = curlErrorStatus;
    const QByteArray line = QByteArrayLiteral("curl: (22) The requested URL returned error: ") + QByteArray::number(status);
    m_curlErrors = line;
    emit curlErrorOutput(line + '\n');
    end(Failed, QString::fromLatin1(line));
}

bool BoundedDownload::take(const char *data, qint64 size)
{
    if (m_outcome != Running)
        return false;
    if (m_held + m_received + size > m_request.bound) {
        end(TooLarge, tooLargeMessage(m_request.bound));
        return false;
    }
    if (m_part.isOpen()) {
        if (m_part.write(data, size) != size) {
            end(WriteFailed, m_part.errorString());
            return false;
        }
    } else {
        m_body.append(data, int(size));
    }
    m_received += size;
    return true;
}

void BoundedDownload::release()
{
    m_headerFile.reset();
    if (QNetworkReply *reply = m_reply) {
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (QProcess *process = m_process) {
        m_process = nullptr;
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            // Gone once it has ended, so that it is never destroyed running.
            connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
            process->kill();
        } else {
            process->deleteLater();
        }
    }
}

void BoundedDownload::end(Outcome outcome, const QString &errorText)
{
    if (m_outcome != Running)
        return;
    m_outcome = outcome;
    m_errorText = errorText;
    release();
    m_part.close();
    if (!m_request.partPath.isEmpty()) {
        const QString part = m_request.partPath;
        if (outcome == Completed) {
            // One rename replaces the old file, so a failure keeps it whole.
            if (!m_request.targetPath.isEmpty()
                && std::rename(QFile::encodeName(part).constData(),
                               QFile::encodeName(m_request.targetPath).constData())
                       != 0) {
                m_outcome = SaveFailed;
                m_errorText = QString::fromLocal8Bit(std::strerror(errno));
                QFile::remove(part);
            }
        } else if (outcome == TooLarge || outcome == Compressed || !m_request.keepPartOnFailure) {
            // What a refused body left is worth nothing, not even for a resume.
            QFile::remove(part);
        }
    }
    if (m_outcome != Completed)
        m_body.clear();
    emit finished();
}
