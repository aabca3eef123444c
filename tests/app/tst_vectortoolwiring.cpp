// The vector tools as the main window wires them: one controller for the
// shown document, the tool strip's and property bar's buttons and the
// Vector menu's operations.

#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "help/NotificationCenter.h"
#include "tools/ClosePathsDialog.h"
#include "tools/VectorToolController.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/PropertyToolBar.h"

#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUndoStack>

#include <memory>

namespace {

// Maps the path itself into scene coordinates before taking its bounds, so the result follows the
// item's position and transform. An item that isn't a path item gives a null rectangle, which
// fails a comparison with the expected outline instead of crashing the test.
QRectF outlineOf(QGraphicsItem *item)
{
    auto *shape = dynamic_cast<QGraphicsPathItem *>(item);
    return shape ? shape->sceneTransform().map(shape->path()).boundingRect() : QRectF();
}

int previewsIn(const HV_QGraphicsScene &scene)
{
    int previews = 0;
    // Both marks must hold for an item to count: the overlay flag in its data and a z value of
    // exactly 1000. The && binds tighter than the ?:, so each item adds 1 or 0.
    for (QGraphicsItem *item : scene.items())
        previews += item->data(overlayItemDataKey).toBool() && item->zValue() == 1000.0 ? 1 : 0;
    return previews;
}

} // namespace

class TestVectorToolWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonsFollowTheShownDocument();
    void switchingTabsDropsThePreview();
    void menuSubtractTakesTheTopShapeFromTheBottom();
    void propertyBarButtonsReachTheShownDocument();
    void joinButtonClosesPathsOfTheShownDocument();
    void noticesReachTheNotificationCentre();

private:
    // These accessors look everything up afresh on each call. After a switch of documents shown()
    // returns another scene, which is why the tests keep the first scene in a pointer of their
    // own.
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MainMenu *menu() const { return hub()->topPanel->mainMenu; }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    LeftPanel *strip() const { return hub()->leftPanel; }
    // Two overlapping squares, the left one selected first.
    QList<QGraphicsItem *> addTwoSquares(HV_QGraphicsScene &scene)
    {
        // The squares span x 0 to 10 and 5 to 15 and share the strip from 5 to 10. The expected
        // outlines in the menu test follow from these numbers.
        const QList<QGraphicsItem *> squares{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(5, 0, 10, 10))};
        addToScene(scene, squares);
        for (QGraphicsItem *square : squares)
            scene.selectItem(square, 1);
        return squares;
    }

    // Made anew for every test function, so documents, selections and undo steps don't carry over
    // from one to the next.
    std::unique_ptr<MainWindow> m_window;
};

