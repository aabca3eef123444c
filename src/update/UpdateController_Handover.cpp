// The hand-over of a staged release to the installer and what the next start
// does about it: the install step, the installer's start at quit, the start
// marker, the installer's result, the recovery of an interrupted update, the
// cleaning of the updates folder and the uninstall entry's display version.

#include "update/UpdateController.h"

#include "io/SaveWholeFile.h"
#include "platform/FileLock.h"
#include "platform/UninstallEntry.h"
#include "update/SettingsBackup.h"
#include "update/VersionList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

QStringList readUpdateTextLines(const QString &path)
{
    // Only a plain file: opening a pipe would wait for a writer, and the
    // start with it.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &piece : QString::fromUtf8(file.readAll().constData()).split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString updateKeyValue(const QStringList &lines, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

Platform::LockState installerLock(const QString &updatesFolder)
{
    return Platform::lockState(updatesFolder + QStringLiteral("/updater.lock"));
}

// The installer holds a lock on this file for as long as it runs, and the
// system drops it when the installer ends, however it ends. A lock file that
// cannot be tested may hide one at work: it counts as held.
bool installerAtWork(const QString &updatesFolder)
{
    return installerLock(updatesFolder) != Platform::LockState::Free;
}

// Replaces the file as a whole, trying once more when the first try fails.
// A link at its name goes first: a save file writes to what a link names,
// and the result is this folder's own file.
bool saveUpdateFile(const QString &path, const QByteArray &data)
{
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (saveWholeFile(path, data) == SaveWholeFileResult::Saved)
            return true;
    }
    qWarning("could not write %s", qPrintable(path));
    return false;
}

// The last of the two end marks in the journal, empty when it has neither.
QString journalEnd(const QStringList &journal)
{
    QString end;
    for (const QString &line : journal) {
        if (line == QLatin1String("END") || line == QLatin1String("ROLLEDBACK"))
            end = line;
    }
    return end;
}

// A journal with lines but neither end mark: an update is under way or was
// interrupted.
bool isJournalOpen(const QStringList &journal)
{
    return !journal.isEmpty() && journalEnd(journal).isEmpty();
}

// The verdict on a "running" result whose installer has died, read from the
// journal. False for an unfinished journal, which the recovery answers.
bool settleInterruptedResult(const QString &updatesFolder, const QString &programFolder,
                             UpdateController::UpdateResult &result)
{
    const QStringList journal = readUpdateTextLines(updatesFolder + QStringLiteral("/journal.txt"));
    const QString end = journalEnd(journal);
    if (journal.isEmpty()) {
        // The installer died before its file step began; the write test it
        // makes first may be left in the program folder.
        if (!programFolder.isEmpty())
            QFile::remove(programFolder + QStringLiteral("/.inkvane-write-test"));
        result.status = QStringLiteral("failed");
        result.reason = QStringLiteral("The update was interrupted before it changed anything.");
        return true;
    }
    if (end == QLatin1String("END")) {
        result.status = QStringLiteral("ok");
        result.reason.clear();
        return true;
    }
    if (end == QLatin1String("ROLLEDBACK")) {
        result.status = QStringLiteral("rolled-back");
        result.reason = QStringLiteral("The update was interrupted and has been undone.");
        return true;
    }
    return false;
}

} // namespace

bool UpdateController::install()
{
    if (m_phase != ReadyToInstall)
        return false;
    if (m_preInstallHook) {
        const QString refusal = m_preInstallHook();
        if (!refusal.isEmpty()) {
            emit installFinished(false, refusal);
            return false;
        }
    }
    QString backupError;
    if (!backupSettings(backupsFolder(), presetsFolder(), m_installedVersion, m_pendingRelease.version, nullptr,
                        &backupError)) {
        failWith(QCoreApplication::translate("UpdateController",
                                             "Your settings could not be backed up, so nothing was changed. %1")
                     .arg(backupError));
        return false;
    }
    pruneBackups(backupsFolder(), 3);
    if (m_pendingIsOlder)
        skipVersion(m_installedVersion);
    m_installArmed = true;
    if (!m_quitHookConnected) {
        m_quitHookConnected = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &UpdateController::handOverToInstaller);
    }
    emit closeRequested();
    return true;
}

void UpdateController::handOverToInstaller()
{
    if (!m_installArmed || m_phase != ReadyToInstall)
        return;
    QProcess::startDetached(m_staged.updaterPath, {QStringLiteral("--job"), m_staged.planPath},
                            QFileInfo(m_staged.updaterPath).absolutePath());
}

void UpdateController::scheduleStartMarker(QObject *context, const QString &markerPath, int delayMs)
{
    if (markerPath.isEmpty())
        return;
    QTimer::singleShot(delayMs, Qt::PreciseTimer, context, [markerPath] {
        QDir().mkpath(QFileInfo(markerPath).absolutePath());
        QFile marker(markerPath);
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            marker.write("ok\n", 3);
    });
}

