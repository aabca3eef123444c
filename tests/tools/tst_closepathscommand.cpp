// Close Paths on a real document: the selection read, the dialog answered
// through its own widgets, and the result entered as one undo step.

#include "tools/ClosePathsDialog.h"
#include "tools/VectorToolController.h"

#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_TextItem.h"

#include "common/FieldTextSupport.h"
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"
#include "VectorToolTestSupport.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextDocument>

#include <functional>

namespace {

// Builds an open polyline: addPolygon() adds no segment back to the first point. The selectable
// flag has to be set, since Qt ignores a request to select an item without it.
HV_PathItem *lineItem(const QVector<QPointF> &points, int paletteIndex = -1)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    item->paletteIndex = paletteIndex;
    return item;
}

// An item without any outline, so it gives Close Paths nothing to join; the tests use it to see
// that such items are passed over and left alone.
HV_ImageItem *imageItem()
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::black);
    auto *image = new HV_ImageItem(picture, QStringLiteral("picture.png"), QTransform(), nullptr);
    image->setFlag(QGraphicsItem::ItemIsSelectable);
    return image;
}

HV_TextItem *textItem()
{
    auto *text = new HV_TextItem(QPointF(0, 0));
    text->document()->setPlainText(QStringLiteral("Oak"));
    text->setFlag(QGraphicsItem::ItemIsSelectable);
    return text;
}

// The halves of a 10 mm square, 0.5 mm apart at both joints.
QList<QGraphicsItem *> squareHalves(int paletteIndex = -1)
{
    // The first half ends at (10, 10) where the second starts at (10, 10.5), and the second ends
    // at (0, 0.5) where the first starts at (0, 0). A threshold of 1 mm therefore closes the
    // square, while 0.1 mm leaves both halves open.
    return {lineItem({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}, paletteIndex),
            lineItem({QPointF(10, 10.5), QPointF(0, 10), QPointF(0, 0.5)}, paletteIndex)};
}

// What the responder saw of the dialog, and the button it pressed.
struct DialogAnswer
{
    // Counts the dialogs answered, so 0 proves that none was opened and 1 that the command asked
    // just once.
    int shown = 0;
    // The text read after the adjustment and before the button is pressed, so it belongs to the
    // adjusted threshold.
    QString status;
    // Left empty by the responder itself; an adjust function fills it when a test follows several
    // texts in one dialog.
    QStringList statuses;
};

// Looks the button up by its standard role rather than its label. QDialogButtonBox returns null
// for a role it doesn't hold, so the dialog must offer both OK and Cancel.
QPushButton *dialogButton(ClosePathsDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.buttonBox()->button(which);
}

// Answers every Close Paths dialog: adjusts it, then presses OK or Cancel.
void answerDialogs(DialogAnswer &answer, const std::function<void(ClosePathsDialog &)> &adjust, bool ok)
{
    // The answer is captured by reference and must outlive the responder, while the adjust
    // function and the choice of button are copied. Tests declare the answer as a local, so
    // cleanup() has to remove the responder before a later test could call it.
    ClosePathsDialog::setDialogResponder([&answer, adjust, ok](ClosePathsDialog &dialog) {
        ++answer.shown;
        // An empty function is allowed and means the dialog is answered as it opened; calling an
        // empty std::function would throw.
        if (adjust)
            adjust(dialog);
        answer.status = dialog.statusLabel()->text();
        QTest::mouseClick(dialogButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        // The click is delivered before mouseClick() returns, so the result already tells whether
        // the dialog was accepted or rejected.
        return dialog.result();
    });
}

// The cast is unchecked, so the item must be a path item. The polygons are in the item's own
// coordinates, which match scene coordinates only while the item has no position or transform of
// its own.
QList<QPolygonF> subpathsOf(QGraphicsItem *item)
{
    return static_cast<HV_PathItem *>(item)->path().toSubpathPolygons();
}

} // namespace

