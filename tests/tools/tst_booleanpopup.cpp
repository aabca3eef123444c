/*
 * Drives the BooleanPopup dialog as a user would and checks what it shows and what it reports.
 * Each test builds its own popup, shows it, finds the buttons by object name, and sends clicks or
 * keys through QTest while signal spies count the previewed, committed and discarded reports. An
 * operation is identified by its button's place from the left, which must equal its enum value, so
 * the tests use one index for both. The popup has to be shown before the buttons are looked up,
 * because their order is read from their laid-out positions.
 */
#include "tools/BooleanPopup.h"

#include "app/ToolButton.h"

#include "common/TestMain.h"

#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Sorted by x because findChildren follows the object tree, not the screen. Index 0 is therefore
// the leftmost button, whatever order the popup created them in.
QList<ToolButton *> operationButtons(const BooleanPopup &popup)
{
    QList<ToolButton *> buttons = popup.findChildren<ToolButton *>(QStringLiteral("booleanOpBtn"));
    std::sort(buttons.begin(), buttons.end(), [](ToolButton *a, ToolButton *b) { return a->x() < b->x(); });
    return buttons;
}

// Null when no child has this object name. The callers use the result at once, so renaming the
// button in the popup breaks them.
QPushButton *okButton(const BooleanPopup &popup)
{
    return popup.findChild<QPushButton *>(QStringLiteral("popupOkBtn"));
}

QPushButton *cancelButton(const BooleanPopup &popup)
{
    return popup.findChild<QPushButton *>(QStringLiteral("popupCancelBtn"));
}

// Sizes and positions are only settled once the window is exposed. A failed wait marks the test as
// failed but returns from this helper only.
void showAndWait(BooleanPopup &popup)
{
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
}

} // namespace

// QtTest pairs each slot ending in _data with the test of the same name and runs that test once
// per row: five times for the previews, twice for the closing.
class TestBooleanPopup : public QObject
{
    Q_OBJECT

private slots:
    void fiveOperationsInOrder();
    void everyShowingStartsWithNothingChosen();
    void clickPreviewsItsOperation_data();
    void clickPreviewsItsOperation();
    void enterIsDeadUntilAnOperationIsChosen();
    void closingWithoutOk_data();
    void closingWithoutOk();
    void cannotBeResized();
};

void TestBooleanPopup::fiveOperationsInOrder()
{
    BooleanPopup popup;
    showAndWait(popup);
    QCOMPARE(popup.objectName(), QStringLiteral("booleanPopup"));
    QCOMPARE(popup.windowTitle(), QStringLiteral("Boolean Assistant"));
    QVERIFY(!popup.isModal());

    const QList<ToolButton *> buttons = operationButtons(popup);
    QCOMPARE(buttons.size(), 5);
    const QStringList texts{QStringLiteral("Union\nA or B"), QStringLiteral("Intersection\nA and B"),
                            QStringLiteral("Subtract\nA - B"), QStringLiteral("Subtract\nB - A"),
                            QStringLiteral("Exclude\nA xor B")};
    // The operation property must equal the place from the left, which is what lets the click test
    // turn a row's index straight into an enum value. Place 2, for instance, is A - B and place 3
    // is B - A.
    for (int i = 0; i < buttons.size(); ++i) {
        ToolButton *button = buttons.at(i);
        QCOMPARE(button->text(), texts.at(i));
        QCOMPARE(button->size(), QSize(92, 88));
        QCOMPARE(button->iconSize(), QSize(34, 34));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(button->isCheckable());
        QVERIFY(button->toolTip().isEmpty());
        QCOMPARE(button->property("operation").toInt(), i);
    }
    QCOMPARE(okButton(popup)->size(), QSize(96, 32));
    QCOMPARE(cancelButton(popup)->size(), QSize(96, 32));
    QVERIFY(cancelButton(popup)->x() < okButton(popup)->x());
    // In a QDialog the default button is the one Return triggers when no other button claims the
    // key.
    QVERIFY(okButton(popup)->isDefault());
}

void TestBooleanPopup::everyShowingStartsWithNothingChosen()
{
    BooleanPopup popup;
    showAndWait(popup);
    QVERIFY(!okButton(popup)->isEnabled());
    QCOMPARE(okButton(popup)->cursor().shape(), Qt::ArrowCursor);

    ToolButton *intersect = operationButtons(popup).at(1);
    QTest::mouseClick(intersect, Qt::LeftButton);
    QVERIFY(intersect->isChecked());
    QVERIFY(okButton(popup)->isEnabled());
    QCOMPARE(okButton(popup)->cursor().shape(), Qt::PointingHandCursor);

    // The same popup object is shown again, so a choice cleared only in the constructor would
    // still be checked here.
    popup.hide();
    showAndWait(popup);
    for (ToolButton *button : operationButtons(popup))
        QVERIFY(!button->isChecked());
    QVERIFY(!okButton(popup)->isEnabled());
}

