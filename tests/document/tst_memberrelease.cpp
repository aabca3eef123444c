/*
 * Checks that taking members out of a group, and putting them back by undo, changes neither where
 * they appear nor the order in which they are drawn. Most of the tests that need a large group
 * build the same fixture, record the scene placement of its items and the drawing order, then run
 * an edit followed by undo and redo. After each step they compare the scene with those records.
 * The last tests cover grouping itself and the busy cursor, which appears once an edit involves
 * enough members.
 */
#include "document/DeleteCutLayerCommand.h"
#include "document/DeleteItemsCommand.h"

#include "common/TestMain.h"
#include "SceneTestItems.h"

#include <QGraphicsRotation>
#include <QHash>
#include <QUndoStack>
#include <QVector3D>

#include <cmath>

// Members that leave a large group (Ungroup, Break Apart, deleting their
// layer) keep their place on the canvas and their stacking order, through
// undo and redo.
class TestMemberRelease : public QObject
{
    Q_OBJECT

private slots:
    void ungroupUndoAndRedoKeepEveryMemberInPlace();
    void breakApartReleasesTheNestedGroupInPlace();
    void deletedLayerComesBackIntoItsGroupInOrder();
    void deletedMembersComeBackInOrder();
    void groupOfEverythingKeepsTheStackingOrder();
    void longGroupEditsShowTheBusyCursor_data();
    void longGroupEditsShowTheBusyCursor();
};

namespace {

struct Placement
{
    // Bounds alone would miss some changes: a rectangle turned by 180 degrees about its centre
    // keeps the same bounds, but its transform differs.
    QTransform sceneTransform;
    QRectF sceneBounds;
};

// Moving an item to another parent multiplies and inverts matrices, which leaves small rounding
// errors, so exact equality would be too strict.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9;
}

bool samePlacement(const Placement &a, const Placement &b)
{
    const QTransform &s = a.sceneTransform;
    const QTransform &t = b.sceneTransform;
    return near(s.m11(), t.m11()) && near(s.m12(), t.m12()) && near(s.m13(), t.m13()) && near(s.m21(), t.m21())
        && near(s.m22(), t.m22()) && near(s.m23(), t.m23()) && near(s.m31(), t.m31()) && near(s.m32(), t.m32())
        && near(s.m33(), t.m33()) && near(a.sceneBounds.x(), b.sceneBounds.x())
        && near(a.sceneBounds.y(), b.sceneBounds.y()) && near(a.sceneBounds.width(), b.sceneBounds.width())
        && near(a.sceneBounds.height(), b.sceneBounds.height());
}

// The paths as the scene paints them, bottom first: Qt's own order.
QList<QGraphicsItem *> drawnPaths(const QGraphicsScene &scene)
{
    QList<QGraphicsItem *> paths;
    // The search area runs from -100,000 to 100,000 on both axes, so items beyond that would be
    // missing from the result. Ascending order puts the bottom item first.
    const QList<QGraphicsItem *> drawn =
        scene.items(QRectF(-1e5, -1e5, 2e5, 2e5), Qt::IntersectsItemBoundingRect, Qt::AscendingOrder);
    for (QGraphicsItem *item : drawn) {
        // Groups are left out, so the list can stay equal before and after a group is dissolved.
        if (item->type() == HV_PathItem::Type)
            paths.append(item);
    }
    return paths;
}

double localArea(const QGraphicsItem *item)
{
    const QRectF r = item->boundingRect();
    return r.width() * r.height();
}

// A moved, rotated and scaled group at z 3 of 1,999 paths of equal size on
// layers 3 and 5 (every even one on 3), some with their own rotation, scale,
// transform origin, transform or an extra transformation, most at z 0 and
// some at z 1, and on top a rotated group of ten tiny paths. Equal areas and
// a smallest group on top make the stacking order one that Ungroup keeps.
struct TransformedGroup
{
    static constexpr int pathCount = 1999;
    static constexpr double groupZ = 3;

    HV_QGraphicsScene scene;
    // Parent of the extra rotations, which are deleted along with it.
    QObject transforms;
    HV_GroupItem *group = new HV_GroupItem;
    HV_GroupItem *nested = new HV_GroupItem;
    QList<QGraphicsItem *> paths;
    QList<QGraphicsItem *> nestedPaths;

