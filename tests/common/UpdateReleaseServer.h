#pragma once

#include "common/HttpsTestServer.h"
#include "common/ReleaseArchive.h"

#include "update/VersionList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

// The download server as the self-update meets it: release archives built
// from a list of files and the version list that announces them, served over
// HTTPS on 127.0.0.1 and named by the "update/server" setting.
class UpdateReleaseServer
{
public:
    static QString versionsPath() { return QStringLiteral("downloadable-files/inkvane_v6/versions.json"); }

    bool start()
    {
        if (!m_server.start())
            return false;
        m_server.trustTestCa();
        return true;
    }
    QString errorString() const { return m_server.errorString(); }
    HttpsTestServer &server() { return m_server; }
    void pointSettingsHere() const { QSettings().setValue("update/server", m_server.baseUrl()); }

    // A release whose archive holds the files and their file list; `fields`
    // adds to or replaces the release's entries (notes, critical, pageUrl…).
    bool addRelease(const QString &version, const ReleaseArchive::Entries &files, const QString &executable,
                    const QJsonObject &fields = {})
    {
        QTemporaryDir build;
        ReleaseArchive::Entries all = files;
        all.append({QStringLiteral("files.json"), ReleaseArchive::fileList(version, executable, files)});
        if (!ReleaseArchive::writeTree(build.filePath("tree"), all)
            || !ReleaseArchive::zipFolder(build.filePath("tree"), build.filePath("r.zip"), false, nullptr))
            return false;
        QFile zip(build.filePath("r.zip"));
        if (!zip.open(QIODevice::ReadOnly))
            return false;
        const QByteArray archive = zip.readAll();
        const QString path = QStringLiteral("downloadable-files/releases/Inkvane-%1.zip").arg(version);
        if (!m_server.addFile(path, archive))
            return false;
        const QJsonObject package{{"url", m_server.url(path).toString()},
                                  {"sha256", ReleaseArchive::sha256Hex(archive)},
                                  {"size", double(archive.size())}};
        QJsonObject release{{"version", version}, {"packages", QJsonObject{{platformTag(), package}}}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            release.insert(it.key(), it.value());
        m_releases.append(release);
        return true;
    }
    // An announced release without a usable archive (for what is only listed).
    void addListedRelease(const QJsonObject &release) { m_releases.append(release); }
    void clearReleases() { m_releases = QJsonArray(); }

    bool publish(qint64 counter) const
    {
        const QJsonObject list{{"schema", 1}, {"counter", double(counter)}, {"releases", m_releases}};
        return m_server.addFile(versionsPath(), QJsonDocument(list).toJson());
    }
    void unpublish() const { m_server.removeFile(versionsPath()); }

private:
    HttpsTestServer m_server;
    QJsonArray m_releases;
};
