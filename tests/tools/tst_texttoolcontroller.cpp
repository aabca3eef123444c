/*
 * Checks the link between the text bar and the texts of a scene in both directions: a selection
 * makes the bar show a text's format, and using a control changes the selected texts. Each test
 * gets a new scene, bar and controller, joined by the controller's constructor, then selects texts
 * and works the bar's widgets directly. Showing a format must not apply it, so several tests also
 * look at the text after the bar has followed the selection. Others cover the font and size held
 * ready for new text, the text layer at palette index 7 and a controller that has been retired.
 */
#include "app/ToolButton.h"
#include "document/CutLayer.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"

#include "TextToolTestSupport.h"
#include "common/TestMain.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QSignalSpy>
#include <QTextBlock>
#include <QUndoStack>

#include <memory>

using namespace TextToolTest;

class TestTextToolController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void barIsOffWithoutTextUntilArmed();
    void syncShowsTheFirstCharacter();
    void boldFollowsTheWeight_data();
    void boldFollowsTheWeight();
    void sizeShowsFourDigits_data();
    void sizeShowsFourDigits();
    void unsetAlignmentShowsLeft();
    void changesReachOnlySelectedTexts();
    void spacingIsAPercentageAndADistance();
    void badSizesChangeNothing_data();
    void badSizesChangeNothing();
    void foundryIsDroppedOnlyWhenApplied();
    void focusedUnselectedTextStaysAsItIs();
    void subscriptReplacesSuperscript();
    void formattingMarksTheDocumentButIsNoUndoStep();
    void textLayerIsMadeAndNamed();
    void textLayerKeepsItsName();
    void movedTextsAreHiddenOneByOne();
    void retiredControllerLeavesTheBarAlone();

private:
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<TextToolBar> m_bar;
    std::unique_ptr<TextToolController> m_controller;
};

void TestTextToolController::initTestCase()
{
    // A failure here ends the run before the first test. The checks on the font family below
    // expect Inter by name.
    QVERIFY2(registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestTextToolController::init()
{
    m_scene = std::make_unique<HV_QGraphicsScene>();
    m_bar = std::make_unique<TextToolBar>();
    m_controller = std::make_unique<TextToolController>(m_bar.get(), m_scene.get());
}

void TestTextToolController::cleanup()
{
    // The controller was given plain pointers to the other two, so it goes first, while both still
    // exist.
    m_controller.reset();
    m_bar.reset();
    m_scene.reset();
}

void TestTextToolController::barIsOffWithoutTextUntilArmed()
{
    QVERIFY(!m_bar->isEnabled());
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10), 24);
    select(*m_scene, {text});
    QVERIFY(m_bar->isEnabled());
    QCOMPARE(m_bar->fontSizeCombo->currentText(), QStringLiteral("24"));
    select(*m_scene, {});
    QVERIFY(!m_bar->isEnabled());

    // Nothing is selected at this point, so arming the tool is enough by itself to turn the bar
    // on, and disarming turns it off again.
    m_controller->setTextToolArmed(true);
    QVERIFY(m_bar->isEnabled());
    // The controls keep what they showed last.
    QCOMPARE(m_bar->fontSizeCombo->currentText(), QStringLiteral("24"));
    m_controller->setTextToolArmed(false);
    QVERIFY(!m_bar->isEnabled());
}

