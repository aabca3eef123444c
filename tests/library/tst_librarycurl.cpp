#include "common/BusyThread.h"
#include "common/ChildPeak.h"
#include "common/EventLoopWait.h"
#include "common/FileSizeWatch.h"
#include "common/HttpsTestServer.h"
#include "common/PathWithoutCurl.h"
#include "common/TestMain.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "library/LibraryController.h"
#include "library/LibraryPanel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

void writeEntry(const QString &path, double side)
{
    HV_QGraphicsScene scene;
    FileController writer(nullptr, nullptr);
    writer.setCurrentDocument(&scene, QString());
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    item->setEndPoint(QPointF(side, side));
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    addToScene(scene, {item});
    scene.selectItems({item});
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    QVERIFY2(writer.writeLegacyLibrarySelection(path, &error), qPrintable(error));
}

// Three entries and some incompressible padding, so that a body cut short
// is cut inside the archive.
bool makeArchive(const QString &folder, const QString &archive)
{
    QDir().mkpath(folder);
    for (int i = 0; i < 3; ++i)
        writeEntry(QDir(folder).filePath(QStringLiteral("Entry%1.ivl").arg(i)), 10 + i);
    QFile padding(QDir(folder).filePath(QStringLiteral("padding.bin")));
    if (!padding.open(QIODevice::WriteOnly))
        return false;
    QByteArray noise(200000, '\0');
    quint32 state = 12345;
    for (char &byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    padding.write(noise);
    padding.close();
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"), archive,
                                      QStringLiteral("Entry0.ivl"), QStringLiteral("Entry1.ivl"),
                                      QStringLiteral("Entry2.ivl"), QStringLiteral("padding.bin")});
    return zip.waitForFinished(30000) && zip.exitCode() == 0;
}

// QDir::tempPath() pointed at a folder of its own while this lives.
class PrivateTemporaryFolder
{
public:
    PrivateTemporaryFolder() : m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
    }
    ~PrivateTemporaryFolder()
    {
        if (m_saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_saved);
    }
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    // The first thing left in the folder; empty when there is none.
    QString left() const
    {
        QDirIterator walk(m_folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        return walk.hasNext() ? walk.next() : QString();
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_saved;
};

// The library tab with its controller, for a download of the designs.
struct LibraryRig
{
    LibraryPanel panel;
    FileController files{nullptr, nullptr};
    LibraryController controller{&files, &panel};

    // Starts the download; `whileStarting` runs before the event loop does.
    bool download(int timeoutMs, const std::function<void()> &whileStarting = {})
    {
        panel.actionButton()->click();
        if (panel.state() != LibraryPanel::Busy)
            return false;
        if (whileStarting)
            whileStarting();
        return waitUntil([this] { return controller.downloadingCollection() == -1; }, timeoutMs);
    }
};

} // namespace

class TestLibraryCurl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstDownloadInstalls();
    void droppedConnectionResumes();
    void addressChangeDiscardsThePartialFile();
    void resumeTheServerCannotServeStartsAgainWhole_data();
    void resumeTheServerCannotServeStartsAgainWhole();
    void failureAfterStartingAgainPromisesNoResume();
    void silentServerIsAStallOnQtsRoad();
    void cancelDuringTheWaitStartsNoCurl();
    void archivePastTheBudgetIsStopped_data();
    void archivePastTheBudgetIsStopped();
    void compressedArchiveIsRefused();
    void largeFileAddressIsReadInPieces();

private:
    HttpsTestServer m_server;
    QTemporaryDir *m_root = nullptr;
};

void TestLibraryCurl::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.trustTestCa();
    QVERIFY(makeArchive(QDir(m_server.rootPath()).filePath(QStringLiteral("source")),
                        QDir(m_server.rootPath()).filePath(QStringLiteral("library.zip"))));
}

void TestLibraryCurl::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    qputenv("INKVANE_LIBRARY_TEST_ROOT", m_root->path().toUtf8());
}

void TestLibraryCurl::cleanup()
{
    qunsetenv("INKVANE_LIBRARY_TEST_DESIGNS_URL");
    delete m_root;
    m_root = nullptr;
}

void TestLibraryCurl::firstDownloadInstalls()
{
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", m_server.url(QStringLiteral("/library.zip")).toString().toUtf8());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    panel.actionButton()->click();
    QCOMPARE(panel.state(), int(LibraryPanel::Busy));
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 60000);
    QVERIFY2(controller.lastError(0).isEmpty(), qPrintable(controller.lastError(0)));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated: 3 file(s)."));
    QCOMPARE(panel.cardList()->count(), 3);
    // The partial file and its companions are gone after the install.
    QVERIFY(QDir(LibraryController::cacheFolder()).entryList({QStringLiteral("download_*")}).isEmpty());
}

