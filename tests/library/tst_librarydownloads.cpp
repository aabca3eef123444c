#include "common/TestMain.h"
#include "common/ZipBytes.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "library/LibraryController.h"
#include "library/LibraryPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

namespace {

void writeEntry(const QString &path, const QRectF &rect)
{
    HV_QGraphicsScene scene;
    FileController writer(nullptr, nullptr);
    writer.setCurrentDocument(&scene, QString());
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    item->setEndPoint(QPointF(rect.width(), rect.height()));
    item->setPos(rect.topLeft());
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    addToScene(scene, {item});
    scene.selectItems({item});
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    QVERIFY2(writer.writeLegacyLibrarySelection(path, &error), qPrintable(error));
}

// A ZIP archive made by the zip tool from the files of a folder.
QString makeArchive(const QString &folder, const QString &archive)
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-j"), archive};
    arguments << QDir(folder).entryList(QDir::Files);
    zip.start(QStringLiteral("zip"), arguments);
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return QString();
    return archive;
}

QStringList cardNames(const LibraryPanel &panel)
{
    QStringList names;
    for (int i = 0; i < panel.cardList()->count(); ++i)
        names << panel.cardList()->item(i)->data(Qt::UserRole + 1).toString();
    return names;
}

} // namespace

class TestLibraryDownloads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileAddressInstallsOnTheQtRoad();
    void unreadableEntryIsReported();
    void updateLackingAFileLeavesItInPlace();
    void httpAddressIsRefusedUnfetched();
    void failureWithoutEntriesShowsTheStatePage();
    void mobileDuringADownloadShowsItsCards();
    void namesWithANulAreLeftOut();
    void totalOfTheLastResponse_data();
    void totalOfTheLastResponse();

private:
    QString archiveOf(const QList<QPair<QString, QRectF>> &entries, const QStringList &junk = {});
    void startAndWait(LibraryPanel &panel, LibraryController &controller);

    QTemporaryDir *m_root = nullptr;
    int m_archives = 0;
};

void TestLibraryDownloads::init()
{
    m_archives = 0;
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    qputenv("INKVANE_LIBRARY_TEST_ROOT", QDir(m_root->path()).filePath(QStringLiteral("root")).toUtf8());
}

void TestLibraryDownloads::cleanup()
{
    qunsetenv("INKVANE_LIBRARY_TEST_DESIGNS_URL");
    delete m_root;
    m_root = nullptr;
}

QString TestLibraryDownloads::archiveOf(const QList<QPair<QString, QRectF>> &entries, const QStringList &junk)
{
    const QString folder = QDir(m_root->path()).filePath(QStringLiteral("source%1").arg(++m_archives));
    QDir().mkpath(folder);
    for (const auto &entry : entries)
        writeEntry(QDir(folder).filePath(entry.first), entry.second);
    for (const QString &name : junk) {
        QFile file(QDir(folder).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("not a library entry");
    }
    return makeArchive(folder, QDir(m_root->path()).filePath(QStringLiteral("archive%1.zip").arg(m_archives)));
}

void TestLibraryDownloads::startAndWait(LibraryPanel &panel, LibraryController &controller)
{
    panel.actionButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 30000);
}

void TestLibraryDownloads::fileAddressInstallsOnTheQtRoad()
{
    const QString archive = archiveOf({{QStringLiteral("Gift_Box.ivl"), QRectF(0, 0, 50, 40)},
                                       {QStringLiteral("Tray.ivl"), QRectF(0, 0, 30, 20)},
                                       {QStringLiteral("Lid.ivdl"), QRectF(0, 0, 10, 10)}});
    QVERIFY(!archive.isEmpty());
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(archive).toEncoded());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Download Library"));
    QSignalSpy notices(&controller, &LibraryController::notice);
    startAndWait(panel, controller);
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated: 3 file(s)."));
    QCOMPARE(cardNames(panel), QStringList({"Gift Box", "Lid", "Tray"}));
    QCOMPARE(panel.state(), int(LibraryPanel::Cards));
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Update Library"));
    // Curl is here, yet a file address never makes a partial file.
    QVERIFY(!QFileInfo::exists(QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("download_designs.zip.partial"))));
}

void TestLibraryDownloads::unreadableEntryIsReported()
{
    const QString archive = archiveOf({{QStringLiteral("A.ivl"), QRectF(0, 0, 5, 5)},
                                       {QStringLiteral("B.ivl"), QRectF(0, 0, 6, 6)}},
                                      {QStringLiteral("Broken.ivl")});
    QVERIFY(!archive.isEmpty());
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(archive).toEncoded());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    startAndWait(panel, controller);
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated 2 file(s); 1 failed."));
    QVERIFY2(controller.lastError(0).startsWith(QStringLiteral("Some library files could not be updated: Broken.ivl")),
             qPrintable(controller.lastError(0)));
    QCOMPARE(panel.errorLabel()->text(), controller.lastError(0));
    QCOMPARE(cardNames(panel), QStringList({"A", "B"}));
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Retry Download"));
}

void TestLibraryDownloads::updateLackingAFileLeavesItInPlace()
{
    const QString first = archiveOf({{QStringLiteral("A.ivl"), QRectF(0, 0, 5, 5)},
                                     {QStringLiteral("B.ivl"), QRectF(0, 0, 6, 6)}});
    const QString second = archiveOf({{QStringLiteral("B.ivl"), QRectF(0, 0, 9, 9)},
                                      {QStringLiteral("C.ivl"), QRectF(0, 0, 7, 7)}});
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(first).toEncoded());
    startAndWait(panel, controller);
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(second).toEncoded());
    startAndWait(panel, controller);
    QCOMPARE(cardNames(panel), QStringList({"A", "B", "C"}));
    // B was replaced by the update's copy.
    QFile updated(QDir(LibraryController::collectionFolder(0)).filePath(QStringLiteral("B.ivl")));
    QFile shipped(QDir(m_root->path()).filePath(QStringLiteral("source2/B.ivl")));
    QVERIFY(updated.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
    QCOMPARE(updated.readAll(), shipped.readAll());
}

