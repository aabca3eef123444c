/*
 * Takes UpdateController through checking for, downloading and staging an update, with a local
 * HTTPS server in place of the real one and a small installed program in a temporary folder.
 * initTestCase() builds one release archive and publishes it for the whole run; init() then resets
 * the settings, the program folder and the version list, since the server is shared by the tests.
 * A typical test gets a release from runCheck(), passes it to download() and follows the signals
 * through spies. The spies have to be in place before the call, because refusals are reported
 * before download() returns.
 */
#include "common/HttpsTestServer.h"
#include "common/PathWithoutCurl.h"
#include "common/ReleaseArchive.h"
#include "common/TestMain.h"

#include "update/HttpTransfer.h"
#include "update/UpdateController.h"
#include "update/VersionList.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using ReleaseArchive::Entries;

namespace {

// Milliseconds. A wait ends as soon as its signal arrives, so a long limit costs time only when
// something fails.
constexpr int controllerWait = 60000;
const QString versionsPath = QStringLiteral("downloadable-files/inkvane_v6/versions.json");
const QString releasePath = QStringLiteral("downloadable-files/releases/Inkvane-6.1.0.zip");

// A file that cannot be read looks like an empty one, so callers compare with known content or
// check that the result is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUpdateController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unpublishedListIsNoUpdate();
    void lowerCounterIsRejectedAndChangesNothing();
    void acceptedListRaisesCounter();
    void manualCheckJoinsARunningAutomaticOne();
    void copyWithoutFileListCannotDownload();
    void releaseWithoutUsablePackageIsRefused();
    void downloadIsPreparedAndReadyToInstall();
    void progressWithoutTotalShowsMegabytes();
    void cancelWhilePreparingReturnsToIdle();
    void cancelInFailedReturnsToIdle();
    void versionListPastSixteenMebibytesIsRefused();
    void archiveLongerThanAnnouncedIsStopped_data();
    void archiveLongerThanAnnouncedIsStopped();
    void compressedBodiesAreNamed();
    void unfinishedUpdateIsLeftAlone_data();
    void unfinishedUpdateIsLeftAlone();

private:
    QByteArray versionList(qint64 counter, const QString &releaseUrl) const;
    UpdateController::CheckResult runCheck(UpdateController &controller, bool manual);
    std::unique_ptr<UpdateController> makeController();

    // Lives for the whole run, so a file that one test removes or replaces stays that way until
    // init() publishes it again.
    HttpsTestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The bytes of the release archive. versionList() takes the digest and the size from them, so
    // they must be filled before the first list is built.
    QByteArray m_archive;
};

void TestUpdateController::initTestCase()
{
    // Running as 6.0.0 is what makes the published 6.1.0 an update.
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.trustTestCa();

    QTemporaryDir build;
    const Entries files{{QStringLiteral("Inkvane_v6"), QByteArray("new program")},
                        {QStringLiteral("InkvaneUpdater"), QByteArray("#!/bin/sh\nexit 0\n")}};
    QVERIFY(ReleaseArchive::writeTree(build.filePath("tree"), files));
    // Written in a second step because the list is worked out from the other files and does not
    // name itself.
    QVERIFY(ReleaseArchive::writeTree(build.filePath("tree"),
                                      {{"files.json", ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files)}}));
    QVERIFY(ReleaseArchive::zipFolder(build.filePath("tree"), build.filePath("r.zip"), false, nullptr));
    // The build folder is deleted at the end of this function, so the archive is kept in memory.
    m_archive = readAll(build.filePath("r.zip"));
    QVERIFY(!m_archive.isEmpty());
    QVERIFY(m_server.addFile(releasePath, m_archive));
}

void TestUpdateController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QSettings().clear();
    // The one key a test starts with; lowerCounterIsRejectedAndChangesNothing() counts on that.
    QSettings().setValue("update/server", m_server.baseUrl());
    QVERIFY(ReleaseArchive::makeInstalledProgram(m_dir->filePath("program"), "6.0.0"));
    // Publishes counter 7. Tests store a higher or lower counter to have this list refused or
    // accepted.
    QVERIFY(m_server.addFile(versionsPath, versionList(7, m_server.url(releasePath).toString())));
    // Request counts in the tests start from zero here.
    m_server.clearRequests();
}

