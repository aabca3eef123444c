/*
 * Reads what describes a dashboard release: a JSON manifest, a JSON list of file sizes and a
 * version tag embedded in a program file. Both JSON readers pass sizes through one conversion that
 * yields zero or less for an unusable value; the manifest is then refused, while the list records
 * 0. Versions are compared number by number, and the tag search goes through the file in pieces,
 * so its size does not decide the memory used.
 */
#include "update/DashboardRelease.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVersionNumber>

#include <algorithm>

#include <cmath>

namespace {

constexpr qint64 largestDashboardBundle = 314572800; // 300 MiB

// The callers mark their literals with QT_TRANSLATE_NOOP under this same context; the lookup here
// happens at run time.
QString dashboardReleaseText(const char *text)
{
    return QCoreApplication::translate("DashboardRelease", text);
}

bool dashboardReleaseFail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool isVersionTagChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+'
           || c == '_' || c == '-';
}

} // namespace

// Fractions are cut, so 12.9 gives 12. A numeric string is accepted too and keeps its sign; text
// that is no 64-bit number gives 0, as does a missing value.
qint64 dashboardJsonSize(const QJsonValue &value)
{
    if (value.isDouble()) {
        // A double past 2^53 names no whole number of bytes exactly, and
        // past 2^63 has no 64-bit form at all.
        constexpr double largestExact = 9007199254740992.0;
        const double whole = std::trunc(value.toDouble());
        if (whole < 0)
            return -1;
        return whole <= largestExact ? qint64(whole) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// Needs a valid map. A missing "files" array still succeeds and adds nothing, entries without a
// text path are skipped, and a repeated path keeps its last size.
bool bundleFileSizes(const QByteArray &json, QHash<QString, qint64> *sizes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonArray files = document.object().value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QJsonValue path = file.value(QStringLiteral("path"));
        const qint64 size = dashboardJsonSize(file.value(QStringLiteral("size")));
        if (path.isString())
            sizes->insert(path.toString(), std::max<qint64>(size, 0));
    }
    return true;
}

// Accepts "7" and "1.10.2"; refuses an empty text, "1." and "1.2-beta".
bool isWholeVersion(const QString &text)
{
    static const QRegularExpression wholeVersion(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return wholeVersion.match(text).hasMatch();
}

// Fills the result only after every check has passed, so a refused manifest leaves the caller's
// copy untouched. The minimum app version is passed on unchecked and may be empty.
bool parseReleaseManifest(const QByteArray &data, DashboardReleaseManifest *out, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return dashboardReleaseFail(error, dashboardReleaseText(QT_TRANSLATE_NOOP(
                                               "DashboardRelease", "The release information is not readable.")));
    const QJsonObject object = document.object();
    DashboardReleaseManifest manifest;
    manifest.version = object.value(QStringLiteral("version")).toString().trimmed();
    manifest.bundle = object.value(QStringLiteral("bundle")).toString().trimmed();
    manifest.sha256 = object.value(QStringLiteral("sha256")).toString().trimmed().toLower();
    manifest.size = dashboardJsonSize(object.value(QStringLiteral("size")));
    manifest.minAppVersion = object.value(QStringLiteral("minInkvane")).toString().trimmed();

    static const QRegularExpression bundlePattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*\\.zip$"));
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));
    // The version names a store folder that is replaced whole, so nothing
    // after the number may slip into that path.
    if (!isWholeVersion(manifest.version) || !bundlePattern.match(manifest.bundle).hasMatch()
        || !digestPattern.match(manifest.sha256).hasMatch() || manifest.size < 1
        || manifest.size > largestDashboardBundle)
        return dashboardReleaseFail(error, dashboardReleaseText(QT_TRANSLATE_NOOP(
                                               "DashboardRelease", "The release information is incomplete.")));
    if (out)
        *out = manifest;
    return true;
}

// Segments compare as numbers, so 1.10 is newer than 1.9; a suffix after the number is ignored.
bool isNewerVersion(const QString &a, const QString &b)
{
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b)) > 0;
}

// Returns the first tag whose value starts with a digit, cut at 64 characters. An empty result
// stands alike for an unopened file, a stop by the callback and no tag.
QString readVersionTag(const QString &programPath, const std::function<bool()> &goOn)
{
    QFile file(programPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    static const QByteArray marker("HALVIK_DASHBOARD_VERSION=");
    constexpr int candidateLength = 64;
    // Marker plus value, 25 + 64 = 89 bytes: enough to carry over an occurrence whose value is
    // still incomplete.
    const int overlap = marker.size() + candidateLength;
    QByteArray buffer;
    int searchFrom = 0;
    while (!file.atEnd()) {
        if (goOn && !goOn())
            return QString();
        const QByteArray piece = file.read(1048576);
        if (piece.isEmpty())
            break;
        const int keep = std::min(overlap, int(buffer.size()));
        const int dropped = buffer.size() - keep;
        buffer = buffer.right(keep) + piece;
        // Moves the search position along with the dropped front: with 1048576 bytes held, 1048487
        // go, and position 1048500 becomes 13.
        searchFrom = std::max(0, searchFrom - dropped);
        int at = buffer.indexOf(marker, searchFrom);
        while (at >= 0) {
            const int start = at + marker.size();
            // At the end of the file a shorter value is taken as it stands, since no more bytes
            // can follow.
            if (buffer.size() - start < candidateLength && !file.atEnd()) {
                // Read on; the overlap keeps this occurrence.
                searchFrom = at;
                break;
            }
            int end = start;
            while (end < buffer.size() && end - start < candidateLength && isVersionTagChar(buffer.at(end)))
                ++end;
            const QByteArray value = buffer.mid(start, end - start);
            if (!value.isEmpty() && value.at(0) >= '0' && value.at(0) <= '9')
                return QString::fromLatin1(value);
            at = buffer.indexOf(marker, at + 1);
            searchFrom = at >= 0 ? at : std::max(0, int(buffer.size()) - marker.size() + 1);
        }
        // Steps back 24 bytes, one less than the marker, so that a marker split between two pieces
        // is still found.
        if (at < 0)
            searchFrom = std::max(0, int(buffer.size()) - marker.size() + 1);
    }
    return QString();
}