// Nine of the tests run performJoin() on a fixture document with a responder in the user's place.
// The other four build the dialog directly from a handmade JoinInput, to look at its widgets
// without a document behind them.
class TestClosePathsCommand : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void nothingToCloseShowsNoDialog_data();
    void nothingToCloseShowsNoDialog();
    void statusCountsWhatWouldClose_data();
    void statusCountsWhatWouldClose();
    void manyOpenShapesAreJoinedOnlyOnOk();
    void controllerEndedWhileTheDialogWaitsChangesNothing();
    void dialogStartsFromTheSuggestion();
    void sliderAndSpinBoxFollowEachOther();
    void thresholdFieldHoldsItsText_data();
    void thresholdFieldHoldsItsText();
    void thresholdReachesTheSelectionsSize_data();
    void thresholdReachesTheSelectionsSize();
    void methodButtonsAreExclusive();
    void cancelChangesNothing();
    void okReplacesTheSelectionInOneStep();
    void closedShapesOnlyAreKeptOnceEach();
    void fillLayerSourceGoesToAnOutlineLayer();
};

// Qt Test runs this after each test function and each data row, also after a failed one. The
// responder is static state of the dialog class and refers to a local of the test that has just
// ended, so leaving it in place would let a later dialog write through a dangling reference.
void TestClosePathsCommand::cleanup()
{
    ClosePathsDialog::setDialogResponder({});
}

void TestClosePathsCommand::nothingToCloseShowsNoDialog_data()
{
    // Picks the setup: 0 adds an image and a text, 1 leaves the document empty with nothing
    // selected, and 2 adds a path that vanishes when it is read, so the command has to look at the
    // shapes and not just at the item types.
    QTest::addColumn<int>("which");
    QTest::newRow("images and texts") << 0;
    QTest::newRow("nothing selected") << 1;
    QTest::newRow("nothing left after reading") << 2;
}

void TestClosePathsCommand::nothingToCloseShowsNoDialog()
{
    QFETCH(int, which);
    VectorToolFixture f;
    QList<QGraphicsItem *> items;
    if (which == 0) {
        items = {imageItem(), textItem()};
    } else if (which == 2) {
        // A dot too small for any cell of the grid.
        items = {lineItem({QPointF(5, 5), QPointF(5.0000001, 5)})};
    }
    f.addAndSelect(items);
    if (which == 1)
        f.selectInOrder({});
    // Taken after the items are in place, so that only a step entered by performJoin() itself can
    // change the count.
    const int steps = f.stack()->count();

    DialogAnswer answer;
    // A responder is set although no dialog is expected: one that opened by mistake would be
    // counted and closed instead of holding up the run.
    answerDialogs(answer, {}, true);
    f.tools->performJoin();
    QCOMPARE(answer.shown, 0);
    QCOMPARE(f.stack()->count(), steps);
    QCOMPARE(documentItems(f.scene).size(), items.size());
}

void TestClosePathsCommand::statusCountsWhatWouldClose_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("status");
    // The 2 mm gap between (10, 0) and (10, 2) lies within 3 mm, so the two lines become one
    // chain. That chain is still open: nothing counts as closed, and 2 open shapes come down to 1.
    QTest::newRow("two lines at 3 mm")
        << 0 << 3.0
        << "2 path(s) rebuilt into 0 closed shape(s). Still open: 2 found, 0 closed by threshold, 1 remain.";
    QTest::newRow("two lines at 1 mm")
        << 0 << 1.0
        << "2 path(s) rebuilt into 0 closed shape(s). Still open: 2 found, 0 closed by threshold, 2 remain.";
    // Both 0.5 mm joints are within reach, so the two halves turn into a single closed shape. Here
    // "closed by threshold" counts the shape made, 1, and not the two pieces that went into it.
    QTest::newRow("square halves at 1 mm")
        << 1 << 1.0
        << "2 path(s) rebuilt into 1 closed shape(s). Still open: 2 found, 1 closed by threshold, 0 remain.";
    // The rectangle was closed from the start: it counts among the 3 paths and as the 1 closed
    // shape, but not as closed by the threshold. At 0.1 mm the halves stay apart, so both remain.
    QTest::newRow("square halves and a square")
        << 2 << 0.1
        << "3 path(s) rebuilt into 1 closed shape(s). Still open: 2 found, 0 closed by threshold, 2 remain.";
    // With no open shapes the whole "Still open" sentence is left out, and the threshold has no
    // effect on the text.
    QTest::newRow("closed shapes only") << 3 << 1.0 << "2 path(s) rebuilt into 2 closed shape(s).";
}

