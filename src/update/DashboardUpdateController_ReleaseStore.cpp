/*
 * Makes the outcome of a DashboardReleaseStore the controller's current release. Unpacking a zip
 * and checking a folder both use a temporary store on the same folder and hand the result to
 * adoptRelease, which stores it or reports its error.
 */
#include "update/DashboardUpdateController.h"

#include "update/DashboardReleaseStore.h"

#include <QStandardPaths>

namespace {

bool releaseStoreFail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QString DashboardUpdateController::releaseStoreFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/dashboard-v3");
}

bool DashboardUpdateController::unpackRelease(const QString &zipPath, const QString &version, QString *error)
{
    return adoptRelease(DashboardReleaseStore(releaseStoreFolder()).unpack(zipPath, version), error);
}

bool DashboardUpdateController::checkRelease(const QString &folder, QString *error)
{
    return adoptRelease(DashboardReleaseStore(releaseStoreFolder()).check(folder), error);
}

bool DashboardUpdateController::adoptRelease(const DashboardReleaseStore::Release &release, QString *error)
{
    // Done before the ok test, so a failed result can still drop the current release; without that
    // flag a failure leaves the earlier one in place.
    if (release.clearsCurrent)
        clearCurrentRelease();
    if (!release.ok)
        return releaseStoreFail(error, release.error);
    releaseFolder = release.folder;
    releaseFiles = release.files;
    releaseVersion = release.version;
    return true;
}
