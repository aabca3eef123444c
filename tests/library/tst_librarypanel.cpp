/*
 * Clicks and calls setters on a LibraryPanel, then compares its labels, buttons, emitted signals
 * and stored settings with fixed expectations. Tests that need real item geometry go through a
 * small fixture that shows a panel with three known cards, while the others build a bare panel
 * that is not shown. Mouse events go to the list's viewport at the centre of a card, and the path
 * carried by the insert signal tells which card was hit. The tests share state only through
 * QSettings, where the view mode and insert mode live, so the library group is removed after each
 * of them.
 */
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "library/CardDelegate.h"
#include "library/LibraryPanel.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// The path is derived from the name, so "Tray" becomes /library/designs/Tray.ivl, and the tests
// spell out that literal when they select or look up a card. Leaving out size gives a card with
// empty size text, which is a case of its own for the footer and the card drawing.
LibraryCard card(const QString &name, const QString &size = QString())
{
    LibraryCard made;
    made.path = QStringLiteral("/library/designs/%1.ivl").arg(name);
    made.name = name;
    made.sizeText = size;
    return made;
}

// A panel on screen with three cards in a fixed order: row 0 Gift Box with a size, row 1 Tray
// without one, row 2 Coaster with a size. Tests address cards by these row numbers, so changing
// the order or the sizes here changes what they check.
struct ShownPanel
{
    explicit ShownPanel(int insertMode)
    {
        // The panel member is already constructed when this body runs, so it was built under the
        // insert mode stored before. Storing the new mode is therefore followed by an explicit
        // applyInsertMode().
        LibraryPanel::setInsertModeSetting(insertMode);
        panel.applyInsertMode();
        panel.resize(360, 640);
        panel.setCards({card(QStringLiteral("Gift Box"), QStringLiteral("120 × 95.5 mm")),
                        card(QStringLiteral("Tray")), card(QStringLiteral("Coaster"), QStringLiteral("90 × 90 mm"))});
        panel.setState(LibraryPanel::Cards);
        panel.show();
        // Item rectangles and grabbed pixels are taken from the laid-out window, so the fixture
        // waits for it to appear before a test uses them.
        QTest::qWaitForWindowExposed(&panel);
    }

    // The point is in viewport coordinates, so the click has to be sent to viewport() and not to
    // the list or the panel. The row must be one that exists, 0 to 2 with the fixture's cards.
    QPoint centreOf(int row) const
    {
        return panel.cardList()->visualItemRect(panel.cardList()->item(row)).center();
    }
    QWidget *viewport() const { return panel.cardList()->viewport(); }

    LibraryPanel panel;
};

// Pixels that are neither the card's white nor transparent near its bottom
// text line: what the subtitle drew.
int inkInRect(const QImage &image, const QRect &rect)
{
    // The rectangle is read in image pixels and must lie inside the image. Both loops include
    // their end, because QRect::bottom() and right() name the last pixel inside: a rectangle with
    // top 100 and height 14 covers rows 100 to 113.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // qGray weighs the colour channels into 0 to 255 and ignores alpha. White gives 255
            // and is skipped, while pure red gives 87 and counts, so coloured text is found as
            // well as black.
            if (qGray(image.pixel(x, y)) < 160)
                ++count;
        }
    }
    return count;
}

} // namespace

// Each slot builds its own panel, so no widget state passes from one test to the next and only the
// stored settings have to be put back.
class TestLibraryPanel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void startsWithTheDesignsAndTiles();
    void clickInsertsInModeTwo();
    void modeOneSelectsOnClickAndInsertsOnDoubleClick();
    void modeZeroInsertsByButtonOrDoubleClick();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there.
    void footerHints_data();
    void footerHints();
    void selectedCardFooter();
    void rebuildingKeepsTheSelection();
    void previewUpdatesTheCard();
    void emptySizeShowsDotsOnTilesOnly();
    void mobileHidesAddNew();
    void statesAndProgress_data();
    void statesAndProgress();
    void busyBarAndActionTexts();
    void viewToggleStoresAndSwitches();
    void insertModeSettingIsClamped_data();
    void insertModeSettingIsClamped();
};

