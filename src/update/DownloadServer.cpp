/*
 * Settles which server address downloads use: a setting without https or without a host gives way
 * to the built-in one.
 */
#include "update/DownloadServer.h"

#include <QSettings>
#include <QUrl>
#include <QVariant>

#ifndef INKVANE_DOWNLOAD_SERVER
#define INKVANE_DOWNLOAD_SERVER "https://downloads.inkvane.invalid"
#endif

QString downloadServerBase()
{
    QString base = QSettings().value(QStringLiteral("update/server")).toString().trimmed();
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        base = QStringLiteral(INKVANE_DOWNLOAD_SERVER);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
