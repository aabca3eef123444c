/*
 * Registers a replacement handler for image objects with a document's layout, which then gets each
 * picture's size from it and leaves the picture's area blank.
 */
#include "document/TextPictureStandIn.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <cmath>

namespace {

double sideOf(double side)
{
    // A negative, infinite or NaN side becomes 0, so that the layout is given finite sizes.
    return std::isfinite(side) ? std::max(0.0, side) : 0.0;
}

} // namespace

void TextPictureStandIn::install(QTextDocument *document)
{
    document->documentLayout()->registerHandler(QTextFormat::ImageObject, new TextPictureStandIn(document));
}

QSizeF TextPictureStandIn::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const QTextImageFormat picture = format.toImageFormat();
    return QSizeF(sideOf(picture.width()), sideOf(picture.height()));
}

void TextPictureStandIn::drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &)
{
}
