/*
 * Exercises the editing commands of HV_QGraphicsScene: align, move, rotate, flip, set geometry,
 * delete, group and break apart. The tests follow one path: put items in, select them, run a
 * command, then check geometry, selection and the undo stack, and mostly undo again. Selection
 * order matters, because aligning takes the item clicked last as its reference and grouping keeps
 * the click order. Several commands fold an item's position into its transform, so pos() being
 * zero afterwards is expected and undo has to restore both. A command with nothing to do must
 * leave the undo stack as it was.
 */
#include "common/TestMain.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"
#include "document/HV_TextItem.h"
#include "SceneTestItems.h"

#include <QUndoStack>

// Lets QPainterPath be stored in a QVariant, which the "path" column of setGeometry_data needs. It
// must come before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(QPainterPath)

class TestSceneEdit : public QObject
{
    Q_OBJECT

private slots:
    void alignToLastClicked_data();
    void alignToLastClicked();
    void alignBothWaysThenNothingToPush();
    void moveMergesAndUndoes();
    void moveToOrigin_data();
    void moveToOrigin();
    void deleteAndUndo();
    void rotateNamesTheAngleAndKeepsTheCentre();
    void typedRotation_data();
    void typedRotation();
    void setGeometry_data();
    void setGeometry();
    void flipRotatedRectangleAboutItsCentre();
    void flipTwoItemsAboutTheirCommonCentre();
    void rotateMemberInsideTurnedGroup();
    void groupSkipsImagesAndText();
    void groupNeedsTwoVectorItems();
    void breakApartSplitsContours();
    void breakApartOfDrawingGivesPaths();
    void singleContourIsNotSplit();
};

namespace {

// Three rectangles of different sizes, apart from each other.
struct ThreeRects
{
    // The scene owns the items once they are added, so the list holds plain pointers and nothing
    // here deletes them.
    HV_QGraphicsScene scene;
    QList<HV_PathItem *> items{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(30, 15, 20, 5)),
                               makeRectItem(QRectF(70, 40, 6, 30))};

    ThreeRects()
    {
        addToScene(scene, {items[0], items[1], items[2]});
        // Starts the tests from an empty stack, so a count of 1 means exactly one command pushed
        // by the test.
        scene.undoStack()->clear();
    }

    // Selects the items one by one, as clicks with Ctrl do.
    void selectInOrder(const QList<int> &order)
    {
        // The 1 adds the item to the selection instead of replacing it, and the order of the calls
        // becomes the scene's click order.
        for (int index : order)
            scene.selectItem(items[index], 1);
    }
};

// Picks the coordinate of a box that a given alignment flag makes equal. Qt::AlignVCenter has no
// case of its own and ends in the default branch.
double edge(const QRectF &r, int flag)
{
    switch (flag) {
    case Qt::AlignLeft:
        return r.left();
    case Qt::AlignRight:
        return r.right();
    case Qt::AlignHCenter:
        return r.center().x();
    case Qt::AlignTop:
        return r.top();
    case Qt::AlignBottom:
        return r.bottom();
    default:
        return r.center().y();
    }
}

QPainterPath twoSquares()
{
    QPainterPath path;
    path.addRect(QRectF(0, 0, 10, 10));
    path.addRect(QRectF(20, 0, 10, 10));
    return path;
}

QString topUndoText(const HV_QGraphicsScene &scene)
{
    const QUndoStack *stack = scene.undoStack();
    // index() counts the commands currently done, so the last one done is at index() - 1. At index
    // 0 everything is undone or the stack is empty, and text(-1) is avoided by returning an empty
    // string.
    return stack->index() > 0 ? stack->text(stack->index() - 1) : QString();
}

} // namespace

// The last number in each order is the reference item. In the first row that is item 2, whose left
// edge is 70, so all three end up with their left edge at x 70. In the second it is item 0, and
// the right edges go to 10.
void TestSceneEdit::alignToLastClicked_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<int>("flag");
    QTest::newRow("left to the last") << QList<int>{0, 1, 2} << int(Qt::AlignLeft);
    QTest::newRow("right to the first") << QList<int>{1, 2, 0} << int(Qt::AlignRight);
    QTest::newRow("centre to the middle") << QList<int>{0, 2, 1} << int(Qt::AlignHCenter);
    QTest::newRow("top") << QList<int>{2, 0, 1} << int(Qt::AlignTop);
    QTest::newRow("bottom") << QList<int>{0, 1, 2} << int(Qt::AlignBottom);
    QTest::newRow("vertical centre") << QList<int>{1, 0, 2} << int(Qt::AlignVCenter);
}

