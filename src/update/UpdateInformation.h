#pragma once

#include "update/UpdateRelease.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// The version list the download server publishes, as read.
struct UpdateInformation
{
    int schema = 0;
    qint64 counter = 0;
    QDateTime expires; // invalid: never expires
    QMap<QString, QString> latest; // channel -> newest version
    QList<UpdateRelease> releases;
};
