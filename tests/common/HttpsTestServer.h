#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QProcess;

// A real HTTPS file server on 127.0.0.1 (python3's http.server behind TLS),
// with a certificate for IP 127.0.0.1 made per run by openssl and signed by a
// test CA of its own. trustTestCa() makes curl (CURL_CA_BUNDLE) and Qt (the
// process's default SSL configuration) trust that CA. Paths under "/silent/",
// "/nolength/", "/drop/", "/redirect-http/" and "/slow/" misbehave on purpose,
// "/generated/<N>/..." and "/generated-nolength/<N>/..." send N bytes made on
// the fly (with and without a Content-Length), "/gzip/<N>/..." N zero bytes
// gzip-compressed whatever the client asked, "/endless/..." zero bytes
// without end, "/paced/<B>/<file>" the file at B bytes a second, error
// statuses and ranges refused in several ways (the script lists them), and
// "Range: bytes=S-" is answered (see https_test_server.py); every request is
// recorded.
class HttpsTestServer
{
public:
    struct Request
    {
        QString path;
        QString userAgent;
        // The Range header, empty when the request had none.
        QString range;
        // The Accept-Encoding header, empty when the request had none.
        QString acceptEncoding;
    };

    HttpsTestServer();
    ~HttpsTestServer();

    // Makes the certificates and starts the server; false with errorString().
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // Trusts the test CA in this process and in the curl it starts.
    void trustTestCa() const;

    quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>", without a trailing "/".
    QString baseUrl() const;
    QUrl url(const QString &path) const;
    // A body of `bytes` made by the server, announced or not.
    QUrl generatedUrl(qint64 bytes, bool announced, const QString &name = QStringLiteral("body.bin")) const;
    // `bytes` zero bytes as a gzip body ("Content-Encoding: gzip"), 1 GiB in
    // about 1 MB.
    QUrl gzipUrl(qint64 bytes, const QString &name = QStringLiteral("body.bin")) const;
    // Zero bytes until the client goes, without a Content-Length.
    QUrl endlessUrl(const QString &name = QStringLiteral("body.bin")) const;
    // A served file at `bytesPerSecond`.
    QUrl pacedUrl(const QString &path, int bytesPerSecond) const;

    // Files served, at a path relative to the server's root.
    QString rootPath() const;
    bool addFile(const QString &path, const QByteArray &data) const;
    void removeFile(const QString &path) const;

    QList<Request> requests() const;
    void clearRequests() const;

private:
    bool makeCertificates();
    bool runOpenssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    QString m_error;
};
