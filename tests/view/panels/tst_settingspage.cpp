/*
 * Drives a SettingsPage through its child widgets, found by object name, and checks what it shows,
 * stores and reports. Most tests load a PlotProperties record with setValues(), send real key and
 * mouse events, then watch propertyEdited and read the edited value back with readFieldInto().
 * Each test gets a fresh page on its own temporary folder, and the shared default record is saved
 * before the test and put back after it. The last tests cover sizes: two static rules checked by
 * tables, then whole pages whose DPI is fixed so that the expected pixels don't depend on the
 * screen.
 */
#include "common/TestMain.h"

#include "app/ToggleSwitch.h"
#include "document/LayerPalette.h"
#include "document/PlotProperties.h"
#include "view/panels/PropertiesFileRow.h"
#include "view/panels/SettingsPage.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// A page whose screen reports the given logical DPI once it is built.
class DpiPage : public SettingsPage
{
public:
    // While the base constructor runs, virtual calls still resolve to SettingsPage, so metric()
    // below is not used and the unset m_dpi is not read. Sizes worked out during construction
    // therefore come from the real screen.
    DpiPage(int dpi, const QString &folder) : SettingsPage(nullptr, folder), m_dpi(dpi) {}

protected:
    // Replaces just the two logical DPI queries. Width, height, depth and the rest must still come
    // from the base, or painting and layout would work with wrong numbers.
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDpiX || metric == PdmDpiY)
            return m_dpi;
        return SettingsPage::metric(metric);
    }

private:
    int m_dpi;
};

// Counts the style sheet applications that reach the page itself.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    // Sees the events of the object it is installed on, not those of its children, so one style
    // sheet set on the page counts once however many widgets are restyled. Returning false lets
    // the event go on to the page.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

// The record member that a field edits, as a number.
double memberValue(const PlotProperties &p, const QString &field)
{
    const InfillSettings &i = p.infill;
    const OutlineSettings &o = p.outline;
    const QHash<QString, double> members = {
        {QStringLiteral("engravingSpeedCombo"), i.engraveSpeed},
        {QStringLiteral("infillPowerCombo"), i.infillPower},
        {QStringLiteral("scanlinesCombo"), i.scanlinesPerInch},
        {QStringLiteral("pulsePerPixelCombo"), i.dotTime},
        {QStringLiteral("infillTravelSpeedCombo"), i.infillTravelSpeed},
        {QStringLiteral("reverseOffsetCombo"), i.reverseOffset},
        {QStringLiteral("infillFrequencyCombo"), i.infillFrequency},
        {QStringLiteral("cuttingSpeedCombo"), o.cutSpeed},
        {QStringLiteral("outlineMaxPowerCombo"), o.maxPower},
        {QStringLiteral("outlineMinPowerCombo"), o.minPower},
        {QStringLiteral("outlineTravelSpeedCombo"), o.outlineTravelSpeed},
        {QStringLiteral("outlineFrequencyCombo"), o.outlineFrequency},
        {QStringLiteral("passCombo"), o.passes},
        {QStringLiteral("zDistanceCombo"), o.zStepPerPass},
    };
    Q_ASSERT(members.contains(field));
    return members.value(field);
}

// Each name must also be a key in memberValue(). eachFieldWritesItsMember() crosses this list with
// itself, 14 by 14, so a field left out here is neither edited nor watched there.
const QStringList numberFieldNames = {
    QStringLiteral("engravingSpeedCombo"),    QStringLiteral("infillPowerCombo"),
    QStringLiteral("scanlinesCombo"),         QStringLiteral("pulsePerPixelCombo"),
    QStringLiteral("infillTravelSpeedCombo"), QStringLiteral("reverseOffsetCombo"),
    QStringLiteral("infillFrequencyCombo"),   QStringLiteral("cuttingSpeedCombo"),
    QStringLiteral("outlineMaxPowerCombo"),   QStringLiteral("outlineMinPowerCombo"),
    QStringLiteral("outlineTravelSpeedCombo"), QStringLiteral("outlineFrequencyCombo"),
    QStringLiteral("passCombo"),              QStringLiteral("zDistanceCombo")};

// The search starts at the widget itself and climbs, so the nearest match wins. A null widget or a
// name not found gives nullptr.
QWidget *ancestorNamed(QWidget *widget, const QString &name)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

} // namespace

// Qt Test runs init() and cleanup() around every test function, and around every row where a
// _data() function supplies rows. No page state carries over from one row to the next.
class TestSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsDefaults();
    void mixedAndRoundedValues();
    void loadedValuesHoldTheirItems();
    void hiddenFieldsTakePart();
    void commitAndRefusal_data();
    void commitAndRefusal();
    void unchangedFieldCommitsNothing();
    void eachFieldWritesItsMember();
    void listPickCommitsOnce();
    void pendingEditCommitted();
    void pendingInvalidEditRefused();
    void refusalStopsOnce();
    void pendingEditsSurviveReloads();
    void focusOutCommits();
    void destroyedWithFocusInField();
    void switchesAndPattern();
    void sections();
    void advancedToggleExpands();
    void layerScope_data();
    void layerScope();
    void statusLine();
    void sizeRule_data();
    void sizeRule();
    void pageScaleByWidth_data();
    void pageScaleByWidth();
    void layoutFollowsWidth();
    void layoutFollowsDpi_data();
    void layoutFollowsDpi();

private:
    QComboBox *combo(const char *name) const;
    ToggleSwitch *toggle(const char *name) const;
    void type(const char *name, const QString &text) const;
    void typeAndEnter(const char *name, const QString &text) const;

    // Declared before m_page, so it is destroyed after it: the folder outlives the page that was
    // given its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsPage> m_page;
    // A copy by value of the shared default record, taken in init() and written back in cleanup().
    PlotProperties m_savedDefault;
};

