/*
 * Works the property toolbar the way a user does, by typing, pasting and clicking in child widgets
 * found by object name, and checks the signals and texts that result. Each test builds its own
 * bar, and where it edits a selection it first calls setSelectionActive() and
 * setSelectionGeometry(), since the selection's fields start out disabled. setShapeFieldsVisible()
 * picks the shape boxes in use; its flags stand for rectangle radius, polygon sides, line angle
 * and corner tool, in that order. The overflow tests show the bar, resize it and follow the groups
 * between bar and panel. Their exact widths are summed from size hints, not written as fixed pixel
 * counts.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "app/ToolButton.h"
#include "view/panels/PropertyToolBar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

// Allows alignButtons() to take a Qt::Alignment out of the spy's QVariant.
Q_DECLARE_METATYPE(Qt::Alignment)

namespace {

// Stops the whole run with the name of a widget that is not found, so callers can use the result
// without a null check.
template<typename T>
T *child(const QWidget &bar, const char *name)
{
    T *found = bar.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QLineEdit *field(const QWidget &bar, const char *name)
{
    return child<QLineEdit>(bar, name);
}

QComboBox *combo(const QWidget &bar, const char *name)
{
    return child<QComboBox>(bar, name);
}

// Replaces the field's text by typing, then commits it with Return.
void typeInto(QLineEdit *edit, const QString &text)
{
    // A null text means that nothing is typed, so Return commits what the field already shows. An
    // empty but non-null text would still select the old one.
    if (!text.isNull()) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

// The combo's text as a paste would put it there: one change.
void pasteInto(QComboBox *box, const QString &text)
{
    box->lineEdit()->selectAll();
    // Inserting over the selection changes the text once. Typed key by key, "1000" would pass
    // through "10" and "100", both valid side counts, and each would send its own signal.
    box->lineEdit()->insert(text);
}

// Holds the bar's groups in their order from left to right.
struct Groups
{
    QWidget *lead, *position, *size, *transform, *shape, *align, *grouping, *path, *preview;
};

// Finds each group as the parent of a widget inside it. This also works after a group has moved to
// the overflow panel, because the widget keeps its parent and the group moves as a whole. The
// values are filled in by position, so their order must match the struct.
Groups groupsOf(const PropertyToolBar &bar)
{
    return {child<QWidget>(bar, "selectionBtn")->parentWidget(),
            field(bar, "xEdit")->parentWidget(),
            field(bar, "widthEdit")->parentWidget(),
            field(bar, "rotationEdit")->parentWidget(),
            combo(bar, "radiusCombo")->parentWidget(),
            child<QWidget>(bar, "alignCenterBtn")->parentWidget(),
            child<QWidget>(bar, "groupBtn")->parentWidget(),
            child<QWidget>(bar, "simplifyBtn")->parentWidget(),
            child<QWidget>(bar, "previewBtn")->parentWidget()};
}

// The panel is a window of its own but a child of the bar, so the search from the bar reaches it
// and the groups inside it.
QWidget *overflowPanel(const PropertyToolBar &bar)
{
    return child<QWidget>(bar, "propertyOverflowPanel");
}

QWidget *overflowButton(const PropertyToolBar &bar)
{
    return child<QWidget>(bar, "propertyOverflowBtn");
}

// Gives the overflowed groups in the order in which the panel lays them out, and an empty list
// when they all fit on the bar.
QList<QWidget *> panelOrder(const PropertyToolBar &bar)
{
    return layoutWidgets(overflowPanel(bar)->layout());
}

// Takes the width a group asks for, not the one it has, which depends on the bar's present size.
int hintWidth(QWidget *widget)
{
    return widget->sizeHint().width();
}

} // namespace

class TestPropertyToolBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEmptyAndDisabled();
    void typedGeometry_data();
    void typedGeometry();
    void aspectRatioNeedsAHeight();
    void lockButtonShowsItsState();
    void rotationField();
    void fieldsRefuseOutOfRangeTexts_data();
    void fieldsRefuseOutOfRangeTexts();
    void inactiveSelectionEmptiesFields();
    void alignButtons_data();
    void alignButtons();
    void arrangeButtons();
    void groupingAvailability();
    void vectorToolButtons();
    void sidesCombo_data();
    void sidesCombo();
    void radiusCombo_data();
    void radiusCombo();
    void angleCombo_data();
    void angleCombo();
    void radiusModesKeepTheirTexts();
    void valuesSetFromOutsideAreSilent();
    void shapeBoxesHoldTheItemTheyShow();
    void shapeFieldsFollowTheShape();
    void overflowMovesRightmostGroupsFirst();
    void overflowKeepsNarrowLaterGroup();
    void hiddenShapeGroupTakesNoRoom();
    void overflowPanelOpensUnderButtonAndResizeClosesIt();
    void previewButtonStaysAtTheRightEnd();
};

void TestPropertyToolBar::initTestCase()
{
    // Qt::Alignment is a typedef of a QFlags type. Signal signatures carry the name as written, so
    // the type has to be registered under that name for the spy to find it.
    qRegisterMetaType<Qt::Alignment>("Qt::Alignment");
    qRegisterMetaType<Qt::Orientation>();
}

void TestPropertyToolBar::startsEmptyAndDisabled()
{
    PropertyToolBar bar;
    const Groups groups = groupsOf(bar);
    for (const char *name : {"xEdit", "yEdit", "widthEdit", "heightEdit"})
        QVERIFY(field(bar, name)->text().isEmpty());
    // These groups act on a selection, so they stay disabled until there is one. The path group
    // checked next is usable without it.
    for (QWidget *group : {groups.lead, groups.position, groups.size, groups.transform,
                           groups.align, groups.grouping})
        QVERIFY(!group->isEnabled());
    QVERIFY(groups.path->isEnabled());
    // The bar is never shown in this test, so isVisible() would be false for each child.
    // isHidden() tells whether the group itself was hidden.
    QVERIFY(groups.shape->isHidden());
    QVERIFY(child<QToolButton>(bar, "aspectLockBtn")->isChecked());
    QVERIFY(overflowButton(bar)->isHidden());
    QCOMPARE(combo(bar, "radiusCombo")->currentText(), QStringLiteral("10"));
    QCOMPARE(combo(bar, "sidesCombo")->currentText(), QStringLiteral("6"));
    QCOMPARE(combo(bar, "angleCombo")->currentText(), QStringLiteral("0"));
    QCOMPARE(bar.cornerRadiusValue(), 10.0);
}

// The fraction marks the point of the selection that the x and y fields describe and that stays
// put on resizing: (0, 0) is the top left, (0.5, 0.5) the centre and (1, 1) the bottom right. A
// field typed into keeps its text, such as "20", while the others show two decimals, such as
// "10.00".
void TestPropertyToolBar::typedGeometry_data()
{
    QTest::addColumn<QPointF>("fraction");
    QTest::addColumn<QRectF>("shown");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("typed"); // null: only Return
    QTest::addColumn<QRectF>("emitted");
    QTest::addColumn<QString>("widthText");
    QTest::addColumn<QString>("heightText");

    // The centre is at 10, 10. A width of 20 reaches 10 to either side of it, so the left edge
    // moves from 5 to 0; the height is not locked and stays 10.
    QTest::newRow("width about the centre")
        << QPointF(0.5, 0.5) << QRectF(5, 5, 10, 10) << false << "widthEdit" << "20"
        << QRectF(0, 5, 20, 10) << "20" << "10.00";
    // The ratio is 40 to 20, so a width of 10 gives a height of 5.
    QTest::newRow("locked width")
        << QPointF(0, 0) << QRectF(0, 0, 40, 20) << true << "widthEdit" << "10"
        << QRectF(0, 0, 10, 5) << "10" << "5.00";
    QTest::newRow("locked height")
        << QPointF(0, 0) << QRectF(0, 0, 40, 20) << true << "heightEdit" << "5"
        << QRectF(0, 0, 10, 5) << "10.00" << "5";
    // The ratio is 30 to 9, so a width of 10 gives 10 * 9 / 30 = 3 exactly. A ratio rounded on the
    // way would miss it.
    QTest::newRow("locked width keeps unrounded height")
        << QPointF(0, 0) << QRectF(0, 0, 30, 9) << true << "widthEdit" << "10"
        << QRectF(0, 0, 10, 3) << "10" << "3.00";
    // The lock ties width and height together. Typing a position moves the rectangle and leaves
    // its size alone.
    QTest::newRow("locked, x never rescales")
        << QPointF(0, 0) << QRectF(0, 0, 40, 20) << true << "xEdit" << "7"
        << QRectF(7, 0, 40, 20) << "40.00" << "20.00";
    // The typed 50 is the bottom edge here. With a height of 20 the top comes to 50 - 20 = 30.
    QTest::newRow("locked, y about the bottom right")
        << QPointF(1, 1) << QRectF(0, 0, 40, 20) << true << "yEdit" << "50"
        << QRectF(0, 30, 40, 20) << "40.00" << "20.00";
    // The x field shows the centre, 10, while the rectangle starts at 5. Committing it unchanged
    // has to convert back to 5 and not shift the selection.
    QTest::newRow("x left as it was")
        << QPointF(0.5, 0.5) << QRectF(5, 5, 10, 10) << false << "xEdit" << QString()
        << QRectF(5, 5, 10, 10) << "10.00" << "10.00";
    // Return on an unchanged height must not start a rescale, so the rectangle comes back as it
    // was.
    QTest::newRow("height left as it was, locked")
        << QPointF(0, 0) << QRectF(1, 2, 40, 20) << true << "heightEdit" << QString()
        << QRectF(1, 2, 40, 20) << "40.00" << "20.00";
}

void TestPropertyToolBar::typedGeometry()
{
    QFETCH(QPointF, fraction);
    QFETCH(QRectF, shown);
    QFETCH(bool, locked);
    QFETCH(QString, fieldName);
    QFETCH(QString, typed);
    QFETCH(QRectF, emitted);
    QFETCH(QString, widthText);
    QFETCH(QString, heightText);

    PropertyToolBar bar;
    bar.setSelectionActive(true);
    bar.setReferenceFraction(fraction);
    bar.setSelectionGeometry(shown, 0.0);
    auto *lock = child<QToolButton>(bar, "aspectLockBtn");
    // The lock starts out on, so a click is needed only where the data row asks for the other
    // state.
    if (lock->isChecked() != locked)
        QTest::mouseClick(lock, Qt::LeftButton);
    QCOMPARE(lock->isChecked(), locked);

    QSignalSpy spy(&bar, &PropertyToolBar::geometryEdited);
    typeInto(bar.findChild<QLineEdit *>(fieldName), typed);
    // With the lock on, the bar also rewrites the partner field. That must not send a second
    // signal.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toRectF(), emitted);
    QCOMPARE(field(bar, "widthEdit")->text(), widthText);
    QCOMPARE(field(bar, "heightEdit")->text(), heightText);
}

void TestPropertyToolBar::aspectRatioNeedsAHeight()
{
    // Before anything was shown there is no ratio, and the lock changes nothing.
    PropertyToolBar bar;
    bar.setSelectionActive(true);
    // setText() fills the fields without telling the bar about a selection, so it still has no
    // ratio although the lock is on.
    field(bar, "widthEdit")->setText(QStringLiteral("10"));
    field(bar, "heightEdit")->setText(QStringLiteral("3"));
    QSignalSpy spy(&bar, &PropertyToolBar::geometryEdited);
    typeInto(field(bar, "widthEdit"), QString());
    QCOMPARE(spy.count(), 1);
    // Nothing was entered for x and y, and they come out as 0.
    QCOMPARE(spy.at(0).at(0).toRectF(), QRectF(0, 0, 10, 3));

    // A flat selection keeps the ratio of the last one with a height.
    bar.setSelectionGeometry(QRectF(0, 0, 40, 20), 0.0);
    // A height of 0 cannot give a ratio. The bar keeps the 40 to 20 of the rectangle before, so
    // the width of 8 typed next yields a height of 4 and not 0.
    bar.setSelectionGeometry(QRectF(0, 0, 12, 0), 0.0);
    typeInto(field(bar, "widthEdit"), QStringLiteral("8"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toRectF(), QRectF(0, 0, 8, 4));
}

// The tooltip names what a click will do and not the present state, so a checked lock says
// "Unlock".
void TestPropertyToolBar::lockButtonShowsItsState()
{
    PropertyToolBar bar;
    bar.setSelectionActive(true);
    auto *lock = child<QToolButton>(bar, "aspectLockBtn");
    QCOMPARE(lock->toolTip(), QStringLiteral("Unlock Aspect Ratio"));
    QTest::mouseClick(lock, Qt::LeftButton);
    QVERIFY(!lock->isChecked());
    QCOMPARE(lock->toolTip(), QStringLiteral("Lock Aspect Ratio"));
    QTest::mouseClick(lock, Qt::LeftButton);
    QCOMPARE(lock->toolTip(), QStringLiteral("Unlock Aspect Ratio"));
}

void TestPropertyToolBar::rotationField()
{
    PropertyToolBar bar;
    bar.setSelectionActive(true);
    bar.setSelectionGeometry(QRectF(0, 0, 10, 10), 33.333);
    QLineEdit *rotation = field(bar, "rotationEdit");
    // The field shows the angle rounded to two decimals.
    QCOMPARE(rotation->text(), QStringLiteral("33.33"));
    QSignalSpy spy(&bar, &PropertyToolBar::rotationEdited);
    typeInto(rotation, QStringLiteral("-12.5"));
    QCOMPARE(spy.count(), 1);
    // Rotation has its own signal and, unlike geometryEdited, carries the plain number typed, here
    // a negative one.
    QCOMPARE(spy.at(0).at(0).toDouble(), -12.5);
}

// "1e3" and "1,000" would both mean 1000, which is within the range, so it is their notation that
// gets them refused.
void TestPropertyToolBar::fieldsRefuseOutOfRangeTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("too large") << "10000";
    QTest::newRow("too small") << "-10000";
    QTest::newRow("three decimals") << "1.234";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("group separator") << "1,000";
    QTest::newRow("nan") << "nan";
}

void TestPropertyToolBar::fieldsRefuseOutOfRangeTexts()
{
    QFETCH(QString, typed);
    PropertyToolBar bar;
    bar.setSelectionActive(true);
    bar.setSelectionGeometry(QRectF(0, 0, 10, 10), 0.0);
    QSignalSpy geometry(&bar, &PropertyToolBar::geometryEdited);
    QSignalSpy rotation(&bar, &PropertyToolBar::rotationEdited);
    for (const char *name : {"xEdit", "widthEdit", "rotationEdit"}) {
        QLineEdit *edit = field(bar, name);
        // setText() gets past the validator, which would drop single keys: "1.234" typed by hand
        // would end as the valid "1.23". Return then meets text that is not acceptable, and
        // QLineEdit does not report it as finished.
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QCOMPARE(geometry.count(), 0);
    QCOMPARE(rotation.count(), 0);
}

void TestPropertyToolBar::inactiveSelectionEmptiesFields()
{
    PropertyToolBar bar;
    // The shape boxes are shown so that their state can be checked below; they stay enabled when
    // the selection goes.
    bar.setShapeFieldsVisible(true, true, true, false);
    bar.setSelectionActive(true);
    bar.setSelectionGeometry(QRectF(1, 2, 3, 4), 45.0);
    bar.setSelectionActive(false);
    for (const char *name : {"xEdit", "yEdit", "widthEdit", "heightEdit"})
        QVERIFY2(field(bar, name)->text().isEmpty(), name);
    // Only the position and size fields are emptied. The rotation keeps its last text.
    QCOMPARE(field(bar, "rotationEdit")->text(), QStringLiteral("45.00"));
    QVERIFY(!field(bar, "xEdit")->isEnabled());
    QVERIFY(!child<QWidget>(bar, "alignLeftBtn")->isEnabled());
    QVERIFY(!child<QWidget>(bar, "selectionBtn")->isEnabled());
    for (const char *name : {"radiusCombo", "sidesCombo", "angleCombo"})
        QVERIFY2(combo(bar, name)->isEnabled(), name);

    // An emptied field cannot be committed.
    QSignalSpy spy(&bar, &PropertyToolBar::geometryEdited);
    // Makes the field accept keys again; on a disabled field the key press would prove nothing.
    // Activating does not bring the old values back, so Return meets an empty field.
    bar.setSelectionActive(true);
    QTest::keyClick(field(bar, "xEdit"), Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
}

void TestPropertyToolBar::alignButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("alignment");
    // Qt::AlignCenter is the vertical and the horizontal centre flag combined. The int comparison
    // therefore fails if the button sends just one of the two, as the next two buttons do.
    QTest::newRow("centre") << "alignCenterBtn" << int(Qt::AlignCenter);
    QTest::newRow("vertical centres") << "alignVCenterBtn" << int(Qt::AlignVCenter);
    QTest::newRow("horizontal centres") << "alignHCenterBtn" << int(Qt::AlignHCenter);
    QTest::newRow("top") << "alignTopBtn" << int(Qt::AlignTop);
    QTest::newRow("bottom") << "alignBottomBtn" << int(Qt::AlignBottom);
    QTest::newRow("left") << "alignLeftBtn" << int(Qt::AlignLeft);
    QTest::newRow("right") << "alignRightBtn" << int(Qt::AlignRight);
}

void TestPropertyToolBar::alignButtons()
{
    QFETCH(QString, name);
    QFETCH(int, alignment);
    PropertyToolBar bar;
    bar.setSelectionActive(true);
    QSignalSpy spy(&bar, &PropertyToolBar::alignRequested);
    // Creating the spy after activation and clicking one button ties the signal to that button
    // alone.
    QTest::mouseClick(bar.findChild<QToolButton *>(name), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(qvariant_cast<Qt::Alignment>(spy.at(0).at(0))), alignment);
}

void TestPropertyToolBar::arrangeButtons()
{
    PropertyToolBar bar;
    QSignalSpy origin(&bar, &PropertyToolBar::moveToOriginRequested);
    QSignalSpy rotate(&bar, &PropertyToolBar::rotateRequested);
    QSignalSpy flip(&bar, &PropertyToolBar::flipRequested);
    QSignalSpy group(&bar, &PropertyToolBar::groupRequested);
    QSignalSpy ungroup(&bar, &PropertyToolBar::ungroupRequested);
    // The order matters further down: the counterclockwise button is clicked before the clockwise
    // one, so the first rotation recorded is -90 and the second 90. In the same way horizontal
    // comes before vertical for the flips.
    const char *names[] = {"selectionBtn", "rotateCCWBtn", "rotateCWBtn", "flipHorizontalBtn",
                           "flipVerticalBtn", "groupBtn", "ungroupBtn"};

    // Without a selection the buttons are disabled and send nothing.
    for (const char *name : names)
        QTest::mouseClick(child<QToolButton>(bar, name), Qt::LeftButton);
    // Adding up the counts gives one check for the five signals, since none of them may have
    // fired.
    QCOMPARE(origin.count() + rotate.count() + flip.count() + group.count() + ungroup.count(), 0);

    bar.setSelectionActive(true);
    for (const char *name : names)
        QTest::mouseClick(child<QToolButton>(bar, name), Qt::LeftButton);
    QCOMPARE(origin.count(), 1);
    QCOMPARE(rotate.count(), 2);
    QCOMPARE(rotate.at(0).at(0).toInt(), -90);
    QCOMPARE(rotate.at(1).at(0).toInt(), 90);
    QCOMPARE(flip.count(), 2);
    QCOMPARE(flip.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(flip.at(1).at(0).value<Qt::Orientation>(), Qt::Vertical);
    QCOMPARE(group.count(), 1);
    QCOMPARE(ungroup.count(), 1);
}

void TestPropertyToolBar::groupingAvailability()
{
    PropertyToolBar bar;
    // Both buttons sit in a group that is disabled without a selection, so this has to come first
    // for their own states to show.
    bar.setSelectionActive(true);
    // The first flag is for grouping, the second for ungrouping, and each switches just its own
    // button.
    bar.setGroupingAvailable(true, false);
    QVERIFY(child<QWidget>(bar, "groupBtn")->isEnabled());
    QVERIFY(!child<QWidget>(bar, "ungroupBtn")->isEnabled());
    QSignalSpy ungroup(&bar, &PropertyToolBar::ungroupRequested);
    QTest::mouseClick(child<QToolButton>(bar, "ungroupBtn"), Qt::LeftButton);
    QCOMPARE(ungroup.count(), 0);
    bar.setGroupingAvailable(false, true);
    QVERIFY(!child<QWidget>(bar, "groupBtn")->isEnabled());
    QVERIFY(child<QWidget>(bar, "ungroupBtn")->isEnabled());
}

void TestPropertyToolBar::vectorToolButtons()
{
    // Simplify and Reset Size and Rotation act through the vector tool,
    // which reaches them through the bar; Simplify stays usable without a
    // selection, Reset goes with the transform fields.
    PropertyToolBar bar;
    const Groups g = groupsOf(bar);
    ToolButton *join = bar.joinButton();
    ToolButton *simplify = bar.simplifyButton();
    QCOMPARE(join->objectName(), QStringLiteral("joinBtn"));
    QCOMPARE(join->toolTip(), QStringLiteral("Join Open Paths - close gaps between line ends"));
    // The icon buttons give their tooltip to screen readers as well, so the two texts must stay
    // alike.
    QCOMPARE(join->accessibleName(), join->toolTip());
    QCOMPARE(join->size(), QSize(34, 34));
    // Join leads the path group, before Simplify.
    QCOMPARE(layoutWidgets(g.path->layout()), (QList<QWidget *>{join, simplify}));
    ToolButton *restore = bar.restoreButton();
    QCOMPARE(simplify->objectName(), QStringLiteral("simplifyBtn"));
    QCOMPARE(simplify->toolTip(), QStringLiteral("Simplify Paths - remove overlaps and self-crossings"));
    QCOMPARE(restore->objectName(), QStringLiteral("restoreVectorBtn"));
    QCOMPARE(restore->toolTip(), QStringLiteral("Reset Size and Rotation"));
    // Being a child of the transform group is what makes this button go on and off with the
    // selection, as the checks at the end show.
    QCOMPARE(restore->parentWidget(), g.transform);
    QCOMPARE(layoutWidgets(g.transform->layout()).last(), restore);
    QCOMPARE(simplify->size(), QSize(34, 34));
    QCOMPARE(restore->size(), QSize(34, 34));

    QVERIFY(join->isEnabled());
    QVERIFY(simplify->isEnabled());
    QVERIFY(!restore->isEnabled());
    bar.setSelectionActive(true);
    QVERIFY(restore->isEnabled());
    bar.setSelectionActive(false);
    QVERIFY(join->isEnabled());
    QVERIFY(simplify->isEnabled());
    QVERIFY(!restore->isEnabled());
}

// The ends of the range are tested from both sides: 3 and 1000 are accepted, 2 and 1001 are not. A
// hundred million still fits an int, so it is the limit and not a failed conversion that refuses
// it, and "4.5" is not cut down to 4.
void TestPropertyToolBar::sidesCombo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("emitted"); // 0: nothing
    QTest::newRow("two") << "2" << 0;
    QTest::newRow("three") << "3" << 3;
    QTest::newRow("thousand") << "1000" << 1000;
    QTest::newRow("thousand and one") << "1001" << 0;
    QTest::newRow("hundred million") << "100000000" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("fraction") << "4.5" << 0;
    QTest::newRow("word") << "six" << 0;
}

void TestPropertyToolBar::sidesCombo()
{
    QFETCH(QString, text);
    QFETCH(int, emitted);
    PropertyToolBar bar;
    bar.setShapeFieldsVisible(false, true, false, false);
    QSignalSpy spy(&bar, &PropertyToolBar::polygonSidesEdited);
    pasteInto(combo(bar, "sidesCombo"), text);
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).toInt(), emitted);
    // Whether accepted or refused, the text stays as entered; the bar does not correct it under
    // the user's hands.
    QCOMPARE(combo(bar, "sidesCombo")->currentText(), text);
}

// One combo serves the rectangle radius and the corner tool, so the same texts are run in both
// modes. Zero is a valid radius, a negative one is not.
void TestPropertyToolBar::radiusCombo_data()
{
    QTest::addColumn<bool>("rectangle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("emits");
    QTest::addColumn<double>("value");
    for (bool rectangle : {true, false}) {
        const char *mode = rectangle ? "rectangle" : "corner tool";
        QTest::addRow("%s -1", mode) << rectangle << "-1" << false << 0.0;
        QTest::addRow("%s 0", mode) << rectangle << "0" << true << 0.0;
        QTest::addRow("%s 2.5", mode) << rectangle << "2.5" << true << 2.5;
        // Qt's number parsing accepts "nan" and "inf" as doubles, so the bar has to refuse them
        // itself, apart from words that do not parse.
        QTest::addRow("%s nan", mode) << rectangle << "nan" << false << 0.0;
        QTest::addRow("%s inf", mode) << rectangle << "inf" << false << 0.0;
        QTest::addRow("%s word", mode) << rectangle << "big" << false << 0.0;
    }
}

void TestPropertyToolBar::radiusCombo()
{
    QFETCH(bool, rectangle);
    QFETCH(QString, text);
    QFETCH(bool, emits);
    QFETCH(double, value);
    PropertyToolBar bar;
    bar.setShapeFieldsVisible(rectangle, false, false, !rectangle);
    QSignalSpy rect(&bar, &PropertyToolBar::rectRadiusEdited);
    QSignalSpy fillet(&bar, &PropertyToolBar::filletRadiusEdited);
    pasteInto(combo(bar, "radiusCombo"), text);
    // The mode decides which signal is due. The other one is checked too, since an edit must not
    // reach the wrong tool.
    QSignalSpy &expected = rectangle ? rect : fillet;
    QSignalSpy &other = rectangle ? fillet : rect;
    QCOMPARE(other.count(), 0);
    QCOMPARE(expected.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(expected.at(0).at(0).toDouble(), value);
    // A refused text stays where it was typed; the tool keeps its radius.
    QCOMPARE(combo(bar, "radiusCombo")->currentText(), text);
    // cornerRadiusValue() belongs to the corner tool, so it is checked in that mode only. After a
    // refused text it still gives the starting value of 10.
    if (!rectangle)
        QCOMPARE(bar.cornerRadiusValue(), emits ? value : 10.0);
}

// Angles may be negative, so the test for an infinite value has to cover both signs.
void TestPropertyToolBar::angleCombo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("emits");
    QTest::addColumn<double>("value");
    QTest::newRow("45") << "45" << true << 45.0;
    QTest::newRow("negative") << "-30.5" << true << -30.5;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-inf") << "-inf" << false << 0.0;
    QTest::newRow("word") << "steep" << false << 0.0;
}

void TestPropertyToolBar::angleCombo()
{
    QFETCH(QString, text);
    QFETCH(bool, emits);
    QFETCH(double, value);
    PropertyToolBar bar;
    bar.setShapeFieldsVisible(false, false, true, false);
    QSignalSpy spy(&bar, &PropertyToolBar::lineAngleEdited);
    pasteInto(combo(bar, "angleCombo"), text);
    QCOMPARE(spy.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(spy.at(0).at(0).toDouble(), value);
}

// The rectangle radius and the corner tool share one combo but keep a text each, starting at "0"
// and "10". setShapeFieldsVisible() swaps the text and the tooltip when the mode changes.
void TestPropertyToolBar::radiusModesKeepTheirTexts()
{
    PropertyToolBar bar;
    QComboBox *radius = combo(bar, "radiusCombo");
    QSignalSpy rect(&bar, &PropertyToolBar::rectRadiusEdited);
    QSignalSpy fillet(&bar, &PropertyToolBar::filletRadiusEdited);

    bar.setShapeFieldsVisible(false, false, false, true);
    QCOMPARE(radius->currentText(), QStringLiteral("10"));
    QCOMPARE(radius->toolTip(), QStringLiteral("Corner Radius tool (mm)"));
    bar.setShapeFieldsVisible(true, false, false, false);
    QCOMPARE(radius->currentText(), QStringLiteral("0"));
    QCOMPARE(radius->toolTip(), QStringLiteral("Rectangle corner radius (mm)"));
    bar.setShapeFieldsVisible(false, false, false, true);
    QCOMPARE(radius->currentText(), QStringLiteral("10"));
    // Swapping the text changes the combo just as an edit would, yet it must not send a signal;
    // otherwise a change of tool would alter the shape's radius.
    QCOMPARE(rect.count() + fillet.count(), 0);

    // Each mode remembers what was typed in it.
    pasteInto(radius, QStringLiteral("4"));
    QCOMPARE(fillet.count(), 1);
    bar.setShapeFieldsVisible(true, false, false, false);
    pasteInto(radius, QStringLiteral("3"));
    QCOMPARE(rect.count(), 1);
    bar.setShapeFieldsVisible(false, false, false, true);
    QCOMPARE(radius->currentText(), QStringLiteral("4"));
    QCOMPARE(bar.cornerRadiusValue(), 4.0);
    bar.setShapeFieldsVisible(true, false, false, false);
    QCOMPARE(radius->currentText(), QStringLiteral("3"));
    // Still one signal from each mode: bringing back "4" and "3" did not count as new edits.
    QCOMPARE(rect.count(), 1);
    QCOMPARE(fillet.count(), 1);
}

// The setters carry values from the program to the bar. If they sent the edit signals, a value
// that was only shown would come back as a change by the user.
void TestPropertyToolBar::valuesSetFromOutsideAreSilent()
{
    PropertyToolBar bar;
    QComboBox *radius = combo(bar, "radiusCombo");
    QSignalSpy rect(&bar, &PropertyToolBar::rectRadiusEdited);
    QSignalSpy fillet(&bar, &PropertyToolBar::filletRadiusEdited);
    QSignalSpy sides(&bar, &PropertyToolBar::polygonSidesEdited);
    QSignalSpy angle(&bar, &PropertyToolBar::lineAngleEdited);

    bar.setShapeFieldsVisible(false, false, false, true);
    // The value set here is the rectangle's, although the corner tool is on. The box and
    // cornerRadiusValue() stay at 10, and 2.5 appears once the rectangle mode is shown.
    bar.setRadiusValue(2.5);
    QCOMPARE(radius->currentText(), QStringLiteral("10"));
    QCOMPARE(bar.cornerRadiusValue(), 10.0);
    bar.setShapeFieldsVisible(true, false, false, false);
    QCOMPARE(radius->currentText(), QStringLiteral("2.5"));
    // Values set from outside are shown with four significant digits: 1.23456 becomes "1.235", and
    // the angle -33.33333 further down becomes "-33.33".
    bar.setRadiusValue(1.23456);
    QCOMPARE(radius->currentText(), QStringLiteral("1.235"));

    bar.setPolygonSidesValue(7);
    QCOMPARE(combo(bar, "sidesCombo")->currentText(), QStringLiteral("7"));
    bar.setLineAngleValue(-33.33333);
    QCOMPARE(combo(bar, "angleCombo")->currentText(), QStringLiteral("-33.33"));
    QCOMPARE(rect.count() + fillet.count() + sides.count() + angle.count(), 0);
}

// The current index has to go with the text, because the wheel and the arrow keys step from the
// index and not from the text.
void TestPropertyToolBar::shapeBoxesHoldTheItemTheyShow()
{
    PropertyToolBar bar;
    QComboBox *radius = combo(bar, "radiusCombo");
    QComboBox *sides = combo(bar, "sidesCombo");
    QComboBox *angle = combo(bar, "angleCombo");
    QCOMPARE(radius->currentIndex(), radius->findText(QStringLiteral("10")));
    QCOMPARE(sides->currentIndex(), sides->findText(QStringLiteral("6")));
    QCOMPARE(angle->currentIndex(), angle->findText(QStringLiteral("0")));

    bar.setShapeFieldsVisible(true, true, true, false);
    QCOMPARE(radius->currentIndex(), radius->findText(QStringLiteral("0")));
    // The text has to come out as "5" and not as "5.00", or the list entry would not be found.
    bar.setRadiusValue(5);
    QCOMPARE(radius->currentIndex(), radius->findText(QStringLiteral("5")));
    bar.setRadiusValue(1.23456);
    // A value without an entry of its own gives -1. Keeping the former index would leave the box
    // on an item it does not show.
    QCOMPARE(radius->currentIndex(), -1);
    bar.setPolygonSidesValue(7);
    QCOMPARE(sides->currentIndex(), -1);
    QCOMPARE(sides->currentText(), QStringLiteral("7"));
    bar.setPolygonSidesValue(8);
    QCOMPARE(sides->currentIndex(), sides->findText(QStringLiteral("8")));
    bar.setLineAngleValue(90);
    QCOMPARE(angle->currentIndex(), angle->findText(QStringLiteral("90")));

    // The wheel goes on from the item shown, and its pick is an edit.
    bar.setPolygonSidesValue(6);
    QSignalSpy edited(&bar, &PropertyToolBar::polygonSidesEdited);
    // An angle delta of -120 is one notch towards the user, which moves a combo to its next item.
    QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(sides, &notch);
    // The list has no 7, so the item after 6 is 8. Unlike a value set by code, the step made with
    // the wheel is reported as an edit.
    QCOMPARE(sides->currentText(), QStringLiteral("8"));
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toInt(), 8);
}

void TestPropertyToolBar::shapeFieldsFollowTheShape()
{
    PropertyToolBar bar;
    // Wide enough to keep the shape group on the bar. In the closed overflow panel its boxes would
    // not be visible, whatever flags were set.
    bar.resize(2000, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups groups = groupsOf(bar);
    QComboBox *radius = combo(bar, "radiusCombo");
    QComboBox *sides = combo(bar, "sidesCombo");
    QComboBox *angle = combo(bar, "angleCombo");

    bar.setShapeFieldsVisible(false, true, false, false);
    QVERIFY(groups.shape->isVisible());
    QVERIFY(!radius->isVisible());
    QVERIFY(sides->isVisible());
    QVERIFY(!angle->isVisible());

    bar.setShapeFieldsVisible(true, false, true, false);
    QVERIFY(radius->isVisible());
    QVERIFY(!sides->isVisible());
    QVERIFY(angle->isVisible());
    // The word labels share one object name, so the right one is picked out by its text and must
    // also be visible.
    auto labels = groups.shape->findChildren<QLabel *>(QStringLiteral("fieldWordLabel"));
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        return label->isVisible() && label->text() == QStringLiteral("Corner radius");
    }));

    bar.setShapeFieldsVisible(false, false, false, false);
    QVERIFY(groups.shape->isHidden());
}

void TestPropertyToolBar::overflowMovesRightmostGroupsFirst()
{
    PropertyToolBar bar;
    bar.resize(3000, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups g = groupsOf(bar);
    QWidget *panel = overflowPanel(bar);
    QWidget *more = overflowButton(bar);
    const int button = more->width();
    // The preview group keeps its room at the right end.
    const int front = hintWidth(g.lead) + hintWidth(g.position) + hintWidth(g.size)
        + hintWidth(g.transform) + hintWidth(g.preview);
    const int all = front + hintWidth(g.align) + hintWidth(g.grouping) + hintWidth(g.path);
    // The widths tried below rest on this order, with align the widest and path no wider than
    // grouping. If the icons or labels change, the test fails here and not at a puzzling list
    // further down.
    QVERIFY(hintWidth(g.grouping) < hintWidth(g.align));
    QVERIFY(hintWidth(g.path) <= hintWidth(g.grouping));

    // The sum of the size hints fits to the pixel, so spacing or margins added between the groups
    // would break the test. The overflow button is hidden and takes up no room at this width.
    bar.resize(all, 60);
    QVERIFY(more->isHidden());
    QVERIFY(panelOrder(bar).isEmpty());

    // One pixel short: the button needs its room, the last group leaves.
    bar.resize(all - 1, 60);
    QVERIFY(!more->isHidden());
    QCOMPARE(panelOrder(bar), QList<QWidget *>{g.path});
    QCOMPARE(g.path->parentWidget(), panel);

    // Narrower still: the grouping group follows and is put after it.
    bar.resize(front + hintWidth(g.align) + hintWidth(g.path) + button - 1, 60);
    // The width is one pixel too small for align, path and the button together. Grouping is at
    // least as wide as path, so it cannot stay either once path has left.
    QCOMPARE(panelOrder(bar), (QList<QWidget *>{g.path, g.grouping}));

    // Wide again: every group back on the bar in its order, before the button.
    bar.resize(3000, 60);
    QVERIFY(more->isHidden());
    QVERIFY(panelOrder(bar).isEmpty());
    // The hidden shape group keeps its place in the layout. The overflow button comes after the
    // movable groups and before preview.
    QCOMPARE(layoutWidgets(bar.layout()),
             (QList<QWidget *>{g.lead, g.position, g.size, g.transform, g.shape, g.align,
                               g.grouping, g.path, more, g.preview}));
    // Positions are assigned when the layout runs, which may be after resize() returns, so the
    // check is repeated for a while. The shape group is hidden and has no position worth
    // comparing.
    QTRY_VERIFY(g.lead->x() < g.position->x() && g.position->x() < g.size->x()
                && g.size->x() < g.transform->x() && g.transform->x() < g.align->x()
                && g.align->x() < g.grouping->x() && g.grouping->x() < g.path->x());
}

// Groups are not simply cut off from some point to the right: when align does not fit, the
// narrower groups after it stay on the bar.
void TestPropertyToolBar::overflowKeepsNarrowLaterGroup()
{
    PropertyToolBar bar;
    bar.resize(3000, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups g = groupsOf(bar);
    QVERIFY(hintWidth(g.grouping) < hintWidth(g.align));
    const int front = hintWidth(g.lead) + hintWidth(g.position) + hintWidth(g.size)
        + hintWidth(g.transform) + hintWidth(g.preview);
    // Room for the front groups, the grouping and path groups and the
    // button, not for align.
    bar.resize(front + hintWidth(g.grouping) + hintWidth(g.path) + overflowButton(bar)->width(), 60);
    QCOMPARE(panelOrder(bar), QList<QWidget *>{g.align});
    // The parent tells where a group is, since moving it to the panel gives it the panel as
    // parent.
    QCOMPARE(g.grouping->parentWidget(), &bar);
    QCOMPARE(g.path->parentWidget(), &bar);
    // The hidden shape group keeps its place between transform and grouping.
    QCOMPARE(layoutWidgets(bar.layout()),
             (QList<QWidget *>{g.lead, g.position, g.size, g.transform, g.shape, g.grouping,
                               g.path, overflowButton(bar), g.preview}));
}

void TestPropertyToolBar::hiddenShapeGroupTakesNoRoom()
{
    PropertyToolBar bar;
    bar.resize(3000, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups g = groupsOf(bar);
    // The shape group is left out of the sum. If it counted while hidden, the overflow button
    // would appear at this width.
    const int all = hintWidth(g.lead) + hintWidth(g.position) + hintWidth(g.size)
        + hintWidth(g.transform) + hintWidth(g.align) + hintWidth(g.grouping) + hintWidth(g.path)
        + hintWidth(g.preview);
    bar.resize(all, 60);
    QVERIFY(overflowButton(bar)->isHidden());

    // Showing the shape fields makes the row too long at the same width.
    bar.setShapeFieldsVisible(false, true, false, false);
    // The bar was not resized, so a change of the shape fields has to work out the overflow again
    // by itself.
    QVERIFY(!overflowButton(bar)->isHidden());
    QVERIFY(!panelOrder(bar).isEmpty());
    bar.setShapeFieldsVisible(false, false, false, false);
    // Hiding the fields gives the room back, and the groups return without a resize as well.
    QVERIFY(overflowButton(bar)->isHidden());
    QVERIFY(panelOrder(bar).isEmpty());
}

void TestPropertyToolBar::overflowPanelOpensUnderButtonAndResizeClosesIt()
{
    PropertyToolBar bar;
    // Far too narrow for the groups, so the overflow button appears and align is among those moved
    // to the panel.
    bar.resize(300, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.setSelectionActive(true);
    QWidget *panel = overflowPanel(bar);
    auto *more = qobject_cast<QToolButton *>(overflowButton(bar));
    QVERIFY(more->isVisible());

    QTest::mouseClick(more, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    // The panel's right edge lines up with that of the button, and its top is 4 pixels below it. A
    // panel wider than the button thus extends to the left.
    const QPoint expected =
        more->mapToGlobal(QPoint(more->width() - panel->width(), more->height() + 4));
    QCOMPARE(panel->pos(), expected);
    // The groups in the panel work there as on the bar.
    auto *alignLeft = child<QToolButton>(bar, "alignLeftBtn");
    QCOMPARE(alignLeft->window(), panel);
    QSignalSpy align(&bar, &PropertyToolBar::alignRequested);
    // The button now sits in another window, but its click must still come out as a signal of the
    // bar.
    QTest::mouseClick(alignLeft, Qt::LeftButton);
    QCOMPARE(align.count(), 1);

    // A resize moves the button or changes which groups overflow, so the open panel would no
    // longer match. Even 10 pixels must close it.
    bar.resize(310, 60);
    QVERIFY(!panel->isVisible());
}

void TestPropertyToolBar::previewButtonStaysAtTheRightEnd()
{
    PropertyToolBar bar;
    bar.resize(3000, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *preview = child<QToolButton>(bar, "previewBtn");
    QCOMPARE(preview->text(), QStringLiteral("Preview"));
    QCOMPARE(preview->toolTip(), QStringLiteral("Preview Job - show the paths the laser will run"));
    QCOMPARE(preview->size(), QSize(110, 34));
    QCOMPARE(preview->iconSize(), QSize(22, 22));
    QCOMPARE(preview->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(preview->parentWidget()->minimumHeight() >= 51);
    // QRect::right() is the left edge plus the width minus one, so this value means that the group
    // touches the bar's right edge.
    QTRY_COMPARE(preview->parentWidget()->geometry().right(), bar.width() - 1);

    // No selection needed; narrow, the groups go and the preview stays.
    bar.setSelectionActive(false);
    bar.resize(400, 60);
    QVERIFY(preview->isEnabled());
    // The preview button's parent is its group, and the group's parent must still be the bar,
    // which shows that it never overflows.
    QCOMPARE(preview->parentWidget()->parentWidget(), &bar);
    QTRY_COMPARE(preview->parentWidget()->geometry().right(), bar.width() - 1);
    QVERIFY(!panelOrder(bar).contains(preview->parentWidget()));

    QSignalSpy requests(&bar, &PropertyToolBar::previewRequested);
    QTest::mouseClick(preview, Qt::LeftButton);
    QCOMPARE(requests.count(), 1);

    // Simulate sits after it in the same group.
    auto *simulate = child<QToolButton>(bar, "nativeSimBtn");
    QCOMPARE(simulate->text(), QStringLiteral("Simulate"));
    QCOMPARE(simulate->toolTip(),
             QStringLiteral("Motion Simulation - play the job with speed and acceleration graphs"));
    QCOMPARE(simulate->size(), QSize(110, 34));
    QCOMPARE(layoutWidgets(preview->parentWidget()->layout()), (QList<QWidget *>{preview, simulate}));
    QVERIFY(simulate->isEnabled());
    QSignalSpy simulations(&bar, &PropertyToolBar::nativePreviewRequested);
    QTest::mouseClick(simulate, Qt::LeftButton);
    QCOMPARE(simulations.count(), 1);
    // Still the one request from before: the two buttons share a group, but a click on Simulate
    // must not ask for the preview too.
    QCOMPARE(requests.count(), 1);
}

INKVANE_TEST_MAIN(TestPropertyToolBar)
#include "tst_propertytoolbar.moc"
