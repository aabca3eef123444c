#pragma once

#include "io/ImportResult.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>

struct ImportOptions;

// Turns one file into one import result: refuses what cannot be imported,
// reads the rest through its reader or outside converter, and plans the
// result's layers. Runs on a pool thread (converters block it for up to
// about two minutes); every problem is a note of the result. Another thread
// may raise the cancel flag at any time.
ImportResult importArtworkFile(const QString &path, const std::atomic<bool> *cancel, const ImportOptions &options);

// Runs the work and turns an exception escaping it (chiefly running out of
// memory) into a result for the path that holds only an error note, so that
// the batch that waits for the result is never left stuck.
ImportResult guardedImport(const QString &path, const std::function<ImportResult()> &work);

// How an import words an exception that escaped its work: running out of
// memory, the exception's own text, or "The operation failed.".
QString importFailureText(const std::exception_ptr &failure);
