// The hand-over of a staged release to the installer and what the next start
// does about it: the install step, the installer's start at quit, the start
// marker, the installer's result, the recovery of an interrupted update, the
// cleaning of the updates folder and the uninstall entry's display version.

#include "update/UpdateController.h"

#include "io/SaveWholeFile.h"
#include "platform/AppendToFile.h"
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

#include <climits>

namespace {

// The bounds that the installer reads these files with: a file past its
// bound is one it cannot read, and the program takes it as it does, never as
// an empty one.
constexpr qint64 planSizeLimit = qint64(64) << 20;
constexpr qint64 resultSizeLimit = 64 * 1024;
constexpr qint64 earlierJournalSizeLimit = 1024 * 1024;

// What a reading of one of the updates folder's files found.
struct UpdateText
{
    bool exists = false;
    bool readable = false;
    QStringList lines;
};

// The installer trims a line of these bytes only.
QByteArray trimmedBytes(const QByteArray &bytes)
{
    int first = 0;
    int last = bytes.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && blank(bytes.at(first)))
        ++first;
    while (last > first && blank(bytes.at(last - 1)))
        --last;
    return bytes.mid(first, last - first);
}

QByteArray readBounded(const QString &path, qint64 limit, bool followLinks, bool *exists, bool *readable)
{
    const QFileInfo info(path);
    *exists = info.exists() || info.isSymLink();
    *readable = false;
    // Only a plain file: opening a pipe would wait for a writer, and the
    // start with it.
    if (!info.isFile() || (!followLinks && info.isSymLink()) || info.size() > limit)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return {};
    *readable = true;
    return bytes;
}

UpdateText readUpdateText(const QString &path, qint64 limit, bool followLinks = true)
{
    UpdateText text;
    const QByteArray bytes = readBounded(path, limit, followLinks, &text.exists, &text.readable);
    for (const QByteArray &piece : bytes.split('\n')) {
        const QByteArray line = trimmedBytes(piece);
        if (!line.isEmpty())
            text.lines.append(QString::fromUtf8(line));
    }
    return text;
}

// The plan's versions and the bound of its journal, which follows from the
// names that the plan lists as the installer computes it: two lines for
// every name and one for every folder on the way to a new one, each as long
// as the longest name with a tag, a space and a line end, and a few closing
// lines; never below the bound of earlier installers.
struct PlanSummary
{
    QString from;
    QString to;
    qint64 journalLimit = earlierJournalSizeLimit;
};

PlanSummary readPlanSummary(const QString &updatesFolder)
{
    PlanSummary summary;
    bool exists = false;
    bool readable = false;
    const QByteArray bytes = readBounded(updatesFolder + QStringLiteral("/plan.txt"), planSizeLimit, true, &exists, &readable);
    quint64 lines = 16;
    quint64 longest = 16;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = trimmedBytes(bytes.mid(start, end - start));
        start = end + 1;
        const int equals = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#') || equals < 0)
            continue;
        const QByteArray key = trimmedBytes(line.left(equals));
        const QByteArray value = trimmedBytes(line.mid(equals + 1));
        if (key == "from") {
            summary.from = QString::fromUtf8(value);
        } else if (key == "to") {
            summary.to = QString::fromUtf8(value);
        } else if (key == "new" || key == "old") {
            lines += 2 + (key == "new" ? quint64(value.count('/')) : 0);
            longest = qMax(longest, quint64(value.size()));
        }
    }
    const quint64 limit = lines * (longest + 3);
    summary.journalLimit = qint64(qMin(qMax(limit, quint64(earlierJournalSizeLimit)), quint64(LLONG_MAX)));
    return summary;
}

