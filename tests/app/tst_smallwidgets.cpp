/*
 * Checks the small building blocks of the interface: tool buttons, the sliding switch, separators,
 * labels, centring, combo box helpers and the shortening of text. Looks are checked in two ways,
 * by comparing style sheets as text and by reading single pixels from a rendered widget, so a
 * changed colour or size has to be changed here as well. The combo box tests keep apart the item
 * that is current and the text that is shown, which may differ. Each test builds its own widgets
 * and shares no state with the others.
 */
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "app/ToolButton.h"

#include "common/TestMain.h"

#include <QComboBox>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// A switch whose screen reports the given logical DPI.
class DpiSwitch : public ToggleSwitch
{
public:
    explicit DpiSwitch(int dpi) : m_dpi(dpi) {}

protected:
    // Only the two DPI metrics are replaced, so the switch computes its size as on such a screen
    // while its other measures stay real.
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDpiX || metric == PdmDpiY)
            return m_dpi;
        return ToggleSwitch::metric(metric);
    }

private:
    int m_dpi;
};

// Renders the widget into a picture, which also works for one that was not shown. Every call
// renders anew, so a change of state made just before is seen.
QColor pixelAt(QWidget &widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

} // namespace

class TestSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    void toolButtonCornerRadius_data();
    void toolButtonCornerRadius();
    void toolButtonColours();
    void toolButtonBorder();
    void toolButtonIconFollowsState();
    void toggleSwitchSizes_data();
    void toggleSwitchSizes();
    void toggleSwitchSlides();
    void toggleSwitchMixedValue();
    void toggleSwitchDisabled();
    void toolSeparator();
    void centring();
    void labels();
    void comboTextMakesItsItemCurrent_data();
    void comboTextMakesItsItemCurrent();
    void comboTextTellsOnlyTheNewText();
    void comboTextOnANonEditableBox();
    void wheelStepFromTheShownValue_data();
    void wheelStepFromTheShownValue();
    void longTextIsCutAfterAWord_data();
    void longTextIsCutAfterAWord();
};

// The radius follows the shorter side and is held between 4 and 8: 10 x 60 gets the lower limit
// from its side of 10, though 60 alone would reach the upper one.
void TestSmallWidgets::toolButtonCornerRadius_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::newRow("40 x 40") << QSize(40, 40) << 7;
    QTest::newRow("58 x 54 clamped") << QSize(58, 54) << 8;
    QTest::newRow("20 x 20 rounds up") << QSize(20, 20) << 4;
    QTest::newRow("10 x 60 clamped") << QSize(10, 60) << 4;
}

void TestSmallWidgets::toolButtonCornerRadius()
{
    QFETCH(QSize, size);
    QFETCH(int, radius);
    ToolButton button(12, QString(), QStringLiteral("Menu"), QStringLiteral("menuButton"));
    QCOMPARE(button.size(), QSize(40, 40));
    // Resizing has to write the style sheet again, because the radius is a fixed number in it. The
    // selector carries the object name, so the rule is meant for this button alone.
    button.setButtonSize(size);
    QCOMPARE(button.size(), size);
    QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(button.cornerRadius(), radius);
    QVERIFY(button.styleSheet().startsWith(
        QStringLiteral("QToolButton#menuButton{background:#FFFFFF;border:1px solid transparent;"
                       "border-radius:%1px;color:#3C4450;font:normal normal 11px 'Inter';padding:0px;}")
            .arg(radius)));
}

