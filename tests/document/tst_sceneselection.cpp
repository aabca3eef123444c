/*
 * Exercises the scene's selection bookkeeping: the cache of selected items, the order they were
 * clicked in, the summary signal, and the timer behind the animated outline. Most cases build a
 * row of three squares, change the selection through one of the scene's entry points, then compare
 * Qt's selected flags with the cache, the click order and the number of signals. A change made
 * with Qt's own setSelected is published later, from the event loop, while refreshSelection,
 * selectItems and applyBandSelection have published by the time they return. The tests therefore
 * run the event loop where a late or second signal matters.
 */
#include "common/TestMain.h"
#include "document/CanvasDisplayState.h"
#include "SceneTestItems.h"

#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>

// Qt Test calls the private slots as tests; a slot whose name ends in _data fills the table for
// its partner, which then runs once per row. cleanup is a reserved name and runs after each of
// them.
class TestSceneSelection : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void manySelectionChangesPublishOnce();
    void refreshInBetweenPublishesAtOnce();
    void clickOrderFollowsSelectItem();
    void clickSelectByModifiers_data();
    void clickSelectByModifiers();
    void hiddenItemLeavesSelection();
    void selectItemsSelectsGroupMembersOnTheirOwn();
    void selectionQueries();
    void antsSlowDownAndRest();
    void antsOffRunsNoTimer();
    void selectOpenShapes();
    void bandSelectionCommitsOnce_data();
    void bandSelectionCommitsOnce();
};

namespace {

// Three 10-unit squares in a row with gaps of 10, so that no two touch. Members initialise in
// declaration order, so the scene and the squares exist when the constructor body joins them. The
// struct deletes no item itself: a QGraphicsScene owns the items added to it.
struct ThreeItems
{
    HV_QGraphicsScene scene;
    HV_PathItem *p1 = makeRectItem(QRectF(0, 0, 10, 10));
    HV_PathItem *p2 = makeRectItem(QRectF(20, 0, 10, 10));
    HV_PathItem *p3 = makeRectItem(QRectF(40, 0, 10, 10));

    ThreeItems() { addToScene(scene, {p1, p2, p3}); }
};

} // namespace

// Turns the animation off through a scene of its own, so it helps the next test only because the
// setting is shared between scenes. antsSlowDownAndRest leaves the animation on, yet expects no
// timer when it starts.
void TestSceneSelection::cleanup()
{
    HV_QGraphicsScene scene;
    scene.setSelectionAnimationEnabled(false);
}

void TestSceneSelection::manySelectionChangesPublishOnce()
{
    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 20; ++i)
        items.append(makeRectItem(QRectF(i * 20, 0, 10, 10)));
    addToScene(scene, items);
    // The spy is attached after the items are added, so signals from building the scene are not
    // counted.
    QSignalSpy summary(&scene, &HV_QGraphicsScene::selectionSummaryChanged);
    for (QGraphicsItem *item : items)
        item->setSelected(true);
    // The cache follows each setSelected at once; the signal waits, so twenty changes have
    // published nothing yet.
    QCOMPARE(scene.selectionCache().size(), 20);
    QCOMPARE(summary.count(), 0);
    // QTRY_COMPARE runs the event loop until the queued summary arrives. The extra processEvents
    // after it gives a wrongly queued second one the chance to show.
    QTRY_COMPARE(summary.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(summary.count(), 1);
    // The signal's first argument is the number of selected items.
    QCOMPARE(summary.first().first().toInt(), 20);
}

