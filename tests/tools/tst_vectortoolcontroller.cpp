/*
 * Runs VectorToolController against small scenes and checks when its two buttons are enabled, how
 * shapes become polygons, where a result lands, what notice is given and how Restore undoes a
 * transform. The tests that need the panel or the undo stack start from a VectorToolFixture,
 * select shapes with addAndSelect, call the controller and then read buttons, scene and stack. The
 * two tests of static helpers use a bare scene. addAndSelect leaves one step on the stack itself,
 * so the step made by the controller is at index 1, and one undo takes back the tool's work but
 * not the shapes.
 */
#include "tools/VectorToolController.h"

#include "app/ToolButton.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_TextItem.h"
#include "document/PathChangeCommand.h"

#include "common/TestMain.h"
#include "VectorToolTestSupport.h"

#include <QSignalSpy>
#include <QTextDocument>

namespace {

// The values pass through the test table as int and are cast back before selectionFor is called,
// which spares registering the enum as a metatype.
enum SelectionCase {
    TwoRectangles,
    ThreeRectangles,
    OpenLineAndRectangle,
    JoinableHalvesAndRectangle,
    TouchingOpenItems,
    GroupOfTwoAndRectangle,
    ImageAndRectangle,
    TextAndRectangle,
    OverTheJoinBudget,
    NothingSelected,
};

QPainterPath openLine(const QPointF &from, const QPointF &to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

// Qt ignores setSelected on an item that lacks the selectable flag, so a path made without it
// would never join the selection. The item has no parent or scene yet.
HV_PathItem *pathItem(const QPainterPath &path)
{
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

// A square drawn as two open halves whose ends meet, of `elements` in all.
QPainterPath joinableHalves(const QRectF &box, int elements)
{
    // With 8 elements perHalf is 4: the loop puts points at a third, two thirds and the whole of
    // the top edge, and the line to the corner below ends the first half. The second half runs
    // back along the bottom in the same way and ends where the first began.
    QPainterPath path;
    const int perHalf = elements / 2;
    path.moveTo(box.topLeft());
    for (int i = 1; i < perHalf; ++i)
        path.lineTo(box.left() + box.width() * i / (perHalf - 1), box.top());
    path.lineTo(box.bottomRight());
    // The pen already stands here, but moveTo still begins a new subpath. Without it the outline
    // would be one closed subpath, and there would be nothing to join.
    path.moveTo(box.bottomRight());
    for (int i = 1; i < perHalf; ++i)
        path.lineTo(box.right() - box.width() * i / (perHalf - 1), box.bottom());
    path.lineTo(box.topLeft());
    return path;
}

// Builds fresh items for one case. They are handed over outside any scene, except for the group,
// which is put into the scene here together with its members.
QList<QGraphicsItem *> selectionFor(SelectionCase which, HV_QGraphicsScene &scene)
{
    // Squares 10 wide placed 20 apart leave a gap of 10, so neighbours neither touch nor overlap.
    const auto rect = [](double x) { return makeRectItem(QRectF(x, 0, 10, 10)); };
    switch (which) {
    case TwoRectangles:
        return {rect(0), rect(20)};
    case ThreeRectangles:
        return {rect(0), rect(20), rect(40)};
    case OpenLineAndRectangle:
        return {pathItem(openLine(QPointF(0, 0), QPointF(10, 10))), rect(20)};
    case JoinableHalvesAndRectangle:
        return {pathItem(joinableHalves(QRectF(0, 0, 10, 10), 8)), rect(20)};
    // Two L shapes that meet at (0, 0) and (10, 10) and would make a full square together. Each
    // item is still open by itself, and the table expects both buttons off: ends are joined within
    // one item, not from one item to another.
    case TouchingOpenItems: {
        QPainterPath upper = openLine(QPointF(0, 0), QPointF(10, 0));
        upper.lineTo(10, 10);
        QPainterPath lower = openLine(QPointF(10, 10), QPointF(0, 10));
        lower.lineTo(0, 0);
        return {pathItem(upper), pathItem(lower)};
    }
    case GroupOfTwoAndRectangle: {
        QGraphicsItem *first = rect(0);
        QGraphicsItem *second = rect(20);
        scene.addItem(first);
        scene.addItem(second);
        auto *group = new HV_GroupItem;
        scene.addItem(group);
        group->addMembers({first, second});
        return {group, rect(40)};
    }
    case ImageAndRectangle: {
        // A QImage of a given size starts with uninitialised pixels, hence the fill that follows.
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::black);
        auto *image = new HV_ImageItem(picture, QStringLiteral("picture.png"), QTransform(), nullptr);
        image->setFlag(QGraphicsItem::ItemIsSelectable);
        return {image, rect(20)};
    }
    case TextAndRectangle: {
        auto *text = new HV_TextItem(QPointF(0, 0));
        text->document()->setPlainText(QStringLiteral("Oak"));
        text->setFlag(QGraphicsItem::ItemIsSelectable);
        return {text, rect(20)};
    }
    case OverTheJoinBudget:
        // The first path spends most of the budget on being joined; the
        // second, open for good, is beyond what is left and passes unchecked.
        return {pathItem(joinableHalves(QRectF(0, 0, 10, 10), 150000)),
                pathItem(zigZagPath(60000, 0.01, 1).translated(20, 0))};
    case NothingSelected:
        return {};
    }
    // Reached only by a number that names no enumerator, as each case above returns.
    return {};
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row. The tests share no members; each call builds its own scene, so their order does not matter.
class TestVectorToolController : public QObject
{
    Q_OBJECT

private slots:
    void buttonsFollowTheSelection_data();
    void buttonsFollowTheSelection();
    void buttonsFollowTheUndoStack();
    void closedPolygonsAreInSceneCoordinates();
    void layerSourcePrefersOutlineLayers();
    void resultAsOneItemOrAGroup_data();
    void resultAsOneItemOrAGroup();
    void resultWithoutRemovalsIsOnlyAnAddition();
    void resultFromAFillLayerGoesToAnOutlineLayer();
    void openShapeNotice_data();
    void openShapeNotice();
    void restoreGoesBackToTheFirstTransform();
    void restoreWithNothingToDoPushesNothing();
    void restoreTurnsAGroupAsAWhole();
    void restoreLeavesObjectsWithoutReference();
};

void TestVectorToolController::buttonsFollowTheSelection_data()
{
    // The column names must match the QFETCH names in the test, and the types must match exactly,
    // which is why each case is converted to int.
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("boundary");
    QTest::addColumn<bool>("boolean");
    QTest::newRow("two closed rectangles") << int(TwoRectangles) << true << true;
    // The boolean button wants exactly two closed operands, so the third rectangle in the next row
    // turns it off while the boundary button stays on.
    QTest::newRow("three closed rectangles") << int(ThreeRectangles) << true << false;
    QTest::newRow("an open line beside a rectangle") << int(OpenLineAndRectangle) << false << false;
    QTest::newRow("open halves that join closed") << int(JoinableHalvesAndRectangle) << true << true;
    QTest::newRow("open items touching each other") << int(TouchingOpenItems) << false << false;
    QTest::newRow("a group counts once") << int(GroupOfTwoAndRectangle) << true << true;
    // The picture is no operand, which leaves one rectangle: too few for the boolean button,
    // enough for the boundary button. The text in the next row behaves the same.
    QTest::newRow("an image counts nothing") << int(ImageAndRectangle) << true << false;
    QTest::newRow("a text counts nothing") << int(TextAndRectangle) << true << false;
    QTest::newRow("beyond the join budget") << int(OverTheJoinBudget) << true << true;
    QTest::newRow("nothing selected") << int(NothingSelected) << false << false;
}

void TestVectorToolController::buttonsFollowTheSelection()
{
    QFETCH(int, which);
    QFETCH(bool, boundary);
    QFETCH(bool, boolean);
    VectorToolFixture f;
    const QList<QGraphicsItem *> items = selectionFor(SelectionCase(which), f.scene);
    // With nothing to select, the buttons are read just as the fixture left them.
    if (!items.isEmpty())
        f.addAndSelect(items);
    // A group takes one place in the click order, so the group case expects 2 here and not its
    // three rectangles.
    QCOMPARE(f.scene.clickOrder().size(), items.size());
    QCOMPARE(f.panel.boundaryButton()->isEnabled(), boundary);
    QCOMPARE(f.panel.booleanButton()->isEnabled(), boolean);

    // A fresh controller reads the same from the selection it finds.
    f.panel.boundaryButton()->setEnabled(!boundary);
    // Both buttons are first put in the opposite state, so the comparisons below can pass only if
    // the new controller sets them while it is constructed.
    f.panel.booleanButton()->setEnabled(!boolean);
    VectorToolController again(&f.panel, &f.scene);
    QCOMPARE(f.panel.boundaryButton()->isEnabled(), boundary);
    QCOMPARE(f.panel.booleanButton()->isEnabled(), boolean);
}

// The selection stays the same throughout, so a controller that listened to selection changes
// alone would leave the buttons on after the edit.
void TestVectorToolController::buttonsFollowTheUndoStack()
{
    VectorToolFixture f;
    HV_PathItem *first = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *second = makeRectItem(QRectF(20, 0, 10, 10));
    f.addAndSelect({first, second});
    QVERIFY(f.panel.booleanButton()->isEnabled());

    // An edit that opens one shape, the selection staying as it is.
    f.stack()->push(new PathChangeCommand(&f.scene, second, second->path(),
                                          openLine(QPointF(20, 0), QPointF(30, 10)), QStringLiteral("Edit")));
    QVERIFY(!f.panel.booleanButton()->isEnabled());
    QVERIFY(!f.panel.boundaryButton()->isEnabled());
    // Takes back the path edit only; both rectangles stay in the scene and selected, and the
    // second is closed again.
    f.stack()->undo();
    QVERIFY(f.panel.booleanButton()->isEnabled());
    QVERIFY(f.panel.boundaryButton()->isEnabled());
}

void TestVectorToolController::closedPolygonsAreInSceneCoordinates()
{
    HV_QGraphicsScene scene;
    HV_PathItem *square = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *line = pathItem(openLine(QPointF(0, 0), QPointF(5, 5)));
    scene.addItem(square);
    scene.addItem(line);
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({square, line});
    // Qt applies the item's transform before its position: the square from 0 to 10 is doubled to 0
    // to 20 and then moved, giving (100, 50) with a size of 20 by 20.
    group->setTransform(QTransform::fromScale(2, 2));
    group->setPos(100, 50);

    // Starts above zero because a counter that was overwritten would end at 1, while one that is
    // added to ends at 4.
    int openCount = 3;
    const QList<QPolygonF> polygons = VectorToolController::closedPolygons(group, &openCount);
    QCOMPARE(polygons.size(), 1);
    QCOMPARE(polygons.first().boundingRect(), QRectF(100, 50, 20, 20));
    QVERIFY(polygons.first().isClosed());
    // Added to what the counter held.
    QCOMPARE(openCount, 4);

    QList<QGraphicsItem *> found;
    // The group is opened up and not listed itself. Its members come in their own order, and the
    // open line is among them, unlike in closedPolygons.
    VectorToolController::collectPathItems(group, found);
    QCOMPARE(found, (QList<QGraphicsItem *>{square, line}));
}

void TestVectorToolController::layerSourcePrefersOutlineLayers()
{
    HV_QGraphicsScene scene;
    HV_PathItem *none = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *filled = makeRectItem(QRectF(0, 0, 10, 10), 4);
    HV_PathItem *outlined = makeRectItem(QRectF(0, 0, 10, 10), 6);
    addToScene(scene, {filled, outlined});
    // On no layer: never added as an edit.
    scene.addItem(none);
    // This is a copy, so the change of mode reaches the scene only through setCutLayer. Layer 6 is
    // left as it is and serves as the outline layer.
    CutLayer fill = *scene.cutLayer(4);
    fill.mode = CutLayerFill;
    scene.setCutLayer(4, fill);

    // The filled item comes earlier in the list, yet the outlined one is chosen: the layer's mode
    // outranks the order.
    QCOMPARE(VectorToolController::firstPlotObject(&scene, {none, filled, outlined}), plotObjectOf(outlined));
    // A null entry is skipped, and with no outline layer on offer the filled item is good enough.
    QCOMPARE(VectorToolController::firstPlotObject(&scene, {nullptr, none, filled}), plotObjectOf(filled));
    QCOMPARE(VectorToolController::firstPlotObject(&scene, {none}), nullptr);
}

void TestVectorToolController::resultAsOneItemOrAGroup_data()
{
    QTest::addColumn<bool>("itemPerPolygon");
    QTest::newRow("one item of three subpaths") << false;
    QTest::newRow("a group of three items") << true;
}

void TestVectorToolController::resultAsOneItemOrAGroup()
{
    QFETCH(bool, itemPerPolygon);
    VectorToolFixture f;
    HV_PathItem *source = makeRectItem(QRectF(0, 0, 50, 50), 2);
    f.addAndSelect({source});
    const QList<QPolygonF> polygons{QPolygonF(QRectF(0, 0, 10, 10)), QPolygonF(QRectF(20, 0, 10, 10)),
                                    QPolygonF(QRectF(40, 0, 10, 10))};
    f.tools->replaceWithResult(polygons, QStringLiteral("Offset"), plotObjectOf(source), {source},
                               itemPerPolygon);

    // The result replaces the source as the whole selection, as one object in either form.
    QCOMPARE(f.scene.selectionCache().size(), 1);
    QGraphicsItem *result = f.scene.selectionCache().first();
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{result});
    QCOMPARE(plotObjectOf(result)->paletteIndex, 2);
    if (itemPerPolygon) {
        QCOMPARE(result->type(), int(HV_GroupItem::Type));
        const QList<QGraphicsItem *> members = result->childItems();
        QCOMPARE(members.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(members.at(i)->type(), int(HV_PathItem::Type));
            QCOMPARE(plotObjectOf(members.at(i))->paletteIndex, 2);
            // The cast relies on the type check above, since a failed QCOMPARE leaves the test at
            // once.
            const auto *member = static_cast<HV_PathItem *>(members.at(i));
            // The path is mapped through the scene transform, so the check holds however the group
            // and its members share out the position. For i = 1 the square must start at x = 20.
            QCOMPARE(member->sceneTransform().map(member->path()).boundingRect(), QRectF(20 * i, 0, 10, 10));
        }
    } else {
        QCOMPARE(result->type(), int(HV_PathItem::Type));
        const QPainterPath path = static_cast<HV_PathItem *>(result)->path();
        // With the odd-even rule a subpath inside another is a hole, whichever way either of them
        // runs.
        QCOMPARE(path.fillRule(), Qt::OddEvenFill);
        const QList<QPolygonF> subpaths = path.toSubpathPolygons();
        QCOMPARE(subpaths.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(subpaths.at(i).boundingRect(), QRectF(20 * i, 0, 10, 10));
    }

    // One step, undone at once: the source back, the result gone.
    QCOMPARE(f.stack()->count(), 2);
    QCOMPARE(f.stack()->text(1), QStringLiteral("Offset"));
    f.stack()->undo();
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{source});
    f.stack()->redo();
    QCOMPARE(documentItems(f.scene).size(), 1);
    QVERIFY(!documentItems(f.scene).contains(source));
}

void TestVectorToolController::resultWithoutRemovalsIsOnlyAnAddition()
{
    VectorToolFixture f;
    HV_PathItem *source = makeRectItem(QRectF(0, 0, 10, 10));
    f.addAndSelect({source});
    f.tools->replaceWithResult({QPolygonF(QRectF(5, 5, 10, 10))}, QStringLiteral("Boundary"), nullptr, {}, true);
    QCOMPARE(f.stack()->count(), 2);
    // With nothing to remove, the step must be a plain addition and not a compound command with
    // child commands.
    QCOMPARE(f.stack()->command(1)->childCount(), 0);
    QCOMPARE(f.stack()->text(1), QStringLiteral("Boundary"));
    QCOMPARE(documentItems(f.scene).size(), 2);
    // Without a layer source the result goes onto the active layer.
    QCOMPARE(plotObjectOf(f.scene.selectionCache().first())->paletteIndex, f.scene.activePalette());
    f.stack()->undo();
    QCOMPARE(documentItems(f.scene), QList<QGraphicsItem *>{source});
}

void TestVectorToolController::resultFromAFillLayerGoesToAnOutlineLayer()
{
    VectorToolFixture f;
    HV_PathItem *source = makeRectItem(QRectF(0, 0, 10, 10), 3);
    f.addAndSelect({source});
    CutLayer fill = *f.scene.cutLayer(3);
    fill.mode = CutLayerFill;
    f.scene.setCutLayer(3, fill);

    // A second scene with the same item and the same fill layer is asked which layer to expect, so
    // the question cannot affect the scene under test.
    HV_QGraphicsScene twin;
    HV_PathItem *twinSource = makeRectItem(QRectF(0, 0, 10, 10), 3);
    addToScene(twin, {twinSource});
    twin.setCutLayer(3, fill);
    const int expected = twin.vectorLayerFor(3);
    // If the answer were layer 3 itself, the comparison below would also pass for a result that
    // was never moved to another layer.
    QVERIFY(expected != 3);

    f.tools->replaceWithResult({QPolygonF(QRectF(0, 0, 5, 5))}, QStringLiteral("Unite"), plotObjectOf(source),
                               {source}, false);
    const int placed = plotObjectOf(f.scene.selectionCache().first())->paletteIndex;
    QCOMPARE(placed, expected);
    QCOMPARE(f.scene.cutLayer(placed)->mode, int(CutLayerOutline));
}

void TestVectorToolController::openShapeNotice_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("text");
    // An empty text stands for no notice at all: with a count of 0 the controller keeps quiet
    // whether or not something was made.
    QTest::newRow("none left out") << 0 << true << QString();
    QTest::newRow("none left out, nothing made") << 0 << false << QString();
    QTest::newRow("two left out") << 2 << true
                                  << QStringLiteral("2 open shape(s) were left out: only closed shapes can be "
                                                    "combined. Close them with Close Paths first.");
    QTest::newRow("one left out, nothing made")
        << 1 << false
        << QStringLiteral("Nothing was made: 1 open shape(s) were left out, and only closed shapes can be "
                          "combined. Close them with Close Paths first.");
}

void TestVectorToolController::openShapeNotice()
{
    QFETCH(int, count);
    QFETCH(bool, made);
    QFETCH(QString, text);
    VectorToolFixture f;
    QSignalSpy notices(f.tools.get(), &VectorToolController::toolNotice);
    f.tools->noticeOpenShapes(QStringLiteral("Unite"), count, made);
    // Returning here also keeps the reads below from indexing an empty spy.
    if (text.isEmpty()) {
        QCOMPARE(notices.count(), 0);
        return;
    }
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Unite"));
    QCOMPARE(notices.at(0).at(1).toString(), text);
}

void TestVectorToolController::restoreGoesBackToTheFirstTransform()
{
    VectorToolFixture f;
    HV_PathItem *turned = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *kept = makeRectItem(QRectF(20, 0, 10, 10));
    const QTransform first = QTransform::fromTranslate(3, 4);
    // Set before the item is added, because the transform it has at that moment is recorded as the
    // one to restore.
    turned->setTransform(first);
    turned->setPos(40, 30);
    f.addAndSelect({turned, kept});
    QVERIFY(plotObjectOf(turned)->restoreTransformSet);
    QCOMPARE(plotObjectOf(turned)->restoreTransform, first);

    // rotate and scale change the matrix they are called on, so they work on a copy and the
    // reference stays intact.
    const QTransform edited = QTransform(first).rotate(30).scale(2, 2);
    turned->setTransform(edited);
    QSignalSpy geometry(&f.scene, &HV_QGraphicsScene::selectionGeometryChanged);
    const int steps = f.stack()->count();

    f.tools->performRestore();
    QCOMPARE(turned->transform(), first);
    // The position is separate from the transform in Qt, and Restore leaves it alone.
    QCOMPARE(turned->pos(), QPointF(40, 30));
    QCOMPARE(kept->transform(), QTransform());
    QCOMPARE(f.stack()->count(), steps + 1);
    // Steps are counted from 0, so the old count is the index of the new one. Both items are
    // selected, but there is a single step.
    QCOMPARE(f.stack()->text(steps), QStringLiteral("Restore"));
    QVERIFY(geometry.count() >= 1);

    f.stack()->undo();
    QCOMPARE(turned->transform(), edited);
    QCOMPARE(turned->pos(), QPointF(40, 30));
    f.stack()->redo();
    QCOMPARE(turned->transform(), first);
}

// Both rectangles still have the transform they were added with, and an empty step would give the
// user an undo that changes nothing.
void TestVectorToolController::restoreWithNothingToDoPushesNothing()
{
    VectorToolFixture f;
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(20, 0, 10, 10))});
    const int steps = f.stack()->count();
    f.tools->performRestore();
    QCOMPARE(f.stack()->count(), steps);
}

