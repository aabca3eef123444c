// The hand-over of a staged release to the installer and what the next start
// does about it: the install step, the installer's start at quit, the start
// marker, the installer's result, the recovery of an interrupted update, the
// cleaning of the updates folder and the uninstall entry's display version.

#include "update/UpdateController.h"

#include "io/SaveWholeFile.h"
#include "platform/FileLock.h"
#include "platform/PlainFile.h"
#include "platform/UninstallEntry.h"
#include "update/SettingsBackup.h"
#include "update/VersionList.h"
#include "updater/JournalBound.h"
#include "updater/JournalTail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <string_view>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The installer's own bounds: a file past its bound is one it cannot read,
// and the program takes it as it does, never as an empty one.
constexpr qint64 planSizeLimit = qint64(updater::planSizeLimit);
constexpr qint64 resultSizeLimit = qint64(updater::resultSizeLimit);
constexpr qint64 earlierJournalSizeLimit = qint64(updater::earlierJournalSizeLimit);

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

// The file opened as a plain file of at most `limit` bytes; 0 or the error
// number (EFBIG past the limit). The look is at the descriptor that is read,
// so that no name turned into a pipe after a look makes the start wait for
// a writer.
int openBounded(QFile &file, const QString &path, qint64 limit, bool followLinks)
{
    const int fd = Platform::openPlainFileToRead(path, followLinks);
    if (fd < 0)
        return errno;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return file.size() <= limit ? 0 : EFBIG;
}

QByteArray readBounded(const QString &path, qint64 limit, bool followLinks, bool *exists, bool *readable)
{
    *readable = false;
    QFile file;
    const int error = openBounded(file, path, limit, followLinks);
    *exists = error != ENOENT;
    if (error != 0)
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

// The plan's versions and the bound of its journal, from the names that the
// plan lists, as the installer computes it.
struct PlanSummary
{
    QString from;
    QString to;
    qint64 journalLimit = earlierJournalSizeLimit;
};

std::string_view trimmedView(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

PlanSummary readPlanSummary(const QString &updatesFolder)
{
    PlanSummary summary;
    bool exists = false;
    bool readable = false;
    const QByteArray bytes = readBounded(updatesFolder + QStringLiteral("/plan.txt"), planSizeLimit, true, &exists, &readable);
    // The bound looks at the names where they stand in the plan's bytes.
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    updater::JournalBound bound;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmedView(text.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmedView(line.substr(0, equals));
        const std::string_view value = trimmedView(line.substr(equals + 1));
        if (key == "from")
            summary.from = QString::fromUtf8(value.data(), int(value.size()));
        else if (key == "to")
            summary.to = QString::fromUtf8(value.data(), int(value.size()));
        else if (key == "new")
            bound.addNew(value);
        else if (key == "old")
            bound.addOld(value);
    }
    summary.journalLimit = qint64(bound.limit());
    return summary;
}

// What the start needs of the journal: whether it holds lines, and the last
// of its two end marks.
struct JournalState
{
    bool exists = false;
    bool readable = false;
    bool hasLines = false;
    QString end;
};

// The journal as the installer reads it: within the bound its plan gives,
// never through a link, and read a piece at a time, so that a journal at the
// top of its bound takes no more memory than a piece and its longest line
// (no step writes one longer than a path). One that exists but
// cannot be read may record any change; a folder, a link or a pipe at its
// name is no journal, as the installer takes it.
JournalState readJournal(const QString &updatesFolder)
{
    JournalState state;
    const QString path = updatesFolder + QStringLiteral("/journal.txt");
    // No bound is below that of earlier installers and a closing line: only
    // a larger journal needs the plan's.
    const qint64 everyBound = earlierJournalSizeLimit + qint64(updater::journalClosingRoom);
    QFile file;
    const int error = openBounded(file, path, std::numeric_limits<qint64>::max(), false);
    // A folder, a link, a pipe or a socket at the name is none.
    state.exists = error != ENOENT && error != ELOOP && error != EISDIR && error != EINVAL && error != ENXIO;
    if (error != 0)
        return state;
    const qint64 limit = file.size() <= everyBound ? everyBound : readPlanSummary(updatesFolder).journalLimit;
    if (file.size() > limit)
        return state;
    QByteArray pending;
    qint64 total = 0;
    const auto take = [&state](const QByteArray &piece) {
        const QByteArray line = trimmedBytes(piece);
        if (line.isEmpty())
            return;
        state.hasLines = true;
        if (line == "END" || line == "ROLLEDBACK")
            state.end = QString::fromLatin1(line);
    };
    while (true) {
        const QByteArray chunk = file.read(1 << 20);
        if (file.error() != QFileDevice::NoError)
            return state;
        if (chunk.isEmpty())
            break;
        total += chunk.size();
        if (total > limit)
            return state;
        pending += chunk;
        int start = 0;
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            take(pending.mid(start, end - start));
            start = end + 1;
        }
        pending.remove(0, start);
    }
    // A last line without its line end was cut short; only a closing line
    // counts without it (updater/JournalTail.h).
    if (updater::isClosingLine(std::string_view(pending.constData(), std::size_t(pending.size()))))
        take(pending);
    // As the installer reads it: only a closing line lies past the open bound.
    state.readable = total + qint64(updater::journalClosingRoom) <= limit || !state.end.isEmpty();
    if (!state.readable) {
        state.hasLines = false;
        state.end.clear();
    }
    return state;
}

// Appends the closing line `tag` to the journal as the installer's writer
// appends one: to a plain file, never through a link, creating nothing, on a
// line of its own (updater/JournalTail.h), and on the disk when this returns
// true. A line that could not be written whole is taken back, so that no
// part of it stands before the next try's.
bool appendClosingLine(const QString &path, const char *tag)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    off_t size = status.st_size;
    std::string line;
    ok = ok && updater::prepareToAppendLine(fd, size, line) == 0;
    line += tag;
    line += '\n';
    std::size_t done = 0;
    while (ok && done < line.size()) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        done += ok ? std::size_t(written) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok && done > 0 && ::ftruncate(fd, size) == 0)
        ::fsync(fd);
    return ::close(fd) == 0 && ok;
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