void TestBooleanPopup::clickPreviewsItsOperation_data()
{
    // The index is both the button's place from the left and the enum value expected in the
    // signal.
    QTest::addColumn<int>("index");
    QTest::newRow("unite") << 0;
    QTest::newRow("intersect") << 1;
    QTest::newRow("A - B") << 2;
    QTest::newRow("B - A") << 3;
    QTest::newRow("exclude") << 4;
}

void TestBooleanPopup::clickPreviewsItsOperation()
{
    QFETCH(int, index);
    BooleanPopup popup;
    showAndWait(popup);
    QSignalSpy previewed(&popup, &BooleanPopup::operationPreviewed);
    ToolButton *button = operationButtons(popup).at(index);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(previewed.count(), 1);
    QCOMPARE(previewed.at(0).at(0).value<BooleanPopup::Operation>(), BooleanPopup::Operation(index));
    // The chosen button again previews again and stays chosen.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(previewed.count(), 2);
    // A lone checkable button would be switched off by its second click; here the choice has to
    // survive it.
    QVERIFY(button->isChecked());
    // Another one takes the check.
    ToolButton *other = operationButtons(popup).at((index + 1) % 5);
    // The next place, wrapping round at the end: index 4 goes on to (4 + 1) % 5 = 0.
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(other->isChecked());
    QVERIFY(!button->isChecked());
}

void TestBooleanPopup::enterIsDeadUntilAnOperationIsChosen()
{
    BooleanPopup popup;
    showAndWait(popup);
    // Without an active window QApplication has no focus widget, and the keys would not start
    // where a user's do.
    popup.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QSignalSpy committed(&popup, &BooleanPopup::operationCommitted);
    QSignalSpy discarded(&popup, &BooleanPopup::operationDiscarded);

    // Qt has separate codes for the main Return key and the keypad's Enter, so both are tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &popup;
        QTest::keyClick(focus, key);
    }
    // Neither accepted nor rejected: with OK disabled the key must not fall through to Cancel or
    // close the dialog.
    QVERIFY(popup.isVisible());
    QCOMPARE(committed.count(), 0);
    QCOMPARE(discarded.count(), 0);

    QTest::mouseClick(operationButtons(popup).at(4), Qt::LeftButton);
    // Looked up afresh, since the click may have moved the focus.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &popup;
    QTest::keyClick(focus, Qt::Key_Return);
    QCOMPARE(committed.count(), 1);
    QCOMPARE(discarded.count(), 0);
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.result(), int(QDialog::Accepted));
}

// Both ways end in Rejected, but only Cancel emits operationDiscarded. A listener that has to
// notice every closing cannot rely on that signal alone.
void TestBooleanPopup::closingWithoutOk_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("discards");
    QTest::newRow("Cancel discards once") << true << 1;
    QTest::newRow("Escape says nothing") << false << 0;
}

void TestBooleanPopup::closingWithoutOk()
{
    QFETCH(bool, cancel);
    QFETCH(int, discards);
    BooleanPopup popup;
    showAndWait(popup);
    // An operation is chosen first, so OK is enabled and a wrong commit would be possible.
    QTest::mouseClick(operationButtons(popup).at(2), Qt::LeftButton);
    QSignalSpy committed(&popup, &BooleanPopup::operationCommitted);
    QSignalSpy discarded(&popup, &BooleanPopup::operationDiscarded);
    if (cancel)
        QTest::mouseClick(cancelButton(popup), Qt::LeftButton);
    else
        QTest::keyClick(&popup, Qt::Key_Escape);
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.result(), int(QDialog::Rejected));
    QCOMPARE(discarded.count(), discards);
    QCOMPARE(committed.count(), 0);
}

void TestBooleanPopup::cannotBeResized()
{
    BooleanPopup popup;
    showAndWait(popup);
    const QSize size = popup.size();
    QCOMPARE(popup.minimumSize(), size);
    QCOMPARE(popup.maximumSize(), size);
    // Qt clamps a resize to the maximum size, so asking for 200 by 100 more must change nothing.
    popup.resize(size + QSize(200, 100));
    QCOMPARE(popup.size(), size);
    // Nothing is cut off: the layout's own wish fits.
    QVERIFY(popup.layout()->sizeHint().width() <= size.width());
    QVERIFY(popup.layout()->sizeHint().height() <= size.height());
}

INKVANE_TEST_MAIN(TestBooleanPopup)
#include "tst_booleanpopup.moc"