void TestSceneEdit::alignToLastClicked()
{
    QFETCH(QList<int>, order);
    QFETCH(int, flag);
    ThreeRects f;
    f.selectInOrder(order);
    QCOMPARE(f.scene.clickOrder().size(), 3);
    // Its bounds are taken before aligning, since the check below has to show that the reference
    // itself did not move.
    HV_PathItem *reference = f.items[order.last()];
    const QRectF referenceBounds = f.scene.itemSceneBounds(reference);
    QList<QRectF> before;
    for (HV_PathItem *item : qAsConst(f.items))
        before.append(f.scene.itemSceneBounds(item));

    f.scene.alignSelection(Qt::Alignment(flag));

    QCOMPARE(reference->pos(), QPointF());
    QCOMPARE(f.scene.itemSceneBounds(reference), referenceBounds);
    // A flag from the horizontal group moves items along x only, so the top must stay as it was;
    // for the vertical flags it is the left edge.
    const bool horizontal = flag & Qt::AlignHorizontal_Mask;
    for (int i = 0; i < f.items.size(); ++i) {
        const QRectF after = f.scene.itemSceneBounds(f.items[i]);
        QCOMPARE(edge(after, flag), edge(referenceBounds, flag));
        // The other axis stays where it was.
        if (horizontal)
            QCOMPARE(after.top(), before[i].top());
        else
            QCOMPARE(after.left(), before[i].left());
    }
    QCOMPARE(topUndoText(f.scene), QStringLiteral("Align"));

    // One undo brings back all three items, so the alignment is a single command however many
    // items it moves.
    f.scene.undoStack()->undo();
    for (int i = 0; i < f.items.size(); ++i)
        QCOMPARE(f.scene.itemSceneBounds(f.items[i]), before[i]);
}