void TestLibraryCurl::droppedConnectionResumes()
{
    const int before = m_server.requests().size();
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", m_server.url(QStringLiteral("/drop/60000/library.zip")).toString().toUtf8());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QStringList details;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &panel, [&] {
        const QString text = panel.stateDetail()->text();
        if (details.isEmpty() || details.last() != text)
            details << text;
    });
    watch.start(5);
    QSignalSpy notices(&controller, &LibraryController::notice);
    panel.actionButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 60000);
    watch.stop();
    QVERIFY2(controller.lastError(0).isEmpty(), qPrintable(controller.lastError(0)));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated: 3 file(s)."));
    QVERIFY2(details.contains(QStringLiteral("Connection interrupted. Retrying...")), qPrintable(details.join('|')));
    QVERIFY2(details.contains(QStringLiteral("Resuming download (1/2)...")), qPrintable(details.join('|')));
    const QList<HttpsTestServer::Request> requests = m_server.requests().mid(before);
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.at(0).range.isEmpty());
    QCOMPARE(requests.at(1).range, QStringLiteral("bytes=60000-"));
}

void TestLibraryCurl::addressChangeDiscardsThePartialFile()
{
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QDir().mkpath(LibraryController::cacheFolder());
    const QString partial = QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("download_designs.zip.partial"));
    const QString address = m_server.url(QStringLiteral("/library.zip")).toString();
    // A partial file of the same address is continued: its first 1000 bytes
    // are the archive's own, and the server is asked for the rest.
    QFile archive(QDir(m_server.rootPath()).filePath(QStringLiteral("library.zip")));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray head = archive.read(1000);
    {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(head);
        QFile url(partial + QStringLiteral(".url"));
        QVERIFY(url.open(QIODevice::WriteOnly));
        url.write(QUrl(address).toEncoded());
    }
    int before = m_server.requests().size();
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", address.toUtf8());
    panel.actionButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 60000);
    QVERIFY2(controller.lastError(0).isEmpty(), qPrintable(controller.lastError(0)));
    QCOMPARE(m_server.requests().mid(before).first().range, QStringLiteral("bytes=1000-"));

    // One of another address is thrown away: the download starts from 0.
    {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
        QFile url(partial + QStringLiteral(".url"));
        QVERIFY(url.open(QIODevice::WriteOnly));
        url.write("https://127.0.0.1:1/other.zip");
    }
    before = m_server.requests().size();
    panel.actionButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 60000);
    QVERIFY2(controller.lastError(0).isEmpty(), qPrintable(controller.lastError(0)));
    QVERIFY(m_server.requests().mid(before).first().range.isEmpty());
}

// A server that answers a resume with the whole file: the part is dropped
// and the file fetched again from its first byte, once, and said so once;
// no Retry is left to fail the same way for ever.
namespace {

// A part of `held` bytes of the served archive, left by an earlier download
// of `address`; the designs collection downloads from there.
qint64 leavePartOf(const QString &archivePath, const QString &address, qint64 held)
{
    QDir().mkpath(LibraryController::cacheFolder());
    const QString partial = QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("download_designs.zip.partial"));
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        return -1;
    QFile file(partial);
    QFile url(partial + QStringLiteral(".url"));
    if (!file.open(QIODevice::WriteOnly) || !url.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray part = held < 0 ? archive.readAll() : archive.read(held);
    file.write(part);
    url.write(QUrl(address).toEncoded());
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", address.toUtf8());
    return part.size();
}

// Every text the panel's detail shows in turn, each change once.
struct DetailLog
{
    explicit DetailLog(LibraryPanel &panel)
    {
        QObject::connect(&watch, &QTimer::timeout, &panel, [this, &panel] {
            const QString text = panel.stateDetail()->text();
            if (details.isEmpty() || details.last() != text)
                details << text;
        });
        watch.start(5);
    }
    QTimer watch;
    QStringList details;
};

} // namespace

void TestLibraryCurl::resumeTheServerCannotServeStartsAgainWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("held");
    // 200 with the whole file: curl ends with 33.
    QTest::newRow("the server ignores the range") << "/norange/library.zip" << qint64(100000);
    // The part holds the whole file already: 416, and curl ends with 22.
    QTest::newRow("the part holds all the server has") << "/range416/library.zip" << qint64(-1);
}