void TestLibraryDownloads::httpAddressIsRefusedUnfetched()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL",
            QStringLiteral("http://127.0.0.1:%1/library.zip").arg(server.serverPort()).toUtf8());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    panel.actionButton()->click();
    QCOMPARE(controller.downloadingCollection(), -1);
    QCOMPARE(controller.lastError(0), QStringLiteral("The download address is not a secure (https) address."));
    QCOMPARE(panel.stateDetail()->text(), controller.lastError(0));
    QVERIFY(!server.waitForNewConnection(300));
}

void TestLibraryDownloads::failureWithoutEntriesShowsTheStatePage()
{
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL",
            QUrl::fromLocalFile(QDir(m_root->path()).filePath(QStringLiteral("absent.zip"))).toEncoded());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    startAndWait(panel, controller);
    QCOMPARE(panel.state(), int(LibraryPanel::Message));
    QCOMPARE(panel.stateTitle()->text(), QStringLiteral("Could not get the library"));
    QVERIFY2(panel.stateDetail()->text().startsWith(QStringLiteral("The download failed: ")),
             qPrintable(panel.stateDetail()->text()));
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Retry Download"));
    // The state page carries the message; no notice.
    QCOMPARE(notices.count(), 0);
}

void TestLibraryDownloads::mobileDuringADownloadShowsItsCards()
{
    writeEntry(QDir(LibraryController::collectionFolder(1)).filePath(QStringLiteral("Skin.ivml")), QRectF(0, 0, 5, 5));
    // The file road answers on a later turn of the event loop.
    const QString archive = archiveOf({{QStringLiteral("A.ivl"), QRectF(0, 0, 5, 5)}});
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(archive).toEncoded());
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    panel.actionButton()->click();
    QCOMPARE(controller.downloadingCollection(), 0);
    QCOMPARE(panel.state(), int(LibraryPanel::Busy));
    panel.collectionButtons().at(1)->click();
    QTRY_COMPARE(cardNames(panel), QStringList{QStringLiteral("Skin")});
    panel.collectionButtons().at(0)->click();
    if (controller.downloadingCollection() == 0) {
        QCOMPARE(panel.state(), int(LibraryPanel::Busy));
        QCOMPARE(panel.stateDetail()->text(), QStringLiteral("Downloading..."));
    }
    QTRY_COMPARE_WITH_TIMEOUT(controller.downloadingCollection(), -1, 30000);
}

// A name the system would cut at its NUL, after its suffix passed the
// filter: nothing of it is written, the rest of the collection installs.
void TestLibraryDownloads::namesWithANulAreLeftOut()
{
    const QString source = QDir(m_root->path()).filePath(QStringLiteral("source"));
    writeEntry(QDir(source).filePath(QStringLiteral("Tray.ivl")), QRectF(0, 0, 30, 20));
    QFile tray(QDir(source).filePath(QStringLiteral("Tray.ivl")));
    QVERIFY(tray.open(QIODevice::ReadOnly));
    QList<ZipBytes::Entry> entries{{}, {}, {}};
    entries[0].name = QByteArray("run.sh\0.svg", 11);
    entries[1].name = QByteArray("run.sh\0.ivl", 11);
    entries[0].content = entries[1].content = "#!/bin/sh\necho hello\n";
    entries[2].name = "designs/Tray.ivl";
    entries[2].content = tray.readAll();
    const QString archive = QDir(m_root->path()).filePath(QStringLiteral("collection.zip"));
    QFile zip(archive);
    const QByteArray bytes = ZipBytes::archive(entries);
    QVERIFY(zip.open(QIODevice::WriteOnly) && zip.write(bytes) == bytes.size());
    zip.close();
    qputenv("INKVANE_LIBRARY_TEST_DESIGNS_URL", QUrl::fromLocalFile(archive).toEncoded());

    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    startAndWait(panel, controller);
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Library updated: 1 file(s)."));
    QCOMPARE(cardNames(panel), QStringList{QStringLiteral("Tray")});
    QCOMPARE(QDir(LibraryController::collectionFolder(0)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Tray.ivl")});
}

void TestLibraryDownloads::totalOfTheLastResponse_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<qint64>("total");
    QTest::newRow("plain") << QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n") << qint64(4096);
    // A resumed answer: its length is only the rest; the range names the whole.
    QTest::newRow("resumed") << QStringLiteral("HTTP/1.1 206 Partial Content\r\nContent-Length: 1096\r\n"
                                               "content-range: bytes 3000-4095/4096\r\n\r\n")
                             << qint64(4096);
    QTest::newRow("after a redirect") << QStringLiteral("HTTP/1.1 302 Found\r\nContent-Length: 99\r\n\r\n"
                                                        "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 12345\r\n\r\n")
                                      << qint64(12345);
    QTest::newRow("none") << QStringLiteral("HTTP/1.1 200 OK\r\n\r\n") << qint64(0);
}

void TestLibraryDownloads::totalOfTheLastResponse()
{
    QFETCH(QString, headers);
    QFETCH(qint64, total);
    QCOMPARE(LibraryController::downloadTotal(headers), total);
}

INKVANE_TEST_MAIN(TestLibraryDownloads)
#include "tst_librarydownloads.moc"
