/*
 * Decides which palette layer each planned path ends on and which layers start with Output on.
 * planLayers first judges from the shape counts and pictures whether the file is printed artwork;
 * if it is, layers that mix cut lines, fills and gradients are split by moving roles to free
 * layers. The roles are then gathered again from the changed blocks and summed up in `layers`.
 * Blocks, pictures and counts must be complete before the call, and a call on printed artwork also
 * adds a note.
 */
#include "io/ImportLayerPlan.h"

#include "document/LayerPalette.h"
#include "io/ImportResult.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

enum Role { CutLineRole = 0, FillRole = 1, GradientRole = 2 };

constexpr int kMaxColourNames = 6;

int roleOf(int kind)
{
    if (kind == CutLines)
        return CutLineRole;
    if (kind == GradientArtwork)
        return GradientRole;
    // Text counts as a fill, so text and filled shapes may share a layer without being split.
    return FillRole;
}

bool isGreyColour(const QColor &colour)
{
    // Saturation runs from 0 to 255: (200, 170, 170) has 30/200 of it, about 38, and is grey;
    // black has 0 and is grey too.
    return colour.hsvSaturation() < 40;
}

int squaredRgbDistance(const QColor &a, const QColor &b)
{
    const int dr = a.red() - b.red();
    const int dg = a.green() - b.green();
    const int db = a.blue() - b.blue();
    return dr * dr + dg * dg + db * db;
}

