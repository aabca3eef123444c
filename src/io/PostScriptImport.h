#pragma once

#include <QString>

#include <atomic>

struct ImportOptions;
struct ImportResult;

// Converts an EPS or PostScript file (or a PostScript Illustrator file) to
// PDF with Ghostscript and reads that like any PDF; the label names the file
// kind in messages ("EPS" or "AI (PostScript)").
void importPostScript(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                      ImportResult &result, const QString &label);