void TestClosePathsCommand::statusCountsWhatWouldClose()
{
    QFETCH(int, which);
    QFETCH(double, threshold);
    QFETCH(QString, status);
    VectorToolFixture f;
    QList<QGraphicsItem *> items;
    switch (which) {
    case 0:
        items = {lineItem({QPointF(0, 0), QPointF(10, 0)}), lineItem({QPointF(10, 2), QPointF(20, 2)})};
        break;
    case 1:
        items = squareHalves();
        break;
    case 2:
        items = squareHalves() << makeRectItem(QRectF(30, 0, 10, 10));
        break;
    default:
        items = {makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(30, 0, 10, 10))};
        break;
    }
    f.addAndSelect(items);

    DialogAnswer answer;
    // Cancel is enough here, because the status is read before the button is pressed and the
    // document is of no interest.
    answerDialogs(answer, [threshold](ClosePathsDialog &dialog) { dialog.spinBox()->setValue(threshold); }, false);
    f.tools->performJoin();
    QCOMPARE(answer.shown, 1);
    QCOMPARE(answer.status, status);
}

// With this many open shapes the dialog stops previewing: it only reports how many it found, and
// the joining is left until OK. The test proves that the threshold chosen last is still the one
// used.
void TestClosePathsCommand::manyOpenShapesAreJoinedOnlyOnOk()
{
    // 401 dashes of 2 mm with gaps of 0.5 mm along one line.
    VectorToolFixture f;
    QList<QGraphicsItem *> dashes;
    // Dash i runs from 2.5 * i to 2.5 * i + 2, so dash 0 ends at 2 and dash 1 starts at 2.5.
    for (int i = 0; i < 401; ++i)
        dashes << lineItem({QPointF(2.5 * i, 0), QPointF(2.5 * i + 2, 0)});
    f.addAndSelect(dashes);

    const QString found = QStringLiteral("Found 401 open shape(s). Press OK to close them.");
    DialogAnswer answer;
    answerDialogs(answer,
                  [&answer](ClosePathsDialog &dialog) {
                      answer.statuses << dialog.statusLabel()->text();
                      // Slider units are hundredths of a millimetre: 0.10 mm is below the 0.5 mm
                      // gap and 0.60 mm above it, then comes zero, and 0.75 mm is the value that
                      // OK takes. The text has to stay the same at each stop.
                      for (const int hundredths : {10, 60, 0, 75}) {
                          dialog.slider()->setValue(hundredths);
                          answer.statuses << dialog.statusLabel()->text();
                      }
                      // A failing QVERIFY returns from this lambda only. The failure is recorded,
                      // and the responder still presses OK, so the dialog doesn't stay open.
                      QVERIFY(!dialog.livePreview());
                      QVERIFY(!dialog.previewCurrent());
                  },
                  true);
    f.tools->performJoin();
    QCOMPARE(answer.shown, 1);
    QCOMPARE(answer.statuses, (QStringList{found, found, found, found, found}));

    // Joined end to end at 0.75 mm, in the busy run.
    QCOMPARE(f.scene.selectionCache().size(), 1);
    const QList<QPolygonF> subpaths = subpathsOf(f.scene.selectionCache().first());
    QCOMPARE(subpaths.size(), 1);
    // Joining with a line keeps both ends of each dash, which gives 401 * 2 = 802 points. The last
    // dash ends at 2.5 * 400 + 2 = 1002, the width checked next.
    QCOMPARE(subpaths.first().size(), 802);
    QCOMPARE(subpaths.first().boundingRect(), QRectF(0, 0, 1002, 0));
    QCOMPARE(documentItems(f.scene).size(), 1);
}