void TestVectorToolController::restoreTurnsAGroupAsAWhole()
{
    VectorToolFixture f;
    HV_PathItem *first = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *second = makeRectItem(QRectF(20, 0, 10, 10));
    f.scene.addItem(first);
    f.scene.addItem(second);
    auto *group = new HV_GroupItem;
    f.scene.addItem(group);
    group->addMembers({first, second});
    // The member is turned on its own before the group is added and selected, so the turn belongs
    // to the drawing and must outlast the restore of the group.
    second->setTransform(QTransform().rotate(45));
    f.addAndSelect({group});
    const QTransform memberTurn = second->transform();

    group->setTransform(QTransform().rotate(90).scale(3, 3));
    f.tools->performRestore();
    QCOMPARE(group->transform(), QTransform());
    QCOMPARE(second->transform(), memberTurn);
    QCOMPARE(f.stack()->text(f.stack()->count() - 1), QStringLiteral("Restore"));
}

void TestVectorToolController::restoreLeavesObjectsWithoutReference()
{
    VectorToolFixture f;
    HV_PathItem *item = makeRectItem(QRectF(0, 0, 10, 10));
    f.addAndSelect({item});
    // Adding the item sets this flag, so it has to be cleared afterwards. Without a reference the
    // turn of 30 degrees stays, and no step is pushed.
    plotObjectOf(item)->restoreTransformSet = false;
    const QTransform turned = QTransform().rotate(30);
    item->setTransform(turned);
    const int steps = f.stack()->count();
    f.tools->performRestore();
    QCOMPARE(item->transform(), turned);
    QCOMPARE(f.stack()->count(), steps);
}

// A class with Q_OBJECT in a .cpp file needs its moc output included after the class, or its
// meta-object would be undefined when linking.
INKVANE_TEST_MAIN(TestVectorToolController)
#include "tst_vectortoolcontroller.moc"
