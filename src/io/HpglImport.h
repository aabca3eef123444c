#pragma once

#include <QString>

#include <atomic>

struct ImportResult;

// Reads an HPGL or plotter file into one block per pen; pen p goes to
// palette index (p - 1) modulo 30. A raised cancel flag stops the reading
// and marks the result cancelled.
void importHpglFile(const QString &path, ImportResult &result, const std::atomic<bool> *cancel = nullptr);