// A tab change ends the document's tools while their dialog is open; OK
// then makes nothing.
void TestClosePathsCommand::controllerEndedWhileTheDialogWaitsChangesNothing()
{
    VectorToolFixture f;
    f.addAndSelect({lineItem({QPointF(0, 0), QPointF(10, 0)}), lineItem({QPointF(10.5, 0), QPointF(20, 0)})});
    const int steps = f.stack()->count();
    const int items = documentItems(f.scene).size();
    DialogAnswer answer;
    answerDialogs(answer, [&f](ClosePathsDialog &dialog) {
        // At 1 mm the 0.5 mm gap would be joined, so the unchanged document below is due to the
        // controller having ended and not to a threshold that is too small.
        dialog.spinBox()->setValue(1.0);
        f.tools.reset();
    }, true);
    // The fixture gives up the controller while performJoin() is still waiting for the dialog.
    // This plain pointer is good for the one call only and must not be used after it; the later
    // checks go through the fixture.
    VectorToolController *tools = f.tools.get();
    tools->performJoin();
    QCOMPARE(answer.shown, 1);
    QVERIFY(!f.tools);
    QCOMPARE(f.stack()->count(), steps);
    QCOMPARE(documentItems(f.scene).size(), items);
}

void TestClosePathsCommand::dialogStartsFromTheSuggestion()
{
    // One 100 mm square's half suggests 0.0002 of its 141.4 mm diagonal.
    JoinInput input;
    input.openShapes = {poly({QPointF(0, 0), QPointF(100, 0), QPointF(100, 100)})};
    input.subpathCount = 1;
    input.extent = 141.42;
    // The field has three decimals, so 0.0283 shows as 0.028. The slider counts hundredths, so the
    // same value, 2.8 of its units, lands on 3.
    input.suggestedThreshold = 0.0283;
    ClosePathsDialog dialog(input);
    // No command runs the dialog in this test, so the first status is asked for by hand.
    dialog.updateCloseStatus();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Close Paths"));
    QCOMPARE(dialog.minimumWidth(), 540);
    QCOMPARE(dialog.spinBox()->value(), 0.028);
    QCOMPARE(dialog.spinBox()->text(), QStringLiteral("0.028 mm"));
    QCOMPARE(dialog.spinBox()->singleStep(), 0.05);
    QCOMPARE(dialog.spinBox()->height(), 36);
    QVERIFY(dialog.spinBox()->width() >= 128);
    QCOMPARE(dialog.slider()->value(), 3);
    QVERIFY(dialog.lineButton()->isChecked());
    QVERIFY(!dialog.moveEndsButton()->isChecked());
    QCOMPARE(dialog.lineButton()->text(), QStringLiteral("Join with a line"));
    QCOMPARE(dialog.moveEndsButton()->text(), QStringLiteral("Move ends together"));
    QVERIFY(dialog.statusLabel()->wordWrap());
    QCOMPARE(dialog.statusLabel()->objectName(), QStringLiteral("dialogStatus"));
    // One open shape is few enough for a live preview, unlike the 401 dashes of the busy test, so
    // the status gives the full counts at once.
    QVERIFY(dialog.livePreview());
    QVERIFY(dialog.previewCurrent());
    QCOMPARE(dialog.statusLabel()->text(),
             QStringLiteral("1 path(s) rebuilt into 0 closed shape(s). Still open: 1 found, 0 closed by "
                            "threshold, 1 remain."));
}

void TestClosePathsCommand::sliderAndSpinBoxFollowEachOther()
{
    JoinInput input;
    input.openShapes = {poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10.2, 0), QPointF(20, 0)})};
    input.subpathCount = 2;
    input.extent = 20;
    input.suggestedThreshold = 0.004;
    ClosePathsDialog dialog(input);
    dialog.updateCloseStatus();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.statusLabel()->text().endsWith(QLatin1String("2 remain.")));

    // Moving the slider has to write 25 hundredths into the field as 0.250 mm, which takes the
    // threshold past the 0.2 mm gap between 10 and 10.2.
    dialog.slider()->setValue(25);
    QCOMPARE(dialog.spinBox()->text(), QStringLiteral("0.250 mm"));
    QCOMPARE(dialog.threshold(), 0.25);
    // The status follows at once: the 0.2 mm gap is now within reach.
    QVERIFY(dialog.previewCurrent());
    QVERIFY2(dialog.statusLabel()->text().endsWith(QLatin1String("1 remain.")),
             qPrintable(dialog.statusLabel()->text()));

    dialog.spinBox()->setFocus();
    // The old text is selected so that the typed digits replace it instead of being inserted into
    // it.
    dialog.spinBox()->selectAll();
    QTest::keyClicks(dialog.spinBox(), QStringLiteral("0.123"));
    QCOMPARE(dialog.spinBox()->value(), 0.123);
    // The slider can only show 12 hundredths for 0.123. It must not write its rounded 0.12 back
    // into the field, which keeps the typed value. As 0.123 is below the 0.2 mm gap, both lines
    // count as open again.
    QCOMPARE(dialog.slider()->value(), 12);
    QVERIFY2(dialog.statusLabel()->text().endsWith(QLatin1String("2 remain.")),
             qPrintable(dialog.statusLabel()->text()));
}

