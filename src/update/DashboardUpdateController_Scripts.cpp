/*
 * Builds the shell scripts that install a dashboard update on the Pi and undo it; nothing runs
 * here, the scripts are returned as text wrapped by bashCommand. The legacy pair meets in the
 * backup folder: install leaves a copy or an .added mark for an asset, and rollback reads them
 * back. The v3 script carries its own rollback: it stages new files beside the old ones, swaps
 * them while the service is stopped and restores the old ones if the new Dashboard does not stay
 * up.
 */
#include "update/DashboardUpdateController.h"

#include <QStringList>

namespace {

// Text before the last slash: "/home/pi/app" gives "/home/pi". A last slash at position 0, or none
// at all, gives "/", so mkdir does not get an empty argument.
QString parentFolderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString quoted(const QString &text)
{
    return DashboardUpdateController::shellQuote(text);
}

// The index keeps equal file names apart: asset 2 with destination /opt/a/app.conf becomes
// 2_app.conf. It is the position in the list, so rollback needs the same assets in the same order
// as the install.
QString legacyBackupName(const OtaAssets &assets, int index, const QString &remoteBackup)
{
    return remoteBackup + QLatin1Char('/') + QString::number(index) + QLatin1Char('_')
           + fileNameOf(assets.at(index).destination);
}

// Beside the backups: the destination did not exist before the install
// reached it, so a rollback removes it. A destination the install never
// reached has neither backup nor mark and stays as it was.
QString legacyAddedMarker(const OtaAssets &assets, int index, const QString &remoteBackup)
{
    return legacyBackupName(assets, index, remoteBackup) + QStringLiteral(".added");
}

} // namespace


// set -e ends the script at the first failing command. remoteBackup must exist beforehand: the
// script does not create it, and a copy or touch into it would fail.
QString DashboardUpdateController::legacyInstallScript(const OtaAssets &assets, const QString &programName,
                                                       const QString &remoteBackup)
{
    QStringList lines{QStringLiteral("set -e")};
    for (int i = 0; i < assets.size(); ++i) {
        const OtaAsset &asset = assets.at(i);
        const QString destination = quoted(asset.destination);
        // pkill returns nonzero when no process matches; || true keeps set -e from ending the
        // install because the program was not running.
        if (asset.isProgram)
            lines << QStringLiteral("sudo pkill -9 ") + quoted(programName) + QStringLiteral(" >/dev/null 2>&1 || true");
        lines << QStringLiteral("sudo mkdir -p ") + quoted(parentFolderOf(asset.destination));
        // Must come before the destination is written, or the backup would hold the new file. The
        // three-argument arg() fills the placeholders in one pass, so a %1 inside a path is not
        // replaced again.
        lines << QStringLiteral("if [ -f %1 ]; then sudo cp -p %1 %2; else sudo touch %3; fi")
                     .arg(destination, quoted(legacyBackupName(assets, i, remoteBackup)), quoted(legacyAddedMarker(assets, i, remoteBackup)));
        // The archive only passes through its destination: it is copied there, unpacked and
        // removed. unzip -o overwrites without a prompt that would wait for an answer. A zip
        // without unzipDir is installed like a plain file.
        if (asset.isPayloadZip && !asset.unzipDir.isEmpty()) {
            lines << QStringLiteral("sudo cp ") + quoted(asset.stagedPath) + QLatin1Char(' ') + destination;
            lines << QStringLiteral("sudo unzip -o ") + destination + QStringLiteral(" -d ") + quoted(asset.unzipDir);
            lines << QStringLiteral("sudo chown -R pi:pi ") + quoted(asset.unzipDir + QStringLiteral("/firmwareUpgrades"));
            lines << QStringLiteral("sudo rm -f ") + destination;
        } else {
            lines << QStringLiteral("sudo install -m 755 ") + quoted(asset.stagedPath) + QLatin1Char(' ') + destination;
        }
    }
    lines << QStringLiteral("sudo sync");
    return bashCommand(lines.join(QLatin1Char('\n')));
}

