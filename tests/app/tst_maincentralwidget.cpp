/*
 * Checks how the central widget arranges its panels and how they follow the document in front and
 * the machine model. Each test builds its own widget without a main window around it. The tests
 * that measure positions or depend on panel updates give it a size and wait until it is exposed,
 * because child geometry is not settled before that. Positions are compared in the central
 * widget's own coordinates through geometryIn(), and the expected edges come from the layout
 * margins of 10 at the sides and 6 at top and bottom.
 */
#include "app/MainCentralWidget.h"
#include "app/TopPanel.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/SettingsPanelController.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"
#include "document/SceneTestItems.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A widget's geometry() is relative to its parent, and the widgets compared here have different
// parents, so they are mapped to one common ancestor. The second argument must really be an
// ancestor of the first, as mapTo() requires.
QRect geometryIn(const QWidget *widget, const QWidget *ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

} // namespace

class TestMainCentralWidget : public QObject
{
    Q_OBJECT

private slots:
    void panelsAndStyle();
    void toolStripKeepsItsWidth();
    void propertyRowAboveTheCanvas();
    void rightPanelBesideAndPaletteBarBelow();
    void layersAndSettingsFollowTheShownDocument();
    void machineModelSetsSheetAndDefaults_data();
    void machineModelSetsSheetAndDefaults();
};

void TestMainCentralWidget::panelsAndStyle()
{
    MainCentralWidget central;
    QCOMPARE(central.objectName(), QStringLiteral("mainCentralWidget"));
    QVERIFY(central.topPanel);
    QVERIFY(central.leftPanel);
    QVERIFY(central.rightPanel);
    QVERIFY(central.documentView);
    QVERIFY(central.tabBar);
    QVERIFY(central.view());
    // The tab bar sits in the document view, under the canvas.
    QVERIFY(central.documentView->isAncestorOf(central.tabBar));

    QVERIFY(central.autoFillBackground());
    // A palette holds a separate colour for each group; with only the active one set, the
    // background could change when the window loses focus or is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(central.palette().color(group, QPalette::Window), QColor(Qt::white));
    // Compared as a whole string, so any edit to the splitter style, even to its spacing, has to
    // be repeated here.
    QCOMPARE(central.panelSplitter->styleSheet(),
             QStringLiteral("QSplitter::handle{background:transparent;}QSplitter::handle:horizontal{width:6px;}"
                            "QSplitter::handle:hover{background:#E8EEFF;}"));

    // The index in a splitter is the order from left to right: tool strip, then canvas host, and
    // in the outer splitter the work area, then the right panel.
    QCOMPARE(central.toolSplitter->widget(0), central.leftPanel);
    QCOMPARE(central.toolSplitter->widget(1), central.viewHost);
    QCOMPARE(central.panelSplitter->widget(0), central.workArea);
    QCOMPARE(central.panelSplitter->widget(1), central.rightPanel);
    // Otherwise a drag could shrink a panel to nothing.
    QVERIFY(!central.toolSplitter->childrenCollapsible());
    QVERIFY(!central.panelSplitter->childrenCollapsible());
    QCOMPARE(central.mainLayout->contentsMargins(), QMargins(10, 6, 10, 6));
    QCOMPARE(central.mainLayout->spacing(), 2);
    QCOMPARE(central.mainLayout->indexOf(central.topPanel), 0);
    QCOMPARE(central.mainLayout->indexOf(central.panelSplitter), 1);
    // The palette bar is reached through the right panel but sits in the main layout, as the third
    // row below the splitter.
    QCOMPARE(central.mainLayout->indexOf(central.rightPanel->paletteBar()), 2);
}

void TestMainCentralWidget::toolStripKeepsItsWidth()
{
    MainCentralWidget central;
    central.resize(1280, 760);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));

    // Handle 1 lies between the first two widgets. QSplitter also has a handle 0, but that one
    // stays hidden.
    QSplitterHandle *handle = central.toolSplitter->handle(1);
    QVERIFY(!handle->isEnabled());
    QCOMPARE(handle->cursor().shape(), Qt::ArrowCursor);

    // A drag on the handle moves nothing.
    const int stripWidth = central.leftPanel->width();
    const int canvasLeft = central.viewHost->x();
    // The drag starts in the middle of the handle and goes 150 pixels to the right, which would
    // widen the strip if the handle took it.
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip + QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(150, 0));
    QCoreApplication::processEvents();
    QCOMPARE(central.leftPanel->width(), stripWidth);
    QCOMPARE(central.viewHost->x(), canvasLeft);

    // Nor does the window growing: the canvas takes the width.
    central.resize(1600, 760);
    // The wait comes first: only when the canvas has grown is the new layout in place, and the
    // strip width below means something.
    QTRY_VERIFY(central.viewHost->width() > 1000);
    QCOMPARE(central.leftPanel->width(), stripWidth);
}

void TestMainCentralWidget::propertyRowAboveTheCanvas()
{
    MainCentralWidget central;
    central.resize(1280, 760);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));

    // The row is created for the top panel but has the work area as its parent, so it ends where
    // the right panel begins.
    QWidget *row = central.topPanel->propertyRow();
    QCOMPARE(row->parentWidget(), central.workArea);
    QCOMPARE(central.workAreaLayout->indexOf(row), 0);
    QCOMPARE(central.workAreaLayout->indexOf(central.toolSplitter), 1);

    const QRect top = geometryIn(central.topPanel, &central);
    const QRect property = geometryIn(row, &central);
    const QRect canvas = geometryIn(central.view(), &central);
    const QRect strip = geometryIn(central.leftPanel, &central);
    // The left and top margins of the main layout.
    QCOMPARE(top.topLeft(), QPoint(10, 6));
    // QRect::bottom() is the last row of pixels inside the rectangle, so a strict comparison means
    // that the two do not overlap.
    QVERIFY(property.top() > top.bottom());
    QCOMPARE(property.height(), 60);
    // The row spans the tool strip and the canvas, above both.
    QVERIFY(canvas.top() > property.bottom());
    QVERIFY(strip.top() > property.bottom());
    QCOMPARE(property.left(), strip.left());
    // Unlike the left edges, the right edges need not match; the row only has to reach at least as
    // far as the canvas.
    QVERIFY(property.right() >= canvas.right());
    QVERIFY(canvas.left() > strip.right());
}

