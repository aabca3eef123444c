/*
 * Reads the published version list from JSON and works out which releases an installed copy may
 * move to. parseUpdateInformation() builds the list that checkFreshness(), chooseRelease() and
 * olderReleases() then take as input. No state is kept here, so the stored counter, the skipped
 * version and the current time come from the caller. All ordering goes through compareVersions(),
 * so a change there alters what is offered, skipped and listed as older alike. Unusable releases
 * and packages are dropped one by one, while an unknown schema or a missing release array fails
 * the whole list.
 */
#include "update/VersionList.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString versionListText(const char *text)
{
    return QCoreApplication::translate("VersionList", text);
}

// A value of another type gives the same empty string as a missing one, so callers need only one
// test.
QString jsonString(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

// Cuts off fractions and clamps to the qint64 range, since casting a double outside it is
// undefined: 12.7 gives 12 and 1e30 gives the largest qint64. The fallback covers missing and
// non-numeric values.
qint64 jsonInteger(const QJsonValue &value, qint64 fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number))
        return fallback;
    if (number >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

// The version names a download file and a stage folder, so it must stay
// within one path component.
bool isUsableVersionText(const QString &version)
{
    if (version.isEmpty())
        return false;
    for (const QChar c : version) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            return false;
    }
    return true;
}

// The package is returned in either case, and only *ok tells whether it may be used. The hash is
// lowered before the pattern test, so upper-case digits are accepted. A missing size becomes 0,
// which verifyDownload() takes as no size to compare.
UpdatePackage readPackage(const QJsonObject &object, bool *ok)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    UpdatePackage package;
    package.url = jsonString(object.value(QLatin1String("url")));
    package.sha256 = jsonString(object.value(QLatin1String("sha256"))).toLower();
    package.size = jsonInteger(object.value(QLatin1String("size")), 0);
    *ok = !package.url.isEmpty() && hex64.match(package.sha256).hasMatch() && package.size >= 0;
    return package;
}

// Never fails: missing fields keep harmless defaults, and the caller judges the version
// afterwards.
UpdateRelease readRelease(const QJsonObject &object)
{
    UpdateRelease release;
    release.version = jsonString(object.value(QLatin1String("version")));
    release.date = jsonString(object.value(QLatin1String("date")));
    // Only a literal true counts. The string "true" and the number 1 both read as false.
    release.critical = object.value(QLatin1String("critical")) == QJsonValue(true);
    release.withdrawn = object.value(QLatin1String("withdrawn")) == QJsonValue(true);
    release.downgradeFloor = jsonString(object.value(QLatin1String("downgradeFloor")));
    release.dataFormat = object.value(QLatin1String("dataFormat")).toInt(0);
    release.pageUrl = jsonString(object.value(QLatin1String("pageUrl")));
    const QJsonArray notes = object.value(QLatin1String("notes")).toArray();
    for (const QJsonValue &note : notes) {
        const QString text = jsonString(note);
        if (!text.isEmpty())
            release.notes.append(text);
    }
    const QJsonObject packages = object.value(QLatin1String("packages")).toObject();
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        bool ok = false;
        const UpdatePackage package = readPackage(it.value().toObject(), &ok);
        // A faulty package is left out without losing the release, which then simply has nothing
        // to download for that platform.
        if (ok)
            release.packages.insert(it.key(), package);
    }
    return release;
}

// Empties *out as well, so that a caller reusing its object is not left with the list of an
// earlier call.
bool failParse(const char *message, UpdateInformation *out, QString *error)
{
    if (out)
        *out = UpdateInformation();
    if (error)
        *error = versionListText(message);
    return false;
}

bool isDigit(QChar c)
{
    return c.category() == QChar::Number_DecimalDigit;
}

// Natural order of two pre-release tags: runs of digits compare as numbers.
int compareSuffixes(const QString &a, const QString &b)
{
    // Both texts are walked in step. For "beta10" and "beta9" the letters match, then 10 and 9
    // compare as numbers, so beta10 is the newer; by characters alone it would be the older.
    // Letters compare without regard to case.
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            quint64 x = 0;
            quint64 y = 0;
            while (i < a.size() && isDigit(a.at(i)))
                x = x * 10 + quint64(a.at(i++).digitValue());
            while (j < b.size() && isDigit(b.at(j)))
                y = y * 10 + quint64(b.at(j++).digitValue());
            if (x != y)
                return x < y ? -1 : 1;
            // Both positions already stand behind their digit runs, so the single step at the end
            // of the loop must be skipped.
            continue;
        }
        const ushort ca = a.at(i).toLower().unicode();
        const ushort cb = b.at(j).toLower().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // What is left over decides, not the full length: "rc" comes before "rc1", while "rc01" and
    // "rc1" are both used up and count as equal.
    const int leftA = a.size() - i;
    const int leftB = b.size() - j;
    if (leftA == leftB)
        return 0;
    return leftA < leftB ? -1 : 1;
}

