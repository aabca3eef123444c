#include "update/DashboardUpdateController.h"

#include "update/DownloadLimit.h"
#include "update/StoredZipEntry.h"
#include "update/UpdateStaging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

#include <private/qzipreader_p.h>

#include <algorithm>
#include <limits>

namespace {

bool releaseStoreFail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

const QString bundleListName = QStringLiteral("bundle.json");

// The sizes the bundle's own file list gives, read before anything is
// unpacked; empty when the list is missing or oversized.
QHash<QString, qint64> listedSizesInBundle(const QZipReader &zip, const QVector<StoredZipEntry> &stored)
{
    const auto list = std::find_if(stored.cbegin(), stored.cend(),
                                   [](const StoredZipEntry &entry) { return entry.name == bundleListName; });
    if (list == stored.cend() || !list->isPlausible() || list->uncompressedSize > DownloadLimit::fetchedBody)
        return {};
    return bundleFileSizes(zip.fileData(bundleListName));
}

bool isUsableDestination(const QString &dest)
{
    if (!dest.startsWith(QLatin1Char('/')) || dest.endsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : dest) {
        if (c.unicode() < 32)
            return false;
    }
    const QStringList parts = dest.mid(1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

QString DashboardUpdateController::releaseStoreFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/dashboard-v3");
}

bool DashboardUpdateController::unpackRelease(const QString &zipPath, const QString &version, QString *error)
{
    // The version names a folder that is replaced whole, so it must be a
    // plain version number and nothing more.
    if (!isWholeVersion(version))
        return releaseStoreFail(error, tr("Could not create a folder for the Dashboard release."));
    const QString finalFolder = releaseStoreFolder() + QLatin1Char('/') + version;
    const QString work = finalFolder + QStringLiteral(".new");
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work))
        return releaseStoreFail(error, tr("Could not create a folder for the Dashboard release."));

    QZipReader zip(zipPath);
    QVector<StoredZipEntry> stored;
    if (!zip.isReadable() || zip.status() != QZipReader::NoError || !readStoredZipEntries(zipPath, &stored))
        return releaseStoreFail(error, tr("The Dashboard release is not a valid zip file."));
    const QVector<QZipReader::FileInfo> entries = zip.fileInfoList();
    if (zip.status() != QZipReader::NoError || entries.size() != stored.size())
        return releaseStoreFail(error, tr("The Dashboard release is not a valid zip file."));
    if (entries.isEmpty())
        return releaseStoreFail(error, tr("The Dashboard release is empty."));
    const QHash<QString, qint64> listedSizes = listedSizesInBundle(zip, stored);

    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo &entry = entries.at(i);
        if (entry.isSymLink)
            return releaseStoreFail(error, tr("The Dashboard release contains a link, which is not allowed."));
        const QString &storedName = stored.at(i).name;
        QString name = storedName;
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!isSafeRelativeName(name))
            return releaseStoreFail(error, tr("The Dashboard release contains an unsafe file name, so it was not used."));
        const QString target = work + QLatin1Char('/') + name;
        if (entry.isDir || storedName.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(target);
            continue;
        }
        // A size that the entry's data cannot hold (short entry data), or
        // beyond what the file list promises, is refused before the reader
        // makes room for it.
        const qint64 claimed = stored.at(i).uncompressedSize;
        QString refusal;
        if (!stored.at(i).isPlausible())
            refusal = tr("Could not unpack %1. Is the disk full?").arg(name);
        else if (name == bundleListName && claimed > DownloadLimit::fetchedBody)
            refusal = tr("The Dashboard release's file list is not readable.");
        else if (claimed > listedSizes.value(name, std::numeric_limits<qint64>::max()))
            refusal = tr("The Dashboard release is damaged (%1). ").arg(name)
                      + QCoreApplication::translate(
                          "UpdateStaging", "The download is the wrong size, so it is incomplete or damaged.");
        if (!refusal.isEmpty()) {
            QDir(work).removeRecursively();
            return releaseStoreFail(error, refusal);
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        const QByteArray data = zip.fileData(entry.filePath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || data.size() != entry.size
            || out.write(data) != data.size() || !out.flush()) {
            out.close();
            QDir(work).removeRecursively();
            return releaseStoreFail(error, tr("Could not unpack %1. Is the disk full?").arg(name));
        }
        out.close();
    }
    zip.close();

    if (!checkRelease(work, error)) {
        QDir(work).removeRecursively();
        return false;
    }
    if (releaseVersion != version) {
        const QString unpackedVersion = releaseVersion;
        QDir(work).removeRecursively();
        releaseVersion.clear();
        releaseFiles.clear();
        releaseFolder.clear();
        return releaseStoreFail(error,
                                tr("The release file is Dashboard %1, not %2 as announced.").arg(unpackedVersion, version));
    }
    QDir(finalFolder).removeRecursively();
    if (!QDir().rename(work, finalFolder)) {
        QDir(work).removeRecursively();
        return releaseStoreFail(error, tr("Could not keep the Dashboard release."));
    }
    return checkRelease(finalFolder, error);
}

bool DashboardUpdateController::checkRelease(const QString &folder, QString *error)
{
    QFile listFile(folder + QStringLiteral("/bundle.json"));
    if (!listFile.open(QIODevice::ReadOnly))
        return releaseStoreFail(error, tr("The Dashboard release has no file list (bundle.json)."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(listFile.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return releaseStoreFail(error, tr("The Dashboard release's file list is not readable."));
    const QJsonObject object = document.object();
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    if (!isWholeVersion(version))
        return releaseStoreFail(error, tr("The Dashboard release has no version."));

    static const QRegularExpression modePattern(QStringLiteral("^[0-7]{3,4}$"));
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    DashboardBundleFiles files;
    QString program;
    const QJsonArray list = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        DashboardBundleFile file;
        file.path = item.value(QStringLiteral("path")).toString();
        file.dest = item.value(QStringLiteral("dest")).toString();
        file.mode = item.value(QStringLiteral("mode")).toString();
        file.size = dashboardJsonSize(item.value(QStringLiteral("size")));
        file.sha256 = item.value(QStringLiteral("sha256")).toString().toLower();
        if (!isUsableDestination(file.dest) || !isSafeRelativeName(file.path) || !modePattern.match(file.mode).hasMatch()
            || !digestPattern.match(file.sha256).hasMatch() || file.size < 0)
            return releaseStoreFail(error, tr("The Dashboard release lists a file it cannot use: ") + file.path);
        const QString path = folder + QLatin1Char('/') + file.path;
        const QFileInfo info(path);
        QString checkError;
        if (!info.isFile() || info.isSymLink() || !verifyDownload(path, file.sha256, file.size, &checkError)) {
            if (checkError.isEmpty())
                checkError = QCoreApplication::translate("UpdateStaging", "The downloaded file is missing.");
            return releaseStoreFail(error, tr("The Dashboard release is damaged (%1). ").arg(file.path) + checkError);
        }
        if (file.path == QLatin1String("Dashboard"))
            program = path;
        files.append(file);
    }
    if (program.isEmpty())
        return releaseStoreFail(error, tr("The Dashboard release has no program in it."));
    const QString tag = readVersionTag(program);
    if (tag != version)
        return releaseStoreFail(error, tr("The program in the release is version %1, not %2.")
                                           .arg(tag.isEmpty() ? tr("unknown") : tag, version));
    releaseFolder = folder;
    releaseFiles = files;
    releaseVersion = version;
    return true;
}
