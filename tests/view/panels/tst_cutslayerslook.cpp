/*
 * Paints table cells and toggle icons into off-screen images and compares single pixels or whole
 * images, then checks the look of a CutsLayersPanel built from the same delegate. paintCell() is
 * the common path for LayerColourDelegate: it puts a LayerCell into a one-cell model, sets up a
 * style option by hand and returns the picture. Tests change one field of a LayerCell at a time,
 * so a difference between two images comes from that field. Sample positions are tied to the fixed
 * cell and icon sizes and have to move with them.
 */
#include "common/TestMain.h"

#include "view/panels/CentredCheckDelegate.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/LayerColourDelegate.h"
#include "view/panels/LayerToggleIcon.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableWidget>

#include <memory>

namespace {

// As wide as the panel's first column, which panelLook() checks to be 94. The pixel positions in
// the tests below are measured in a cell of this size.
const QSize cellSize(94, 40);

// A Layers cell as the panel fills it.
struct LayerCell
{
    // Lightness 112, halfway between the largest channel 192 and the smallest 32, so the number on
    // this default swatch is drawn in white.
    QVariant colour = QColor(0x20, 0x40, 0xC0);
    int hidden = 0;
    QString number = QStringLiteral("07");
    bool selected = false;
};

// Takes the base class, so the same cell can be painted by a plain QStyledItemDelegate for
// comparison. No view or widget is involved, which is why rectangle, font, palette and state are
// all filled in here.
QImage paintCell(const QStyledItemDelegate &delegate, const LayerCell &cell)
{
    QStandardItemModel model(1, 1);
    QStandardItem *item = model.item(0, 0) ? model.item(0, 0) : new QStandardItem;
    // The model takes ownership of the item, and the data set afterwards goes straight into the
    // model.
    model.setItem(0, 0, item);
    item->setData(cell.number, Qt::DisplayRole);
    item->setData(cell.colour, LayerColourDelegate::colourRole);
    item->setData(QStringLiteral("C07"), LayerColourDelegate::chipTextRole);
    item->setData(cell.hidden, LayerColourDelegate::hiddenCountRole);

    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), cellSize);
    option.font.setPixelSize(12);
    // The metrics do not follow the font by themselves. Left alone they would describe the font
    // from before the pixel size was set.
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QPalette(Qt::white);
    option.state = QStyle::State_Enabled | (cell.selected ? QStyle::State_Selected : QStyle::State_None);
    QImage image(cellSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    // Painting is finished before the image is handed back, so no painter is still active on it.
    painter.end();
    return image;
}

// The swatch's pixels, away from its rounded corners.
QList<QColor> swatchPixels(const QImage &image)
{
    // Collects 24 by 20 pixels, x 60 to 83 and y 10 to 29, which leaves out the corner where the
    // badge is drawn.
    QList<QColor> pixels;
    for (int y = 10; y < 30; ++y) {
        for (int x = 60; x < 84; ++x)
            pixels << image.pixelColor(x, y);
    }
    return pixels;
}

