/*
 * Draws the paths through QSvgGenerator into a byte array, after moving the artwork from
 * millimetres to pixels with the page's corner at the origin.
 */
#include "io/SvgExport.h"

#include <QBuffer>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

QByteArray svgExportDocument(const QList<ExportPath> &paths, const QString &title, const QString &description)
{
    QPainterPath all;
    for (const ExportPath &exportPath : paths)
        all.addPath(exportPath.path);
    const QRectF bounds = all.boundingRect();
    const QRectF page(bounds.left() - 0.5, bounds.top() - 0.5, bounds.width() + 1.0, bounds.height() + 1.0);

    QTransform toPixels;
    toPixels.scale(svgExportPixelsPerMm, svgExportPixelsPerMm);
    // Added last but applied to the points first, so the shift is in millimetres: with the page's
    // left at 9.5, a point at 10 goes to 0.5 mm, then 1.89 pixels.
    toPixels.translate(-page.left(), -page.top());
    const QRectF pagePixels = toPixels.mapRect(page);
    // Rounded up, so the margin is not cut.
    const int width = std::max(1, int(std::ceil(pagePixels.width())));
    const int height = std::max(1, int(std::ceil(pagePixels.height())));

    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(title);
    generator.setDescription(description);
    generator.setResolution(96);

    QPainter painter;
    if (!painter.begin(&generator))
        return QByteArray();
    QPen outline(QBrush(Qt::black), 0.5);
    outline.setCapStyle(Qt::SquareCap);
    outline.setJoinStyle(Qt::BevelJoin);
    for (const ExportPath &exportPath : paths) {
        painter.setPen((exportPath.renderFlags & 2) ? outline : QPen(Qt::NoPen));
        painter.setBrush((exportPath.renderFlags & 1) ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        painter.drawPath(toPixels.map(exportPath.path));
    }
    // The generator writes the document out when painting ends, so `svg` is whole only after this.
    if (!painter.end())
        return QByteArray();
    return svg;
}
