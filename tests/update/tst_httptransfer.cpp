/*
 * Runs HttpTransfer against a local HttpsTestServer, mostly once per backend: a curl child process
 * and Qt's own network classes. fetch() ends in finishedBytes and download() in finishedFile; both
 * carry success, then the body or the target path, then the error text, and the tests read them by
 * index 0, 1 and 2. Besides the signals, the tests look at the disk, where a failed download must
 * leave an old target as it was and no ".part" beside it. The server and its files serve the whole
 * run, while the folder and the request log start afresh for each row. Spies have to exist before
 * a transfer starts, since some calls report before they return.
 */
#include "common/BusyThread.h"
#include "common/ChildPeak.h"
#include "common/FileSizeWatch.h"
#include "common/HttpsTestServer.h"
#include "common/TestMain.h"

#include "update/HttpTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Milliseconds. An upper limit for slow machines: a wait ends as soon as the signal arrives.
constexpr int transferWait = 60000;

// Makes the same 300,000 letters on each call, so sender and checker need not share a copy. 7919
// leaves 15 when divided by 26, so the body starts a, p, e and repeats after 26 bytes; most lost
// or shifted pieces therefore show up in a comparison. The quint64 matters: the last product,
// 299,999 times 7919, is about 2.38 billion and would overflow a 32-bit int.
QByteArray bigBody()
{
    QByteArray data;
    for (int i = 0; i < 300000; ++i)
        data.append(char('a' + (quint64(i) * 7919u) % 26u));
    return data;
}

// A file that cannot be opened reads as empty. Comparing with a body that is not empty thus
// catches a missing file as well, but a test for an empty file has to ask QFileInfo whether it
// exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the state letter from Linux's /proc. The line looks like "123 (curl) S 1 ...", and the
// name in brackets may itself hold spaces or brackets, so the search goes for the last ')' and
// takes the character two places on. A process in state Z has ended and merely waits for its
// parent to collect it, so it counts as gone, as does one without a stat file.
bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = status.readAll();
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

// A body that the process would notice holding: ten times what either bound
// lets through.
constexpr qint64 hugeBody = qint64(1) << 30;
// 512 MiB, half of the 1 GiB body: a process that kept the whole body in memory would go past it,
// while buffers and the 16 MB a fetch may hold stay far below.
constexpr qint64 boundedGrowth = qint64(512) << 20;

} // namespace

// Lets the enum be a table column and be read back with QFETCH.
Q_DECLARE_METATYPE(HttpTransfer::Backend)

class TestHttpTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fetchAndDownload_data();
    void fetchAndDownload();
    void insecureAddressesEndInsideTheCall_data();
    void insecureAddressesEndInsideTheCall();
    void fileAddressTakesTheQtRoad();
    void redirectToHttpFails_data();
    void redirectToHttpFails();
    void curlFetchOf404GivesCurlsLine();
    void qtFetchOf404GivesTheReplyText();
    void silentServerStallsOnTheFourthIdleCheck();
    void cancelDuringDownload_data();
    void cancelDuringDownload();
    void callWhileBusyIsIgnored();
    void destroyingMidTransferEmitsNothingAndLeavesNoCurl();
    void droppedBodyLeavesTheOldTarget_data();
    void droppedBodyLeavesTheOldTarget();
    void downloadReplacesAnExistingTarget_data();
    void downloadReplacesAnExistingTarget();
    void targetThatIsAFolderStaysIntact();
    void qtProgressWithoutLengthUsesExpectedSize();
    void fetchStopsPastSixteenMebibytes_data();
    void fetchStopsPastSixteenMebibytes();
    void downloadStopsPastItsExpectedSize_data();
    void downloadStopsPastItsExpectedSize();
    void bodiesAtTheirBoundsComplete_data();
    void bodiesAtTheirBoundsComplete();
    void compressedBodyIsRefused_data();
    void compressedBodyIsRefused();
    void endlessBodyStopsWhileTheThreadIsBusy_data();
    void endlessBodyStopsWhileTheThreadIsBusy();
    void slowBodyCompletes_data();
    void slowBodyCompletes();
    void trickleSmallerThanCurlsBufferCompletes();
    void silentServerIsAStallOnBothRoads();
    void endlessErrorPageEndsWithItsStatus_data();
    void endlessErrorPageEndsWithItsStatus();

