#include "common/HttpsTestServer.h"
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

#include <memory>

#include <sys/resource.h>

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

qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The search path without curl, so that an https address takes the Qt road.
class PathWithoutCurl
{
public:
    PathWithoutCurl() : m_saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(m_empty.path())); }
    ~PathWithoutCurl() { qputenv("PATH", m_saved); }

private:
    QTemporaryDir m_empty;
    QByteArray m_saved;
};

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

private:
    QTemporaryDir m_folder;
    QByteArray m_saved;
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
    void cancelDuringTheWaitStartsNoCurl();
    void archivePastTheBudgetIsStopped_data();
    void archivePastTheBudgetIsStopped();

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
// in memory nor on disk, and leaves nothing to resume.
void TestLibraryCurl::archivePastTheBudgetIsStopped()
{
    QFETCH(bool, curl);
    QFETCH(bool, announced);
    const qint64 body = (qint64(1) << 30) + (qint64(64) << 20);
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL",
            m_server.generatedUrl(body, announced, "library.zip").toString().toUtf8());
    std::unique_ptr<PathWithoutCurl> path;
    if (!curl)
        path = std::make_unique<PathWithoutCurl>();
    // A temporary folder of this run's own, so that the look for a left-over
    // archive sees no other test's files.
    auto temporaryRoot = std::make_unique<PrivateTemporaryFolder>();
    QVERIFY(temporaryRoot->isValid());
    const QString temporaryPath = temporaryRoot->path();
    const qint64 peakBefore = peakResidentBytes();
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    panel.actionButton()->click();
    QCOMPARE(panel.state(), int(LibraryPanel::Busy));
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 120000);
    path.reset();
    const QString stopped = QStringLiteral("The server sent more than 1024 MB; the download was stopped.");
    QCOMPARE(controller.lastError(0), stopped);
    QCOMPARE(panel.state(), int(LibraryPanel::Message));
    QCOMPARE(panel.stateDetail()->text(), stopped);
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Retry Download"));
    QVERIFY(QDir(LibraryController::cacheFolder()).entryList({QStringLiteral("download_*")}).isEmpty());
    // The Qt road's temporary archive is gone too, with its folder.
    QDirIterator temporary(temporaryPath, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
    const QString left = temporary.hasNext() ? temporary.next() : QString();
    QVERIFY2(left.isEmpty(), qPrintable(left));
    temporaryRoot.reset();
    const qint64 growth = peakResidentBytes() - peakBefore;
    QVERIFY2(growth < (qint64(512) << 20), qPrintable(QString::number(growth)));
}

INKVANE_TEST_MAIN(TestLibraryCurl)
#include "tst_librarycurl.moc"