// A button without a colour of its own uses #1A73E8, which the sheet repeats as
// rgba(26,115,232,...) with alpha 20 for hover and 38 for checked.
void TestSmallWidgets::toolButtonColours()
{
    ToolButton plain(6, QString(), QStringLiteral("Save"), QStringLiteral("saveButton"));
    QCOMPARE(plain.activeColour(), QColor(QStringLiteral("#1A73E8")));
    QVERIFY(plain.styleSheet().contains(QLatin1String(
        "QToolButton#saveButton:hover{background:rgba(26,115,232,20);border:1px solid #1a73e8;"
        "color:#1a73e8;}")));
    QVERIFY(plain.styleSheet().contains(QLatin1String(
        "QToolButton#saveButton:checked{background:rgba(26,115,232,38);")));
    QCOMPARE(plain.toolTip(), QStringLiteral("Save"));
    QCOMPARE(plain.focusPolicy(), Qt::NoFocus);
    QCOMPARE(plain.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(plain.iconSize(), QSize(26, 26));

    const QColor orange(QStringLiteral("#E8890C"));
    ToolButton accent(100, QStringLiteral("Run"), QStringLiteral("Run the job"),
                      QStringLiteral("runButton"), nullptr, orange, true);
    // The colour passed in is not used as it is for the active state: darker(115) divides its
    // brightness by 1.15.
    QCOMPARE(accent.activeColour(), orange.darker(115));
    QCOMPARE(accent.size(), QSize(58, 54));
    QCOMPARE(accent.text(), QStringLiteral("Run"));
    QVERIFY(accent.isCheckable());
}

// A border changes the resting and the disabled rule, which both get the grey #DCE0E6 line, so a
// disabled button keeps its outline. Hovering still turns it blue.
void TestSmallWidgets::toolButtonBorder()
{
    ToolButton button(6, QString(), QString(), QStringLiteral("b"));
    button.setBordered(true);
    const QString sheet = button.styleSheet();
    QVERIFY(sheet.startsWith(QLatin1String("QToolButton#b{background:#FFFFFF;border:1px solid #DCE0E6;")));
    QVERIFY(sheet.contains(QLatin1String("QToolButton#b:disabled{background:#FFFFFF;border:1px solid "
                                         "#DCE0E6;color:#DCE0E6;}")));
    QVERIFY(sheet.contains(QLatin1String("QToolButton#b:hover{background:rgba(26,115,232,20);"
                                         "border:1px solid #1a73e8;")));
}

void TestSmallWidgets::toolButtonIconFollowsState()
{
    // Glyph 24's top-left tile is solid around grid point (7.2, 7.2) of 26 px.
    ToolButton button(24, QString(), QString(), QStringLiteral("tiles"));
    const QIcon icon = button.icon();
    // Asks the icon for its picture in one state and reads a pixel well inside the solid tile,
    // away from smoothed edges. rgb() leaves out transparency, so only the colour is compared.
    auto colourAt = [&](QIcon::Mode mode, QIcon::State state) {
        return icon.pixmap(QSize(26, 26), mode, state).toImage().pixelColor(8, 8).rgb();
    };
    QCOMPARE(colourAt(QIcon::Normal, QIcon::Off), QColor(QStringLiteral("#1F2937")).rgb());
    QCOMPARE(colourAt(QIcon::Normal, QIcon::On), QColor(QStringLiteral("#1A73E8")).rgb());
    QCOMPARE(colourAt(QIcon::Disabled, QIcon::Off), QColor(QStringLiteral("#DCE0E6")).rgb());
}

// The switch is 40 x 22, or 30 x 16 when compact, times dpi / 96 held between 1 and 2. At 144 the
// factor 1.5 gives 60 x 33 and 45 x 24; at 240 the 2.5 is cut to 2, giving 80 x 44.
void TestSmallWidgets::toggleSwitchSizes_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QSize>("size");
    QTest::newRow("96") << 96 << false << QSize(40, 22);
    QTest::newRow("96 compact") << 96 << true << QSize(30, 16);
    QTest::newRow("144") << 144 << false << QSize(60, 33);
    QTest::newRow("144 compact") << 144 << true << QSize(45, 24);
    QTest::newRow("240 stops at double") << 240 << false << QSize(80, 44);
    QTest::newRow("72 never shrinks") << 72 << false << QSize(40, 22);
}

void TestSmallWidgets::toggleSwitchSizes()
{
    QFETCH(int, dpi);
    QFETCH(bool, compact);
    QFETCH(QSize, size);
    DpiSwitch toggle(dpi);
    toggle.setCompact(compact);
    QCOMPARE(toggle.sizeHint(), size);
}

// The pixel read is on the side the knob has left: x 35 while it rests at the left, x 5 once it is
// at the right. Otherwise the knob would hide the track colour being checked.
void TestSmallWidgets::toggleSwitchSlides()
{
    ToggleSwitch toggle;
    QVERIFY(toggle.isCheckable());
    QCOMPARE(toggle.knobPosition(), 0.0);
    toggle.resize(toggle.sizeHint());
    const QColor grey = pixelAt(toggle, 35, 11);
    QCOMPARE(grey, QColor(QStringLiteral("#9AA3AF")));

    toggle.setChecked(true);
    // The knob slides over some time, so its end position has to be waited for, though isChecked()
    // changes at once.
    QTRY_COMPARE(toggle.knobPosition(), 1.0);
    QCOMPARE(pixelAt(toggle, 5, 11), QColor(QStringLiteral("#1A73E8")));

    // A click slides it back.
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!toggle.isChecked());
    QTRY_COMPARE(toggle.knobPosition(), 0.0);
}

