/*
 * Checks how the text bar fits its four sections into a given width and what its controls show at
 * the start. Each test gets a newly shown bar, sets an exact width with resizeBar() and reads back
 * with shownOrder() which sections the bar still holds. The bar moves a section without room into
 * its overflow panel by reparenting it, so a section's parent widget tells where it is. The widths
 * tried are worked out from the size hints of the bar's own widgets, so no section width is
 * written into the tests.
 */
#include "app/ToolButton.h"
#include "tools/TextToolBar.h"

#include "common/TestMain.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QWindow>

#include <memory>

namespace {

// The narrowest width at which the bar needs no overflow button: each section's size hint plus one
// spacing per section, the last one included. With hints of 100, 80, 60 and 40 and a spacing of 6
// that is 280 + 24 = 304.
int sectionsTotal(const TextToolBar &bar)
{
    int total = 0;
    for (const QWidget *section : bar.sections)
        total += section->sizeHint().width() + bar.mainRow->spacing();
    return total;
}

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class TestTextToolBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithItsDefaults();
    void fullWidthShowsEverySectionInDisplayOrder();
    void onePixelLessOverflowsAndWideningRestores();
    void aNarrowerLaterSectionStillFits();
    void panelOpensUnderTheButtonAndEveryResizeHidesIt();
    void noWidthMovesNothing();

private:
    // The list indexes of the sections the bar shows, left to right.
    QList<int> shownOrder() const;
    void resizeBar(int width);

    std::unique_ptr<TextToolBar> m_bar;
};

void TestTextToolBar::init()
{
    m_bar = std::make_unique<TextToolBar>();
    m_bar->show();
    // Some tests map positions to the screen and open a popup from the bar, so the window has to
    // be up before they start.
    QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
}

void TestTextToolBar::cleanup()
{
    m_bar.reset();
}

// Finds the order from the x positions, as the index in the sections list is not the display
// order: index 3 stands second. Sections at x 0 and 120 with indexes 0 and 3 sort as (0, 0), (120,
// 3) and give {0, 3}. Sections in the overflow panel have another parent and are left out.
QList<int> TestTextToolBar::shownOrder() const
{
    // Runs a pending layout now; without it x() could still be the position from before the last
    // resize.
    m_bar->mainRow->activate();
    QList<QPair<int, int>> placed;
    for (int i = 0; i < m_bar->sections.size(); ++i) {
        const QWidget *section = m_bar->sections.at(i);
        if (section->parentWidget() == m_bar.get())
            placed.append({section->x(), i});
    }
    std::sort(placed.begin(), placed.end());
    QList<int> order;
    for (const auto &entry : placed)
        order << entry.second;
    return order;
}

// The comparison catches a width that the bar did not accept, for instance because of a minimum
// width. A failure returns from this helper alone: the test is marked as failed, but its remaining
// lines still run.
void TestTextToolBar::resizeBar(int width)
{
    m_bar->resize(width, m_bar->height());
    QCOMPARE(m_bar->width(), width);
}

void TestTextToolBar::startsWithItsDefaults()
{
    // Before any layout, as the top panel builds it.
    const TextToolBar fresh;
    // Asked with isHidden(), because a child of a bar that was never shown is not visible in any
    // case; this tells whether the button itself was hidden.
    QVERIFY(fresh.overflowBtn->isHidden());
    QVERIFY(fresh.overflowPanel->isHidden());
    for (const QWidget *section : fresh.sections)
        QCOMPARE(section->parentWidget(), &fresh);

    QCOMPARE(comboItems(m_bar->fontSizeCombo),
             QStringList({"6", "8", "10", "12", "14", "16", "18", "20", "24", "30", "36", "48", "72"}));
    QCOMPARE(m_bar->fontSizeCombo->currentText(), QStringLiteral("10"));
    QVERIFY(m_bar->fontSizeCombo->isEditable());
    QCOMPARE(m_bar->letterSpacingCombo->currentText(), QStringLiteral("0"));
    QCOMPARE(m_bar->wordSpacingCombo->currentText(), QStringLiteral("0"));
    QVERIFY(m_bar->mixedCaseBtn->isChecked());
    QVERIFY(m_bar->alignLeftBtn->isChecked());
    QVERIFY(!m_bar->boldBtn->isChecked());
    QCOMPARE(m_bar->boldBtn->size(), QSize(25, 25));
    QCOMPARE(m_bar->toVectorBtn->size(), QSize(58, 54));
    QCOMPARE(m_bar->toVectorBtn->text(), QStringLiteral("To Vector"));

    // Each group keeps one button checked.
    m_bar->alignRightBtn->click();
    QVERIFY(m_bar->alignRightBtn->isChecked() && !m_bar->alignLeftBtn->isChecked());
    m_bar->alignRightBtn->click();
    QVERIFY(m_bar->alignRightBtn->isChecked());
    m_bar->smallCapsBtn->click();
    QVERIFY(m_bar->smallCapsBtn->isChecked() && !m_bar->mixedCaseBtn->isChecked());
    // The style toggles are independent.
    m_bar->boldBtn->click();
    m_bar->italicBtn->click();
    QVERIFY(m_bar->boldBtn->isChecked() && m_bar->italicBtn->isChecked());
}

