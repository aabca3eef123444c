// What the roads' own tests cannot reach of the one download class: a
// resumed part counts against the bound, a part kept for a resume survives
// a failure but never a refused body, and a local address that names no
// file is never opened.

#include "common/HttpsTestServer.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "update/BoundedDownload.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray archiveBody()
{
    QByteArray data;
    for (int i = 0; i < 200000; ++i)
        data.append(char('a' + (quint64(i) * 7919u) % 26u));
    return data;
}

BoundedDownload::Request curlRequest(const QUrl &url, const QString &part, qint64 bound)
{
    BoundedDownload::Request request;
    request.url = url;
    request.road = BoundedDownload::CurlRoad;
    request.bound = bound;
    request.curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"));
    request.curlOptions =
        QStringList{QStringLiteral("--fail"), QStringLiteral("--silent"), QStringLiteral("--show-error")};
    request.partPath = part;
    request.resume = true;
    request.keepPartOnFailure = true;
    return request;
}

// Opens the writing end of a named pipe as soon as anyone reads it, and
// closes it at once: a reader that opened the pipe is let go with an empty
// body instead of waiting for a writer for ever.
class PipeWriter
{
public:
    explicit PipeWriter(const QString &path)
        : m_thread([this, name = QFile::encodeName(path)] {
            while (!m_stop) {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_readerCame = true;
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~PipeWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    bool readerCame() const { return m_readerCame; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerCame{false};
    std::thread m_thread;
};

} // namespace

class TestBoundedDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resumeCountsWhatThePartHolds_data();
    void resumeCountsWhatThePartHolds();
    void failedTransferKeepsThePartOnlyWhenAsked_data();
    void failedTransferKeepsThePartOnlyWhenAsked();
    void localAddressOfNoFileIsNotOpened_data();
    void localAddressOfNoFileIsNotOpened();
    void statusOutside2xxIsNoBody_data();
    void statusOutside2xxIsNoBody();

private:
    HttpsTestServer m_server;
};

void TestBoundedDownload::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.trustTestCa();
    QVERIFY(m_server.addFile("archive.zip", archiveBody()));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty(), "curl is not installed");
}

void TestBoundedDownload::resumeCountsWhatThePartHolds_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("outcome");
    const qint64 whole = archiveBody().size();
    QTest::newRow("the whole archive") << whole << int(BoundedDownload::Completed);
    QTest::newRow("one byte short of it") << whole - 1 << int(BoundedDownload::TooLarge);
}

// The part holds the archive's first 50000 bytes: the rest is asked from
// there and appended, and the bound counts both.
void TestBoundedDownload::resumeCountsWhatThePartHolds()
{
    QFETCH(qint64, bound);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    const QString part = dir.filePath("archive.zip.partial");
    QVERIFY(TestSupport::writeFile(part, archiveBody().left(50000)));
    m_server.clearRequests();
    BoundedDownload download;
    QSignalSpy finished(&download, &BoundedDownload::finished);
    download.start(curlRequest(m_server.url("archive.zip"), part, bound));
    QVERIFY(finished.wait(60000));
    QCOMPARE(int(download.outcome()), outcome);
    QCOMPARE(download.held(), 50000);
    QCOMPARE(m_server.requests().first().range, QStringLiteral("bytes=50000-"));
    if (outcome == BoundedDownload::Completed) {
        QCOMPARE(TestSupport::readFile(part), archiveBody());
    } else {
        QCOMPARE(download.errorText(),
                 QStringLiteral("The server sent more than %1 bytes; the download was stopped.").arg(bound));
        // Refused: nothing of it is worth a resume, kept part or not.
        QVERIFY(!QFileInfo::exists(part));
    }
}

void TestBoundedDownload::failedTransferKeepsThePartOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept for a resume") << true;
    QTest::newRow("not kept") << false;
}

void TestBoundedDownload::failedTransferKeepsThePartOnlyWhenAsked()
{
    QFETCH(bool, keep);
    QTemporaryDir dir;
    const QString part = dir.filePath("archive.zip.part");
    BoundedDownload::Request request = curlRequest(m_server.url("drop/60000/archive.zip"), part, qint64(1) << 20);
    request.keepPartOnFailure = keep;
    request.targetPath = dir.filePath("archive.zip");
    QVERIFY(TestSupport::writeFile(request.targetPath, "earlier archive"));
    BoundedDownload download;
    QSignalSpy finished(&download, &BoundedDownload::finished);
    download.start(request);
    QVERIFY(finished.wait(60000));
    QCOMPARE(download.outcome(), BoundedDownload::Failed);
    QCOMPARE(download.curlExitCode(), 18);
    QCOMPARE(TestSupport::readFile(request.targetPath), QByteArray("earlier archive"));
    if (keep)
        QCOMPARE(TestSupport::readFile(part), archiveBody().left(60000));
    else
        QVERIFY(!QFileInfo::exists(part));
}

