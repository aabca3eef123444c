#pragma once

#include "update/UpdateFileList.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

// Checks of downloaded files and archive names, shared by every download road.
// The file is read a piece at a time; `goOn`, when given, is asked before
// each piece, and a "no" ends the check there, as a failure with no error
// text (the caller knows why it said no).
bool verifyDownload(const QString &path, const QString &sha256, qint64 size, QString *error,
                    const std::function<bool()> &goOn = {});
bool isSafeRelativeName(const QString &name);
bool parseFileList(const QByteArray &json, UpdateFileList *out, QString *error);
QString existingAncestor(const QString &path);
bool hasFreeSpace(const QString &path, qint64 bytes);
// The test every unpacking passes before its first byte: room on the disk of
// `folder` (or of its nearest existing parent) for what it will write and a
// margin of 50 MiB.
bool hasRoomToUnpack(const QString &folder, qint64 unpackedBytes);
QString stageFolder(const QString &updatesDir, const QString &version);
QString updaterExecutableName();
QString planLine(const QString &key, const QString &value);

// Unpacks a downloaded release into a stage folder, checks it against its
// file list and prepares the installer and its plan.
namespace UpdateStaging {

struct Request
{
    QString zipPath;
    QString packageUrl;
    QString sha256;
    qint64 size = 0;
    QString version;
    QString installDir;
    QString updatesDir;
    QString fromVersion;
    qint64 pid = 0;
};

struct Result
{
    bool ok = false;
    QString error;
    QString planPath;
    QString updaterPath;
    QString resultPath;
    QString markerPath;
    QString journalPath;
    bool needsElevation = false;
    qint64 unpackedBytes = 0;
};

// Blocking; meant for a pool thread. Touches only files and the request.
Result prepare(const Request &request);

} // namespace UpdateStaging

Q_DECLARE_METATYPE(UpdateStaging::Result)
