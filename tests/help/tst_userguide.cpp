/*
 * Exercises the user guide dialog through its sidebar buttons, scroll bar, section cards, tables
 * and legends. Apart from the last, each test builds its own dialog, and those that scroll or
 * click show it and wait for exposure first, because card positions and the scroll range come from
 * the layout. The last test opens the guide from a main window by key and by menu action and
 * checks that one dialog is reused with its scroll position. The helpers find widgets by object
 * name or dynamic property, so renaming those in the dialog breaks the tests.
 */
#include "help/SeverityBadge.h"
#include "help/UserGuideDialog.h"

#include "app/DpiScaling.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"

#include "common/TestMain.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <memory>

namespace {

// The buttons come in object tree order, and callers index into it: at(2) is taken as "The status
// dots" and last() as "Safety".
QList<QPushButton *> navEntries(UserGuideDialog &dialog)
{
    return dialog.findChildren<QPushButton *>(QStringLiteral("guideNav"));
}

// Gives the first checked entry, or an empty string when none is checked, so comparing with a
// title fails if the highlight is lost.
QString checkedEntry(UserGuideDialog &dialog)
{
    for (QPushButton *entry : navEntries(dialog))
        if (entry->isChecked())
            return entry->text();
    return QString();
}

// The dialog must contain a scroll area, as the result is dereferenced at once; the first one
// found is used.
QScrollBar *scrollBar(UserGuideDialog &dialog)
{
    return dialog.findChild<QScrollArea *>()->verticalScrollBar();
}

// The sections in column order, by where their cards lie.
QList<QWidget *> cards(UserGuideDialog &dialog)
{
    QList<QWidget *> found;
    // The search is recursive and also returns labels, since QLabel derives from QFrame. Frames
    // without the property yield an invalid variant, which reads as false and drops them.
    for (QFrame *frame : dialog.findChildren<QFrame *>())
        if (frame->property("guideCard").toBool())
            found << frame;
    // y() is relative to the parent, so this order holds only for cards in one column that has
    // been laid out.
    std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return found;
}

} // namespace

class TestUserGuide : public QObject
{
    Q_OBJECT

private slots:
    void sidebarListsTheCardTitles();
    void startsAtTheTop();
    void choosingTheLastSectionScrollsToTheEnd();
    void scrollingByHandMovesTheHighlight();
    // Qt Test calls the _data slot first and then runs the slot of the same base name once per
    // row.
    void outOfRangeIndexDoesNothing_data();
    void outOfRangeIndexDoesNothing();
    void tableRowsAlternate();
    void legends();
    void sectionTexts();
    void shortTitles();
    void f1OpensOneGuideThatKeepsItsPlace();
};

void TestUserGuide::sidebarListsTheCardTitles()
{
    UserGuideDialog dialog;
    QStringList texts;
    for (QPushButton *entry : navEntries(dialog))
        texts << entry->text();
    // The inner parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE(texts, (QStringList{"Quick start", "Connecting to the machine", "The status dots",
                                 "The notification bell", "Running a job", "Head Position and the bed",
                                 "While the machine is running", "Keyboard shortcuts", "Mouse and hidden gestures",
                                 "Advance configuration", "Troubleshooting", "Safety"}));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Inkvane User Guide"));
    QVERIFY(!dialog.isModal());
    QVERIFY(dialog.sectionCard(QStringLiteral("safety")));
    QCOMPARE(dialog.sectionCard(QStringLiteral("safety"))->objectName(), QStringLiteral("guideSection_safety"));
    QVERIFY(!dialog.sectionCard(QStringLiteral("nothing")));
}

void TestUserGuide::startsAtTheTop()
{
    UserGuideDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(scrollBar(dialog)->value(), 0);
    QCOMPARE(checkedEntry(dialog), QStringLiteral("Quick start"));
    // The first card starts below the 40 unit band that the next test uses to find the current
    // card. At value 0 no card lies within it, so "Quick start" is highlighted although no card
    // has reached the top.
    QVERIFY(cards(dialog).first()->y() > scaledForDpi(&dialog, 40));
}