void TestSceneEdit::alignBothWaysThenNothingToPush()
{
    ThreeRects f;
    // Positions like these do not add up to the exact reference edge in
    // floating point: an aligned item is then off by rounding noise only.
    f.items[1]->setTransform(QTransform().rotate(17.3));
    f.items[1]->setPos(0.1, 0.7);
    f.items[2]->setPos(0.3, 0.2);
    f.items[0]->setPos(0.7, 0.1);
    f.selectInOrder({1, 2, 0});
    const QRectF reference = f.scene.itemSceneBounds(f.items[0]);

    // Both axes are aligned by one call, and that gives one command, not two.
    f.scene.alignSelection(Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(f.scene.undoStack()->count(), 1);
    for (HV_PathItem *item : qAsConst(f.items)) {
        const QRectF r = f.scene.itemSceneBounds(item);
        // QCOMPARE compares doubles relative to their size, so values close to zero would have to
        // match almost exactly. Adding 1 to both sides turns this into a small absolute tolerance.
        QCOMPARE(r.left() + 1, reference.left() + 1);
        QCOMPARE(r.top() + 1, reference.top() + 1);
    }

    // The items are already in place apart from rounding noise. A check for exactly zero movement
    // would push a command here; the count staying at 1 shows that tiny offsets are ignored.
    f.scene.alignSelection(Qt::AlignLeft | Qt::AlignTop);
    f.scene.alignSelection(Qt::AlignLeft);
    QCOMPARE(f.scene.undoStack()->count(), 1);

    // One item is not enough to align.
    f.scene.selectItem(f.items[1], 2);
    f.scene.selectItem(f.items[2], 2);
    f.scene.alignSelection(Qt::AlignRight);
    QCOMPARE(f.scene.undoStack()->count(), 1);
}

void TestSceneEdit::moveMergesAndUndoes()
{
    ThreeRects f;
    f.selectInOrder({0, 1});
    QSignalSpy summary(&f.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    // Two moves in a row on the same items merge into one command: (1, 0) and (0, 2) add up to (1,
    // 2), and a single undo takes both back. The summary signal is still sent for each move and
    // carries the number of selected items.
    f.scene.moveSelection(QPointF(1, 0));
    f.scene.moveSelection(QPointF(0, 2));
    QCOMPARE(summary.count(), 2);
    QCOMPARE(summary.last().first().toInt(), 2);
    QCOMPARE(f.items[0]->pos(), QPointF(1, 2));
    QCOMPARE(f.items[1]->pos(), QPointF(1, 2));
    QCOMPARE(f.items[2]->pos(), QPointF());
    QCOMPARE(f.scene.undoStack()->count(), 1);
    QCOMPARE(topUndoText(f.scene), QStringLiteral("Move"));
    f.scene.undoStack()->undo();
    QCOMPARE(f.items[0]->pos(), QPointF());
    QCOMPARE(f.items[1]->pos(), QPointF());

    f.scene.clearSelection();
    f.scene.refreshSelection();
    f.scene.moveSelection(QPointF(5, 5));
    // Checks index() and not count(): the undone move is still on the stack, so the count is 1
    // already. A new push would have raised the index from 0 to 1.
    QCOMPARE(f.scene.undoStack()->index(), 0);
}

// The second column gives the reference point as a fraction of the selection box, from (0, 0) at
// the top left to (1, 1) at the bottom right. The handle -1 stands for the pivot in the centre.
void TestSceneEdit::moveToOrigin_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("atOrigin");
    QTest::newRow("centre") << -1 << QPointF(0.5, 0.5);
    QTest::newRow("top left") << 0 << QPointF(0, 0);
    QTest::newRow("bottom right") << 4 << QPointF(1, 1);
}

void TestSceneEdit::moveToOrigin()
{
    QFETCH(int, handle);
    QFETCH(QPointF, atOrigin);
    ThreeRects f;
    f.selectInOrder({1, 2});
    HV_SelectionBox *box = f.scene.selectionBox();
    // The handle chosen here decides which point of the box is brought to the scene origin.
    box->setReferenceHandle(handle < 0 ? box->pivotHandle() : box->handles().at(handle));

    f.scene.moveSelectionToOrigin();

    const QRectF b = f.scene.selectionBounds();
    // The reference point should land on (0, 0). The offset of (1, 1) on both sides keeps the
    // relative comparison usable near zero.
    QCOMPARE(QPointF(b.x() + b.width() * atOrigin.x(), b.y() + b.height() * atOrigin.y()) + QPointF(1, 1),
             QPointF(1, 1));
    // Items 1 and 2 together span x 30 to 76 and y 15 to 70, which gives 46 by 55; moving must not
    // change that size.
    QCOMPARE(b.size(), QSizeF(46, 55));
    QCOMPARE(f.items[0]->pos(), QPointF());
    QCOMPARE(topUndoText(f.scene), QStringLiteral("Move"));
}

void TestSceneEdit::deleteAndUndo()
{
    ThreeRects f;
    f.selectInOrder({0, 2});
    QCOMPARE(f.scene.deleteSelection(), 2);
    // The deleted items still exist outside the scene, as the undo command needs them to put the
    // same objects back. That is why they can be asked for their scene here.
    QVERIFY(!f.items[0]->scene());
    QVERIFY(!f.items[2]->scene());
    QCOMPARE(f.scene.selectionCache().size(), 0);
    QCOMPARE(topUndoText(f.scene), QStringLiteral("Delete"));
    // Nothing is selected after the first deletion, so the second returns 0 and pushes no empty
    // command.
    QCOMPARE(f.scene.deleteSelection(), 0);
    QCOMPARE(f.scene.undoStack()->count(), 1);

    f.scene.undoStack()->undo();
    QCOMPARE(f.items[0]->scene(), &f.scene);
    QCOMPARE(f.items[2]->scene(), &f.scene);
    QCOMPARE(f.scene.selectionCache().size(), 2);
}

void TestSceneEdit::rotateNamesTheAngleAndKeepsTheCentre()
{
    ThreeRects f;
    // Gives the item a position of its own, so that the test can tell whether it is folded into
    // the transform and restored by undo.
    f.items[1]->setPos(3, 4);
    f.selectInOrder({1});
    const QPointF centre = f.scene.selectionBounds().center();

    f.scene.rotateSelection(12.3456);

    // The undo text rounds to two decimals, while the rotation itself keeps the full 12.3456.
    QCOMPARE(topUndoText(f.scene), QString::fromUtf8("Rotate 12.35°"));
    QCOMPARE(f.scene.singleSelectionRotation(), 12.3456);
    const QPointF after = f.scene.selectionBounds().center();
    QCOMPARE(after.x(), centre.x());
    QCOMPARE(after.y(), centre.y());
    QCOMPARE(f.items[1]->pos(), QPointF());

    // A second rotation is not merged with the first, unlike two moves, so it takes two undos to
    // return to the starting state.
    f.scene.rotateSelectionDegrees(-90);
    QCOMPARE(topUndoText(f.scene), QString::fromUtf8("Rotate -90°"));
    f.scene.undoStack()->undo();
    f.scene.undoStack()->undo();
    QCOMPARE(f.items[1]->pos(), QPointF(3, 4));
    QCOMPARE(f.items[1]->transform(), QTransform());
}

// For one item the typed value is the angle to reach: from 30 to 45 is a turn of 15. For several
// it is the angle to add, so they go from 30 to 75. An angle the item already has gives a turn of
// 0.
void TestSceneEdit::typedRotation_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("turn");
    QTest::newRow("one item turns to the angle") << 1 << 45.0 << 15.0;
    QTest::newRow("two items turn by the angle") << 2 << 45.0 << 45.0;
    QTest::newRow("the angle it already has") << 1 << 30.0 << 0.0;
}

