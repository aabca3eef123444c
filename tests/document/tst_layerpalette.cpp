/*
 * Checks the thirty-entry layer palette, the matching of colours to layers and the binary form of
 * a cut layer. Where a test has a partner whose name ends in _data, that partner fills a table and
 * the test runs once for each row. The assignment tests work out some expected layers with the
 * palette's own distance function, so they follow the palette if its colours change. The stream
 * tests share one sample layer and two helpers that write it to a byte array and read it back.
 */
#include "common/TestMain.h"

#include "document/CutLayer.h"
#include "document/LayerPalette.h"
#include "document/PlotProperties.h"

#include <QDataStream>
#include <QSet>

Q_DECLARE_METATYPE(QList<QColor>)

class TestLayerPalette : public QObject
{
    Q_OBJECT
private slots:
    void namesAndColours_data();
    void namesAndColours();
    void paletteIsOpaqueAndDistinct();

    void nearest_data();
    void nearest();

    void assign_data();
    void assign();
    void assignMoreColoursThanLayers();
    void assignGreyWhenGreysAreTaken();

    void dxfColours_data();
    void dxfColours();

    void layerStream();
    void layerStreamVersionZero();
    void layerStreamClampsOnRead_data();
    void layerStreamClampsOnRead();
    void newLayerDefaults();
};

void TestLayerPalette::namesAndColours_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0") << 0 << "00" << QColor(QRgb(0x000000));
    QTest::newRow("7") << 7 << "07" << QColor(QRgb(0xFF00FF));
    QTest::newRow("14") << 14 << "14" << QColor(QRgb(0x00A0FF));
    QTest::newRow("29") << 29 << "29" << QColor(QRgb(0xFFDB66));
    // An index outside 0 to 29 falls back to layer 0, in name and colour alike: 30 is one past the
    // end, -1 one before the start.
    QTest::newRow("30") << 30 << "00" << QColor(Qt::black);
    QTest::newRow("-1") << -1 << "00" << QColor(Qt::black);
}

void TestLayerPalette::namesAndColours()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QCOMPARE(layerName(index), name);
    QCOMPARE(layerColor(index), colour);
}

// Equal colours collapse into one set entry, so a duplicate in the palette makes the set smaller
// than paletteSize. Alpha is checked apart because rgb() leaves it out.
void TestLayerPalette::paletteIsOpaqueAndDistinct()
{
    QSet<QRgb> seen;
    for (int i = 0; i < paletteSize; ++i) {
        QCOMPARE(layerColor(i).alpha(), 255);
        seen.insert(layerColor(i).rgb());
    }
    QCOMPARE(seen.size(), paletteSize);
}

void TestLayerPalette::nearest_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("index");
    QTest::newRow("red") << QColor(QRgb(0xFF0000)) << 2;
    QTest::newRow("blue") << QColor(QRgb(0x0000FF)) << 1;
    QTest::newRow("light grey") << QColor(QRgb(0xC8C8C8)) << 8;
    QTest::newRow("near black") << QColor(QRgb(0x101010)) << 0;
    // Pure white has no entry of its own and goes to 8, the same layer as the light grey row,
    // while the darker 0x787878 goes to 16.
    QTest::newRow("white is grey") << QColor(QRgb(0xFFFFFF)) << 8;
    QTest::newRow("mid grey") << QColor(QRgb(0x787878)) << 16;
    QTest::newRow("dark red") << QColor(QRgb(0x9A0505)) << 10;
    // A default-constructed QColor is invalid; it maps to layer 0 instead of failing.
    QTest::newRow("invalid") << QColor() << 0;
}

void TestLayerPalette::nearest()
{
    QFETCH(QColor, colour);
    QFETCH(int, index);
    QCOMPARE(nearestLayerIndex(colour), index);
}

void TestLayerPalette::assign_data()
{
    QTest::addColumn<QList<QColor>>("colours");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QList<QColor>{} << QList<int>{};
    QTest::newRow("distinct") << QList<QColor>{QColor(QRgb(0xFF0000)), QColor(QRgb(0x0000FF))} << QList<int>{2, 1};
    // An invalid colour uses up layer 0 like any other entry, and the red after it still gets its
    // exact match, 2.
    QTest::newRow("invalid first") << QList<QColor>{QColor(), QColor(QRgb(0xFF0000))} << QList<int>{0, 2};
    // The second red waits and takes the nearest free colour: orange-red 5 is
    // nearer than the dark red 10 by the weighted distance.
    const int second = [] {
        // Searches the whole palette except layer 2, which the first red has taken. The strict
        // comparison keeps the lower index when two distances are equal.
        int best = -1, bestD = 0;
        for (int i = 0; i < paletteSize; ++i) {
            if (i == 2)
                continue;
            const int d = paletteColourDistance(QColor(QRgb(0xFF0000)), layerColor(i));
            if (best < 0 || d < bestD) {
                best = i;
                bestD = d;
            }
        }
        return best;
    }();
    QTest::newRow("red twice") << QList<QColor>{QColor(QRgb(0xFF0000)), QColor(QRgb(0xFF0000))} << QList<int>{2, second};
    // The second colour is almost black, but layer 0 is already taken by the first. It moves on to
    // 16, another grey, and not to a saturated colour.
    QTest::newRow("greys stay grey") << QList<QColor>{QColor(QRgb(0x000000)), QColor(QRgb(0x050505))} << QList<int>{0, 16};
}

