/*
 * Turns a grey picture into the job text of one raster block: a header, a header and pixel data
 * for each row that has something to burn, and an end mark. Rows are visited in the direction the
 * draw pattern asks for, and blank ones leave no trace in the text. Each piece is formatted by
 * JobText and returned as its own string, in sending order.
 */
#include "job/RasterBlock.h"

#include "document/InfillSettings.h"
#include "job/JobText.h"

#include <QImage>
#include <QRectF>

#include <cmath>
#include <limits>

namespace {

constexpr uchar kFirstLightGrey = 240;

bool isBottomUp(int drawPattern) { return drawPattern >= 3 && drawPattern <= 5; }

} // namespace

int engraveSpeedInteger(const InfillSettings &infill)
{
    const double speed = std::trunc(infill.engraveSpeed);
    // The negated comparison is also true for NaN, which fails every comparison. Both range tests
    // come before the cast because casting an out-of-range double to int is undefined.
    if (!(speed >= double(std::numeric_limits<int>::min())))
        return std::isnan(speed) ? 0 : std::numeric_limits<int>::min();
    if (speed >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(speed);
}

QStringList encodeRasterBlock(const QImage &image, const QRectF &sceneRect, const InfillSettings &infill)
{
    if (image.isNull() || image.width() > maxRasterBlockWidth)
        return {};
    const QImage grey = image.format() == QImage::Format_Grayscale8
        ? image
        : image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const int width = grey.width();
    const int height = grey.height();

    QStringList pieces;
    pieces.reserve(2 * height + 2);
    QString header;
    JobText::appendRasterBlockHeader(header, sceneRect, width, height, infill);
    pieces.append(header);

    const int speed = engraveSpeedInteger(infill);
    const bool endToEnd = infill.endToEnd != 0;
    const bool bottomUp = isBottomUp(infill.drawPattern);
    for (int i = 0; i < height; ++i) {
        const int row = bottomUp ? height - 1 - i : i;
        const uchar *pixels = grey.constScanLine(row);
        int first = 0;
        while (first < width && pixels[first] >= kFirstLightGrey)
            ++first;
        // The scan ran off the row, so it is blank. Past this point a dark pixel exists, which is
        // what stops the backward scan below.
        if (first == width)
            continue;
        int rowSpeed = speed;
        int end = width;
        if (endToEnd) {
            first = 0;
        } else {
            while (pixels[end - 1] >= kFirstLightGrey)
                --end;
            // Speed shrinks with the inked span, plus 10. At speed 300 and width 1000, a 500 pixel
            // span gives 300 / 1000 * 500 + 10 = 160.
            const double scaled = std::trunc(double(speed) / width * (end - first) + 10.0);
            rowSpeed = scaled >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : int(scaled);
        }
        QString rowHeader;
        JobText::appendPixelRowHeader(rowHeader, row, first, end, rowSpeed);
        pieces.append(rowHeader);
        QString data;
        JobText::appendPixelData(data, pixels + first, end - first);
        pieces.append(data);
    }

    QString end;
    JobText::appendBlockEnd(end);
    pieces.append(end);
    return pieces;
}
