#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// A Dashboard 3.x release as the download server announces it in its
// "manifest.json".
struct DashboardReleaseManifest
{
    QString version;
    QString bundle;
    QString sha256;
    qint64 size = 0;
    QString minAppVersion;
};

// One file of an unpacked Dashboard 3.x release, as its "bundle.json" lists it.
struct DashboardBundleFile
{
    QString path;
    QString dest;
    QString mode;
    qint64 size = 0;
    QString sha256;
};

using DashboardBundleFiles = QList<DashboardBundleFile>;

class QJsonValue;

// A JSON size: a number, or a string of digits; anything else counts as 0,
// and so does a number above 2^53. A negative number gives -1.
qint64 dashboardJsonSize(const QJsonValue &value);
// Every path a "bundle.json" lists, with the size it gives (0 when it gives
// none above 0); false when the list is not a JSON object.
bool bundleFileSizes(const QByteArray &json, QHash<QString, qint64> *sizes);
bool parseReleaseManifest(const QByteArray &data, DashboardReleaseManifest *out, QString *error);
// True when a's version is greater than b's.
bool isNewerVersion(const QString &a, const QString &b);
// True when the whole text is a version number with at least one component.
// A text that only begins with one (such as "3.1/../x") names no store folder.
bool isWholeVersion(const QString &text);
// The version the Dashboard program carries after its version marker; empty
// when it carries none. `goOn`, when given, is asked before each piece read,
// and a "no" ends the search with nothing found.
QString readVersionTag(const QString &programPath, const std::function<bool()> &goOn = {});
