// The pattern tool as the user drives it: the tool strip's pattern buttons
// and the real dialog, typed into, over a real scene and undo stack; copies
// are checked by where they lie in the scene.

#include "tools/PatternPopup.h"
#include "tools/PatternToolController.h"

#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/LeftPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"
#include "PatternTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cmath>
#include <memory>

namespace {

// Compares x and y separately, so the tolerance is a square around b and not a radius; a
// difference equal to the tolerance already fails.
bool nearPoint(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

// An L of 20 x 20 mm at the origin: a flip shows in where its corner goes.
HV_PathItem *makeLItem()
{
    // The outline fills the same 20 x 20 mm box whether flipped or not, so its bounds cannot
    // reveal a flip. The corner at (0, 0) can: a flip about the vertical centre line takes it to
    // (20, 0).
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(20, 0);
    path.lineTo(20, 5);
    path.lineTo(5, 5);
    path.lineTo(5, 20);
    path.lineTo(0, 20);
    path.closeSubpath();
    auto *item = new HV_PathItem(path);
    // QGraphicsItem ignores setSelected() on an item without this flag.
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

} // namespace

// Tests share one pattern: put shapes in the scene, select them, open a page of the popup, type
// values, then compare the previews and, after OK, the scene. The selection comes before open(),
// because the previews are checked right after the page appears.
class TestPatternTool : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and around each row of its data,
    // so no row sees the scene or popup of the one before.
    void init();
    void cleanup();

    void linearEdgePaddingAppliesInOneStep();
    void centreToCentreTotalWidthSetsTheSpacing();
    void totalBelowTheWidthGivesNoGap_data();
    void totalBelowTheWidthGivesNoGap();
    void oddRowsShift_data();
    void oddRowsShift();
    void reverseXKeepsTheShiftsSign();
    void alternateMirrorsFlipACellOnce();
    void groupWithHiddenMemberStaysAsTheFirstCell();
    void circularStepAndEnd_data();
    void circularStepAndEnd();
    void rotateObjectOffKeepsOrientation();
    void objectAsCentreKeepsTheLastClicked();
    void zeroCopiesChangeNothing();
    void groupResultsLeavesOneSelectedGroup();
    void savingWhilePreviewingWritesTheDocumentOnly();
    void tooManyObjectsBuildNothing_data();
    void tooManyObjectsBuildNothing();

private:
    PatternPopup *popup() const { return m_panel->patternPopup(); }
    // Looked up through the view on each call, so it works only between init() and cleanup(),
    // while m_view is set.
    HV_QGraphicsScene *scene() const { return sceneOf(m_view.get()); }
    // Opens the page the way a user does, by clicking the strip button, so the button's wiring is
    // tested too. A failing check in here returns from this helper alone; the calling test goes on
    // with its next line.
    void open(PatternPopup::Page page)
    {
        const QString name = page == PatternPopup::Linear ? QStringLiteral("linearPatternBtn")
                                                          : QStringLiteral("circularPatternBtn");
        auto *button = m_panel->findChild<ToolButton *>(name);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(popup()->isVisible());
        QCOMPARE(popup()->currentPage(), int(page));
    }
    // Tests that count undo steps read the stack's index after calling this, so that whatever
    // adding the shape does to the stack stays out of the count.
    HV_PathItem *addSquare(const QRectF &rect = QRectF(0, 0, 20, 20))
    {
        HV_PathItem *square = makeRectItem(rect);
        addToScene(*scene(), {square});
        return square;
    }
    // Drops the old selection, then adds the items one by one. The order of the list is the order
    // of the picks: its last item is the last clicked one, which the circular page can take as its
    // centre.
    void selectInOrder(const QList<QGraphicsItem *> &items)
    {
        scene()->clearSelection();
        scene()->refreshSelection();
        for (QGraphicsItem *item : items)
            scene()->selectItem(item, 1);
    }
    // Linear previews run row by row, so with 3 columns the cell in row 1, column 2 has index 5.
    // QList::at() needs a valid index, so compare the number of previews before calling this.
    QRectF previewBounds(int index) const
    {
        return scene()->itemSceneBounds(m_tool->previews().at(index));
    }
    // A click does not always close the popup: with zero copies or too many objects it stays open,
    // and the tests check for that.
    void clickOk()
    {
        QTest::mouseClick(popup()->findChild<QPushButton *>(QStringLiteral("popupOkBtn")), Qt::LeftButton);
    }
    QString totalLabel() const
    {
        return popup()->findChild<QLabel *>(QStringLiteral("patternTotalLabel"))->text();
    }

    // The controller is built with plain pointers to the panel and to the view's scene. Members
    // are destroyed from the last to the first, so this order lets the controller go before either
    // of them.
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<LeftPanel> m_panel;
    std::unique_ptr<PatternToolController> m_tool;
    // Message box requests in the order they came, gathered by the responder that init() installs.
    QList<MessageBoxes::Request> m_boxes;
};

void TestPatternTool::init()
{
    // One test object serves all the tests, so requests left from an earlier test would otherwise
    // be counted in this one.
    m_boxes.clear();
    // Answers each request with Ok and keeps a copy, so a test can read the title and text. The
    // lambda holds this object's pointer and is therefore taken out again in cleanup().
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes << request;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    // The view has to come first, since scene() reads it when the controller is built, and the
    // panel second, since the controller takes it as well.
    m_view = std::make_unique<HV_QGraphicsView>();
    m_panel = std::make_unique<LeftPanel>();
    m_tool = std::make_unique<PatternToolController>(m_panel.get(), scene());
}

void TestPatternTool::cleanup()
{
    // The reverse of init(): the controller goes while the panel and the scene it was given still
    // exist.
    m_tool.reset();
    m_panel.reset();
    m_view.reset();
    MessageBoxes::setResponder({});
}

// Walks through the whole life of a pattern with the page's starting values: previews, OK, then
// undo. Three columns of 20 mm with 5 mm between them make 3 * 20 + 2 * 5 = 70 mm.
void TestPatternTool::linearEdgePaddingAppliesInOneStep()
{
    HV_PathItem *source = addSquare();
    selectInOrder({source});
    // Taken as a baseline after the shape is added, because the index need not be zero here.
    const int stepsBefore = scene()->undoStack()->index();

    open(PatternPopup::Linear);
    QCOMPARE(m_tool->previews().size(), 3);
    // The pitch is 25 mm, the 20 mm width plus the 5 mm gap. The first preview lies exactly on the
    // source, so the previews stand for all three cells and not just the added ones.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(previewBounds(c), QRectF(c * 25, 0, 20, 20));
    QCOMPARE(totalLabel(), QStringLiteral("Total Size: 70.00 mm x 20.00 mm  (Count: 3)"));
    // Previews are no document content.
    QCOMPARE(scene()->topLevelItems().size(), 1);

    clickOk();
    QVERIFY(!popup()->isVisible());
    QVERIFY(m_tool->previews().isEmpty());
    // The source has left the scene and a copy stands in its place. The item itself must stay
    // alive while its undo step exists, since undo brings back this same pointer below.
    QCOMPARE(source->scene(), nullptr);
    const QList<QGraphicsItem *> made = scene()->topLevelItems();
    QCOMPARE(made.size(), 3);
    // Sorted before comparing, so the test does not depend on the order in which the scene lists
    // the copies.
    QList<double> lefts;
    for (QGraphicsItem *item : made) {
        QCOMPARE(item->type(), int(HV_PathItem::Type));
        lefts << scene()->itemSceneBounds(item).left();
    }
    std::sort(lefts.begin(), lefts.end());
    QCOMPARE(lefts, QList<double>({0.0, 25.0, 50.0}));
    QCOMPARE(scene()->selectionCache().size(), 3);
    // Removing the source and adding three copies count as one step, so a single undo takes the
    // whole pattern back.
    QCOMPARE(scene()->undoStack()->index(), stepsBefore + 1);
    QCOMPARE(scene()->undoStack()->undoText(), QStringLiteral("Linear Pattern"));

    scene()->undoStack()->undo();
    // Compares pointers: undo has to return the original item, not an equal copy, and leave none
    // of the copies behind.
    QCOMPARE(scene()->topLevelItems(), QList<QGraphicsItem *>({source}));
    QCOMPARE(scene()->itemSceneBounds(source), QRectF(0, 0, 20, 20));
}

// In this mode the spacing runs from centre to centre, so the total is the width plus two
// spacings: 60 = 20 + 2 * 20. The third square then starts at 40 and ends at 60, with the squares
// touching.
void TestPatternTool::centreToCentreTotalWidthSetsTheSpacing()
{
    selectInOrder({addSquare()});
    open(PatternPopup::Linear);
    choosePatternMode(popup(), QStringLiteral("xSpacingModeCombo"), 0);
    enterInto(popup(), QStringLiteral("xTotalWidthCombo"), QStringLiteral("60"));
    QCOMPARE(patternText(popup(), QStringLiteral("xSpacingCombo")), QStringLiteral("20.000"));
    QCOMPARE(patternText(popup(), QStringLiteral("xTotalWidthCombo")), QStringLiteral("60.00"));
    QCOMPARE(m_tool->previews().size(), 3);
    QCOMPARE(previewBounds(2), QRectF(40, 0, 20, 20));
}

// A total of 10 mm is less than one 20 mm square. Worked out plainly, the spacing would be (10 -
// 20) / 2 = -5 from centre to centre, or (10 - 60) / 2 = -25 as edge padding. The expected values
// stop at 0 and -20, where both modes stack the squares exactly.
void TestPatternTool::totalBelowTheWidthGivesNoGap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<double>("secondLeft");

