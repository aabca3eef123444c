/*
 * Copies a document's file into the backups folder under a name made of its prefix and a time
 * stamp, then trims that document's set to the limit. No index is kept: each run lists the folder
 * and reads stamp and number back out of the file names. The new copy is made before the set is
 * counted, so it takes part in the trimming.
 */
#include "io/DocumentBackups.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace DocumentBackups {

namespace {

// The pattern in backupsOf accepts just this shape; if the two drift apart, new backups are no
// longer found and trimmed.
const QString stampFormat = QStringLiteral("yyyy-MM-dd HH-mm-ss");

struct Backup
{
    QString fileName;
    QString stamp;
    quint64 number = 1; // the unnumbered name is the first of its second
};

// The document's backups in the folder, oldest first. The stamp sorts in
// time order as text; within one second the number decides, taken as a
// number, so that " (10)" comes after " (9)".
QList<Backup> backupsOf(const QDir &dir, const QString &prefix)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2})( \\((\\d+)\\))?\\.ivd$"));
    QList<Backup> backups;
    const QStringList names = dir.entryList({QStringLiteral("*.ivd")}, QDir::Files);
    for (const QString &name : names) {
        if (!name.startsWith(prefix, Qt::CaseSensitive))
            continue;
        // Anchored at both ends of what follows the prefix, so "plan" does not claim the backups
        // of "plan b": there the rest starts with "b ", not with a date.
        const QRegularExpressionMatch match = pattern.match(name.midRef(prefix.size()));
        if (!match.hasMatch())
            continue;
        Backup backup;
        backup.fileName = name;
        backup.stamp = match.captured(1);
        const QString number = match.captured(3);
        if (!number.isEmpty()) {
            bool ok = false;
            backup.number = number.toULongLong(&ok);
            // Digits too long for 64 bits sort last within their second, instead of first with the
            // 0 a failed conversion returns.
            if (!ok)
                backup.number = std::numeric_limits<quint64>::max();
        }
        backups.append(backup);
    }
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) {
        if (a.stamp != b.stamp)
            return a.stamp < b.stamp;
        if (a.number != b.number)
            return a.number < b.number;
        return a.fileName < b.fileName;
    });
    return backups;
}

QString freeBackupName(const QDir &dir, const QString &base)
{
    QString name = base + QLatin1String(".ivd");
    for (int n = 2; dir.exists(name); ++n)
        name = base + QStringLiteral(" (%1).ivd").arg(n);
    return name;
}

} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/Backups");
}

QString prefixFor(const QString &documentPath)
{
    const QFileInfo info(documentPath);
    return info.absoluteDir().dirName() + QLatin1String(" - ") + info.completeBaseName() + QLatin1Char(' ');
}

void keepBackupOf(const QString &documentPath, const QDateTime &when)
{
    const QString folderPath = folder();
    if (!QDir().mkpath(folderPath)) {
        qWarning() << "keepBackupOf(): cannot create" << folderPath;
        return;
    }
    QDir dir(folderPath);
    const QString prefix = prefixFor(documentPath);
    const QString backupPath = dir.filePath(freeBackupName(dir, prefix + when.toString(stampFormat)));
    // A failed copy returns before the trimming, so no old backup is given up without a new one.
    if (!QFile::copy(documentPath, backupPath)) {
        qWarning() << "keepBackupOf(): cannot copy" << documentPath << "to" << backupPath;
        return;
    }

    const QList<Backup> backups = backupsOf(dir, prefix);
    // Twelve backups with a limit of 10 lose indexes 0 and 1, the oldest.
    for (int i = 0; i + maxBackupsPerDocument < backups.size(); ++i)
        dir.remove(backups.at(i).fileName);
}

} // namespace DocumentBackups