void TestLayerPalette::assign()
{
    QFETCH(QList<QColor>, colours);
    QFETCH(QList<int>, expected);
    QCOMPARE(assignLayersByColour(colours), expected);
}

// With 31 colours for 30 layers, the first thirty must each get a layer of their own. The last
// finds none free and shares the layer it is nearest to, so running out is not an error.
void TestLayerPalette::assignMoreColoursThanLayers()
{
    QList<QColor> colours;
    // Spreads fully saturated hues around the circle with integer division: 0, 11, 23 and so on up
    // to 348, all different.
    for (int i = 0; i < 31; ++i)
        colours << QColor::fromHsv((i * 360) / 31, 255, 255);
    const QList<int> result = assignLayersByColour(colours);
    QCOMPARE(result.size(), 31);
    QCOMPARE(QSet<int>(result.begin(), result.begin() + 30).size(), 30);
    QCOMPARE(result.at(30), nearestLayerIndex(colours.at(30)));
}

void TestLayerPalette::assignGreyWhenGreysAreTaken()
{
    // Black, light grey and mid grey claim the three grey layers; the fourth
    // grey then takes the nearest free saturated colour.
    const QList<QColor> colours{QColor(QRgb(0x000000)), QColor(QRgb(0xB4B4B4)), QColor(QRgb(0x808080)), QColor(QRgb(0x202020))};
    const QList<int> result = assignLayersByColour(colours);
    // The extra parentheses keep the commas of the braced list from being read as separate
    // arguments of the macro.
    QCOMPARE(result.mid(0, 3), (QList<int>{0, 8, 16}));
    int expected = -1, bestD = 0;
    for (int i = 0; i < paletteSize; ++i) {
        // Leaves out the three layers claimed above, so the search covers only those still free
        // for the fourth colour.
        if (i == 0 || i == 8 || i == 16)
            continue;
        const int d = paletteColourDistance(colours.at(3), layerColor(i));
        if (expected < 0 || d < bestD) {
            expected = i;
            bestD = d;
        }
    }
    QCOMPARE(result.at(3), expected);
}

void TestLayerPalette::dxfColours_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0") << 0 << QColor(Qt::black);
    // Both ends just outside 1 to 255 give black.
    QTest::newRow("256") << 256 << QColor(Qt::black);
    QTest::newRow("1 red") << 1 << QColor(QRgb(0xFF0000));
    QTest::newRow("7 white") << 7 << QColor(QRgb(0xFFFFFF));
    QTest::newRow("9") << 9 << QColor(QRgb(0xC0C0C0));
    QTest::newRow("10") << 10 << QColor::fromHsv(0, 255, 255);
    QTest::newRow("11") << 11 << QColor::fromHsv(0, 128, 255);
    QTest::newRow("19") << 19 << QColor::fromHsv(0, 128, 95);
    // Each ten indexes move the hue on by 15 degrees: 10 has hue 0, 20 has 15, and 249, in the
    // 24th block, has 23 * 15 = 345. Within a block the odd rows have half the saturation, as 10
    // and 11 show, and the last pair is the darkest.
    QTest::newRow("20") << 20 << QColor::fromHsv(15, 255, 255);
    QTest::newRow("249") << 249 << QColor::fromHsv(345, 128, 95);
    QTest::newRow("250") << 250 << QColor(QRgb(0x333333));
    QTest::newRow("255") << 255 << QColor(QRgb(0xFFFFFF));
}

void TestLayerPalette::dxfColours()
{
    QFETCH(int, index);
    QFETCH(QColor, colour);
    // Compared as rgba values because QColor's own equality also looks at the colour model, and
    // the expected colours built with fromHsv are stored as HSV.
    QCOMPARE(dxfColorIndexToColor(index).rgba(), colour.rgba());
}

namespace {

// Mode, output and lock differ from what a new layer starts with, so a field lost on the way shows
// up as a default after reading.
CutLayer sampleLayer()
{
    CutLayer layer = CutLayer::newLayer(12);
    layer.name = QStringLiteral("Acrylic");
    layer.appliedPresetName = QStringLiteral("never stored");
    layer.mode = CutLayerFillOutline;
    layer.infill.dotTime = 42;
    layer.outline.passes = 4;
    // Output and show hold opposite values, so a writer and reader that disagree on their order
    // would be caught.
    layer.output = false;
    layer.show = true;
    layer.lock = true;
    return layer;
}

QByteArray written(const CutLayer &layer, quint16 version)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The encoding of Qt types depends on the stream version, so this must match the one set in
    // readBack.
    out.setVersion(19);
    writeCutLayer(out, layer, &version);
    return bytes;
}

