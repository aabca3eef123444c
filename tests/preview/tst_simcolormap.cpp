/*
 * Checks the colour tables used to paint simulation values: selected entries of the five maps, the
 * fallback for unknown map numbers, and the step from a value between 0 and 1 to a table entry.
 * The entry rows hold exact colours, so a change in interpolation or rounding by a single unit
 * shows up. The value test then takes such a table as its reference.
 */
#include "common/TestMain.h"

#include "preview/SimColorMap.h"

#include <QColor>

class TestSimColorMap : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void unknownTypesGiveRainbow_data();
    void unknownTypesGiveRainbow();
    void valueToEntry_data();
    void valueToEntry();
};

void TestSimColorMap::entries_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QColor>("colour");

    // Rainbow: the four ramps meet between entries, not on them.
    QTest::newRow("rainbow 0") << 0 << 0 << QColor(0, 0, 255);
    QTest::newRow("rainbow 63") << 0 << 63 << QColor(0, 252, 255);
    QTest::newRow("rainbow 64") << 0 << 64 << QColor(0, 255, 254);
    QTest::newRow("rainbow 100") << 0 << 100 << QColor(0, 255, 110);
    QTest::newRow("rainbow 128") << 0 << 128 << QColor(2, 255, 0);
    QTest::newRow("rainbow 150") << 0 << 150 << QColor(90, 255, 0);
    QTest::newRow("rainbow 192") << 0 << 192 << QColor(255, 252, 0);
    QTest::newRow("rainbow 255") << 0 << 255 << QColor(255, 0, 0);
    // Anchors and the rows between them; halves go to the even integer.
    QTest::newRow("viridis 0") << 1 << 0 << QColor(68, 1, 84);
    QTest::newRow("viridis 1") << 1 << 1 << QColor(68, 2, 85);
    QTest::newRow("viridis 12 (both halves even)") << 1 << 12 << QColor(70, 16, 98);
    QTest::newRow("viridis 16 (green half down)") << 1 << 16 << QColor(70, 20, 102);
    // The last interval is one entry shorter than 32, so entry 240 lies 16/31 of the way through
    // it, slightly past the middle. Dividing by 32 there would also keep entry 255 from reaching
    // its anchor.
    QTest::newRow("viridis 240 (last interval is 31)") << 1 << 240 << QColor(183, 218, 62);
    QTest::newRow("viridis 255") << 1 << 255 << QColor(253, 231, 37);
    QTest::newRow("turbo 16") << 2 << 16 << QColor(58, 54, 132);
    QTest::newRow("turbo 100") << 2 << 100 << QColor(24, 213, 191);
    QTest::newRow("turbo 240") << 2 << 240 << QColor(183, 68, 6);
    QTest::newRow("inferno 8") << 3 << 8 << QColor(6, 3, 19);
    QTest::newRow("inferno 170") << 3 << 170 << QColor(234, 113, 40);
    QTest::newRow("inferno 225") << 3 << 225 << QColor(249, 207, 50);
    QTest::newRow("plasma 80") << 4 << 80 << QColor(162, 16, 154);
    QTest::newRow("plasma 100") << 4 << 100 << QColor(190, 28, 140);
    QTest::newRow("plasma 254") << 4 << 254 << QColor(240, 248, 33);
}

void TestSimColorMap::entries()
{
    QFETCH(int, type);
    QFETCH(int, entry);
    QFETCH(QColor, colour);

    const ColorMapRgb rgb = colorMapTable(type)[std::size_t(entry)];
    QCOMPARE(QColor(rgb.r, rgb.g, rgb.b), colour);
}

void TestSimColorMap::unknownTypesGiveRainbow_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
    QTest::newRow("99") << 99;
}

void TestSimColorMap::unknownTypesGiveRainbow()
{
    QFETCH(int, type);
    // Comparing addresses shows that the rainbow table itself comes back. The second check rules
    // out a lookup that returns one table for every type.
    QCOMPARE(&colorMapTable(type), &colorMapTable(0));
    QVERIFY(&colorMapTable(1) != &colorMapTable(0));
}

void TestSimColorMap::valueToEntry_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("entry");

    QTest::newRow("-0.2") << -0.2 << 0;
    QTest::newRow("0") << 0.0 << 0;
    // The value is scaled by 255 and cut off: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and so
    // 254. Only 1 and above reach the last entry.
    QTest::newRow("0.5 truncates") << 0.5 << 127;
    QTest::newRow("0.999") << 0.999 << 254;
    QTest::newRow("1") << 1.0 << 255;
    QTest::newRow("1.7") << 1.7 << 255;
    // NaN fails ordinary range comparisons, and converting it to an integer is undefined in C++,
    // so it needs an answer of its own: entry 0.
    QTest::newRow("NaN") << qQNaN() << 0;
}

void TestSimColorMap::valueToEntry()
{
    QFETCH(double, value);
    QFETCH(int, entry);

    // Viridis has a different colour at every entry checked here.
    const ColorMapTable &table = colorMapTable(1);
    // colorMapColor returns a colour and not an index, so the entry is recognised by its colour.
    // With a table that repeats colours, a wrong index could go unnoticed.
    const ColorMapRgb rgb = table[std::size_t(entry)];
    const QColor colour = colorMapColor(table, value);
    QCOMPARE(colour, QColor(rgb.r, rgb.g, rgb.b));
    QCOMPARE(colour.alpha(), 255);
}

INKVANE_TEST_MAIN(TestSimColorMap)
#include "tst_simcolormap.moc"
