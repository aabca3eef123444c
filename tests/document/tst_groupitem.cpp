/*
 * Exercises a group item that takes over part of the drawing of its members: outlines in batches
 * once there are enough of them, and fills of one colour joined into a common path. The drawing
 * tests add members, put the group in a scene, render it to an image, and only then read the
 * batching state and the pixels. Other tests cover what happens to a member's place when it
 * leaves, which member paths a group reports, and when its cached bounds are measured again. A
 * member belongs to the group as a child item, so the tests delete one themselves only after
 * taking it out.
 */
#include "common/TestMain.h"

#include "DocumentTestSupport.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

QPainterPath squarePath(double x, double y, double size)
{
    QPainterPath path;
    path.addRect(x, y, size, size);
    return path;
}

// Counts pixels that are not exactly opaque white, so a faint antialiased edge counts as much as a
// solid stroke. It tells that something was drawn, not how well.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255);
    }
    return count;
}

HV_PathItem *filledSquare(double x, double y, double size, const QColor &colour)
{
    // Bit 1 of renderFlags asks for a fill without an outline, which keeps pen width out of the
    // pixel checks. The caller owns the item until it is added to a group.
    auto *item = new HV_PathItem(squarePath(x, y, size));
    item->renderFlags = 1;
    item->applyAppearance(colour, 1);
    return item;
}

bool transformsNear(const QTransform &a, const QTransform &b)
{
    // Only the six affine terms are compared, with an absolute tolerance, since composing and
    // inverting rotations leaves rounding errors. Projective terms are ignored, as the transforms
    // used here have none.
    const double terms[] = {a.m11() - b.m11(), a.m12() - b.m12(), a.m21() - b.m21(),
                            a.m22() - b.m22(), a.dx() - b.dx(), a.dy() - b.dy()};
    for (double d : terms) {
        if (std::abs(d) > 1e-9)
            return false;
    }
    return true;
}

} // namespace

class TestGroupItem : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void outlineBatching_data();
    void outlineBatching();
    void batchingStopsBelowThreshold();
    void sameColourOverlapUnfilled();
    void coloursInOrderOfFirstAppearance();
    void nestedGroupDrawsNoComposite();
    void removeMembersKeepsScenePlace();
    void memberPathsByRenderFlags();
    void sceneBoundsCache();
    void visibleMembers();
    void selectionRefit();
};

void TestGroupItem::construction()
{
    HV_GroupItem group;
    // The value is QGraphicsItem::UserType (65536) plus 8. Code that tells items apart by type()
    // depends on it staying the same.
    QCOMPARE(group.type(), 65544);
    QCOMPARE(group.paletteIndex, -1);
    QCOMPARE(group.renderFlags, 2);
    QVERIFY(group.flags() & QGraphicsItem::ItemIsSelectable);
    QVERIFY(group.flags() & QGraphicsItem::ItemDoesntPropagateOpacityToChildren);
    // With child events handled by the group, a click on a member reaches the group instead.
    QVERIFY(group.handlesChildEvents());
    QVERIFY(!group.isRaster());
    QVERIFY(group.fillPath().isEmpty());

    auto *member = new HV_PathItem(squarePath(0, 0, 5));
    // The flag is set first so that the check below proves addMember() clears it. A member that
    // stayed movable or selectable could be dragged out of place within its group.
    member->setFlag(QGraphicsItem::ItemIsMovable, true);
    group.addMember(member);
    QCOMPARE(member->parentItem(), &group);
    QVERIFY(!(member->flags() & QGraphicsItem::ItemIsSelectable));
    QVERIFY(!(member->flags() & QGraphicsItem::ItemIsMovable));
    QCOMPARE(group.boundingRect(), member->boundingRect());
    QVERIFY(group.shape().contains(QPointF(2.5, 2.5)));
}

void TestGroupItem::outlineBatching_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("batched");
    // The two rows sit on either side of the limit: 1499 members still stroke themselves, 1500 are
    // stroked by the group.
    QTest::newRow("1499") << 1499 << false;
    QTest::newRow("1500") << 1500 << true;
}