    TransformedGroup()
    {
        QList<QGraphicsItem *> members;
        // Lays the paths out in 50 columns with steps of 6 by 5; the last one, 1998, is in column
        // 48 of row 39.
        for (int i = 0; i < pathCount; ++i) {
            const double x = (i % 50) * 6.0;
            const double y = (i / 50) * 5.0;
            auto *path = makeRectItem(QRectF(x, y, 4, 3), i % 2 ? 5 : 3);
            path->setPos(i % 3, i % 4);
            // The divisors 7, 11, 13 and 17 overlap, so some paths combine several kinds of
            // transform. Path 0 has all of them; path 77 is rotated by 15 + 17 = 32 degrees and
            // also scaled by 1.25.
            if (i % 7 == 0) {
                path->setTransformOriginPoint(x + 2, y + 1.5);
                path->setRotation(15 + i % 30);
            }
            if (i % 11 == 0)
                path->setScale(1.25);
            if (i % 13 == 0)
                path->setTransform(QTransform().shear(0.1, 0.05));
            if (i % 17 == 0) {
                auto *turn = new QGraphicsRotation(&transforms);
                turn->setOrigin(QVector3D(float(x), float(y), 0));
                turn->setAngle(-8);
                path->setTransformations({turn});
            }
            // Raises 200 paths, all with odd numbers and so all on layer 5. The paths of layer 3
            // therefore all share z 0, and only their order among siblings tells them apart.
            path->setZValue(i % 10 == 3 ? 1 : 0);
            scene.addItem(path);
            paths.append(path);
            members.append(path);
        }
        for (int j = 0; j < 10; ++j) {
            auto *tiny = makeRectItem(QRectF(0.25 * j, 0.125 * j, 0.25, 0.25), 5);
            scene.addItem(tiny);
            nestedPaths.append(tiny);
        }
        scene.addItem(nested);
        nested->addMembers(nestedPaths);
        nested->setPos(310, 205);
        nested->setRotation(20);
        // Above the z values 0 and 1 of the paths, so the nested group is the topmost member.
        nested->setZValue(2);
        members.append(nested);

        scene.addItem(group);
        group->addMembers(members);
        group->setPos(40, 25);
        // Set after the members have joined, so it carries them along. The uneven scale shears
        // members that are themselves rotated, which position, rotation and scale alone cannot
        // express; a released member needs a full matrix to stay in place.
        group->setTransform(QTransform().rotate(12).scale(1.4, 0.7));
        group->setZValue(groupZ);
        addToScene(scene, {group});
        // Building the fixture may leave undo steps behind. With the stack emptied, the tests can
        // expect exactly one step after one edit.
        scene.undoStack()->clear();
        // The edits work on the selection, so the group has to be selected first.
        scene.selectItem(group, 1);
    }

    QList<QGraphicsItem *> leaves() const { return paths + nestedPaths; }

    QHash<QGraphicsItem *, Placement> placements() const
    {
        QHash<QGraphicsItem *, Placement> result;
        // The nested group is recorded along with its paths, because an ungroup releases it as a
        // member of its own.
        for (QGraphicsItem *item : leaves() + QList<QGraphicsItem *>{nested})
            result.insert(item, {item->sceneTransform(), item->sceneBoundingRect()});
        return result;
    }
};

// The items whose place on the canvas differs from the recorded one.
QStringList movedItems(const QHash<QGraphicsItem *, Placement> &before)
{
    QStringList moved;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QGraphicsItem *item = it.key();
        // Items that are out of the scene are skipped, so a test that removes or restores items
        // has to check their presence separately. The pointers are still used here, which means
        // that removed items must stay alive.
        if (item->scene() && !samePlacement({item->sceneTransform(), item->sceneBoundingRect()}, it.value()))
            moved << QStringLiteral("%1 at %2").arg(item->type()).arg(item->sceneBoundingRect().x());
    }
    return moved;
}

