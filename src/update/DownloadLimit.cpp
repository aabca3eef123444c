/*
 * Sets the byte bound for one body, tests a reply against it, and words it for curl and for the
 * reader.
 */
#include "update/DownloadLimit.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

DownloadLimit DownloadLimit::forFile(qint64 publishedSize, qint64 budget)
{
    return DownloadLimit(publishedSize > 0 ? publishedSize : budget);
}

// What has arrived is tested first; the announced length counts only when the header converts to a
// number.
bool DownloadLimit::exceededBy(const QNetworkReply *reply, qint64 received) const
{
    if (exceededBy(received))
        return true;
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && exceededBy(announced);
}

QStringList DownloadLimit::curlArguments() const
{
    return {QStringLiteral("--max-filesize"), QString::number(m_bytes)};
}

QString DownloadLimit::message() const
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // 16777216 bytes read "16 MB"; one byte more reads "16777217 bytes", since dividing would drop
    // the rest.
    const QString amount = m_bytes % mebibyte == 0
                               ? QCoreApplication::translate("DownloadLimit", "%1 MB").arg(m_bytes / mebibyte)
                               : QCoreApplication::translate("DownloadLimit", "%1 bytes").arg(m_bytes);
    return QCoreApplication::translate("DownloadLimit", "The server sent more than %1; the download was stopped.")
        .arg(amount);
}