void TestGroupItem::outlineBatching()
{
    QFETCH(int, members);
    QFETCH(bool, batched);
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < members; ++i) {
        QPainterPath line;
        // Lays out 48 short strokes to a row, 2 apart across and 3 apart down. Member 1499 falls
        // in column 11 of row 31 and starts at (24, 95), so no stroke hides another.
        const double x = 2 + (i % 48) * 2;
        const double y = 2 + (i / 48) * 3;
        line.moveTo(x, y);
        line.lineTo(x + 1, y + 1.5);
        auto *item = new HV_PathItem(line);
        item->applyAppearance(QColor(0, 0, 200), 2);
        items.append(item);
    }
    group->addMembers(items);
    scene.addItem(group);
    const QImage image = renderScene(scene);
    // Read after rendering, because the count describes what the last drawing did. It is either
    // the full number of members or 0 here, never a part.
    QCOMPARE(group->batchedMemberCount(), batched ? members : 0);
    auto *first = static_cast<HV_PathItem *>(items.first());
    QCOMPARE(first->isOutlineBatchedByGroup(), batched);
    // Qt does not call paint() for an item with ItemHasNoContents. That keeps a batched outline
    // from being stroked a second time, and spares a paint call per member.
    QCOMPARE(bool(first->flags() & QGraphicsItem::ItemHasNoContents), batched);
    // Whoever strokes them, the members' outlines are on the picture.
    const int inked = inkedPixels(image);
    QVERIFY2(inked > 1000, qPrintable(QString::number(inked)));
    // Member 0 starts at (2, 2). White has a blue of 255, so exactly 200 means the pixel is fully
    // covered by the pen colour and not just touched by an edge.
    QCOMPARE(image.pixelColor(2, 2).blue(), 200);
}

void TestGroupItem::batchingStopsBelowThreshold()
{
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    QList<QGraphicsItem *> items;
    // Starts exactly at the limit, so that taking away a single member is enough to cross it.
    for (int i = 0; i < 1500; ++i) {
        QPainterPath line;
        line.moveTo(i % 50, i / 50);
        line.lineTo(i % 50 + 0.5, i / 50);
        items.append(new HV_PathItem(line));
    }
    group->addMembers(items);
    scene.addItem(group);
    renderScene(scene);
    QCOMPARE(group->batchedMemberCount(), 1500);

    // Selecting the group redraws the batches in the selection style.
    group->setSelected(true);
    const QImage selected = renderScene(scene);
    QCOMPARE(group->batchedMemberCount(), 1500);
    QVERIFY(inkedPixels(selected) > 0);

    QGraphicsItem *last = items.takeLast();
    // The member must leave the group before it is deleted, so that the group no longer counts it.
    // It then belongs to the scene, and the item's destructor takes it out of there.
    group->removeMembers({last});
    delete last;
    renderScene(scene);
    QCOMPARE(group->batchedMemberCount(), 0);
    // Falling back must release every remaining member, not just reset the count. One still marked
    // as batched would be stroked by nobody.
    for (QGraphicsItem *item : qAsConst(items))
        QVERIFY(!static_cast<HV_PathItem *>(item)->isOutlineBatchedByGroup());
}

void TestGroupItem::sameColourOverlapUnfilled()
{
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    // The squares span 10 to 50 and 30 to 70 on both axes, so they share 30 to 50. The samples at
    // 20 and 60 lie in one square only, the sample at 40 in both.
    auto *a = filledSquare(10, 10, 40, QColor(200, 0, 0));
    auto *b = filledSquare(30, 30, 40, QColor(200, 0, 0));
    group->addMembers({a, b});
    scene.addItem(group);
    const QImage image = renderScene(scene);
    QVERIFY(a->fillDrawnElsewhere);
    QVERIFY(b->fillDrawnElsewhere);
    QCOMPARE(image.pixelColor(20, 20), QColor(200, 0, 0));
    QCOMPARE(image.pixelColor(60, 60), QColor(200, 0, 0));
    // Both squares are filled as one path by the odd-even rule: a point inside two outlines counts
    // as outside, so the overlap stays unpainted.
    QCOMPARE(image.pixelColor(40, 40), QColor(Qt::white));

    // Out of the group, each square fills itself again.
    group->removeMembers({a});
    // The mark is cleared by the removal itself, with no rendering in between. If it lingered, the
    // square would have no fill once outside the group.
    QVERIFY(!a->fillDrawnElsewhere);
}

void TestGroupItem::coloursInOrderOfFirstAppearance()
{
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    auto *red = filledSquare(10, 10, 40, QColor(200, 0, 0));
    auto *green = filledSquare(30, 30, 40, QColor(0, 200, 0));
    // This square spans 60 to 80 and meets green, which spans 30 to 70. The sample at 65 lies in
    // both and the one at 75 in red alone. Painting member by member would leave 65 red.
    auto *red2 = filledSquare(60, 60, 20, QColor(200, 0, 0));
    group->addMembers({red, green, red2});
    scene.addItem(group);
    const QImage image = renderScene(scene);
    // Green was first seen after red: it is painted over red, and over the
    // later red square as well.
    QCOMPARE(image.pixelColor(40, 40), QColor(0, 200, 0));
    QCOMPARE(image.pixelColor(65, 65), QColor(0, 200, 0));
    QCOMPARE(image.pixelColor(75, 75), QColor(200, 0, 0));
}

