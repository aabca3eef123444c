#pragma once

#include <QImage>
#include <QString>
#include <QTransform>

// A picture the document embeds or links.
struct SvgImage
{
    QImage image;         // decoded, stored orientation applied
    QString label;        // the linked file's name, or "embedded image"
    QTransform transform; // pixel coordinates to millimetres on the page
};
