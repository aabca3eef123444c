#pragma once

#include <QDateTime>
#include <QString>

// One entry file of a library collection.
struct LibraryEntry
{
    QString path; // absolute; the entry's key
    QString name;
    qint64 size = 0;
    QDateTime modified;
    double width = -1;  // mm of the outline bounds; -1 while not known
    double height = -1;
    QString preview; // picture in the cache folder; empty while there is none
};