// Works from the last asset to the first. There is no set -e and each entry ends in || true, so a
// file that can't be put back does not keep the others from being tried. A backup takes precedence
// over a mark.
QString DashboardUpdateController::legacyRollbackScript(const OtaAssets &assets, const QString &remoteBackup)
{
    QStringList lines;
    for (int i = assets.size() - 1; i >= 0; --i) {
        const QString backup = quoted(legacyBackupName(assets, i, remoteBackup));
        const QString destination = quoted(assets.at(i).destination);
        lines << QStringLiteral("{ if [ -f %1 ]; then sudo install -m 755 %1 %2; elif [ -f %3 ]; then sudo rm -f %2; "
                                "fi; } || true")
                     .arg(backup, destination, quoted(legacyAddedMarker(assets, i, remoteBackup)));
    }
    lines << QStringLiteral("sudo sync");
    return bashCommand(lines.join(QLatin1Char('\n')));
}

// The checks, backups and staging run while the old Dashboard is still in place. The first program
// asset becomes $APP; the rest, even a second program, are numbered by their place in others: for
// a, program, b the backup of a is 0 and that of b is 1.
QString DashboardUpdateController::v3InstallScript(const OtaAssets &assets, const QString &remoteDir,
                                                   const QString &remoteStage)
{
    const OtaAsset *program = nullptr;
    QList<const OtaAsset *> others;
    for (const OtaAsset &asset : assets) {
        if (asset.isProgram && !program)
            program = &asset;
        else
            others.append(&asset);
    }
    const OtaAsset none;
    if (!program)
        program = &none;

    // One loop fills lists used at different stages. The backup writes $SAVE.new/i and restore
    // reads $SAVE/i, so the index must be the same in both. A file without a copy there did not
    // exist before, and restore removes it.
    QStringList backupLines;
    QStringList stageLines;
    QStringList dropParts{QStringLiteral("rm -f \"$APP.new\"")};
    QStringList replaceParts{QStringLiteral("mv -f \"$APP.new\" \"$APP\"")};
    QStringList restoreLines;
    for (int i = 0; i < others.size(); ++i) {
        const OtaAsset &asset = *others.at(i);
        const QString destination = quoted(asset.destination);
        const QString fresh = quoted(asset.destination + QStringLiteral(".new"));
        backupLines << QStringLiteral("if [ -e %1 ]; then cp -p %1 %2 || fail %3; fi")
                           .arg(destination, QStringLiteral("\"$SAVE.new/%1\"").arg(i),
                                quoted(QStringLiteral("could not back up ") + asset.destination));
        stageLines << QStringLiteral("mkdir -p %1 && install -m %2 %3 %4 || { dropnew; fail %5; }")
                          .arg(quoted(parentFolderOf(asset.destination)), asset.mode, quoted(asset.stagedPath), fresh,
                               quoted(QStringLiteral("could not copy ") + asset.name));
        dropParts << QStringLiteral("rm -f ") + fresh;
        replaceParts << QStringLiteral("mv -f %1 %2").arg(fresh, destination);
        restoreLines << QStringLiteral("if [ -e %1 ]; then cp -p %1 %2; else rm -f %2; fi")
                            .arg(QStringLiteral("\"$SAVE/%1\"").arg(i), destination);
    }

    // HUP and PIPE are ignored so that a dropped connection does not end the script while the
    // service is stopped. The parenthesis opens a subshell: exit in fail leaves only that, and the
    // last lines still print the log and pass on the code.
    QStringList lines{
        QStringLiteral("trap '' HUP PIPE"),
        QStringLiteral("APP=") + quoted(program->destination),
        QStringLiteral("BAK=\"$APP.bak\""),
        QStringLiteral("NEW=") + quoted(program->stagedPath),
        QStringLiteral("SAVE=") + quoted(remoteDir + QStringLiteral("/previous")),
        QStringLiteral("LOG=") + quoted(remoteStage + QStringLiteral("/install.log")),
        QStringLiteral("("),
        QStringLiteral("set -u"),
        QStringLiteral("fail() { echo \"ERROR: $1\"; exit 1; }"),
        QStringLiteral("dropnew() { ") + dropParts.join(QStringLiteral("; ")) + QStringLiteral("; }"),
        QStringLiteral("restore() {"),
        QStringLiteral("  sudo -n systemctl stop dashboard"),
        QStringLiteral("  cp -p \"$BAK\" \"$APP.new\" && mv -f \"$APP.new\" \"$APP\""),
    };
    lines << restoreLines;
    // The first four bytes of an ELF file come out of od as 177 E L F, and tr strips the blanks.
    // Only an installed program with the version marker is asked for its status; no answer within
    // 5 seconds leaves st empty, which counts as not running.
    lines << QStringLiteral("  sync; sudo -n systemctl start dashboard") << QStringLiteral("}")
          << QStringLiteral("[ \"$(head -c 4 \"$NEW\" | od -An -c | tr -d ' \\n')\" = '177ELF' ] || fail 'the uploaded "
                            "file is not a Raspberry Pi program'")
          << QStringLiteral("grep -aq 'HALVIK_DASHBOARD_VERSION=[0-9]' \"$NEW\" || fail 'the uploaded file is not "
                            "Dashboard 3.x'")
          << QStringLiteral("[ -f \"$APP\" ] || fail \"$APP was not found\"")
          << QStringLiteral("if grep -aq 'HALVIK_DASHBOARD_VERSION=[0-9]' \"$APP\"; then")
          << QStringLiteral("  st=$(QT_QPA_PLATFORM=offscreen timeout 5 \"$APP\" --status 2>/dev/null | head -1)")
          << QStringLiteral("  [ \"$st\" = running ] && fail 'the machine is running a job - update it when the job "
                            "has finished'")
          << QStringLiteral("fi")
          << QStringLiteral("cp -p \"$APP\" \"$BAK\" || fail 'could not back up the current Dashboard'")
          << QStringLiteral("rm -rf \"$SAVE.new\" && mkdir -p \"$SAVE.new\" || fail 'could not make a backup folder'");
    lines << backupLines;
    // $SAVE is replaced only after the backups have succeeded, and before the swap, because
    // restore reads from it.
    lines << QStringLiteral("rm -rf \"$SAVE\" && mv \"$SAVE.new\" \"$SAVE\" || fail 'could not keep the backup'")
          << QStringLiteral("install -m 755 \"$NEW\" \"$APP.new\" || { dropnew; fail 'could not copy the new "
                            "Dashboard'; }");
    lines << stageLines;
    // The .new files lie beside their destinations, so mv is a quick rename. Once the service is
    // stopped, a failure goes through restore. pgrep is tried up to 20 times, a second apart; 8
    // seconds later the same pid must still exist, which catches a program that starts and crashes
    // even if systemd has already started another.
    lines << QStringLiteral("sudo -n systemctl stop dashboard || { dropnew; fail 'could not stop the dashboard "
                            "service'; }")
          << QStringLiteral("{ ") + replaceParts.join(QStringLiteral(" && "))
                 + QStringLiteral("; } || { restore; fail 'could not replace the files - the previous version was "
                                  "restored'; }")
          << QStringLiteral("sync")
          << QStringLiteral("sudo -n systemctl start dashboard || { restore; fail 'the dashboard service did not "
                            "start - the previous version was restored'; }")
          << QStringLiteral("pid=''")
          << QStringLiteral("for i in $(seq 1 20); do pid=$(pgrep -x -n Dashboard) && break; sleep 1; done")
          << QStringLiteral("[ -n \"$pid\" ] || { restore; fail 'the new Dashboard did not start - the previous "
                            "version was restored'; }")
          << QStringLiteral("sleep 8")
          << QStringLiteral("if ! kill -0 \"$pid\" 2>/dev/null || ! systemctl is-active --quiet dashboard; then")
          << QStringLiteral("  restore; fail 'the new Dashboard stopped after starting - the previous version was "
                            "restored'")
          << QStringLiteral("fi")
          << QStringLiteral("echo \"INSTALLED=$(grep -ao 'HALVIK_DASHBOARD_VERSION=[0-9][0-9A-Za-z.+_-]*' \"$APP\" | "
                            "head -1 | cut -d= -f2)\"")
          << QStringLiteral(") >\"$LOG\" 2>&1") << QStringLiteral("rc=$?")
          << QStringLiteral("if [ $rc -eq 0 ]; then cat \"$LOG\"; else cat \"$LOG\" >&2; fi")
          << QStringLiteral("exit $rc");
    return bashCommand(lines.join(QLatin1Char('\n')));
}
