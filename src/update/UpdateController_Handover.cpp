// The hand-over of a staged release to the installer and what the next start
// does about it: the install step, the installer's start at quit, the start
// marker, the installer's result, the recovery of an interrupted update, the
// cleaning of the updates folder and the uninstall entry's display version.

#include "update/UpdateController.h"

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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

// A journal with lines but neither end mark: an update is under way or was
// interrupted.
bool isJournalOpen(const QStringList &journal)
{
    if (journal.isEmpty())
        return false;
    for (const QString &line : journal) {
        if (line == QLatin1String("END") || line == QLatin1String("ROLLEDBACK"))
            return false;
    }
    return true;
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
    const QStringList lines = readUpdateTextLines(path);
    if (lines.isEmpty())
        return {};
    const QString status = updateKeyValue(lines, QStringLiteral("status"));
    if (status == QLatin1String("running"))
        return {};
    UpdateResult result{status, updateKeyValue(lines, QStringLiteral("from")), updateKeyValue(lines, QStringLiteral("to")),
                        updateKeyValue(lines, QStringLiteral("reason"))};
    QFile::remove(path);
    if (status == QLatin1String("ok") && compareVersions(result.to, m_installedVersion) != 0)
        return {};
    return result;
}

void UpdateController::recoverInterruptedUpdate()
{
    // The installer that started this process is still at work.
    if (m_arguments.contains(QStringLiteral("--update-marker")))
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
    const QStringList plan = readUpdateTextLines(planPath);
    QFile result(m_updatesFolder + QStringLiteral("/result.txt"));
    if (result.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.write(QStringLiteral("status=ok\nfrom=%1\nto=%2\nreason=\n")
                         .arg(updateKeyValue(plan, QStringLiteral("from")), updateKeyValue(plan, QStringLiteral("to")))
                         .toUtf8());
    }
    QFile journal(journalPath);
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append))
        journal.write("END\n");
}

void UpdateController::cleanupUpdatesFolder()
{
    if (m_phase != Idle && m_phase != Failed)
        return;
    if (isJournalOpen(readUpdateTextLines(m_updatesFolder + QStringLiteral("/journal.txt"))))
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
