/*
 * Reads artwork from an Illustrator page description and appends it to the result as up to two
 * blocks, outlines before filled shapes. The description is the whole file or the private data
 * extracted from it, and both go through the same parser. One transform, built from the artwork's
 * bounds, serves both blocks, so outlines and fills stay aligned with each other. Errors already
 * in the result stay until artwork is found.
 */
#include "io/IllustratorImport.h"

#include "io/ArtworkImportText.h"
#include "io/GeometryBound.h"
#include "io/ImportResult.h"
#include "io/readers/AiReader.h"

#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

using ArtworkImportText::tr;

} // namespace

void addArtworkBlock(const QString &baseName, const QTransform &transform, ImportResult &result,
                     const QList<QPainterPath> &paths, int kind, const QString &suffix)
{
    if (paths.isEmpty())
        return;
    ImportBlock block;
    block.name = suffix.isEmpty() ? baseName : QStringLiteral("%1 - %2").arg(baseName, suffix);
    block.kind = ImportBlockKind(kind);
    for (const QPainterPath &path : paths) {
        block.paths.append(transform.map(path));
        // One layer entry is added with each path, keeping the two lists the same length.
        block.layers.append(0);
    }
    result.blocks.append(block);
}

void importAiArtworkData(const QString &path, ImportResult &result, bool fromPostScript,
                         const std::atomic<bool> *cancel)
{
    QFile file(path);
    // Returns without a note, which leaves the errors of the earlier attempt standing.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();

    QString reason;
    // Only the extraction can fill the reason, so a whole-file description that yields nothing
    // adds no note about it below.
    const QByteArray description = fromPostScript ? bytes : extractAiPrivateData(bytes, &reason);
    const AiReadResult artwork =
        description.isEmpty() ? AiReadResult() : parseAiArtwork(description, kAiMaxPoints, cancel);
    if (artwork.cancelled) {
        result.cancelled = true;
        return;
    }
    if (artwork.leftOut > 0)
        result.addWarning(GeometryBound::leftOutOfDrawingNote(artwork.leftOut));

    if (artwork.outlines.isEmpty() && artwork.fills.isEmpty()) {
        if (!reason.isEmpty())
            result.addInfo(tr("Illustrator's own copy of the artwork could not be read: %1.").arg(reason));
        return;
    }

    // Points with y up to millimetres with y down, the box's top-left at 0, 0.
    const double left = artwork.bounds.x();
    // With y pointing up, the box's y is its lower edge, so the top is y plus height.
    const double top = artwork.bounds.y() + artwork.bounds.height();
    // For a box at x 72, y 144 and 72 points high, top is 216: the corner (72, 216) lands on 0, 0
    // and the point (144, 144) on 25.4, 25.4 mm.
    const QTransform toMm(kMmPerPoint, 0, 0, -kMmPerPoint, -left * kMmPerPoint, top * kMmPerPoint);
    const QString baseName = QFileInfo(path).completeBaseName();

    addArtworkBlock(baseName, toMm, result, artwork.outlines, CutLines, QString());
    // The suffix is needed only beside an outline block, to tell the two names apart.
    addArtworkBlock(baseName, toMm, result, artwork.fills, FilledShapes,
                    artwork.outlines.isEmpty() ? QString() : tr("filled"));
    result.outlinedShapes += artwork.outlines.size();
    result.filledShapes += artwork.fills.size();

    // Must stay after the check for empty artwork, or a failed attempt would wipe the errors that
    // explain the failure. Warnings and information are kept.
    result.notes.erase(std::remove_if(result.notes.begin(), result.notes.end(),
                                      [](const ImportNote &note) { return note.severity == ImportNote::Error; }),
                       result.notes.end());

    const QString counts = fromPostScript
        ? tr("The artwork was read directly from the Illustrator page description "
             "(%1 outline(s), %2 filled shape(s)).")
        : tr("This file's PDF page is empty, so the artwork was read from Illustrator's own data in the file "
             "(%1 outline(s), %2 filled shape(s)).");
    result.addInfo(counts.arg(artwork.outlines.size()).arg(artwork.fills.size()));
    for (const QString &warning : artwork.notes)
        result.addWarning(warning);
    if (artwork.clipCount > 0)
        result.addInfo(tr("%n clipping mask(s) were left out.", artwork.clipCount));
    result.details = QStringLiteral("Illustrator private data");
}