void TestUpdateController::cleanup()
{
    QSettings().clear();
}

// Builds a list of two releases that share one package for this platform. The address may be
// chosen freely, but digest and size are those of m_archive, so a test can announce the right
// archive and have the server send something else.
QByteArray TestUpdateController::versionList(qint64 counter, const QString &releaseUrl) const
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above the sizes
    // and counters used here.
    const QJsonObject package{{"url", releaseUrl},
                              {"sha256", ReleaseArchive::sha256Hex(m_archive)},
                              {"size", double(m_archive.size())}};
    const QJsonObject good{{"version", "6.1.0"}, {"packages", QJsonObject{{platformTag(), package}}}};
    // Newer, but its version would name a path outside the downloads folder.
    const QJsonObject hostile{{"version", "9.9/../../x"}, {"packages", QJsonObject{{platformTag(), package}}}};
    return QJsonDocument(QJsonObject{{"schema", 1}, {"counter", double(counter)}, {"releases", QJsonArray{good, hostile}}})
        .toJson();
}

std::unique_ptr<UpdateController> TestUpdateController::makeController()
{
    auto controller = std::make_unique<UpdateController>();
    controller->setProgramFolder(m_dir->filePath("program"));
    // The folder is named but not created, so unless a test makes it first, the controller starts
    // without one.
    controller->setUpdatesFolder(m_dir->filePath("data/updates"));
    return controller;
}

// Returns the result carried by checkFinished, or a default one if the signal does not come in
// time. A default result could pass for a failed check, so tests that expect a failure can look at
// checkedAt to see that an answer came. The spy waits for a signal sent after check() has
// returned; one sent from inside check() would not end the wait.
UpdateController::CheckResult TestUpdateController::runCheck(UpdateController &controller, bool manual)
{
    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.check(manual);
    if (!finished.wait(controllerWait))
        return {};
    return finished.at(0).at(0).value<UpdateController::CheckResult>();
}

void TestUpdateController::unpublishedListIsNoUpdate()
{
    m_server.removeFile(versionsPath);
    auto controller = makeController();
    // With no address of its own in the settings, the list's address is made from update/server
    // and the fixed path.
    QCOMPARE(UpdateController::updateUrl(), m_server.url(versionsPath).toString());
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.checkedAt.isValid());
    QVERIFY(!result.success);
    // A list that is not there counts as a network failure, even though the server itself can be
    // reached.
    QVERIFY(result.networkFailure);
    QCOMPARE(result.message,
             QStringLiteral("No update information has been published yet. You have the latest version available."));
    QVERIFY(!controller->hasInformation());
}

void TestUpdateController::lowerCounterIsRejectedAndChangesNothing()
{
    // The published list has counter 7, so it is older than one that was accepted before.
    QSettings().setValue("update/manifestCounter", 10);
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, false);
    QVERIFY(result.checkedAt.isValid());
    QVERIFY(!result.success);
    // The list did arrive, so the fault lies with its content and not with the connection.
    QVERIFY(!result.networkFailure);
    QVERIFY(!result.updateAvailable);
    QCOMPARE(result.message, QStringLiteral("The update information could not be read. Try again later."));
    QSettings settings;
    QCOMPARE(settings.value("update/manifestCounter").toLongLong(), 10);
    QVERIFY(!settings.contains("update/lastCheck"));
    // The server address from init() and the counter set above: the refused list added no key.
    QCOMPARE(settings.allKeys().size(), 2);
}

void TestUpdateController::acceptedListRaisesCounter()
{
    QSettings().setValue("update/manifestCounter", 3);
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, false);
    QVERIFY2(result.success, qPrintable(result.message));
    QVERIFY(result.updateAvailable);
    QCOMPARE(result.release.version, QStringLiteral("6.1.0"));
    QCOMPARE(result.message, QString());
    // The stored counter goes from 3 to the 7 of the list, so an older list would be refused from
    // now on.
    QCOMPARE(QSettings().value("update/manifestCounter").toLongLong(), 7);
    QVERIFY(QSettings().value("update/lastCheck").toDateTime().isValid());
    QVERIFY(controller->hasInformation());
    // The list holds two releases; the one whose version contains a path is dropped while reading,
    // and the other is kept.
    QCOMPARE(controller->information().releases.size(), 1);
}