void TestClosePathsCommand::thresholdFieldHoldsItsText_data()
{
    QTest::addColumn<double>("extent");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.004 mm") << 20.0 << 0.004 << "0.004 mm";
    QTest::newRow("20 mm") << 20.0 << 20.0 << "20.000 mm";
    QTest::newRow("100 mm, the top of a small selection's range") << 20.0 << 100.0 << "100.000 mm";
    // The extent sets the top of the range: 1414.3 is rounded up to 1415, so this value is
    // accepted unclamped and gives the longest text of the table.
    QTest::newRow("1415 mm, a large selection's top") << 1414.3 << 1415.0 << "1415.000 mm";
}

void TestClosePathsCommand::thresholdFieldHoldsItsText()
{
    QFETCH(double, extent);
    QFETCH(double, threshold);
    QFETCH(QString, text);
    JoinInput input;
    input.openShapes = {poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10.2, 0), QPointF(20, 0)})};
    input.subpathCount = 2;
    input.extent = extent;
    input.suggestedThreshold = 0.004;
    ClosePathsDialog dialog(input);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    dialog.spinBox()->setValue(threshold);
    // The spin box reports its full text even when part of it is cut off on screen. The inner line
    // edit is therefore measured: the text's width in its font has to fit the room it leaves.
    const auto *edit = dialog.spinBox()->findChild<QLineEdit *>();
    QVERIFY(edit);
    QCOMPARE(edit->text(), text);
    QCOMPARE(dialog.spinBox()->height(), 36);
    const int room = lineEditTextRoom(edit);
    const int needed = QFontMetrics(edit->font()).horizontalAdvance(text);
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 px of text in %2 px").arg(needed).arg(room)));
}

void TestClosePathsCommand::thresholdReachesTheSelectionsSize_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<double>("upper");
    // The diagonal is only 14.1 mm, but the range never ends below 100 mm.
    QTest::newRow("small selection") << QRectF(0, 0, 10, 10) << 100.0;
    QTest::newRow("300 by 400") << QRectF(0, 0, 300, 400) << 500.0;
    // The diagonal of 141.42 mm goes up to the next whole millimetre, so a gap as long as the
    // selection itself is still within range.
    QTest::newRow("rounded up") << QRectF(0, 0, 100, 100) << 142.0;
}

void TestClosePathsCommand::thresholdReachesTheSelectionsSize()
{
    QFETCH(QRectF, box);
    QFETCH(double, upper);
    VectorToolFixture f;
    // Three corners are enough to span the box, and they leave the path open.
    f.addAndSelect({lineItem({box.topLeft(), box.topRight(), box.bottomRight()})});
    DialogAnswer answer;
    double maximum = 0;
    int sliderMaximum = 0;
    answerDialogs(answer,
                  [&maximum, &sliderMaximum](ClosePathsDialog &dialog) {
                      maximum = dialog.spinBox()->maximum();
                      sliderMaximum = dialog.slider()->maximum();
                  },
                  false);
    f.tools->performJoin();
    QCOMPARE(maximum, upper);
    // The slider covers the same range in hundredths, so 142 mm becomes 14200 steps.
    QCOMPARE(sliderMaximum, int(upper * 100));
}

