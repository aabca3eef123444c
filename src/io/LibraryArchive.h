#pragma once

#include <QString>
#include <QStringList>

// Unpacks the library files of a downloaded collection flat into
// `destinationFolder`: only stored or deflated entries whose suffix is one of
// `extensions` (any case), each written under its bare file name, while the
// uncompressed sizes of the accepted entries add up to no more than
// `sizeBudgetBytes`; a name holding a byte below 32 is skipped like the
// name of any other file. The archive is read through `ZipArchive`. On false
// `errorString` holds the reason; entries written before the failure stay in
// the folder. Runs on the caller's thread.
bool unzipLibraryArchive(const QString &archivePath, const QString &destinationFolder,
                         const QStringList &extensions, qint64 sizeBudgetBytes,
                         QStringList *extractedFiles, QString *errorString);
