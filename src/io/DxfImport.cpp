/*
 * Reads a DXF file into import blocks, one for each path set that yields a drawable path, and
 * gives each path a palette layer by its colour. The reader runs to its end, joining included,
 * before its notes, unit and sets are taken. A drawing unit chosen by the user is applied last, to
 * the finished blocks.
 */
#include "io/DxfImport.h"

#include "document/LayerPalette.h"
#include "io/ArtworkImportText.h"
#include "io/GeometryBound.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PathSet.h"
#include "io/readers/HV_DXF_Reader.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using ArtworkImportText::tr;

bool sameFactor(double a, double b)
{
    // The tolerance is relative, one part in 10^12 of the smaller value, so rounding does not stop
    // a computed 25.4 from matching inch. Zero matches only zero.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

QString unitFactorName(double mmPerUnit)
{
    static const struct {
        double factor;
        const char *name;
    } names[] = {{1, "mm"}, {25.4, "inch"}, {10, "cm"}, {1000, "m"}, {304.8, "feet"}};
    for (const auto &unit : names) {
        if (sameFactor(mmPerUnit, unit.factor))
            return QString::fromLatin1(unit.name);
    }
    return QStringLiteral("x%1 mm").arg(QString::number(mmPerUnit, 'g', QLocale::FloatingPointShortest));
}

bool fitsLocal8Bit(const QString &text)
{
    // Characters the code page lacks are replaced on the way out, so they show up as a difference
    // on the way back.
    return QString::fromLocal8Bit(text.toLocal8Bit().constData()) == text;
}

void importDxfFile(const QString &path, const ImportOptions &options, ImportResult &result,
                   const std::atomic<bool> *cancel)
{
    // The reader is handed names in the local 8-bit code page: a path that
    // does not fit is read through a copy whose name does.
    QString readPath = path;
    // Lives until the function returns: QTemporaryDir deletes its folder when destroyed, and the
    // reader still needs the copy.
    std::unique_ptr<QTemporaryDir> copyFolder;
    if (!fitsLocal8Bit(path)) {
        copyFolder = std::make_unique<QTemporaryDir>();
        // If the folder, its name or the copy fails, readPath stays the original path and the
        // reader is given that.
        const QString copy = copyFolder->isValid() ? copyFolder->filePath(QStringLiteral("import.dxf")) : QString();
        if (!copy.isEmpty() && fitsLocal8Bit(copy) && QFile::copy(path, copy))
            readPath = copy;
    }

    HV_DXF_Reader reader(QFileInfo(readPath).completeBaseName(), QByteArrayLiteral("Shift-JIS"));
    reader.setCancelFlag(cancel);
    reader.read(QString::fromLocal8Bit(readPath.toLocal8Bit()));
    reader.finishImport();
    // Tested before anything is added, so a cancelled reading leaves no blocks or notes from this
    // function.
    if (reader.cancelled()) {
        result.cancelled = true;
        return;
    }
    for (const QString &line : reader.limitNotes())
        result.addWarning(line);
    if (reader.leftOutShapes() > 0)
        result.addWarning(GeometryBound::leftOutOfDrawingNote(reader.leftOutShapes()));

    const double fileFactor = reader.unitFactor();
    QSet<int> usedLayers;
    int colourless = 0;
    const QList<PathSet *> sets = reader.takeModelSets();
    for (PathSet *set : sets) {
        std::unique_ptr<PathSet> owned(set);
        const QTransform toOrigin = QTransform::fromTranslate(set->offset.x(), set->offset.y());
        set->normalize();
        ImportBlock block;
        block.name = set->name;
        block.kind = CutLines;
        for (int i = 0; i < set->paths.size(); ++i) {
            const QPainterPath mapped = toOrigin.map(set->paths.at(i));
            // Skipped before either list grows: paths and layers must stay equally long, since
            // entry i of one belongs to entry i of the other.
            if (mapped.isEmpty())
                continue;
            // An index past the end of the colours gives an invalid QColor, so that path counts as
            // colourless and goes on layer 0.
            const QColor colour = set->colours.value(i);
            int layer = 0;
            if (colour.isValid())
                layer = nearestLayerIndex(colour);
            else
                ++colourless;
            block.paths.append(mapped);
            block.layers.append(layer);
            usedLayers.insert(layer);
        }
        if (!block.paths.isEmpty())
            result.blocks.append(block);
    }

    // Keeps the file's own factor, even when the user's unit is applied below.
    result.unitMm = fileFactor;
    QString units = QStringLiteral("units %1").arg(unitFactorName(fileFactor));
    if (options.dxfUnitMm > 0 && !sameFactor(options.dxfUnitMm, fileFactor)) {
        if (fileFactor > 0) {
            // The paths already carry the file's factor, so only the ratio is applied: a file in
            // mm (1) set to inch (25.4) grows 25.4 times.
            const QTransform scale = QTransform::fromScale(options.dxfUnitMm / fileFactor, options.dxfUnitMm / fileFactor);
            for (ImportBlock &block : result.blocks) {
                for (QPainterPath &p : block.paths)
                    p = scale.map(p);
            }
        }
        units = QStringLiteral("units %1 (set by you; the file says %2)")
                    .arg(unitFactorName(options.dxfUnitMm), unitFactorName(fileFactor));
    }

    if (result.blocks.size() > 1) {
        for (int i = 0; i < result.blocks.size(); ++i)
            result.blocks[i].groupPath = QStringList{QStringLiteral("block%1").arg(i)};
    }
    // Counts distinct palette layers: two file colours that share a nearest layer count once.
    result.details = QStringLiteral("%1, %2 colour(s)").arg(units).arg(usedLayers.size());
    if (colourless > 0)
        result.addInfo(tr("%L1 line(s) had no colour in the file and were put on layer 00.").arg(colourless));
    if (result.blocks.isEmpty())
        result.addError(tr("No drawable entities were found in this DXF."));
}