// The free palette index nearest in colour to `layer`'s; greys look among
// grey layers first. -1 when no index is free.
int nearestFreeLayer(int layer, const QSet<int> &used)
{
    const QColor reference = layerColor(layer);
    const bool grey = isGreyColour(reference);
    // For a grey the first pass admits greys alone and the second any colour; for a coloured layer
    // both passes are alike.
    for (const bool greyOnly : {grey, false}) {
        int best = -1;
        int bestDistance = 0;
        for (int candidate = 0; candidate < paletteSize; ++candidate) {
            if (used.contains(candidate))
                continue;
            if (greyOnly && !isGreyColour(layerColor(candidate)))
                continue;
            const int distance = squaredRgbDistance(reference, layerColor(candidate));
            // The strict comparison keeps the lowest index when two candidates are equally near.
            if (best < 0 || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        if (best >= 0)
            return best;
    }
    return -1;
}

int paletteIndexOf(const ImportBlock &block, int pathIndex)
{
    // The index is clamped for planning only: a stored -1 counts as layer 0 but stays -1 in the
    // block unless its role is moved.
    return std::clamp(block.layers.at(pathIndex), 0, paletteSize - 1);
}

// Paths beyond a block's layer list go on the document's active layer,
// which is not known here: they take no part in the plan.
int plannedPathCount(const ImportBlock &block)
{
    return std::min(block.paths.size(), block.layers.size());
}

QMap<int, QSet<int>> rolesPerLayer(const QList<ImportBlock> &blocks)
{
    QMap<int, QSet<int>> roles;
    for (const ImportBlock &block : blocks) {
        for (int i = 0; i < plannedPathCount(block); ++i)
            roles[paletteIndexOf(block, i)].insert(roleOf(block.kind));
    }
    return roles;
}

} // namespace

QString importBlockKindLabel(int kind)
{
    switch (kind) {
    case FilledShapes: return QCoreApplication::translate("ImportResult", "Filled shapes");
    case Text: return QCoreApplication::translate("ImportResult", "Text");
    case GradientArtwork: return QCoreApplication::translate("ImportResult", "Gradient artwork");
    default: return QCoreApplication::translate("ImportResult", "Cut lines");
    }
}

void ImportResult::planLayers()
{
    if (blocks.isEmpty())
        return;

    const int outlined = outlinedShapes > 0 ? outlinedShapes : 1;
    // Outlined shapes count as at least 1. With none, a picture and 5 fills make printed artwork
    // but a picture and 4 do not; without pictures it takes 1001 fills or one simplified gradient.
    const bool printedArtwork = simplifiedGradients > 0
                                || (filledShapes > 1000 && filledShapes > 20 * outlined)
                                || (!images.isEmpty() && filledShapes > 4 * outlined);

    if (printedArtwork) {
        const QMap<int, QSet<int>> roles = rolesPerLayer(blocks);
        // Starts with all occupied layers, so that a moved role never lands among paths that are
        // already on a layer.
        QSet<int> used;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            used.insert(it.key());
        QMap<QPair<int, int>, int> moves; // (layer, role) -> new layer
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            if (it.value().size() < 2)
                continue;
            QList<int> present = it.value().values();
            std::sort(present.begin(), present.end());
            // The lowest role keeps the layer. If layer 3 holds all three, cut lines stay on 3,
            // fills go to the nearest free layer and gradients to the nearest one left; with fills
            // and gradients alone, the fills stay.
            for (int r = 1; r < present.size(); ++r) {
                const int target = nearestFreeLayer(it.key(), used);
                // With the palette full the role stays where it is, sharing the layer.
                if (target < 0)
                    continue;
                moves.insert({it.key(), present.at(r)}, target);
                used.insert(target);
            }
        }
        for (ImportBlock &block : blocks) {
            const int role = roleOf(block.kind);
            for (int i = 0; i < plannedPathCount(block); ++i) {
                // The lookup uses the index from before the move, and each path is visited once,
                // so moves do not chain.
                const auto move = moves.constFind({paletteIndexOf(block, i), role});
                if (move != moves.cend())
                    block.layers[i] = move.value();
            }
        }
    }

    int totalPaths = 0;
    int textPaths = 0;
    for (const ImportBlock &block : qAsConst(blocks)) {
        totalPaths += block.paths.size();
        if (block.kind == Text)
            textPaths += block.paths.size();
    }
    // True when at least half of the paths are text: 5 of 10 is enough, 4 of 10 is not. Paths
    // beyond a layer list count here too.
    const bool mostlyText = totalPaths > 0 && totalPaths <= 2 * textPaths;

    // One pass over the blocks, in order, so that each layer's contents and
    // colours come in first-seen order.
    const QMap<int, QSet<int>> roles = rolesPerLayer(blocks);
    QVector<ImportLayerInfo> infos(paletteSize);
    for (const ImportBlock &block : qAsConst(blocks)) {
        int onLayer[paletteSize] = {};
        for (int i = 0; i < plannedPathCount(block); ++i)
            ++onLayer[paletteIndexOf(block, i)];
        QString label;
        for (int index = 0; index < paletteSize; ++index) {
            if (onLayer[index] == 0)
                continue;
            ImportLayerInfo &info = infos[index];
            info.shapeCount += onLayer[index];
            // The label is fetched once per block, at the first layer the block touches.
            if (label.isNull())
                label = importBlockKindLabel(block.kind);
            if (!info.contents.contains(label))
                info.contents.append(label);
            if (info.colours.size() < kMaxColourNames) {
                const QString colour = block.colour.isEmpty() ? layerColor(index).name() : block.colour;
                if (!info.colours.contains(colour))
                    info.colours.append(colour);
            }
        }
    }
    QList<ImportLayerInfo> summary;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        ImportLayerInfo info = infos.at(it.key());
        info.paletteIndex = it.key();
        // Ordinary files have Output on throughout. In printed artwork a layer needs cut lines, or
        // must hold text alone on a mostly-text page; text mixed with filled shapes stays off.
        // Both sides of the comparison come from importBlockKindLabel, so it holds in any
        // language.
        info.output = !printedArtwork || it.value().contains(CutLineRole)
                      || (mostlyText && info.contents == QStringList{importBlockKindLabel(Text)});
        summary.append(info);
    }
    layers = summary;

    if (!printedArtwork)
        return;
    if (mostlyText)
        addInfo(QCoreApplication::translate(
            "ImportResult",
            "This page is mostly text. The text and the cut lines have Output on; the colour fills and "
            "gradients are on separate layers with Output off. Tick Output on any layer you want to cut or "
            "engrave."));
    else
        addInfo(QCoreApplication::translate(
            "ImportResult",
            "This looks like printed artwork with cut lines. The cut lines are on their own layer; the "
            "colour, text and gradients are on separate layers with Output off. Tick Output on any layer "
            "you want to cut or engrave."));
}
