#include "update/HttpTransfer.h"

#include "update/CurlOutputGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int stallCheckMs = 300;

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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_file.close();
    stopProcess();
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

void HttpTransfer::fetch(const QUrl &url)
{
    if (m_busy)
        return;
    m_stoppedAtLimit = false;
    const QString problem = checkUrl(url);
    if (!problem.isEmpty()) {
        emit finishedBytes(false, QByteArray(), problem);
        return;
    }
    m_toFile = false;
    m_busy = true;
    m_cancelled = false;
    m_limit = DownloadLimit(DownloadLimit::fetchedBody);
    m_received = 0;
    m_buffer.clear();
    m_idleTicks = 0;
    start(url);
}

void HttpTransfer::download(const QUrl &url, const QString &path, qint64 expectedSize)
{
    if (m_busy)
        return;
    m_stoppedAtLimit = false;
    const QString problem = checkUrl(url);
    if (!problem.isEmpty()) {
        emit finishedFile(false, path, problem);
        return;
    }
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
    m_limit = DownloadLimit::forFile(expectedSize);
    m_received = 0;
    m_lastFileSize = 0;
    m_idleTicks = 0;
    if (QFileInfo::exists(m_partPath))
        QFile::remove(m_partPath);
    start(url);
}

void HttpTransfer::cancel()
{
    if (!m_busy)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
    else if (m_process)
        m_process->kill();
}

void HttpTransfer::start(const QUrl &url)
{
    if (useCurl(url))
        startCurl(url);
    else
        startQt(url);
}

void HttpTransfer::startCurl(const QUrl &url)
{
    m_process = new QProcess(this);
    QStringList arguments{QStringLiteral("--fail"),
                          QStringLiteral("--silent"),
                          QStringLiteral("--show-error"),
                          QStringLiteral("--location"),
                          QStringLiteral("--connect-timeout"),
                          QStringLiteral("20"),
                          QStringLiteral("--user-agent"),
                          userAgent()};
    if (url.scheme().toLower() == QLatin1String("https"))
        arguments << QStringLiteral("--proto-redir") << QStringLiteral("=https");
    arguments << QStringLiteral("--ssl-no-revoke");
    arguments << m_limit.curlArguments();
    if (m_toFile)
        arguments << QStringLiteral("--output") << m_partPath;
    arguments << url.toString(QUrl::FullyEncoded);
    m_curlGuard = m_toFile ? new CurlOutputGuard(m_process, m_partPath, m_limit.bytes()) : nullptr;

    connect(m_process, &QProcess::readyReadStandardOutput, this, &HttpTransfer::onCurlOutput);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) { onCurlFinished(exitCode, int(status)); });
    connect(m_process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) { onCurlError(int(error)); });
    m_stallTimer.start();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(curlProgram(), arguments, QIODevice::ReadWrite);
}

void HttpTransfer::onCurlOutput()
{
    if (!m_process || m_toFile)
        return;
    m_buffer += m_process->readAllStandardOutput();
    m_idleTicks = 0;
    if (m_limit.exceededBy(m_buffer.size())) {
        stopAtLimit();
        return;
    }
    emit progress(m_buffer.size(), 0);
}

void HttpTransfer::onCurlFinished(int exitCode, int exitStatus)
{
    if (!m_busy || !m_process)
        return;
    const QString errorText = QString::fromUtf8(m_process->readAllStandardError()).trimmed();
    m_stallTimer.stop();
    if (!m_toFile)
        m_buffer += m_process->readAllStandardOutput();
    const bool tooLarge = (m_curlGuard && m_curlGuard->exceeded()) || m_limit.exceededBy(m_buffer.size())
                          || (exitStatus == QProcess::NormalExit && exitCode == DownloadLimit::curlFileTooLarge);
    if (m_cancelled)
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Cancelled.")));
    else if (tooLarge)
        stopAtLimit();
    else if (exitCode != 0 || exitStatus != QProcess::NormalExit)
        finish(false, errorText.isEmpty() ? transferText(QT_TRANSLATE_NOOP("HttpTransfer", "The download failed.")) : errorText);
    else
        finish(true, QString());
}

void HttpTransfer::onCurlError(int error)
{
    if (error != QProcess::FailedToStart || !m_busy)
        return;
    finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not start curl.")));
}

void HttpTransfer::onStallTick()
{
    if (!m_busy || !m_process)
        return;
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
    if (qint64(m_idleTicks) * stallCheckMs > qint64(m_stallSeconds) * 1000) {
        m_process->kill();
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "The connection stopped responding.")));
    }
}

