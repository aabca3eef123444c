#pragma once

#include "io/ExportPath.h"

#include <QByteArray>
#include <QList>

class QString;

// Pixels of an SVG export per millimetre: 96 per inch.
constexpr double svgExportPixelsPerMm = 96.0 / 25.4;

// The SVG document of the paths in order, 96 pixels per inch with a page of
// the artwork's bounds and 0.5 mm around them: outlines stroked black at 0.5
// px, fills black. Empty when the generator could not be painted on.
QByteArray svgExportDocument(const QList<ExportPath> &paths, const QString &title, const QString &description);
