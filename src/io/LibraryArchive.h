#pragma once

#include <QString>
#include <QStringList>

// Unpacks the library files of a downloaded collection flat into
// `destinationFolder`: only stored or deflated entries whose suffix is one of
// `extensions` (any case), each written under its bare file name, when the
// uncompressed sizes of all accepted entries add up to no more than
// `sizeBudgetBytes` and fit on the folder's disk, both judged before the
// first byte is written; a name holding a byte below 32 is skipped like the
// name of any other file. The archive is read through `ZipArchive`. On false
// `errorString` holds the reason; entries written before the failure stay in
// the folder. Runs on the caller's thread.
bool unzipLibraryArchive(const QString &archivePath, const QString &destinationFolder,
                         const QStringList &extensions, qint64 sizeBudgetBytes,
                         QStringList *extractedFiles, QString *errorString);
