#pragma once

#include <QString>
#include <QStringList>

class QNetworkReply;

// The most bytes one downloaded body may bring. A server that sends more is
// stopped, whatever length it announced or left out, so that neither the
// memory nor the disk holds what a peer asks for.
class DownloadLimit
{
public:
    // Bodies held in memory: version lists and release announcements.
    static constexpr qint64 fetchedBody = qint64(16) * 1024 * 1024;
    // A file whose size nothing published beforehand.
    static constexpr qint64 unannouncedFile = qint64(2) * 1024 * 1024 * 1024;
    // What Qt's network thread may hold for one reply before it stops
    // reading the socket: unbounded, a fast server fills the memory faster
    // than the GUI thread can write the body to disk.
    static constexpr qint64 replyBuffer = qint64(2) * 1024 * 1024;
    // curl's exit code for an announced length past "--max-filesize".
    static constexpr int curlFileTooLarge = 63;

    explicit DownloadLimit(qint64 bytes) : m_bytes(bytes) {}
    // The published size when there is one, else `budget`.
    static DownloadLimit forFile(qint64 publishedSize, qint64 budget = unannouncedFile);

    qint64 bytes() const { return m_bytes; }
    bool exceededBy(qint64 received) const { return received > m_bytes; }
    // The reply announces a longer body, or has already brought one.
    bool exceededBy(const QNetworkReply *reply, qint64 received) const;
    // "--max-filesize" and the limit: curl refuses an announced length past
    // it (exit code 63) but lets an unannounced body run on.
    QStringList curlArguments() const;
    // "The server sent more than 16 MB; the download was stopped."
    QString message() const;

private:
    qint64 m_bytes;
};