bool hasSuffix(const QString &version)
{
    QList<int> parts;
    QString suffix;
    splitVersion(version, &parts, &suffix);
    return !suffix.isEmpty();
}

} // namespace

bool parseUpdateInformation(const QByteArray &json, UpdateInformation *out, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failParse(QT_TRANSLATE_NOOP("VersionList", "The update information is not in the expected form."), out, error);
    const QJsonObject root = document.object();

    // Filled locally and moved to *out only at the end, so a success never mixes with older
    // content.
    UpdateInformation info;
    info.schema = root.value(QLatin1String("schema")).toInt(0);
    if (info.schema != 1)
        return failParse(QT_TRANSLATE_NOOP("VersionList",
                                           "The update information is in a format this version of Inkvane cannot read."),
                         out, error);
    info.counter = jsonInteger(root.value(QLatin1String("counter")), 0);

    const QString expires = jsonString(root.value(QLatin1String("expires")));
    if (!expires.isEmpty()) {
        // The second form is tried only when the first gives no valid date. A text that fits
        // neither fails the list instead of passing as one that never expires.
        info.expires = QDateTime::fromString(expires, Qt::ISODateWithMs);
        if (!info.expires.isValid())
            info.expires = QDateTime::fromString(expires, Qt::ISODate);
        if (!info.expires.isValid())
            return failParse(QT_TRANSLATE_NOOP("VersionList", "The update information has an unreadable expiry date."),
                             out, error);
    }

    const QJsonObject latest = root.value(QLatin1String("latest")).toObject();
    for (auto it = latest.begin(); it != latest.end(); ++it) {
        if (it.value().isString())
            info.latest.insert(it.key(), it.value().toString().trimmed());
    }

    const QJsonValue releases = root.value(QLatin1String("releases"));
    if (!releases.isArray())
        return failParse(QT_TRANSLATE_NOOP("VersionList", "The update information lists no releases."), out, error);
    for (const QJsonValue &element : releases.toArray()) {
        UpdateRelease release = readRelease(element.toObject());
        // A release without a usable version is dropped alone, so a list can be read successfully
        // and still hold no releases.
        if (isUsableVersionText(release.version))
            info.releases.append(std::move(release));
    }

    if (out)
        *out = std::move(info);
    if (error)
        error->clear();
    return true;
}

// Returns an empty string when the list may be used. With a stored counter of 12, a list with 11
// is refused while 12 passes, so fetching the same list again is fine.
QString checkFreshness(const UpdateInformation &info, qint64 storedCounter, const QDateTime &now)
{
    if (info.counter < storedCounter)
        return versionListText(QT_TRANSLATE_NOOP("VersionList", "The update information is older than the copy already seen."));
    if (info.expires.isValid() && info.expires < now)
        return versionListText(QT_TRANSLATE_NOOP("VersionList", "The update information has expired."));
    return {};
}

// Names the architecture the program was built for, not that of the machine. The result, such as
// "linux-x64", must match the package keys of the version list exactly.
QString platformTag()
{
    QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        arch = QStringLiteral("x64");
    return QStringLiteral("linux-") + arch;
}