// What an ungroup of the fixture leaves: the members top-level at z 3,
// 3.001, ... in the order they stacked in the group, all of them selected.
void verifyUngrouped(const TransformedGroup &f, const QList<QGraphicsItem *> &stacked)
{
    // A failed check returns only from this helper. The test is marked as failed, but its caller
    // goes on.
    QVERIFY(!f.group->scene());
    QCOMPARE(f.scene.selectionCache().size(), stacked.size());
    for (int i = 0; i < stacked.size(); ++i) {
        QGraphicsItem *member = stacked[i];
        QCOMPARE(member->parentItem(), nullptr);
        // The step of 0.001 turns the old sibling order into distinct z values: with 2000 members
        // the first gets 3 and the last 4.999.
        QCOMPARE(member->zValue(), TransformedGroup::groupZ + 0.001 * i);
        QVERIFY(member->isSelected());
        // Top-level items can be selected one by one; inside a group the flag is cleared, as
        // verifyRegrouped expects.
        QVERIFY(member->flags() & QGraphicsItem::ItemIsSelectable);
    }
}

void verifyRegrouped(const TransformedGroup &f, const QList<QGraphicsItem *> &stacked,
                     const QList<double> &zInside)
{
    QCOMPARE(f.group->scene(), &f.scene);
    QCOMPARE(f.scene.selectionCache(), QList<QGraphicsItem *>{f.group});
    // Qt returns children in stacking order, so this also covers the order of members with equal
    // z, which the z values checked below cannot show.
    QCOMPARE(f.group->childItems(), stacked);
    for (int i = 0; i < stacked.size(); ++i) {
        QCOMPARE(stacked[i]->zValue(), zInside[i]);
        QVERIFY(!(stacked[i]->flags() & QGraphicsItem::ItemIsSelectable));
    }
}

QList<double> zValuesOf(const QList<QGraphicsItem *> &items)
{
    QList<double> values;
    for (const QGraphicsItem *item : items)
        values.append(item->zValue());
    return values;
}

} // namespace

void TestMemberRelease::ungroupUndoAndRedoKeepEveryMemberInPlace()
{
    TransformedGroup f;
    // The fixture relies on this for a stable order. The tiny rectangles span 2.5 by 1.375, well
    // below the 4 by 3 of a single path.
    QVERIFY(localArea(f.nested) < localArea(f.paths.first()));
    const QHash<QGraphicsItem *, Placement> before = f.placements();
    const QList<QGraphicsItem *> drawn = drawnPaths(f.scene);
    // Taken before the edit, because the group loses its children when it is dissolved.
    const QList<QGraphicsItem *> stacked = f.group->childItems();
    const QList<double> zInside = zValuesOf(stacked);
    QCOMPARE(stacked.size(), TransformedGroup::pathCount + 1);
    QCOMPARE(stacked.last(), f.nested);

    // The nested group counts as one member, so the result is 1999 + 1 = 2000.
    QCOMPARE(f.scene.ungroupSelection(), stacked.size());
    verifyUngrouped(f, stacked);
    QCOMPARE(movedItems(before), QStringList());
    QCOMPARE(drawnPaths(f.scene), drawn);
    // However many members are released, the whole edit is a single undo step.
    QCOMPARE(f.scene.undoStack()->count(), 1);
    QCOMPARE(f.scene.undoStack()->text(0), QStringLiteral("Ungroup"));

    f.scene.undoStack()->undo();
    verifyRegrouped(f, stacked, zInside);
    QCOMPARE(movedItems(before), QStringList());
    QCOMPARE(drawnPaths(f.scene), drawn);

    f.scene.undoStack()->redo();
    verifyUngrouped(f, stacked);
    QCOMPARE(movedItems(before), QStringList());
    QCOMPARE(drawnPaths(f.scene), drawn);
}

