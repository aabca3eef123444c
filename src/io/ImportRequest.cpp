/*
 * Copies the shared options, then overwrites five fields from the file's entry; a missing entry is
 * default-constructed, so shared values never show through.
 */
#include "io/ImportRequest.h"

ImportOptions ImportRequest::optionsForFile(const QString &file) const
{
    ImportOptions result = options;
    const ImportFileOptions perFile = fileOptions.value(file);
    result.pages = perFile.pages;
    result.asPicture = perFile.asPicture;
    result.outlinesOnly = perFile.outlinesOnly;
    result.keepGradientPieces = perFile.keepGradientPieces;
    result.layerPerColour = perFile.layerPerColour;
    return result;
}