void TestLibraryCurl::resumeTheServerCannotServeStartsAgainWhole()
{
    QFETCH(QString, path);
    QFETCH(qint64, held);
    const qint64 kept = leavePartOf(QDir(m_server.rootPath()).filePath(QStringLiteral("library.zip")),
                                    m_server.url(path).toString(), held);
    QVERIFY(kept > 0);
    const int before = m_server.requests().size();
    LibraryRig rig;
    DetailLog log(rig.panel);
    QSignalSpy notices(&rig.controller, &LibraryController::notice);
    QVERIFY(rig.download(60000));
    log.watch.stop();
    QVERIFY2(rig.controller.lastError(0).isEmpty(), qPrintable(rig.controller.lastError(0)));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated: 3 file(s)."));
    QCOMPARE(log.details.count(QStringLiteral("The server cannot resume downloads; starting again.")), 1);
    const QList<HttpsTestServer::Request> requests = m_server.requests().mid(before);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).range, QStringLiteral("bytes=%1-").arg(kept));
    QVERIFY(requests.at(1).range.isEmpty());
    QVERIFY(QDir(LibraryController::cacheFolder()).entryList({QStringLiteral("download_*")}).isEmpty());
}

// The server ignores the range, and the fresh request is cut short: that
// failure is final, it promises no resume, and the next Retry starts anew.
void TestLibraryCurl::failureAfterStartingAgainPromisesNoResume()
{
    const qint64 kept = leavePartOf(QDir(m_server.rootPath()).filePath(QStringLiteral("library.zip")),
                                    m_server.url(QStringLiteral("/norange-drop/library.zip")).toString(), 100000);
    QVERIFY(kept > 0);
    const int before = m_server.requests().size();
    LibraryRig rig;
    DetailLog log(rig.panel);
    QVERIFY(rig.download(60000));
    log.watch.stop();
    const QString error = rig.controller.lastError(0);
    QVERIFY2(error.startsWith(QLatin1String("The download failed: curl: (18) "))
                 && error.endsWith(QLatin1String(". Check your connection and retry."))
                 && !error.contains(QLatin1String("..")) && !error.contains(QLatin1String("resume")),
             qPrintable(error));
    QCOMPARE(rig.panel.stateDetail()->text(), error);
    QCOMPARE(rig.panel.actionButton()->text(), QStringLiteral("Retry Download"));
    QCOMPARE(log.details.count(QStringLiteral("The server cannot resume downloads; starting again.")), 1);
    // No retry of the cut request behind the user's back.
    const QList<HttpsTestServer::Request> requests = m_server.requests().mid(before);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).range, QStringLiteral("bytes=%1-").arg(kept));
    QVERIFY(requests.at(1).range.isEmpty());
    QVERIFY(QDir(LibraryController::cacheFolder()).entryList({QStringLiteral("download_*")}).isEmpty());
}

// Without curl the Qt road fetches; a server that sends the headers and
// then nothing is told as a stall, not as a cancel the user never made.
void TestLibraryCurl::silentServerIsAStallOnQtsRoad()
{
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", m_server.url(QStringLiteral("/silent/library.zip")).toString().toUtf8());
    const PathWithoutCurl path;
    LibraryRig rig;
    rig.controller.setDownloadSilence(2000);
    QVERIFY(rig.download(60000));
    const QString stalled =
        QStringLiteral("The download failed: The connection stopped responding. Check your connection and retry.");
    QCOMPARE(rig.controller.lastError(0), stalled);
    QCOMPARE(rig.panel.stateDetail()->text(), stalled);
}

void TestLibraryCurl::cancelDuringTheWaitStartsNoCurl()
{
    const int before = m_server.requests().size();
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", m_server.url(QStringLiteral("/drop/60000/library.zip")).toString().toUtf8());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    panel.actionButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.stateDetail()->text(), QStringLiteral("Connection interrupted. Retrying..."), 60000);
    panel.cancelButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 10000);
    QCOMPARE(panel.state(), int(LibraryPanel::Empty));
    // Idle means the wait's single shot has decided: no second request.
    QCOMPARE(m_server.requests().size() - before, 1);
    QVERIFY(controller.lastError(0).isEmpty());
}