void TestMainCentralWidget::rightPanelBesideAndPaletteBarBelow()
{
    MainCentralWidget central;
    central.resize(1280, 760);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));

    const QRect canvas = geometryIn(central.view(), &central);
    const QRect right = geometryIn(central.rightPanel, &central);
    const QRect work = geometryIn(central.workArea, &central);
    const QRect palette = geometryIn(central.rightPanel->paletteBar(), &central);
    QVERIFY(right.left() > canvas.right());
    // QRect::right() is the last column inside, hence the extra 1: at a width of 1280 the panel
    // ends at 1280 - 10 - 1 = 1269.
    QCOMPARE(right.right(), central.width() - 10 - 1);
    // The work area takes the extra width, the right panel keeps its share.
    QVERIFY2(work.width() > 2 * right.width(), qPrintable(QStringLiteral("%1 %2").arg(work.width()).arg(right.width())));

    // The palette bar is a strip along the bottom, under the canvas and the
    // right panel both.
    QCOMPARE(central.rightPanel->paletteBar()->parentWidget(), &central);
    QVERIFY(palette.isValid());
    QVERIFY(palette.top() > canvas.bottom());
    QVERIFY(palette.top() > right.bottom());
    // The same count downwards: at a height of 760 the bar ends at 760 - 6 - 1 = 753.
    QCOMPARE(palette.bottom(), central.height() - 6 - 1);
    QCOMPARE(palette.left(), 10);
    QCOMPARE(palette.right(), central.width() - 10 - 1);

    const int rightWidth = central.rightPanel->width();
    central.resize(1600, 760);
    // Waits for the layout to follow the new size, so that the unchanged right panel is not just
    // the old state.
    QTRY_VERIFY(central.workArea->width() > work.width());
    QCOMPARE(central.rightPanel->width(), rightWidth);
}

// The layer table and the settings page show the document of the tab in
// front.
void TestMainCentralWidget::layersAndSettingsFollowTheShownDocument()
{
    MainCentralWidget central;
    central.resize(1280, 800);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));
    HV_QGraphicsScene *first = central.scene();
    // Two objects on layers 1 and 3, so the table should show two rows, one for each layer in use.
    addToScene(*first, {makeRectItem(QRectF(0, 0, 10, 10), 1), makeRectItem(QRectF(20, 0, 10, 10), 3)});
    QTableWidget *table = central.rightPanel->layersPanel()->table();
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(central.settingsPanelController->scene(), first);

    const int firstId = central.currentDocumentId();
    central.newPlainDocument();
    // The new document is empty and moves to the front, so the table loses its rows and the
    // settings page changes to the new scene.
    QTRY_COMPARE(table->rowCount(), 0);
    QCOMPARE(central.settingsPanelController->scene(), central.scene());
    QVERIFY(central.scene() != first);

    central.switchToDocument(firstId);
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(central.settingsPanelController->scene(), first);
    // A picked row selects that layer's objects, which then scope the page;
    // with nothing selected the picked layer does.
    table->selectRow(1);
    // Row 1 is the second layer in the table, and that layer holds a single object.
    QCOMPARE(first->selectionCache().size(), 1);
    // With the selection gone and the cache brought up to date, the settings page can no longer
    // take its layer from selected objects. The signal then names layer 3 by its palette index,
    // not by its row.
    first->clearSelection();
    first->refreshSelectionNow();
    emit central.rightPanel->layersPanel()->layerSelected(3);
    QCOMPARE(central.settingsPanelController->scopedPaletteIndex(), 3);
}

void TestMainCentralWidget::machineModelSetsSheetAndDefaults_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QSizeF>("sheet");
    QTest::addColumn<double>("engraveSpeed");
    // The row for model 1 applies the model that is already set, so it checks that doing so keeps
    // its values.
    QTest::newRow("1") << 1 << QSizeF(610, 458) << 300.0;
    QTest::newRow("2") << 2 << QSizeF(1300, 920) << 500.0;
    QTest::newRow("3") << 3 << QSizeF(1500, 2600) << 500.0;
}

void TestMainCentralWidget::machineModelSetsSheetAndDefaults()
{
    QFETCH(int, model);
    QFETCH(QSizeF, sheet);
    QFETCH(double, engraveSpeed);
    MainCentralWidget central;
    // A new window starts with the first model.
    QCOMPARE(central.currentMachineModel(), 1);
    QCOMPARE(central.view()->sheetRect().size(), QSizeF(610, 458));
    central.applyMachineModel(model);
    QCOMPARE(central.currentMachineModel(), model);
    QCOMPARE(central.view()->sheetRect().size(), sheet);
    // These defaults live outside the widget and are shared, so they keep the values of the model
    // applied last. Each row therefore applies its own model before it reads them.
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, engraveSpeed);
    QCOMPARE(defaultPlotProperties->infill.reverseOffset, defaultReverseOffset());
    // A new tab gets the model's sheet too.
    central.newPlainDocument();
    QCOMPARE(central.view()->sheetRect().size(), sheet);
}

INKVANE_TEST_MAIN(TestMainCentralWidget)
#include "tst_maincentralwidget.moc"
