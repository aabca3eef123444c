/*
 * Checks the graphics view that shows a document scene: zooming, scrolling, the grid, band
 * selection, cursors, keys, file drops, outline thinning and the floating pen toolbar. Each test
 * makes a fixture with a real, exposed window and sends input to the view or its viewport, then
 * reads the view's transform, the scene's selection and undo stack, or signals. Scene units are
 * millimetres and the view's scale is pixels per millimetre. Points pass through whole pixels on
 * the way, so many position checks allow an error of about one pixel. Thin outlines are a setting
 * shared by all tests and are reset before each one.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "document/CanvasDisplayState.h"
#include "document/DrawingTool.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"
#include "document/SceneTestItems.h"
#include "view/HV_QGraphicsView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

namespace {

// A shown view over a document scene; the pointer speaks to its viewport.
struct ViewFixture : WidgetPointer
{
    // The base class is built before the view member exists, so it starts with a null widget and
    // gets the viewport in the body. The window is shown and exposed before the scene is set, and
    // it is activated and focused at the end so that key events reach the view.
    explicit ViewFixture(const QSize &size = QSize(800, 600))
        : WidgetPointer(nullptr)
    {
        widget = view.viewport();
        view.resize(size);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocumentScene(&scene);
        view.activateWindow();
        view.setFocus();
    }

    // Puts the sheet's origin area under the viewport at the scale.
    void zoomTo(double pxPerMm, const QPointF &centre = QPointF(100, 100))
    {
        view.setTransform(QTransform::fromScale(pxPerMm, pxPerMm));
        view.centerOn(centre);
    }

    // mapFromScene() rounds to whole pixels, so mapping the result back can miss the scene point
    // by a fraction of a pixel.
    QPoint at(const QPointF &scenePos) const { return view.mapFromScene(scenePos); }

    // Sends the wheel through the window system interface, so it travels the same road as a real
    // one: to the window first, then to the widget under the pointer. The position is therefore
    // given in window and global coordinates. processEvents() delivers the queued event, so
    // callers can check the result at once.
    void wheel(const QPoint &pos, int delta, Qt::KeyboardModifiers modifiers)
    {
        QWidget *viewport = view.viewport();
        QWindow *window = view.window()->windowHandle();
        const QPointF local = viewport->mapTo(view.window(), pos);
        QWindowSystemInterface::handleWheelEvent(window, local, viewport->mapToGlobal(pos), QPoint(),
                                                 QPoint(0, delta), modifiers);
        QCoreApplication::processEvents();
    }

    // Goes through addToScene(), which leaves a step on the undo stack: undo() takes the square
    // out again. Tests that count steps must read the count after adding their squares.
    HV_PathItem *addSquare(const QRectF &rect)
    {
        HV_PathItem *item = makeRectItem(rect, 1);
        addToScene(scene, {item});
        return item;
    }

    // Members are destroyed in reverse order, so the view goes before the scene it shows. Swapping
    // the two would destroy the scene under a live view.
    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
};

// The caller owns the returned object. The paths are not checked, so folders and missing files can
// be passed on purpose.
QMimeData *urlData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// The x centres of the vertical grid lines over the middle of the sheet.
QList<double> gridColumns(HV_QGraphicsView &view)
{
    const QImage image = view.viewport()->grab().toImage();
    // The sheet is pulled in by 2 pixels on each side so that its border is not taken for a grid
    // line, and then cut to the part that lies inside the image.
    const QRect sheet = view.mapFromScene(view.sheetRect()).boundingRect().adjusted(2, 2, -2, -2)
                            .intersected(QRect(QPoint(0, 0), image.size()));
    QList<double> centres;
    int runStart = -1;
    // Runs one column past the right edge. That extra column has no ink, so it closes a line that
    // touches the edge and would otherwise be lost.
    for (int x = sheet.left(); x <= sheet.right() + 1; ++x) {
        int inked = 0;
        if (x <= sheet.right()) {
            for (int y = sheet.top(); y <= sheet.bottom(); ++y)
                inked += image.pixelColor(x, y) != QColor(Qt::white);
        }
        // A vertical line inks almost the whole column, while horizontal lines ink just a few
        // pixels of it. Asking for more than half the height tells them apart.
        const bool line = inked > sheet.height() / 2;
        if (line && runStart < 0)
            runStart = x;
        if (!line && runStart >= 0) {
            // A line can be more than one pixel wide. For columns 10 and 11 the run starts at 10
            // and ends when x is 12, so the centre is (10 + 12 - 1) / 2 = 10.5.
            centres.append((runStart + x - 1) / 2.0);
            runStart = -1;
        }
    }
    return centres;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class TestDocumentView : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void baseScaleAndZoomLimits();
    void wheelAtLimitIsAcceptedAndChangesNothing();
    void modifiedWheelScrolls_data();
    void modifiedWheelScrolls();
    void resizeKeepsUserZoomUntilSheetFit();
    void zoomToSelectionOfTinyItemStaysCentred();
    void zoomToSelectionIgnoresFlatSelection();

    void gridStepFollowsScale_data();
    void gridStepFollowsScale();

    void automaticBandDirection_data();
    void automaticBandDirection();
    void windowModeAltTurnsCrossingAndRemoves();
    void bandModifiers_data();
    void bandModifiers();
    void emptyBandClearsSelection();
    void bandSelectsCaughtGroupOnce();
    void modifierClickSelects();
    void hoverChoosesCursor();

    void zoomAreaBandTooSmallZoomsNothing();
    void zoomAreaBandFitsArea();
    void escapeLeavesZoomAreaFirst();

    void arrowKeysNudge_data();
    void arrowKeysNudge();
    void arrowsWithoutSelectionMoveNothing();
    void penKeysSetDrawingModes_data();
    void penKeysSetDrawingModes();
    void spaceDragPans();
    void tabStepsThroughObjects();
    void deleteKeyRemovesSelection();

    void dropEmitsFilesOnly();
    void dropOfFoldersIsRefused();

    void heavySceneThinsOutlines();
    void sceneRectFollowsItems();

    void penToolbarIsBuiltHidden();
    void penToolbarPlacement();
    void penToolbarDoneLeavesTool();

    void sceneOfNonDocumentScene();
};

// The setting is global and outlives a fixture, so a test that ended with thin outlines would
// change the drawing in the next one. Qt Test calls init() before each test function and each data
// row.
void TestDocumentView::init()
{
    setThinOutlines(false);
}

void TestDocumentView::baseScaleAndZoomLimits()
{
    ViewFixture f(QSize(1300, 980));
    QCOMPARE(f.view.viewport()->size(), QSize(1300, 980));
    // The base scale fits a sheet area of 650 by 498 into the viewport: the smaller of 1300 / 650
    // = 2 and 980 / 498 = 1.96787.
    QVERIFY(qAbs(f.view.baseScale() - 1.96787) < 1e-5);
    QVERIFY(!f.view.isUserZoomed());

    QSignalSpy changed(&f.view, &HV_QGraphicsView::viewTransformChanged);
    double highest = 0;
    // Many more steps than needed. At a factor of 1.15, 37 steps lead from the base scale to about
    // 346, and one more would pass the limit of 200 times the base scale, 393.574.
    for (int i = 0; i < 80; ++i) {
        f.view.zoomIn();
        highest = std::max(highest, f.view.currentScale());
    }
    QVERIFY(highest <= 393.574 + 1e-9);
    // One more step would go over the limit. So zooming stops at the last full step below it, and
    // does not give up earlier or jump to the limit itself.
    QVERIFY(highest * 1.15 > 393.574);
    QVERIFY(f.view.isUserZoomed());
    QVERIFY(changed.count() > 10);

    double lowest = 1e9;
    for (int i = 0; i < 120; ++i) {
        f.view.zoomOut();
        lowest = std::min(lowest, f.view.currentScale());
    }
    QVERIFY(lowest >= 0.03936 - 1e-6);
    // The lower limit is the base scale divided by 50, 0.0393574, and 0.8695652 is 1 / 1.15, one
    // step out. The scale reached must be the last one above that limit.
    QVERIFY(lowest * 0.8695652173913044 < 0.0393574);
}

void TestDocumentView::wheelAtLimitIsAcceptedAndChangesNothing()
{
    ViewFixture f;
    for (int i = 0; i < 80; ++i)
        f.view.zoomIn();
    const QTransform atLimit = f.view.transform();
    const int h = f.view.horizontalScrollBar()->value();
    const int v = f.view.verticalScrollBar()->value();

    QWheelEvent event(QPointF(200, 200), f.view.viewport()->mapToGlobal(QPoint(200, 200)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A new event counts as accepted from the start. Ignoring it first means that isAccepted() can
    // be true only if a handler took it. A wheel left unaccepted could go on to scroll the view.
    event.ignore();
    QApplication::sendEvent(f.view.viewport(), &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(f.view.transform(), atLimit);
    QCOMPARE(f.view.horizontalScrollBar()->value(), h);
    QCOMPARE(f.view.verticalScrollBar()->value(), v);

    // Below the limit the wheel zooms about its own point.
    f.view.zoomToSheet();
    const QPoint point(150, 120);
    const QPointF under = f.view.mapToScene(point);
    f.wheel(point, 120, Qt::NoModifier);
    QVERIFY(f.view.currentScale() > f.view.baseScale());
    // The scene point under the pointer must stay there. Scroll bars hold whole pixels and
    // mapFromScene() rounds, hence the 1.5 pixels of slack.
    QVERIFY(QLineF(f.view.mapFromScene(under), point).length() <= 1.5);
}

void TestDocumentView::modifiedWheelScrolls_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    // One notch of 120 moves the view by 60 pixels, and turning the wheel up lowers the scroll
    // value. Shift scrolls sideways and Alt vertically, so the other axis must stay at 0.
    QTest::newRow("shift up") << 120 << int(Qt::ShiftModifier) << -60 << 0;
    QTest::newRow("shift down") << -120 << int(Qt::ShiftModifier) << 60 << 0;
    QTest::newRow("alt up") << 120 << int(Qt::AltModifier) << 0 << -60;
    QTest::newRow("alt down") << -120 << int(Qt::AltModifier) << 0 << 60;
}

void TestDocumentView::modifiedWheelScrolls()
{
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(int, dx);
    QFETCH(int, dy);
    ViewFixture f;
    // At this scale and centre both scroll bars are far from their ends, so the full 60 pixels can
    // be seen in either direction.
    f.zoomTo(4.0);
    const QTransform before = f.view.transform();
    const int h = f.view.horizontalScrollBar()->value();
    const int v = f.view.verticalScrollBar()->value();
    f.wheel(QPoint(300, 300), delta, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.view.horizontalScrollBar()->value() - h, dx);
    QCOMPARE(f.view.verticalScrollBar()->value() - v, dy);
    QCOMPARE(f.view.transform(), before);
}

void TestDocumentView::resizeKeepsUserZoomUntilSheetFit()
{
    ViewFixture f;
    f.view.zoomIn();
    const double zoomed = f.view.currentScale();
    f.view.resize(1000, 700);
    QTRY_COMPARE(f.view.viewport()->size(), QSize(1000, 700));
    QCOMPARE(f.view.currentScale(), zoomed);
    // The base scale follows the new size even though the user's zoom is kept: here it is the
    // smaller of 1000 / 650 and 700 / 498, about 1.406.
    QVERIFY(qAbs(f.view.baseScale() - std::min(1000 / 650.0, 700 / 498.0)) < 1e-9);

    f.view.zoomToSheet();
    f.view.resize(650, 500);
    QTRY_COMPARE(f.view.viewport()->size(), QSize(650, 500));
    // After zoomToSheet() the view fits itself again on each resize. The fit leaves 4 pixels free
    // in each direction, so 650 by 500 counts as 646 by 496 and the width decides: 646 / 650 =
    // 0.9938. The base scale above is worked out from the full size.
    QVERIFY(qAbs(f.view.currentScale() - std::min(646 / 650.0, 496 / 498.0)) < 1e-9);
    // The sheet's centre sits in the middle.
    QVERIFY(QLineF(f.view.mapFromScene(QPointF(305, 229)), QPointF(325, 250)).length() <= 1.5);
}

void TestDocumentView::zoomToSelectionOfTinyItemStaysCentred()
{
    ViewFixture f(QSize(1300, 980));
    // A hundred-thousandth of a millimetre wide and without a pen, so nothing widens its bounds
    // and the fit needs an enormous scale.
    auto *item = new QGraphicsRectItem(QRectF(500, 400, 0.00001, 0.00001));
    item->setPen(Qt::NoPen);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    f.scene.addItem(item);
    f.scene.selectItems({item});
    QCOMPARE(f.scene.selectionCache().size(), 1);
    f.view.setGridVisible(true);
    f.view.zoomToSelection();
    QVERIFY(f.view.isUserZoomed());
    // This is far above the limit that zoomIn() obeys, so fitting a selection is not held to the
    // step limits.
    QVERIFY(f.view.currentScale() > 10000.0);

    const QPointF centre = QRectF(f.view.viewport()->rect()).center();
    // mapFromScene() would round to whole pixels, while the viewport transform keeps the fraction
    // and shows the true offset from the centre.
    const QPointF shown = f.view.viewportTransform().map(QPointF(500.000005, 400.000005));
    QVERIFY2(QLineF(shown, centre).length() <= 1.0,
             qPrintable(QStringLiteral("(%1, %2)").arg(shown.x()).arg(shown.y())));
    // Grabbing forces a paint with the grid switched on, so the drawing code has to cope with this
    // scale and still finish.
    const QImage grab = f.view.grab().toImage();
    QCOMPARE(grab.size(), QSize(1300, 980));
}

void TestDocumentView::zoomToSelectionIgnoresFlatSelection()
{
    ViewFixture f;
    QPainterPath line;
    // A horizontal line without a pen has bounds of zero height. There is no area to fit, so the
    // view must keep its transform and must not count as zoomed by the user.
    line.moveTo(10, 10);
    line.lineTo(60, 10);
    auto *item = new HV_PathItem(line);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->setPen(Qt::NoPen);
    addToScene(f.scene, {item});
    f.scene.selectItems({item});
    const QTransform before = f.view.transform();
    f.view.zoomTo();
    QCOMPARE(f.view.transform(), before);
    QVERIFY(!f.view.isUserZoomed());
}

void TestDocumentView::gridStepFollowsScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("stepMm");
    QTest::newRow("4 px/mm") << 4.0 << 5.0;
    QTest::newRow("1 px/mm") << 1.0 << 10.0;
    QTest::newRow("0.3 px/mm") << 0.3 << 50.0;
}

void TestDocumentView::gridStepFollowsScale()
{
    QFETCH(double, scale);
    QFETCH(double, stepMm);
    ViewFixture f;
    f.zoomTo(scale, QPointF(305, 229));
    f.view.setGridVisible(true);
    const QList<double> columns = gridColumns(f.view);
    // Without a minimum number of columns the loop below could pass by comparing nothing.
    QVERIFY2(columns.size() >= 4, qPrintable(QString::number(columns.size())));
    for (int i = 1; i < columns.size(); ++i)
        QVERIFY2(qAbs(columns[i] - columns[i - 1] - stepMm * scale) <= 1.5,
                 qPrintable(QStringLiteral("%1 -> %2").arg(columns[i - 1]).arg(columns[i])));

    f.view.setGridVisible(false);
    QVERIFY(gridColumns(f.view).isEmpty());
}

void TestDocumentView::automaticBandDirection_data()
{
    QTest::addColumn<bool>("leftward");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QColor>("colour");
    // The band runs over the left square only in part and over the right
    // one whole: crossing catches both, window only the right one.
    QTest::newRow("right to left crosses") << true << 2 << QColor(0x82, 0xE6, 0xDC);
    QTest::newRow("left to right windows") << false << 1 << QColor(0x39, 0x48, 0xEE);
}

void TestDocumentView::automaticBandDirection()
{
    QFETCH(bool, leftward);
    QFETCH(int, selected);
    QFETCH(QColor, colour);
    ViewFixture f;
    f.zoomTo(4.0);
    // The band covers x from 80 to 125 and y from 85 to 115. It cuts this square, which spans 70
    // to 90, and encloses the next one, which spans 100 to 120.
    HV_PathItem *partly = f.addSquare(QRectF(70, 90, 20, 20));
    HV_PathItem *whole = f.addSquare(QRectF(100, 90, 20, 20));
    QCOMPARE(f.view.selectionDragMode(), HV_QGraphicsView::Automatic);

    const QPoint a = f.at(QPointF(80, 85));
    const QPoint b = f.at(QPointF(125, 115));
    const QPoint from = leftward ? b : a;
    const QPoint to = leftward ? a : b;
    f.press(from);
    QVERIFY(f.view.isBandActive());
    f.move(to);
    // The colour is read while the button is still down, because the release ends the band and
    // hides it.
    QCOMPARE(f.view.rubberBand()->palette().color(QPalette::Highlight), colour);
    f.release(to);
    QVERIFY(!f.view.isBandActive());
    QVERIFY(!f.view.rubberBand()->isVisible());
    QCOMPARE(f.scene.selectionCache().size(), selected);
    QVERIFY(whole->isSelected());
    QCOMPARE(partly->isSelected(), leftward);
}

void TestDocumentView::windowModeAltTurnsCrossingAndRemoves()
{
    ViewFixture f;
    f.zoomTo(4.0);
    HV_PathItem *partly = f.addSquare(QRectF(70, 90, 20, 20));
    HV_PathItem *whole = f.addSquare(QRectF(100, 90, 20, 20));
    // Selected but outside the band. It must stay selected, which shows that Alt removes just what
    // the band catches and does not clear the rest.
    HV_PathItem *away = f.addSquare(QRectF(150, 150, 10, 10));
    f.scene.selectItems({partly, whole, away});
    f.view.setSelectionDragMode(HV_QGraphicsView::Window);

    // Pressed plainly on empty canvas the scene would drop the selection;
    // Alt keeps it, and released midway the band shows its own mode.
    const QPoint from = f.at(QPointF(125, 115));
    const QPoint to = f.at(QPointF(80, 85));
    f.press(from, Qt::AltModifier);
    // This move carries no Alt, so the band must fall back to the window colour. The mode follows
    // the modifiers of each move, not those of the press. Although the drag runs leftward, a fixed
    // Window mode pays no heed to direction.
    f.move((from + to) / 2);
    QCOMPARE(f.view.rubberBand()->palette().color(QPalette::Highlight), QColor(0x39, 0x48, 0xEE));
    f.move(to, Qt::AltModifier);
    QCOMPARE(f.view.rubberBand()->palette().color(QPalette::Highlight), QColor(0x82, 0xE6, 0xDC));
    f.release(to, Qt::AltModifier);
    QVERIFY(!partly->isSelected());
    QVERIFY(!whole->isSelected());
    QVERIFY(away->isSelected());
    QCOMPARE(f.scene.selectionCache(), QList<QGraphicsItem *>({away}));
}

void TestDocumentView::bandModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("firstSelected");
    QTest::addColumn<bool>("secondSelected");
    // The first square starts selected; the band catches only the second.
    QTest::newRow("plain replaces") << int(Qt::NoModifier) << false << true;
    QTest::newRow("shift adds") << int(Qt::ShiftModifier) << true << true;
    QTest::newRow("ctrl adds") << int(Qt::ControlModifier) << true << true;
    QTest::newRow("shift+ctrl removes") << int(Qt::ShiftModifier | Qt::ControlModifier) << true << false;
}

void TestDocumentView::bandModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(bool, firstSelected);
    QFETCH(bool, secondSelected);
    ViewFixture f;
    f.zoomTo(4.0);
    HV_PathItem *first = f.addSquare(QRectF(60, 60, 10, 10));
    HV_PathItem *second = f.addSquare(QRectF(100, 100, 10, 10));
    f.scene.selectItems({first});
    // Removing can be seen only if the second square is selected beforehand, so this row starts
    // with both.
    if (modifiers == int(Qt::ShiftModifier | Qt::ControlModifier))
        f.scene.selectItems({first, second});
    const Qt::KeyboardModifiers m(modifiers);
    f.drag(f.at(QPointF(95, 95)), f.at(QPointF(115, 115)), m);
    QCOMPARE(first->isSelected(), firstSelected);
    QCOMPARE(second->isSelected(), secondSelected);
    // Objects added to the selection go to the end of the click order, so the one just caught must
    // be last.
    if (secondSelected && modifiers != int(Qt::NoModifier))
        QCOMPARE(f.scene.clickOrder().last(), second);
}

void TestDocumentView::emptyBandClearsSelection()
{
    ViewFixture f;
    f.zoomTo(4.0);
    HV_PathItem *item = f.addSquare(QRectF(60, 60, 10, 10));
    f.scene.selectItems({item});
    QSignalSpy summary(&f.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    // A click on empty canvas is a band of no size.
    const QPoint empty = f.at(QPointF(120, 120));
    // With Ctrl held, a click that hits nothing adds nothing and must leave the selection alone.
    // The plain drag below also catches nothing, but it replaces the selection with that empty
    // result.
    f.press(empty, Qt::ControlModifier);
    f.release(empty, Qt::ControlModifier);
    QVERIFY(item->isSelected());

    f.drag(f.at(QPointF(110, 110)), f.at(QPointF(130, 130)));
    QVERIFY(!item->isSelected());
    QVERIFY(f.scene.selectionCache().isEmpty());
    QVERIFY(f.scene.clickOrder().isEmpty());
    QVERIFY(!summary.isEmpty());
    // The last summary must report 0, so listeners learn that the selection is now empty.
    QCOMPARE(summary.last().first().toInt(), 0);
}

void TestDocumentView::bandSelectsCaughtGroupOnce()
{
    ViewFixture f;
    f.zoomTo(4.0);
    auto *a = makeRectItem(QRectF(80, 80, 10, 10), 1);
    auto *b = makeRectItem(QRectF(95, 80, 10, 10), 1);
    auto *group = new HV_GroupItem;
    f.scene.addItem(group);
    group->addMembers({a, b});
    addToScene(f.scene, {group});
    // Members of a group cannot be selected themselves, so a band that touches them has to pick
    // the group.
    QVERIFY(!(a->flags() & QGraphicsItem::ItemIsSelectable));

    QSignalSpy summary(&f.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    // Dragged leftward, so it crosses: x from 85 to 110 cuts both members. Each of them leads to
    // the same group, which must still appear once in the selection and once in the click order.
    f.drag(f.at(QPointF(110, 95)), f.at(QPointF(85, 85)));
    QCOMPARE(f.scene.selectionCache(), QList<QGraphicsItem *>({group}));
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({group}));
    // One band gives one summary, however many members it met.
    QCOMPARE(summary.count(), 1);
}

void TestDocumentView::modifierClickSelects()
{
    ViewFixture f;
    f.zoomTo(4.0);
    HV_PathItem *a = f.addSquare(QRectF(60, 60, 10, 10));
    HV_PathItem *b = f.addSquare(QRectF(100, 100, 10, 10));
    // The point lies on the left edge of the square, where its outline can be hit.
    const QPoint onA = f.at(QPointF(60, 65));
    const QPoint onB = f.at(QPointF(100, 105));
    f.press(onA, Qt::ShiftModifier);
    f.release(onA, Qt::ShiftModifier);
    f.press(onB, Qt::ShiftModifier);
    f.release(onB, Qt::ShiftModifier);
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({a, b}));
    // Ctrl on an object that is already selected takes it out again. Shift with Ctrl, used on the
    // other square below, removes as well, so nothing is left at the end.
    f.press(onA, Qt::ControlModifier);
    f.release(onA, Qt::ControlModifier);
    QVERIFY(!a->isSelected());
    f.press(onB, Qt::ShiftModifier | Qt::ControlModifier);
    f.release(onB, Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY(f.scene.selectionCache().isEmpty());
}

void TestDocumentView::hoverChoosesCursor()
{
    ViewFixture f;
    f.zoomTo(4.0);
    HV_PathItem *picked = f.addSquare(QRectF(60, 60, 20, 20));
    f.addSquare(QRectF(120, 60, 20, 20));
    f.scene.selectItems({picked});
    QWidget *port = f.view.viewport();

    // On the selected square's edge, clear of the frame's handles.
    f.move(f.at(QPointF(60, 64)));
    // The point is 4 mm below the corner at (60, 60), which is 16 pixels at this scale, so the
    // corner handle does not win over the edge.
    QCOMPARE(port->cursor().shape(), Qt::SizeAllCursor);
    f.move(f.at(QPointF(120, 70)));
    QCOMPARE(port->cursor().shape(), Qt::PointingHandCursor);
    f.move(f.at(QPointF(100, 100)));
    QCOMPARE(port->cursor().shape(), Qt::ArrowCursor);

    HV_SelectionHandle *corner = nullptr;
    // Takes the first visible handle whose role is not 8. The test compares the viewport with that
    // handle's own cursor, so it does not depend on which handle comes first.
    for (HV_SelectionHandle *handle : f.scene.selectionBox()->handles()) {
        if (handle->isVisible() && handle->role() != 8 && !corner)
            corner = handle;
    }
    QVERIFY(corner);
    f.move(f.at(corner->scenePos()));
    QVERIFY(corner->hasCursor());
    QCOMPARE(port->cursor().shape(), corner->cursor().shape());

    // A drawing tool draws with the cross wherever the pointer is.
    f.scene.drawingTool()->setMode(DrawingTool::Line);
    f.move(f.at(QPointF(60, 64)));
    QCOMPARE(port->cursor().shape(), Qt::CrossCursor);
}

void TestDocumentView::zoomAreaBandTooSmallZoomsNothing()
{
    ViewFixture f;
    QSignalSpy mode(&f.view, &HV_QGraphicsView::zoomAreaModeChanged);
    f.view.setZoomAreaModeEnabled(true);
    QCOMPARE(f.view.viewport()->cursor().shape(), Qt::CrossCursor);
    const QTransform before = f.view.transform();
    // Corners 2 and 9 pixels apart: a band 3 pixels wide and 10 high.
    f.drag(QPoint(200, 200), QPoint(202, 209));
    // Even a band too small to zoom ends the mode. That gives two mode signals, one for switching
    // on and one for switching off.
    QCOMPARE(f.view.transform(), before);
    QVERIFY(!f.view.isZoomAreaModeEnabled());
    QCOMPARE(mode.count(), 2);
    QCOMPARE(mode.last().first().toBool(), false);
    QVERIFY(!f.view.isUserZoomed());
}

void TestDocumentView::zoomAreaBandFitsArea()
{
    ViewFixture f;
    f.view.setZoomAreaModeEnabled(true);
    const QPoint a = f.at(QPointF(100, 100));
    const QPoint b = f.at(QPointF(200, 150));
    // Worked out before the drag, because the zoom changes the mapping from pixels to the scene.
    const QRectF area = f.view.mapToScene(QRect(a, b).normalized()).boundingRect();
    f.drag(a, b);
    QVERIFY(f.view.isUserZoomed());
    QVERIFY(!f.view.isZoomAreaModeEnabled());
    QVERIFY(QLineF(f.view.mapFromScene(area.center()), QRectF(f.view.viewport()->rect()).center()).length() <= 1.5);
    // At 800 by 600 the base scale is 600 / 498, about 1.2. An area 100 mm wide fits at just under
    // 8 pixels per millimetre, more than six times as much, so the bound of 4 leaves room for
    // margins.
    QVERIFY(f.view.currentScale() > 4 * f.view.baseScale());
}

void TestDocumentView::escapeLeavesZoomAreaFirst()
{
    ViewFixture f;
    QSignalSpy escape(&f.view, &HV_QGraphicsView::escapePressed);
    f.view.setZoomAreaModeEnabled(true);
    // The first Escape is used up by leaving the mode and must not be reported. The second finds
    // no mode to leave, so it reaches the listeners.
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QVERIFY(!f.view.isZoomAreaModeEnabled());
    QCOMPARE(escape.count(), 0);
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QCOMPARE(escape.count(), 1);
}

void TestDocumentView::arrowKeysNudge_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPointF>("offset");
    // A plain arrow moves by 1 mm, Shift by 10, Ctrl by 0.1 and Alt by 0.01. With two keys held,
    // Ctrl goes before Shift (0.1) and Shift before Alt (10). The y axis points down, so Up gives
    // a negative offset.
    QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << QPointF(1, 0);
    QTest::newRow("alt right") << int(Qt::Key_Right) << int(Qt::AltModifier) << QPointF(0.01, 0);
    QTest::newRow("ctrl shift left") << int(Qt::Key_Left) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                     << QPointF(-0.1, 0);
    QTest::newRow("alt shift down") << int(Qt::Key_Down) << int(Qt::AltModifier | Qt::ShiftModifier)
                                    << QPointF(0, 10);
    QTest::newRow("shift up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << QPointF(0, -10);
    QTest::newRow("ctrl up") << int(Qt::Key_Up) << int(Qt::ControlModifier) << QPointF(0, -0.1);
}

void TestDocumentView::arrowKeysNudge()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPointF, offset);
    ViewFixture f;
    HV_PathItem *item = f.addSquare(QRectF(60, 60, 10, 10));
    f.scene.selectItems({item});
    const QRectF before = f.scene.itemSceneBounds(item);
    // Adding the square has already put a step on the stack. The count taken here is also the
    // index of the next step, so text(steps) below reads the name of the nudge.
    const int steps = f.scene.undoStack()->count();
    QTest::keyClick(&f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QPointF moved = f.scene.itemSceneBounds(item).topLeft() - before.topLeft();
    QVERIFY(qAbs(moved.x() - offset.x()) < 1e-9);
    QVERIFY(qAbs(moved.y() - offset.y()) < 1e-9);
    QCOMPARE(f.scene.undoStack()->count(), steps + 1);
    QCOMPARE(f.scene.undoStack()->text(steps), QStringLiteral("Move"));
}

void TestDocumentView::arrowsWithoutSelectionMoveNothing()
{
    ViewFixture f;
    f.zoomTo(4.0);
    f.addSquare(QRectF(60, 60, 10, 10));
    const int steps = f.scene.undoStack()->count();
    QTest::keyClick(&f.view, Qt::Key_Right);
    // A move of nothing must not leave an empty step for the user to undo.
    QCOMPARE(f.scene.undoStack()->count(), steps);
}

void TestDocumentView::penKeysSetDrawingModes_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pencil");
    QTest::addColumn<int>("cursor");
    // The pen shows its own cursor; the pencil draws under the cross.
    QTest::newRow("P") << int(Qt::NoModifier) << 5 << false << int(Qt::BitmapCursor);
    QTest::newRow("Shift+P") << int(Qt::ShiftModifier) << 10 << true << int(Qt::CrossCursor);
}

void TestDocumentView::penKeysSetDrawingModes()
{
    QFETCH(int, modifiers);
    QFETCH(int, mode);
    QFETCH(bool, pencil);
    QFETCH(int, cursor);
    ViewFixture f;
    QSignalSpy requested(&f.view, &HV_QGraphicsView::penToolRequested);
    QTest::keyClick(&f.view, Qt::Key_P, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.scene.drawingTool()->mode(), mode);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toBool(), pencil);
    QCOMPARE(int(f.view.viewport()->cursor().shape()), cursor);

    // Ctrl+P belongs to the menus.
    f.scene.drawingTool()->setMode(DrawingTool::Select);
    QTest::keyClick(&f.view, Qt::Key_P, Qt::ControlModifier);
    // With Ctrl held the view must leave both the tool and the signal count alone, so the count
    // stays at the 1 from the first key press.
    QCOMPARE(f.scene.drawingTool()->mode(), 0);
    QCOMPARE(requested.count(), 1);
}

void TestDocumentView::spaceDragPans()
{
    ViewFixture f;
    f.zoomTo(4.0);
    QTest::keyPress(&f.view, Qt::Key_Space);
    QCOMPARE(f.view.viewport()->cursor().shape(), Qt::OpenHandCursor);
    const QPoint from(300, 300);
    const QPoint to(350, 270);
    // The scene point under the press must follow the pointer to the new position. This checks
    // both direction and distance of the pan without reading the scroll bars.
    const QPointF grabbed = f.view.mapToScene(from);
    f.press(from);
    QVERIFY(f.view.isPanning());
    QCOMPARE(f.view.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    f.move(to);
    QVERIFY(QLineF(f.view.mapFromScene(grabbed), to).length() <= 1.0);
    f.release(to);
    QVERIFY(!f.view.isPanning());
    // Space is still held, so the hand opens again after the release. The arrow comes back only
    // when the key goes up.
    QCOMPARE(f.view.viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::keyRelease(&f.view, Qt::Key_Space);
    QCOMPARE(f.view.viewport()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.scene.selectionCache().isEmpty());
}

void TestDocumentView::tabStepsThroughObjects()
{
    ViewFixture f;
    HV_PathItem *a = f.addSquare(QRectF(60, 60, 10, 10));
    HV_PathItem *b = f.addSquare(QRectF(100, 100, 10, 10));
    QTest::keyClick(&f.view, Qt::Key_Tab);
    QCOMPARE(f.scene.selectionCache().size(), 1);
    QGraphicsItem *first = f.scene.selectionCache().first();
    QTest::keyClick(&f.view, Qt::Key_Tab);
    QCOMPARE(f.scene.selectionCache().size(), 1);
    QVERIFY(f.scene.selectionCache().first() != first);
    QVERIFY(a->isSelected() || b->isSelected());
    // Qt normally uses Tab to move the focus to another widget. The view has to take the key
    // itself, or the second press would not reach it.
    QVERIFY(f.view.hasFocus());
}

void TestDocumentView::deleteKeyRemovesSelection()
{
    ViewFixture f;
    HV_PathItem *a = f.addSquare(QRectF(60, 60, 10, 10));
    f.scene.selectItems({a});
    QTest::keyClick(&f.view, Qt::Key_Delete);
    // The item is still read after the deletion, so Delete must take it out of the scene without
    // destroying it; undo needs it too.
    QVERIFY(a->scene() == nullptr);
    // index() points past the last step that was carried out, so index() - 1 is the deletion.
    QCOMPARE(f.scene.undoStack()->text(f.scene.undoStack()->index() - 1), QStringLiteral("Delete"));
}

void TestDocumentView::dropEmitsFilesOnly()
{
    ViewFixture f;
    f.zoomTo(2.0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("art.svg"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("<svg/>");
    out.close();
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(folder));

    // Drag and drop events keep a bare pointer to this data, so it has to outlive both of them.
    // The folder comes first in the list to show that it is skipped and does not stop the file
    // after it.
    std::unique_ptr<QMimeData> data(urlData({folder, file}));
    const QPoint pos(250, 180);
    QDragEnterEvent enter(pos, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &enter);
    // One usable file is enough for the drag to be accepted, even beside a folder.
    QVERIFY(enter.isAccepted());

    QSignalSpy dropped(&f.view, &HV_QGraphicsView::filesDropped);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.first().at(0).toStringList(), QStringList({file}));
    const QPointF at = dropped.first().at(1).toPointF();
    // The signal carries the drop point in scene coordinates, not in viewport pixels.
    QVERIFY(QLineF(at, f.view.mapToScene(pos)).length() < 1e-9);
}

void TestDocumentView::dropOfFoldersIsRefused()
{
    ViewFixture f;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<QMimeData> data(urlData({dir.path(), dir.filePath(QStringLiteral("missing.svg"))}));
    // With this the list holds a folder, a path that does not exist and a web address. None of
    // them is an existing local file, so both the enter and the drop are refused.
    data->setUrls(data->urls() << QUrl(QStringLiteral("https://127.0.0.1/art.svg")));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &enter);
    QVERIFY(!enter.isAccepted());

    QSignalSpy dropped(&f.view, &HV_QGraphicsView::filesDropped);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(dropped.count(), 0);
}

void TestDocumentView::heavySceneThinsOutlines()
{
    ViewFixture f;
    auto *light = new HV_PathItem(zigZagPath(1000, 0.001, 0.5));
    addToScene(f.scene, {light});
    // repaint() paints at once, unlike update(), so the setting can be read on the next line
    // without waiting for the event loop.
    f.view.viewport()->repaint();
    QVERIFY(!thinOutlines());

    auto *heavy = new HV_PathItem(zigZagPath(249001, 0.001, 0.5));
    addToScene(f.scene, {heavy});
    // The outlines are 1000 + 249001 = 250001 path elements in all. The sum over the scene
    // decides, and the check makes sure that the generated paths really have that size.
    QCOMPARE(light->path().elementCount() + heavy->path().elementCount(), 250001);
    f.view.viewport()->repaint();
    QVERIFY(thinOutlines());

    // Undo takes the heavy path away and redo brings it back, so the count must follow both
    // directions and not just additions.
    f.scene.undoStack()->undo();
    f.view.viewport()->repaint();
    QVERIFY(!thinOutlines());
    f.scene.undoStack()->redo();
    f.view.viewport()->repaint();
    QVERIFY(thinOutlines());

    // Another scene is counted afresh.
    HV_QGraphicsScene other;
    f.view.setDocumentScene(&other);
    f.view.viewport()->repaint();
    QVERIFY(!thinOutlines());
    // The local scene is destroyed before the fixture, so the view is given its own scene back
    // first.
    f.view.setDocumentScene(&f.scene);
}

void TestDocumentView::sceneRectFollowsItems()
{
    ViewFixture f;
    const QRectF base(-10000, -10000, 20000, 20000);
    QCOMPARE(f.view.sceneRect(), base);
    HV_PathItem *far = f.addSquare(QRectF(15000, 100, 100, 50));
    // The scene rectangle is the fixed base joined with the item's bounds plus 1000 on each side.
    // The square ends at x = 15100, so the right edge moves from 10000 to beyond 16000.
    const QRectF grown = far->sceneBoundingRect().adjusted(-1000, -1000, 1000, 1000);
    QVERIFY(grown.right() > 16000);
    QTRY_COMPARE(f.view.sceneRect(), base.united(grown));
    f.scene.undoStack()->undo();
    QVERIFY(!far->scene());
    // The rectangle must shrink back too, or the scroll range would keep pointing at an area that
    // is now empty.
    QTRY_COMPARE(f.view.sceneRect(), base);
}

void TestDocumentView::penToolbarIsBuiltHidden()
{
    ViewFixture f;
    QWidget *bar = f.view.viewport()->findChild<QWidget *>(QStringLiteral("penToolbar"));
    QVERIFY(bar);
    QCOMPARE(bar, f.view.penToolbar());
    QVERIFY(bar->isHidden());
    // Searched from the view and not just the viewport, so a second toolbar with another parent
    // would be found as well.
    QCOMPARE(f.view.findChildren<QWidget *>(QStringLiteral("penToolbar")).size(), 1);

    QStringList names;
    auto *layout = qobject_cast<QHBoxLayout *>(bar->layout());
    QVERIFY(layout);
    for (int i = 0; i < layout->count(); ++i) {
        // Spacers and nested layouts have no widget and are skipped, so the list below checks the
        // order of the controls alone.
        if (QWidget *w = layout->itemAt(i)->widget())
            names.append(w->objectName());
    }
    QCOMPARE(names, QStringList({"penMode0", "penMode1", "penMode2", "penMode3", "penHandleMirroring",
                                 "penPointXLabel", "penPointX", "penPointYLabel", "penPointY",
                                 "penCornerRadiusLabel", "penCornerRadius", "penDone"}));
    const QStringList texts = {"Move", "Pen", "Bend", "Fill"};
    for (int i = 0; i < 4; ++i) {
        auto *button = bar->findChild<QToolButton *>(QStringLiteral("penMode%1").arg(i));
        QCOMPARE(button->text(), texts[i]);
        QVERIFY(button->isCheckable());
        // A button that took the focus would draw the next key presses away from the canvas.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    auto *mirroring = bar->findChild<QComboBox *>(QStringLiteral("penHandleMirroring"));
    QCOMPARE(mirroring->count(), 3);
    QCOMPARE(mirroring->itemText(2), QStringLiteral("Mirror angle + length"));
    auto *radius = bar->findChild<QDoubleSpinBox *>(QStringLiteral("penCornerRadius"));
    QCOMPARE(radius->value(), 0.0);
    // At 0 the box shows a dash in place of the number.
    QCOMPARE(radius->text(), QStringLiteral("\u2013"));
    QCOMPARE(radius->width(), 68);
    // Without keyboard tracking the box reports a value when editing is finished, not after each
    // typed digit.
    QVERIFY(!radius->keyboardTracking());
    auto *x = bar->findChild<QDoubleSpinBox *>(QStringLiteral("penPointX"));
    QCOMPARE(x->minimum(), -100000.0);
    QCOMPARE(x->decimals(), 2);
    QCOMPARE(bar->findChild<QToolButton *>(QStringLiteral("penDone"))->text(), QStringLiteral("Done  \u2713"));
}

void TestDocumentView::penToolbarPlacement()
{
    ViewFixture f;
    QWidget *bar = f.view.penToolbar();
    const QSize barSize = bar->sizeHint();
    f.view.resize(barSize.width() + 20, 300);
    QTRY_COMPARE(f.view.viewport()->width(), barSize.width() + 20);
    // Centring in 20 spare pixels would give x = 10, but the bar keeps at least 12 from the left
    // edge. Below it, 18 pixels stay free.
    QCOMPARE(bar->x(), 12);
    QCOMPARE(bar->y(), 300 - bar->height() - 18);

    f.view.resize(barSize.width() + 200, 40);
    QTRY_COMPARE(f.view.viewport()->width(), barSize.width() + 200);
    QCOMPARE(bar->x(), 100);
    // In a viewport 40 pixels high, 40 - height - 18 would put the bar too near the top or above
    // it, so y is held at 12. The 200 spare pixels of width centre it at x = 100.
    QCOMPARE(bar->y(), 12);

    // Scrolling the canvas moves the viewport's children; the bar stays.
    f.view.horizontalScrollBar()->setValue(f.view.horizontalScrollBar()->value() + 37);
    f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->value() - 23);
    // The bar is a child of the viewport and would travel along with the scrolled content, so it
    // has to be put back after each scroll.
    QCOMPARE(bar->pos(), QPoint(100, 12));
}

void TestDocumentView::penToolbarDoneLeavesTool()
{
    ViewFixture f;
    f.scene.drawingTool()->setMode(DrawingTool::Rectangle);
    QSignalSpy escape(&f.view, &HV_QGraphicsView::escapePressed);
    f.view.penToolbar()->findChild<QToolButton *>(QStringLiteral("penDone"))->click();
    // Done works like Escape: the tool returns to mode 0, the select mode, and escapePressed is
    // sent once, even when the active tool was not the pen.
    QCOMPARE(f.scene.drawingTool()->mode(), 0);
    QCOMPARE(escape.count(), 1);
}

void TestDocumentView::sceneOfNonDocumentScene()
{
    ViewFixture f;
    QCOMPARE(sceneOf(&f.view), &f.scene);
    QGraphicsScene plain;
    f.view.setDocumentScene(&plain);
    // sceneOf() gives null for a scene of another type, as it does for a null view below. The
    // scene rectangle falls back to the fixed base.
    QCOMPARE(sceneOf(&f.view), nullptr);
    QCOMPARE(f.view.sceneRect(), QRectF(-10000, -10000, 20000, 20000));
    // Document operations stand aside without a document scene.
    f.view.zoomToSelection();
    QTest::keyClick(&f.view, Qt::Key_P);
    // There is no result to compare here. These calls pass if they run through without touching a
    // document scene that is not there.
    f.drag(QPoint(10, 10), QPoint(100, 100));
    QCOMPARE(sceneOf(nullptr), nullptr);
    // The plain scene is a local that is destroyed before the fixture, so the view lets go of it
    // first. The repaint at the end shows that painting works with no scene at all.
    f.view.setDocumentScene(nullptr);
    QCOMPARE(f.view.scene(), nullptr);
    f.view.viewport()->repaint();
}

INKVANE_TEST_MAIN(TestDocumentView)
#include "tst_documentview.moc"
