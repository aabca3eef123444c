// What the roads' own tests cannot reach of the one download class: a
// resumed part counts against the bound, and a part kept for a resume
// survives a failure but never a refused body.

#include "common/HttpsTestServer.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "update/BoundedDownload.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    QVERIFY(finished.wait(30000));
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
    QVERIFY(finished.wait(30000));
    QCOMPARE(download.outcome(), BoundedDownload::Failed);
    QCOMPARE(download.curlExitCode(), 18);
    QCOMPARE(TestSupport::readFile(request.targetPath), QByteArray("earlier archive"));
    if (keep)
        QCOMPARE(TestSupport::readFile(part), archiveBody().left(60000));
    else
        QVERIFY(!QFileInfo::exists(part));
}

INKVANE_TEST_MAIN(TestBoundedDownload)
#include "tst_boundeddownload.moc"