void TestSettingsPage::init()
{
    // Taken before the page exists, so nothing the page or the test does to the shared record can
    // get into the copy.
    m_savedDefault = *defaultPlotProperties;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_page = std::make_unique<SettingsPage>(nullptr, m_dir->path());
    // At 600 wide the page scale is 1.0, as the table in pageScaleByWidth_data() shows.
    m_page->resize(600, 900);
    m_page->show();
    // A widget has keyboard focus only inside the active window, so the focus tests depend on this
    // and on the wait that follows.
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
}

void TestSettingsPage::cleanup()
{
    // The page goes first, while the record is still as the test left it. After
    // destroyedWithFocusInField() the pointer is already empty and this does nothing.
    m_page.reset();
    *defaultPlotProperties = m_savedDefault;
}

QComboBox *TestSettingsPage::combo(const char *name) const
{
    // findChild() searches the whole tree below the page, so fields in collapsed sections are
    // found too. The assertion stops a misspelt name here instead of at a null pointer in the
    // caller.
    auto *found = m_page->findChild<QComboBox *>(QString::fromLatin1(name));
    Q_ASSERT(found);
    return found;
}

ToggleSwitch *TestSettingsPage::toggle(const char *name) const
{
    auto *found = m_page->findChild<ToggleSwitch *>(QString::fromLatin1(name));
    Q_ASSERT(found);
    return found;
}

// Keys go to the combo, the focus widget of its text field, as typing does.
void TestSettingsPage::type(const char *name, const QString &text) const
{
    // Selecting everything first makes the typed text replace the old value instead of adding to
    // it. No Return is sent, so the value stays pending until Return, a focus change or
    // commitPendingEdits().
    QComboBox *box = combo(name);
    box->lineEdit()->selectAll();
    // keyClicks() with an empty string would send no key at all, so the selected text is deleted
    // with Backspace.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, text);
}

void TestSettingsPage::typeAndEnter(const char *name, const QString &text) const
{
    // Return is what turns the typed text into an edit: the page then either emits propertyEdited
    // or refuses the value and restores the old one.
    type(name, text);
    QTest::keyClick(combo(name), Qt::Key_Return);
}

void TestSettingsPage::showsDefaults()
{
    // The texts also fix the number format of each field: whole numbers for speed, two decimals
    // for the reverse offset, one for the Z distance.
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("500"));
    QCOMPARE(combo("scanlinesCombo")->currentText(), QStringLiteral("264"));
    QCOMPARE(combo("drawPatternCombo")->currentText(), QStringLiteral("TD - Both"));
    QCOMPARE(combo("reverseOffsetCombo")->currentText(), QStringLiteral("0.30"));
    QCOMPARE(combo("zDistanceCombo")->currentText(), QStringLiteral("0.0"));
    QVERIFY(toggle("endToEndSwitch")->isChecked());
    QCOMPARE(m_page->presetRow()->currentText(), QStringLiteral("Default"));
    QVERIFY(m_page->allValuesResolved());
    QCOMPARE(m_page->infillValues(), defaultPlotProperties->infill);
    QCOMPARE(m_page->outlineValues(), defaultPlotProperties->outline);
    // The caller owns the record that currentPlotProperties() returns, hence the unique_ptr.
    std::unique_ptr<PlotProperties> current(m_page->currentPlotProperties());
    QCOMPARE(current->name, QStringLiteral("Default"));
    QCOMPARE(*current, *defaultPlotProperties);
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("layerScopeLabel"))->text(),
             QStringLiteral("No layer - object settings"));
    QVERIFY(!m_page->findChild<QLabel *>(QStringLiteral("settingsErrorLabel"))->isVisible());
    // isHidden() asks about the widget's own hidden state. A check with isVisible() would also
    // pass if just a parent were hidden.
    QVERIFY(combo("runModeCombo")->isHidden());
}

void TestSettingsPage::mixedAndRoundedValues()
{
    // 1e8 and 100000000 stand for a mixed value. The field shows nothing, yet the page hands the
    // marker back unchanged and allValuesResolved() turns false, so a caller can tell that there
    // is no single value to use.
    PlotProperties record = *defaultPlotProperties;
    record.name = QStringLiteral("Custom");
    record.infill.engraveSpeed = 1e8;
    record.infill.reverseOffset = 0.123;
    record.infill.drawPattern = 100000000;
    m_page->setValues(&record, false);

    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QString());
    QCOMPARE(m_page->infillValues().engraveSpeed, 1e8);
    QCOMPARE(combo("drawPatternCombo")->currentIndex(), -1);
    QCOMPARE(m_page->infillValues().drawPattern, 100000000);
    QVERIFY(!m_page->allValuesResolved());
    QCOMPARE(m_page->presetRow()->currentText(), QStringLiteral("Custom"));

    QCOMPARE(combo("reverseOffsetCombo")->currentText(), QStringLiteral("0.12"));
    // Rounding is for display only: 0.123 is shown as 0.12 but still read back as 0.123. Reading
    // the text instead would change a value that nobody edited.
    QCOMPARE(m_page->infillValues().reverseOffset, 0.123);

    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    // Typing the very text already shown still counts as an edit and replaces the stored 0.123
    // with 0.12. Pressing Return without typing does not, as unchangedFieldCommitsNothing()
    // checks.
    typeAndEnter("reverseOffsetCombo", QStringLiteral("0.12"));
    QCOMPARE(edited.count(), 1);
    InfillSettings infill;
    QVERIFY(m_page->readFieldInto(combo("reverseOffsetCombo"), &infill, nullptr));
    QCOMPARE(infill.reverseOffset, 0.12);
    QCOMPARE(m_page->infillValues().reverseOffset, 0.12);

    // The preset name stays when asked to.
    record.name = QStringLiteral("Oak");
    // With true as the second argument the values are loaded but the row keeps "Custom" and does
    // not take "Oak".
    m_page->setValues(&record, true);
    QCOMPARE(m_page->presetRow()->currentText(), QStringLiteral("Custom"));
}