// The fixed format matters for whole-image comparisons, since QImage treats images of different
// formats as unequal, and it keeps the alpha channel that the icon tests read.
QImage iconImage(const QIcon &icon, const QSize &size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestCutsLayersLook : public QObject
{
    Q_OBJECT
private slots:
    void cellWithoutColourPaintsAsUsual_data();
    void cellWithoutColourPaintsAsUsual();
    void selectedCellIsFilled();
    void badge_data();
    void badge();
    void numberColourFollowsLightness_data();
    void numberColourFollowsLightness();
    void outputIcon_data();
    void outputIcon();
    void eyeAndPadlockIcons();
    void emptyStateFitsItsHeight_data();
    void emptyStateFitsItsHeight();
    void panelLook();
    void centredCheckDelegate();
};

// Two ways to have no usable colour: no value at all, and a value that does not convert to a valid
// colour. Both have to end in the ordinary item painting.
void TestCutsLayersLook::cellWithoutColourPaintsAsUsual_data()
{
    QTest::addColumn<QVariant>("colour");
    QTest::newRow("missing") << QVariant();
    QTest::newRow("not a colour") << QVariant(QStringLiteral("no such colour"));
}

void TestCutsLayersLook::cellWithoutColourPaintsAsUsual()
{
    QFETCH(QVariant, colour);
    LayerCell cell;
    cell.colour = colour;
    // A hidden count is set as well, so the test would notice a badge painted on a cell that has
    // no swatch.
    cell.hidden = 3;
    const LayerColourDelegate delegate;
    const QStyledItemDelegate plain;
    QCOMPARE(paintCell(delegate, cell), paintCell(plain, cell));
    // A real colour paints the chip and swatch instead.
    QVERIFY(paintCell(delegate, LayerCell()) != paintCell(plain, LayerCell()));
}

void TestCutsLayersLook::selectedCellIsFilled()
{
    const LayerColourDelegate delegate;
    LayerCell cell;
    cell.selected = true;
    const QImage selected = paintCell(delegate, cell);
    QCOMPARE(selected.pixelColor(2, 2), QColor(0xEA, 0xF2, 0xFE));
    // This point lies left of the swatch and shows that the selection fill runs on behind the
    // cell's content, while the next one shows that the swatch itself keeps its colour when
    // selected.
    QCOMPARE(selected.pixelColor(52, 20), QColor(0xEA, 0xF2, 0xFE));
    QCOMPARE(selected.pixelColor(70, 12), QColor(0x20, 0x40, 0xC0));
    QCOMPARE(paintCell(delegate, LayerCell()).pixelColor(2, 2), QColor(Qt::white));
}

void TestCutsLayersLook::badge_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sameAs"); // a count drawn the same, -1 none
    QTest::addColumn<int>("unlike"); // a count drawn otherwise
    // Zero and negative counts both draw no badge, so 0 must look like -5. From ten on the exact
    // number no longer shows: 10 looks like 37, but still differs from 9.
    QTest::newRow("none") << 0 << -5 << 1;
    QTest::newRow("one") << 1 << -1 << 2;
    QTest::newRow("nine") << 9 << -1 << 10;
    QTest::newRow("ten") << 10 << 37 << 9;
}

void TestCutsLayersLook::badge()
{
    QFETCH(int, count);
    QFETCH(int, sameAs);
    QFETCH(int, unlike);
    const LayerColourDelegate delegate;
    LayerCell cell;
    cell.hidden = count;
    const QImage image = paintCell(delegate, cell);
    // A count that has no lookalike skips this comparison and is only checked to differ from its
    // neighbour.
    if (sameAs != -1) {
        LayerCell other = cell;
        other.hidden = sameAs;
        QCOMPARE(image, paintCell(delegate, other));
    }
    LayerCell other = cell;
    other.hidden = unlike;
    QVERIFY(image != paintCell(delegate, other));

    // The badge sits on the swatch's upper right corner, in grey.
    bool grey = false;
    for (int y = 0; y < 20; ++y) {
        for (int x = 78; x < 94; ++x)
            grey = grey || image.pixelColor(x, y) == QColor(120, 120, 128);
    }
    // One pixel of exactly the badge's grey is enough, and a cell with nothing hidden must not
    // have any.
    QCOMPARE(grey, count > 0);
}

void TestCutsLayersLook::numberColourFollowsLightness_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("white");
    // The switch lies between 127 and 128: the number is white up to 127 and black from 128. This
    // is a different limit from the 139 of the cut palette bar, so the two cannot share one rule
    // without changing a look.
    QTest::newRow("lightness 127") << QColor(127, 127, 127) << true;
    QTest::newRow("lightness 128") << QColor(128, 128, 128) << false;
    QTest::newRow("dark blue") << QColor(0x20, 0x40, 0xC0) << true;
    QTest::newRow("yellow") << QColor(0xF0, 0xE0, 0x20) << false;
}