    QTest::newRow("centre to centre") << 0 << QStringLiteral("0.000") << 0.0;
    QTest::newRow("edge padding") << 1 << QStringLiteral("-20.000") << 0.0;
}

void TestPatternTool::totalBelowTheWidthGivesNoGap()
{
    QFETCH(int, mode);
    QFETCH(QString, spacing);
    QFETCH(double, secondLeft);

    selectInOrder({addSquare()});
    open(PatternPopup::Linear);
    choosePatternMode(popup(), QStringLiteral("xSpacingModeCombo"), mode);
    enterInto(popup(), QStringLiteral("xTotalWidthCombo"), QStringLiteral("10"));
    QCOMPARE(patternText(popup(), QStringLiteral("xSpacingCombo")), spacing);
    // Edge padding of -20 puts the second square at 20 - 20 = 0, the same place as a centre
    // spacing of 0.
    QCOMPARE(previewBounds(1).left(), secondLeft);
    // The typed 10 does not stay in the field; it shows the 20 mm that the stacked squares really
    // take up.
    QCOMPARE(patternText(popup(), QStringLiteral("xTotalWidthCombo")), QStringLiteral("20.00"));
}

void TestPatternTool::oddRowsShift_data()
{
    QTest::addColumn<bool>("byHalf");
    QTest::addColumn<double>("shift");

    // Half means half the 20 mm width, hence 10; half of the 25 mm pitch would have been 12.5.
    QTest::newRow("Y Row Shift 5") << false << 5.0;
    QTest::newRow("Shift by half") << true << 10.0;
}

