#pragma once

#include <QList>
#include <QString>

// One program file of a release as its "files.json" lists it.
struct UpdateFileEntry
{
    QString path;
    qint64 size = -1;
    QString sha256;
    bool exec = false;
};

// A release's own list of its files.
struct UpdateFileList
{
    QString version;
    QString executable;
    QList<UpdateFileEntry> files;
};
