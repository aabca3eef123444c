/*
 * Runs a python3 HTTPS server as a child process and builds the URLs that select its behaviours.
 * start() makes a CA and a server certificate in the temporary folder, launches the script and
 * learns the port from its first output line, so URLs are usable only after it. The folder is the
 * link between both sides: the server gets its root, certificate, key and log path there, and
 * requests() parses that log.
 */
#include "common/HttpsTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStringList>

HttpsTestServer::HttpsTestServer() = default;

HttpsTestServer::~HttpsTestServer()
{
    stop();
}

// Runs in the temporary folder, so the certificate steps can pass bare file names and find each
// other's output.
bool HttpsTestServer::runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    // The wait also fails when openssl cannot be started or takes over a minute, hence both the
    // process error and its stderr in the message.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2%3")
                      .arg(arguments.join(QLatin1Char(' ')), openssl.errorString(),
                           QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

bool HttpsTestServer::makeCertificates()
{
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("basicConstraints=CA:FALSE\n"
                            "keyUsage=critical,digitalSignature,keyEncipherment\n"
                            "extendedKeyUsage=serverAuth\n"
                            "subjectAltName=IP:127.0.0.1\n")
               <= 0) {
        m_error = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    // Flushes the extensions to disk before openssl reads them.
    extensions.close();
    // With -nodes the keys are stored unencrypted, so openssl asks for no passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the self-signed CA first, then the server's key and request, then the
    // CA's signature on that request. The chain stops at the first failure, whose message stays in
    // m_error.
    return runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=Inkvane Test CA"),
                                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && runOpenssl(QStringList{QStringLiteral("req")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
        && runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                       QStringLiteral("server.ext")});
}

bool HttpsTestServer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Looked up beforehand, so that a missing tool is named plainly instead of showing up as a
    // failed process.
    for (const char *tool : {"python3", "openssl"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            m_error = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
            return false;
        }
    }
    if (!makeCertificates())
        return false;
    QDir().mkpath(rootPath());

    m_server = std::make_unique<QProcess>();
    // Keeps stderr out of the port line and available for the error message below.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral("python3"),
                    {QStringLiteral(INKVANE_HTTPS_SERVER_SCRIPT), QStringLiteral("--root"), rootPath(),
                     QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("server.pem")), QStringLiteral("--key"),
                     m_dir.filePath(QStringLiteral("server.key")), QStringLiteral("--log"),
                     m_dir.filePath(QStringLiteral("requests.log"))});
    if (!m_server->waitForStarted(60000)) {
        m_error = QStringLiteral("python3 did not start: %1").arg(m_server->errorString());
        return false;
    }
    QByteArray line;
    // The line may arrive in pieces. Reading ends at a line break, or when the server exits or
    // stays quiet for 60 seconds.
    while (!line.contains('\n') && m_server->waitForReadyRead(60000))
        line += m_server->readAllStandardOutput();
    if (!line.startsWith("PORT ")) {
        m_error = QStringLiteral("the test server did not start: %1")
                      .arg(QString::fromLocal8Bit(m_server->readAllStandardError()));
        stop();
        return false;
    }
    // "PORT 40123" gives 40123. Text that is no number gives 0, which counts as a failed start.
    m_port = quint16(line.mid(5).trimmed().toUInt());
    return m_port != 0;
}

void HttpsTestServer::stop()
{
    // Makes repeated calls harmless, as when the destructor follows an explicit stop().
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        m_server->closeWriteChannel();
        // A server still running three seconds after its input was closed is killed, then waited
        // for again.
        if (!m_server->waitForFinished(3000)) {
            m_server->kill();
            m_server->waitForFinished(3000);
        }
    }
    // Only the process goes; the folder and its log stay, so requests() can still be read
    // afterwards.
    m_server.reset();
}

// Call it after start(), which creates ca.pem. Both settings are process-wide and are not undone
// when this object goes.
void HttpsTestServer::trustTestCa() const
{
    const QString ca = m_dir.filePath(QStringLiteral("ca.pem"));
    qputenv("CURL_CA_BUNDLE", QFile::encodeName(ca));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Qt keeps its present authorities and gains the test CA, whereas CURL_CA_BUNDLE replaces
    // curl's default bundle.
    configuration.setCaCertificates(configuration.caCertificates() + QSslCertificate::fromPath(ca));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

QUrl HttpsTestServer::url(const QString &path) const
{
    // "a.bin" and "/a.bin" give the same URL.
    return QUrl(baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

QUrl HttpsTestServer::generatedUrl(qint64 bytes, bool announced, const QString &name) const
{
    // generatedUrl(1000, false) asks for "/generated-nolength/1000/body.bin". The name is filled
    // in last, so a "%1" inside it is left alone.
    return url(QStringLiteral("/%1/%2/%3")
                   .arg(announced ? QStringLiteral("generated") : QStringLiteral("generated-nolength"))
                   .arg(bytes)
                   .arg(name));
}

QUrl HttpsTestServer::gzipUrl(qint64 bytes, const QString &name) const
{
    return url(QStringLiteral("/gzip/%1/%2").arg(bytes).arg(name));
}

QUrl HttpsTestServer::endlessUrl(const QString &name) const
{
    return url(QStringLiteral("/endless/") + name);
}

QUrl HttpsTestServer::pacedUrl(const QString &path, int bytesPerSecond) const
{
    // The path goes in as given, without a leading slash: "a.bin" at 5000 becomes
    // "/paced/5000/a.bin".
    return url(QStringLiteral("/paced/%1/%2").arg(bytesPerSecond).arg(path));
}

QString HttpsTestServer::rootPath() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

bool HttpsTestServer::addFile(const QString &path, const QByteArray &data) const
{
    const QString full = rootPath() + QLatin1Char('/') + path;
    // Creates missing parent folders, so a path such as "sub/a.bin" works at once.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

void HttpsTestServer::removeFile(const QString &path) const
{
    QFile::remove(rootPath() + QLatin1Char('/') + path);
}

// Each log line holds path, user agent, Range and Accept-Encoding, separated by tabs. value()
// turns a missing field into an empty string, and a log that cannot be opened counts as no
// requests.
QList<HttpsTestServer::Request> HttpsTestServer::requests() const
{
    QList<Request> result;
    QFile log(m_dir.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        result.append({QString::fromUtf8(fields.value(0)), QString::fromUtf8(fields.value(1)),
                       QString::fromUtf8(fields.value(2)), QString::fromUtf8(fields.value(3))});
    }
    return result;
}

// Deletes the log, which requests() then reads as an empty list.
void HttpsTestServer::clearRequests() const
{
    QFile::remove(m_dir.filePath(QStringLiteral("requests.log")));
}
