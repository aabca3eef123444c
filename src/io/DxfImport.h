#pragma once

#include <QString>

struct ImportOptions;
struct ImportResult;

// Reads a DXF file through the DXF reader into one block per model-space
// path set, with palette indices from the drawing's colours and the user's
// choice of drawing unit applied.
void importDxfFile(const QString &path, const ImportOptions &options, ImportResult &result);

// "mm", "inch", "cm", "m", "feet", or "x<factor> mm" for any other number of
// millimetres per drawing unit.
QString unitFactorName(double mmPerUnit);

// True when the text survives the trip through the local 8-bit code page.
bool fitsLocal8Bit(const QString &text);