void TestTextToolBar::fullWidthShowsEverySectionInDisplayOrder()
{
    resizeBar(sectionsTotal(*m_bar));
    QCOMPARE(shownOrder(), QList<int>({0, 3, 1, 2}));
    QVERIFY(m_bar->overflowBtn->isHidden());
    QCOMPARE(m_bar->overflowRow->count(), 0);
    for (const QWidget *section : qAsConst(m_bar->sections))
        QVERIFY(section->isVisible());
}

void TestTextToolBar::onePixelLessOverflowsAndWideningRestores()
{
    const int total = sectionsTotal(*m_bar);
    // Once one pixel is missing the overflow button needs room too, so how many sections leave
    // depends on their widths. The test therefore asks for fewer than four and checks the rest
    // against what is shown.
    resizeBar(total - 1);
    QVERIFY(!m_bar->overflowBtn->isHidden());
    const QList<int> shown = shownOrder();
    QVERIFY(shown.size() < 4);
    QCOMPARE(m_bar->overflowRow->count(), 4 - shown.size());
    // The case section is the last to be given room.
    QVERIFY(!shown.contains(3));
    QList<int> expected;
    for (int index : {0, 3, 1, 2}) {
        if (shown.contains(index))
            expected << index;
    }
    QCOMPARE(shown, expected);
    for (int i = 0; i < 4; ++i) {
        if (!shown.contains(i))
            QCOMPARE(m_bar->sections.at(i)->parentWidget(), m_bar->overflowPanel);
    }
    // The overflow button sits after the sections.
    m_bar->mainRow->activate();
    for (int index : shown)
        QVERIFY(m_bar->sections.at(index)->geometry().right() < m_bar->overflowBtn->x());

    // The same widgets come back, state and all.
    m_bar->smallCapsBtn->click();
    // The button was checked while its section lay in the panel, so its state has to survive the
    // move back into the bar.
    resizeBar(total);
    QCOMPARE(shownOrder(), QList<int>({0, 3, 1, 2}));
    QVERIFY(m_bar->overflowBtn->isHidden());
    QVERIFY(m_bar->smallCapsBtn->isChecked());
    QCOMPARE(m_bar->smallCapsBtn->parentWidget()->parentWidget(), m_bar->sections.at(3));
}

// A section that does not fit must not end the search for ones that do. With needs of 200, 150,
// 120 and 90 the room is 200 + 90 = 290: sections 1 and 2 would take 350 and 320, section 3 fits
// exactly.
void TestTextToolBar::aNarrowerLaterSectionStillFits()
{
    const int spacing = m_bar->mainRow->spacing();
    const auto need = [&](int index) { return m_bar->sections.at(index)->sizeHint().width() + spacing; };
    // Room for the font and case sections only, next to the overflow button.
    const int available = need(0) + need(3);
    QVERIFY2(need(0) + need(1) > available && need(0) + need(2) > available,
             "the case section must be the narrowest for this layout");
    // The button and its spacing come on top, which leaves the sections exactly the room worked
    // out above.
    resizeBar(available + m_bar->overflowBtn->sizeHint().width() + spacing);
    QCOMPARE(shownOrder(), QList<int>({0, 3}));
    QCOMPARE(m_bar->sections.at(1)->parentWidget(), m_bar->overflowPanel);
    QCOMPARE(m_bar->sections.at(2)->parentWidget(), m_bar->overflowPanel);
}

void TestTextToolBar::panelOpensUnderTheButtonAndEveryResizeHidesIt()
{
    const int total = sectionsTotal(*m_bar);
    resizeBar(total / 2);
    QVERIFY(!m_bar->overflowBtn->isHidden());
    m_bar->overflowBtn->click();
    QVERIFY(m_bar->overflowPanel->isVisible());
    // Its right edge on the button's, 4 px below it (a window's position
    // includes whatever frame the platform gives it).
    const QRect button(m_bar->overflowBtn->mapToGlobal(QPoint(0, 0)), m_bar->overflowBtn->size());
    const QPoint corner = m_bar->overflowPanel->windowHandle()->framePosition();
    // QRect::right() and bottom() name the last pixel inside, hence the - 1 here and the + 1
    // below. A button from y 100 with height 25 has its bottom at 124, and the panel starts at
    // 129.
    QCOMPARE(corner.x() + m_bar->overflowPanel->width() - 1, button.right());
    QCOMPARE(corner.y(), button.bottom() + 1 + 4);

    m_bar->overflowBtn->click();
    QVERIFY(!m_bar->overflowPanel->isVisible());

    m_bar->overflowBtn->click();
    QVERIFY(m_bar->overflowPanel->isVisible());
    // One pixel more still leaves the bar overflowing, so the panel closes because of the resize
    // and not because its button went away.
    resizeBar(total / 2 + 1);
    QVERIFY(!m_bar->overflowPanel->isVisible());
}

void TestTextToolBar::noWidthMovesNothing()
{
    resizeBar(sectionsTotal(*m_bar) / 2);
    const QList<int> shown = shownOrder();
    QVERIFY(shown.size() < 4);
    // A minimum width would keep resize() from reaching 0, and the check in resizeBar() would
    // fail.
    m_bar->setMinimumWidth(0);
    resizeBar(0);
    QCOMPARE(shownOrder(), shown);
    QVERIFY(!m_bar->overflowBtn->isHidden());
}

INKVANE_TEST_MAIN(TestTextToolBar)
#include "tst_texttoolbar.moc"