// Runs after each test function and after each data row. Removing the group drops library/viewMode
// and library/insertMode together, then the view mode is written back as tiles. The other way
// round, the removal would take the value just written with it.
void TestLibraryPanel::cleanup()
{
    QSettings().remove(QStringLiteral("library"));
    LibraryPanel::setViewModeSetting(0);
}

void TestLibraryPanel::startsWithTheDesignsAndTiles()
{
    // Not shown on purpose of speed or looks: nothing below depends on the screen, only on what
    // the constructor set up.
    LibraryPanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("libraryPanel"));
    QVERIFY(panel.collectionButtons().at(0)->isChecked());
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Download/Update"));
    QCOMPARE(panel.addNewButton()->text(), QStringLiteral("Add New"));
    QCOMPARE(panel.searchEdit()->placeholderText(), QStringLiteral("Search"));
    // The checks use isHidden() because children of a window that was not shown report isVisible()
    // as false anyway. isHidden() is true only for a widget that was itself hidden.
    QVERIFY(panel.errorLabel()->isHidden());
    QCOMPARE(panel.cardList()->viewMode(), QListView::IconMode);
    QCOMPARE(panel.cardList()->iconSize(), QSize(132, 96));
    QCOMPARE(panel.cardList()->gridSize(), QSize(158, 150));
    QVERIFY(!panel.cardDelegate()->listMode);
    QCOMPARE(panel.viewToggle()->toolTip(), QStringLiteral("Switch to list"));
    panel.setCollectionTitles({QStringLiteral("Designs"), QStringLiteral("Mobile skins")});
    QCOMPARE(panel.collectionButtons().at(1)->text(), QStringLiteral("Mobile skins"));
    const QImage placeholder = LibraryPanel::placeholderPixmap().toImage();
    // The placeholder has the size of the tile icon above, 132 by 96, so it fills the same space
    // as a real preview.
    QCOMPARE(placeholder.size(), QSize(132, 96));
    // The corner pixel must stay transparent while the centre, 66 and 48 being half of each side,
    // carries the fill colour. A pixmap filled edge to edge would fail here.
    QCOMPARE(placeholder.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(placeholder.pixelColor(66, 48), QColor(QStringLiteral("#F1F4F8")));
}

// In mode 2 a single click is the whole gesture, so the insert button has no role and is hidden.
void TestLibraryPanel::clickInsertsInModeTwo()
{
    ShownPanel shown(2);
    QVERIFY(shown.panel.insertButton()->isHidden());
    QSignalSpy inserted(&shown.panel, &LibraryPanel::insertRequested);
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(1));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().first().toString(), QStringLiteral("/library/designs/Tray.ivl"));
    // Outside every card nothing happens.
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(shown.viewport()->width() - 3,
                                                                              shown.viewport()->height() - 3));
    QCOMPARE(inserted.count(), 1);
}

// A click only moves the selection, and the double-click is what emits. The card is already
// selected when the double-click arrives, and the count of 1 shows that the gesture inserts once.
void TestLibraryPanel::modeOneSelectsOnClickAndInsertsOnDoubleClick()
{
    ShownPanel shown(1);
    QVERIFY(shown.panel.insertButton()->isHidden());
    QSignalSpy inserted(&shown.panel, &LibraryPanel::insertRequested);
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(2));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(shown.panel.selectedPath(), QStringLiteral("/library/designs/Coaster.ivl"));
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(2));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().first().toString(), QStringLiteral("/library/designs/Coaster.ivl"));
}