void TestCutsLayersLook::numberColourFollowsLightness()
{
    QFETCH(QColor, colour);
    QFETCH(bool, white);
    const LayerColourDelegate delegate;
    LayerCell cell;
    cell.colour = colour;
    int whitePixels = 0;
    int blackPixels = 0;
    for (const QColor &pixel : swatchPixels(paintCell(delegate, cell))) {
        // The swatches used here have lightness 112 to 136, far from both limits, so only pixels
        // of the number can be counted. Blended edge pixels in between count for neither side.
        whitePixels += pixel.lightness() > 235;
        blackPixels += pixel.lightness() < 20;
    }
    QCOMPARE(whitePixels > 0, white);
    QCOMPARE(blackPixels > 0, !white);

    // Without a number the swatch is plain.
    cell.number.clear();
    for (const QColor &pixel : swatchPixels(paintCell(delegate, cell)))
        QCOMPARE(pixel, colour);
}

void TestCutsLayersLook::outputIcon_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QColor>("track");
    QTest::addColumn<int>("knobX");
    QTest::addColumn<int>("emptyX");
    // The knob is white and sits at x 8 when off and at x 26 when on. The other position then has
    // to show the bare track, which proves that the knob moved rather than being drawn twice.
    QTest::newRow("off") << false << QColor(0xC6, 0xCD, 0xD6) << 8 << 26;
    QTest::newRow("on") << true << QColor(0x1A, 0x73, 0xE8) << 26 << 8;
}

void TestCutsLayersLook::outputIcon()
{
    QFETCH(bool, on);
    QFETCH(QColor, track);
    QFETCH(int, knobX);
    QFETCH(int, emptyX);
    // The first argument is the table column: 2 gives the output switch, 3 the eye and 4 the
    // padlock. The switch is wider than the others, 34 by 24 instead of 24 by 24.
    const QImage icon = iconImage(layerToggleIcon(2, on), QSize(34, 24));
    QCOMPARE(icon.size(), QSize(34, 24));
    QCOMPARE(icon.pixelColor(emptyX, 12), track);
    QCOMPARE(icon.pixelColor(knobX, 12), QColor(Qt::white));
    // Above the track the icon stays transparent, so a selected row's background can show through.
    QCOMPARE(icon.pixelColor(17, 2).alpha(), 0);
}

void TestCutsLayersLook::eyeAndPadlockIcons()
{
    const QImage open = iconImage(layerToggleIcon(3, true), QSize(24, 24));
    const QImage closed = iconImage(layerToggleIcon(3, false), QSize(24, 24));
    QCOMPARE(open.size(), QSize(24, 24));
    // The open eye has a filled pupil; the closed one has none.
    QCOMPARE(open.pixelColor(12, 12), QColor(0x1F, 0x29, 0x37));
    QCOMPARE(closed.pixelColor(12, 12).alpha(), 0);
    // Lashes below the closed lid.
    QVERIFY(closed.pixelColor(12, 17).alpha() > 100);

    const QImage locked = iconImage(layerToggleIcon(4, true), QSize(24, 24));
    const QImage unlocked = iconImage(layerToggleIcon(4, false), QSize(24, 24));
    // A column without a drawing of its own, here 7, falls through to the padlock.
    QCOMPARE(iconImage(layerToggleIcon(7, true), QSize(24, 24)), locked);
    QVERIFY(locked != unlocked);
    // Only the closed padlock has a keyhole.
    QVERIFY(locked.pixelColor(12, 15).alpha() > 150);
    QCOMPARE(unlocked.pixelColor(12, 15).alpha(), 0);
    // On draws in the text colour, off in the muted grey.
    QCOMPARE(locked.pixelColor(5, 15), QColor(0x1F, 0x29, 0x37));
    QCOMPARE(unlocked.pixelColor(5, 15), QColor(0x9A, 0xA3, 0xAF));
}

void TestCutsLayersLook::emptyStateFitsItsHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<bool>("picture");
    // Pairs of heights on either side of each limit: the hint appears from 84 and the picture from
    // 200. Below 84 the title stands alone.
    QTest::newRow("83") << 83 << false << false;
    QTest::newRow("84") << 84 << true << false;
    QTest::newRow("199") << 199 << true << false;
    QTest::newRow("200") << 200 << true << true;
}