void TestLibraryCurl::archivePastTheBudgetIsStopped_data()
{
    QTest::addColumn<bool>("curl");
    QTest::addColumn<bool>("announced");
    QTest::newRow("curl, announced length") << true << true;
    QTest::newRow("curl, no length") << true << false;
    QTest::newRow("qt, announced length") << false << true;
    QTest::newRow("qt, no length") << false << false;
}

// The designs collection unpacks to at most 1 GiB, and its archive may not
// be larger either: a longer body is stopped on either road, held neither
// in memory nor on disk, and leaves nothing to resume. curl writes to a pipe
// that the GUI thread reads, so a busy GUI thread holds curl, not the bound.
void TestLibraryCurl::archivePastTheBudgetIsStopped()
{
    QFETCH(bool, curl);
    QFETCH(bool, announced);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    constexpr qint64 budget = qint64(1) << 30;
    const qint64 body = budget + (qint64(64) << 20);
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL",
            m_server.generatedUrl(body, announced, "library.zip").toString().toUtf8());
    std::unique_ptr<PathWithoutCurl> path;
    if (!curl)
        path = std::make_unique<PathWithoutCurl>();
    // A temporary folder of this run's own, so that the look for a left-over
    // archive sees no other test's files.
    auto temporaryRoot = std::make_unique<PrivateTemporaryFolder>();
    QVERIFY(temporaryRoot->isValid());
    const FileSizeWatch partial(QDir(LibraryController::cacheFolder()).filePath("download_designs.zip.partial"));
    LibraryRig rig;
    QVERIFY(rig.download(120000, [] { keepThreadBusy(2000); }));
    path.reset();
    const QString stopped = QStringLiteral("The server sent more than 1024 MB; the download was stopped.");
    QCOMPARE(rig.controller.lastError(0), stopped);
    QCOMPARE(rig.panel.state(), int(LibraryPanel::Message));
    QCOMPARE(rig.panel.stateDetail()->text(), stopped);
    QCOMPARE(rig.panel.actionButton()->text(), QStringLiteral("Retry Download"));
    QVERIFY(QDir(LibraryController::cacheFolder()).entryList({QStringLiteral("download_*")}).isEmpty());
    QVERIFY2(partial.largest() <= budget, qPrintable(QString::number(partial.largest())));
    // The Qt road's temporary archive is gone too, with its folder.
    QVERIFY2(temporaryRoot->left().isEmpty(), qPrintable(temporaryRoot->left()));
}

// Without curl the Qt road fetches: it asks for the body as it is, and a
// server that compresses it anyway (1 GiB of zeros in about 1 MB) is
// refused before anything inflates it.
void TestLibraryCurl::compressedArchiveIsRefused()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL",
            m_server.gzipUrl(qint64(1) << 30, "library.zip").toString().toUtf8());
    // Its empty folder stays outside the temporary folder that is looked at.
    const PathWithoutCurl path;
    const PrivateTemporaryFolder temporaryRoot;
    QVERIFY(temporaryRoot.isValid());
    LibraryRig rig;
    QVERIFY(rig.download(60000));
    const QString refused =
        QStringLiteral("The server sent the download in a compressed form, which Inkvane does not accept.");
    QCOMPARE(rig.controller.lastError(0), refused);
    QCOMPARE(rig.panel.state(), int(LibraryPanel::Message));
    QCOMPARE(rig.panel.stateDetail()->text(), refused);
    QCOMPARE(m_server.requests().last().acceptEncoding, QStringLiteral("identity"));
    QVERIFY2(temporaryRoot.left().isEmpty(), qPrintable(temporaryRoot.left()));
}

// A "file:" address is read in pieces on its way to the temporary archive,
// not in one read of the whole file.
void TestLibraryCurl::largeFileAddressIsReadInPieces()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    const QString source = QDir(m_root->path()).filePath(QStringLiteral("large.zip"));
    QFile large(source);
    QVERIFY(large.open(QIODevice::WriteOnly));
    QVERIFY(large.resize(qint64(300) * 1000 * 1000));
    large.close();
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(source).toString().toUtf8());
    const PrivateTemporaryFolder temporaryRoot;
    QVERIFY(temporaryRoot.isValid());
    LibraryRig rig;
    QVERIFY(rig.download(60000));
    QCOMPARE(rig.controller.lastError(0), QStringLiteral("The downloaded file is not a zip archive."));
    QVERIFY2(temporaryRoot.left().isEmpty(), qPrintable(temporaryRoot.left()));
}

INKVANE_TEST_MAIN(TestLibraryCurl)
#include "tst_librarycurl.moc"
