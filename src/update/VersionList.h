#pragma once

#include "update/UpdateInformation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Reading the version list and choosing among its releases; pure functions.

bool parseUpdateInformation(const QByteArray &json, UpdateInformation *out, QString *error);
// Empty when the list may be used, else why not.
QString checkFreshness(const UpdateInformation &info, qint64 storedCounter, const QDateTime &now);
QString platformTag();

void splitVersion(const QString &text, QList<int> *parts, QString *suffix);
// -1 when a is older than b, 0 when equal, 1 when newer.
int compareVersions(const QString &a, const QString &b);

const UpdateRelease *findRelease(const UpdateInformation &info, const QString &version);
bool isSkippedVersion(const UpdateRelease &release, const QString &skippedVersion);
const UpdateRelease *chooseRelease(const UpdateInformation &info, const QString &channel,
                                   const QString &currentVersion, const QString &platform,
                                   const QString &skippedVersion, bool honourSkip);
// Releases that may replace the running one, newest first.
QList<UpdateRelease> olderReleases(const UpdateInformation &info, const QString &currentVersion,
                                   const QString &platform);