private:
    // Started once in initTestCase(). It logs requests until clearRequests(), so the exact request
    // counts in the tests depend on init() emptying the log.
    HttpsTestServer m_server;
    // Replaced in init(). Dropping the old QTemporaryDir deletes its folder with all that a
    // previous row left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHttpTransfer::initTestCase()
{
    // The version ends up in the user agent, which fetchAndDownload() expects to be
    // "Inkvane/6.0.0".
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.trustTestCa();
    QVERIFY(m_server.addFile("versions.json", "{\"schema\":1}"));
    QVERIFY(m_server.addFile("big.bin", bigBody()));
    QVERIFY(m_server.addFile("empty.bin", QByteArray()));
    QVERIFY(m_server.addFile("paced.bin", bigBody().left(200000)));
    // The curl rows cannot work without the program. Failing here stops the run with one clear
    // message instead of a failure in each of them.
    QVERIFY2(!HttpTransfer::curlProgram().isEmpty(), "curl is not installed");
}

void TestHttpTransfer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server.clearRequests();
}

// The two backend rows are shared: other _data slots call this one to run their test once per
// backend.
void TestHttpTransfer::fetchAndDownload_data()
{
    QTest::addColumn<HttpTransfer::Backend>("backend");
    QTest::newRow("curl") << HttpTransfer::Curl;
    QTest::newRow("qt") << HttpTransfer::QtNetwork;
}

void TestHttpTransfer::fetchAndDownload()
{
    QFETCH(HttpTransfer::Backend, backend);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QCOMPARE(transfer.useCurl(m_server.url("versions.json")), backend == HttpTransfer::Curl);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(m_server.url("versions.json"));
    // The call returns with the transfer still under way; the result comes through the event loop
    // that wait() runs.
    QVERIFY(transfer.isBusy());
    QVERIFY(bytes.wait(transferWait));
    QCOMPARE(bytes.count(), 1);
    // The error text is compared before the success flag, so a failing run prints the reason and
    // not just a false.
    QCOMPARE(bytes.at(0).at(2).toString(), QString());
    QVERIFY(bytes.at(0).at(0).toBool());
    QCOMPARE(bytes.at(0).at(1).toByteArray(), QByteArray("{\"schema\":1}"));

    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    QSignalSpy progress(&transfer, &HttpTransfer::progress);
    // Neither "sub" nor "dir" exists yet, so the download has to create the folders on the way to
    // its target.
    const QString target = m_dir->filePath("sub/dir/big.bin");
    // An expected size of 0 means that the size is not known, not that nothing may arrive: all
    // 300,000 bytes pass.
    transfer.download(m_server.url("big.bin"), target, 0);
    QVERIFY(file.wait(transferWait));
    QCOMPARE(file.count(), 1);
    QCOMPARE(file.at(0).at(2).toString(), QString());
    QCOMPARE(file.at(0).at(1).toString(), target);
    QVERIFY(file.at(0).at(0).toBool());
    QCOMPARE(readAll(target), bigBody());
    QVERIFY(!QFileInfo::exists(target + ".part"));
    QVERIFY(!transfer.isBusy());

    // An empty body is a success and has to leave a file of zero bytes, although no data ever
    // arrives to cause a write. The spy still holds the previous download at index 0, so this
    // result is at index 1.
    const QString emptyTarget = m_dir->filePath("empty.bin");
    transfer.download(m_server.url("empty.bin"), emptyTarget, 0);
    QVERIFY(file.wait(transferWait));
    QVERIFY2(file.at(1).at(0).toBool(), qPrintable(file.at(1).at(2).toString()));
    QVERIFY(QFileInfo(emptyTarget).isFile());
    QCOMPARE(QFileInfo(emptyTarget).size(), 0);

    const QList<HttpsTestServer::Request> seen = m_server.requests();
    // One request for each of the three transfers: no probe for the size beforehand and no repeat.
    QCOMPARE(seen.size(), 3);
    for (const HttpsTestServer::Request &request : seen) {
        QCOMPARE(request.userAgent, QStringLiteral("Inkvane/6.0.0"));
        // Qt would ask for gzip and inflate behind the byte count; curl is
        // never asked to.
        QCOMPARE(request.acceptEncoding, backend == HttpTransfer::QtNetwork ? QStringLiteral("identity") : QString());
    }
}

// The empty address gets a message of its own, as it is not valid at all, while the others are
// valid but not https.
void TestHttpTransfer::insecureAddressesEndInsideTheCall_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("message");
    const QString insecure = QStringLiteral("The address is not a secure (https) address.");
    QTest::newRow("ftp fetch") << "ftp://127.0.0.1/x" << false << insecure;
    QTest::newRow("ftp download") << "ftp://127.0.0.1/x" << true << insecure;
    QTest::newRow("http fetch") << "http://127.0.0.1/x" << false << insecure;
    QTest::newRow("http download") << "http://127.0.0.1/x" << true << insecure;
    QTest::newRow("empty") << "" << false << "The address is not valid.";
}