void TestPatternTool::oddRowsShift()
{
    QFETCH(bool, byHalf);
    QFETCH(double, shift);

    selectInOrder({addSquare()});
    open(PatternPopup::Linear);
    typeInto(popup(), QStringLiteral("yRowsCombo"), QStringLiteral("2"));
    if (byHalf)
        setPatternSwitch(popup(), QStringLiteral("shiftByHalfYCheck"), true);
    else
        typeInto(popup(), QStringLiteral("yRowShiftCombo"), QStringLiteral("5"));
    // Three columns by two rows; indices 0 to 2 are row 0 and 3 to 5 are row 1.
    QCOMPARE(m_tool->previews().size(), 6);
    // Row 0, then row 1 (edge padding 5 mm below).
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(previewBounds(c), QRectF(c * 25, 0, 20, 20));
        QCOMPARE(previewBounds(3 + c), QRectF(c * 25 + shift, 25, 20, 20));
    }
    // The total covers the overhang of the shifted row: 70 + 5 gives 75.00 and 70 + 10 gives
    // 80.00.
    QCOMPARE(patternText(popup(), QStringLiteral("xTotalWidthCombo")), QString::number(70 + shift, 'f', 2));
}

// Reversing X turns the direction of the columns but not that of the row shift. Row 0 starts at 0,
// -25 and -50, and row 1 at 5, -20 and -45; a shift that turned as well would start row 1 at -5.
void TestPatternTool::reverseXKeepsTheShiftsSign()
{
    selectInOrder({addSquare()});
    open(PatternPopup::Linear);
    typeInto(popup(), QStringLiteral("yRowsCombo"), QStringLiteral("2"));
    typeInto(popup(), QStringLiteral("yRowShiftCombo"), QStringLiteral("5"));
    setPatternSwitch(popup(), QStringLiteral("reverseXCheck"), true);
    QCOMPARE(m_tool->previews().size(), 6);
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(previewBounds(c).left(), -25.0 * c);
        QCOMPARE(previewBounds(3 + c).left(), -25.0 * c + 5);
    }
}

