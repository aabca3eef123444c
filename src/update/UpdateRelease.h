#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One downloadable archive of a release, for one platform.
struct UpdatePackage
{
    QString url;
    QString sha256; // 64 lower-case hex digits
    qint64 size = 0;
};

// One release as the version list describes it.
struct UpdateRelease
{
    QString version;
    QString date;
    QStringList notes;
    bool critical = false;
    bool withdrawn = false;
    QString downgradeFloor;
    int dataFormat = 0;
    QString pageUrl;
    QMap<QString, UpdatePackage> packages; // by platform tag
};

Q_DECLARE_METATYPE(UpdateRelease)
