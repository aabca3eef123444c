#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class BoundedDownload;
class QNetworkAccessManager;

// One HTTPS GET at a time, into memory or into a file by way of a ".part"
// file, over the curl program or Qt's network access. Every started transfer
// ends with exactly one finished signal. A fetch stops past 16 MiB, a
// download past its expected size (or 2 GiB when that is not known); a
// compressed body is refused (BoundedDownload).
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    enum Backend { Automatic = 0, QtNetwork = 1, Curl = 2 };

    explicit HttpTransfer(QObject *parent = nullptr);
    ~HttpTransfer() override;

    Backend backend() const { return m_backend; }
    void setBackend(Backend backend) { m_backend = backend; }
    bool allowPlainHttp() const { return m_allowPlainHttp; }
    void setAllowPlainHttp(bool allow) { m_allowPlainHttp = allow; }
    int stallSeconds() const { return m_stallSeconds; }
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    bool isBusy() const { return m_busy; }
    // The last transfer ended on what the server sent, not on the
    // connection: a body past its bound ("The server sent more than ...; the
    // download was stopped.") or a compressed one.
    bool bodyRefused() const { return m_bodyRefused; }

    void fetch(const QUrl &url);
    void download(const QUrl &url, const QString &path, qint64 expectedSize);
    void cancel();

    // Whether a transfer of this address would run through curl.
    bool useCurl(const QUrl &url) const;
    static QString curlProgram();
    static QString userAgent();

signals:
    void progress(qint64 received, qint64 total);
    void finishedBytes(bool ok, const QByteArray &data, const QString &error);
    void finishedFile(bool ok, const QString &path, const QString &error);

private:
    QString checkUrl(const QUrl &url) const;
    void start(const QUrl &url);
    void onProgress(qint64 received, qint64 total);
    void onDownloadFinished();
    void onStallTick();
    void finish(bool ok, const QString &error);
    void dropDownload();

    Backend m_backend = Automatic;
    bool m_allowPlainHttp = false;
    int m_stallSeconds = 30;
    bool m_busy = false;
    bool m_cancelled = false;
    bool m_stalled = false;
    bool m_toFile = false;
    bool m_onCurl = false;
    QString m_targetPath;
    QString m_partPath;
    qint64 m_expectedSize = 0;
    bool m_bodyRefused = false;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<BoundedDownload> m_download;
    QTimer m_stallTimer;
    qint64 m_lastFileSize = 0;
    int m_idleTicks = 0;
};