void TestVectorToolWiring::init()
{
    // Set before the window exists, so that a question asked through MessageBoxes is answered with
    // Discard instead of waiting for a user.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    // Cleared before the window is built, so it can't start from settings left behind by an
    // earlier test.
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestVectorToolWiring::cleanup()
{
    // The window goes first, while the responder is still in place to answer a question asked as
    // it is torn down.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestVectorToolWiring::buttonsFollowTheShownDocument()
{
    HV_QGraphicsScene *first = shown();
    const int firstId = hub()->currentDocumentId();
    // An empty document: nothing to combine.
    QVERIFY(!strip()->boundaryButton()->isEnabled());
    QVERIFY(!strip()->booleanButton()->isEnabled());
    addTwoSquares(*first);
    QVERIFY(strip()->boundaryButton()->isEnabled());
    QVERIFY(strip()->booleanButton()->isEnabled());

    // The first document still has both squares selected here, so disabled buttons show that they
    // follow the new, empty document.
    hub()->newPlainDocument();
    QVERIFY(shown() != first);
    QVERIFY(!strip()->boundaryButton()->isEnabled());
    QVERIFY(!strip()->booleanButton()->isEnabled());
    // The first document's selection changing reaches no tool now.
    first->clearSelection();
    first->refreshSelection();
    for (QGraphicsItem *item : first->topLevelItems())
        first->selectItem(item, 1);
    QVERIFY(!strip()->booleanButton()->isEnabled());

    // The squares were selected again while their document was hidden. Nothing is selected after
    // the switch, so the buttons must pick up the state on the switch itself.
    hub()->switchToDocument(firstId);
    QCOMPARE(shown(), first);
    QVERIFY(strip()->boundaryButton()->isEnabled());
    QVERIFY(strip()->booleanButton()->isEnabled());
}

void TestVectorToolWiring::switchingTabsDropsThePreview()
{
    HV_QGraphicsScene *first = shown();
    addTwoSquares(*first);
    // Emitting the popup's signal directly asks for the preview without opening the popup.
    emit strip()->booleanPopup()->operationPreviewed(BooleanPopup::Unite);
    QCOMPARE(previewsIn(*first), 1);
    QVERIFY(hub()->vectorToolController->previewItem());

    hub()->newPlainDocument();
    QCOMPARE(previewsIn(*first), 0);
    QCOMPARE(hub()->vectorToolController->previewItem(), nullptr);
    // The new document's tool answers the Assistant, the old one is gone.
    emit strip()->booleanPopup()->operationCommitted();
    // A union carried out in the first document would have left one item; two show that the commit
    // didn't reach it.
    QCOMPARE(first->topLevelItems().size(), 2);
}

void TestVectorToolWiring::menuSubtractTakesTheTopShapeFromTheBottom()
{
    HV_QGraphicsScene *scene = shown();
    addTwoSquares(*scene);
    menu()->subtractAction->trigger();
    QCOMPARE(scene->selectionCache().size(), 1);
    // The left square less the right one leaves x 0 to 5. Subtracting the other way round would
    // leave 10 to 15.
    QCOMPARE(outlineOf(scene->selectionCache().first()), QRectF(0, 0, 5, 10));
    QCOMPARE(scene->topLevelItems().size(), 1);
    // index() is where the next command goes, so the one before it is the command last carried
    // out.
    QCOMPARE(scene->undoStack()->text(scene->undoStack()->index() - 1), QStringLiteral("Subtract"));

    scene->undoStack()->undo();
    // Both squares are back after the undo and are selected explicitly, so that Unite doesn't
    // depend on what undo does to the selection.
    for (QGraphicsItem *item : scene->topLevelItems())
        scene->selectItem(item, 1);
    menu()->uniteAction->trigger();
    QCOMPARE(outlineOf(scene->selectionCache().first()), QRectF(0, 0, 15, 10));
    QCOMPARE(scene->undoStack()->text(scene->undoStack()->index() - 1), QStringLiteral("Unite"));
}

void TestVectorToolWiring::propertyBarButtonsReachTheShownDocument()
{
    HV_QGraphicsScene *first = shown();
    QPainterPath eight;
    // The edges from (0, 0) to (10, 10) and from (10, 0) to (0, 10) cross at (5, 5). The outline
    // therefore encloses two triangles, which Simplify must turn into two subpaths.
    eight.addPolygon(poly({QPointF(0, 0), QPointF(10, 10), QPointF(10, 0), QPointF(0, 10)}));
    eight.closeSubpath();
    auto *figure = new HV_PathItem(eight);
    addToScene(*first, {figure});
    first->selectItem(figure, 1);
    PropertyToolBar *bar = hub()->topPanel->propertyToolBar;

    // Another document shown and back again: each click acts once, on the
    // shown document.
    const int firstId = hub()->currentDocumentId();
    hub()->newPlainDocument();
    HV_QGraphicsScene *second = shown();
    QTest::mouseClick(bar->simplifyButton(), Qt::LeftButton);
    QCOMPARE(second->undoStack()->count(), 0);
    QCOMPARE(first->topLevelItems(), QList<QGraphicsItem *>{figure});
    hub()->switchToDocument(firstId);

    // Counted after switching away and back: a connection made twice would push two steps for one
    // click and fail the check for steps + 1.
    const int steps = first->undoStack()->count();
    QTest::mouseClick(bar->simplifyButton(), Qt::LeftButton);
    QCOMPARE(first->undoStack()->count(), steps + 1);
    QCOMPARE(first->undoStack()->text(steps), QStringLiteral("Simplify"));
    QGraphicsItem *simplified = first->selectionCache().first();
    QCOMPARE(static_cast<HV_PathItem *>(simplified)->path().toSubpathPolygons().size(), 2);

    // Set on the item directly, not through a command, so Restore is expected as the very next
    // step, at steps + 1.
    simplified->setTransform(QTransform().rotate(30));
    QVERIFY(bar->restoreButton()->isEnabled());
    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    QCOMPARE(simplified->transform(), QTransform());
    QCOMPARE(first->undoStack()->text(steps + 1), QStringLiteral("Restore"));
}

void TestVectorToolWiring::joinButtonClosesPathsOfTheShownDocument()
{
    HV_QGraphicsScene *first = shown();
    QList<QGraphicsItem *> lines;
    // The first line ends at (10, 0) and the second starts at (10, 2), a gap of 2. The dialog's
    // value of 3 spans it, while the outer ends, about 20 apart, stay open.
    for (const QPolygonF &points : {poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10, 2), QPointF(20, 2)})}) {
        QPainterPath path;
        path.addPolygon(points);
        auto *line = new HV_PathItem(path);
        line->setFlag(QGraphicsItem::ItemIsSelectable);
        lines << line;
    }
    addToScene(*first, lines);
    for (QGraphicsItem *line : lines)
        first->selectItem(line, 1);
    // From here on this counter hides the member function shown(), so the scene has to be fetched
    // before it.
    int shown = 0;
    ClosePathsDialog::setDialogResponder([&shown](ClosePathsDialog &dialog) {
        ++shown;
        dialog.spinBox()->setValue(3);
        QTest::mouseClick(dialog.buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result();
    });
    PropertyToolBar *bar = hub()->topPanel->propertyToolBar;

    // Nothing selected in another document: no dialog there.
    const int firstId = hub()->currentDocumentId();
    hub()->newPlainDocument();
    QTest::mouseClick(bar->joinButton(), Qt::LeftButton);
    QCOMPARE(shown, 0);
    hub()->switchToDocument(firstId);

    const int steps = first->undoStack()->count();
    QTest::mouseClick(bar->joinButton(), Qt::LeftButton);
    // The responder refers to the local counter, so it is removed once the last click is done.
    ClosePathsDialog::setDialogResponder({});
    QCOMPARE(shown, 1);
    QCOMPARE(first->undoStack()->count(), steps + 1);
    QCOMPARE(first->undoStack()->text(steps), QStringLiteral("Close Paths"));
    QCOMPARE(first->topLevelItems().size(), 1);
    const auto *joined = static_cast<HV_PathItem *>(first->selectionCache().first());
    QCOMPARE(joined->path().toSubpathPolygons(),
             (QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 2), QPointF(20, 2)})}));
}

