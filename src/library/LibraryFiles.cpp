/*
 * Compares, names and copies library files, and turns graphics items into preview pictures. The
 * copy asks sameLibraryFile first, then streams through a save file that takes the destination's
 * place only on commit. The preview gathers the items' outlines in scene coordinates with
 * collectOutlines, measures them together and scales them into the picture. No state is kept
 * between calls.
 */
#include "library/LibraryFiles.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QSaveFile>

#include <algorithm>

bool sameLibraryFile(const QString &a, const QString &b)
{
    // The canonical path resolves symbolic links and is empty for a missing file, so two paths
    // that both lead nowhere do not count as equal.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

QString uniqueLibraryPath(const QString &folder, const QString &fileName)
{
    const QFileInfo info(fileName);
    const QDir dir(folder);
    for (int n = 2;; ++n) {
        // Only the last suffix is split off: "a.b.svg" gives "a.b (2).svg", then "a.b (3).svg".
        const QString candidate =
            dir.filePath(QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool copyLibraryFile(const QString &source, const QString &destination, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (sameLibraryFile(source, destination))
        return fail(QObject::tr("Source and destination are the same file."));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(65536);
        // An empty chunk alone is no failure; only a read error with it ends the copy.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return fail(in.errorString());
        }
        // A short write is no error to the save file itself.
        if (out.write(chunk) != chunk.size()) {
            const QString text = out.errorString();
            out.cancelWriting();
            return fail(text);
        }
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

void collectOutlines(QGraphicsItem *item, QList<QPainterPath> *outlines)
{
    if (!item)
        return;
    // The document's path items have item types of their own, so the
    // item-type cast would miss them.
    if (const auto *pathItem = dynamic_cast<const QGraphicsPathItem *>(item)) {
        outlines->append(item->sceneTransform().map(pathItem->path()));
    } else if (item->childItems().isEmpty()) {
        QPainterPath box;
        box.addRect(item->boundingRect());
        outlines->append(item->sceneTransform().map(box));
    }
    for (QGraphicsItem *child : item->childItems())
        collectOutlines(child, outlines);
}

QImage renderLibraryPreview(const QList<QGraphicsItem *> &items, const QSize &size, QSizeF *extent)
{
    QList<QPainterPath> outlines;
    for (QGraphicsItem *item : items)
        collectOutlines(item, &outlines);
    QRectF bounds;
    for (const QPainterPath &outline : qAsConst(outlines))
        bounds = bounds.united(outline.boundingRect());
    if (extent)
        *extent = bounds.size();

    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    if (bounds.width() <= 0 && bounds.height() <= 0)
        return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    // The smaller ratio fits both sides: 232 by 40 mm in a 132 by 96 picture gives min(116 / 232,
    // 80 / 40) = 0.5. The floor of 0.001 keeps a straight line, with one side zero, from dividing
    // by zero.
    const double scale = std::min((size.width() - 16) / std::max(bounds.width(), 0.001),
                                  (size.height() - 16) / std::max(bounds.height(), 0.001));
    painter.scale(scale, scale);
    // Transforms reach the points in reverse order of the calls: centre to origin, scale, then
    // move to the picture's middle.
    painter.translate(-bounds.center());
    QPen pen(QColor(QStringLiteral("#334155")), 1.1);
    // A cosmetic pen stays 1.1 pixels wide whatever the scale.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath &outline : qAsConst(outlines))
        painter.drawPath(outline);
    return picture;
}