void TestSceneEdit::typedRotation()
{
    QFETCH(int, selected);
    QFETCH(double, typed);
    QFETCH(double, turn);
    ThreeRects f;
    for (HV_PathItem *item : qAsConst(f.items))
        item->setTransform(QTransform().rotate(30));
    f.selectInOrder(selected == 1 ? QList<int>{0} : QList<int>{0, 1});

    f.scene.applySelectionRotation(typed);

    const QTransform t = f.items[0]->sceneTransform();
    // Reads the angle back from the matrix, where a rotation stores its sine in m12 and its cosine
    // in m11.
    QCOMPARE(qRadiansToDegrees(std::atan2(t.m12(), t.m11())), 30.0 + turn);
    // A turn of zero must not leave a command on the stack; otherwise the text names the turn
    // made, not the value typed.
    if (turn == 0.0)
        QCOMPARE(f.scene.undoStack()->count(), 0);
    else
        QCOMPARE(topUndoText(f.scene), QString::fromUtf8("Rotate %1°").arg(turn));
}

// A width or height that is not positive rejects the whole request, position included, so
// "expected" is then the old box. A line is different: its zero extent cannot be scaled, so the 7
// asked for is ignored while the position and the other extent still apply.
void TestSceneEdit::setGeometry_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<bool>("pushed");
    const QPainterPath square = rectPath(QRectF(0, 0, 10, 10));
    QPainterPath horizontal;
    horizontal.moveTo(0, 5);
    horizontal.lineTo(40, 5);
    QPainterPath vertical;
    vertical.moveTo(3, 0);
    vertical.lineTo(3, 20);
    QTest::newRow("square") << square << QRectF(5, 6, 20, 30) << QRectF(5, 6, 20, 30) << true;
    QTest::newRow("width 0") << square << QRectF(5, 6, 0, 30) << QRectF(0, 0, 10, 10) << false;
    QTest::newRow("height 0") << square << QRectF(5, 6, 20, 0) << QRectF(0, 0, 10, 10) << false;
    QTest::newRow("negative") << square << QRectF(5, 6, -20, 30) << QRectF(0, 0, 10, 10) << false;
    QTest::newRow("horizontal line keeps its height")
        << horizontal << QRectF(10, 20, 80, 7) << QRectF(10, 20, 80, 0) << true;
    QTest::newRow("vertical line keeps its width")
        << vertical << QRectF(10, 20, 7, 5) << QRectF(10, 20, 0, 5) << true;
}

