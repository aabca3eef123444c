/*
 * Turns a plotter file into import blocks, one for each pen group the parser returns. The file is
 * read whole and parsed under a point limit, then the outcome is settled in order: cancellation, a
 * parse error, the blocks. A stopped or failed read therefore adds no geometry. The parser's notes
 * become warnings whether the parse failed or not.
 */
#include "io/HpglImport.h"

#include "document/LayerPalette.h"
#include "io/ImportResult.h"
#include "io/readers/HpglReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVector>

namespace {

int penLayer(int pen)
{
    // Pens count from 1, palette indexes from 0: pen 1 gives 0 and pen paletteSize + 1 wraps to 0
    // again. Pens of 0 or below are caught first, as their remainder could be a negative index.
    return pen > 0 ? (pen - 1) % paletteSize : 0;
}

} // namespace

void importHpglFile(const QString &path, ImportResult &result, const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.addError(QCoreApplication::translate("ArtworkImport", "The file could not be opened: %1")
                            .arg(file.errorString()));
        return;
    }
    const HpglReadResult read = parseHpgl(file.readAll(), kHpglMaxPoints, cancel);
    file.close();
    if (read.cancelled) {
        result.cancelled = true;
        return;
    }

    if (!read.error.isEmpty()) {
        result.addError(read.error);
        for (const QString &warning : read.notes)
            result.addWarning(warning);
        return;
    }

    const QString baseName = QFileInfo(path).completeBaseName();
    QStringList pens;
    for (const HpglPenGroup &group : read.groups) {
        ImportBlock block;
        block.name = read.groups.size() < 2 ? baseName : QStringLiteral("%1 - pen %2").arg(baseName).arg(group.pen);
        block.paths = group.paths;
        // Layers run parallel to paths, so one entry is needed for each path.
        block.layers = QVector<int>(group.paths.size(), penLayer(group.pen)).toList();
        result.blocks.append(block);
        pens.append(QString::number(group.pen));
    }
    for (const QString &warning : read.notes)
        result.addWarning(warning);
    result.details = QStringLiteral("%1 command(s), pen(s) %2, 0.025 mm units")
                         .arg(read.commandCount)
                         .arg(pens.join(QLatin1Char(',')));
}
