/*
 * Drives a CutPaletteBar through public calls and synthetic mouse events and compares its
 * geometry, signals, hover state and painted pixels with fixed numbers. Each test builds its own
 * bar, so nothing carries over between them. Most tests size the bar first, because the swatch
 * rectangles depend on the width, and then take their press, hover and sample positions from
 * swatchRect(), which the layout test pins down.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "document/LayerPalette.h"
#include "view/panels/CutPaletteBar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// The button is passed twice, as the one that changed and as the held state. sendEvent delivers at
// once, so the effects are there on return.
void press(QWidget *widget, const QPoint &pos, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestCutPaletteBar : public QObject
{
    Q_OBJECT

private slots:
    void layoutByWidth_data();
    void layoutByWidth();
    void layoutGivesRowsTheirHeight();
    void pressesReportSwatches();
    void hoverFollowsMouse();
    void usedPalettesAreCleaned();
    void numbersContrastWithSwatch();
};

// A row of n swatches is 33n - 7 wide: 26 per swatch and 7 between two. At 600, 17 columns take
// 554 and leave margins of 23, while 18 would leave only 6. At 1032 the spare 49 halves to 24,
// rounded down. At 339, 10 columns make three rows, 3 * 33 - 7 plus 4 above and below, so 100.
void TestCutPaletteBar::layoutByWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("height");
    QTest::newRow("1031") << 1031 << 30 << 24 << 34;
    QTest::newRow("1032") << 1032 << 30 << 24 << 34;
    QTest::newRow("339") << 339 << 10 << 8 << 100;
    QTest::newRow("600") << 600 << 17 << 23 << 67;
    // Too narrow for a single swatch between its margins: the layout falls back to 30 columns and
    // a margin of 8 instead of reaching zero columns.
    QTest::newRow("16") << 16 << 30 << 8 << 34;
}

void TestCutPaletteBar::layoutByWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, margin);
    QFETCH(int, height);
    CutPaletteBar bar;
    bar.resize(width, 100);
    QCOMPARE(bar.columnCount(), columns);
    QCOMPARE(bar.swatchRect(0), QRect(margin, 4, 26, 26));
    QCOMPARE(bar.swatchRect(columns - 1).left(), margin + (columns - 1) * 33);
    // With 30 columns everything is in one row and there is no swatch to look up below it.
    if (columns < 30)
        QCOMPARE(bar.swatchRect(columns), QRect(margin, 37, 26, 26));
    QCOMPARE(bar.sizeHint(), QSize(339, height));
}

void TestCutPaletteBar::layoutGivesRowsTheirHeight()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new CutPaletteBar;
    layout->addWidget(bar, 0);
    // The stretch takes the spare height, so the bar keeps just what its width calls for.
    layout->addStretch(1);
    window.resize(339, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(bar->height(), 100);
    window.resize(1100, 400);
    QTRY_COMPARE(bar->height(), 34);
}

void TestCutPaletteBar::pressesReportSwatches()
{
    CutPaletteBar bar;
    bar.resize(1031, 34);
    QSignalSpy clicked(&bar, &CutPaletteBar::paletteIndexClicked);
    press(&bar, bar.swatchRect(7).center(), Qt::RightButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toInt(), 7);
    press(&bar, bar.swatchRect(0).topLeft(), Qt::LeftButton);
    QCOMPARE(clicked.last().first().toInt(), 0);
    press(&bar, bar.swatchRect(29).bottomRight(), Qt::LeftButton);
    QCOMPARE(clicked.last().first().toInt(), 29);
    // Between two swatches, and left of the first.
    press(&bar, QPoint(bar.swatchRect(3).right() + 3, 15), Qt::LeftButton);
    press(&bar, QPoint(5, 15), Qt::LeftButton);
    QCOMPARE(clicked.count(), 3);
    // Swatch 3 covers x 123 to 148, as right() is the last pixel inside, so 148.4 still belongs to
    // it.
    QCOMPARE(bar.swatchAt(QPointF(bar.swatchRect(3).right() + 0.4, 15)), 3);
}

void TestCutPaletteBar::hoverFollowsMouse()
{
    CutPaletteBar bar;
    bar.resize(1031, 34);
    QVERIFY(bar.hasMouseTracking());
    QCOMPARE(bar.cursor().shape(), Qt::PointingHandCursor);
    WidgetPointer pointer(&bar);
    pointer.move(bar.swatchRect(4).center());
    QCOMPARE(bar.hoverIndex(), 4);
    pointer.move(QPoint(bar.swatchRect(4).right() + 3, 15));
    QCOMPARE(bar.hoverIndex(), -1);
    pointer.move(bar.swatchRect(5).center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    QCOMPARE(bar.hoverIndex(), -1);
}

void TestCutPaletteBar::usedPalettesAreCleaned()
{
    CutPaletteBar bar;
    bar.resize(1031, 34);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    PaintCounter counter(&bar);
    // 31 and -1 are no swatch numbers and are dropped; the rest is sorted and freed of duplicates.
    bar.setUsedPalettes({31, -1, 5, 5, 2});
    QCOMPARE(bar.usedPalettes(), QList<int>({2, 5}));
    QTRY_VERIFY(counter.paints > 0);
    const int paints = counter.paints;
    // Both calls clean up to the list already held, so neither may cause a repaint.
    bar.setUsedPalettes({5, 2});
    bar.setUsedPalettes({31, -1, 5, 5, 2});
    QApplication::processEvents();
    QCOMPARE(counter.paints, paints);
    bar.setUsedPalettes({});
    QVERIFY(bar.usedPalettes().isEmpty());
}

void TestCutPaletteBar::numbersContrastWithSwatch()
{
    CutPaletteBar bar;
    bar.resize(1031, 34);
    const QImage image = bar.grab().toImage();
    int checked = 0;
    for (int i = 0; i < 30; ++i) {
        const QRect r = bar.swatchRect(i);
        const QColor swatch = layerColor(i);
        // The digits turn dark above lightness 139 and are white up to it.
        const QColor expected = swatch.lightness() > 139 ? QColor(0x1F, 0x29, 0x37) : QColor(Qt::white);
        // The digits are the pixels nearest the text colour inside the swatch.
        int nearText = 0;
        // The inset of 6 keeps the swatch's edge out of the count.
        for (int y = r.top() + 6; y < r.bottom() - 6; ++y) {
            for (int x = r.left() + 6; x < r.right() - 6; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - expected.red()) + qAbs(c.green() - expected.green())
                        + qAbs(c.blue() - expected.blue()) < 40)
                    ++nearText;
            }
        }
        QVERIFY2(nearText > 3, qPrintable(QStringLiteral("swatch %1").arg(i)));
        ++checked;
    }
    QCOMPARE(checked, 30);
}

INKVANE_TEST_MAIN(TestCutPaletteBar)
#include "tst_cutpalettebar.moc"
