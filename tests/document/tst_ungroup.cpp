/*
 * Exercises ungrouping and breaking apart on an HV_QGraphicsScene, and how both behave on its undo
 * stack. Each test builds its own scene: members are added first, makeGroup() puts them in a
 * group, the group goes through addToScene(), and it is then selected, because both operations act
 * on the selection. After the call the tests compare parents, z values, the selection cache and
 * the returned count, and several go on to undo and redo. Tests that count undo steps clear the
 * stack after set-up, so that only the operation itself is counted.
 */
#include "common/TestMain.h"
#include "SceneTestItems.h"

#include <QUndoStack>

class TestUngroup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test does not run a slot ending in _data as a test; it calls it to fill the table for the
    // slot of the same name, which then runs once per row.
    void membersStackFromLargestUp_data();
    void membersStackFromLargestUp();
    void undoRestoresTheGroup();
    void twoGroupsInOneStep();
    void ungroupReleasesOneLevel();
    void breakApartDissolvesNestingAndSplits();
    void breakApartWithoutGroupAddsNoMacroLevel();
    void deeplyNestedGroupsNeedASecondBreakApart();
};

namespace {

QPainterPath circlePath(const QPointF &centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Two closed contours with a gap of 10 between them, so a break apart yields two pieces. With x =
// 0 they span 0 to 10 and 20 to 30.
QPainterPath twoSquares(double x)
{
    QPainterPath path;
    path.addRect(QRectF(x, 0, 10, 10));
    path.addRect(QRectF(x + 20, 0, 10, 10));
    return path;
}

// The members must already be in the scene, as they are at every call here. For nested groups,
// build the inner one first and pass it as a member of the outer. The scene owns the returned
// group.
HV_GroupItem *makeGroup(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &members)
{
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers(members);
    return group;
}

// A group at z 5, moved, holding a large rectangle at z 0 and a small
// circle at z 1.
struct RectAndCircle
{
    // Declared first, so it exists before the items are added to it; the raw pointers below own
    // nothing.
    HV_QGraphicsScene scene;
    HV_PathItem *rect = makeRectItem(QRectF(0, 0, 40, 30));
    HV_PathItem *circle = new HV_PathItem(circlePath(QPointF(10, 10), 3));
    HV_GroupItem *group = nullptr;

    RectAndCircle()
    {
        rect->setZValue(0);
        circle->setZValue(1);
        scene.addItem(rect);
        scene.addItem(circle);
        group = makeGroup(scene, {rect, circle});
        group->setZValue(5);
        group->setPos(7, 9);
        addToScene(scene, {group});
        // Drops whatever the set-up pushed, so a later count() of 1 stands for the ungroup alone.
        scene.undoStack()->clear();
        scene.selectItem(group, 1);
    }
};

QString topUndoText(const HV_QGraphicsScene &scene)
{
    const QUndoStack *stack = scene.undoStack();
    // index() is the position of the next command to redo, so the last one done sits at index() -
    // 1. At index 0 nothing is done and there is no such command.
    return stack->index() > 0 ? stack->text(stack->index() - 1) : QString();
}

const QUndoCommand *topCommand(const HV_QGraphicsScene &scene)
{
    const QUndoStack *stack = scene.undoStack();
    return stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr;
}

int countTopLevelGroups(const HV_QGraphicsScene &scene)
{
    int count = 0;
    for (const QGraphicsItem *item : scene.topLevelItems())
        count += item->type() == HV_GroupItem::Type;
    return count;
}

} // namespace

void TestUngroup::membersStackFromLargestUp_data()
{
    // Member sizes (side of a square) and z values inside the group, and the
    // z values they end with after an ungroup of the group at z 5.
    QTest::addColumn<QList<double>>("sides");
    // The column names and types must match the QFETCH lines in the test exactly, or the fetch
    // fails at run time.
    QTest::addColumn<QList<double>>("zInside");
    QTest::addColumn<QList<double>>("zAfter");
    QTest::newRow("large low, small high") << QList<double>{20, 5} << QList<double>{0, 1}
                                           << QList<double>{5, 5.001};
    // Areas are 25 and 400, so the second square takes the group's z of 5 and the first goes above
    // it at 5.001, although it was the lower one inside the group.
    QTest::newRow("area outranks z") << QList<double>{5, 20} << QList<double>{0, 1} << QList<double>{5.001, 5};
    // The 900 area takes 5. The two areas of 64 tie, so their old z decides: the one at 1 gets
    // 5.001, the one at 2 gets 5.002.
    QTest::newRow("equal areas keep their z order")
        << QList<double>{8, 8, 30} << QList<double>{2, 1, 3} << QList<double>{5.002, 5.001, 5};
}

void TestUngroup::membersStackFromLargestUp()
{
    QFETCH(QList<double>, sides);
    QFETCH(QList<double>, zInside);
    QFETCH(QList<double>, zAfter);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> members;
    for (int i = 0; i < sides.size(); ++i) {
        auto *member = makeRectItem(QRectF(i * 40, 0, sides[i], sides[i]));
        member->setZValue(zInside[i]);
        scene.addItem(member);
        members.append(member);
    }
    HV_GroupItem *group = makeGroup(scene, members);
    group->setZValue(5);
    addToScene(scene, {group});
    scene.selectItem(group, 1);

    QCOMPARE(scene.ungroupSelection(), members.size());

    for (int i = 0; i < members.size(); ++i) {
        QVERIFY(!members[i]->parentItem());
        QVERIFY(members[i]->isSelected());
        QCOMPARE(members[i]->zValue(), zAfter[i]);
    }
    QCOMPARE(scene.selectionCache().size(), members.size());
}

void TestUngroup::undoRestoresTheGroup()
{
    RectAndCircle f;
    // Taken while the group still sits at (7, 9); if that offset were lost on release or on undo,
    // the bounds compared below would differ.
    const QRectF rectOnCanvas = f.scene.itemSceneBounds(f.rect);
    const QRectF circleOnCanvas = f.scene.itemSceneBounds(f.circle);

    QCOMPARE(f.scene.ungroupSelection(), 2);

    QCOMPARE(f.rect->zValue(), 5.0);
    QCOMPARE(f.circle->zValue(), 5.001);
    // The group has left the scene but is still read through its pointer, and undo brings back the
    // same object, so it must outlive its removal.
    QVERIFY(!f.group->scene());
    QCOMPARE(f.scene.itemSceneBounds(f.rect), rectOnCanvas);
    QCOMPARE(f.scene.itemSceneBounds(f.circle), circleOnCanvas);
    QCOMPARE(f.scene.selectionCache().size(), 2);
    // Members are selectable only once released; the undo below has to take the flag away again.
    QVERIFY(f.rect->flags() & QGraphicsItem::ItemIsSelectable);
    QCOMPARE(f.scene.undoStack()->count(), 1);
    QCOMPARE(topUndoText(f.scene), QStringLiteral("Ungroup"));

    f.scene.undoStack()->undo();
    QCOMPARE(f.group->scene(), &f.scene);
    QCOMPARE(f.rect->parentItem(), f.group);
    QCOMPARE(f.circle->parentItem(), f.group);
    QCOMPARE(f.rect->zValue(), 0.0);
    QCOMPARE(f.circle->zValue(), 1.0);
    QCOMPARE(f.scene.selectionCache(), QList<QGraphicsItem *>{f.group});
    QVERIFY(!(f.rect->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(f.scene.itemSceneBounds(f.circle), circleOnCanvas);

    f.scene.undoStack()->redo();
    QVERIFY(!f.group->scene());
    QCOMPARE(f.circle->zValue(), 5.001);
}

void TestUngroup::twoGroupsInOneStep()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(makeRectItem(QRectF(i * 20, 0, 10, 10)));
        scene.addItem(paths.last());
    }
    HV_GroupItem *left = makeGroup(scene, {paths[0], paths[1]});
    HV_GroupItem *right = makeGroup(scene, {paths[2], paths[3]});
    addToScene(scene, {left, right});
    scene.undoStack()->clear();
    scene.selectItem(left, 1);
    scene.selectItem(right, 1);

    QCOMPARE(scene.ungroupSelection(), 4);

    QCOMPARE(scene.undoStack()->count(), 1);
    // One child command per ungrouped group, under a single step.
    QCOMPARE(topCommand(scene)->childCount(), 2);
    QCOMPARE(scene.selectionCache().size(), 4);
    QCOMPARE(countTopLevelGroups(scene), 0);

    scene.undoStack()->undo();
    QCOMPARE(countTopLevelGroups(scene), 2);
    QCOMPARE(paths[0]->parentItem(), left);
    QCOMPARE(paths[3]->parentItem(), right);
    // Each regrouping selects its group alone; the one undone last stays selected.
    QCOMPARE(scene.selectionCache().size(), 1);
    // Either group is accepted, so the test does not depend on the order in which the groups are
    // processed.
    QVERIFY(scene.selectionCache().first() == left || scene.selectionCache().first() == right);

    // Nothing selected that is a group: nothing to do, no step.
    scene.undoStack()->redo();
    // After the redo the selection is four plain paths. The stack is also at its end, so a wrongly
    // pushed step would raise the count to 2.
    QCOMPARE(scene.ungroupSelection(), 0);
    QCOMPARE(scene.undoStack()->count(), 1);
}

void TestUngroup::ungroupReleasesOneLevel()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 10, 10));
    auto *b = makeRectItem(QRectF(20, 0, 10, 10));
    auto *c = makeRectItem(QRectF(40, 0, 10, 10));
    scene.addItem(a);
    scene.addItem(b);
    scene.addItem(c);
    HV_GroupItem *inner = makeGroup(scene, {a, b});
    HV_GroupItem *outer = makeGroup(scene, {inner, c});
    addToScene(scene, {outer});
    scene.selectItem(outer, 1);

    // Counts the direct members, inner and c; a and b stay inside inner.
    QCOMPARE(scene.ungroupSelection(), 2);

    QVERIFY(!inner->parentItem());
    QVERIFY(inner->isSelected());
    QVERIFY(!c->parentItem());
    QCOMPARE(a->parentItem(), inner);
    QVERIFY(scene.selectionHasGroup());
}