// A loaded value must select its list entry as well as set the text, because arrow keys and the
// popup start from the current item. 150 and 0.2 match an entry by number, while 42 is not in the
// list and leaves the index at -1.
void TestSettingsPage::loadedValuesHoldTheirItems()
{
    PlotProperties record = *defaultPlotProperties;
    record.name = QStringLiteral("Custom");
    record.infill.engraveSpeed = 150;
    record.infill.reverseOffset = 0.2;
    record.infill.infillPower = 42;
    m_page->setValues(&record, false);
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QStringLiteral("150"));
    QCOMPARE(combo("engravingSpeedCombo")->currentIndex(), combo("engravingSpeedCombo")->findText("150"));
    // Shown with two decimals, it is still the list's 0.2.
    QCOMPARE(combo("reverseOffsetCombo")->currentText(), QStringLiteral("0.20"));
    QCOMPARE(combo("reverseOffsetCombo")->currentIndex(), combo("reverseOffsetCombo")->findText("0.2"));
    QCOMPARE(combo("infillPowerCombo")->currentText(), QStringLiteral("42"));
    QCOMPARE(combo("infillPowerCombo")->currentIndex(), -1);

    record.infill.engraveSpeed = 1e8; // mixed: no text and no item
    m_page->setValues(&record, false);
    QCOMPARE(combo("engravingSpeedCombo")->currentText(), QString());
    QCOMPARE(combo("engravingSpeedCombo")->currentIndex(), -1);
}

// Fields that the user can't see still count. A passes value of 0 or a mixed outline frequency
// makes the page unresolved, and valid hidden values such as 3 passes must come back unchanged
// from outlineValues().
void TestSettingsPage::hiddenFieldsTakePart()
{
    PlotProperties record = *defaultPlotProperties;
    record.outline.passes = 0;
    m_page->setValues(&record, false);
    QVERIFY(!m_page->allValuesResolved());

    record.outline.passes = 3;
    record.outline.zStepPerPass = 0.25;
    record.infill.infillFrequency = 15000;
    m_page->setValues(&record, false);
    QVERIFY(m_page->allValuesResolved());
    // A saved preset keeps what the user cannot see.
    QCOMPARE(m_page->outlineValues().passes, 3);
    QCOMPARE(m_page->outlineValues().zStepPerPass, 0.25);
    QCOMPARE(m_page->infillValues().infillFrequency, 15000);

    record.outline.outlineFrequency = 100000000;
    m_page->setValues(&record, false);
    QVERIFY(!m_page->allValuesResolved());
    QCOMPARE(m_page->outlineValues().outlineFrequency, 100000000);
}

// The stored column matters for accepted rows only; refused rows carry 0.0 as a filler. The rows
// probe the limits: 0 is fine for a power but not for a cutting speed, 100 passes and 101 fails,
// an offset may be negative, and nan or inf is refused although a plain text-to-double conversion
// can accept them.
void TestSettingsPage::commitAndRefusal_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("stored");
    QTest::newRow("fractional scanlines") << "scanlinesCombo" << "12.5" << false << 0.0;
    QTest::newRow("whole scanlines") << "scanlinesCombo" << "300" << true << 300.0;
    QTest::newRow("zero cutting speed") << "cuttingSpeedCombo" << "0" << false << 0.0;
    QTest::newRow("power 101") << "outlineMaxPowerCombo" << "101" << false << 0.0;
    QTest::newRow("power 100") << "outlineMaxPowerCombo" << "100" << true << 100.0;
    QTest::newRow("power 0") << "infillPowerCombo" << "0" << true << 0.0;
    QTest::newRow("negative power") << "outlineMinPowerCombo" << "-1" << false << 0.0;
    QTest::newRow("negative reverse offset") << "reverseOffsetCombo" << "-0.3" << true << -0.3;
    QTest::newRow("emptied field") << "engravingSpeedCombo" << "" << false << 0.0;
    QTest::newRow("not a number") << "engravingSpeedCombo" << "fast" << false << 0.0;
    QTest::newRow("a million") << "engravingSpeedCombo" << "1000000" << false << 0.0;
    QTest::newRow("nan speed") << "engravingSpeedCombo" << "nan" << false << 0.0;
    QTest::newRow("infinite power") << "infillPowerCombo" << "inf" << false << 0.0;
    QTest::newRow("minus infinite offset") << "reverseOffsetCombo" << "-inf" << false << 0.0;
    QTest::newRow("blank padded") << "engravingSpeedCombo" << " 250 " << true << 250.0;
    QTest::newRow("fractional dot time") << "pulsePerPixelCombo" << "2.5" << false << 0.0;
}