// A journal with lines but neither end mark, or one that cannot be read: an
// update is under way or was interrupted, and the program folder may hold a
// mix of two versions.
bool isJournalOpen(const JournalState &journal)
{
    return (journal.exists && !journal.readable) || (journal.hasLines && journal.end.isEmpty());
}

// The verdict on a "running" result whose installer has died, read from the
// journal. False for an unfinished journal, which the recovery answers.
bool settleInterruptedResult(const QString &updatesFolder, UpdateController::UpdateResult &result)
{
    const JournalState journal = readJournal(updatesFolder);
    if (journal.exists && !journal.readable)
        return false;
    const QString &end = journal.end;
    if (!journal.hasLines) {
        // The installer died before its file step began.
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
        && (installerAtWork(m_updatesFolder) || !settleInterruptedResult(m_updatesFolder, result)))
        return {};
    // The installer writes "rolled-back" only once every file is back: a
    // journal left open then lacks only its closing line, which is written
    // here, so that no recovery undoes it. A result marked as told is one
    // whose closing line could not be written at the start that told it.
    const bool told = updateKeyValue(lines, QStringLiteral("told")) == QLatin1String("yes");
    if (result.status == QLatin1String("rolled-back") && !installerAtWork(m_updatesFolder)) {
        const JournalState journal = readJournal(m_updatesFolder);
        if (journal.readable && isJournalOpen(journal)) {
            if (!appendClosingLine(m_updatesFolder + QStringLiteral("/journal.txt"), "ROLLEDBACK")) {
                qWarning("could not close the journal in %s", qPrintable(m_updatesFolder));
                // The result stays, and once told it is marked so: it is
                // what keeps a later start and the installer's recovery from
                // undoing the update again and telling it again, until the
                // closing line is written.
                return told ? UpdateResult{} : result;
            }
        }
        if (told) {
            removeResultFile();
            return {};
        }
    } else if (result.status == QLatin1String("rolled-back") && told) {
        // Told already; the installer at work may be the recovery that
        // closes the journal, and the next start settles the result.
        return {};
    }
    // A result that is not told goes at once; one that is told stays until
    // its notice has been shown (forgetUpdateResult), so that a start cut
    // short before then tells it at the next start.
    if ((statusLost && result.to.isEmpty())
        || (result.status == QLatin1String("ok") && compareVersions(result.to, m_installedVersion) != 0)) {
        removeResultFile();
        return {};
    }
    return result;
}

void UpdateController::forgetUpdateResult(const UpdateResult &result)
{
    if (result.status.isEmpty())
        return;
    const QString path = m_updatesFolder + QStringLiteral("/result.txt");
    if (result.status == QLatin1String("rolled-back") && !installerAtWork(m_updatesFolder)) {
        const JournalState journal = readJournal(m_updatesFolder);
        if (journal.readable && isJournalOpen(journal)) {
            // Its closing line is still missing: the result stays, marked
            // as told.
            saveUpdateFile(path, QStringLiteral("status=rolled-back\nfrom=%1\nto=%2\nreason=%3\ntold=yes\n")
                                     .arg(result.from, result.to, result.reason)
                                     .toUtf8());
            return;
        }
    }
    removeResultFile();
}

void UpdateController::removeResultFile()
{
    QFile::remove(m_updatesFolder + QStringLiteral("/result.txt"));
}

void UpdateController::recoverInterruptedUpdate()
{
    // The installer that started this process is still at work, or another
    // start's installer is.
    if (m_arguments.contains(QStringLiteral("--update-marker")) || installerAtWork(m_updatesFolder))
        return;
    const QString journalPath = m_updatesFolder + QStringLiteral("/journal.txt");
    const JournalState journal = readJournal(m_updatesFolder);
    if (!isJournalOpen(journal))
        return;
    const QString planPath = m_updatesFolder + QStringLiteral("/plan.txt");
    // A roll-back that was told lacks only its closing line, which the
    // installer's recovery writes; a start marker left beside it does not
    // make it an update that went through.
    const QString resultPath = m_updatesFolder + QStringLiteral("/result.txt");
    const bool undoneAlready
        = updateKeyValue(readUpdateText(resultPath, resultSizeLimit).lines, QStringLiteral("status"))
        == QLatin1String("rolled-back");
    if (undoneAlready || !QFileInfo::exists(m_updatesFolder + QStringLiteral("/started.marker"))) {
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
    const PlanSummary plan = readPlanSummary(m_updatesFolder);
    if (QFileInfo::exists(resultPath) || QFileInfo(resultPath).isSymLink())
        saveUpdateFile(resultPath, QStringLiteral("status=ok\nfrom=%1\nto=%2\nreason=\n").arg(plan.from, plan.to).toUtf8());
    if (!appendClosingLine(journalPath, "END"))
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