void TestTextToolController::syncShowsTheFirstCharacter()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10), 12);
    QTextCharFormat first;
    first.setFontWeight(QFont::Bold);
    first.setFontItalic(true);
    first.setFontUnderline(true);
    first.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    // Formats the "H" alone. A bar that read the end of the text, or asked for a format common to
    // all of it, would show plain buttons.
    formatRange(text, 0, 1, first);
    // Checked beforehand so that the sync has to clear it; on a new bar an unchecked button would
    // prove nothing.
    m_bar->subscriptBtn->setChecked(true);

    select(*m_scene, {text});
    QCOMPARE(m_bar->fontSizeCombo->currentText(), QStringLiteral("12"));
    QVERIFY(m_bar->boldBtn->isChecked());
    QVERIFY(m_bar->italicBtn->isChecked());
    QVERIFY(m_bar->underlineBtn->isChecked());
    QVERIFY(m_bar->superscriptBtn->isChecked());
    QVERIFY(!m_bar->subscriptBtn->isChecked());
    QVERIFY(!m_bar->strikeoutBtn->isChecked());
    QCOMPARE(m_bar->fontFamilyCombo->currentFont().family(), QStringLiteral("Inter"));
    // Showing a format is no change: the rest of the text stays plain.
    QTextCursor rest(text->document());
    // A cursor reports the format of the character before it: at position 3 that is the third
    // letter, outside the formatted range.
    rest.setPosition(3);
    QCOMPARE(rest.charFormat().fontWeight(), int(QFont::Normal));
}

// Weights on Qt 5's scale, where normal is 50 and bold is 75. The button has to change somewhere
// above 57 and no later than 63, so a demibold text counts as bold although its weight is not 75.
void TestTextToolController::boldFollowsTheWeight_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("bold");
    QTest::newRow("medium") << 57 << false;
    QTest::newRow("demibold") << 63 << true;
    QTest::newRow("bold") << 75 << true;
}

void TestTextToolController::boldFollowsTheWeight()
{
    QFETCH(int, weight);
    QFETCH(bool, bold);
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10));
    QTextCharFormat format;
    format.setFontWeight(weight);
    formatRange(text, 0, 5, format);
    // Starts from the opposite state, so the right answer can come only from the sync.
    m_bar->boldBtn->setChecked(!bold);
    select(*m_scene, {text});
    QCOMPARE(m_bar->boldBtn->isChecked(), bold);
}

void TestTextToolController::sizeShowsFourDigits_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("listed"); // the list's item is current
    QTest::newRow("10.25") << 10.25 << QStringLiteral("10.25") << false;
    QTest::newRow("10.123456") << 10.123456 << QStringLiteral("10.12") << false;
    QTest::newRow("8") << 8.0 << QStringLiteral("8") << true;
    QTest::newRow("72") << 72.0 << QStringLiteral("72") << true;
}

// The box shows four significant digits without trailing zeros, while the text keeps its full
// size: 10.123456 is shown as 10.12, and if that were written back the last comparison would fail.
void TestTextToolController::sizeShowsFourDigits()
{
    QFETCH(double, size);
    QFETCH(QString, shown);
    QFETCH(bool, listed);
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10), size);
    select(*m_scene, {text});
    QCOMPARE(m_bar->fontSizeCombo->currentText(), shown);
    // A size from the list also becomes the current item: "8" is at index 1 and "72" at index 12.
    // Another size, such as 10.25, is mere edit text and leaves the index at -1.
    QCOMPARE(m_bar->fontSizeCombo->currentIndex(), listed ? m_bar->fontSizeCombo->findText(shown) : -1);
    // Showing the size is not applying it.
    QCOMPARE(text->fontSize(), size);
}

void TestTextToolController::unsetAlignmentShowsLeft()
{
    HV_TextItem *centred = addText(*m_scene, QStringLiteral("Centre"), QPointF(10, 10));
    HV_TextItem *plain = addText(*m_scene, QStringLiteral("Plain"), QPointF(10, 40));
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    centred->mergeBlockFormat(centre);
    // Makes sure that the text carries no alignment property at all, rather than one that says
    // left.
    QVERIFY(!plain->currentBlockFormat().hasProperty(QTextFormat::BlockAlignment));

    // The centred text comes first to move the check mark away from the left button, which is
    // checked on a new bar anyway.
    select(*m_scene, {centred});
    QVERIFY(m_bar->alignCenterBtn->isChecked());
    select(*m_scene, {plain});
    QVERIFY(m_bar->alignLeftBtn->isChecked());
    QVERIFY(!m_bar->alignCenterBtn->isChecked());
}

