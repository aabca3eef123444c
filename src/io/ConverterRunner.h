#pragma once

#include "platform/ConverterConfinement.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class ConverterHost;

// Outside converter programs (Poppler's tools, Ghostscript, cdr2xhtml) are
// looked up in the folder "tools" beside the program, then on the search
// path, and run to completion from a pool thread: no event loop is needed.

// True when the pointer is set and the flag is raised. Every cancel test of
// the import roads goes through it.
bool isCancelled(const std::atomic<bool> *cancel);

// The application's folder followed by "/tools", unless a test pointed it
// elsewhere with setConverterToolsFolder (an empty folder restores it).
QString converterToolsFolder();
void setConverterToolsFolder(const QString &folder);

// A run is stopped once it has taken longer than this (120000 ms unless a
// test shortened it; a value of 0 or less restores the default).
int converterTimeLimitMs();
void setConverterTimeLimitMs(int milliseconds);

// No converter grows its address space past this: 3 GiB, the largest
// picture a document holds (what pdftocairo draws of a page at 300 DPI is
// held to it) and twice that again for what a converter holds beside it
// (the page's own pictures decoded, fonts, caches, its libraries and the
// heaps of its threads). A file that asks for more ends that converter,
// with an error of its own, and leaves the machine's memory to the rest.
constexpr qint64 kConverterAddressSpaceBytes = qint64(3) << 30;

// Captured output beyond this is not kept: the converter is stopped.
constexpr qint64 kMaxConverterOutputBytes = 268435456;

// "%1 produced more than 256 MB of output." for the program's file name;
// the roads use it for output files that are too large to read.
QString converterOutputTooLargeText(const QString &program);

// The full path of the executable: the tools folder alone first, then the
// search path. Empty when neither has it.
QString findConverterTool(const QString &name);

// Runs the program with the arguments (never through a shell), confined to
// the files it converts and its output folder, and waits for it, polling
// the cancel flag. True when it started, ended normally and returned 0;
// otherwise *errorText says why in one short sentence or the program's own
// error output. With standardOutput the program's standard output is
// collected there and its error output kept apart. With a host (a
// ConverterSession's) the run is that host's where its sandbox holds what
// the run needs.
bool runConverter(const QString &program, const QStringList &arguments,
                  const Platform::ConverterConfinement::Files &files, const std::atomic<bool> *cancel,
                  QString *errorText, QByteArray *standardOutput = nullptr,
                  const std::shared_ptr<ConverterHost> &host = nullptr);
