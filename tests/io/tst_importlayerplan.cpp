/*
 * Checks how planLayers spreads the blocks of an import over palette layers and which note it
 * leaves for the user. Each test fills an ImportResult by hand with blocks and shape totals, calls
 * planLayers once, and then reads the layer numbers in the blocks, the layer summaries and the
 * notes. Where kinds share a layer, the cut lines keep it and the other kinds move to free palette
 * colours. Fills and gradients that have a layer to themselves get Output off, while cut lines
 * and, on a mostly textual page, text keep it on.
 */
#include "common/TestMain.h"

#include "document/LayerPalette.h"
#include "io/ImportLayerPlan.h"
#include "io/ImportResult.h"

namespace {

const QString kPrintedNote = QStringLiteral(
    "This looks like printed artwork with cut lines. The cut lines are on their own layer; the colour, text "
    "and gradients are on separate layers with Output off. Tick Output on any layer you want to cut or "
    "engrave.");
const QString kMostlyTextNote = QStringLiteral(
    "This page is mostly text. The text and the cut lines have Output on; the colour fills and gradients "
    "are on separate layers with Output off. Tick Output on any layer you want to cut or engrave.");

// Builds a block of unit squares that all lie on one layer. One layer number is appended per path,
// so paths and layers stay parallel lists; planLayers rewrites the numbers, not the paths. The
// shape totals of the result are not touched, so a test that needs them sets them itself.
ImportBlock block(ImportBlockKind kind, int paths, int layer, const QString &colour = QString())
{
    ImportBlock b;
    b.kind = kind;
    b.colour = colour;
    QPainterPath square;
    square.addRect(0, 0, 1, 1);
    for (int i = 0; i < paths; ++i) {
        b.paths.append(square);
        b.layers.append(layer);
    }
    return b;
}

// Keeps the order of the summaries, so a comparison also checks that the layers are sorted as
// expected.
QList<int> layersOf(const ImportResult &result)
{
    QList<int> indices;
    for (const ImportLayerInfo &info : result.layers)
        indices.append(info.paletteIndex);
    return indices;
}

QStringList noteTexts(const ImportResult &result)
{
    QStringList texts;
    for (const ImportNote &note : result.notes)
        texts.append(note.text);
    return texts;
}

} // namespace

class TestImportLayerPlan : public QObject
{
    Q_OBJECT
private slots:
    void labels();
    void noBlocks();
    void plainCutLines();
    void printedPageFillsMoveToGreyLayer();
    void simplifiedGradientMoves();
    void allIndicesInUse();
    void mostlyTextPage();
    void coloursListedAtMostSix();
};

void TestImportLayerPlan::labels()
{
    QCOMPARE(importBlockKindLabel(CutLines), QStringLiteral("Cut lines"));
    QCOMPARE(importBlockKindLabel(FilledShapes), QStringLiteral("Filled shapes"));
    QCOMPARE(importBlockKindLabel(Text), QStringLiteral("Text"));
    QCOMPARE(importBlockKindLabel(GradientArtwork), QStringLiteral("Gradient artwork"));
    // A kind outside the known ones falls back to the label of cut lines.
    QCOMPARE(importBlockKindLabel(7), QStringLiteral("Cut lines"));
}

void TestImportLayerPlan::noBlocks()
{
    ImportResult picture;
    picture.images.append(ImportImage());
    // The count alone would suggest a printed page, but without blocks there is no path to put on
    // a layer, so neither a layer nor a note may appear.
    picture.filledShapes = 5000;
    picture.planLayers();
    QVERIFY(picture.layers.isEmpty());
    QVERIFY(picture.notes.isEmpty());
}

void TestImportLayerPlan::plainCutLines()
{
    ImportResult result;
    // One kind on one layer leaves nothing to separate: the layer number stays 0, Output stays on
    // and no note is given.
    result.blocks.append(block(CutLines, 3, 0, QStringLiteral("#000000")));
    result.outlinedShapes = 3;
    result.planLayers();
    QCOMPARE(result.layers.size(), 1);
    const ImportLayerInfo info = result.layers.first();
    QCOMPARE(info.paletteIndex, 0);
    QCOMPARE(info.shapeCount, 3);
    QCOMPARE(info.contents, QStringList{QStringLiteral("Cut lines")});
    QCOMPARE(info.colours, QStringList{QStringLiteral("#000000")});
    QVERIFY(info.output);
    QVERIFY(result.notes.isEmpty());
}

void TestImportLayerPlan::printedPageFillsMoveToGreyLayer()
{
    ImportResult result;
    // Fills and lines share layer 0, and the 2,000 fills against 50 outlines mark the page as
    // printed artwork. The fills are the ones that move, although they come first in the list.
    result.blocks.append(block(FilledShapes, 2000, 0));
    result.blocks.append(block(CutLines, 50, 0));
    result.filledShapes = 2000;
    result.outlinedShapes = 50;
    result.planLayers();

    // Black is grey: the nearest free grey palette colour is the mid grey.
    const int grey = 16;
    // Pins the palette entry the expectations rest on, so a changed palette fails here and not in
    // a puzzling layer number below.
    QCOMPARE(layerColor(grey), QColor(0x80, 0x80, 0x80));
    // Compares the whole list, so a block moved only in part would fail.
    QCOMPARE(result.blocks.at(0).layers, QList<int>(QVector<int>(2000, grey).toList()));
    QCOMPARE(result.blocks.at(1).layers, QList<int>(QVector<int>(50, 0).toList()));
    QCOMPARE(layersOf(result), (QList<int>{0, grey}));
    QCOMPARE(result.layers.at(0).shapeCount, 50);
    QVERIFY(result.layers.at(0).output);
    QCOMPARE(result.layers.at(1).shapeCount, 2000);
    QCOMPARE(result.layers.at(1).contents, QStringList{QStringLiteral("Filled shapes")});
    // These fills were given no colour of their own, so the summary shows the colour of the layer
    // they moved to.
    QCOMPARE(result.layers.at(1).colours, QStringList{layerColor(grey).name()});
    QVERIFY(!result.layers.at(1).output);
    QCOMPARE(noteTexts(result), QStringList{kPrintedNote});
}