void TestGroupItem::nestedGroupDrawsNoComposite()
{
    QGraphicsScene scene;
    auto *outer = new HV_GroupItem;
    auto *inner = new HV_GroupItem;
    auto *a = filledSquare(10, 10, 40, QColor(0, 0, 200));
    auto *b = filledSquare(30, 30, 40, QColor(0, 0, 200));
    inner->addMember(a);
    outer->addMembers({inner, b});
    scene.addItem(outer);
    const QImage image = renderScene(scene);
    // The member sits two levels down, yet its fill is taken over too: the outermost group joins
    // the fills of nested members with its own.
    QVERIFY(a->fillDrawnElsewhere);
    // Had the inner group painted its member too, the overlap would be blue.
    QCOMPARE(image.pixelColor(40, 40), QColor(Qt::white));
    QCOMPARE(image.pixelColor(20, 20), QColor(0, 0, 200));
    QCOMPARE(image.pixelColor(60, 60), QColor(0, 0, 200));
}

void TestGroupItem::removeMembersKeepsScenePlace()
{
    QGraphicsScene scene;
    auto *outer = new HV_GroupItem;
    scene.addItem(outer);
    outer->setPos(7, -3);
    outer->setTransform(QTransform().rotate(15));
    auto *group = new HV_GroupItem(outer);
    group->setPos(20, 10);
    // An uneven scale under further rotations amounts to a shear, which position, angle and a
    // single scale factor cannot express. The member therefore has to take over the group's full
    // matrix to stay where it was.
    group->setTransform(QTransform().rotate(30).scale(1.5, 0.5));
    auto *member = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    member->setEndPoint(QPointF(10, 5));
    member->setPos(3, 4);
    member->setTransform(QTransform().shear(0.2, 0));
    // Position, transform matrix and rotation are separate properties in QGraphicsItem. Setting
    // all three shows that removal accounts for their combination, not just for one of them.
    member->setRotation(12);
    group->addMember(member);
    const QTransform before = member->sceneTransform();
    const QPainterPath shapeBefore = member->mapToScene(member->path());

    group->removeMembers({member});
    // The member moves up one level, to the parent of the group it left, and does not go straight
    // to the scene.
    QCOMPARE(member->parentItem(), outer);
    QVERIFY(transformsNear(member->sceneTransform(), before));
    // The transform alone would not reveal a change to the path itself, so the mapped points are
    // compared as well.
    const QPainterPath shapeAfter = member->mapToScene(member->path());
    for (int i = 0; i < shapeAfter.elementCount(); ++i) {
        QVERIFY(std::abs(shapeAfter.elementAt(i).x - shapeBefore.elementAt(i).x) < 1e-9);
        QVERIFY(std::abs(shapeAfter.elementAt(i).y - shapeBefore.elementAt(i).y) < 1e-9);
    }
    // The position is where the member's origin lay in the scene, expressed in the new parent's
    // coordinates. The rest of the placement must then sit in the matrix and rotation.
    QCOMPARE(member->pos(), outer->mapFromScene(before.map(QPointF(0, 0))));

    // A top-level group hands its members to the scene.
    auto *top = new HV_GroupItem;
    scene.addItem(top);
    auto *path = new HV_PathItem(squarePath(0, 0, 2));
    top->addMember(path);
    top->setPos(5, 5);
    group->removeMembers({path}); // not its member: ignored
    QCOMPARE(path->parentItem(), top);
    top->removeMembers({path});
    QVERIFY(!path->parentItem());
    QCOMPARE(path->scene(), &scene);
    QCOMPARE(path->scenePos(), QPointF(5, 5));
}