CutLayer readBack(const QByteArray &bytes, quint16 version, QDataStream::Status *status = nullptr)
{
    // Reads into a fresh layer with index 0, so the sample's values can only come from the bytes.
    CutLayer layer = CutLayer::newLayer(0);
    QDataStream in(bytes);
    in.setVersion(19);
    readCutLayer(in, layer, &version);
    if (status)
        *status = in.status();
    return layer;
}

} // namespace

void TestLayerPalette::layerStream()
{
    const CutLayer layer = sampleLayer();
    const QByteArray bytes = written(layer, 1);
    // The layout in bytes: 4 for the index, 4 for the name's length plus 2 for each of its 7
    // characters, 60 and 48 for the two settings blocks, two one-byte flags, then 4 and 1 for mode
    // and lock. That makes 137, and a change of size here means that the stored format has
    // changed.
    QCOMPARE(bytes.size(), 4 + (4 + 2 * 7) + 60 + 48 + 1 + 1 + 4 + 1);

    QDataStream::Status status;
    const CutLayer read = readBack(bytes, 1, &status);
    QCOMPARE(status, QDataStream::Ok);
    QCOMPARE(read.paletteIndex, 12);
    QCOMPARE(read.name, layer.name);
    QCOMPARE(read.mode, int(CutLayerFillOutline));
    QVERIFY(read.infill == layer.infill);
    QVERIFY(read.outline == layer.outline);
    QCOMPARE(read.output, false);
    QCOMPARE(read.show, true);
    QCOMPARE(read.lock, true);
    // The preset name is not part of the stream, so it comes back empty although the sample sets
    // it.
    QVERIFY(read.appliedPresetName.isEmpty());
}

void TestLayerPalette::layerStreamVersionZero()
{
    const QByteArray bytes = written(sampleLayer(), 0);
    // Version 0 ends after the two flags, 5 bytes short of version 1. Mode and lock are what is
    // missing, so the checks below expect their defaults and not the sample's values, while the
    // settings blocks still arrive.
    QCOMPARE(bytes.size(), 4 + (4 + 2 * 7) + 60 + 48 + 1 + 1);
    QDataStream::Status status;
    const CutLayer read = readBack(bytes, 0, &status);
    QCOMPARE(status, QDataStream::Ok);
    QCOMPARE(read.mode, int(CutLayerOutline));
    QCOMPARE(read.lock, false);
    QCOMPARE(read.infill.dotTime, 42);
}

void TestLayerPalette::layerStreamClampsOnRead_data()
{
    QTest::addColumn<int>("paletteIndex");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("readIndex");
    QTest::addColumn<int>("readMode");
    QTest::newRow("valid") << 29 << 2 << 29 << 2;
    // A bad index becomes 0 and is not pulled to the nearest valid one: 31 does not turn into 29.
    // The mode beside it is kept.
    QTest::newRow("index 31") << 31 << 2 << 0 << 2;
    QTest::newRow("negative index") << -3 << 1 << 0 << 1;
    // A bad mode becomes 1 whether it is too high or too low, and the index beside it is kept.
    QTest::newRow("mode 7") << 5 << 7 << 5 << 1;
    QTest::newRow("mode 0") << 5 << 0 << 5 << 1;
}

void TestLayerPalette::layerStreamClampsOnRead()
{
    QFETCH(int, paletteIndex);
    QFETCH(int, mode);
    QFETCH(int, readIndex);
    QFETCH(int, readMode);
    CutLayer layer = sampleLayer();
    layer.paletteIndex = paletteIndex;
    layer.mode = mode;
    const CutLayer read = readBack(written(layer, 1), 1);
    QCOMPARE(read.paletteIndex, readIndex);
    QCOMPARE(read.mode, readMode);
}

void TestLayerPalette::newLayerDefaults()
{
    // The default settings are global. They are put back before the first check because a failing
    // QCOMPARE leaves the function at once and would hand the changed speed to later tests. The
    // layer must keep 321 after that, so it holds its own copy.
    const PlotProperties saved = *defaultPlotProperties;
    defaultPlotProperties->infill.engraveSpeed = 321;
    const CutLayer layer = CutLayer::newLayer(4);
    *defaultPlotProperties = saved;
    QCOMPARE(layer.paletteIndex, 4);
    QCOMPARE(layer.infill.engraveSpeed, 321.0);
    QCOMPARE(layer.mode, int(CutLayerOutline));
    QVERIFY(layer.output && layer.show && !layer.lock && !layer.nameDetached);
    QVERIFY(layer.name.isEmpty());
    QCOMPARE(cutLayerModeName(3), QStringLiteral("Fill+Outline"));
}

INKVANE_TEST_MAIN(TestLayerPalette)
#include "tst_layerpalette.moc"