void HttpTransfer::startQt(const QUrl &url)
{
    if (url.scheme().toLower() == QLatin1String("https") && !QSslSocket::supportsSsl()) {
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer",
                                                     "Secure connections are not available on this computer. "
                                                     "Install curl or the system's SSL libraries.")));
        return;
    }
    if (m_toFile) {
        m_file.setFileName(m_partPath);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not write the download.")));
            return;
        }
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_stallSeconds * 1000);
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(DownloadLimit::replyBuffer);
    connect(m_reply.data(), &QNetworkReply::metaDataChanged, this, &HttpTransfer::onReplyMetaData);
    connect(m_reply.data(), &QNetworkReply::downloadProgress, this, &HttpTransfer::onReplyProgress);
    connect(m_reply.data(), &QNetworkReply::readyRead, this, &HttpTransfer::onReplyReadyRead);
    connect(m_reply.data(), &QNetworkReply::finished, this, &HttpTransfer::onReplyFinished);
}

void HttpTransfer::onReplyMetaData()
{
    if (m_busy && m_reply && m_limit.exceededBy(m_reply.data(), m_received))
        stopAtLimit();
}

void HttpTransfer::onReplyProgress(qint64 received, qint64 total)
{
    if (!m_busy)
        return;
    emit progress(received, total > 0 ? total : m_expectedSize);
}

void HttpTransfer::onReplyReadyRead()
{
    if (!m_busy || !m_reply)
        return;
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    if (m_limit.exceededBy(m_reply.data(), m_received)) {
        stopAtLimit();
        return;
    }
    if (!m_toFile) {
        m_buffer += data;
        return;
    }
    if (m_file.write(data) != data.size())
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not write the download. Is the disk full?")));
}

void HttpTransfer::onReplyFinished()
{
    if (!m_busy || !m_reply)
        return;
    QNetworkReply *reply = m_reply.data();
    const QNetworkReply::NetworkError code = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray rest = reply->readAll();
    m_received += rest.size();
    const bool tooLarge = m_limit.exceededBy(m_received);
    bool shortWrite = false;
    if (!tooLarge && m_toFile)
        shortWrite = m_file.write(rest) != rest.size() || !m_file.flush();
    else if (!tooLarge)
        m_buffer += rest;
    reply->disconnect(this);
    reply->deleteLater();
    m_reply.clear();
    if (m_cancelled)
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Cancelled.")));
    else if (tooLarge)
        stopAtLimit();
    else if (code != QNetworkReply::NoError)
        finish(false, errorText);
    else if (shortWrite)
        finish(false, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not write the download. Is the disk full?")));
    else
        finish(true, QString());
}

void HttpTransfer::stopAtLimit()
{
    m_stoppedAtLimit = true;
    finish(false, m_limit.message());
}

void HttpTransfer::stopProcess()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(500);
    }
    m_process->deleteLater();
    m_process = nullptr;
    m_curlGuard = nullptr;
}

void HttpTransfer::finish(bool ok, const QString &error)
{
    if (!m_busy)
        return;
    m_busy = false;
    m_stallTimer.stop();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // Gone once it has ended, so that it is never destroyed running.
            connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), m_process,
                    &QObject::deleteLater);
            m_process->kill();
        } else {
            m_process->deleteLater();
        }
        m_process = nullptr;
        m_curlGuard = nullptr;
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply.clear();
    }
    if (m_file.isOpen())
        m_file.close();
    const QByteArray body = m_buffer;
    m_buffer.clear();

    if (!m_toFile) {
        if (ok)
            emit finishedBytes(true, body, QString());
        else
            emit finishedBytes(false, QByteArray(), error);
        return;
    }
    if (!ok) {
        QFile::remove(m_partPath);
        emit finishedFile(false, m_targetPath, error);
        return;
    }
    // curl writes no file at all for an empty body.
    if (!QFileInfo::exists(m_partPath)) {
        QFile empty(m_partPath);
        empty.open(QIODevice::WriteOnly);
    }
    // One rename replaces the old file, so a failure keeps it whole.
    if (std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        QFile::remove(m_partPath);
        emit finishedFile(false, m_targetPath, transferText(QT_TRANSLATE_NOOP("HttpTransfer", "Could not save the downloaded file.")));
        return;
    }
    emit finishedFile(true, m_targetPath, QString());
}