// A refused address is reported before fetch() or download() returns, so there is no wait here. A
// caller must be ready for the signal during the call and must connect beforehand.
void TestHttpTransfer::insecureAddressesEndInsideTheCall()
{
    QFETCH(QString, address);
    QFETCH(bool, toFile);
    QFETCH(QString, message);
    HttpTransfer transfer;
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    const QString target = m_dir->filePath("x");
    if (toFile)
        transfer.download(QUrl(address), target, 0);
    else
        transfer.fetch(QUrl(address));
    QVERIFY(!transfer.isBusy());
    QSignalSpy &spy = toFile ? file : bytes;
    QCOMPARE(spy.count(), 1);
    QVERIFY(!spy.at(0).at(0).toBool());
    QCOMPARE(spy.at(0).at(2).toString(), message);
    // Even a failed download names its target, so a listener can tell which file it was; a failed
    // fetch gives an empty body.
    if (toFile)
        QCOMPARE(spy.at(0).at(1).toString(), target);
    else
        QVERIFY(spy.at(0).at(1).toByteArray().isEmpty());
    // The signal of the other kind of call stays silent.
    QCOMPARE((toFile ? bytes : file).count(), 0);
}

// With the automatic choice the address decides: a local file goes through Qt even though curl is
// installed, and https goes to curl.
void TestHttpTransfer::fileAddressTakesTheQtRoad()
{
    HttpTransfer transfer;
    QCOMPARE(transfer.backend(), HttpTransfer::Automatic);
    const QString source = m_dir->filePath("local.txt");
    QFile local(source);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("local bytes");
    local.close();
    const QUrl url = QUrl::fromLocalFile(source);
    QVERIFY(!HttpTransfer::curlProgram().isEmpty());
    QVERIFY(!transfer.useCurl(url));
    QVERIFY(transfer.useCurl(m_server.url("versions.json")));

    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(url);
    // wait() only counts emissions that come after it starts. A local file may already be finished
    // by then, and waiting for a second signal would run into the time limit.
    QVERIFY(bytes.count() == 1 || bytes.wait(transferWait));
    QVERIFY(bytes.at(0).at(0).toBool());
    QCOMPARE(bytes.at(0).at(1).toByteArray(), QByteArray("local bytes"));
    QVERIFY(!transfer.findChild<QProcess *>());
}

void TestHttpTransfer::redirectToHttpFails_data()
{
    fetchAndDownload_data();
}

// A redirect from https to plain http has to end the transfer with an error text and without a
// body, on both backends.
void TestHttpTransfer::redirectToHttpFails()
{
    QFETCH(HttpTransfer::Backend, backend);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(m_server.url("redirect-http/versions.json"));
    QVERIFY(bytes.wait(transferWait));
    QVERIFY(!bytes.at(0).at(0).toBool());
    QVERIFY(bytes.at(0).at(1).toByteArray().isEmpty());
    QVERIFY(!bytes.at(0).at(2).toString().isEmpty());
    // The one request is that for the redirecting address; nothing further was asked of this
    // server.
    QCOMPARE(m_server.requests().size(), 1);
}

// curl's own message is passed on to the user. Exit code 22 is what curl gives for an HTTP error
// status when told to fail on one, so the page of the 404 is not taken for the body.
void TestHttpTransfer::curlFetchOf404GivesCurlsLine()
{
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::Curl);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(m_server.url("missing.json"));
    QVERIFY(bytes.wait(transferWait));
    QVERIFY(!bytes.at(0).at(0).toBool());
    QVERIFY(bytes.at(0).at(1).toByteArray().isEmpty());
    const QString error = bytes.at(0).at(2).toString();
    QVERIFY2(error.startsWith("curl: (22)") && error.contains("404"), qPrintable(error));
}

// Qt words the same failure with the reason phrase and not the number, which is why this test
// looks for other text than the curl one.
void TestHttpTransfer::qtFetchOf404GivesTheReplyText()
{
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::QtNetwork);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(m_server.url("missing.json"));
    QVERIFY(bytes.wait(transferWait));
    QVERIFY(!bytes.at(0).at(0).toBool());
    QVERIFY(bytes.at(0).at(1).toByteArray().isEmpty());
    QVERIFY2(bytes.at(0).at(2).toString().contains("Not Found"), qPrintable(bytes.at(0).at(2).toString()));
}