void TestSmallWidgets::toggleSwitchMixedValue()
{
    ToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    // The knob (16 px at margin 3) sits at the left: its centre is at (11, 11).
    QCOMPARE(pixelAt(toggle, 20, 5), QColor(QStringLiteral("#9AA3AF")));
    // Read without waiting: the knob must be drawn in the middle as soon as the property is set.
    // It then covers x 12 to 28, so (20, 5) falls on the knob above the dash and (20, 11) on the
    // dash itself.
    toggle.setProperty("mixedValue", true);
    // Now in the middle (centre 20, 11), white with a dark dash.
    QCOMPARE(pixelAt(toggle, 20, 5), QColor(Qt::white));
    QCOMPARE(pixelAt(toggle, 20, 11), QColor(QStringLiteral("#3C4450")));
    // The knob position still runs to 1 underneath, but while the value is mixed the drawing stays
    // in the middle with its dash.
    toggle.setChecked(true);
    QTRY_COMPARE(toggle.knobPosition(), 1.0);
    QCOMPARE(pixelAt(toggle, 20, 11), QColor(QStringLiteral("#3C4450")));
}

// The first point lies on the track, the second at the centre of the resting knob, as both take a
// paler colour when the switch is disabled.
void TestSmallWidgets::toggleSwitchDisabled()
{
    ToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    toggle.setEnabled(false);
    QCOMPARE(pixelAt(toggle, 35, 11), QColor(QStringLiteral("#E4E7EC")));
    QCOMPARE(pixelAt(toggle, 11, 11), QColor(QStringLiteral("#F4F5F7")));
}

void TestSmallWidgets::toolSeparator()
{
    QWidget parent;
    QWidget *separator = makeToolSeparator(&parent, 24);
    QCOMPARE(separator->parentWidget(), &parent);
    QCOMPARE(separator->objectName(), QStringLiteral("toolSeparator"));
    QCOMPARE(separator->size(), QSize(1, 24));
    // Equal minimum and maximum sizes keep a layout from stretching the line.
    QCOMPARE(separator->minimumSize(), separator->maximumSize());
    QCOMPARE(separator->styleSheet(),
             QStringLiteral("QWidget#toolSeparator{background:#E4E7EC;border:0px;}"));
}

void TestSmallWidgets::centring()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.resize(300, 200);
    window.show();
    // The frame around the window is known only once the window is on the screen, and the centring
    // below is measured with that frame.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    centerOnScreen(&window, screen);
    const QRect frame = window.frameGeometry();
    // The same whole-number steps as the expected result needs: QRect::right() is left + width -
    // 1, so for an area of 800 from 0 and a frame of 300 the left edge is 399 - 150 = 249, not
    // 250.
    QCOMPARE(frame.left(), (area.left() + area.right()) / 2 - frame.width() / 2);
    QCOMPARE(frame.top(), (area.top() + area.bottom()) / 2 - frame.height() / 2);

    // Centred on the reference's screen, not over the reference.
    QWidget other;
    other.resize(100, 80);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Puts the reference in a corner, so that centring over it and centring on its screen give
    // different places.
    window.move(area.topLeft());
    centerOnScreenOf(&other, &window);
    const int centredLeft = (area.left() + area.right()) / 2 - other.frameGeometry().width() / 2;
    QCOMPARE(other.frameGeometry().left(), centredLeft);
    // Moved away first, or the next check would pass even if the call did nothing.
    other.move(area.topLeft());
    centerOnCursorScreen(&other);
    QCOMPARE(other.frameGeometry().left(), centredLeft);
    // Null widgets are ignored.
    centerOnScreen(nullptr, screen);
    centerOnScreenOf(&other, nullptr);
    centerOnCursorScreen(nullptr);
}