void TestVectorToolWiring::noticesReachTheNotificationCentre()
{
    HV_QGraphicsScene *scene = shown();
    QPainterPath line;
    line.moveTo(0, 20);
    line.lineTo(30, 20);
    auto *open = new HV_PathItem(line);
    HV_PathItem *square = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(*scene, {square, open});
    scene->selectItem(square, 1);
    scene->selectItem(open, 1);
    NotificationCenter *centre = hub()->topPanel->notificationCenter;
    // Created after the shapes are added and selected, so it counts just the notices posted from
    // the menu command on.
    QSignalSpy notices(centre, &NotificationCenter::posted);

    menu()->intersectAction->trigger();
    QCOMPARE(notices.size(), 1);
    const Notification notice = centre->notifications().first();
    QCOMPARE(notice.severity, 0);
    QCOMPARE(notice.title, QStringLiteral("Boolean Operations"));
    // The 1 is the open line. That leaves the square as the only closed shape, with nothing to
    // intersect.
    QCOMPARE(notice.text, QStringLiteral("Nothing was made: 1 open shape(s) were left out, and only closed shapes "
                                         "can be combined. Close them with Close Paths first."));
}

INKVANE_TEST_MAIN(TestVectorToolWiring)
#include "tst_vectortoolwiring.moc"