void TestHttpTransfer::silentServerStallsOnTheFourthIdleCheck()
{
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::Curl);
    // The stall time is cut to one second to keep the test short; the transfer still has to see
    // four checks without growth before it gives up.
    transfer.setStallSeconds(1);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    QSignalSpy progress(&transfer, &HttpTransfer::progress);
    const QString target = m_dir->filePath("stalled.bin");
    // The published size: a download stops past it.
    const qint64 expected = bigBody().size();
    transfer.download(m_server.url("silent/big.bin"), target, expected);
    QVERIFY(file.wait(transferWait));
    QCOMPARE(file.count(), 1);
    QVERIFY(!file.at(0).at(0).toBool());
    QCOMPARE(file.at(0).at(2).toString(), QStringLiteral("The connection stopped responding."));
    // Every check of a download reports the file's size once.
    QCOMPARE(progress.count(), 4);
    // The server sends no part of the body, so each tick reads 0 of 300,000, the total being the
    // size passed to download().
    for (const QList<QVariant> &tick : qAsConst(progress)) {
        QCOMPARE(tick.at(0).toLongLong(), 0);
        QCOMPARE(tick.at(1).toLongLong(), expected);
    }
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

void TestHttpTransfer::cancelDuringDownload_data()
{
    fetchAndDownload_data();
}

// Cancels from inside the transfer's own progress signal, the hardest place for it: cancel() then
// runs while the transfer is still in the middle of emitting. The end must nevertheless be
// reported once, with the target and the text "Cancelled.", and no file may remain.
void TestHttpTransfer::cancelDuringDownload()
{
    QFETCH(HttpTransfer::Backend, backend);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    const QString target = m_dir->filePath("cancelled.bin");
    connect(&transfer, &HttpTransfer::progress, &transfer, [&transfer](qint64 received) {
        // Waits for real data, so that the cancel hits a transfer that has something to clean up.
        if (received > 0)
            transfer.cancel();
    });
    transfer.download(m_server.url("slow/big.bin"), target, 0);
    QVERIFY(file.wait(transferWait));
    QCOMPARE(file.count(), 1);
    QCOMPARE(file.at(0).at(0).toBool(), false);
    QCOMPARE(file.at(0).at(1).toString(), target);
    QCOMPARE(file.at(0).at(2).toString(), QStringLiteral("Cancelled."));
    QVERIFY(!QFileInfo::exists(target + ".part"));
    QVERIFY(!QFileInfo::exists(target));

    // The object is reused; the cancelled transfer never reports again.
    transfer.disconnect(&transfer);
    // The progress handler was disconnected first; left in place, it could cancel this fetch as
    // soon as bytes arrived.
    transfer.fetch(m_server.url("versions.json"));
    QVERIFY(bytes.wait(transferWait));
    QVERIFY(bytes.at(0).at(0).toBool());
    QCOMPARE(file.count(), 1);
    QCOMPARE(bytes.count(), 1);
    transfer.cancel(); // idle: nothing
    // The total of two is one cancelled download and one good fetch. Cancelling an idle object
    // adds no signal.
    QCOMPARE(file.count() + bytes.count(), 2);
}

// While a transfer runs, further calls are dropped without a signal of their own, so a caller that
// needs an answer has to ask isBusy() first.
void TestHttpTransfer::callWhileBusyIsIgnored()
{
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::Curl);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    transfer.fetch(m_server.url("slow/big.bin"));
    transfer.fetch(QUrl("ftp://127.0.0.1/x"));
    transfer.download(m_server.url("big.bin"), m_dir->filePath("x"), 0);
    // The ftp address would normally be refused inside the call. No signal at this point shows
    // that the busy check comes before the address check.
    QCOMPARE(bytes.count() + file.count(), 0);
    QVERIFY(bytes.wait(transferWait));
    QCOMPARE(bytes.count(), 1);
    QCOMPARE(bytes.at(0).at(1).toByteArray(), bigBody());
    QCOMPARE(file.count(), 0);
    // The first body arrived whole, and the dropped download never reached the server.
    QCOMPARE(m_server.requests().size(), 1);
}

// Deleting the object mid-transfer has to end the curl process too, without reporting anything,
// since the owner may be going away as well.
void TestHttpTransfer::destroyingMidTransferEmitsNothingAndLeavesNoCurl()
{
    int finished = 0;
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->setBackend(HttpTransfer::Curl);
    connect(transfer.get(), &HttpTransfer::finishedFile, this, [&finished] { ++finished; });
    QSignalSpy progress(transfer.get(), &HttpTransfer::progress);
    const QString target = m_dir->filePath("destroyed.bin");
    transfer->download(m_server.url("silent/big.bin"), target, 0);
    // The first tick shows that the transfer is under way, so the process can be looked up. The
    // silent server keeps it from finishing in the meantime.
    QVERIFY(progress.wait(transferWait));
    QProcess *curl = transfer->findChild<QProcess *>();
    QVERIFY(curl);
    // The process id has to be read now: the QProcess is a child of the transfer and goes with it.
    const qint64 pid = curl->processId();
    QVERIFY(pid > 0);
    QVERIFY(processAlive(pid));
    transfer.reset();
    // The process may need a moment to end, so its state is polled instead of checked once.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 60000);
    // Delivers what is still queued, so that a late signal would be counted before the check
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(finished, 0);
    QVERIFY(!QFileInfo::exists(target));
}