void TestUserGuide::choosingTheLastSectionScrollsToTheEnd()
{
    UserGuideDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton *safety = navEntries(dialog).last();
    QTest::mouseClick(safety, Qt::LeftButton);
    QScrollBar *bar = scrollBar(dialog);
    // Retries while events are processed, so the scroll need not be finished when the click
    // returns.
    QTRY_COMPARE(bar->value(), bar->maximum());
    // With a maximum of 0 the comparison above would hold without any scrolling.
    QVERIFY(bar->maximum() > 0);

    // The highlight follows the card that reached the top, which need not be
    // the chosen one when the column cannot scroll that far.
    QString expected;
    const QList<QWidget *> all = cards(dialog);
    const QStringList titles{"Quick start", "Connecting to the machine", "The status dots",
                             "The notification bell", "Running a job", "Head Position and the bed",
                             "While the machine is running", "Keyboard shortcuts", "Mouse and hidden gestures",
                             "Advance configuration", "Troubleshooting", "Safety"};
    // The last card that passes wins. With a bar value of 3000 and a scale of 1 the limit is 3040:
    // cards at 2900 and 3030 pass, one at 3100 does not, so the card at 3030 gives the title.
    // Titles are matched by position, so both lists must have the same order and length.
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i)->y() <= bar->value() + scaledForDpi(&dialog, 40))
            expected = titles.at(i);
    QCOMPARE(checkedEntry(dialog), expected);
}

void TestUserGuide::scrollingByHandMovesTheHighlight()
{
    UserGuideDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QWidget *shortcuts = dialog.sectionCard(QStringLiteral("shortcuts"));
    // Ten pixels past the card's top makes it the last card to have reached the top, provided the
    // next one starts beyond the 40 unit band.
    scrollBar(dialog)->setValue(shortcuts->y() + 10);
    QCOMPARE(checkedEntry(dialog), QStringLiteral("Keyboard shortcuts"));
    scrollBar(dialog)->setValue(0);
    QCOMPARE(checkedEntry(dialog), QStringLiteral("Quick start"));

    // A click on an entry scrolls its card to just below the top.
    QTest::mouseClick(navEntries(dialog).at(2), Qt::LeftButton);
    // At a scale of 1 a card at 900 gives a value of 894. The card then lies 6 below the top,
    // inside the band, so its own entry is highlighted. There is no retry here: the scroll must be
    // done when the click returns.
    QCOMPARE(scrollBar(dialog)->value(), dialog.sectionCard(QStringLiteral("dots"))->y() - scaledForDpi(&dialog, 6));
    QCOMPARE(checkedEntry(dialog), QStringLiteral("The status dots"));
}

void TestUserGuide::outOfRangeIndexDoesNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    // The twelve sections have indexes 0 to 11, so 12 is the first one past the end.
    QTest::newRow("12") << 12;
}

void TestUserGuide::outOfRangeIndexDoesNothing()
{
    QFETCH(int, index);
    UserGuideDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A value away from the top reveals a jump there. setValue clamps to the range, so the column
    // must be able to scroll by at least 300.
    scrollBar(dialog)->setValue(300);
    dialog.scrollToSection(index);
    QCOMPARE(scrollBar(dialog)->value(), 300);
}

void TestUserGuide::tableRowsAlternate()
{
    UserGuideDialog dialog;
    const QList<QFrame *> tables = dialog.findChildren<QFrame *>(QStringLiteral("guideTable"));
    // Adding or removing a table in the guide means changing this count, which also keeps the loop
    // from passing over an empty list.
    QCOMPARE(tables.size(), 13);
    for (QFrame *table : tables) {
        const QList<QFrame *> rows =
            table->findChildren<QFrame *>(QStringLiteral("guideTableRow"), Qt::FindDirectChildrenOnly);
        QVERIFY(rows.size() >= 2);
        QVERIFY(rows.first()->styleSheet().contains(QLatin1String("#F3F5F8")));
        // Row 0 is the header with its own colour, so striping starts at row 1: rows 1 and 3 are
        // white, row 2 is #FAFBFC.
        for (int k = 1; k < rows.size(); ++k) {
            const QString background = (k - 1) % 2 == 0 ? QStringLiteral("#FFFFFF") : QStringLiteral("#FAFBFC");
            QVERIFY2(rows.at(k)->styleSheet().contains(QStringLiteral("background:%1;").arg(background)),
                     qPrintable(rows.at(k)->styleSheet()));
        }
    }
}