void TestLibraryPanel::modeZeroInsertsByButtonOrDoubleClick()
{
    ShownPanel shown(0);
    QVERIFY(!shown.panel.insertButton()->isHidden());
    // With the fixture's cards loaded but none selected the button is visible yet disabled. The
    // click on row 0 below is what enables it.
    QVERIFY(!shown.panel.insertButton()->isEnabled());
    QSignalSpy inserted(&shown.panel, &LibraryPanel::insertRequested);
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(0));
    QCOMPARE(inserted.count(), 0);
    QVERIFY(shown.panel.insertButton()->isEnabled());
    // The button carries no path of its own; the signal must hold the path of the selected card,
    // Gift Box.
    QTest::mouseClick(shown.panel.insertButton(), Qt::LeftButton);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.last().first().toString(), QStringLiteral("/library/designs/Gift Box.ivl"));
    // Choosing another card while one is selected must not insert, so the count stays at 1 until
    // the double-click raises it to 2.
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(1));
    QCOMPARE(inserted.count(), 1);
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(1));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().first().toString(), QStringLiteral("/library/designs/Tray.ivl"));
}

// The insert mode chooses the verb (0 select, 1 double-click, 2 click) and the collection chooses
// the noun (0 design, 1 mobile skin). The six rows are all the combinations of the two.
void TestLibraryPanel::footerHints_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("collection");
    QTest::addColumn<QString>("hint");
    QTest::newRow("0, designs") << 0 << 0 << QStringLiteral("Select a design");
    QTest::newRow("0, mobile") << 0 << 1 << QStringLiteral("Select a mobile skin");
    QTest::newRow("1, designs") << 1 << 0 << QStringLiteral("Double-click a design to insert it");
    QTest::newRow("1, mobile") << 1 << 1 << QStringLiteral("Double-click a mobile skin to insert it");
    QTest::newRow("2, designs") << 2 << 0 << QStringLiteral("Click a design to insert it");
    QTest::newRow("2, mobile") << 2 << 1 << QStringLiteral("Click a mobile skin to insert it");
}

void TestLibraryPanel::footerHints()
{
    QFETCH(int, mode);
    QFETCH(int, collection);
    QFETCH(QString, hint);
    // The mode is stored before the panel is constructed, so no applyInsertMode() call is needed
    // here.
    LibraryPanel::setInsertModeSetting(mode);
    LibraryPanel panel;
    panel.setCards({card(QStringLiteral("Tray"))});
    QTest::mouseClick(panel.collectionButtons().at(collection), Qt::LeftButton);
    panel.setCountText(QStringLiteral("12 designs"));
    QCOMPARE(panel.detailLabel()->text(), hint);
    QCOMPARE(panel.footerText()->text(), QStringLiteral("12 designs"));
    // Holds for all three modes: without a selection the button is disabled, including in modes 1
    // and 2, where it is hidden as well.
    QVERIFY(!panel.insertButton()->isEnabled());
    panel.setCountText(QString());
    QVERIFY(panel.footerText()->isHidden());
}

// The footer joins the size of the selected card and the count text with a dot between them. Gift
// Box has both parts, Tray has only the count, and once the count is cleared too nothing is left,
// so the label is hidden and no stray separator remains.
void TestLibraryPanel::selectedCardFooter()
{
    ShownPanel shown(0);
    shown.panel.setCountText(QStringLiteral("12 designs"));
    shown.panel.selectPath(QStringLiteral("/library/designs/Gift Box.ivl"));
    QCOMPARE(shown.panel.detailLabel()->text(), QStringLiteral("Gift Box"));
    QCOMPARE(shown.panel.footerText()->text(), QStringLiteral("120 × 95.5 mm  ·  12 designs"));
    shown.panel.selectPath(QStringLiteral("/library/designs/Tray.ivl"));
    QCOMPARE(shown.panel.footerText()->text(), QStringLiteral("12 designs"));
    shown.panel.setCountText(QString());
    QVERIFY(shown.panel.footerText()->isHidden());
}

