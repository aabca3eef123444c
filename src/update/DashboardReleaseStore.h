#pragma once

#include "update/DashboardRelease.h"

#include <QString>

#include <functional>

// The Dashboard 3.x releases kept on this PC, one folder per version:
// unpacks a bundle (only what its "bundle.json" lists, after the claims have
// been held against the disk) and checks an unpacked release against its
// list and its program's version tag. It touches only files, so a worker
// thread may run it; making a checked release current is the caller's.
class DashboardReleaseStore
{
public:
    struct Release
    {
        bool ok = false;
        QString error;
        // The unpacking or the check was stopped; error is empty.
        bool cancelled = false;
        // The bundle held another version than announced: the release that
        // was current no longer is.
        bool clearsCurrent = false;
        // When ok: the checked release.
        QString version;
        QString folder;
        DashboardBundleFiles files;
    };
    // Bytes unpacked so far and the total they come to; false stops the
    // unpacking. Called on the thread that unpacks.
    using Progress = std::function<bool(qint64 written, qint64 total)>;
    // Asked between the pieces that a check reads; false stops the check.
    using GoOn = std::function<bool()>;

    explicit DashboardReleaseStore(const QString &storeFolder);

    // Every listed file is read whole (its digest, the program's version
    // tag): a check that is stopped ends as cancelled.
    Release check(const QString &folder, const GoOn &goOn = GoOn()) const;
    // Unpacks into the version's work folder, checks it, puts it in the
    // version's place and checks it there.
    Release unpack(const QString &zipPath, const QString &version, const Progress &progress = Progress()) const;

private:
    QString m_folder;
};