void TestImportLayerPlan::simplifiedGradientMoves()
{
    ImportResult result;
    // Three kinds start on layer 2. The totals are tiny, two outlines and two fills, yet the one
    // simplified gradient beside them is enough to bring the separation and the printed note.
    result.blocks.append(block(CutLines, 2, 2));
    result.blocks.append(block(GradientArtwork, 1, 2));
    result.blocks.append(block(FilledShapes, 1, 2));
    result.outlinedShapes = 2;
    result.filledShapes = 2;
    result.simplifiedGradients = 1;
    result.planLayers();

    // Red (2) keeps the cut lines; the other two roles take the closest free
    // colours, dark red (10) first.
    QCOMPARE(result.blocks.at(0).layers, (QList<int>{2, 2}));
    // The fills are placed before the gradients although their block comes later in the list: they
    // get 10, the closest colour, and the gradients take what is left.
    const int fillLayer = result.blocks.at(2).layers.first();
    const int gradientLayer = result.blocks.at(1).layers.first();
    QCOMPARE(fillLayer, 10);
    QVERIFY(gradientLayer != 2 && gradientLayer != fillLayer);
    QCOMPARE(result.layers.size(), 3);
    // Only the layer that kept the cut lines may be sent to the machine without the user's choice.
    for (const ImportLayerInfo &info : qAsConst(result.layers))
        QCOMPARE(info.output, info.paletteIndex == 2);
    QCOMPARE(noteTexts(result), QStringList{kPrintedNote});
}

void TestImportLayerPlan::allIndicesInUse()
{
    ImportResult result;
    // Each palette index gets one cut line and 100 fills, so no free index remains to move the
    // fills to.
    for (int i = 0; i < paletteSize; ++i) {
        result.blocks.append(block(CutLines, 1, i));
        result.blocks.append(block(FilledShapes, 100, i));
    }
    result.outlinedShapes = 30;
    result.filledShapes = 3000;
    result.planLayers();
    // Two blocks were appended per index, so blocks 0 and 1 belong to layer 0, blocks 2 and 3 to
    // layer 1, and so on: i / 2 is the layer each started on.
    for (int i = 0; i < result.blocks.size(); ++i)
        QCOMPARE(result.blocks.at(i).layers.first(), i / 2);
    QCOMPARE(result.layers.size(), paletteSize);
    for (const ImportLayerInfo &info : qAsConst(result.layers)) {
        // One cut line and 100 fills stay together, and both kinds are listed.
        QCOMPARE(info.shapeCount, 101);
        QCOMPARE(info.contents, (QStringList{QStringLiteral("Cut lines"), QStringLiteral("Filled shapes")}));
        QVERIFY(info.output); // cut lines stay on every layer
    }
    QCOMPARE(noteTexts(result), QStringList{kPrintedNote});
}

void TestImportLayerPlan::mostlyTextPage()
{
    ImportResult result;
    result.blocks.append(block(CutLines, 5, 1));
    // Twenty text paths against five cut lines make the page mostly text. The text shares layer 1
    // with the lines and has to leave it, while the gradients already have layer 5 to themselves.
    result.blocks.append(block(Text, 20, 1));
    result.blocks.append(block(GradientArtwork, 5, 5));
    result.simplifiedGradients = 1;
    result.outlinedShapes = 5;
    result.planLayers();

    const int textLayer = result.blocks.at(1).layers.first();
    // The new layer must avoid 5 too, which the gradients occupy.
    QVERIFY(textLayer != 1 && textLayer != 5);
    QCOMPARE(layersOf(result).size(), 3);
    for (const ImportLayerInfo &info : qAsConst(result.layers)) {
        if (info.paletteIndex == 1)
            QCOMPARE(info.contents, QStringList{QStringLiteral("Cut lines")});
        else if (info.paletteIndex == textLayer)
            QCOMPARE(info.contents, QStringList{QStringLiteral("Text")});
        // Text is wanted output on such a page, so only the gradient layer is switched off.
        QCOMPARE(info.output, info.paletteIndex != 5);
    }
    QCOMPARE(noteTexts(result), QStringList{kMostlyTextNote});
}

void TestImportLayerPlan::coloursListedAtMostSix()
{
    ImportResult result;
    QStringList colours;
    for (int i = 0; i < 8; ++i) {
        // Red runs from 0 to 70 in steps of ten, giving eight distinct names from #00141e to
        // #46141e.
        colours.append(QColor(10 * i, 20, 30).name());
        result.blocks.append(block(CutLines, 1, 3, colours.last()));
    }
    // Repeats the first colour: the shape count rises to nine, but the colour list gains no entry.
    result.blocks.append(block(CutLines, 1, 3, colours.first()));
    result.planLayers();
    QCOMPARE(result.layers.size(), 1);
    QCOMPARE(result.layers.first().shapeCount, 9);
    // The first six in order of appearance are kept, up to #32141e; the last two are dropped.
    QCOMPARE(result.layers.first().colours, colours.mid(0, 6));
}

INKVANE_TEST_MAIN(TestImportLayerPlan)
#include "tst_importlayerplan.moc"