void TestSettingsPage::commitAndRefusal()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, stored);
    // The Outline section starts collapsed, and several rows type into its fields.
    m_page->setOutlineExpanded(true);
    // The bytes need a named variable: constData() points into them and is used again further
    // down.
    const QByteArray name = field.toLatin1();
    QComboBox *box = combo(name.constData());
    const QString loadedText = box->currentText();
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);

    typeAndEnter(name.constData(), text);
    auto *status = m_page->findChild<QLabel *>(QStringLiteral("settingsErrorLabel"));
    if (accepted) {
        QCOMPARE(edited.count(), 1);
        // The signal carries the edited widget, and readFieldInto() takes that same widget to find
        // the member to write.
        QCOMPARE(edited.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(box));
        // Starting from the defaults, readFieldInto() overwrites the one member that belongs to
        // this field, which memberValue() then picks out by name.
        PlotProperties record = *defaultPlotProperties;
        QVERIFY(m_page->readFieldInto(box, &record.infill, &record.outline));
        QCOMPARE(memberValue(record, field), stored);
        QVERIFY(!status->isVisible());
    } else {
        // A refusal must not emit propertyEdited, because a listener would read the field and
        // apply a value the user did not mean.
        QCOMPARE(edited.count(), 0);
        QCOMPARE(box->currentText(), loadedText);
        QVERIFY(status->isVisible());
        QCOMPARE(status->property("statusKind").toString(), QStringLiteral("error"));
        QCOMPARE(m_page->statusText(),
                 QStringLiteral("Enter a valid value for %1. The previous value has been restored.")
                     .arg(box->toolTip()));
        QCOMPARE(m_page->errorText(), m_page->statusText());
        // The restored field reads back its loaded value and is valid again.
        QVERIFY(m_page->validateField(box, nullptr));
        QVERIFY(m_page->allValuesResolved());
    }
}

// Tries the three ways to commit, which are Return, loss of focus and commitPendingEdits(), on a
// field nobody typed in. None may report an edit, or merely tabbing through the page would count
// as changing the settings.
void TestSettingsPage::unchangedFieldCommitsNothing()
{
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    QComboBox *speed = combo("engravingSpeedCombo");
    speed->setFocus();
    QTRY_VERIFY(speed->lineEdit()->hasFocus());
    QTest::keyClick(speed, Qt::Key_Return);
    combo("scanlinesCombo")->setFocus();
    QTRY_VERIFY(combo("scanlinesCombo")->lineEdit()->hasFocus());
    QCOMPARE(edited.count(), 0);
    QVERIFY(m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 0);
}

// Guards against a field wired to the wrong member. 7 is accepted by every number field, so after
// each edit the field's own member must be 7 and the other 13 must still hold their defaults.
void TestSettingsPage::eachFieldWritesItsMember()
{
    m_page->setOutlineExpanded(true);
    for (const QString &field : numberFieldNames) {
        const QByteArray name = field.toLatin1();
        // A new spy for each field starts its count at zero again.
        QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
        typeAndEnter(name.constData(), QStringLiteral("7"));
        QCOMPARE(edited.count(), 1);

        PlotProperties record = *defaultPlotProperties;
        QVERIFY(m_page->readFieldInto(combo(name.constData()), &record.infill, &record.outline));
        for (const QString &other : numberFieldNames) {
            const double expected = other == field ? 7.0 : memberValue(*defaultPlotProperties, other);
            // An exact comparison is fine, as 7 is exact in a double and the other values are
            // plain copies. The message names both fields, since a bare failure would not show
            // which pair of the loop it came from.
            QVERIFY2(memberValue(record, other) == expected, qPrintable(field + QLatin1String(" -> ") + other));
        }
        QCOMPARE(record.infill.drawPattern, defaultPlotProperties->infill.drawPattern);
        QCOMPARE(record.infill.endToEnd, defaultPlotProperties->infill.endToEnd);
        // Puts the edited field back to its default, so the next round starts from the same state.
        m_page->setValues(defaultPlotProperties, false);
    }
}

// An editable QComboBox can activate a matching item on Return by itself, on top of the page's own
// handling of the typed text. Both roads lead to propertyEdited, so the count makes sure one user
// action gives one edit.
void TestSettingsPage::listPickCommitsOnce()
{
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    // A typed value that is also a list entry is committed once.
    typeAndEnter("engravingSpeedCombo", QStringLiteral("150"));
    QCOMPARE(edited.count(), 1);

    // Picking an entry from the list commits it.
    QComboBox *power = combo("infillPowerCombo");
    // Down moves to the next list entry without opening the popup, and the combo reports it as a
    // user's choice, unlike a change made in code.
    QTest::keyClick(power, Qt::Key_Down);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.at(1).at(0).value<QWidget *>(), static_cast<QWidget *>(power));
    InfillSettings infill;
    QVERIFY(m_page->readFieldInto(power, &infill, nullptr));
    QCOMPARE(infill.infillPower, power->currentText().toDouble());
}

void TestSettingsPage::pendingEditCommitted()
{
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    QSignalSpy saveRequested(m_page->presetRow(), &PropertiesFileRow::saveRequested);
    combo("engravingSpeedCombo")->setFocus();
    QTRY_VERIFY(combo("engravingSpeedCombo")->lineEdit()->hasFocus());
    type("engravingSpeedCombo", QStringLiteral("240"));

    // The save button takes no focus, so the typed value is still pending.
    QTest::mouseClick(m_page->findChild<QToolButton *>(QStringLiteral("presetSaveBtn")), Qt::LeftButton);
    // The page passes the save request on without committing first. Whoever handles it has to call
    // commitPendingEdits() before reading the values, or the 240 just typed would be missing from
    // the preset.
    QCOMPARE(saveRequested.count(), 1);
    QCOMPARE(edited.count(), 0);

    QVERIFY(m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(combo("engravingSpeedCombo")));
    QCOMPARE(m_page->infillValues().engraveSpeed, 240.0);
}