void TestTextToolController::changesReachOnlySelectedTexts()
{
    HV_TextItem *chosen = addText(*m_scene, QStringLiteral("Chosen"), QPointF(10, 10));
    HV_TextItem *other = addText(*m_scene, QStringLiteral("Other"), QPointF(10, 40));
    select(*m_scene, {chosen});
    // Formatting changes a text's size without changing the selection, so whatever follows the
    // selection's outline depends on this signal.
    QSignalSpy geometry(m_scene.get(), &HV_QGraphicsScene::selectionGeometryChanged);
    const QRectF before = chosen->boundingRect();

    m_bar->boldBtn->click();
    QCOMPARE(chosen->currentCharFormat().fontWeight(), 75);
    QCOMPARE(other->currentCharFormat().fontWeight(), int(QFont::Normal));
    QVERIFY(!geometry.isEmpty());

    m_bar->boldBtn->click();
    QCOMPARE(chosen->currentCharFormat().fontWeight(), 50);

    // Setting the edit text is enough: the size is applied as it is typed, with no Enter and no
    // choice from the list.
    m_bar->fontSizeCombo->setEditText(QStringLiteral("20"));
    QCOMPARE(chosen->fontSize(), 20.0);
    QCOMPARE(other->fontSize(), 10.0);
    // The size doubles from 10 to 20, but parts such as the document margin need not grow with it,
    // so the test asks for more than one and a half times the height and not for twice.
    QVERIFY(chosen->boundingRect().height() > before.height() * 1.5);

    m_bar->allUpperCaseBtn->click();
    QCOMPARE(chosen->currentCharFormat().fontCapitalization(), QFont::AllUppercase);
    m_bar->alignRightBtn->click();
    QCOMPARE(chosen->currentBlockFormat().alignment(), Qt::Alignment(Qt::AlignRight));
    QVERIFY(!other->currentBlockFormat().hasProperty(QTextFormat::BlockAlignment));
    m_bar->strikeoutBtn->click();
    QVERIFY(chosen->currentCharFormat().fontStrikeOut());
    QVERIFY(!other->currentCharFormat().fontStrikeOut());
}

// The letter spacing box holds the difference from normal width in percent, so 10 becomes 110 and
// 0 becomes 100. The word spacing box holds the distance itself, so 2 stays 2.0.
void TestTextToolController::spacingIsAPercentageAndADistance()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Spaced out"), QPointF(10, 10));
    select(*m_scene, {text});
    m_bar->letterSpacingCombo->setEditText(QStringLiteral("10"));
    QTextCharFormat format = text->currentCharFormat();
    QCOMPARE(format.fontLetterSpacingType(), QFont::PercentageSpacing);
    QCOMPARE(format.fontLetterSpacing(), 110.0);
    m_bar->letterSpacingCombo->setEditText(QStringLiteral("0"));
    QCOMPARE(text->currentCharFormat().fontLetterSpacing(), 100.0);
    // With input that is no number the spacing stays at the normal 100.
    m_bar->letterSpacingCombo->setEditText(QStringLiteral("abc"));
    QCOMPARE(text->currentCharFormat().fontLetterSpacing(), 100.0);

    m_bar->wordSpacingCombo->setEditText(QStringLiteral("2"));
    QCOMPARE(text->currentCharFormat().fontWordSpacing(), 2.0);
}

void TestTextToolController::badSizesChangeNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("zero") << QStringLiteral("0");
    QTest::newRow("negative") << QStringLiteral("-3");
    QTest::newRow("no number") << QStringLiteral("abc");
}