void TestSmallWidgets::labels()
{
    QWidget parent;
    QLabel *label = fixedWidthLabel(QStringLiteral("Speed"), 80, &parent, Qt::AlignRight);
    QCOMPARE(label->text(), QStringLiteral("Speed"));
    QCOMPARE(label->width(), 80);
    QCOMPARE(label->alignment(), Qt::AlignRight);
    QCOMPARE(label->parentWidget(), &parent);

    QLabel *picture = pixmapLabel(QStringLiteral(":/dialogs/info.svg"), &parent);
    QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
    QLabel *missing = pixmapLabel(QStringLiteral("/nonexistent/picture.png"), &parent);
    // A picture that can't be loaded still yields a label, only with an empty pixmap.
    QVERIFY(missing->pixmap(Qt::ReturnByValue).isNull());

    addDropShadow(&parent, 18, QColor(0, 0, 0, 40), QPoint(0, 4));
    QVERIFY(parent.graphicsEffect());
    // The widget owns its effect and deletes it, so the caller has nothing to free.
    QCOMPARE(parent.graphicsEffect()->parent(), &parent);
}

// An index of -1 means that the text is shown with no item current. The numbers column chooses the
// comparison: as plain text "0.20" matches nothing, as a number it matches the item "0.2" at index
// 3. Words are still compared as text among numbers.
void TestSmallWidgets::comboTextMakesItsItemCurrent_data()
{
    QTest::addColumn<bool>("numbers");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    // Items "10", "20", "100", "0.2", "-0.5" and "fast".
    QTest::newRow("an item") << false << 0 << "100" << 2;
    QTest::newRow("the item already current") << false << 2 << "100" << 2;
    QTest::newRow("no item") << false << 2 << "75" << -1;
    QTest::newRow("nothing") << false << 1 << "" << -1;
    QTest::newRow("no item, then one") << false << -1 << "20" << 1;
    QTest::newRow("letter case counts") << false << 0 << "Fast" << -1;
    QTest::newRow("a number written longer is no item's text") << false << 0 << "0.20" << -1;
    QTest::newRow("a number written longer") << true << 0 << "0.20" << 3;
    QTest::newRow("a negative number") << true << 0 << "-0.50" << 4;
    QTest::newRow("a number of no item") << true << 3 << "0.25" << -1;
    QTest::newRow("a word among numbers") << true << 0 << "fast" << 5;
    QTest::newRow("nothing among numbers") << true << 0 << "" << -1;
}

void TestSmallWidgets::comboTextMakesItsItemCurrent()
{
    QFETCH(bool, numbers);
    QFETCH(int, startIndex);
    QFETCH(QString, text);
    QFETCH(int, index);

    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"10", "20", "100", "0.2", "-0.5", "fast"});
    // A start of -1 is reached by first setting a text that no item has, the state a box is in
    // after a value of one's own.
    if (startIndex < 0)
        setComboText(&combo, QStringLiteral("33"));
    else
        combo.setCurrentIndex(startIndex);
    if (numbers)
        setComboNumberText(&combo, text);
    else
        setComboText(&combo, text);
    QCOMPARE(combo.currentIndex(), index);
    // The text must stay as it was given even when an item with another spelling becomes current:
    // after "0.20" the index is 3, yet the box doesn't change to "0.2".
    QCOMPARE(combo.currentText(), text);
    QCOMPARE(combo.lineEdit()->text(), text);
}

// Changing the current item and changing the text are separate steps in a combo box, and listeners
// must not hear a passing text between them.
void TestSmallWidgets::comboTextTellsOnlyTheNewText()
{
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"10", "20", "100"});
    // The spies start after the items are added, because filling an empty box makes its first item
    // current and would be counted.
    QSignalSpy texts(&combo, &QComboBox::currentTextChanged);
    QSignalSpy edits(&combo, &QComboBox::editTextChanged);

    // Off an item, onto another, and the same text again.
    for (const QString &text : {QStringLiteral("75"), QStringLiteral("100"), QStringLiteral("100")})
        setComboText(&combo, text);
    // Three calls but two signals: the second "100" changes nothing and stays silent.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("75"));
    QCOMPARE(texts.at(1).at(0).toString(), QStringLiteral("100"));
    QCOMPARE(edits.size(), 2);

    // The wheel goes on from the item shown.
    setComboText(&combo, QStringLiteral("20"));
    // One notch of the wheel downwards, which moves on to the next item. From "20" at index 1 it
    // must reach "100"; an index left behind by the earlier texts would lead elsewhere.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &down);
    QCOMPARE(combo.currentText(), QStringLiteral("100"));
}