// commitPendingEdits() is all or nothing: the dot time of 0 is refused and restored to 100, and
// the valid cutting speed of 250 is not reported either. Otherwise a save could go ahead with half
// of the user's input.
void TestSettingsPage::pendingInvalidEditRefused()
{
    m_page->setOutlineExpanded(true);
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    type("cuttingSpeedCombo", QStringLiteral("250"));
    type("pulsePerPixelCombo", QStringLiteral("0"));
    QVERIFY(!m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 0);
    QCOMPARE(combo("pulsePerPixelCombo")->currentText(), QStringLiteral("100"));
    QCOMPARE(m_page->errorText(),
             QStringLiteral("Enter a valid value for Dot time (µs): how long the laser fires for each image "
                            "dot. Images only - longer is darker. The previous value has been restored."));
    // The valid typed value stays pending and goes through next time.
    QVERIFY(!m_page->commitPendingEdits());
    // The refusal also stops the second call, though the bad text is gone by then. The third call
    // goes through and reports just the 250.
    QVERIFY(m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(m_page->outlineValues().cutSpeed, 250.0);
}

// A value refused on Return must still stop the action that follows, such as a save, because the
// user has not seen the restored value yet. It stops one call only, or the page would stay
// blocked.
void TestSettingsPage::refusalStopsOnce()
{
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    typeAndEnter("scanlinesCombo", QStringLiteral("12.5"));
    const QString message = m_page->statusText();
    QVERIFY(!message.isEmpty());

    // Something else takes the line: a new report would replace it.
    m_page->showInfo(QStringLiteral("probe"));
    // This call fails because of the earlier refusal, not because of a new one, so it must leave
    // "probe" on the status line.
    QVERIFY(!m_page->commitPendingEdits());
    QCOMPARE(m_page->statusText(), QStringLiteral("probe"));
    QVERIFY(m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 0);

    // Typing after a refusal lifts it.
    typeAndEnter("scanlinesCombo", QStringLiteral("0"));
    // The 0 is refused, but typing 300 shows that the user has reacted, so the next commit
    // succeeds at once instead of being stopped first.
    type("scanlinesCombo", QStringLiteral("300"));
    QVERIFY(m_page->commitPendingEdits());
    QCOMPARE(edited.count(), 1);
}

void TestSettingsPage::pendingEditsSurviveReloads()
{
    // Like the controller: every committed value is applied and the page reloaded.
    PlotProperties applied = *defaultPlotProperties;
    // Records the sender of each edit in turn, to check the number and the sequence of the commits
    // together.
    QList<QWidget *> order;
    connect(m_page.get(), &SettingsPage::propertyEdited, this, [&](QWidget *field) {
        order << field;
        QVERIFY(m_page->readFieldInto(field, &applied.infill, &applied.outline));
        // The reload happens inside the signal, while the later fields still hold typed text. If
        // setValues() overwrote that text, the -0.25 and the 12 would be lost as soon as the 111
        // was committed.
        m_page->setValues(&applied, false);
    });
    m_page->setOutlineExpanded(true);
    type("engravingSpeedCombo", QStringLiteral("111"));
    type("reverseOffsetCombo", QStringLiteral("-0.25"));
    type("cuttingSpeedCombo", QStringLiteral("12"));
    QVERIFY(m_page->commitPendingEdits());

    // The outer parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    QCOMPARE(order, (QList<QWidget *>{combo("engravingSpeedCombo"), combo("reverseOffsetCombo"),
                                      combo("cuttingSpeedCombo")}));
    QCOMPARE(applied.infill.engraveSpeed, 111.0);
    QCOMPARE(applied.infill.reverseOffset, -0.25);
    QCOMPARE(applied.outline.cutSpeed, 12.0);
    QCOMPARE(combo("reverseOffsetCombo")->currentText(), QStringLiteral("-0.25"));
}

// Typing alone reports nothing; Tab moves the focus away and that commits the 240 exactly once.
void TestSettingsPage::focusOutCommits()
{
    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    QComboBox *speed = combo("engravingSpeedCombo");
    speed->setFocus();
    QTRY_VERIFY(speed->lineEdit()->hasFocus());
    type("engravingSpeedCombo", QStringLiteral("240"));
    QCOMPARE(edited.count(), 0);
    QTest::keyClick(speed, Qt::Key_Tab);
    QTRY_VERIFY(!speed->lineEdit()->hasFocus());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(speed));
}

void TestSettingsPage::destroyedWithFocusInField()
{
    // Tearing the page down moves the focus out of a field holding typed
    // text; that must not reach the half-destroyed page.
    int edits = 0;
    connect(m_page.get(), &SettingsPage::propertyEdited, this, [&edits] { ++edits; });
    QComboBox *speed = combo("engravingSpeedCombo");
    speed->setFocus();
    QTRY_VERIFY(speed->lineEdit()->hasFocus());
    type("engravingSpeedCombo", QStringLiteral("240"));
    // Destroys the page by hand so that the count can be checked here; cleanup() then finds an
    // empty pointer.
    m_page.reset();
    QCOMPARE(edits, 0);
}

