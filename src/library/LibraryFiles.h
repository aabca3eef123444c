#pragma once

#include <QList>
#include <QPainterPath>
#include <QSize>
#include <QSizeF>
#include <QString>

class QGraphicsItem;
class QImage;

// File helpers of the design library.

// Both paths name one existing file.
bool sameLibraryFile(const QString &a, const QString &b);
// "name (2).ext", "name (3).ext", ...: the first that is free in the folder.
QString uniqueLibraryPath(const QString &folder, const QString &fileName);
// Copies whole or not at all: the destination is replaced only by a
// complete copy. The error names the failing file's own problem.
bool copyLibraryFile(const QString &source, const QString &destination, QString *error);
// The outlines of the item and its descendants in scene coordinates; a
// childless item that is no path counts by its bounding rectangle.
void collectOutlines(QGraphicsItem *item, QList<QPainterPath> *outlines);
// The items' outlines drawn to fit a transparent picture with 8 pixels free
// at each side; the outlines' extent in mm goes to `extent` when given.
QImage renderLibraryPreview(const QList<QGraphicsItem *> &items, const QSize &size, QSizeF *extent);