void TestHttpTransfer::droppedBodyLeavesTheOldTarget_data()
{
    fetchAndDownload_data();
}

// A download that breaks off must not touch the file already at the target: the new body may take
// its place only when it is complete.
void TestHttpTransfer::droppedBodyLeavesTheOldTarget()
{
    QFETCH(HttpTransfer::Backend, backend);
    const QString target = m_dir->filePath("big.bin");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous version");
    old.close();
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    transfer.download(m_server.url("drop/big.bin"), target, 0);
    QVERIFY(file.wait(transferWait));
    QVERIFY(!file.at(0).at(0).toBool());
    QVERIFY(!file.at(0).at(2).toString().isEmpty());
    QCOMPARE(readAll(target), QByteArray("previous version"));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

void TestHttpTransfer::downloadReplacesAnExistingTarget_data()
{
    fetchAndDownload_data();
}

void TestHttpTransfer::downloadReplacesAnExistingTarget()
{
    QFETCH(HttpTransfer::Backend, backend);
    const QString target = m_dir->filePath("big.bin");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous version");
    old.close();
    // Stale leftovers in the ".part" must not be continued or appended to. Had they survived, the
    // target would not equal the new body byte for byte.
    QFile stale(target + ".part");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left by an earlier run, longer than the new file will ever be at its start");
    stale.close();
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    transfer.download(m_server.url("big.bin"), target, 0);
    QVERIFY(file.wait(transferWait));
    QVERIFY2(file.at(0).at(0).toBool(), qPrintable(file.at(0).at(2).toString()));
    QCOMPARE(readAll(target), bigBody());
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

// The target path is a folder with a file in it, so no download can take its place. The transfer
// has to report that it could not save, remove its ".part" and leave the folder alone instead of
// clearing it out of the way.
void TestHttpTransfer::targetThatIsAFolderStaysIntact()
{
    const QString target = m_dir->filePath("big.bin");
    QVERIFY(QDir().mkpath(target));
    QFile inside(target + "/keep.txt");
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("keep");
    inside.close();
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::QtNetwork);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    transfer.download(m_server.url("big.bin"), target, 0);
    QVERIFY(file.wait(transferWait));
    QVERIFY(!file.at(0).at(0).toBool());
    QCOMPARE(file.at(0).at(2).toString(), QStringLiteral("Could not save the downloaded file."));
    QCOMPARE(readAll(target + "/keep.txt"), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

// Without a length header Qt gives the total as -1, and the expected size has to stand in for it.
// 424242 differs from the real 300,000, which shows where the number came from, and is larger, so
// the size bound does not stop the body.
void TestHttpTransfer::qtProgressWithoutLengthUsesExpectedSize()
{
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::QtNetwork);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    QSignalSpy progress(&transfer, &HttpTransfer::progress);
    const QString target = m_dir->filePath("nolength.bin");
    transfer.download(m_server.url("nolength/big.bin"), target, 424242);
    QVERIFY(file.wait(transferWait));
    QVERIFY2(file.at(0).at(0).toBool(), qPrintable(file.at(0).at(2).toString()));
    QVERIFY(!progress.isEmpty());
    // Qt itself gives the total once the body has ended.
    QCOMPARE(progress.first().at(1).toLongLong(), 424242);
    // A listener that works out a percentage can divide by the total: it is above zero in each
    // tick of this download.
    for (const QList<QVariant> &tick : qAsConst(progress))
        QVERIFY(tick.at(1).toLongLong() > 0);
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(bigBody().size()));
    QCOMPARE(readAll(target), bigBody());
}

// A bound has to hold in two cases: when the server states a length, which can be refused early,
// and when it does not, so that only counting the bytes as they come shows the excess.
void addBoundRows()
{
    QTest::addColumn<HttpTransfer::Backend>("backend");
    QTest::addColumn<bool>("announced");
    QTest::newRow("curl, announced length") << HttpTransfer::Curl << true;
    QTest::newRow("curl, no length") << HttpTransfer::Curl << false;
    QTest::newRow("qt, announced length") << HttpTransfer::QtNetwork << true;
    QTest::newRow("qt, no length") << HttpTransfer::QtNetwork << false;
}

void TestHttpTransfer::fetchStopsPastSixteenMebibytes_data()
{
    addBoundRows();
}

void TestHttpTransfer::fetchStopsPastSixteenMebibytes()
{
    QFETCH(HttpTransfer::Backend, backend);
    QFETCH(bool, announced);
    // Peak memory does not shrink again, so the value from before is subtracted to leave just what
    // this transfer added.
    const qint64 peakBefore = ChildPeak::peakResidentBytes();
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    transfer.fetch(m_server.generatedUrl(hugeBody, announced, "versions.json"));
    QVERIFY(bytes.wait(60000));
    QCOMPARE(bytes.count(), 1);
    QVERIFY(!bytes.at(0).at(0).toBool());
    QVERIFY(bytes.at(0).at(1).toByteArray().isEmpty());
    QCOMPARE(bytes.at(0).at(2).toString(), QStringLiteral("The server sent more than 16 MB; the download was stopped."));
    // This flag tells a body that was turned away from other failures; an HTTP error, for one,
    // leaves it false.
    QVERIFY(transfer.bodyRefused());
    QVERIFY(!transfer.isBusy());
    const qint64 growth = ChildPeak::peakResidentBytes() - peakBefore;
    QVERIFY2(growth < boundedGrowth, qPrintable(QString::number(growth)));

    // The transfer is fit for the next body.
    transfer.fetch(m_server.url("versions.json"));
    QVERIFY(bytes.wait(transferWait));
    QVERIFY2(bytes.at(1).at(0).toBool(), qPrintable(bytes.at(1).at(2).toString()));
    // Starting a new transfer clears the refusal of the last one.
    QVERIFY(!transfer.bodyRefused());
}

void TestHttpTransfer::downloadStopsPastItsExpectedSize_data()
{
    addBoundRows();
}

// The expected size is also the limit: of the 1 GiB offered no more than 100,000 bytes may count.
// As with other failures, the old target stays and the ".part" goes.
void TestHttpTransfer::downloadStopsPastItsExpectedSize()
{
    QFETCH(HttpTransfer::Backend, backend);
    QFETCH(bool, announced);
    const QString target = m_dir->filePath("release.zip");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous version");
    old.close();
    const qint64 peakBefore = ChildPeak::peakResidentBytes();
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    transfer.download(m_server.generatedUrl(hugeBody, announced, "release.zip"), target, 100000);
    QVERIFY(file.wait(60000));
    QCOMPARE(file.count(), 1);
    QVERIFY(!file.at(0).at(0).toBool());
    QCOMPARE(file.at(0).at(1).toString(), target);
    // A limit that is not a whole number of MB is told in bytes; 1,048,576 and 16,777,216 come out
    // as "1 MB" and "16 MB" in the other tests.
    QCOMPARE(file.at(0).at(2).toString(),
             QStringLiteral("The server sent more than 100000 bytes; the download was stopped."));
    QVERIFY(transfer.bodyRefused());
    QCOMPARE(readAll(target), QByteArray("previous version"));
    QVERIFY(!QFileInfo::exists(target + ".part"));
    const qint64 growth = ChildPeak::peakResidentBytes() - peakBefore;
    QVERIFY2(growth < boundedGrowth, qPrintable(QString::number(growth)));
}

void TestHttpTransfer::bodiesAtTheirBoundsComplete_data()
{
    fetchAndDownload_data();
}

// A body of exactly the expected size passes, and a fetch just under the
// bound too: only what runs past a bound is stopped.
void TestHttpTransfer::bodiesAtTheirBoundsComplete()
{
    QFETCH(HttpTransfer::Backend, backend);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    const QString target = m_dir->filePath("exact.bin");
    // No length is announced, so the transfer has to count for itself, and a check that stops at
    // the limit instead of past it would fail here.
    transfer.download(m_server.generatedUrl(100000, false, "exact.bin"), target, 100000);
    QVERIFY(file.wait(transferWait));
    QVERIFY2(file.at(0).at(0).toBool(), qPrintable(file.at(0).at(2).toString()));
    QCOMPARE(QFileInfo(target).size(), 100000);

    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    // The 16 MB of the message are 16,777,216 bytes, not 16 million, and a fetch of exactly that
    // many still comes through whole.
    transfer.fetch(m_server.generatedUrl(16 * 1024 * 1024, false, "versions.json"));
    QVERIFY(bytes.wait(60000));
    QVERIFY2(bytes.at(0).at(0).toBool(), qPrintable(bytes.at(0).at(2).toString()));
    QCOMPARE(bytes.at(0).at(1).toByteArray().size(), 16 * 1024 * 1024);
}

void TestHttpTransfer::compressedBodyIsRefused_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("fetch") << false;
    QTest::newRow("download") << true;
}