void TestSceneEdit::setGeometry()
{
    QFETCH(QPainterPath, path);
    QFETCH(QRectF, target);
    QFETCH(QRectF, expected);
    QFETCH(bool, pushed);
    HV_QGraphicsScene scene;
    auto *item = new HV_PathItem(path);
    addToScene(scene, {item});
    scene.undoStack()->clear();
    scene.selectItem(item, 1);
    const QRectF before = scene.selectionBounds();

    scene.applySelectionGeometry(target);

    const QRectF after = scene.selectionBounds();
    QCOMPARE(after.x(), expected.x());
    QCOMPARE(after.y(), expected.y());
    // The line rows expect an extent of 0, where a relative comparison would be too strict, hence
    // the added 1.
    QCOMPARE(after.width() + 1, expected.width() + 1);
    QCOMPARE(after.height() + 1, expected.height() + 1);
    QCOMPARE(scene.undoStack()->count(), pushed ? 1 : 0);
    if (pushed) {
        QCOMPARE(topUndoText(scene), QStringLiteral("Set Geometry"));
        scene.undoStack()->undo();
        QCOMPARE(scene.selectionBounds(), before);
    }
}

void TestSceneEdit::flipRotatedRectangleAboutItsCentre()
{
    HV_QGraphicsScene scene;
    auto *item = makeRectItem(QRectF(10, 10, 20, 10));
    item->setPos(5, 7);
    QTransform turned;
    // QTransform applies the last call to a point first: the centre (20, 15) goes to the origin,
    // is turned there and comes back. The rectangle thus turns about its own centre, which the
    // position (5, 7) then puts at (25, 22).
    turned.translate(20, 15).rotate(30).translate(-20, -15);
    item->setTransform(turned);
    auto *other = makeRectItem(QRectF(100, 100, 5, 5));
    addToScene(scene, {item, other});
    scene.selectItem(item, 1);
    const QPointF centre = item->sceneTransform().map(QPointF(20, 15));
    const QRectF bounds = scene.selectionBounds();

    scene.flipSelection(Qt::Horizontal);

    QCOMPARE(item->pos(), QPointF());
    // A negative determinant means the item is mirrored; a rotation or a move alone would keep it
    // positive.
    QVERIFY(item->sceneTransform().determinant() < 0);
    // Maps the same local point as before the flip. The mirror axis runs through the centre of the
    // selection, so this point must stay where it was.
    const QPointF flippedCentre = item->sceneTransform().map(QPointF(20, 15));
    QCOMPARE(flippedCentre.x(), centre.x());
    QCOMPARE(flippedCentre.y(), centre.y());
    // A rectangle mirrored through its own centre covers the same box.
    QCOMPARE(scene.selectionBounds().center().x(), bounds.center().x());
    QCOMPARE(scene.selectionBounds().width(), bounds.width());
    QCOMPARE(other->pos(), QPointF());
    QCOMPARE(topUndoText(scene), QStringLiteral("Flip Horizontal"));

    scene.undoStack()->undo();
    QCOMPARE(item->pos(), QPointF(5, 7));
    QCOMPARE(item->transform(), turned);
    // Redo has to bring back the folded state, with pos() at zero again, and not just the visible
    // result.
    scene.undoStack()->redo();
    QCOMPARE(item->pos(), QPointF());
    QCOMPARE(item->sceneTransform().map(QPointF(20, 15)).x(), centre.x());
}

void TestSceneEdit::flipTwoItemsAboutTheirCommonCentre()
{
    ThreeRects f;
    f.selectInOrder({0, 2});
    const QRectF bounds = f.scene.selectionBounds();

    f.scene.flipSelection(Qt::Vertical);

    QCOMPARE(topUndoText(f.scene), QStringLiteral("Flip Vertical"));
    QCOMPARE(f.scene.selectionBounds(), bounds);
    // The upper square ends at the bottom of the common box.
    const QRectF square = f.scene.itemSceneBounds(f.items[0]);
    // The common box runs from y 0 to 70, so the square from 0 to 10 is mirrored to 60 to 70. Its
    // x range is unchanged, and item 1, which was not selected, stays in place although it lies
    // within the box.
    QCOMPARE(square, QRectF(0, 60, 10, 10));
    QCOMPARE(f.items[0]->pos(), QPointF());
    QCOMPARE(f.scene.itemSceneBounds(f.items[1]), QRectF(30, 15, 20, 5));
}