// For endToEnd, 1 means mixed and 2 means on. The switch marks the mixed state with a property and
// an accessible description, and the stored 1 comes back unchanged until the user clicks.
void TestSettingsPage::switchesAndPattern()
{
    PlotProperties record = *defaultPlotProperties;
    record.infill.endToEnd = 1;
    record.infill.bandSelection = 0;
    m_page->setValues(&record, false);
    ToggleSwitch *endToEnd = toggle("endToEndSwitch");
    QVERIFY(endToEnd->property("mixedValue").toBool());
    QVERIFY(!endToEnd->accessibleDescription().isEmpty());
    QCOMPARE(m_page->infillValues().endToEnd, 1);
    QCOMPARE(m_page->infillValues().bandSelection, 0);
    QVERIFY(!m_page->allValuesResolved());

    // The advanced rows hold the switches and the pattern.
    QTest::mouseClick(m_page->findChildren<QToolButton *>(QStringLiteral("sectionHamburger")).at(0),
                      Qt::LeftButton);
    QTRY_VERIFY(endToEnd->isVisible());
    // Drawn unlike both plain states.
    const QImage mixed = endToEnd->grab().toImage();
    ToggleSwitch plain;
    // Images of different size are unequal in any case, so the plain switch gets the same size to
    // make the comparison depend on the drawing.
    plain.resize(endToEnd->size());
    QVERIFY(mixed != plain.grab().toImage());

    QSignalSpy edited(m_page.get(), &SettingsPage::propertyEdited);
    QTest::mouseClick(endToEnd, Qt::LeftButton);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(endToEnd));
    QVERIFY(!endToEnd->property("mixedValue").toBool());
    QVERIFY(endToEnd->accessibleDescription().isEmpty());
    InfillSettings infill;
    // Set to a value other than the expected 2, so that the check after readFieldInto() proves the
    // member was really written. The pattern check below uses 0 against 3 for the same reason.
    infill.endToEnd = 0;
    QVERIFY(m_page->readFieldInto(endToEnd, &infill, nullptr));
    // Clicking a mixed switch settles it on on, not off.
    QCOMPARE(infill.endToEnd, 2);
    QVERIFY(m_page->allValuesResolved());

    QComboBox *pattern = combo("drawPatternCombo");
    QTest::keyClick(pattern, Qt::Key_Down);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(pattern->currentText(), QStringLiteral("BU - Forward"));
    QCOMPARE(edited.at(1).at(0).value<QWidget *>(), static_cast<QWidget *>(pattern));
    infill.drawPattern = 0;
    QVERIFY(m_page->readFieldInto(pattern, &infill, nullptr));
    QCOMPARE(infill.drawPattern, 3);

    // A field the page does not own, and a missing record, write nothing.
    QVERIFY(!m_page->readFieldInto(combo("runModeCombo"), &infill, nullptr));
    // The pattern belongs to the infill record, so without one there is nowhere to write, and the
    // false return tells the caller so.
    QVERIFY(!m_page->readFieldInto(pattern, nullptr, nullptr));
    QVERIFY(!m_page->readFieldInto(nullptr, &infill, nullptr));
}

void TestSettingsPage::sections()
{
    auto *scroll = m_page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    QWidget *outlineBody = ancestorNamed(combo("cuttingSpeedCombo"), QStringLiteral("sectionBody"));
    QWidget *infillCard = ancestorNamed(combo("engravingSpeedCombo"), QStringLiteral("settingsCard"));
    QWidget *outlineCard = ancestorNamed(outlineBody, QStringLiteral("settingsCard"));
    QWidget *presetDivider = nullptr;
    QWidget *sectionDivider = nullptr;
    // Both dividers share one object name and are told apart by their parent: the one directly
    // inside the unified card belongs to the preset row, the other separates the two sections.
    for (QWidget *divider : m_page->findChildren<QWidget *>(QStringLiteral("settingsDivider"))) {
        if (divider->parentWidget()->objectName() == QLatin1String("settingsUnifiedCard"))
            presetDivider = divider;
        else
            sectionDivider = divider;
    }
    QVERIFY(presetDivider && sectionDivider);

    // Infill starts expanded, Outline collapsed.
    QVERIFY(combo("engravingSpeedCombo")->isVisible());
    QVERIFY(!outlineBody->isVisible());
    QVERIFY(outlineCard->isVisible());

    auto *chevron = outlineCard->findChild<QToolButton *>(QStringLiteral("sectionChevron"));
    const QImage collapsed = chevron->icon().pixmap(chevron->iconSize()).toImage();
    // The collapsed chevron is the expanded one turned a quarter anticlockwise. QImage equality
    // includes the pixel format, which transformed() may change, so the turned image is converted
    // back before comparing.
    QTransform quarterTurn;
    quarterTurn.rotate(-90);
    QCOMPARE(collapsed, m_page->chevronIcon(true).pixmap(chevron->iconSize()).toImage().transformed(quarterTurn)
                            .convertToFormat(collapsed.format()));

    // Showing Outline alone also opens its body, which was collapsed until now. The section
    // divider goes, as there is nothing left to separate.
    m_page->setSectionsShown(false, true);
    QVERIFY(!infillCard->isVisible());
    QVERIFY(outlineBody->isVisible());
    QVERIFY(!sectionDivider->isVisible());
    QVERIFY(scroll->isVisible());
    QCOMPARE(chevron->icon().pixmap(chevron->iconSize()).toImage(),
             m_page->chevronIcon(true).pixmap(chevron->iconSize()).toImage());

    QTest::mouseClick(chevron, Qt::LeftButton);
    QVERIFY(!outlineBody->isVisible());
    QTest::mouseClick(chevron, Qt::LeftButton);
    QVERIFY(outlineBody->isVisible());

    // With both sections off, the scroll area and the preset divider disappear too, but the preset
    // row and the layer scope row stay usable.
    m_page->setSectionsShown(false, false);
    QVERIFY(!infillCard->isVisible());
    QVERIFY(!outlineCard->isVisible());
    QVERIFY(!presetDivider->isVisible());
    QVERIFY(!scroll->isVisible());
    QVERIFY(m_page->presetRow()->isVisible());
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("layerScopeRow"))->isVisible());
    // The card shrinks under the scope row.
    QWidget *card = m_page->findChild<QWidget *>(QStringLiteral("settingsUnifiedCard"));
    // Layout changes take effect through the event loop, so the height is polled. The page is 900
    // high, so the card has to drop below 450.
    QTRY_VERIFY(card->height() < m_page->height() / 2);

    m_page->setSectionsShown(true, true);
    QVERIFY(sectionDivider->isVisible());
    QVERIFY(presetDivider->isVisible());
    QVERIFY(scroll->isVisible());
    QTRY_VERIFY(card->height() > m_page->height() / 2);
}

