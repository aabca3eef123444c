#pragma once

#include <QDateTime>
#include <QString>

// Copies of a document's previous content, kept when it is saved over: the
// folder "Backups" in the application's data location holds at most
// maxBackupsPerDocument of them per document, named
// "<folder> - <base name> <yyyy-MM-dd HH-mm-ss>[ (n)].ivd".
namespace DocumentBackups {

constexpr int maxBackupsPerDocument = 10;

// The backups folder; it need not exist yet.
QString folder();

// "<folder name> - <complete base name> " of a document path: documents with
// the same folder name and base name share one set of backups.
QString prefixFor(const QString &documentPath);

// Copies the file at the path into the backups folder under the stamp of
// the given local time, then deletes the oldest backups of the document
// beyond the limit, oldest by stamp and then by number. Failures are only
// logged: a backup never stops a save.
void keepBackupOf(const QString &documentPath, const QDateTime &when = QDateTime::currentDateTime());

} // namespace DocumentBackups
