/*
 * Answers questions about an import's outcome by walking its blocks, pictures and notes on each
 * call; nothing is cached, so the answers follow later changes.
 */
#include "io/ImportResult.h"

namespace {

double usableDpi(double dpi)
{
    // Keeps placement from dividing by zero.
    return dpi > 0 ? dpi : 96.0;
}

} // namespace

QTransform ImportImage::placement() const
{
    if (hasTransform)
        return transform;
    QTransform t;
    // Qt applies the later call first: pixels are scaled, then moved. At 254 dpi a pixel is 0.1
    // mm, so 300 pixels span 30 mm from the position.
    t.translate(positionMm.x(), positionMm.y());
    t.scale(25.4 / usableDpi(dpiX), 25.4 / usableDpi(dpiY));
    return t;
}

QRectF ImportImage::rectMm() const
{
    return placement().mapRect(QRectF(0, 0, image.width(), image.height()));
}

bool ImportResult::hasErrors() const
{
    for (const ImportNote &note : notes) {
        if (note.severity == ImportNote::Error)
            return true;
    }
    return false;
}

bool ImportResult::hasContent() const
{
    return pathCount() > 0 || !images.isEmpty();
}

int ImportResult::pathCount() const
{
    int count = 0;
    for (const ImportBlock &block : blocks)
        count += block.paths.size();
    return count;
}

QRectF ImportResult::boundingRect() const
{
    QRectF bounds;
    for (const ImportBlock &block : blocks) {
        // An empty path has a null rectangle, which the union ignores, so it does not pull the
        // bounds to the origin.
        for (const QPainterPath &path : block.paths)
            bounds |= path.boundingRect();
    }
    for (const ImportImage &image : images)
        bounds |= image.rectMm();
    return bounds;
}

void ImportResult::addInfo(const QString &text)
{
    notes.append({ImportNote::Info, text});
}

void ImportResult::addWarning(const QString &text)
{
    notes.append({ImportNote::Warning, text});
}

void ImportResult::addError(const QString &text)
{
    notes.append({ImportNote::Error, text});
}