// The selection is kept by path and not by row: Coaster moves from row 2 to row 0 and stays
// selected. When the new cards no longer contain that path, the selection is cleared and the
// footer goes back to the hint.
void TestLibraryPanel::rebuildingKeepsTheSelection()
{
    ShownPanel shown(0);
    shown.panel.selectPath(QStringLiteral("/library/designs/Coaster.ivl"));
    shown.panel.setCards({card(QStringLiteral("Coaster"), QStringLiteral("90 × 90 mm")), card(QStringLiteral("Lid"))});
    QCOMPARE(shown.panel.selectedPath(), QStringLiteral("/library/designs/Coaster.ivl"));
    QCOMPARE(shown.panel.detailLabel()->text(), QStringLiteral("Coaster"));
    shown.panel.setCards({card(QStringLiteral("Lid"))});
    QVERIFY(shown.panel.selectedPath().isEmpty());
    QCOMPARE(shown.panel.detailLabel()->text(), QStringLiteral("Select a design"));
}

void TestLibraryPanel::previewUpdatesTheCard()
{
    ShownPanel shown(0);
    // The card is selected first so that setPreview() has to refresh the footer as well as the
    // list item. Tray starts without a size, so the text seen below can only come from the preview
    // call.
    shown.panel.selectPath(QStringLiteral("/library/designs/Tray.ivl"));
    QPixmap picture(40, 30);
    picture.fill(Qt::red);
    shown.panel.setPreview(QStringLiteral("/library/designs/Tray.ivl"), picture, QStringLiteral("40 × 30 mm"));
    QCOMPARE(shown.panel.footerText()->text(), QStringLiteral("40 × 30 mm"));
    QListWidgetItem *item = shown.panel.findItem(QStringLiteral("/library/designs/Tray.ivl"));
    QVERIFY(item);
    // The centre of the 40 by 30 picture is sampled, away from any edge that scaling or drawing
    // could blend.
    QCOMPARE(item->icon().pixmap(40, 30).toImage().pixelColor(20, 15), QColor(Qt::red));
    // The size text is kept under Qt::UserRole + 2. If the panel renumbers its item roles, this
    // lookup has to follow.
    QCOMPARE(item->data(Qt::UserRole + 2).toString(), QStringLiteral("40 × 30 mm"));
    // No such card: nothing happens.
    shown.panel.setPreview(QStringLiteral("/elsewhere.ivl"), picture, QStringLiteral("1 mm"));
    QVERIFY(!shown.panel.findItem(QStringLiteral("/elsewhere.ivl")));
}

void TestLibraryPanel::emptySizeShowsDotsOnTilesOnly()
{
    ShownPanel shown(0);
    // Row 1 is Tray, the card without a size. The item rectangle is shrunk by 4 pixels on each
    // side to get the tile as it is drawn.
    const QRect tile = shown.panel.cardList()->visualItemRect(shown.panel.cardList()->item(1)).adjusted(4, 4, -4, -4);
    QImage shot = shown.viewport()->grab().toImage();
    // The strip for the bottom text line begins 22 above the tile's lower edge and is 14 high,
    // with 8 left free at each side. For an item of 158 by 150 the tile is 150 by 142, so the
    // strip is 134 wide and starts 120 below its top.
    const QRect tileSubtitle(tile.left() + 8, tile.top() + tile.height() - 22, tile.width() - 16, 14);
    QVERIFY(inkInRect(shot, tileSubtitle) > 0);

    shown.panel.viewToggle()->click();
    QVERIFY(shown.panel.cardDelegate()->listMode);
    // Lets pending layout and paint events run before the rows are measured and grabbed in the new
    // mode.
    QCoreApplication::processEvents();
    const QRect row = shown.panel.cardList()->visualItemRect(shown.panel.cardList()->item(1)).adjusted(4, 4, -4, -4);
    // The list mode's row height of 64 less the 4 pixels taken off above and below.
    QCOMPARE(row.height(), 56);
    shot = shown.viewport()->grab().toImage();
    // The text column starts 70 in, past the 52 wide list icon, and the 78 taken off the width is
    // that 70 plus 8 at the right.
    const QRect listSubtitle(row.left() + 70, row.top() + 31, row.width() - 78, 16);
    QCOMPARE(inkInRect(shot, listSubtitle), 0);
    // A row with a size does write it there.
    const QRect sized = shown.panel.cardList()->visualItemRect(shown.panel.cardList()->item(0)).adjusted(4, 4, -4, -4);
    // Counterpart to the zero above, with the same screenshot and offsets. If the strip missed the
    // text line, this check would fail and the empty row would not pass unnoticed.
    QVERIFY(inkInRect(shot, QRect(sized.left() + 70, sized.top() + 31, sized.width() - 78, 16)) > 0);
}

