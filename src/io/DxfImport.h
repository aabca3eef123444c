#pragma once

#include <QString>

#include <atomic>

struct ImportOptions;
struct ImportResult;

// Reads a DXF file through the DXF reader into one block per model-space
// path set, with palette indices from the drawing's colours and the user's
// choice of drawing unit applied. Shapes past GeometryBound are left out
// with a note; a raised cancel flag stops the reading and the join and marks
// the result cancelled.
void importDxfFile(const QString &path, const ImportOptions &options, ImportResult &result,
                   const std::atomic<bool> *cancel = nullptr);

// "mm", "inch", "cm", "m", "feet", or "x<factor> mm" for any other number of
// millimetres per drawing unit.
QString unitFactorName(double mmPerUnit);

// True when the text survives the trip through the local 8-bit code page.
bool fitsLocal8Bit(const QString &text);
