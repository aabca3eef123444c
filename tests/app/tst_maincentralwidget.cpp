#include "app/MainCentralWidget.h"
#include "app/TopPanel.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

namespace {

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
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(central.palette().color(group, QPalette::Window), QColor(Qt::white));
    QCOMPARE(central.panelSplitter->styleSheet(),
             QStringLiteral("QSplitter::handle{background:transparent;}QSplitter::handle:horizontal{width:6px;}"
                            "QSplitter::handle:hover{background:#E8EEFF;}"));

    QCOMPARE(central.toolSplitter->widget(0), central.leftPanel);
    QCOMPARE(central.toolSplitter->widget(1), central.viewHost);
    QCOMPARE(central.panelSplitter->widget(0), central.workArea);
    QCOMPARE(central.panelSplitter->widget(1), central.rightPanel);
    QVERIFY(!central.toolSplitter->childrenCollapsible());
    QVERIFY(!central.panelSplitter->childrenCollapsible());
    QCOMPARE(central.mainLayout->contentsMargins(), QMargins(10, 6, 10, 6));
    QCOMPARE(central.mainLayout->spacing(), 2);
    QCOMPARE(central.mainLayout->indexOf(central.topPanel), 0);
    QCOMPARE(central.mainLayout->indexOf(central.panelSplitter), 1);
    QCOMPARE(central.mainLayout->indexOf(central.rightPanel->paletteBar()), 2);
}

void TestMainCentralWidget::toolStripKeepsItsWidth()
{
    MainCentralWidget central;
    central.resize(1280, 760);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));

    QSplitterHandle *handle = central.toolSplitter->handle(1);
    QVERIFY(!handle->isEnabled());
    QCOMPARE(handle->cursor().shape(), Qt::ArrowCursor);

    // A drag on the handle moves nothing.
    const int stripWidth = central.leftPanel->width();
    const int canvasLeft = central.viewHost->x();
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip + QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(150, 0));
    QCoreApplication::processEvents();
    QCOMPARE(central.leftPanel->width(), stripWidth);
    QCOMPARE(central.viewHost->x(), canvasLeft);

    // Nor does the window growing: the canvas takes the width.
    central.resize(1600, 760);
    QTRY_VERIFY(central.viewHost->width() > 1000);
    QCOMPARE(central.leftPanel->width(), stripWidth);
}

void TestMainCentralWidget::propertyRowAboveTheCanvas()
{
    MainCentralWidget central;
    central.resize(1280, 760);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));

    QWidget *row = central.topPanel->propertyRow();
    QCOMPARE(row->parentWidget(), central.workArea);
    QCOMPARE(central.workAreaLayout->indexOf(row), 0);
    QCOMPARE(central.workAreaLayout->indexOf(central.toolSplitter), 1);

    const QRect top = geometryIn(central.topPanel, &central);
    const QRect property = geometryIn(row, &central);
    const QRect canvas = geometryIn(central.view(), &central);
    const QRect strip = geometryIn(central.leftPanel, &central);
    QCOMPARE(top.topLeft(), QPoint(10, 6));
    QVERIFY(property.top() > top.bottom());
    QCOMPARE(property.height(), 60);
    // The row spans the tool strip and the canvas, above both.
    QVERIFY(canvas.top() > property.bottom());
    QVERIFY(strip.top() > property.bottom());
    QCOMPARE(property.left(), strip.left());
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
    QCOMPARE(right.right(), central.width() - 10 - 1);
    // The work area takes the extra width, the right panel keeps its share.
    QVERIFY2(work.width() > 2 * right.width(), qPrintable(QStringLiteral("%1 %2").arg(work.width()).arg(right.width())));

    // The palette bar is a strip along the bottom, under the canvas and the
    // right panel both.
    QCOMPARE(central.rightPanel->paletteBar()->parentWidget(), &central);
    QVERIFY(palette.isValid());
    QVERIFY(palette.top() > canvas.bottom());
    QVERIFY(palette.top() > right.bottom());
    QCOMPARE(palette.bottom(), central.height() - 6 - 1);
    QCOMPARE(palette.left(), 10);
    QCOMPARE(palette.right(), central.width() - 10 - 1);

    const int rightWidth = central.rightPanel->width();
    central.resize(1600, 760);
    QTRY_VERIFY(central.workArea->width() > work.width());
    QCOMPARE(central.rightPanel->width(), rightWidth);
}

INKVANE_TEST_MAIN(TestMainCentralWidget)
#include "tst_maincentralwidget.moc"