void TestLibraryPanel::mobileHidesAddNew()
{
    LibraryPanel panel;
    QSignalSpy changed(&panel, &LibraryPanel::collectionChanged);
    QTest::mouseClick(panel.collectionButtons().at(1), Qt::LeftButton);
    QVERIFY(panel.addNewButton()->isHidden());
    QCOMPARE(changed.last().first().toInt(), 1);
    // Clicking the collection that is already chosen still emits, so a receiver has to cope with
    // the same index twice in a row.
    QTest::mouseClick(panel.collectionButtons().at(1), Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    QTest::mouseClick(panel.collectionButtons().at(0), Qt::LeftButton);
    QVERIFY(!panel.addNewButton()->isHidden());
    QCOMPARE(changed.last().first().toInt(), 0);
}

// Only the cards state uses page 0; the other three share page 1. The progress column stands for
// the cancel button as well as the bar, since the two appear together. States are given as plain
// numbers, so renumbering them in the panel breaks this table.
void TestLibraryPanel::statesAndProgress_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("footer");
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<bool>("search");
    QTest::newRow("cards") << 0 << 0 << true << true << false << true;
    QTest::newRow("empty") << 1 << 1 << false << true << false << false;
    QTest::newRow("busy") << 2 << 1 << false << false << true << false;
    QTest::newRow("message") << 3 << 1 << false << true << false << true;
}

void TestLibraryPanel::statesAndProgress()
{
    QFETCH(int, state);
    QFETCH(int, page);
    QFETCH(bool, footer);
    QFETCH(bool, action);
    QFETCH(bool, progress);
    QFETCH(bool, search);
    LibraryPanel panel;
    panel.setState(state);
    QCOMPARE(panel.stack()->currentIndex(), page);
    // The columns say what is shown, hence the negated isHidden(), which also works on a panel
    // that was not shown.
    QCOMPARE(!panel.footer()->isHidden(), footer);
    QCOMPARE(panel.actionButton()->isEnabled(), action);
    QCOMPARE(!panel.progressBar()->isHidden(), progress);
    QCOMPARE(!panel.cancelButton()->isHidden(), progress);
    QCOMPARE(panel.searchEdit()->isEnabled(), search);
}