void TestUserGuide::legends()
{
    UserGuideDialog dialog;
    const QWidget *dots = dialog.sectionCard(QStringLiteral("dots"));
    auto *statusLegend = dots->findChild<QFrame *>(QStringLiteral("guideLegend"));
    QVERIFY(statusLegend);
    int pills = 0;
    // The pills are recognised by being no label and having the exact scaled size of 110 x 30, so
    // a change of that size in the dialog must be repeated here.
    for (QWidget *child : statusLegend->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QLabel *>(child)
            && child->size() == QSize(scaledForDpi(child, 110), scaledForDpi(child, 30)))
            ++pills;
    QCOMPARE(pills, 5);

    const QWidget *bell = dialog.sectionCard(QStringLiteral("bell"));
    auto *noticeLegend = bell->findChild<QFrame *>(QStringLiteral("guideLegend"));
    QVERIFY(noticeLegend);
    const QList<SeverityBadge *> badges = noticeLegend->findChildren<SeverityBadge *>();
    QCOMPARE(badges.size(), 5);
    // Badges must be created in ascending severity, 0 to 4, because the list index is compared
    // with the value.
    for (int severity = 0; severity < 5; ++severity)
        QCOMPARE(badges.at(severity)->severity(), severity);
    QVERIFY(guideSectionText(noticeLegend).contains(
        QStringLiteral("Also opens a message box that stays until you press OK.")));
}

void TestUserGuide::sectionTexts()
{
    UserGuideDialog dialog;
    const QString shortcuts = guideSectionText(dialog.sectionCard(QStringLiteral("shortcuts")));
    QVERIFY(shortcuts.contains(QStringLiteral("Ctrl+I is Import, so it is not used for italic.")));
    QVERIFY(shortcuts.contains(QStringLiteral("Ctrl+Shift+Z")));
    const QString trouble = guideSectionText(dialog.sectionCard(QStringLiteral("trouble")));
    QVERIFY(trouble.contains(QStringLiteral("Port is already in use")));
    // Text from the shortcuts section must not turn up here, which shows that the result is
    // limited to the widget passed in.
    QVERIFY(!trouble.contains(QStringLiteral("Ctrl+I")));
    QCOMPARE(guideSectionText(nullptr), QString());
    // Nothing in the guide is a link.
    QVERIFY(!guideSectionText(&dialog).contains(QLatin1String("<a ")));
}

void TestUserGuide::shortTitles()
{
    const QList<QPair<QString, QString>> titles = guideSectionTitles();
    QCOMPARE(titles.size(), 12);
    // These titles are shorter than the sidebar's: "Connecting" here, "Connecting to the machine"
    // there.
    QCOMPARE(titles.at(1), qMakePair(QStringLiteral("connect"), QStringLiteral("Connecting")));
    UserGuideDialog dialog;
    // Each key must lead to a card, so the title list and the dialog cannot drift apart.
    for (const auto &entry : titles)
        QVERIFY2(dialog.sectionCard(entry.first), qPrintable(entry.first));
}

void TestUserGuide::f1OpensOneGuideThatKeepsItsPlace()
{
    // Message box requests are answered with Discard while the window lives; the responder is
    // taken away again at the end.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return QMessageBox::Discard; });
    QSettings().clear();
    auto window = std::make_unique<MainWindow>();
    window->show();
    // The F1 key press relies on the window being active, hence this wait rather than one for
    // exposure.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(window->findChildren<UserGuideDialog *>().isEmpty());

    QTest::keyClick(window.get(), Qt::Key_F1);
    QTRY_COMPARE(window->findChildren<UserGuideDialog *>().size(), 1);
    // This pointer is used after the guide is closed, so closing must hide the dialog and not
    // delete it.
    UserGuideDialog *guide = window->findChildren<UserGuideDialog *>().first();
    QTRY_VERIFY(guide->isVisible());
    QCOMPARE(guide->parentWidget(), window.get());

    // The column must be able to scroll this far, or setValue would clamp and the later comparison
    // with this place would fail.
    const int place = guide->sectionCard(QStringLiteral("mouse"))->y();
    scrollBar(*guide)->setValue(place);
    guide->close();
    QVERIFY(!guide->isVisible());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F1);
    QTRY_VERIFY(guide->isVisible());
    QCOMPARE(window->findChildren<UserGuideDialog *>().size(), 1);
    QCOMPARE(scrollBar(*guide)->value(), place);
    QCOMPARE(checkedEntry(*guide), QStringLiteral("Mouse and hidden gestures"));

    // Help ▸ User Guide is the same action: still the one guide.
    guide->close();
    MainMenu *menu = window->findChild<MainMenu *>();
    QVERIFY(menu && menu->helpMenu->actions().contains(menu->userGuideAction));
    menu->userGuideAction->trigger();
    QTRY_VERIFY(guide->isVisible());
    QCOMPARE(window->findChildren<UserGuideDialog *>().size(), 1);

    // The window goes while the responder is still set, so a question asked during its destruction
    // still gets an answer.
    window.reset();
    MessageBoxes::setResponder({});
}

INKVANE_TEST_MAIN(TestUserGuide)
#include "tst_userguide.moc"