// One click on the hamburger of a collapsed section opens the section and its advanced rows
// together. The second click hides just the advanced rows, so the basic fields remain visible.
void TestSettingsPage::advancedToggleExpands()
{
    QWidget *outlineCard = ancestorNamed(combo("cuttingSpeedCombo"), QStringLiteral("settingsCard"));
    auto *hamburger = outlineCard->findChild<QToolButton *>(QStringLiteral("sectionHamburger"));
    QComboBox *travel = combo("outlineTravelSpeedCombo");
    QVERIFY(!travel->isVisible());
    QCOMPARE(hamburger->toolTip(), QStringLiteral("Show advanced settings"));

    QTest::mouseClick(hamburger, Qt::LeftButton);
    QVERIFY(hamburger->isChecked());
    QVERIFY(travel->isVisible());
    QVERIFY(combo("cuttingSpeedCombo")->isVisible());
    QCOMPARE(hamburger->toolTip(), QStringLiteral("Hide advanced settings"));

    QTest::mouseClick(hamburger, Qt::LeftButton);
    QVERIFY(!travel->isVisible());
    QVERIFY(combo("cuttingSpeedCombo")->isVisible());
    // The Infill advanced rows were never asked for.
    QVERIFY(!toggle("compressorSwitch")->isVisible());
}

// -2 stands for several layers and -1 for none, where a given name is ignored. An index past the
// layers, such as 30, is treated like none. A layer without a name shows its index with two
// digits, so 7 becomes "Layer 07".
void TestSettingsPage::layerScope_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("swatch");
    QTest::newRow("several") << -2 << QString() << QStringLiteral("Multiple layers")
                             << QStringLiteral("background:transparent;border:1px dashed #9AA3AF;border-radius:3px;");
    QTest::newRow("named layer") << 3 << QStringLiteral("Walnut") << QStringLiteral("Layer Walnut")
                                 << QStringLiteral("background:%1;border:1px solid #DCE0E6;border-radius:3px;")
                                        .arg(layerColor(3).name());
    QTest::newRow("unnamed layer") << 7 << QString() << QStringLiteral("Layer 07")
                                   << QStringLiteral("background:%1;border:1px solid #DCE0E6;border-radius:3px;")
                                          .arg(layerColor(7).name());
    QTest::newRow("none") << -1 << QStringLiteral("x") << QStringLiteral("No layer - object settings")
                          << QStringLiteral("background:transparent;border:1px solid #DCE0E6;border-radius:3px;");
    QTest::newRow("out of range") << 30 << QString() << QStringLiteral("No layer - object settings")
                                  << QStringLiteral("background:transparent;border:1px solid #DCE0E6;border-radius:3px;");
}

void TestSettingsPage::layerScope()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, swatch);
    m_page->setLayerScope(index, name);
    auto *text = m_page->findChild<QLabel *>(QStringLiteral("layerScopeLabel"));
    auto *colour = m_page->findChild<QLabel *>(QStringLiteral("layerScopeSwatch"));
    QCOMPARE(text->text(), label);
    QCOMPARE(colour->styleSheet(), swatch);
    QVERIFY(!text->toolTip().isEmpty());
    QCOMPARE(colour->toolTip(), text->toolTip());
    // Just the row for layer 3 has a name, so the tooltip's wording is checked there; the other
    // rows need only a tooltip that isn't empty.
    if (index == 3)
        QVERIFY(text->toolTip().startsWith(QStringLiteral("These settings belong to layer Walnut.\n")));
}