void TestBoundedDownload::localAddressOfNoFileIsNotOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("device") << "device";
    QTest::newRow("link to a named pipe") << "link";
}

// Qt's "file:" reply opens what the address names on this thread: a named
// pipe nobody writes would hold it for ever, a device gives what it gives.
// Neither is a download; what the address names is not opened at all.
void TestBoundedDownload::localAddressOfNoFileIsNotOpened()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString pipe = dir.filePath("release.zip");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QString named = pipe;
    if (kind == QLatin1String("device"))
        named = QStringLiteral("/dev/zero");
    if (kind == QLatin1String("link")) {
        named = dir.filePath("link.zip");
        QVERIFY(QFile::link(pipe, named));
    }
    const PipeWriter writer(pipe);
    BoundedDownload::Request request;
    request.url = QUrl::fromLocalFile(named);
    request.bound = qint64(1) << 20;
    request.partPath = dir.filePath("download.zip.part");
    request.targetPath = dir.filePath("download.zip");
    BoundedDownload download;
    QSignalSpy finished(&download, &BoundedDownload::finished);
    download.start(request);
    if (finished.isEmpty())
        QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(download.outcome(), BoundedDownload::Failed);
    QCOMPARE(download.errorText(), QStringLiteral("%1 is not a file.").arg(named));
    QVERIFY(!writer.readerCame());
    QVERIFY(!QFileInfo::exists(request.partPath));
    QVERIFY(!QFileInfo::exists(request.targetPath));
}

void TestBoundedDownload::statusOutside2xxIsNoBody_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");
    const QString curlTold = QStringLiteral("curl: (22) The requested URL returned error: %1");
    QTest::newRow("curl, a 404 announcing a terabyte") << int(BoundedDownload::CurlRoad) << "huge-404/archive.zip" << 404
                                                       << curlTold.arg(404);
    QTest::newRow("qt, a 404 announcing a terabyte") << int(BoundedDownload::QtRoad) << "huge-404/archive.zip" << 404
                                                     << "server replied: Not Found";
    QTest::newRow("curl, a redirect without an address") << int(BoundedDownload::CurlRoad) << "stuck-redirect/archive.zip"
                                                         << 300 << curlTold.arg(300);
    QTest::newRow("qt, a redirect without an address") << int(BoundedDownload::QtRoad) << "stuck-redirect/archive.zip"
                                                       << 300 << "server replied: Multiple Choices";
}

// The page of an error status is no download, whatever length it announces
// (curl measures that against its size limit before it looks at the
// status), and neither is the page of a redirect that names nowhere to go.
void TestBoundedDownload::statusOutside2xxIsNoBody()
{
    QFETCH(int, road);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, told);
    QTemporaryDir dir;
    QTemporaryDir temporary;
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    BoundedDownload::Request request = curlRequest(m_server.url(path), dir.filePath("archive.zip.part"), qint64(1) << 20);
    request.curlOptions << QStringLiteral("--location");
    request.road = BoundedDownload::Road(road);
    request.resume = false;
    request.keepPartOnFailure = false;
    request.targetPath = dir.filePath("archive.zip");
    QVERIFY(TestSupport::writeFile(request.targetPath, "earlier archive"));
    BoundedDownload download;
    QSignalSpy curlSaid(&download, &BoundedDownload::curlErrorOutput);
    QSignalSpy finished(&download, &BoundedDownload::finished);
    download.start(request);
    QVERIFY(finished.wait(30000));
    qputenv("TMPDIR", savedTemporary);
    QCOMPARE(download.outcome(), BoundedDownload::Failed);
    QCOMPARE(download.httpStatus(), status);
    if (road == BoundedDownload::CurlRoad) {
        QCOMPARE(download.curlExitCode(), 22);
        QCOMPARE(QString::fromLatin1(download.curlErrors()).trimmed(), told);
        // Those who follow curl's own lines read it last.
        QVERIFY(!curlSaid.isEmpty());
        QCOMPARE(QString::fromLatin1(curlSaid.last().first().toByteArray()).trimmed(), told);
    } else {
        QVERIFY2(download.errorText().endsWith(told), qPrintable(download.errorText()));
    }
    QCOMPARE(TestSupport::readFile(request.targetPath), QByteArray("earlier archive"));
    QVERIFY(!QFileInfo::exists(request.partPath));
    // The headers curl was asked to keep went with the transfer.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

INKVANE_TEST_MAIN(TestBoundedDownload)
#include "tst_boundeddownload.moc"
