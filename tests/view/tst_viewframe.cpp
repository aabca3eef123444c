/*
 * Drives a document view frame through real widgets and checks what it shows: rulers, grid, tab
 * bar margins and the button overlay on the view. Tests that depend on canvas settings write them
 * through CanvasSettings; values saved before a frame is built are picked up by it, while later
 * changes reach it through applyCanvasSettings(). Tests that rely on layout, visibility or
 * painting show the frame and wait for exposure before measuring. Some tests work on a RulerWidget
 * alone, where scale and range can be set directly.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "app/DpiScaling.h"
#include "document/HV_QGraphicsScene.h"
#include "view/CanvasSettings.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/RulerWidget.h"
#include "view/ViewUtilitiesWidget.h"

#include <QGraphicsRectItem>
#include <QLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>

namespace {

// The mean difference of two pictures' alpha channels.
double alphaDistance(const QImage &a, const QImage &b)
{
    // One pixel format for both pictures makes the alpha values comparable, and scaling the second
    // to the size of the first keeps each pixel lookup in range.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32).scaled(x.size());
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qAlpha(x.pixel(col, row)) - qAlpha(y.pixel(col, row)));
    }
    // The result runs from 0 for equal alpha to 255 for opaque against fully transparent. An empty
    // first picture would give 0.0 / 0, a NaN that fails every greater-than check.
    return sum / (x.width() * x.height());
}

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data supplies the rows for
// the slot of the same name, which then runs once per row.
class TestViewFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaultSettingsShowTopLeftRulers();
    void rulerSettingsChooseRulers_data();
    void rulerSettingsChooseRulers();
    void gridAndAnimationFollowSettings();
    void settingsAccessorsWriteTheirKeys();

    void majorStep_data();
    void majorStep();
    void tickLabels_data();
    void tickLabels();
    void rulersFollowView();
    void subPixelCursorMoveRepaintsNoRuler();
    void rulerRepaintsOnlyOnChange();
    void rulerPaintEndsAtEveryScale_data();
    void rulerPaintEndsAtEveryScale();

    void tinySelectionZoomPaintsWithGridAndRulers();

    void overlayToggleHidesButtons();
    void zoomAreaButtonUnchecksAfterOneBand();
    void crossingButtonSetsDragMode();
    void zoomButtonsReachView();
};

// Qt Test calls this before each test function and each data row. Clearing the store makes every
// run start from the default settings, whatever an earlier test saved.
void TestViewFrame::init()
{
    QSettings().clear();
}

void TestViewFrame::defaultSettingsShowTopLeftRulers()
{
    CentralWidget_DocumentView frame;
    // Created without a parent; setTabBar() makes the frame its parent, so the frame deletes it.
    auto *tabs = new DocumentTabBar;
    tabs->addDocument(QStringLiteral("Untitled"), true);
    frame.setTabBar(tabs);
    frame.resize(900, 700);
    frame.show();
    // isVisible() is true only when the ancestors are shown too, so the ruler checks below need a
    // shown frame.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QCOMPARE(frame.objectName(), QStringLiteral("documentView"));
    QVERIFY(frame.topRuler()->isVisible());
    QVERIFY(frame.leftRuler()->isVisible());
    QVERIFY(frame.topLeftCorner()->isVisible());
    QVERIFY(!frame.bottomRuler()->isVisible());
    QVERIFY(!frame.rightRuler()->isVisible());
    QVERIFY(!frame.topRightCorner()->isVisible());
    QVERIFY(!frame.bottomLeftCorner()->isVisible());
    QVERIFY(!frame.bottomRightCorner()->isVisible());
    QCOMPARE(tabs->parentWidget(), &frame);
    QCOMPARE(frame.tabBar(), tabs);
    // 22 px for the left ruler and the bar's own margin.
    QCOMPARE(tabs->layout()->contentsMargins().left(), 22 + scaledForDpi(tabs, 8));
    QCOMPARE(tabs->layout()->contentsMargins().right(), scaledForDpi(tabs, 8));
    // QRect::bottom() is top + height - 1, so a bar that starts directly below the view passes.
    QVERIFY(tabs->geometry().top() >= frame.view()->geometry().bottom());
    QCOMPARE(frame.topRuler()->height(), 22);
    QCOMPARE(frame.leftRuler()->width(), 22);
    QCOMPARE(frame.view()->geometry().topLeft(), QPoint(22, 22));
    QVERIFY(!frame.view()->gridVisible());
    QVERIFY(!HV_QGraphicsScene::selectionAnimationEnabled());
    // The overlay is a child of the view, so this position counts from the view's corner and not
    // from the frame's.
    QCOMPARE(frame.viewUtilities()->pos(), QPoint(scaledForDpi(&frame, 10), scaledForDpi(&frame, 10)));
    QCOMPARE(frame.viewUtilities()->parentWidget(), frame.view());

    // Passing null leaves the current tab bar in place.
    frame.setTabBar(nullptr);
    QCOMPARE(frame.tabBar(), tabs);
}

// The inset is the part of the tab bar's left margin owed to the left ruler: 22 px when it shows,
// otherwise 0. The default-settings test covers the top-left rulers alone.
void TestViewFrame::rulerSettingsChooseRulers_data()
{
    QTest::addColumn<bool>("topLeft");
    QTest::addColumn<bool>("bottomRight");
    QTest::addColumn<int>("inset");
    QTest::newRow("both") << true << true << 22;
    QTest::newRow("bottom and right") << false << true << 0;
    QTest::newRow("none") << false << false << 0;
}

void TestViewFrame::rulerSettingsChooseRulers()
{
    QFETCH(bool, topLeft);
    QFETCH(bool, bottomRight);
    QFETCH(int, inset);
    CentralWidget_DocumentView frame;
    auto *tabs = new DocumentTabBar;
    frame.setTabBar(tabs);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The arguments are grid, top-left rulers and bottom-right rulers. The frame was built with
    // the defaults, so the new values take effect only through applyCanvasSettings().
    CanvasSettings::save(false, topLeft, bottomRight);
    frame.applyCanvasSettings();

    QCOMPARE(frame.topRuler()->isVisible(), topLeft);
    QCOMPARE(frame.leftRuler()->isVisible(), topLeft);
    QCOMPARE(frame.topLeftCorner()->isVisible(), topLeft);
    QCOMPARE(frame.bottomRuler()->isVisible(), bottomRight);
    QCOMPARE(frame.rightRuler()->isVisible(), bottomRight);
    QCOMPARE(frame.bottomRightCorner()->isVisible(), bottomRight);
    // These two corners each lie between a top-left ruler and a bottom-right one, so they show
    // only when both pairs do.
    QCOMPARE(frame.topRightCorner()->isVisible(), topLeft && bottomRight);
    QCOMPARE(frame.bottomLeftCorner()->isVisible(), topLeft && bottomRight);
    QCOMPARE(tabs->layout()->contentsMargins().left(), inset + scaledForDpi(tabs, 8));
}

void TestViewFrame::gridAndAnimationFollowSettings()
{
    CentralWidget_DocumentView frame;
    QVERIFY(!frame.view()->gridVisible());
    CanvasSettings::save(true, true, false);
    CanvasSettings::setAnimateSelection(true);
    frame.applyCanvasSettings();
    QVERIFY(frame.view()->gridVisible());
    QVERIFY(HV_QGraphicsScene::selectionAnimationEnabled());

    // The animation switch is static on the scene class and outlives this frame, so the test also
    // ends with it off.
    CanvasSettings::save(false, true, false);
    CanvasSettings::setAnimateSelection(false);
    frame.applyCanvasSettings();
    QVERIFY(!frame.view()->gridVisible());
    QVERIFY(!HV_QGraphicsScene::selectionAnimationEnabled());
}

void TestViewFrame::settingsAccessorsWriteTheirKeys()
{
    QCOMPARE(CanvasSettings::showGrid(), false);
    QCOMPARE(CanvasSettings::showPreviewGrid(), false);
    QCOMPARE(CanvasSettings::animateSelection(), false);
    QCOMPARE(CanvasSettings::rulersTopLeft(), true);
    QCOMPARE(CanvasSettings::rulersBottomRight(), false);
    // Each of the three values is the opposite of its default, so a key that was not written would
    // show up below.
    CanvasSettings::save(true, false, true);
    CanvasSettings::setShowPreviewGrid(true);
    // QSettings objects for the same store share their data within a process, so this one sees the
    // values without a sync().
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("canvas/showGrid")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("canvas/rulersTopLeft")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("canvas/rulersBottomRight")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("canvas/showPreviewGrid")).toBool(), true);
    QCOMPARE(CanvasSettings::showPreviewGrid(), true);
}

// Expected steps come from the 1-2-5 series and put major ticks 80 to 120 px apart: 6 px/mm × 20
// mm = 120 px, 40 × 2 = 80 px. At 60 px/mm a step of 1 would give only 60 px, so 2 is expected. A
// zero scale must still yield a finite step.
void TestViewFrame::majorStep_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("step");
    QTest::newRow("6 px/mm") << 6.0 << 20.0;
    QTest::newRow("2 px/mm") << 2.0 << 50.0;
    QTest::newRow("0.5 px/mm") << 0.5 << 200.0;
    QTest::newRow("40 px/mm") << 40.0 << 2.0;
    QTest::newRow("200 px/mm") << 200.0 << 0.5;
    QTest::newRow("60 px/mm") << 60.0 << 2.0;
    QTest::newRow("degenerate") << 0.0 << 100000000.0;
}

void TestViewFrame::majorStep()
{
    QFETCH(double, scale);
    QFETCH(double, step);
    RulerWidget ruler(RulerWidget::Top);
    ruler.setScale(scale);
    // The tolerance is relative because the steps range from 0.5 to 100000000.
    QVERIFY2(qAbs(ruler.majorStep() - step) < 1e-9 * step, qPrintable(QString::number(ruler.majorStep())));
}

// The step, not the value, sets the number of decimals: 0.5 gives one, 2 gives none, 0.002 gives
// three. A step of 0.00002 would need five but stops at four. A value that rounds to zero must
// lose its minus sign.
void TestViewFrame::tickLabels_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("label");
    QTest::newRow("tiny negative") << -0.0000001 << 0.5 << QStringLiteral("0.0");
    QTest::newRow("whole step") << 40.0 << 2.0 << QStringLiteral("40");
    QTest::newRow("half step") << -1.5 << 0.5 << QStringLiteral("-1.5");
    QTest::newRow("fine step") << 0.002 << 0.002 << QStringLiteral("0.002");
    QTest::newRow("finest clamps to 4") << 0.00002 << 0.00002 << QStringLiteral("0.0000");
}

void TestViewFrame::tickLabels()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(QString, label);
    QCOMPARE(RulerWidget::tickLabel(value, step), label);
}

void TestViewFrame::rulersFollowView()
{
    CanvasSettings::save(false, true, true);
    CentralWidget_DocumentView frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    HV_QGraphicsView *view = frame.view();
    view->setTransform(QTransform::fromScale(3, 3));
    view->centerOn(100, 80);
    view->zoomIn();
    // Read after the last zoom, so the rulers are compared with the final view and not with the
    // one centerOn() left.
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    QCOMPARE(frame.topRuler()->scale(), view->currentScale());
    QCOMPARE(frame.rightRuler()->scale(), view->currentScale());
    QVERIFY(qAbs(frame.topRuler()->start() - visible.left()) < 1e-9);
    QVERIFY(qAbs(frame.bottomRuler()->span() - visible.width()) < 1e-9);
    QVERIFY(qAbs(frame.leftRuler()->start() - visible.top()) < 1e-9);

    WidgetPointer(view->viewport()).move(QPoint(120, 90));
    const QPointF at = view->mapToScene(QPoint(120, 90));
    QVERIFY(frame.topRuler()->isCursorShown());
    QCOMPARE(frame.topRuler()->cursorPosition(), at.x());
    // Horizontal rulers follow the scene x of the pointer, vertical ones its y.
    QCOMPARE(frame.rightRuler()->cursorPosition(), at.y());
    // The leave event goes to the view itself, while the move above went to its viewport.
    // sendEvent() delivers at once, so no event loop is needed before the checks.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    QVERIFY(!frame.topRuler()->isCursorShown());
    QVERIFY(!frame.leftRuler()->isCursorShown());
}

void TestViewFrame::subPixelCursorMoveRepaintsNoRuler()
{
    CanvasSettings::save(false, true, true);
    CentralWidget_DocumentView frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const double scale = frame.view()->currentScale();
    frame.updateRulerCursor(QPointF(100, 100));
    // Flushes the paints caused by the first cursor position, so that they are not counted below.
    QApplication::processEvents();

    QList<PaintCounter *> counters;
    for (RulerWidget *ruler : {frame.topRuler(), frame.leftRuler(), frame.bottomRuler(), frame.rightRuler()})
        counters.append(new PaintCounter(ruler));
    // Dividing by the scale turns pixels into scene units: the cursor moves 0.4 px across and 0.9
    // px down, both under a pixel.
    frame.updateRulerCursor(QPointF(100 + 0.4 / scale, 100 + 0.9 / scale));
    QApplication::processEvents();
    for (PaintCounter *counter : qAsConst(counters))
        QCOMPARE(counter->paints, 0);

    // Now x is 1.5 px from the start while y returns to 100. Only the horizontal rulers, at
    // indexes 0 and 2, have to repaint; index 1 is the left ruler.
    frame.updateRulerCursor(QPointF(100 + 1.5 / scale, 100));
    QTRY_VERIFY(counters[0]->paints > 0);
    QVERIFY(counters[2]->paints > 0);
    QCOMPARE(counters[1]->paints, 0);
    qDeleteAll(counters);
}

void TestViewFrame::rulerRepaintsOnlyOnChange()
{
    RulerWidget ruler(RulerWidget::Left);
    ruler.resize(22, 400);
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    ruler.setScale(2);
    ruler.setRange(-10, 200);
    QApplication::processEvents();
    PaintCounter counter(&ruler);
    // Setting equal values again, or clearing a cursor that was never set, must not schedule a
    // paint.
    ruler.setScale(2);
    ruler.setRange(-10, 200);
    ruler.clearCursor();
    QApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    ruler.setRange(-5, 200);
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(!ruler.isHorizontal());
    // The range starts at -5 and the scale is 2, so 15 maps to (15 + 5) × 2 = 40.
    QCOMPARE(ruler.mmToPixel(15), 40.0);
    QCOMPARE(ruler.width(), 22);
}

void TestViewFrame::tinySelectionZoomPaintsWithGridAndRulers()
{
    CanvasSettings::save(true, true, true);
    CentralWidget_DocumentView frame;
    frame.resize(1344, 1024);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    HV_QGraphicsView *view = frame.view();
    QVERIFY(view->gridVisible());
    HV_QGraphicsScene *scene = sceneOf(view);
    auto *item = new QGraphicsRectItem(QRectF(500, 400, 0.00001, 0.00001));
    // A pen's width would count towards the item's bounding rectangle and dwarf its 0.00001 size,
    // so the zoom would be far weaker.
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::black);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    scene->addItem(item);
    scene->selectItems({item});
    view->zoomToSelection();

    const QPointF centre = QRectF(view->viewport()->rect()).center();
    // The item's centre is 500 + 0.00001 / 2 = 500.000005; it must land within one pixel of the
    // viewport's centre.
    QVERIFY(QLineF(view->viewportTransform().map(QPointF(500.000005, 400.000005)), centre).length() <= 1.0);
    // The rulers read the same place.
    QVERIFY(qAbs(frame.topRuler()->start() + frame.topRuler()->span() / 2 - 500.000005) < 0.00001);
    QVERIFY(frame.topRuler()->majorStep() < 0.01);
    // grab() paints the frame and its children before it returns, so grid and ruler loops have to
    // finish at this extreme scale.
    const QImage picture = frame.grab().toImage();
    QCOMPARE(picture.size(), frame.size());
    // The item, about a pixel across, shows where the view centres.
    const QPoint inside = view->mapTo(&frame, centre.toPoint());
    QVERIFY(picture.pixelColor(inside).lightness() < 200);
}

void TestViewFrame::rulerPaintEndsAtEveryScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("tiny") << 1e-12;
    QTest::newRow("ordinary") << 2.0;
    QTest::newRow("huge") << 1e5;
}

void TestViewFrame::rulerPaintEndsAtEveryScale()
{
    QFETCH(double, scale);
    RulerWidget ruler(RulerWidget::Top);
    ruler.resize(800, 22);
    ruler.setScale(scale);
    // The span matches an 800 px ruler: 400 at scale 2, 0.008 at 1e5. The lower bound avoids
    // dividing by zero and gives 8e11 for both the zero and the tiny scale.
    ruler.setRange(123.456, 800 / std::max(scale, 1e-9));
    // At scale 2 this lies about 13 px from the left end; at 1e5 it is far beyond the ruler's
    // width.
    ruler.setCursorPosition(130);
    const QImage picture = ruler.grab().toImage();
    QCOMPARE(picture.size(), QSize(800, 22));
    // The border line along the canvas edge is always drawn.
    QVERIFY(picture.pixelColor(400, 21).lightness() < 0xF0);
}

void TestViewFrame::overlayToggleHidesButtons()
{
    CentralWidget_DocumentView frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    ViewUtilitiesWidget *overlay = frame.viewUtilities();
    auto *toggle = overlay->findChild<QToolButton *>(QStringLiteral("showAllBtn"));
    QVERIFY(toggle->isChecked());
    const int full = overlay->width();
    // The chevron of the open overlay is the closed one turned half round.
    const QImage open = toggle->icon().pixmap(14, QIcon::Normal, QIcon::On).toImage();
    const QImage closed = toggle->icon().pixmap(14, QIcon::Normal, QIcon::Off).toImage();
    QCOMPARE(open.size(), closed.size());
    // A ratio is used because rendering may leave small differences along the edges: the two
    // states must differ over four times as much as the open icon and the turned closed one.
    QVERIFY(alphaDistance(open, closed) > 4 * alphaDistance(open, closed.transformed(QTransform().rotate(180))));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    // isHidden() tests each button's own hidden state, whatever its ancestors do.
    for (const char *name : {"zoomToFitBtn", "zoomToSelectionBtn", "zoomToAreaBtn", "crossingSelectionBtn"})
        QVERIFY(overlay->findChild<QToolButton *>(QLatin1String(name))->isHidden());
    QVERIFY(overlay->width() < full);
    const auto scaled = [overlay](int px) { return scaledForDpi(overlay, px); };
    // Closed, the width is a 24 px toggle between two 6 px margins. Each part is scaled by itself,
    // since scaling 36 at once could round differently.
    QCOMPARE(overlay->width(), scaled(6) + scaled(24) + scaled(6));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(overlay->width(), full);
}

void TestViewFrame::zoomAreaButtonUnchecksAfterOneBand()
{
    CentralWidget_DocumentView frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    HV_QGraphicsView *view = frame.view();
    QToolButton *button = frame.viewUtilities()->zoomToAreaButton();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QVERIFY(view->isZoomAreaModeEnabled());

    const QTransform before = view->transform();
    // A band of 2 by 9 px is too small to zoom to, so the transform stays, yet it still uses up
    // the mode and unchecks the button.
    WidgetPointer(view->viewport()).drag(QPoint(300, 300), QPoint(302, 309));
    QCOMPARE(view->transform(), before);
    QVERIFY(!view->isZoomAreaModeEnabled());
    QVERIFY(!button->isChecked());

    // Switching the mode on from the view checks the button, silently.
    QSignalSpy toggled(frame.viewUtilities(), &ViewUtilitiesWidget::zoomAreaModeToggled);
    view->setZoomAreaModeEnabled(true);
    QVERIFY(button->isChecked());
    QCOMPARE(toggled.count(), 0);
    // The button is checked by now, so this click unchecks it and has to switch the view's mode
    // off.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!view->isZoomAreaModeEnabled());
}

void TestViewFrame::crossingButtonSetsDragMode()
{
    CentralWidget_DocumentView frame;
    QCOMPARE(frame.view()->selectionDragMode(), HV_QGraphicsView::Window);
    QToolButton *button = frame.viewUtilities()->crossingSelectionButton();
    // toggle() emits toggled() but not clicked(), so the drag mode has to follow the checked
    // state.
    button->toggle();
    QCOMPARE(frame.view()->selectionDragMode(), HV_QGraphicsView::Crossing);
    button->toggle();
    QCOMPARE(frame.view()->selectionDragMode(), HV_QGraphicsView::Window);
}

void TestViewFrame::zoomButtonsReachView()
{
    CentralWidget_DocumentView frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    HV_QGraphicsView *view = frame.view();
    HV_QGraphicsScene *scene = sceneOf(view);
    QVERIFY(scene);
    auto *item = new QGraphicsRectItem(QRectF(100, 100, 20, 10));
    // Qt ignores selection of an item without this flag, and the zoom button would have nothing to
    // zoom to.
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    scene->addItem(item);
    scene->selectItems({item});

    frame.viewUtilities()->findChild<QToolButton *>(QStringLiteral("zoomToSelectionBtn"))->click();
    QVERIFY(view->isUserZoomed());
    // The 20 by 10 item is small against the 900 by 700 frame, so zooming to it must raise the
    // scale more than tenfold over the base.
    QVERIFY(view->currentScale() > 10 * view->baseScale());
    // Fitting also ends the user-zoomed state that the previous click set.
    frame.viewUtilities()->findChild<QToolButton *>(QStringLiteral("zoomToFitBtn"))->click();
    QVERIFY(!view->isUserZoomed());
}

INKVANE_TEST_MAIN(TestViewFrame)
#include "tst_viewframe.moc"