// 1 GiB of zeros in about 1 MB with "Content-Encoding: gzip", sent whatever
// was asked: nothing inflates it, and the compressed form is refused.
void TestHttpTransfer::compressedBodyIsRefused()
{
    QFETCH(bool, toFile);
    // 64 MiB is a sixteenth of the inflated 1 GiB, so a process that held the zeros could not stay
    // within it.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::QtNetwork);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    const QString target = m_dir->filePath("release.zip");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous version");
    old.close();
    const QUrl address = m_server.gzipUrl(qint64(1) << 30, "release.zip");
    // About 1 MB is far below the 16 MB a fetch may take, and the download names no size, so the
    // failure has to come from the encoding and not from a length.
    if (toFile)
        transfer.download(address, target, 0);
    else
        transfer.fetch(address);
    QSignalSpy &finished = toFile ? file : bytes;
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(2).toString(),
             QStringLiteral("The server sent the download in a compressed form, which Inkvane does not accept."));
    QVERIFY(transfer.bodyRefused());
    QCOMPARE(readAll(target), QByteArray("previous version"));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

void TestHttpTransfer::endlessBodyStopsWhileTheThreadIsBusy_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("fetch") << false << "The server sent more than 16 MB; the download was stopped.";
    QTest::newRow("download") << true << "The server sent more than 1 MB; the download was stopped.";
}