void TestMemberRelease::breakApartReleasesTheNestedGroupInPlace()
{
    TransformedGroup f;
    const QHash<QGraphicsItem *, Placement> before = f.placements();
    const QList<QGraphicsItem *> drawn = drawnPaths(f.scene);
    const QList<QGraphicsItem *> stacked = f.group->childItems();
    const QList<double> zInside = zValuesOf(stacked);

    // Single contours: nothing to split, the count of what is selected.
    const int leafCount = f.leaves().size();
    // Unlike an ungroup, this also opens the nested group, so the count is 1999 + 10 = 2009 paths.
    QCOMPARE(f.scene.breakApartSelection(), leafCount);
    auto verifyBrokenApart = [&] {
        QVERIFY(!f.group->scene());
        // Both groups leave the scene. The placement check below skips the nested one for that
        // reason and covers the paths alone.
        QVERIFY(!f.nested->scene());
        QCOMPARE(f.scene.selectionCache().size(), leafCount);
        for (QGraphicsItem *leaf : f.leaves()) {
            QCOMPARE(leaf->parentItem(), nullptr);
            QVERIFY(leaf->isSelected());
        }
        QCOMPARE(movedItems(before), QStringList());
        QCOMPARE(drawnPaths(f.scene), drawn);
    };
    verifyBrokenApart();
    QCOMPARE(f.scene.undoStack()->count(), 1);
    QCOMPARE(f.scene.undoStack()->text(0), QStringLiteral("Break Apart"));

    f.scene.undoStack()->undo();
    verifyRegrouped(f, stacked, zInside);
    // Undo has to rebuild two levels: the ten tiny paths return to the nested group, which itself
    // returns to the outer one.
    QCOMPARE(f.nested->childItems(), f.nestedPaths);
    QCOMPARE(movedItems(before), QStringList());
    QCOMPARE(drawnPaths(f.scene), drawn);

    f.scene.undoStack()->redo();
    verifyBrokenApart();
}

void TestMemberRelease::deletedLayerComesBackIntoItsGroupInOrder()
{
    TransformedGroup f;
    const QHash<QGraphicsItem *, Placement> before = f.placements();
    const QList<QGraphicsItem *> drawn = drawnPaths(f.scene);
    const QList<QGraphicsItem *> stacked = f.group->childItems();
    QList<QGraphicsItem *> onLayer;
    QList<QGraphicsItem *> drawnLeft;
    for (QGraphicsItem *path : drawn)
        (plotObjectOf(path)->paletteIndex == 3 ? onLayer : drawnLeft).append(path);
    // Even numbers from 0 to 1998. The tiny paths are on layer 5, so none of them is counted.
    QCOMPARE(onLayer.size(), 1000);

    auto verifyDeleted = [&] {
        QVERIFY(!f.scene.cutLayer(3));
        for (QGraphicsItem *path : qAsConst(onLayer))
            QVERIFY(!path->scene());
        // Leaves 1000 children: the 999 paths with odd numbers and the nested group.
        QCOMPARE(f.group->childItems().size(), stacked.size() - onLayer.size());
        QCOMPARE(movedItems(before), QStringList());
        QCOMPARE(drawnPaths(f.scene), drawnLeft);
    };
    f.scene.undoStack()->push(new DeleteCutLayerCommand(&f.scene, 3, QStringLiteral("Delete Layer")));
    verifyDeleted();

    f.scene.undoStack()->undo();
    QVERIFY(f.scene.cutLayer(3));
    for (QGraphicsItem *path : qAsConst(onLayer)) {
        // The paths must return as members of the group and not as loose items at the right place,
        // so parent and flag are checked besides the placement.
        QCOMPARE(path->parentItem(), f.group);
        QVERIFY(!(path->flags() & QGraphicsItem::ItemIsSelectable));
    }
    // Taken from memory, the paths of equal z would go back in the order the
    // command happened to keep them: they go back where they were.
    QCOMPARE(f.group->childItems(), stacked);
    QCOMPARE(movedItems(before), QStringList());
    QCOMPARE(drawnPaths(f.scene), drawn);

    f.scene.undoStack()->redo();
    verifyDeleted();
}