// The journal as the installer reads it: within the bound its plan gives,
// never through a link. One that exists but cannot be read may record any
// change.
UpdateText readJournal(const QString &updatesFolder)
{
    const QString path = updatesFolder + QStringLiteral("/journal.txt");
    // No bound is below that of earlier installers: only a larger journal
    // needs the plan's.
    const QFileInfo journal(path);
    const bool withinEveryBound = !journal.exists() || journal.size() <= earlierJournalSizeLimit;
    return readUpdateText(path, withinEveryBound ? earlierJournalSizeLimit : readPlanSummary(updatesFolder).journalLimit,
                          false);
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

// A journal with lines but neither end mark, or one that cannot be read: an
// update is under way or was interrupted, and the program folder may hold a
// mix of two versions.
bool isJournalOpen(const UpdateText &journal)
{
    return (journal.exists && !journal.readable) || (!journal.lines.isEmpty() && journalEnd(journal.lines).isEmpty());
}

// The verdict on a "running" result whose installer has died, read from the
// journal. False for an unfinished journal, which the recovery answers.
bool settleInterruptedResult(const QString &updatesFolder, const QString &programFolder,
                             UpdateController::UpdateResult &result)
{
    const UpdateText contents = readJournal(updatesFolder);
    if (contents.exists && !contents.readable)
        return false;
    const QStringList &journal = contents.lines;
    const QString end = journalEnd(journal);
    if (journal.isEmpty()) {
        // The installer died before its file step began; the write test it
        // makes first may be left in the program folder.
        if (!programFolder.isEmpty())
            QFile::remove(programFolder + QStringLiteral("/\\.inkvane-write-test"));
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
    const QStringList lines = readUpdateText(path, resultSizeLimit).lines;
    if (lines.isEmpty() && !file.exists() && !file.isSymLink())
        return {};
    UpdateResult result{updateKeyValue(lines, QStringLiteral("status")), updateKeyValue(lines, QStringLiteral("from")),
                        updateKeyValue(lines, QStringLiteral("to")), updateKeyValue(lines, QStringLiteral("reason"))};
    // A result without a status (empty, cut short, unreadable) was left by an
    // installer that died while writing it: the journal settles it as it
    // settles a "running" one, with the versions that the plan names.
    const bool statusLost = result.status.isEmpty();
    if (statusLost) {
        const PlanSummary plan = readPlanSummary(m_updatesFolder);
        result.from = plan.from;
        result.to = plan.to;
    }
    if ((statusLost || result.status == QLatin1String("running"))
        && (installerAtWork(m_updatesFolder) || !settleInterruptedResult(m_updatesFolder, m_programFolder, result)))
        return {};
    // The installer writes "rolled-back" only once every file is back: a
    // journal left open then lacks only its closing line, which is written
    // here, so that no recovery undoes it, and tells it, a second time.
    if (result.status == QLatin1String("rolled-back") && !installerAtWork(m_updatesFolder)) {
        const UpdateText journal = readJournal(m_updatesFolder);
        if (journal.readable && isJournalOpen(journal)
            && !Platform::appendToPlainFile(m_updatesFolder + QStringLiteral("/journal.txt"), "ROLLEDBACK\n"))
            qWarning("could not close the journal in %s", qPrintable(m_updatesFolder));
    }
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
    const UpdateText journal = readJournal(m_updatesFolder);
    if (!isJournalOpen(journal))
        return;
    const QString planPath = m_updatesFolder + QStringLiteral("/plan.txt");
    if (!QFileInfo::exists(m_updatesFolder + QStringLiteral("/started.marker"))) {
        const QString updater = m_updatesFolder + QStringLiteral("/run/") + updaterExecutableName();
        if (QFileInfo::exists(updater) && QFileInfo::exists(planPath))
            QProcess::startDetached(updater, {QStringLiteral("--recover"), planPath}, QFileInfo(updater).absolutePath());
        return;
    }
    // The new version did start; only the installer's own record is missing.
    // A journal that cannot be read is not known to be the one that it ends.
    if (!journal.readable)
        return;
    // Its verdict is still to be given while its "running" result (or one it
    // could not finish writing) is there; with no result at all, its "ok" was
    // written and already read, and only its END could not be written.
    const QString resultPath = m_updatesFolder + QStringLiteral("/result.txt");
    const PlanSummary plan = readPlanSummary(m_updatesFolder);
    if (QFileInfo::exists(resultPath) || QFileInfo(resultPath).isSymLink())
        saveUpdateFile(resultPath, QStringLiteral("status=ok\nfrom=%1\nto=%2\nreason=\n").arg(plan.from, plan.to).toUtf8());
    if (!Platform::appendToPlainFile(journalPath, "END\n"))
        qWarning("could not end %s", qPrintable(journalPath));
}

QString UpdateController::unfinishedUpdateRefusal() const
{
    // A journal left open (an interrupted update, or one that could not be
    // undone in full) is what the next recovery puts the old files back from.
    if (!installerAtWork(m_updatesFolder) && !isJournalOpen(readJournal(m_updatesFolder)))
        return QString();
    return QCoreApplication::translate("UpdateController",
                                       "The previous update is not finished yet. Start Inkvane again to finish it, "
                                       "then try this update again.");
}

void UpdateController::cleanupUpdatesFolder()
{
    if (m_phase != Idle && m_phase != Failed)
        return;
    if (isJournalOpen(readJournal(m_updatesFolder)))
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
