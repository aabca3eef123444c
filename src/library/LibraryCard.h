#pragma once

#include <QPixmap>
#include <QString>

// One shown library entry, as the controller hands it to the panel.
struct LibraryCard
{
    QString path;
    QString name;
    QString sizeText; // "120 × 95.5 mm", or empty while unknown
    QPixmap pixmap;   // the preview; null when there is none yet
};