void TestTextToolController::badSizesChangeNothing()
{
    QFETCH(QString, typed);
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10), 14);
    select(*m_scene, {text});
    // After a selection the size for new text is the one that the box shows.
    QCOMPARE(m_controller->pendingSizeMm(), 14.0);
    m_bar->fontSizeCombo->setEditText(typed);
    QCOMPARE(text->fontSize(), 14.0);
    // The typed characters stay in the box although they are not applied; putting the old size
    // back would disturb someone halfway through a number.
    QCOMPARE(m_bar->fontSizeCombo->currentText(), typed);
    // A pending size of -1 means that the box holds no usable size, so callers have to check for
    // it before they make a text.
    QCOMPARE(m_controller->pendingSizeMm(), -1.0);
}

void TestTextToolController::foundryIsDroppedOnlyWhenApplied()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10));
    select(*m_scene, {text});
    // The signal is emitted by hand because this family is made up and the box could not be relied
    // on to select it. The box's own font does not change by this.
    emit m_bar->fontFamilyCombo->currentFontChanged(QFont(QStringLiteral("Inter [Foundry]")));
    QCOMPARE(text->currentCharFormat().fontFamily(), QStringLiteral("Inter"));

    // A family that the system lists with its foundry stays whole for new text.
    QString bracketed;
    for (const QString &family : QFontDatabase().families()) {
        if (family.endsWith(QLatin1Char(']'))) {
            bracketed = family;
            break;
        }
    }
    QVERIFY2(!bracketed.isEmpty(), "no font family of this system carries a foundry");
    m_bar->fontFamilyCombo->setCurrentFont(QFont(bracketed));
    QCOMPARE(m_controller->pendingFontFamily(), bracketed);
    // The part from the space before the bracket on is cut off for the text, while the pending
    // family above keeps it. "Foo [Bar]" has " [" at index 3, so left(3) gives "Foo".
    QCOMPARE(text->currentCharFormat().fontFamily(), bracketed.left(bracketed.indexOf(QLatin1String(" ["))));
}

void TestTextToolController::focusedUnselectedTextStaysAsItIs()
{
    // An item gets the keyboard focus only in an active scene, and the test rests on focusItem()
    // being set.
    activate(*m_scene);
    HV_TextItem *typed = addText(*m_scene, QStringLiteral("Typing"), QPointF(10, 10), 12);
    select(*m_scene, {});
    typed->beginEditing(nullptr);
    QVERIFY(typed->isEditing());
    QVERIFY(m_scene->focusItem());
    // Called directly, so the test does not depend on the start of editing to bring about a sync.
    m_controller->syncFromSelection();
    QVERIFY(m_bar->isEnabled());
    QCOMPARE(m_bar->fontSizeCombo->currentText(), QStringLiteral("12"));
    // The text being edited counts as a target for conversion even though it is not selected.
    // Formatting is stricter and reaches selected texts alone, as the clicks below show.
    QCOMPARE(m_controller->conversionTargets(), QList<HV_TextItem *>({typed}));

    m_bar->boldBtn->click();
    m_bar->fontSizeCombo->setEditText(QStringLiteral("30"));
    QCOMPARE(typed->currentCharFormat().fontWeight(), int(QFont::Normal));
    QCOMPARE(typed->fontSize(), 12.0);
}

// A character format holds a single vertical alignment, so setting subscript overwrites
// superscript in the text at once. The two buttons do not clear each other: both stay checked
// until the next sync reads the format back.
void TestTextToolController::subscriptReplacesSuperscript()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("x2"), QPointF(10, 10));
    select(*m_scene, {text});
    m_bar->superscriptBtn->click();
    QCOMPARE(text->currentCharFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    m_bar->subscriptBtn->click();
    QCOMPARE(text->currentCharFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
    QVERIFY(m_bar->superscriptBtn->isChecked());
    m_controller->syncFromSelection();
    QVERIFY(!m_bar->superscriptBtn->isChecked());
    QVERIFY(m_bar->subscriptBtn->isChecked());
}

void TestTextToolController::formattingMarksTheDocumentButIsNoUndoStep()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10));
    QUndoStack *stack = m_scene->undoStack();
    // Takes whatever adding the text did to the stack as the saved state, so that the checks below
    // see the formatting alone.
    stack->setClean();
    const int steps = stack->count();
    QSignalSpy clean(stack, &QUndoStack::cleanChanged);

    // Nothing selected: nothing changed, the document stays clean.
    m_bar->italicBtn->click();
    QVERIFY(stack->isClean());

    select(*m_scene, {text});
    m_bar->italicBtn->click();
    QVERIFY(!stack->isClean());
    // The clean state is given up once and without pushing a command: the document asks to be
    // saved, but undo has no step for the formatting.
    QCOMPARE(clean.size(), 1);
    QCOMPARE(stack->count(), steps);
}