void TestSceneEdit::rotateMemberInsideTurnedGroup()
{
    HV_QGraphicsScene scene;
    auto *member = makeRectItem(QRectF(0, 0, 10, 4));
    auto *other = makeRectItem(QRectF(30, 30, 5, 5));
    scene.addItem(member);
    scene.addItem(other);
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({member, other});
    // Position and rotation on the group make local and scene coordinates differ, so a pivot used
    // in the wrong system would show up as a moved centre.
    group->setPos(20, 10);
    group->setTransform(QTransform().rotate(40));
    addToScene(scene, {group});
    scene.selectItems({member});
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{member});
    const QPointF centre = member->sceneTransform().map(QPointF(5, 2));
    // With a single member selected the pivot is the centre of that member in scene coordinates,
    // not the centre of its group.
    QCOMPARE(scene.transformPivot(), centre);
    const QTransform before = member->transform();
    const QPointF otherCorner = other->sceneTransform().map(QPointF(30, 30));

    scene.rotateSelection(90);

    QCOMPARE(member->parentItem(), group);
    QCOMPARE(member->pos(), QPointF());
    QCOMPARE(member->sceneTransform().map(QPointF(5, 2)), centre);
    // The reported angle is the one in the scene: 40 from the group plus 90 from the member.
    QCOMPARE(scene.singleSelectionRotation(), 130.0);
    QCOMPARE(other->sceneTransform().map(QPointF(30, 30)), otherCorner);

    scene.undoStack()->undo();
    QCOMPARE(member->transform(), before);
}

void TestSceneEdit::groupSkipsImagesAndText()
{
    HV_QGraphicsScene scene;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    auto *image = new HV_ImageItem(picture, QString(), QTransform());
    auto *path = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(scene, {image, path});
    scene.undoStack()->clear();
    scene.selectItem(image, 1);
    scene.selectItem(path, 1);
    QCOMPARE(scene.selectionCache().size(), 2);

    // The image is left out, and the one path that remains is not enough for a group. The call
    // returns 0 and must leave the stack, the parent and the selection as they were.
    QCOMPARE(scene.groupSelection(), 0);
    QCOMPARE(scene.undoStack()->count(), 0);
    QVERIFY(!path->parentItem());
    QCOMPARE(scene.selectionCache().size(), 2);
}

void TestSceneEdit::groupNeedsTwoVectorItems()
{
    HV_QGraphicsScene scene;
    auto *first = makeRectItem(QRectF(0, 0, 10, 10));
    auto *second = makeRectItem(QRectF(20, 0, 10, 10));
    auto *text = new HV_TextItem(QPointF(50, 50));
    text->setHtml(QStringLiteral("Label"));
    addToScene(scene, {first, text, second});
    scene.undoStack()->clear();
    // Clicked in a different order from the one in which the items were added, so that the two
    // orders can be told apart in the group.
    scene.selectItem(second, 1);
    scene.selectItem(text, 1);
    scene.selectItem(first, 1);
    QCOMPARE(scene.selectionCache().size(), 3);

    // Counts the grouped items only: the text is skipped and also loses its selection, since the
    // group alone is selected afterwards.
    QCOMPARE(scene.groupSelection(), 2);

    QGraphicsItem *group = first->parentItem();
    QVERIFY(group);
    QCOMPARE(group->type(), int(HV_GroupItem::Type));
    QCOMPARE(second->parentItem(), group);
    // Members keep the click order.
    QCOMPARE(group->childItems(), (QList<QGraphicsItem *>{second, first}));
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{group});
    QVERIFY(!text->isSelected());
    // Members are made unselectable, so that a click on one of them goes to the group.
    QVERIFY(!(first->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(topUndoText(scene), QStringLiteral("Group"));

    scene.undoStack()->undo();
    QVERIFY(!first->parentItem());
    // Undo takes the group out of the scene but keeps the object. Redo uses the same group again,
    // which is why the pointer stays valid for the checks below.
    QVERIFY(!group->scene());
    QCOMPARE(scene.selectionCache().size(), 2);
    scene.undoStack()->redo();
    QCOMPARE(first->parentItem(), group);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{group});
}