void TestMemberRelease::deletedMembersComeBackInOrder()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> squares;
    for (int i = 0; i < 6; ++i) {
        // The squares all have the same z and overlap, being 10 wide at steps of 4, so a changed
        // order would be visible on the canvas.
        squares.append(makeRectItem(QRectF(i * 4, 0, 10, 10)));
        scene.addItem(squares.last());
    }
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers(squares);
    group->setRotation(30);
    addToScene(scene, {group});
    const QList<QGraphicsItem *> stacked = group->childItems();
    const QRectF second = squares[1]->sceneBoundingRect();

    // The items are named out of order and are not all neighbours. Undo has to put 1 between 0 and
    // 2, and both 3 and 4 between 2 and 5, whatever order the command was given.
    scene.undoStack()->push(
        new DeleteItemsCommand(&scene, {squares[3], squares[1], squares[4]}, QStringLiteral("Delete")));
    QCOMPARE(group->childItems(), (QList<QGraphicsItem *>{squares[0], squares[2], squares[5]}));

    scene.undoStack()->undo();
    QCOMPARE(group->childItems(), stacked);
    QCOMPARE(squares[1]->sceneBoundingRect(), second);
    // Undo also selects the members it brings back, even though they are inside a group.
    QVERIFY(squares[1]->isSelected());
    QVERIFY(squares[4]->isSelected());
}

void TestMemberRelease::groupOfEverythingKeepsTheStackingOrder()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> squares;
    for (int i = 0; i < 60; ++i)
        squares.append(makeRectItem(QRectF(i * 2, 0, 10, 10)));
    addToScene(scene, squares);
    const QList<QGraphicsItem *> drawn = drawnPaths(scene);
    // With equal z, Qt draws siblings in the order they were added, which gives a known starting
    // order.
    QCOMPARE(drawn, squares);

    // Selected together, they join the click order as they stack.
    QCOMPARE(scene.selectAll(), squares.size());
    QCOMPARE(scene.clickOrder(), squares);
    QCOMPARE(scene.groupSelection(), squares.size());
    QCOMPARE(drawnPaths(scene), drawn);
}

void TestMemberRelease::longGroupEditsShowTheBusyCursor_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("busy");
    // The rows sit right at the limit: one member fewer must not show the cursor, the exact number
    // must.
    const int busy = HV_QGraphicsScene::busyGroupEditMembers;
    QTest::newRow("ungroup just below") << busy - 1 << "ungroup" << false;
    QTest::newRow("ungroup") << busy << "ungroup" << true;
    QTest::newRow("undo of the ungroup") << busy << "undo" << true;
    QTest::newRow("group") << busy << "group" << true;
}

void TestMemberRelease::longGroupEditsShowTheBusyCursor()
{
    QFETCH(int, members);
    QFETCH(QString, edit);
    QFETCH(bool, busy);
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> paths;
    paths.reserve(members);
    for (int i = 0; i < members; ++i)
        paths.append(makeRectItem(QRectF((i % 200) * 3, (i / 200) * 3, 2, 2)));
    addToScene(scene, paths);
    scene.selectAll();
    if (edit != QLatin1String("group")) {
        // Every edit but "group" starts from an existing group. The undo row also dissolves it
        // here, so that the later undo has something to put back.
        QCOMPARE(scene.groupSelection(), members);
        if (edit == QLatin1String("undo"))
            QCOMPARE(scene.ungroupSelection(), members);
    }

    // Each edit publishes the new selection before it ends.
    int shapeDuringEdit = -2;
    // Connected after the preparation above, so only the edit under test writes the value. The
    // start value -2 means that the signal never came, and it matches neither expected result.
    connect(&scene, &HV_QGraphicsScene::selectionSummaryChanged, this, [&shapeDuringEdit] {
        const QCursor *cursor = QApplication::overrideCursor();
        // A null pointer means that no override cursor is set, recorded as -1 to keep it apart
        // from real cursor shapes.
        shapeDuringEdit = cursor ? int(cursor->shape()) : -1;
    });
    if (edit == QLatin1String("group"))
        QCOMPARE(scene.groupSelection(), members);
    else if (edit == QLatin1String("ungroup"))
        QCOMPARE(scene.ungroupSelection(), members);
    else
        scene.undoStack()->undo();
    QCOMPARE(shapeDuringEdit, busy ? int(Qt::BusyCursor) : -1);
    // The override cursor must be gone once the edit returns, or the application would go on
    // looking busy.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

INKVANE_TEST_MAIN(TestMemberRelease)
#include "tst_memberrelease.moc"