void TestClosePathsCommand::methodButtonsAreExclusive()
{
    JoinInput input;
    input.openShapes = {poly({QPointF(0, 0), QPointF(10, 0)}), poly({QPointF(10, 2), QPointF(20, 2)})};
    input.subpathCount = 2;
    input.extent = 22;
    input.suggestedThreshold = 0.004;
    ClosePathsDialog dialog(input);
    dialog.spinBox()->setValue(3);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Joining with a line is the method the dialog starts with: both ends at the 2 mm gap stay
    // where they are, and the segment from (10, 0) to (10, 2) bridges it.
    QCOMPARE(dialog.preview().shapes,
             (QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 2), QPointF(20, 2)})}));

    // Each method shows its whole text, in bold when checked.
    for (QPushButton *button : {dialog.moveEndsButton(), dialog.lineButton()}) {
        // Both buttons are measured in bold whatever their state, because checking one makes its
        // text wider and the button must already have room for that.
        QFont bold = button->font();
        bold.setBold(true);
        QVERIFY2(button->width() > QFontMetrics(bold).horizontalAdvance(button->text()) + 20,
                 qPrintable(QStringLiteral("%1: %2").arg(button->text()).arg(button->width())));
    }

    QTest::mouseClick(dialog.moveEndsButton(), Qt::LeftButton);
    QVERIFY(dialog.moveEndsButton()->isChecked());
    QVERIFY(!dialog.lineButton()->isChecked());
    QVERIFY(!dialog.joinWithLine());
    QVERIFY(dialog.previewCurrent());
    // The ends (10, 0) and (10, 2) both move to their midpoint (10, 1) and become one point, so
    // the chain has 3 points instead of 4.
    QCOMPARE(dialog.preview().shapes, (QList<QPolygonF>{poly({QPointF(0, 0), QPointF(10, 1), QPointF(20, 2)})}));

    QTest::mouseClick(dialog.lineButton(), Qt::LeftButton);
    QVERIFY(!dialog.moveEndsButton()->isChecked());
    QVERIFY(dialog.joinWithLine());
    // Going back yields 4 points again, so the preview is made afresh from the input and not from
    // the shapes whose ends had been moved.
    QCOMPARE(dialog.preview().shapes.first().size(), 4);
}

void TestClosePathsCommand::cancelChangesNothing()
{
    VectorToolFixture f;
    const QList<QGraphicsItem *> halves = squareHalves();
    f.addAndSelect(halves);
    const int steps = f.stack()->count();
    DialogAnswer answer;
    // At 1 mm the halves would close, so only the Cancel button keeps the document as it was.
    answerDialogs(answer, [](ClosePathsDialog &dialog) { dialog.spinBox()->setValue(1); }, false);
    f.tools->performJoin();
    QCOMPARE(answer.shown, 1);
    QCOMPARE(f.stack()->count(), steps);
    QCOMPARE(documentItems(f.scene).size(), 2);
    // Compares pointers: the very same items must still be there, not equal copies. The order in
    // which they were selected has to survive as well.
    for (QGraphicsItem *half : halves)
        QVERIFY(documentItems(f.scene).contains(half));
    QCOMPARE(f.scene.clickOrder(), halves);
}