void TestUngroup::breakApartDissolvesNestingAndSplits()
{
    HV_QGraphicsScene scene;
    auto *twoContours = new HV_PathItem(twoSquares(0));
    twoContours->paletteIndex = 2;
    auto *square = makeRectItem(QRectF(0, 30, 10, 10), 2);
    auto *loose = new HV_PathItem(twoSquares(100));
    loose->paletteIndex = 4;
    scene.addItem(twoContours);
    scene.addItem(square);
    HV_GroupItem *inner = makeGroup(scene, {twoContours});
    HV_GroupItem *outer = makeGroup(scene, {inner, square});
    // The offset makes the bounds check below cover pieces that come out of a moved, nested group.
    outer->setPos(5, 5);
    addToScene(scene, {outer, loose});
    scene.undoStack()->clear();
    scene.selectItem(outer, 1);
    scene.selectItem(loose, 1);
    const QRectF bounds = scene.selectionBounds();
    const QRectF outerBounds = scene.itemSceneBounds(outer);

    // Four pieces from the two-contour paths, the plain square left as it is.
    QCOMPARE(scene.breakApartSelection(), 4);

    QCOMPARE(scene.undoStack()->count(), 1);
    QCOMPARE(topUndoText(scene), QStringLiteral("Break Apart"));
    QCOMPARE(countTopLevelGroups(scene), 0);
    QVERIFY(!twoContours->scene());
    QVERIFY(!loose->scene());
    QCOMPARE(square->parentItem(), nullptr);
    const QList<QGraphicsItem *> selection = scene.selectionCache();
    // Two pieces from twoContours, two from loose, and square itself.
    QCOMPARE(selection.size(), 5);
    QCOMPARE(scene.selectionBounds(), bounds);
    QCOMPARE(scene.itemsOnLayer(4).size(), 2);
    // The pieces keep the palette index of their source: two from twoContours plus square make
    // three here, and the two from loose make up layer 4.
    QCOMPARE(scene.itemsOnLayer(2).size(), 3);

    scene.undoStack()->undo();
    QCOMPARE(outer->scene(), &scene);
    QCOMPARE(inner->parentItem(), outer);
    QCOMPARE(twoContours->parentItem(), inner);
    QCOMPARE(loose->scene(), &scene);
    QVERIFY(scene.selectionCache().contains(outer));
    QCOMPARE(scene.itemSceneBounds(outer), outerBounds);

    scene.undoStack()->redo();
    QCOMPARE(scene.selectionCache().size(), 5);
    QCOMPARE(countTopLevelGroups(scene), 0);
}

