#pragma once

#include <QList>
#include <QString>

// One file of a dashboard upgrade: where it lies on this PC, where it is
// uploaded to on the controller, and where the install puts it.
struct OtaAsset
{
    QString name;        // shown in the status texts: file name or release path
    QString localPath;
    QString stagedPath;  // inside the staging folder's payload
    QString destination;
    QString sha256;      // lower- or upper-case hex
    qint64 size = 0;
    bool isProgram = false;
    bool isPayloadZip = false;
    QString unzipDir;
    QString mode = QStringLiteral("755");
};

using OtaAssets = QList<OtaAsset>;