void TestSceneSelection::refreshInBetweenPublishesAtOnce()
{
    ThreeItems fixture;
    QSignalSpy summary(&fixture.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    fixture.p1->setSelected(true);
    // An explicit refresh publishes the waiting change immediately. The later change to p2 must
    // still queue a publication of its own, which brings the count to 2 and reports both p1 and
    // p2.
    fixture.scene.refreshSelection();
    QCOMPARE(summary.count(), 1);
    fixture.p2->setSelected(true);
    QTRY_COMPARE(summary.count(), 2);
    QCOMPARE(summary.last().first().toInt(), 2);
}

void TestSceneSelection::clickOrderFollowsSelectItem()
{
    ThreeItems f;
    // The second argument of selectItem is the action: 1 selects, while 0 and 2, used further down
    // on selected items, take them out.
    f.scene.selectItem(f.p1, 1);
    f.scene.selectItem(f.p2, 1);
    f.scene.selectItem(f.p3, 1);
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({f.p1, f.p2, f.p3}));
    // Selecting an item that is already selected moves it to the end instead of listing it twice:
    // p1, p2, p3 becomes p2, p3, p1.
    f.scene.selectItem(f.p1, 1);
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({f.p2, f.p3, f.p1}));
    f.scene.selectItem(f.p3, 0);
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({f.p2, f.p1}));
    f.scene.selectItem(f.p2, 2);
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({f.p1}));
    QCOMPARE(f.scene.selectionCache(), QList<QGraphicsItem *>({f.p1}));
}

void TestSceneSelection::clickSelectByModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("p1Selected");
    QTest::addColumn<bool>("p2Selected");
    QTest::addColumn<bool>("p3Selected");
    // p1 and p2 are selected, the click is on p3 (then on p2 for Ctrl and Alt).
    QTest::newRow("none") << int(Qt::NoModifier) << false << false << true;
    QTest::newRow("Shift") << int(Qt::ShiftModifier) << false << false << true;
    // Ctrl on the selected p2 takes just that item out, so p1 stays.
    QTest::newRow("Ctrl") << int(Qt::ControlModifier) << true << false << false;
    QTest::newRow("Alt") << int(Qt::AltModifier) << true << false << false;
    // With both keys held the click acts like a plain one: p3 replaces p1 and p2.
    QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << false << false << true;
}

void TestSceneSelection::clickSelectByModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(bool, p1Selected);
    QFETCH(bool, p2Selected);
    QFETCH(bool, p3Selected);
    ThreeItems f;
    f.scene.selectItem(f.p1, 1);
    f.scene.selectItem(f.p2, 1);
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setModifiers(Qt::KeyboardModifiers(modifiers));
    // Compares for equality and not by bit, so Ctrl+Shift still clicks the unselected p3.
    const bool onSelected = modifiers == Qt::ControlModifier || modifiers == Qt::AltModifier;
    f.scene.clickSelect(onSelected ? f.p2 : f.p3, &event);
    QCOMPARE(f.p1->isSelected(), p1Selected);
    QCOMPARE(f.p2->isSelected(), p2Selected);
    QCOMPARE(f.p3->isSelected(), p3Selected);
    // However the click changed the selection, the click order and the cache must hold the same
    // number of items.
    QCOMPARE(f.scene.clickOrder().size(), f.scene.selectionCache().size());
    // A missing item and a missing event must both be tolerated; nothing is compared afterwards,
    // so the check is that the calls return.
    f.scene.clickSelect(nullptr, &event);
    f.scene.clickSelect(f.p1, nullptr);
}