// Both switches flip in X, one for odd columns and one for odd rows. The cell at row 1, column 1
// meets both conditions and must come out flipped; flipping it twice would cancel out.
void TestPatternTool::alternateMirrorsFlipACellOnce()
{
    HV_PathItem *shape = makeLItem();
    addToScene(*scene(), {shape});
    selectInOrder({shape});
    open(PatternPopup::Linear);
    typeInto(popup(), QStringLiteral("xColumnsCombo"), QStringLiteral("2"));
    typeInto(popup(), QStringLiteral("yRowsCombo"), QStringLiteral("2"));
    setPatternSwitch(popup(), QStringLiteral("mirrorColsXCheck"), true);
    setPatternSwitch(popup(), QStringLiteral("mirrorRowsXCheck"), true);
    QCOMPARE(m_tool->previews().size(), 4);
    // The L's corner (0, 0) lands on the cell's left edge unflipped, on its
    // right edge flipped about the selection's vertical centre line.
    const QList<bool> flipped{false, true, true, true};
    for (int cell = 0; cell < 4; ++cell) {
        const int r = cell / 2;
        const int c = cell % 2;
        // The corner should land on (0, 0), (45, 0), (20, 25) and (45, 25). Had the last cell been
        // flipped twice, its corner would be at (25, 25).
        const QPointF corner = m_tool->previews().at(cell)->sceneTransform().map(QPointF(0, 0));
        const QPointF expected(c * 25 + (flipped.at(cell) ? 20 : 0), r * 25);
        QVERIFY2(nearPoint(corner, expected), qPrintable(QStringLiteral("cell %1").arg(cell)));
        // The flip is about the middle of the cell, so the box stays on the grid either way.
        QCOMPARE(previewBounds(cell), QRectF(c * 25, r * 25, 20, 20));
    }
}

