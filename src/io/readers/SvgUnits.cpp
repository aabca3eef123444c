/*
 * Parses SVG lengths, converts them to millimetres and computes the transform that fits a viewBox
 * into a viewport. Two conversions exist side by side: one takes the resolution from its caller
 * and treats unknown units as pixels, the other is fixed at 96 per inch and passes unknown units
 * through. The element size uses the second, together with a stricter number pattern of its own
 * and the viewBox as a fallback.
 */
#include "io/readers/SvgUnits.h"

#include <QRegularExpression>
#include <QXmlStreamAttributes>

bool parseSvgLength(const QString &text, double *number, QString *unit)
{
    // An exponent needs digits after its "e", which keeps it apart from units: "1.5e2mm" is 150
    // with unit "mm", while "2em" is 2 with unit "em".
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*([a-zA-Z%]*)\\s*$"));
    if (text.isEmpty())
        return false;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const QString foundUnit = match.captured(2).toLower();
    // Tested before either output is written, so a rejected text leaves both as they were.
    if (foundUnit == QLatin1String("%"))
        return false;
    if (number)
        *number = match.capturedRef(1).toDouble();
    if (unit)
        *unit = foundUnit;
    return true;
}

double svgLengthToMm(double number, const QString &unit, double pixelsPerInch)
{
    if (unit == QLatin1String("mm"))
        return number;
    if (unit == QLatin1String("cm"))
        return number * 10.0;
    if (unit == QLatin1String("in"))
        return number * 25.4;
    // A point is 1/72 inch and a pica 1/6 inch, so the factors are 25.4 / 72 and 25.4 / 6.
    if (unit == QLatin1String("pt"))
        return number * 0.35277777777777775;
    if (unit == QLatin1String("pc"))
        return number * 4.2333333333333325;
    // At 96 pixels per inch, 48 pixels become 48 * 25.4 / 96 = 12.7 mm. The resolution must not be
    // zero.
    return number * 25.4 / pixelsPerInch;
}

double svgLengthToMm96(double number, const QString &unit)
{
    if (unit == QLatin1String("px"))
        return number * 0.26458333333333334;
    if (unit == QLatin1String("mm") || unit == QLatin1String("cm") || unit == QLatin1String("in")
        || unit == QLatin1String("pt") || unit == QLatin1String("pc"))
        return svgLengthToMm(number, unit, 96.0);
    // An empty unit ends here too, so a bare number has to be given "px" beforehand if it means
    // pixels.
    return number;
}

QTransform viewBoxTransform(const QRectF &viewBox, const QRectF &viewport,
                            const QString &preserveAspectRatio)
{
    // Written as negated comparisons so that NaN is caught along with zero and negative sizes,
    // before the divisions below. The content is then only moved to the viewport's corner.
    if (!(viewBox.width() > 0.0) || !(viewBox.height() > 0.0))
        return QTransform::fromTranslate(viewport.x(), viewport.y());

    const QString text = preserveAspectRatio.simplified();
    QString alignment = text.section(QLatin1Char(' '), 0, 0);
    if (text.isEmpty())
        alignment = QStringLiteral("xMidYMid");

    double sx = viewport.width() / viewBox.width();
    double sy = viewport.height() / viewBox.height();
    double ex = viewport.x();
    double ey = viewport.y();

    if (alignment != QLatin1String("none")) {
        // The smaller scale shows the whole viewBox, the larger one covers the viewport. A 100 by
        // 50 viewBox in a 200 by 200 viewport has scales 2 and 4: fitted at 2 it is 100 high, and
        // YMid moves it down by 50; sliced at 4 it is 400 wide, and xMid moves it left by 100.
        const double s = text.contains(QLatin1String("slice")) ? qMax(sx, sy) : qMin(sx, sy);
        sx = s;
        sy = s;
        if (alignment.contains(QLatin1String("xMid")))
            ex += (viewport.width() - viewBox.width() * s) / 2.0;
        else if (alignment.contains(QLatin1String("xMax")))
            ex += viewport.width() - viewBox.width() * s;
        if (alignment.contains(QLatin1String("YMid")))
            ey += (viewport.height() - viewBox.height() * s) / 2.0;
        else if (alignment.contains(QLatin1String("YMax")))
            ey += viewport.height() - viewBox.height() * s;
    }

    // Subtracting the scaled viewBox origin makes its corner land exactly on (ex, ey).
    return QTransform(sx, 0.0, 0.0, sy, ex - viewBox.x() * sx, ey - viewBox.y() * sy);
}

namespace {

// Reads one dimension by the narrow element-size pattern; false when not given.
bool elementLength(const QXmlStreamAttributes &attributes, const QString &name,
                   double *number, QString *unit)
{
    // Narrower than parseSvgLength: ".5", "1e3" and "10MM" do not match and count as not given.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([-+]?\\d+(?:\\.\\d+)?)\\s*([a-z%]*)\\s*$"));
    if (!attributes.hasAttribute(name))
        return false;
    const QRegularExpressionMatch match = pattern.match(attributes.value(name));
    if (!match.hasMatch())
        return false;
    *number = match.captured(1).toDouble();
    // The caller's default unit survives when the text has none, so "100" stays in pixels.
    if (!match.capturedRef(2).isEmpty())
        *unit = match.captured(2);
    return true;
}

} // namespace

SvgElementSize svgElementSizeMm(const QXmlStreamAttributes &attributes)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));

    SvgElementSize size;
    double width = 0.0;
    double height = 0.0;
    QString widthUnit = QStringLiteral("px");
    QString heightUnit = QStringLiteral("px");
    const bool widthGiven = elementLength(attributes, QStringLiteral("width"), &width, &widthUnit);
    const bool heightGiven = elementLength(attributes, QStringLiteral("height"), &height, &heightUnit);

    if (attributes.hasAttribute(QStringLiteral("viewBox"))) {
        const QStringList parts = attributes.value(QStringLiteral("viewBox"))
                                      .toString()
                                      .split(separators, Qt::SkipEmptyParts);
        if (parts.size() == 4) {
            size.viewBoxX = parts.at(0).toDouble();
            size.viewBoxY = parts.at(1).toDouble();
            size.viewBoxWidth = parts.at(2).toDouble();
            size.viewBoxHeight = parts.at(3).toDouble();
        }
    }

    // Each dimension falls back on its own. A width of "100%" with the viewBox "0 0 960 480"
    // becomes 960 pixels, which is 254 mm.
    if (size.viewBoxWidth > 0.0 && (!widthGiven || widthUnit == QLatin1String("%"))) {
        width = size.viewBoxWidth;
        widthUnit = QStringLiteral("px");
    }
    if (size.viewBoxHeight > 0.0 && (!heightGiven || heightUnit == QLatin1String("%"))) {
        height = size.viewBoxHeight;
        heightUnit = QStringLiteral("px");
    }

    size.widthMm = svgLengthToMm96(width, widthUnit);
    size.heightMm = svgLengthToMm96(height, heightUnit);
    size.widthUnit = widthUnit;
    return size;
}