void TestUpdateController::manualCheckJoinsARunningAutomaticOne()
{
    auto controller = makeController();
    QSignalSpy started(controller.get(), &UpdateController::checkStarted);
    QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
    controller->check(false);
    // Called before the event loop runs again, so the first check cannot have finished. The second
    // call starts nothing new but turns the running check into a manual one: one start reported as
    // automatic, one finish reported as manual, one request.
    controller->checkNow();
    QVERIFY(finished.wait(controllerWait));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<UpdateController::CheckResult>();
    QVERIFY(result.manual);
    QVERIFY(result.success);
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().at(0).path, "/" + versionsPath);
}

void TestUpdateController::copyWithoutFileListCannotDownload()
{
    // Without files.json the program folder does not count as installed from a release. Checking
    // still works; downloading is what gets refused.
    QVERIFY(QFile::remove(m_dir->filePath("program/files.json")));
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    QSignalSpy phases(controller.get(), &UpdateController::phaseChanged);
    controller->download(result.release, false);
    // There is no wait here: the refusal is sent before download() returns.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("This copy of Inkvane was not installed from a release package, so it cannot replace itself."));
    QCOMPARE(controller->phase(), UpdateController::Failed);
    // The phase goes straight to Failed, without passing through Downloading.
    QCOMPARE(phases.count(), 1);
    // The one request is that of the check, so nothing was fetched for the refused download.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestUpdateController::releaseWithoutUsablePackageIsRefused()
{
    auto controller = makeController();
    UpdateRelease release;
    release.version = "6.1.0";
    // A SHA-256 digest has 64 hex digits and this one has 63, so the package counts as unusable
    // although it is listed for this platform.
    release.packages.insert(platformTag(), UpdatePackage{m_server.url(releasePath).toString(), QString(63, 'a'), 1});
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(release, false);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("There is no update for this system."));
    QCOMPARE(controller->phase(), UpdateController::Failed);
}

void TestUpdateController::downloadIsPreparedAndReadyToInstall()
{
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, false);
    QVERIFY(result.updateAvailable);
    QCOMPARE(result.release.version, QStringLiteral("6.1.0"));

    QSignalSpy phases(controller.get(), &UpdateController::phaseChanged);
    QSignalSpy progress(controller.get(), &UpdateController::installProgress);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(result.release, false);
    // download() has already changed the phase when it returns, and has sent a first progress
    // step, where -1 stands for a share not yet known.
    QCOMPARE(controller->phase(), UpdateController::Downloading);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toInt(), -1);
    QCOMPARE(progress.at(0).at(1).toString(), QStringLiteral("Connecting…"));
    QVERIFY(finished.wait(controllerWait));
    QCOMPARE(finished.count(), 1);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    QCOMPARE(finished.at(0).at(1).toString(), QString());

    QList<UpdateController::Phase> seen;
    for (const QList<QVariant> &change : qAsConst(phases))
        seen << change.at(0).value<UpdateController::Phase>();
    // Each phase is reported once and in this order; a phase sent twice would fail the comparison.
    QCOMPARE(seen, (QList<UpdateController::Phase>{UpdateController::Downloading, UpdateController::Preparing,
                                                    UpdateController::ReadyToInstall}));
    QStringList texts;
    for (const QList<QVariant> &step : qAsConst(progress))
        texts << step.at(1).toString();
    // How many steps the transfer reports depends on its speed, so the test looks for this text
    // and the last step instead of comparing the whole list.
    QVERIFY(texts.contains(QStringLiteral("Checking the download…")));
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QCOMPARE(progress.last().at(1).toString(), QStringLiteral("Ready to install."));

    const QString updates = m_dir->filePath("data/updates");
    // The file name is made from version and platform, not taken from the address, which ends in
    // Inkvane-6.1.0.zip.
    const QString archive = updates + "/downloads/Inkvane-6.1.0-" + platformTag() + ".zip";
    QCOMPARE(readAll(archive), m_archive);
    QVERIFY(controller->staged().ok);
    QCOMPARE(controller->staged().planPath, updates + "/plan.txt");
    QVERIFY(readAll(updates + "/plan.txt").contains("to=6.1.0\n"));
    // The same bytes that initTestCase() put into the release, so the installer that will run is
    // in place.
    QCOMPARE(readAll(updates + "/run/InkvaneUpdater"), QByteArray("#!/bin/sh\nexit 0\n"));

    // The release whose version holds a path was never offered, nor did it
    // leave anything behind.
    QDirIterator walk(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Walks the whole temporary folder and not just the updates folder, because a path with ".."
    // in it would lead out of there.
    while (walk.hasNext()) {
        const QString path = walk.next();
        QVERIFY2(!QFileInfo(path).fileName().startsWith('x') && !path.contains("9.9"), qPrintable(path));
    }
}