// "v7.2.0-beta.1" gives 7, 2, 0 and the suffix "beta.1"; the cut is at the first hyphen. A piece
// that is not a plain number counts as 0, so "7.x.1" gives 7, 0, 1. Either output pointer may be
// null.
void splitVersion(const QString &text, QList<int> *parts, QString *suffix)
{
    QString core = text.trimmed();
    if (core.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        core.remove(0, 1);
    QString tail;
    const int hyphen = core.indexOf(QLatin1Char('-'));
    if (hyphen >= 0) {
        tail = core.mid(hyphen + 1);
        core.truncate(hyphen);
    }
    if (parts) {
        parts->clear();
        const QStringList pieces = core.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        for (const QString &piece : pieces) {
            bool ok = false;
            const int value = piece.toInt(&ok, 10);
            parts->append(ok && !piece.startsWith(QLatin1Char('+')) && !piece.startsWith(QLatin1Char('-')) ? value : 0);
        }
    }
    if (suffix)
        *suffix = tail;
}

// Missing parts count as 0, so "7.1" equals "7.1.0", and parts compare as numbers, so 7.10 is
// newer than 7.9. With equal parts the version without a suffix wins: 7.1.0 is newer than
// 7.1.0-beta.
int compareVersions(const QString &a, const QString &b)
{
    QList<int> partsA;
    QList<int> partsB;
    QString suffixA;
    QString suffixB;
    splitVersion(a, &partsA, &suffixA);
    splitVersion(b, &partsB, &suffixB);
    const int count = std::max(partsA.size(), partsB.size());
    for (int i = 0; i < count; ++i) {
        const int x = i < partsA.size() ? partsA.at(i) : 0;
        const int y = i < partsB.size() ? partsB.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (suffixA.isEmpty() || suffixB.isEmpty()) {
        if (suffixA.isEmpty() == suffixB.isEmpty())
            return 0;
        return suffixA.isEmpty() ? 1 : -1;
    }
    return compareSuffixes(suffixA, suffixB);
}

// The pointer leads into info.releases, so it is valid only while that list lives unchanged. The
// same holds for chooseRelease().
const UpdateRelease *findRelease(const UpdateInformation &info, const QString &version)
{
    for (const UpdateRelease &release : info.releases) {
        if (compareVersions(release.version, version) == 0)
            return &release;
    }
    return nullptr;
}

bool isSkippedVersion(const UpdateRelease &release, const QString &skippedVersion)
{
    const QString skipped = skippedVersion.trimmed();
    // Skipping covers older versions too: with 7.2.0 skipped, 7.1.0 stays hidden while 7.2.1 is
    // offered.
    return !skipped.isEmpty() && compareVersions(release.version, skipped) <= 0;
}

const UpdateRelease *chooseRelease(const UpdateInformation &info, const QString &channel,
                                   const QString &currentVersion, const QString &platform,
                                   const QString &skippedVersion, bool honourSkip)
{
    // A channel the list does not name gives an empty text, which means no upper limit.
    const QString cap = info.latest.value(channel);
    const bool stableOnly = channel == QLatin1String("stable");
    const UpdateRelease *best = nullptr;
    for (const UpdateRelease &release : info.releases) {
        if (release.withdrawn)
            continue;
        // A release without a package for this platform stays in the running if it has a page to
        // open instead.
        if (!release.packages.contains(platform) && release.pageUrl.isEmpty())
            continue;
        if (stableOnly && hasSuffix(release.version))
            continue;
        if (!cap.isEmpty() && compareVersions(release.version, cap) > 0)
            continue;
        if (compareVersions(release.version, currentVersion) <= 0)
            continue;
        if (!best || compareVersions(release.version, best->version) > 0)
            best = &release;
    }
    // Tested on the winner only, after the loop. Nothing older takes its place, since it would
    // rank at or below the skipped version too. A critical release ignores the skip.
    if (best && honourSkip && !best->critical && isSkippedVersion(*best, skippedVersion))
        return nullptr;
    return best;
}

QList<UpdateRelease> olderReleases(const UpdateInformation &info, const QString &currentVersion,
                                   const QString &platform)
{
    QList<UpdateRelease> result;
    // Going back is possible only if the running version is itself listed and names a floor;
    // otherwise the result is empty.
    const UpdateRelease *current = findRelease(info, currentVersion);
    if (!current || current->downgradeFloor.isEmpty())
        return result;
    for (const UpdateRelease &release : info.releases) {
        if (release.withdrawn || !release.packages.contains(platform))
            continue;
        if (compareVersions(release.version, currentVersion) >= 0)
            continue;
        if (compareVersions(release.version, current->downgradeFloor) < 0)
            continue;
        // A fixed limit beneath any floor: with a floor of 5.8.0, version 5.9.0 is still left out.
        // So is 6.0.0-rc1, which ranks below 6.0.0.
        if (compareVersions(release.version, QStringLiteral("6.0.0")) < 0)
            continue;
        result.append(release);
    }
    // Newest first; releases that compare as equal keep their order from the list.
    std::stable_sort(result.begin(), result.end(), [](const UpdateRelease &a, const UpdateRelease &b) {
        return compareVersions(a.version, b.version) > 0;
    });
    return result;
}
