#pragma once

#include <QString>

struct ImportResult;

// Reads an HPGL or plotter file into one block per pen; pen p goes to
// palette index (p - 1) modulo 30.
void importHpglFile(const QString &path, ImportResult &result);
