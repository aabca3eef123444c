#include "update/DashboardUpdateController.h"

#include "update/ReleaseUnpacker.h"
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

namespace {

bool releaseStoreFail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

const QString bundleListName = QStringLiteral("bundle.json");

QString releaseStoreText(const char *text)
{
    return QCoreApplication::translate("DashboardUpdateController", text);
}

// The sentence for a bundle that cannot be unpacked. Damage the reader finds
// is damage, told as such; only a write that fails asks about the disk.
QString bundleUnpackFailure(const ReleaseUnpacker::Outcome &outcome)
{
    switch (outcome.problem) {
    case ReleaseUnpacker::Problem::None:
        break;
    case ReleaseUnpacker::Problem::NotZip:
        return releaseStoreText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is not a valid zip file."));
    case ReleaseUnpacker::Problem::Empty:
        return releaseStoreText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is empty."));
    case ReleaseUnpacker::Problem::Link:
        return releaseStoreText(
            QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release contains a link, which is not allowed."));
    case ReleaseUnpacker::Problem::UnsafeName:
        return releaseStoreText(QT_TRANSLATE_NOOP(
            "DashboardUpdateController", "The Dashboard release contains an unsafe file name, so it was not used."));
    case ReleaseUnpacker::Problem::FileListTooLarge:
        return releaseStoreText(
            QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release's file list is not readable."));
    case ReleaseUnpacker::Problem::LargerThanListed:
        return releaseStoreText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is damaged (%1). "))
                   .arg(outcome.name)
               + QCoreApplication::translate("UpdateStaging",
                                             "The download is the wrong size, so it is incomplete or damaged.");
    case ReleaseUnpacker::Problem::Damaged:
        return releaseStoreText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is damaged (%1)."))
            .arg(outcome.name);
    case ReleaseUnpacker::Problem::CannotCreate:
    case ReleaseUnpacker::Problem::WriteFailed:
        return releaseStoreText(QT_TRANSLATE_NOOP("DashboardUpdateController", "Could not unpack %1. Is the disk full?"))
            .arg(outcome.name);
    }
    return {};
}

// Refusals of the archive as a whole and of its names leave the work folder
// for the next unpacking of that version to remove; the others remove it.
bool keepsWorkFolder(ReleaseUnpacker::Problem problem)
{
    return problem == ReleaseUnpacker::Problem::NotZip || problem == ReleaseUnpacker::Problem::Empty
           || problem == ReleaseUnpacker::Problem::Link || problem == ReleaseUnpacker::Problem::UnsafeName;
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

    ReleaseUnpacker unpacker(bundleListName, bundleFileSizes);
    ReleaseUnpacker::Outcome unpacked = unpacker.open(zipPath);
    if (unpacked.ok())
        unpacked = unpacker.check();
    if (unpacked.ok())
        unpacked = unpacker.unpackInto(work);
    if (!unpacked.ok()) {
        if (!keepsWorkFolder(unpacked.problem))
            QDir(work).removeRecursively();
        return releaseStoreFail(error, bundleUnpackFailure(unpacked));
    }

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