void TestClosePathsCommand::okReplacesTheSelectionInOneStep()
{
    // An image selected first (it holds no shapes and stays), then a group
    // of the square's halves on layer 5, then a rectangle on layer 2.
    VectorToolFixture f;
    HV_ImageItem *image = imageItem();
    // The result takes its layer from the first selected item that has shapes. The image is passed
    // over, so the group's layer 5 wins over the rectangle's layer 2.
    const QList<QGraphicsItem *> halves = squareHalves(5);
    auto *group = new HV_GroupItem;
    f.scene.addItem(group);
    for (QGraphicsItem *half : halves)
        f.scene.addItem(half);
    group->addMembers(halves);
    group->paletteIndex = 5;
    HV_PathItem *rect = makeRectItem(QRectF(30, 0, 10, 10), 2);
    f.addAndSelect({image, group, rect});
    const QList<QGraphicsItem *> before = documentItems(f.scene);
    const int steps = f.stack()->count();

    DialogAnswer answer;
    answerDialogs(answer, [](ClosePathsDialog &dialog) { dialog.spinBox()->setValue(1); }, true);
    f.tools->performJoin();
    QCOMPARE(answer.shown, 1);

    QCOMPARE(f.scene.selectionCache().size(), 1);
    QGraphicsItem *result = f.scene.selectionCache().first();
    QCOMPARE(result->type(), int(HV_PathItem::Type));
    QCOMPARE(plotObjectOf(result)->paletteIndex, 5);
    QCOMPARE(f.scene.cutLayer(5)->mode, int(CutLayerOutline));
    QCOMPARE(documentItems(f.scene).size(), 2);
    QVERIFY(documentItems(f.scene).contains(image));
    QVERIFY(documentItems(f.scene).contains(result));
    const QList<QPolygonF> subpaths = subpathsOf(result);
    // The shapes that were closed already come first.
    QCOMPARE(subpaths.size(), 2);
    QCOMPARE(subpaths.at(0).boundingRect(), QRectF(30, 0, 10, 10));
    // The second half reaches down to y = 10.5, and joining with a line moves no ends, so the
    // closed shape keeps that extra half millimetre.
    QCOMPARE(subpaths.at(1).boundingRect(), QRectF(0, 0, 10, 10.5));
    QCOMPARE(subpaths.at(1).first(), subpaths.at(1).last());

    // Removing the group and the rectangle and adding the result have to count as a single step,
    // so that one undo brings it all back.
    QCOMPARE(f.stack()->count(), steps + 1);
    QCOMPARE(f.stack()->text(steps), QStringLiteral("Close Paths"));
    f.stack()->undo();
    QCOMPARE(documentItems(f.scene).size(), before.size());
    for (QGraphicsItem *item : before)
        QVERIFY(documentItems(f.scene).contains(item));
    // The group must return with its members inside it, not as an empty group beside loose halves.
    // The result is still read after the undo, which relies on the undone step keeping the item
    // alive outside the scene.
    QCOMPARE(group->childItems().size(), 2);
    QVERIFY(!result->scene());
}

void TestClosePathsCommand::closedShapesOnlyAreKeptOnceEach()
{
    VectorToolFixture f;
    // Two of the three rectangles coincide and are merged, so 3 paths read give 2 closed shapes.
    // Both end up as subpaths of a single item, in the order they were selected.
    f.addAndSelect({makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(0, 0, 10, 10)),
                    makeRectItem(QRectF(20, 0, 10, 10))});
    DialogAnswer answer;
    answerDialogs(answer, {}, true);
    f.tools->performJoin();
    QCOMPARE(answer.status, QStringLiteral("3 path(s) rebuilt into 2 closed shape(s)."));
    QCOMPARE(documentItems(f.scene).size(), 1);
    const QList<QPolygonF> subpaths = subpathsOf(f.scene.selectionCache().first());
    QCOMPARE(subpaths.size(), 2);
    QCOMPARE(subpaths.at(0).boundingRect(), QRectF(0, 0, 10, 10));
    QCOMPARE(subpaths.at(1).boundingRect(), QRectF(20, 0, 10, 10));
}

void TestClosePathsCommand::fillLayerSourceGoesToAnOutlineLayer()
{
    VectorToolFixture f;
    const QList<QGraphicsItem *> halves = squareHalves(3);
    f.addAndSelect(halves);
    CutLayer fill = *f.scene.cutLayer(3);
    fill.mode = CutLayerFill;
    f.scene.setCutLayer(3, fill);

    // A second scene with the same fill layer 3 tells which layer to expect, so the question is
    // never put to the scene under test and cannot change its layers beforehand.
    HV_QGraphicsScene twin;
    addToScene(twin, {makeRectItem(QRectF(0, 0, 10, 10), 3)});
    twin.setCutLayer(3, fill);
    const int expected = twin.vectorLayerFor(3);
    // Guards the test itself: if layer 3 were the answer, the comparison below would say nothing
    // about moving away from a fill layer.
    QVERIFY(expected != 3);

    DialogAnswer answer;
    answerDialogs(answer, [](ClosePathsDialog &dialog) { dialog.spinBox()->setValue(1); }, true);
    f.tools->performJoin();
    const int placed = plotObjectOf(f.scene.selectionCache().first())->paletteIndex;
    QCOMPARE(placed, expected);
    QCOMPARE(f.scene.cutLayer(placed)->mode, int(CutLayerOutline));
}

INKVANE_TEST_MAIN(TestClosePathsCommand)
#include "tst_closepathscommand.moc"