void TestSceneSelection::hiddenItemLeavesSelection()
{
    ThreeItems f;
    QSignalSpy summary(&f.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    f.scene.selectItems({f.p1, f.p2});
    QCOMPARE(summary.last().first().toInt(), 2);
    // Hiding an item must end its selection too. After the refresh the count falls from 2 to 1 and
    // the click order loses p1, although no deselecting call was made.
    f.p1->setVisible(false);
    f.scene.refreshSelection();
    QCOMPARE(summary.last().first().toInt(), 1);
    QVERIFY(!f.p1->isSelected());
    QCOMPARE(f.scene.clickOrder(), QList<QGraphicsItem *>({f.p2}));
}

void TestSceneSelection::selectItemsSelectsGroupMembersOnTheirOwn()
{
    HV_QGraphicsScene scene;
    auto *member = makeRectItem(QRectF(0, 0, 10, 10), 1);
    auto *other = makeRectItem(QRectF(20, 0, 10, 10), 1);
    auto *group = new HV_GroupItem;
    scene.addItem(group);
    group->addMembers({member, other});
    addToScene(scene, {group});
    // Joining a group takes the selectable flag from a member. Qt's setSelected has no effect on
    // an item without that flag, so selectItems has to give it back for as long as the member is
    // selected on its own.
    QVERIFY(!(member->flags() & QGraphicsItem::ItemIsSelectable));
    // The null entry is skipped and not counted, hence 1.
    QCOMPARE(scene.selectItems({member, nullptr}), 1);
    QVERIFY(member->isSelected());
    QVERIFY(scene.isSelectableMember(member));
    // Selecting the other member replaces the selection, and the first must lose its borrowed flag
    // again; if it stayed, Qt could go on selecting the member apart from its group.
    scene.selectItems({other});
    QVERIFY(!member->isSelected());
    QVERIFY(!(member->flags() & QGraphicsItem::ItemIsSelectable));
    QVERIFY(!scene.isSelectableMember(member));
}

void TestSceneSelection::selectionQueries()
{
    ThreeItems f;
    f.p1->setRotation(30);
    f.scene.selectItems({f.p1});
    QVERIFY(qAbs(f.scene.singleSelectionRotation() - 30.0) < 1e-9);
    QVERIFY(!f.scene.hasMultipleVectorSelection());
    QVERIFY(!f.scene.canBreakApartSelection());
    f.scene.selectItems({f.p1, f.p2});
    // With more than one item there is no single rotation, so the answer is exactly 0 even though
    // p1 is turned by 30.
    QCOMPARE(f.scene.singleSelectionRotation(), 0.0);
    QVERIFY(f.scene.hasMultipleVectorSelection());
    QVERIFY(!f.scene.selectionHasGroup());

    // Two separate rectangles in one path are what can be broken apart. Their union runs from 0 to
    // 15 across and 0 to 5 down, the bounds expected below.
    QPainterPath two = rectPath(QRectF(0, 0, 5, 5));
    two.addRect(QRectF(10, 0, 5, 5));
    f.p3->setPath(two);
    f.scene.selectItems({f.p3});
    QVERIFY(f.scene.canBreakApartSelection());
    QCOMPARE(f.scene.selectionBounds(), QRectF(0, 0, 15, 5));
}

void TestSceneSelection::antsSlowDownAndRest()
{
    ThreeItems f;
    f.scene.selectItems({f.p1, f.p2, f.p3});
    QVERIFY(!f.scene.isAntsTimerActive());
    // Enabling the animation with a selection already present must start the timer without a
    // further selection change.
    f.scene.setSelectionAnimationEnabled(true);
    QVERIFY(f.scene.isAntsTimerActive());
    QCOMPARE(f.scene.antsTimerInterval(), 70);

    const double phase = antsPhase();
    // Reports a 100 ms paint without painting anything. The first such report slows the timer from
    // 70 to 400 ms, and a second one at the slow rate stops it.
    f.scene.raiseSlowestPaintMs(100);
    QTRY_COMPARE_WITH_TIMEOUT(f.scene.antsTimerInterval(), 400, 10000);
    // The phase has to have moved, which shows that the timer really ticked before it slowed down.
    QVERIFY(antsPhase() != phase);
    f.scene.raiseSlowestPaintMs(100);
    QTRY_VERIFY_WITH_TIMEOUT(!f.scene.isAntsTimerActive(), 10000);

    // A new selection starts the timer afresh at the fast interval, even after slow paints had
    // stopped it; an empty selection stops it.
    f.scene.selectItems({f.p1});
    QVERIFY(f.scene.isAntsTimerActive());
    QCOMPARE(f.scene.antsTimerInterval(), 70);
    f.scene.selectItems({});
    QVERIFY(!f.scene.isAntsTimerActive());
}

void TestSceneSelection::antsOffRunsNoTimer()
{
    ThreeItems f;
    // Set explicitly, so the result does not depend on which test ran before.
    f.scene.setSelectionAnimationEnabled(false);
    f.scene.selectItems({f.p1});
    QVERIFY(!f.scene.isAntsTimerActive());
}

void TestSceneSelection::selectOpenShapes()
{
    HV_QGraphicsScene scene;
    QPainterPath open;
    // Two lines that never return to the start, so the path stays open.
    open.moveTo(0, 0);
    open.lineTo(10, 0);
    open.lineTo(10, 10);
    auto *openOutline = new HV_PathItem(open);
    openOutline->setFlag(QGraphicsItem::ItemIsSelectable);
    openOutline->paletteIndex = 1;
    auto *openFilled = new HV_PathItem(open);
    openFilled->setFlag(QGraphicsItem::ItemIsSelectable);
    openFilled->paletteIndex = 2;
    auto *closed = makeRectItem(QRectF(40, 0, 10, 10), 2);
    auto *image = new RasterTestItem;
    addToScene(scene, {openOutline, openFilled, closed, image});
    // Copies layer 2, changes its mode and writes it back. The pointer is dereferenced unchecked,
    // so the scene must already have that layer.
    CutLayer fill = *scene.cutLayer(2);
    fill.mode = CutLayerFill;
    scene.setCutLayer(2, fill);

    // With false both open paths are selected; the closed square and the raster item are not
    // counted. With true only the open path on the fill layer remains, and the earlier selection
    // is replaced.
    QCOMPARE(scene.selectOpenShapes(false), 2);
    QVERIFY(openOutline->isSelected() && openFilled->isSelected() && !closed->isSelected());
    QCOMPARE(scene.selectOpenShapes(true), 1);
    QVERIFY(openFilled->isSelected() && !openOutline->isSelected());
}

void TestSceneSelection::bandSelectionCommitsOnce_data()
{
    QTest::addColumn<int>("effect");
    QTest::addColumn<QList<int>>("order");
    // p1 and p2 are selected, clicked in that order; the band holds p3, p1.
    QTest::newRow("replace") << int(HV_QGraphicsScene::BandEffect::Replace) << QList<int>({3, 1});
    // The band's items go to the end in band order. From p1, p2 and a band of p3, p1, the already
    // selected p1 moves behind p3, giving p2, p3, p1.
    QTest::newRow("add") << int(HV_QGraphicsScene::BandEffect::Add) << QList<int>({2, 3, 1});
    // p3 was not selected, so removing it changes nothing; p1 goes and p2 is left.
    QTest::newRow("remove") << int(HV_QGraphicsScene::BandEffect::Remove) << QList<int>({2});
}

void TestSceneSelection::bandSelectionCommitsOnce()
{
    QFETCH(int, effect);
    QFETCH(QList<int>, order);
    ThreeItems f;
    // The leading null makes index i stand for the square p<i>, so the rows can use 1 to 3.
    const QList<QGraphicsItem *> items = {nullptr, f.p1, f.p2, f.p3};
    f.scene.selectItem(f.p1, 1);
    f.scene.selectItem(f.p2, 1);
    // Delivers the summaries queued by the two selectItem calls before the spies are attached;
    // otherwise they would be counted as the band's.
    QCoreApplication::processEvents();
    QSignalSpy summary(&f.scene, &HV_QGraphicsScene::selectionSummaryChanged);
    QSignalSpy changed(&f.scene, &QGraphicsScene::selectionChanged);
    f.scene.applyBandSelection({f.p3, f.p1}, HV_QGraphicsScene::BandEffect(effect));
    QList<QGraphicsItem *> expected;
    for (int i : order)
        expected.append(items[i]);
    QCOMPARE(f.scene.clickOrder(), expected);
    QCOMPARE(f.scene.selectionCache().size(), expected.size());
    QCOMPARE(summary.count(), 1);
    QCOMPARE(summary.first().first().toInt(), expected.size());
    // Qt's own selectionChanged stays silent for the whole band, although several items changed;
    // listeners get the one summary instead.
    QCOMPARE(changed.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(summary.count(), 1);
}

// The test class is declared in a source file, so the moc output has to be included after it for
// the meta-object code to be built.
INKVANE_TEST_MAIN(TestSceneSelection)
#include "tst_sceneselection.moc"