void TestCutsLayersLook::emptyStateFitsItsHeight()
{
    QFETCH(int, height);
    QFETCH(bool, hint);
    QFETCH(bool, picture);
    CutsLayersPanel panel;
    panel.resize(300, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.resize(300, height);
    // Without a scene the empty state fills the whole panel, so its height follows the panel's.
    // The visibility checks have to wait for that, as the layout may run later than resize().
    QTRY_COMPARE(panel.emptyState()->height(), height);

    QWidget *state = panel.emptyState();
    QCOMPARE(state->objectName(), QStringLiteral("layersEmptyState"));
    auto *title = state->findChild<QLabel *>(QStringLiteral("emptyStateTitle"));
    auto *hintLabel = state->findChild<QLabel *>(QStringLiteral("emptyStateHint"));
    QLabel *pictureLabel = nullptr;
    // The picture label is recognised by its pixmap. It has to be found even when it is hidden,
    // which findChildren() allows.
    for (QLabel *label : state->findChildren<QLabel *>()) {
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            pictureLabel = label;
    }
    QVERIFY(title && hintLabel && pictureLabel);
    QCOMPARE(hintLabel->text(), QStringLiteral("Create or import a design\nto get started."));
    QCOMPARE(pictureLabel->sizeHint().height(), 108);
    QVERIFY(title->isVisible());
    QCOMPARE(hintLabel->isVisible(), hint);
    QCOMPARE(pictureLabel->isVisible(), picture);
}

void TestCutsLayersLook::panelLook()
{
    CutsLayersPanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("cutsLayersPanel"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    QVERIFY(panel.testAttribute(Qt::WA_StyledBackground));
    QTableWidget *table = panel.table();
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->columnWidth(0), 94);
    QCOMPARE(table->columnWidth(2), 56);
    QCOMPARE(table->columnWidth(3), 44);
    QCOMPARE(table->columnWidth(4), 42);
    QVERIFY(qobject_cast<LayerColourDelegate *>(table->itemDelegateForColumn(0)));
    QVERIFY(!qobject_cast<LayerColourDelegate *>(table->itemDelegateForColumn(1)));
    // The selected rows and the delegate share one colour.
    const QString selectedRule =
        QStringLiteral("QTableWidget::item:selected{background:%1;").arg(LayerColourDelegate::selectionColour().name());
    // The style sheet paints the selection in the other columns and the delegate paints it in the
    // first. If the two colours drifted apart, a selected row would show a seam after column 0.
    QVERIFY(panel.styleSheet().contains(selectedRule, Qt::CaseInsensitive));
    QCOMPARE(LayerColourDelegate::selectionColour(), QColor(0xEA, 0xF2, 0xFE));
}

void TestCutsLayersLook::centredCheckDelegate()
{
    CentredCheckDelegate delegate;
    QStandardItemModel model(1, 1);
    auto *item = new QStandardItem;
    item->setCheckable(true);
    model.setItem(0, 0, item);
    const QModelIndex index = model.index(0, 0);

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 60, 30);
    // Reads the item through the index on each call, so setting the check state and rendering
    // again is enough to get the new picture.
    const auto render = [&] {
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        return image;
    };
    item->setCheckState(Qt::Unchecked);
    const QImage unchecked = render();
    item->setCheckState(Qt::Checked);
    const QImage checked = render();
    QVERIFY(checked != unchecked);
    // Drawn in the middle of the cell, not at its left edge.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 12; ++x)
            QCOMPARE(checked.pixelColor(x, y), unchecked.pixelColor(x, y));
    }
    item->setCheckState(Qt::PartiallyChecked);
    // A partly checked item has no look of its own and is drawn as unchecked.
    QCOMPARE(render(), unchecked);

    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(30, 15), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    // The double click counts as handled, yet the state stays as it was, including the partial one
    // that a toggle would have lost.
    QVERIFY(delegate.editorEvent(&doubleClick, &model, option, index));
    QCOMPARE(item->checkState(), Qt::PartiallyChecked);
}

INKVANE_TEST_MAIN(TestCutsLayersLook)
#include "tst_cutslayerslook.moc"