void TestLibraryPanel::busyBarAndActionTexts()
{
    LibraryPanel panel;
    panel.setState(LibraryPanel::Busy);
    panel.setStateText(QStringLiteral("Downloading..."), QStringLiteral("Connecting"));
    // A negative value means the amount is unknown: the range becomes 0 to 0, which QProgressBar
    // draws as a moving busy bar. The text replaces the detail "Connecting" set just before, while
    // the title stays.
    panel.setProgress(-1, QStringLiteral("Waiting for the server"));
    QCOMPARE(panel.progressBar()->minimum(), 0);
    QCOMPARE(panel.progressBar()->maximum(), 0);
    QCOMPARE(panel.progressBar()->value(), 0);
    QCOMPARE(panel.stateTitle()->text(), QStringLiteral("Downloading..."));
    QCOMPARE(panel.stateDetail()->text(), QStringLiteral("Waiting for the server"));
    // A known value has to restore the range to 0 to 100, or 42 would have no scale after the busy
    // bar.
    panel.setProgress(42, QStringLiteral("42 %"));
    QCOMPARE(panel.progressBar()->maximum(), 100);
    QCOMPARE(panel.progressBar()->value(), 42);
    QSignalSpy cancelled(&panel, &LibraryPanel::cancelRequested);
    panel.cancelButton()->click();
    QCOMPARE(cancelled.count(), 1);

    // The first flag switches between the download and update texts. With it set, the second flag
    // takes precedence and gives the retry text.
    panel.setActionState(false, false);
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Download Library"));
    panel.setActionState(true, false);
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Update Library"));
    panel.setActionState(true, true);
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Retry Download"));
    panel.setError(QStringLiteral("The download failed."));
    QVERIFY(!panel.errorLabel()->isHidden());
    // An empty text is how the error is cleared; the label is hidden and takes no space in the
    // layout.
    panel.setError(QString());
    QVERIFY(panel.errorLabel()->isHidden());
}

// One click has to reach the stored setting, the list widget, the delegate and the button's own
// texts. The tooltip names the mode the next click leads to, not the present one.
void TestLibraryPanel::viewToggleStoresAndSwitches()
{
    LibraryPanel panel;
    QCOMPARE(LibraryPanel::viewModeSetting(), 0);
    panel.viewToggle()->click();
    QCOMPARE(LibraryPanel::viewModeSetting(), 1);
    QCOMPARE(QSettings().value(QStringLiteral("library/viewMode")).toInt(), 1);
    QCOMPARE(panel.cardList()->viewMode(), QListView::ListMode);
    QCOMPARE(panel.cardList()->iconSize(), QSize(52, 42));
    QVERIFY(!panel.cardList()->isWrapping());
    QCOMPARE(panel.viewToggle()->toolTip(), QStringLiteral("Switch to tiles"));
    QCOMPARE(panel.viewToggle()->accessibleName(), QStringLiteral("Switch to tiles"));
    // The size hint is asked for with an empty option and index, so it may depend on nothing but
    // the delegate's list mode.
    QCOMPARE(panel.cardDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(300, 64));
    panel.viewToggle()->click();
    QCOMPARE(QSettings().value(QStringLiteral("library/viewMode")).toInt(), 0);
    QCOMPARE(panel.cardDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(158, 150));
    // A stored 7 counts as the list, and the next toggle stores 0.
    LibraryPanel::setViewModeSetting(7);
    // The value is normalised on writing, so the key holds 1 and not 7. A panel constructed
    // afterwards takes its view from that key.
    QCOMPARE(QSettings().value(QStringLiteral("library/viewMode")).toInt(), 1);
    LibraryPanel other;
    QVERIFY(other.cardDelegate()->listMode);
    other.viewToggle()->click();
    QCOMPARE(QSettings().value(QStringLiteral("library/viewMode")).toInt(), 0);
}

void TestLibraryPanel::insertModeSettingIsClamped_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("-3") << -3 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("9") << 9 << 2;
}

void TestLibraryPanel::insertModeSettingIsClamped()
{
    QFETCH(int, stored);
    QFETCH(int, read);
    // Written straight to the key, past the setter, so that the read has to limit the value
    // itself. The setter is then given the same number and must limit it before storing: -3
    // becomes 0 and 9 becomes 2 both ways.
    QSettings().setValue(QStringLiteral("library/insertMode"), stored);
    QCOMPARE(LibraryPanel::insertModeSetting(), read);
    LibraryPanel::setInsertModeSetting(stored);
    QCOMPARE(QSettings().value(QStringLiteral("library/insertMode")).toInt(), read);
}

INKVANE_TEST_MAIN(TestLibraryPanel)
#include "tst_librarypanel.moc"