void TestPatternTool::groupWithHiddenMemberStaysAsTheFirstCell()
{
    HV_PathItem *shown = addSquare();
    HV_PathItem *hidden = addSquare(QRectF(30, 0, 20, 20));
    selectInOrder({shown, hidden});
    QCOMPARE(scene()->groupSelection(), 2);
    QGraphicsItem *group = shown->parentItem();
    QVERIFY(group);
    // Hidden after grouping, so the member stays a child of the group but no longer counts towards
    // the selection's bounds: 20 mm wide instead of 50.
    setItemVisible(hidden, false);
    selectInOrder({group});
    QCOMPARE(scene()->selectionBounds(), QRectF(0, 0, 20, 20));

    open(PatternPopup::Linear);
    typeInto(popup(), QStringLiteral("xColumnsCombo"), QStringLiteral("2"));
    // Cell (0, 0) is the group itself; cell (0, 1) a copy without the hidden member.
    QCOMPARE(m_tool->previews().size(), 1);
    QCOMPARE(m_tool->previews().first()->childItems().size(), 1);
    // The pitch comes from the visible 20 mm plus the 5 mm gap. Counting the hidden member would
    // put the copy at 55.
    QCOMPARE(previewBounds(0), QRectF(25, 0, 20, 20));

    clickOk();
    // Unlike the plain path, which is replaced by a copy, this source stays in the scene where it
    // was. The two top-level items are the group and one copy.
    QCOMPARE(group->scene(), scene());
    QCOMPARE(scene()->itemSceneBounds(group), QRectF(0, 0, 20, 20));
    const QList<QGraphicsItem *> made = scene()->topLevelItems();
    QCOMPARE(made.size(), 2);
    QVERIFY(made.contains(group));
    QCOMPARE(scene()->selectionCache().size(), 2);
}

// Two fields are typed in turn and the third is worked out from them. After end and copies the
// step follows; after copies and step the end follows.
void TestPatternTool::circularStepAndEnd_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QString>("derived");
    QTest::addColumn<QString>("expected");

    // On a full turn a copy at 360 would fall on the first one, so the step is 360 / 8 and not 360
    // / 7.
    QTest::newRow("full turn, 8 copies") << "endCombo" << "360" << "copiesCombo" << "8"
                                         << "stepCombo" << "45.00";
    // On a part turn the last copy sits at the end angle, so 4 copies have 3 steps between them:
    // 180 / 3 = 60.
    QTest::newRow("half turn, 4 copies") << "endCombo" << "180" << "copiesCombo" << "4"
                                         << "stepCombo" << "60.00";
    // Twelve steps of 30 close the circle, so the end reads 360 although the last copy sits at
    // 330.
    QTest::newRow("step 30, 12 copies") << "copiesCombo" << "12" << "stepCombo" << "30"
                                        << "endCombo" << "360.00";
    // Short of a full turn the end is the last copy's angle: 4 * 30 = 120.
    QTest::newRow("step 30, 5 copies") << "copiesCombo" << "5" << "stepCombo" << "30"
                                       << "endCombo" << "120.00";
}

void TestPatternTool::circularStepAndEnd()
{
    QFETCH(QString, first);
    QFETCH(QString, firstText);
    QFETCH(QString, second);
    QFETCH(QString, secondText);
    QFETCH(QString, derived);
    QFETCH(QString, expected);

    selectInOrder({addSquare()});
    open(PatternPopup::Circular);
    typeInto(popup(), first, firstText);
    typeInto(popup(), second, secondText);
    QCOMPARE(patternText(popup(), derived), expected);
    // The copy at the start angle is counted as one of the copies, so there is a preview for each.
    QCOMPARE(m_tool->previews().size(), popup()->circularValues().copies);
}