void TestSettingsPage::statusLine()
{
    auto *status = m_page->findChild<QLabel *>(QStringLiteral("settingsErrorLabel"));
    m_page->showSuccess(QStringLiteral("Saved preset 'Oak'."));
    QVERIFY(status->isVisible());
    QCOMPARE(status->property("statusKind").toString(), QStringLiteral("success"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color:#17633C;background:transparent;"));
    QCOMPARE(m_page->statusText(), QStringLiteral("Saved preset 'Oak'."));
    // errorText() stays empty for a success message, so a caller can tell a failure from other
    // news without looking at the status kind.
    QVERIFY(m_page->errorText().isEmpty());

    m_page->showInfo(QStringLiteral("Type a name"));
    QCOMPARE(status->property("statusKind").toString(), QStringLiteral("info"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color:#235B91;background:transparent;"));

    m_page->showError(QStringLiteral("Bad"));
    QCOMPARE(status->styleSheet(), QStringLiteral("color:#A32626;background:transparent;"));
    QCOMPARE(m_page->errorText(), QStringLiteral("Bad"));
    // An empty message clears the line and hides the label, so no blank coloured line remains.
    m_page->showError(QString());
    QVERIFY(!status->isVisible());
}

// The rows fit one rule: px times DPI/96, with that factor held between 1 and 2, times the page
// scale, rounded, and at least 1. For 120 DPI that is 30 * 1.25 = 37.5, so 38; 288 DPI would give
// a factor of 3 but is held at 2.
void TestSettingsPage::sizeRule_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("expected");
    QTest::newRow("96 DPI") << 96.0 << 1.0 << 30 << 30;
    QTest::newRow("72 DPI never shrinks") << 72.0 << 1.0 << 30 << 30;
    QTest::newRow("120 DPI") << 120.0 << 1.0 << 30 << 38;  // 37.5 rounds up
    QTest::newRow("192 DPI doubles") << 192.0 << 1.0 << 30 << 60;
    QTest::newRow("288 DPI still doubles") << 288.0 << 1.0 << 30 << 60;
    // Without a usable DPI the size is returned as it is. The scale is left out as well, or 30 at
    // 0.9 would give 27.
    QTest::newRow("no DPI") << 0.0 << 0.9 << 30 << 30;
    QTest::newRow("scale 0.95") << 96.0 << 0.95 << 30 << 29; // 28.5 rounds up
    QTest::newRow("scale 0.9") << 96.0 << 0.9 << 30 << 27;
    QTest::newRow("192 DPI at 0.9") << 192.0 << 0.9 << 30 << 54;
    QTest::newRow("never below 1") << 96.0 << 0.9 << 0 << 1;
}

void TestSettingsPage::sizeRule()
{
    QFETCH(double, dpi);
    QFETCH(double, scale);
    QFETCH(int, px);
    QFETCH(int, expected);
    QCOMPARE(SettingsPage::scaledPxValue(dpi, scale, px), expected);
}

// The scale moves in steps, not smoothly: 1.0 from 510 up, 0.95 at 500, and 0.9 from 480 down,
// with no further shrinking at 300.
void TestSettingsPage::pageScaleByWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("scale");
    QTest::newRow("600") << 600 << 1.0;
    QTest::newRow("520") << 520 << 1.0;
    QTest::newRow("510") << 510 << 1.0;
    QTest::newRow("500") << 500 << 0.95;
    QTest::newRow("480") << 480 << 0.9;
    QTest::newRow("460") << 460 << 0.9;
    QTest::newRow("300") << 300 << 0.9;
}

void TestSettingsPage::pageScaleByWidth()
{
    QFETCH(int, width);
    QFETCH(double, scale);
    QCOMPARE(SettingsPage::pageScaleForWidth(width), scale);
}

void TestSettingsPage::layoutFollowsWidth()
{
    DpiPage page(96, m_dir->path());
    // Starts at 480, where the scale is 0.9, so that the first step to 600 is already a change of
    // scale.
    page.resize(480, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Installed after the page is shown, so style sheets applied while it was being set up are not
    // counted.
    StyleChangeCounter counter;
    page.installEventFilter(&counter);
    QComboBox *speed = page.findChild<QComboBox *>(QStringLiteral("engravingSpeedCombo"));
    QWidget *host = page.findChild<QWidget *>(QStringLiteral("fieldHost"));
    QWidget *header = page.findChild<QWidget *>(QStringLiteral("sectionHeader"));

    struct Step { int width; int comboHeight; int hostWidth; int headerHeight; };
    // The sizes are 30, 156 and 40 at scale 1.0. At 0.95 they become 28.5, 148.2 and 38, rounded
    // to 29, 148 and 38; at 0.9 they become 27, 140.4 and 36, so the host is 140 wide.
    for (const Step &step : {Step{600, 30, 156, 40}, Step{500, 29, 148, 38}, Step{480, 27, 140, 36}}) {
        page.resize(step.width, 900);
        QCOMPARE(page.width(), step.width);
        QTRY_COMPARE(speed->height(), step.comboHeight);
        QTRY_COMPARE(host->width(), step.hostWidth);
        QTRY_COMPARE(header->height(), step.headerHeight);
    }
    // Three changes of scale give three style sheets. Setting one restyles every child widget, so
    // it should happen only when the scale really changes.
    QCOMPARE(counter.count, 3);
    QVERIFY(page.styleSheet().contains(QStringLiteral("font:normal normal 12px 'Inter'")));

    // Both widths stay at scale 0.9, so resizing within a step must not apply the sheet again.
    for (int width : {475, 465}) {
        page.resize(width, 900);
        QCOMPARE(page.width(), width);
    }
    QCOMPARE(counter.count, 3);
    // 490 lies in the 0.95 step, so this one resize adds exactly one application.
    page.resize(490, 900);
    QCOMPARE(counter.count, 4);
    QCOMPARE(page.pageScale(), 0.95);
}

// Both rows share one set of expected sizes, because the DPI factor stops at 2: 192/96 is 2, and
// 288/96 would be 3.
void TestSettingsPage::layoutFollowsDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("192 DPI") << 192;
    QTest::newRow("288 DPI") << 288;
}

void TestSettingsPage::layoutFollowsDpi()
{
    QFETCH(int, dpi);
    DpiPage page(dpi, m_dir->path());
    page.resize(480, 1400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Going from 480 to 900 takes the scale from 0.9 to 1.0, so the sizes are worked out anew when
    // the page is complete and metric() answers with the test's DPI.
    page.resize(900, 1400);
    QComboBox *speed = page.findChild<QComboBox *>(QStringLiteral("engravingSpeedCombo"));
    // Everything is twice its size at 96 DPI: 30 becomes 60, and the width of 156 becomes 312.
    QTRY_COMPARE(speed->height(), 60);
    QCOMPARE(speed->maximumWidth(), 312);
    QTRY_COMPARE(page.findChild<QWidget *>(QStringLiteral("fieldHost"))->width(), 312);
    auto *chevron = page.findChild<QToolButton *>(QStringLiteral("sectionChevron"));
    QCOMPARE(chevron->size(), QSize(48, 48));
    QCOMPARE(chevron->iconSize(), QSize(24, 24));
    QVERIFY(page.styleSheet().contains(QStringLiteral("font:normal bold 28px 'Inter'")));
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below, after
// the class definition, or the test class would lack its meta-object code at link time.
INKVANE_TEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