void TestUpdateController::progressWithoutTotalShowsMegabytes()
{
    // The slower address keeps the transfer busy while the test sends progress values of its own.
    QVERIFY(m_server.addFile(versionsPath, versionList(7, m_server.url("slow/" + releasePath).toString())));
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    QSignalSpy progress(controller.get(), &UpdateController::installProgress);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(result.release, false);
    HttpTransfer *transfer = nullptr;
    for (HttpTransfer *child : controller->findChildren<HttpTransfer *>()) {
        // The controller may own more than one transfer; the busy one is the archive's, as the
        // check has already ended.
        if (child->isBusy())
            transfer = child;
    }
    QVERIFY(transfer);
    // No event loop runs from here to the count, so the three signals sent by hand are the ones
    // counted.
    progress.clear();
    // A total of 0 means the length is unknown, which gives -1 and the amount alone: 13107200 /
    // 1048576 = 12.5.
    emit transfer->progress(13107200, 0);
    emit transfer->progress(524288, 1048576);
    // One byte short of the total is rounded down to 99, so 100 is not shown before everything has
    // arrived.
    emit transfer->progress(1048575, 1048576);
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.at(0).at(0).toInt(), -1);
    QCOMPARE(progress.at(0).at(1).toString(), QStringLiteral("Downloading 12.5 MB"));
    QCOMPARE(progress.at(1).at(0).toInt(), 50);
    QCOMPARE(progress.at(1).at(1).toString(), QStringLiteral("Downloading 0.5 of 1.0 MB"));
    QCOMPARE(progress.at(2).at(0).toInt(), 99);
    // The values sent by hand affect the display alone; the real download still ends well.
    QVERIFY(finished.wait(controllerWait));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
}

void TestUpdateController::cancelWhilePreparingReturnsToIdle()
{
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    // Connected before the slot that cancels. Slots run in the order they were connected, so the
    // spy notes Preparing before cancel() can cause the change to Idle; the other way round the
    // two could be swapped.
    QSignalSpy phases(controller.get(), &UpdateController::phaseChanged);
    UpdateController *raw = controller.get();
    // Cancels from inside the signal, so the controller has to cope with cancel() while it is
    // still announcing the new phase.
    connect(raw, &UpdateController::phaseChanged, this, [raw](UpdateController::Phase phase) {
        if (phase == UpdateController::Preparing)
            raw->cancel();
    });
    controller->download(result.release, false);
    // A cancelled update sends no installFinished, so the phase is polled instead of waiting for a
    // signal.
    QTRY_COMPARE_WITH_TIMEOUT(controller->phase(), UpdateController::Idle, controllerWait);
    // Downloading, Preparing and Idle.
    QCOMPARE(phases.count(), 3);
    QCOMPARE(phases.at(1).at(0).value<UpdateController::Phase>(), UpdateController::Preparing);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!controller->staged().ok);
}

void TestUpdateController::cancelInFailedReturnsToIdle()
{
    auto controller = makeController();
    QSignalSpy phases(controller.get(), &UpdateController::phaseChanged);
    // With nothing running, cancel() changes nothing and sends no signal.
    controller->cancel();
    QCOMPARE(phases.count(), 0);
    // A release without packages fails at once, which brings the controller to Failed without a
    // server.
    controller->download(UpdateRelease(), false);
    QCOMPARE(controller->phase(), UpdateController::Failed);
    controller->cancel();
    QCOMPARE(controller->phase(), UpdateController::Idle);
    // One change to Failed and one back to Idle.
    QCOMPARE(phases.count(), 2);
}