void TestUngroup::breakApartWithoutGroupAddsNoMacroLevel()
{
    HV_QGraphicsScene scene;
    auto *path = new HV_PathItem(twoSquares(0));
    addToScene(scene, {path});
    scene.undoStack()->clear();
    scene.selectItem(path, 1);

    QCOMPARE(scene.breakApartSelection(), 2);

    // The split's own macro: the added pieces and the removed source.
    const QUndoCommand *step = topCommand(scene);
    QCOMPARE(step->text(), QStringLiteral("Break Apart"));
    // An extra macro around the split would show up as a child that has children of its own.
    QCOMPARE(step->childCount(), 2);
    QCOMPARE(step->child(0)->childCount(), 0);
    QCOMPARE(step->child(1)->childCount(), 0);
}

void TestUngroup::deeplyNestedGroupsNeedASecondBreakApart()
{
    HV_QGraphicsScene scene;
    QGraphicsItem *innermost = makeRectItem(QRectF(0, 0, 10, 10));
    scene.addItem(innermost);
    QGraphicsItem *top = innermost;
    for (int level = 0; level < 34; ++level)
        top = makeGroup(scene, {top});
    addToScene(scene, {top});
    scene.undoStack()->clear();
    scene.selectItem(top, 1);

    // No path to split: the count of what is selected.
    QCOMPARE(scene.breakApartSelection(), 1);
    QCOMPARE(scene.undoStack()->count(), 1);
    QVERIFY(scene.selectionHasGroup());
    // Two groups are still around the rectangle, so the first call dissolved 32 of the 34 levels.
    // The chain relies on both parents being there, since a fully released item would make it
    // dereference null.
    QCOMPARE(innermost->parentItem()->parentItem()->parentItem(), nullptr);

    scene.breakApartSelection();
    QVERIFY(!innermost->parentItem());
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{innermost});
    // Each call is its own undo step, which is why two undos are needed to get the outermost group
    // back.
    QCOMPARE(scene.undoStack()->count(), 2);

    scene.undoStack()->undo();
    scene.undoStack()->undo();
    QVERIFY(!top->parentItem());
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{top});
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
INKVANE_TEST_MAIN(TestUngroup)
#include "tst_ungroup.moc"
