#pragma once

#include "io/readers/SvgPathGroup.h"
#include "io/readers/SvgReadOptions.h"
#include "io/readers/SvgReadResult.h"

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QString>

// Reads the bytes of one SVG document (SVGZ already inflated) into painter
// paths in millimetres, pictures, the page size and messages. Failures come
// back in the result's error.
SvgReadResult readSvgDocument(const QByteArray &bytes, const SvgReadOptions &options);

// Convenience entries for callers that want only the paths: 96 pixels per
// inch with clean-up on.
QList<SvgPathGroup> readSvgGroups(const QByteArray &bytes, QString *error);
QList<SvgPathGroup> readSvgFileGroups(const QString &path, QString *error);
QList<QPainterPath> readSvgFilePaths(const QString &path, QString *error);