// A version list is a few kilobytes: a server that sends without end is
// stopped and named as the cause, not taken for a lost connection.
void TestUpdateController::versionListPastSixteenMebibytesIsRefused()
{
    // update/url takes the place of the address made from update/server. The body is 1 GiB, 64
    // times the limit, and comes without an announced length, so the limit has to act on the bytes
    // received.
    QSettings().setValue("update/url", m_server.generatedUrl(qint64(1) << 30, false, "versions.json").toString());
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(!result.success);
    // The server was reached and answered, so this must not be shown as a connection problem.
    QVERIFY(!result.networkFailure);
    QCOMPARE(result.message, QStringLiteral("The server sent more than 16 MB; the download was stopped."));
}

// The limit has to hold both when the server tells the length beforehand and when there is none to
// go by.
void TestUpdateController::archiveLongerThanAnnouncedIsStopped_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("announced length") << true;
    QTest::newRow("no length") << false;
}

// The version list gives the archive's size: a server that sends more is
// stopped at that size, long before the digest could refuse the file.
void TestUpdateController::archiveLongerThanAnnouncedIsStopped()
{
    QFETCH(bool, announced);
    const QString body = m_server.generatedUrl(qint64(1) << 30, announced, "Inkvane-6.1.0.zip").toString();
    // The list still gives the size and digest of the real archive, while the address leads to a
    // body of 1 GiB.
    QVERIFY(m_server.addFile(versionsPath, versionList(7, body)));
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(result.release, false);
    QVERIFY(finished.wait(controllerWait));
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The server sent more than %1 bytes; the download was stopped.").arg(m_archive.size()));
    QCOMPARE(controller->phase(), UpdateController::Failed);
    QDirIterator walk(m_dir->filePath("data/updates"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The message may be built even when the check passes, so next() is called only if there is an
    // entry. Empty folders may stay; files may not.
    QVERIFY2(!walk.hasNext(), qPrintable(walk.hasNext() ? walk.next() : QString()));
}

// Without curl the Qt road fetches: a server that sends the version list or
// the archive compressed is named as the cause, not taken for a lost
// connection, and leaves nothing behind.
void TestUpdateController::compressedBodiesAreNamed()
{
    // Has a name so that it lasts until the end of the test; a temporary would be gone after this
    // line.
    const PathWithoutCurl path;
    const QString compressed =
        QStringLiteral("The server sent the download in a compressed form, which Inkvane does not accept.");
    QSettings().setValue("update/url", m_server.gzipUrl(qint64(1) << 30, "versions.json").toString());
    auto controller = makeController();
    UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(!result.success);
    QVERIFY(!result.networkFailure);
    QCOMPARE(result.message, compressed);

    // Without this key the address comes from update/server again, so the next check reads the
    // normal list.
    QSettings().remove("update/url");
    // Uses the real archive's size, so that the compression is what gets refused and not a body
    // that is too long.
    const QString body = m_server.gzipUrl(m_archive.size(), "Inkvane-6.1.0.zip").toString();
    QVERIFY(m_server.addFile(versionsPath, versionList(7, body)));
    // The same controller is used again: a failed check must not stand in the way of the next one.
    result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(result.release, false);
    QVERIFY(finished.wait(controllerWait));
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(1).toString(), compressed);
    QDirIterator walk(m_dir->filePath("data/updates"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!walk.hasNext(), qPrintable(walk.hasNext() ? walk.next() : QString()));
    // Holds for both checks and the download: each request asks for an uncompressed body, so a
    // compressed one is the server's own doing.
    for (const HttpsTestServer::Request &request : m_server.requests())
        QCOMPARE(request.acceptEncoding, QStringLiteral("identity"));
}

// Refused are the rows where the journal is a plain file that has begun but does not end with
// ROLLEDBACK; in all the others the update has to go through to the end.
void TestUpdateController::unfinishedUpdateIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QString>("kind"); // what stands at the journal's name
    QTest::addColumn<bool>("refused");
    const QByteArray interrupted = "BEGIN\nB Inkvane_v6\n";
    QTest::newRow("interrupted") << interrupted << "file" << true;
    // APPLIED does not close the journal either: the update still counts as unfinished.
    QTest::newRow("not undone in full") << QByteArray("BEGIN\nB Inkvane_v6\nAPPLIED\n") << "file" << true;
    QTest::newRow("undone") << QByteArray("BEGIN\nB Inkvane_v6\nROLLEDBACK\n") << "file" << false;
    // No step writes a journal that is not a plain file: none is unfinished.
    QTest::newRow("a folder") << QByteArray() << "folder" << false;
    // The target has the same content as the first row, which is refused, so the link itself must
    // be what makes the difference.
    QTest::newRow("a link to an interrupted one") << interrupted << "link" << false;
    QTest::newRow("a FIFO") << QByteArray() << "fifo" << false;
}

// The plan, the installer's copy and the backups of an update whose journal
// is still open are what the next recovery puts the old files back from: a
// new update neither downloads nor stages over them.
void TestUpdateController::unfinishedUpdateIsLeftAlone()
{
    QFETCH(QByteArray, journal);
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    const QString updates = m_dir->filePath("data/updates");
    const QString journalPath = updates + "/journal.txt";
    if (kind == "folder") {
        // With something inside, the folder cannot be taken away by a plain rmdir.
        QVERIFY(QDir().mkpath(journalPath + "/inside"));
    } else if (kind == "link") {
        QVERIFY(ReleaseArchive::writeTree(m_dir->path(), {{"elsewhere.txt", journal}}));
        QVERIFY(QDir().mkpath(updates));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.txt"), journalPath));
    } else if (kind == "fifo") {
        QVERIFY(QDir().mkpath(updates));
        // Nobody writes to this FIFO, so code that simply opened it for reading would hang instead
        // of finding no journal.
        QCOMPARE(::mkfifo(QFile::encodeName(journalPath).constData(), 0644), 0);
    } else {
        QVERIFY(ReleaseArchive::writeTree(updates, {{"journal.txt", journal}}));
    }
    // The contents differ from those of the release, so any overwriting shows in the comparisons
    // at the end.
    QVERIFY(ReleaseArchive::writeTree(updates, {{"plan.txt", QByteArray("install=/somewhere\n")},
                                                {"run/InkvaneUpdater", QByteArray("earlier installer")},
                                                {"backup/Inkvane_v6", QByteArray("old program")}}));
    auto controller = makeController();
    const UpdateController::CheckResult result = runCheck(*controller, true);
    QVERIFY(result.updateAvailable);
    // Drops the request of the check, so that the list shows what download() asks for.
    m_server.clearRequests();
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    controller->download(result.release, false);
    // These rows must complete the whole update despite what stands at the journal's name. The
    // checks below apply to a refusal, hence the return.
    if (!refused) {
        QVERIFY(finished.wait(controllerWait));
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        return;
    }
    const QString unfinished = QStringLiteral(
        "The previous update is not finished yet. Start Inkvane again to finish it, then try this update again.");
    QCOMPARE(finished.count(), 1);
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(1).toString(), unfinished);
    QVERIFY(m_server.requests().isEmpty());

    // A download that finished before the journal was left open is not staged either.
    const QString zip = m_dir->filePath("r.zip");
    // This is the valid release archive, so the open journal is the one reason left to refuse it.
    QVERIFY(ReleaseArchive::writeTree(m_dir->path(), {{"r.zip", m_archive}}));
    // Enters after the download step, which shows that staging looks at the journal itself and
    // does not rely on the check in download().
    controller->startPreparing(zip);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(1).toString(), unfinished);
    // After both refusals the journal and the three files needed for recovery are still as the
    // test wrote them.
    QCOMPARE(readAll(updates + "/journal.txt"), journal);
    QCOMPARE(readAll(updates + "/plan.txt"), QByteArray("install=/somewhere\n"));
    QCOMPARE(readAll(updates + "/run/InkvaneUpdater"), QByteArray("earlier installer"));
    QCOMPARE(readAll(updates + "/backup/Inkvane_v6"), QByteArray("old program"));
}

INKVANE_TEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