void TestPatternTool::rotateObjectOffKeepsOrientation()
{
    selectInOrder({addSquare()});
    open(PatternPopup::Circular);
    typeInto(popup(), QStringLiteral("copiesCombo"), QStringLiteral("4"));
    typeInto(popup(), QStringLiteral("stepCombo"), QStringLiteral("90"));
    const QPointF centre(popup()->circularValues().centreX, popup()->circularValues().centreY);
    QCOMPARE(centre.x(), 10.0);
    // Scene y grows downwards, so the centre lies straight below the square and the first copy
    // sits at the top of the circle.
    QVERIFY(centre.y() > 10.0);
    QCOMPARE(m_tool->previews().size(), 4);
    // Rotated: the quarter-turn copy is turned.
    QVERIFY(std::abs(m_tool->previews().at(1)->sceneTransform().m12() - 1) < 1e-9);

    setPatternSwitch(popup(), QStringLiteral("rotateObjectCheck"), false);
    QCOMPARE(m_tool->previews().size(), 4);
    const double radius = centre.y() - 10;
    for (int i = 0; i < 4; ++i) {
        // With the switch off the copies still travel round the circle, but their transforms hold
        // a move and no turn.
        const QTransform placed = m_tool->previews().at(i)->sceneTransform();
        QCOMPARE(placed.m11(), 1.0);
        QCOMPARE(placed.m12(), 0.0);
        // Starts at -90 degrees, the top. Copy 0 is at (10, 10), where the source is, and copy 1
        // is one radius to the right of the centre.
        const double angle = (i * 90 - 90) * M_PI / 180;
        const QPointF expected = centre + radius * QPointF(std::cos(angle), std::sin(angle));
        // The dialog shows the centre to 2 decimals.
        QVERIFY2(nearPoint(previewBounds(i).center(), expected, 0.01), qPrintable(QString::number(i)));
    }
}

void TestPatternTool::objectAsCentreKeepsTheLastClicked()
{
    // The hub is added second but selected last, so the test shows that the order of picking
    // decides the centre, not the order of adding.
    HV_PathItem *a = addSquare();
    HV_PathItem *hub = addSquare(QRectF(100, 100, 10, 10));
    HV_PathItem *b = addSquare(QRectF(40, 0, 20, 20));
    selectInOrder({a, b, hub});
    open(PatternPopup::Circular);
    typeInto(popup(), QStringLiteral("copiesCombo"), QStringLiteral("4"));
    setPatternSwitch(popup(), QStringLiteral("useObjectCenterCheck"), true);
    // The middle of the hub: 100 + 10 / 2 = 105 on both axes.
    QCOMPARE(popup()->circularValues().centreX, 105.0);
    QCOMPARE(popup()->circularValues().centreY, 105.0);
    QVERIFY(!patternEditOf(popup(), QStringLiteral("centerXEdit"))->isEnabled());
    // Four copies of a and four of b; the hub is the centre and is not copied.
    QCOMPARE(m_tool->previews().size(), 8);

    clickOk();
    QCOMPARE(hub->scene(), scene());
    QCOMPARE(scene()->itemSceneBounds(hub), QRectF(100, 100, 10, 10));
    QCOMPARE(a->scene(), nullptr);
    QCOMPARE(b->scene(), nullptr);
    // The eight copies plus the hub, which stays unmoved, while a and b have given way to their
    // copies.
    QCOMPARE(scene()->topLevelItems().size(), 9);
}

void TestPatternTool::zeroCopiesChangeNothing()
{
    HV_PathItem *source = addSquare();
    selectInOrder({source});
    const int stepsBefore = scene()->undoStack()->index();
    open(PatternPopup::Circular);
    QCOMPARE(m_tool->previews().size(), 8);
    typeInto(popup(), QStringLiteral("copiesCombo"), QStringLiteral("0"));
    // Going down to zero must also clear the eight previews shown before.
    QVERIFY(m_tool->previews().isEmpty());
    clickOk();
    // With nothing to make, OK leaves the popup open, the source in place and the undo stack
    // untouched.
    QVERIFY(popup()->isVisible());
    QCOMPARE(scene()->topLevelItems(), QList<QGraphicsItem *>({source}));
    QCOMPARE(scene()->undoStack()->index(), stepsBefore);
}

// The copies arrive as children of one group, which is also the whole selection. Making the group
// adds no undo step of its own, so one undo leads straight back to the source.
void TestPatternTool::groupResultsLeavesOneSelectedGroup()
{
    HV_PathItem *source = addSquare();
    selectInOrder({source});
    const int stepsBefore = scene()->undoStack()->index();
    open(PatternPopup::Linear);
    setPatternSwitch(popup(), QStringLiteral("linearGroupResultsCheck"), true);
    clickOk();
    const QList<QGraphicsItem *> made = scene()->topLevelItems();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first()->type(), int(HV_GroupItem::Type));
    QCOMPARE(made.first()->childItems().size(), 3);
    QCOMPARE(scene()->selectionCache(), made);
    QCOMPARE(scene()->undoStack()->index(), stepsBefore + 1);

    scene()->undoStack()->undo();
    QCOMPARE(scene()->topLevelItems(), QList<QGraphicsItem *>({source}));
}