void TestGroupItem::memberPathsByRenderFlags()
{
    HV_GroupItem group;
    auto *fillOnly = new HV_PathItem(squarePath(0, 0, 5));
    fillOnly->renderFlags = 1;
    auto *outlineOnly = new HV_PathItem(squarePath(10, 0, 5));
    outlineOnly->renderFlags = 2;
    outlineOnly->setPos(0, 20);
    group.addMembers({fillOnly, outlineOnly});
    QCOMPARE(group.fillPath().boundingRect(), QRectF(0, 0, 5, 5));
    // The rectangle starts at (10, 0) in the member and the member sits at (0, 20), so the group
    // sees it at (10, 20). Paths are gathered in the group's coordinates, not the member's.
    QCOMPARE(group.outlinePath().boundingRect(), QRectF(10, 20, 5, 5));

    // Nested groups add their own members, mapped into the outer group.
    HV_GroupItem outer;
    auto *inner = new HV_GroupItem;
    auto *deep = new HV_PathItem(squarePath(0, 0, 1));
    // The flags are bits: 1 for fill, 2 for outline, so 3 contributes to both paths.
    deep->renderFlags = 3;
    inner->addMember(deep);
    inner->renderFlags = 3;
    inner->setPos(100, 0);
    outer.addMember(inner);
    QCOMPARE(outer.fillPath().boundingRect(), QRectF(100, 0, 1, 1));
    QCOMPARE(outer.outlinePath().boundingRect(), QRectF(100, 0, 1, 1));

    // A picture never adds to the outline, whatever its flags, and adds its
    // own (empty) fill path to the fill.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    auto *image = new HV_ImageItem(picture, QString(), QTransform());
    image->renderFlags = 3;
    outer.addMember(image);
    // Had the picture added its 8 by 8 rectangle, the bounds would have grown to (0, 0, 101, 8).
    QCOMPARE(outer.fillPath().boundingRect(), QRectF(100, 0, 1, 1));
    QCOMPARE(outer.outlinePath().boundingRect(), QRectF(100, 0, 1, 1));
}

void TestGroupItem::sceneBoundsCache()
{
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    group->addMembers({new HV_PathItem(squarePath(0, 0, 10)), new HV_PathItem(squarePath(20, 0, 10))});
    scene.addItem(group);
    int calls = 0;
    // The group leaves the measuring of a member to this callback, and counting its calls shows
    // whether the cache was used. The cast holds because the group contains path items only.
    auto bounds = [&calls](QGraphicsItem *item) {
        ++calls;
        return item->mapRectToScene(static_cast<HV_PathItem *>(item)->path().boundingRect());
    };
    QCOMPARE(group->groupSceneBounds(bounds), QRectF(0, 0, 30, 10));
    QCOMPARE(calls, 2);
    group->moveBy(5, 7);
    // A plain move shifts the cached rectangle by (5, 7) without asking the members again, so the
    // count stays at 2.
    QCOMPARE(group->groupSceneBounds(bounds), QRectF(5, 7, 30, 10));
    QCOMPARE(calls, 2);
    group->invalidateSceneBounds();
    QCOMPARE(group->groupSceneBounds(bounds), QRectF(5, 7, 30, 10));
    QCOMPARE(calls, 4);

    group->setRotation(90);
    group->groupSceneBounds(bounds);
    group->groupSceneBounds(bounds);
    // Two requests with two members each add 4 to the earlier 4. While the group is rotated the
    // second request is not answered from the cache either.
    QCOMPARE(calls, 8);
}

void TestGroupItem::visibleMembers()
{
    HV_GroupItem group;
    auto *inner = new HV_GroupItem;
    auto *deep = new HV_PathItem(squarePath(0, 0, 1));
    inner->addMember(deep);
    group.addMember(inner);
    QVERIFY(HV_GroupItem::hasVisibleMember(&group));
    // Hiding the innermost item leaves the inner group itself visible. The search has to go down
    // to the leaves, or a group with nothing to show would count as visible.
    deep->setVisible(false);
    QVERIFY(!HV_GroupItem::hasVisibleMember(&group));
    auto *plain = new HV_PathItem(squarePath(0, 0, 1));
    group.addMember(plain);
    QVERIFY(HV_GroupItem::hasVisibleMember(&group));
}

void TestGroupItem::selectionRefit()
{
    RefitCountingScene scene;
    auto *group = new HV_GroupItem;
    group->addMember(new HV_PathItem(squarePath(0, 0, 1)));
    scene.addItem(group);
    group->moveBy(1, 1);
    QCOMPARE(scene.refitRequests, 0);
    group->setSelected(true);
    group->moveBy(1, 1);
    // A single request covers both the selecting and the move after it. The first move, made while
    // unselected, added none.
    QCOMPARE(scene.refitRequests, 1);
}

// The test class is declared in a source file, so the moc output has to be included below for its
// meta-object code to be compiled.
INKVANE_TEST_MAIN(TestGroupItem)
#include "tst_groupitem.moc"
#include "moc_DocumentTestSupport.cpp"