// curl writes to a pipe that this thread reads: while the thread is busy
// curl waits, so neither the memory nor the ".part" runs past the bound.
void TestHttpTransfer::endlessBodyStopsWhileTheThreadIsBusy()
{
    QFETCH(bool, toFile);
    QFETCH(QString, message);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    constexpr qint64 bound = qint64(1) << 20;
    const QString target = m_dir->filePath("release.zip");
    // Set up before the transfer so that it can follow the ".part" from its first byte; afterwards
    // the file is gone and its size could no longer be read.
    const FileSizeWatch part(target + ".part");
    HttpTransfer transfer;
    transfer.setBackend(HttpTransfer::Curl);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    if (toFile)
        transfer.download(m_server.endlessUrl("release.zip"), target, bound);
    else
        transfer.fetch(m_server.endlessUrl("versions.json"));
    // curl is under way and the body is coming while nothing reads it.
    keepThreadBusy(2000);
    QSignalSpy &finished = toFile ? file : bytes;
    // Covers a result that arrived before the wait began, which wait() alone would miss.
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(2).toString(), message);
    QVERIFY(transfer.bodyRefused());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + ".part"));
    // Not one byte over 1 MiB may reach the disk, not even for a moment before the file is
    // removed.
    if (toFile)
        QVERIFY2(part.largest() <= bound, qPrintable(QString::number(part.largest())));
}

void TestHttpTransfer::slowBodyCompletes_data()
{
    fetchAndDownload_data();
}

// 200 KB at 20 KB a second outlasts the stall time many times over: a
// download whose file keeps growing is never stopped.
void TestHttpTransfer::slowBodyCompletes()
{
    QFETCH(HttpTransfer::Backend, backend);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    transfer.setStallSeconds(1);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    const QString target = m_dir->filePath("paced.bin");
    // 200,000 bytes at 20,000 a second take 10 s against a stall time of 1 s. The expected size
    // equals the body, which is allowed: the limit is crossed only beyond it.
    transfer.download(m_server.pacedUrl("paced.bin", 20000), target, 200000);
    QVERIFY(file.wait(60000));
    QVERIFY2(file.at(0).at(0).toBool(), qPrintable(file.at(0).at(2).toString()));
    QCOMPARE(readAll(target), bigBody().left(200000));
}