UpdateController::UpdateResult UpdateController::readUpdateResult()
{
    const QString path = m_updatesFolder + QStringLiteral("/result.txt");
    const QFileInfo file(path);
    const QStringList lines = readUpdateTextLines(path);
    if (lines.isEmpty() && !file.exists() && !file.isSymLink())
        return {};
    UpdateResult result{updateKeyValue(lines, QStringLiteral("status")), updateKeyValue(lines, QStringLiteral("from")),
                        updateKeyValue(lines, QStringLiteral("to")), updateKeyValue(lines, QStringLiteral("reason"))};
    // A result without a status (empty, cut short, unreadable) was left by an
    // installer that died while writing it: the journal settles it as it
    // settles a "running" one, with the versions that the plan names.
    const bool statusLost = result.status.isEmpty();
    if (statusLost) {
        const QStringList plan = readUpdateTextLines(m_updatesFolder + QStringLiteral("/plan.txt"));
        result.from = updateKeyValue(plan, QStringLiteral("from"));
        result.to = updateKeyValue(plan, QStringLiteral("to"));
    }
    if ((statusLost || result.status == QLatin1String("running"))
        && (installerAtWork(m_updatesFolder) || !settleInterruptedResult(m_updatesFolder, m_programFolder, result)))
        return {};
    QFile::remove(path);
    if (statusLost && result.to.isEmpty())
        return {};
    if (result.status == QLatin1String("ok") && compareVersions(result.to, m_installedVersion) != 0)
        return {};
    return result;
}

void UpdateController::recoverInterruptedUpdate()
{
    // The installer that started this process is still at work, or another
    // start's installer is.
    if (m_arguments.contains(QStringLiteral("--update-marker")) || installerAtWork(m_updatesFolder))
        return;
    const QString journalPath = m_updatesFolder + QStringLiteral("/journal.txt");
    if (!isJournalOpen(readUpdateTextLines(journalPath)))
        return;
    const QString planPath = m_updatesFolder + QStringLiteral("/plan.txt");
    if (!QFileInfo::exists(m_updatesFolder + QStringLiteral("/started.marker"))) {
        const QString updater = m_updatesFolder + QStringLiteral("/run/") + updaterExecutableName();
        if (QFileInfo::exists(updater) && QFileInfo::exists(planPath))
            QProcess::startDetached(updater, {QStringLiteral("--recover"), planPath}, QFileInfo(updater).absolutePath());
        return;
    }
    // The new version did start; only the installer's own record is missing.
    // Its verdict is still to be given while its "running" result (or one it
    // could not finish writing) is there; with no result at all, its "ok" was
    // written and already read, and only its END could not be written.
    const QString resultPath = m_updatesFolder + QStringLiteral("/result.txt");
    const QStringList plan = readUpdateTextLines(planPath);
    if (QFileInfo::exists(resultPath) || QFileInfo(resultPath).isSymLink())
        saveUpdateFile(resultPath,
                       QStringLiteral("status=ok\nfrom=%1\nto=%2\nreason=\n")
                           .arg(updateKeyValue(plan, QStringLiteral("from")), updateKeyValue(plan, QStringLiteral("to")))
                           .toUtf8());
    QFile journal(journalPath);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write("END\n") != 4 || !journal.flush())
        qWarning("could not end %s", qPrintable(journalPath));
}

QString UpdateController::unfinishedUpdateRefusal() const
{
    // A journal left open (an interrupted update, or one that could not be
    // undone in full) is what the next recovery puts the old files back from.
    if (!installerAtWork(m_updatesFolder)
        && !isJournalOpen(readUpdateTextLines(m_updatesFolder + QStringLiteral("/journal.txt"))))
        return QString();
    return QCoreApplication::translate("UpdateController",
                                       "The previous update is not finished yet. Start Inkvane again to finish it, "
                                       "then try this update again.");
}

void UpdateController::cleanupUpdatesFolder()
{
    if (m_phase != Idle && m_phase != Failed)
        return;
    if (isJournalOpen(readUpdateTextLines(m_updatesFolder + QStringLiteral("/journal.txt"))))
        return;
    // An installer still waiting for the old program has not begun its own
    // journal (the one there, if any, is an earlier update's), but its plan
    // and staged files must stay; behind a lock file that cannot be tested
    // one may be at work at any moment.
    if (installerAtWork(m_updatesFolder))
        return;
    const QDir updates(m_updatesFolder);
    for (const QString &folder : {QStringLiteral("downloads"), QStringLiteral("backup"), QStringLiteral("run")})
        QDir(updates.filePath(folder)).removeRecursively();
    for (const QString &stage : updates.entryList({QStringLiteral("stage_*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(updates.filePath(stage)).removeRecursively();
    for (const QString &file : {QStringLiteral("plan.txt"), QStringLiteral("journal.txt"), QStringLiteral("started.marker")})
        QFile::remove(updates.filePath(file));
}

void UpdateController::syncUninstallDisplayVersion()
{
    const QString programFolder = QDir::cleanPath(m_programFolder);
    for (const Platform::UninstallEntry::Hive hive :
         {Platform::UninstallEntry::CurrentUser, Platform::UninstallEntry::LocalMachine}) {
        Platform::UninstallEntry entry(hive);
        QString location = entry.value(QStringLiteral("InstallLocation"));
        if (location.isEmpty())
            continue;
        location = QDir::cleanPath(QDir::fromNativeSeparators(location.replace(QLatin1Char('\\'), QLatin1Char('/'))));
        if (location.compare(programFolder, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.value(QStringLiteral("DisplayVersion")) != m_installedVersion)
            entry.setValue(QStringLiteral("DisplayVersion"), m_installedVersion);
    }
}