void TestSceneEdit::breakApartSplitsContours()
{
    HV_QGraphicsScene scene;
    auto *source = new CountedPathItem(twoSquares());
    source->paletteIndex = 3;
    // Changes several fields of the record, nested ones included, so that the comparison further
    // down would notice a piece that got only the name or the defaults.
    PlotProperties wood = *source->plotProperties();
    wood.name = QStringLiteral("Birch 3 mm");
    wood.outline.cutSpeed = 12.5;
    wood.outline.maxPower = 71;
    source->setPlotProperties(wood);
    source->setPos(4, 6);
    source->setTransform(QTransform::fromScale(2, 1));
    source->setZValue(3);
    addToScene(scene, {source});
    scene.undoStack()->clear();
    scene.selectItem(source, 1);
    // The counter is shared by all CountedPathItem objects, so the check at the end compares with
    // this value and not with zero.
    const int destroyedBefore = CountedPathItem::destroyed;

    QCOMPARE(scene.breakApartSelection(), 2);

    QVERIFY(!source->scene());
    QCOMPARE(scene.undoStack()->count(), 1);
    QCOMPARE(topUndoText(scene), QStringLiteral("Break Apart"));
    const QList<QGraphicsItem *> pieces = scene.selectionCache();
    QCOMPARE(pieces.size(), 2);
    QList<QRectF> bounds;
    for (QGraphicsItem *piece : pieces) {
        QCOMPARE(piece->type(), int(HV_PathItem::Type));
        const HV_PlotObject *object = plotObjectOf(piece);
        QCOMPARE(object->paletteIndex, 3);
        QCOMPARE(object->plotProperties()->name, wood.name);
        QVERIFY(*object->plotProperties() == wood);
        QCOMPARE(piece->zValue(), 3.0);
        bounds.append(scene.itemSceneBounds(piece));
    }
    // Sorted from left to right so that the check does not depend on the order of the pieces.
    std::sort(bounds.begin(), bounds.end(), [](const QRectF &a, const QRectF &b) { return a.x() < b.x(); });
    // Scaling by 2 in x and then moving by (4, 6) turns the square at x 0 to 10 into 4 to 24 and
    // the one at 20 to 30 into 44 to 64. The height stays at 10.
    QCOMPARE(bounds, (QList<QRectF>{QRectF(4, 6, 20, 10), QRectF(44, 6, 20, 10)}));
    QCOMPARE(layerOrder(scene), QList<int>{3});

    scene.undoStack()->undo();
    QCOMPARE(source->scene(), &scene);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{source});
    for (QGraphicsItem *piece : pieces)
        QVERIFY(!piece->scene());
    // The layer index has to follow undo and redo: one item while the source is back, two while
    // the pieces are in the scene.
    QCOMPARE(scene.itemsOnLayer(3).size(), 1);

    scene.undoStack()->redo();
    QVERIFY(!source->scene());
    QCOMPARE(scene.itemsOnLayer(3).size(), 2);
    // The source now belongs to the stack, which frees it exactly once.
    scene.undoStack()->clear();
    QCOMPARE(CountedPathItem::destroyed, destroyedBefore + 1);
}

void TestSceneEdit::breakApartOfDrawingGivesPaths()
{
    HV_QGraphicsScene scene;
    auto *drawing = new HV_DrawingItem(HV_DrawingItem::Pen, QPointF());
    drawing->setFreehandPath(twoSquares());
    addToScene(scene, {drawing});
    scene.selectItem(drawing, 1);

    // A drawing item can be split like a path, but the pieces are plain path items rather than new
    // drawings.
    QCOMPARE(scene.splitSelectedPaths(), 2);
    for (QGraphicsItem *piece : scene.selectionCache())
        QCOMPARE(piece->type(), int(HV_PathItem::Type));
}

void TestSceneEdit::singleContourIsNotSplit()
{
    ThreeRects f;
    f.selectInOrder({0, 1});
    // Two items are selected, but neither has more than one contour. Splitting counts contours
    // within an item, so this returns 0, pushes nothing and keeps the selection.
    QCOMPARE(f.scene.breakApartSelection(), 0);
    QCOMPARE(f.scene.undoStack()->count(), 0);
    QCOMPARE(f.scene.selectionCache().size(), 2);
}

INKVANE_TEST_MAIN(TestSceneEdit)
#include "tst_sceneedit.moc"