void TestPatternTool::savingWhilePreviewingWritesTheDocumentOnly()
{
    selectInOrder({addSquare()});
    open(PatternPopup::Linear);
    QCOMPARE(m_tool->previews().size(), 3);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("previewing.ivd"));
    FileController writer(m_view.get(), nullptr);
    QString error;
    QVERIFY2(writer.writeDocument(file, &error), qPrintable(error));

    // Read into a second view, so that what is counted comes from the file and not from the scene
    // that still shows previews.
    HV_QGraphicsView otherView;
    FileController reader(&otherView, nullptr);
    QVERIFY2(reader.readDocument(file, &error), qPrintable(error));
    const QList<QGraphicsItem *> read = sceneOf(&otherView)->topLevelItems();
    // Three previews are on screen during the save; had they been written too, more than the one
    // source path would come back.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first()->type(), int(HV_PathItem::Type));
}

// The limit counts the objects made, not the columns, and 10000 itself is still allowed. A group
// counts its members and not itself: 5000 * 2 = 10000 passes, while 5001 * 2 = 10002 does not.
void TestPatternTool::tooManyObjectsBuildNothing_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<int>("previews");

    QTest::newRow("10000 columns of a path") << false << "10000" << 10000;
    QTest::newRow("10001 columns of a path") << false << "10001" << 0;
    QTest::newRow("5000 columns of a group of two") << true << "5000" << 5000;
    QTest::newRow("5001 columns of a group of two") << true << "5001" << 0;
}

void TestPatternTool::tooManyObjectsBuildNothing()
{
    QFETCH(bool, group);
    QFETCH(QString, columns);
    QFETCH(int, previews);

    HV_PathItem *first = addSquare(QRectF(0, 0, 2, 2));
    if (group) {
        HV_PathItem *second = addSquare(QRectF(3, 0, 2, 2));
        selectInOrder({first, second});
        QCOMPARE(scene()->groupSelection(), 2);
        selectInOrder({first->parentItem()});
    } else {
        selectInOrder({first});
    }
    // Read after grouping, so that a step made by the set-up is not taken for one made by the
    // pattern.
    const int stepsBefore = scene()->undoStack()->index();
    const QList<QGraphicsItem *> before = scene()->topLevelItems();
    open(PatternPopup::Linear);
    typeInto(popup(), QStringLiteral("xColumnsCombo"), columns);
    QCOMPARE(m_tool->previews().size(), previews);
    // The count shows whether or not the copies do.
    QVERIFY2(totalLabel().endsWith(QStringLiteral("(Count: %1)").arg(columns)), qPrintable(totalLabel()));
    // The rows at the limit end here, with the previews as their proof; the rest is about the
    // refusal.
    if (previews > 0)
        return;

    clickOk();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().title, QStringLiteral("Linear Pattern"));
    // The message names the number of objects: 10001 for the path and 5001 * 2 = 10002 for the
    // group.
    QCOMPARE(m_boxes.first().text,
             QStringLiteral("This pattern would make %1 objects. At most 10000 can be made at once.")
                 .arg(columns.toInt() * (group ? 2 : 1)));
    // After the refusal the popup stays open, so the number can be corrected, and neither the
    // scene nor the undo stack has changed.
    QVERIFY(popup()->isVisible());
    QCOMPARE(scene()->topLevelItems(), before);
    QCOMPARE(scene()->undoStack()->index(), stepsBefore);
}

INKVANE_TEST_MAIN(TestPatternTool)
#include "tst_patterntool.moc"