// Such a box can show only its items, so a text that none of them has leaves the selection as it
// was.
void TestSmallWidgets::comboTextOnANonEditableBox()
{
    QComboBox combo;
    combo.addItems({"Chain", "Distance"});
    setComboText(&combo, QStringLiteral("Distance"));
    QCOMPARE(combo.currentIndex(), 1);
    setComboNumberText(&combo, QStringLiteral("Nowhere"));
    QCOMPARE(combo.currentIndex(), 1);
    QCOMPARE(combo.currentText(), QStringLiteral("Distance"));
}

// The index is the item one step leads to, or -1 where there is none. A value between two items
// goes to its neighbour in the direction asked: 4 between 1 and 30 gives index 1 towards the end
// and 0 towards the start.
void TestSmallWidgets::wheelStepFromTheShownValue_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("towardsEnd");
    QTest::addColumn<int>("index");

    const QStringList rising = {"1", "30", "50", "98"};
    const QStringList falling = {"400", "200", "100", "50"};
    QTest::newRow("an item, to its next") << rising << "30" << true << 2;
    QTest::newRow("an item, to its previous") << rising << "30" << false << 0;
    QTest::newRow("the last item, towards the end") << rising << "98" << true << -1;
    QTest::newRow("the first item, towards the start") << rising << "1" << false << -1;
    QTest::newRow("a number between, towards the end") << rising << "4" << true << 1;
    QTest::newRow("a number between, towards the start") << rising << "4" << false << 0;
    QTest::newRow("a number written as an item's") << rising << "30.0" << true << 2;
    QTest::newRow("below the list, towards the start") << rising << "0.5" << false << -1;
    QTest::newRow("below the list, towards the end") << rising << "0.5" << true << 0;
    QTest::newRow("past the list, towards the end") << rising << "120" << true << -1;
    // From outside the list a step back towards it lands on the nearest end, here the last item,
    // 98.
    QTest::newRow("past the list, towards the start") << rising << "120" << false << 3;
    // In a falling list the end holds the smaller numbers, so 150 goes on to 100 at index 2 and
    // back to 200 at index 1.
    QTest::newRow("falling list, between, towards the end") << falling << "150" << true << 2;
    QTest::newRow("falling list, between, towards the start") << falling << "150" << false << 1;
    QTest::newRow("falling list, past its end") << falling << "20" << true << -1;
    QTest::newRow("no number") << rising << "fast" << true << -1;
    QTest::newRow("nothing") << rising << "" << false << -1;
    QTest::newRow("no items") << QStringList() << "4" << true << -1;
}

void TestSmallWidgets::wheelStepFromTheShownValue()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(bool, towardsEnd);
    QFETCH(int, index);
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems(items);
    // Leaves no item current, so the step can be found only from the text that is set next.
    combo.setCurrentIndex(-1);
    combo.setEditText(text);
    QCOMPARE(comboStepIndex(&combo, towardsEnd), index);
}

void TestSmallWidgets::longTextIsCutAfterAWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("room"); // the line has room for this text
    QTest::addColumn<QString>("shown");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("fits") << "Reset the machine" << "Reset the machine" << "Reset the machine";
    // The ellipsis needs room too, so "its" is dropped along with the broken "own", though that
    // word by itself would still fit.
    QTest::newRow("cut after a word") << "Reset the machine at its own controls"
                                      << "Reset the machine at its o" << "Reset the machine at" + ellipsis;
    // The cut falls after "controls,", and the comma goes as well so that it doesn't stand before
    // the ellipsis.
    QTest::newRow("no comma before the ellipsis") << "at its own controls, then connect"
                                                  << "at its own controls, then c" << "at its own controls" + ellipsis;
    QTest::newRow("line breaks are spaces") << "Reset the\nmachine" << "Reset the machine" << "Reset the machine";
}

void TestSmallWidgets::longTextIsCutAfterAWord()
{
    QFETCH(QString, text);
    QFETCH(QString, room);
    QFETCH(QString, shown);
    // The room is measured with the same font that the function is given, so the rows name a text
    // in place of a width in pixels and don't depend on the font installed.
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(elidedAtWord(text, metrics, metrics.horizontalAdvance(room)), shown);
}

INKVANE_TEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
