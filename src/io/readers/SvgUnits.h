#pragma once

#include <QRectF>
#include <QString>
#include <QTransform>

class QXmlStreamAttributes;

// Splits a length such as "12.5pt" into its number and lower-case unit.
// False when the whole text is not one length, or for a percentage.
bool parseSvgLength(const QString &text, double *number, QString *unit);

// A length in millimetres; every unit but mm, cm, in, pt and pc is pixels.
double svgLengthToMm(double number, const QString &unit, double pixelsPerInch);

// A length in millimetres at 96 pixels per inch; unknown units are taken as
// millimetres already.
double svgLengthToMm96(double number, const QString &unit);

// Maps a viewBox onto a viewport by the preserveAspectRatio rules.
QTransform viewBoxTransform(const QRectF &viewBox, const QRectF &viewport,
                            const QString &preserveAspectRatio);

// The size of one svg element as an outside caller reads it.
struct SvgElementSize
{
    double widthMm = 0.0;
    double heightMm = 0.0;
    double viewBoxWidth = 0.0;
    double viewBoxHeight = 0.0;
    double viewBoxX = 0.0;
    double viewBoxY = 0.0;
    QString widthUnit = QStringLiteral("px");
};

SvgElementSize svgElementSizeMm(const QXmlStreamAttributes &attributes);