void TestTextToolController::textLayerIsMadeAndNamed()
{
    QVERIFY(!m_scene->cutLayer(7));
    QSignalSpy layers(m_scene.get(), &HV_QGraphicsScene::cutLayersChanged);
    // Asking for the palette index is what creates the layer; it did not exist two lines before.
    // The scene has to announce the new layer, which the spy checks below.
    QCOMPARE(m_controller->textLayerPalette(), 7);
    const CutLayer *layer = m_scene->cutLayer(7);
    QVERIFY(layer);
    QCOMPARE(layer->name, QStringLiteral("Text"));
    QVERIFY(layer->show);
    QVERIFY(!layers.isEmpty());

    TextToolController unbound(m_bar.get(), nullptr);
    // Without a scene there is nowhere to make the layer, and -1 says so.
    QCOMPARE(unbound.textLayerPalette(), -1);
}

void TestTextToolController::textLayerKeepsItsName()
{
    // The layer exists under another name before the controller asks for it. The name "Text" is
    // for a layer the controller makes itself and must not replace one already given.
    m_scene->ensureCutLayer(7, nullptr, nullptr)->name = QStringLiteral("Labels");
    QCOMPARE(m_controller->textLayerPalette(), 7);
    QCOMPARE(m_scene->cutLayer(7)->name, QStringLiteral("Labels"));
}

void TestTextToolController::movedTextsAreHiddenOneByOne()
{
    HV_TextItem *moved = addText(*m_scene, QStringLiteral("Moved"), QPointF(10, 10));
    HV_TextItem *kept = addText(*m_scene, QStringLiteral("Kept"), QPointF(10, 40));
    // Gives the layer a second member that is meant to stay visible. Hiding the whole layer would
    // hide this text too.
    m_scene->assignItemToLayer(kept, 7);
    select(*m_scene, {moved, kept});
    m_controller->moveToTextLayer({moved});
    QCOMPARE(moved->paletteIndex, 7);
    QVERIFY(moved->hiddenIndividually);
    QVERIFY(!moved->isVisible());
    // The layer stays shown for what else is on it.
    QVERIFY(m_scene->cutLayer(7)->show);
    QVERIFY(kept->isVisible());
    // The hidden text drops out of the selection and the other stays in it, so later changes from
    // the bar do not reach a text nobody can see.
    QCOMPARE(m_scene->selectionCache(), QList<QGraphicsItem *>({kept}));
    QCOMPARE(m_scene->hiddenMembersOnLayer(7).size(), 1);
}

// After retire() the controller object still exists, but both directions are cut: the bar no
// longer changes texts, and the selection no longer changes the bar.
void TestTextToolController::retiredControllerLeavesTheBarAlone()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Hello"), QPointF(10, 10));
    select(*m_scene, {text});
    m_controller->retire();
    m_bar->boldBtn->click();
    QCOMPARE(text->currentCharFormat().fontWeight(), int(QFont::Normal));
    // Nor does it follow its scene any longer.
    m_bar->setEnabled(false);
    // Emptied first so that the next call is a real change of selection. A controller still
    // following the scene would turn the bar back on for the selected text.
    select(*m_scene, {});
    select(*m_scene, {text});
    QVERIFY(!m_bar->isEnabled());
}

INKVANE_TEST_MAIN(TestTextToolController)
#include "tst_texttoolcontroller.moc"