// 400 bytes at 20 a second take 20 s, four times the stall rule, in pieces
// of two bytes: far less than curl would hold back in its output buffer, so
// that only bytes counted as curl receives them show the download growing.
void TestHttpTransfer::trickleSmallerThanCurlsBufferCompletes()
{
    const QByteArray body = bigBody().left(400);
    QVERIFY(m_server.addFile("trickle.bin", body));
    const QUrl address = m_server.pacedUrl("trickle.bin", 20);
    // Three ways of receiving are covered: curl into a file, curl into memory and Qt into a file.
    // Each needs its own object, as one HttpTransfer runs one transfer at a time.
    HttpTransfer curlFile;
    HttpTransfer curlMemory;
    HttpTransfer qtFile;
    curlFile.setBackend(HttpTransfer::Curl);
    curlMemory.setBackend(HttpTransfer::Curl);
    qtFile.setBackend(HttpTransfer::QtNetwork);
    for (HttpTransfer *transfer : {&curlFile, &curlMemory, &qtFile})
        transfer->setStallSeconds(5);
    QSignalSpy curlFileDone(&curlFile, &HttpTransfer::finishedFile);
    QSignalSpy curlMemoryDone(&curlMemory, &HttpTransfer::finishedBytes);
    QSignalSpy qtFileDone(&qtFile, &HttpTransfer::finishedFile);
    // At once: the three take the time of one.
    curlFile.download(address, m_dir->filePath("curl.bin"), 400);
    curlMemory.fetch(address);
    qtFile.download(address, m_dir->filePath("qt.bin"), 400);
    // The three may end in any order, so their counts are polled together. Waiting for one spy
    // after another would miss a signal that had already come.
    QTRY_VERIFY_WITH_TIMEOUT(curlFileDone.count() == 1 && curlMemoryDone.count() == 1 && qtFileDone.count() == 1,
                             120000);
    QVERIFY2(curlFileDone.at(0).at(0).toBool(), qPrintable(curlFileDone.at(0).at(2).toString()));
    QVERIFY2(curlMemoryDone.at(0).at(0).toBool(), qPrintable(curlMemoryDone.at(0).at(2).toString()));
    QVERIFY2(qtFileDone.at(0).at(0).toBool(), qPrintable(qtFileDone.at(0).at(2).toString()));
    QCOMPARE(readAll(m_dir->filePath("curl.bin")), body);
    QCOMPARE(curlMemoryDone.at(0).at(1).toByteArray(), body);
    QCOMPARE(readAll(m_dir->filePath("qt.bin")), body);
}

// Headers, then nothing for a minute: past the stall rule both roads tell
// the same, and neither says the user cancelled.
void TestHttpTransfer::silentServerIsAStallOnBothRoads()
{
    // Two objects run side by side, so the test takes one stall period and not two.
    HttpTransfer curl;
    HttpTransfer qt;
    curl.setBackend(HttpTransfer::Curl);
    qt.setBackend(HttpTransfer::QtNetwork);
    QSignalSpy curlDone(&curl, &HttpTransfer::finishedFile);
    QSignalSpy qtDone(&qt, &HttpTransfer::finishedFile);
    for (HttpTransfer *transfer : {&curl, &qt})
        transfer->setStallSeconds(5);
    curl.download(m_server.url("silent/big.bin"), m_dir->filePath("curl.bin"), 0);
    qt.download(m_server.url("silent/big.bin"), m_dir->filePath("qt.bin"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(curlDone.count() == 1 && qtDone.count() == 1, 60000);
    for (const QSignalSpy *done : {&curlDone, &qtDone}) {
        QVERIFY(!done->at(0).at(0).toBool());
        QCOMPARE(done->at(0).at(2).toString(), QStringLiteral("The connection stopped responding."));
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath("qt.bin.part")));
}

// The expected text differs by backend: curl names the status number, Qt the reason phrase.
void TestHttpTransfer::endlessErrorPageEndsWithItsStatus_data()
{
    QTest::addColumn<HttpTransfer::Backend>("backend");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("told");
    QTest::newRow("curl fetch") << HttpTransfer::Curl << false << "404";
    QTest::newRow("curl download") << HttpTransfer::Curl << true << "404";
    QTest::newRow("qt fetch") << HttpTransfer::QtNetwork << false << "server replied: Not Found";
    QTest::newRow("qt download") << HttpTransfer::QtNetwork << true << "server replied: Not Found";
}

// A 404 page without end: the status is what went wrong, not the page's
// length, and nothing of the page is kept.
void TestHttpTransfer::endlessErrorPageEndsWithItsStatus()
{
    QFETCH(HttpTransfer::Backend, backend);
    QFETCH(bool, toFile);
    QFETCH(QString, told);
    HttpTransfer transfer;
    transfer.setBackend(backend);
    QSignalSpy bytes(&transfer, &HttpTransfer::finishedBytes);
    QSignalSpy file(&transfer, &HttpTransfer::finishedFile);
    const QUrl address = m_server.url("endless-404/versions.json");
    const QString target = m_dir->filePath("page.bin");
    if (toFile)
        transfer.download(address, target, 0);
    else
        transfer.fetch(address);
    // Picks the signal that belongs to the call made above, so that the same checks serve fetch
    // and download.
    QSignalSpy &done = toFile ? file : bytes;
    QVERIFY(done.wait(60000));
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(0).toBool());
    const QString error = done.at(0).at(2).toString();
    QVERIFY2(error.contains(told), qPrintable(error));
    // The page would run past any limit if it were read on, yet the failure must not count as a
    // refused body: a caller asking bodyRefused() would otherwise take a missing file for an
    // oversized one.
    QVERIFY(!transfer.bodyRefused());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

INKVANE_TEST_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
