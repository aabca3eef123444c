/*
 * Checks a tab bar that holds one frame per open document and names documents by integer ids. Each
 * test builds its own bar, drives it through its public calls or through mouse clicks, and reads
 * the result from signals, widget properties and visibility. Most of the tests never show the bar,
 * so they ask isHidden() about a child rather than isVisible(). The bar picks a new current tab by
 * itself when the current one is removed, but a click only sends a signal.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "view/DocumentTabBar.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// Finds the title button by its dynamic property, because the close control is a QToolButton too
// and the type alone would not tell them apart. The result is null when no button carries the
// mark, and the tests use it without a check, so the id must belong to a present tab.
QToolButton *titleOf(const DocumentTabBar &bar, int id)
{
    const QList<QToolButton *> buttons = bar.tabFrame(id)->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->property("documentTabTitle").toBool())
            return button;
    }
    return nullptr;
}

QToolButton *closeOf(const DocumentTabBar &bar, int id)
{
    const QList<QToolButton *> buttons = bar.tabFrame(id)->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->property("documentTabClose").toBool())
            return button;
    }
    return nullptr;
}

// Takes the first QLabel below the frame. A second label in the tab could be returned instead of
// the modified mark.
QLabel *dotOf(const DocumentTabBar &bar, int id)
{
    return bar.tabFrame(id)->findChild<QLabel *>();
}

} // namespace

class TestDocumentTabBar : public QObject
{
    Q_OBJECT

private slots:
    void firstTabIsCurrent();
    void closingCurrentSelectsNeighbour_data();
    void closingCurrentSelectsNeighbour();
    void removingOtherTabEmitsNothing();
    void clicksReportTabs();
    void closeButtonOnlyWithSeveralTabs();
    void titleAndModifiedMark();
    void manyTabsScrollSideways();
};

void TestDocumentTabBar::firstTabIsCurrent()
{
    DocumentTabBar bar;
    QCOMPARE(bar.objectName(), QStringLiteral("documentTabBar"));
    // An empty bar has no current document and answers -1, which cannot clash with real ids
    // because they start at 0.
    QCOMPARE(bar.currentDocument(), -1);
    const int first = bar.addDocument(QStringLiteral("Untitled"), false);
    QCOMPARE(first, 0);
    QCOMPARE(bar.currentDocument(), first);
    const int second = bar.addDocument(QStringLiteral("Two"), false);
    QCOMPARE(bar.currentDocument(), first);
    QVERIFY(bar.tabFrame(first)->property("current").toBool());
    QVERIFY(!bar.tabFrame(second)->property("current").toBool());
    QVERIFY(titleOf(bar, first)->property("current").toBool());
    const int third = bar.addDocument(QStringLiteral("Three"), true);
    QCOMPARE(bar.currentDocument(), third);
    QVERIFY(!bar.tabFrame(first)->property("current").toBool());

    // Ids only grow, also after removals.
    bar.removeDocument(third);
    // The removed third tab had id 2, the highest so far. The next one still gets 3, so an id kept
    // by an owner can never come to mean another document.
    QCOMPARE(bar.addDocument(QStringLiteral("Four"), false), 3);
}

void TestDocumentTabBar::closingCurrentSelectsNeighbour_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expected");
    // The numbers are positions in the list of added tabs. Closing position 1 selects its left
    // neighbour 0; position 0 has nothing to its left, so the tab on its right takes over.
    QTest::newRow("middle") << 1 << 0;
    QTest::newRow("first") << 0 << 1;
    QTest::newRow("last") << 2 << 1;
}

void TestDocumentTabBar::closingCurrentSelectsNeighbour()
{
    QFETCH(int, current);
    QFETCH(int, expected);
    DocumentTabBar bar;
    // A braced list is evaluated from left to right, so A, B and C are added in that order and the
    // positions match the tab order.
    const QList<int> ids = {bar.addDocument(QStringLiteral("A"), false), bar.addDocument(QStringLiteral("B"), false),
                            bar.addDocument(QStringLiteral("C"), false)};
    bar.setCurrentDocument(ids[current]);
    // The spy starts after setCurrentDocument(), so it counts only what the removal emits.
    QSignalSpy selected(&bar, &DocumentTabBar::documentSelected);
    QPointer<QWidget> frame = bar.tabFrame(ids[current]);
    bar.removeDocument(ids[current]);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toInt(), ids[expected]);
    QCOMPARE(bar.currentDocument(), ids[expected]);
    QCOMPARE(bar.count(), 2);
    QVERIFY(bar.tabFrame(ids[expected])->property("current").toBool());
    // The removed tab goes later, not at once.
    QVERIFY(frame);
    QVERIFY(!frame->parent());
    // QTRY_VERIFY keeps the event loop running, which lets the deferred deletion happen; the
    // QPointer then turns null by itself.
    QTRY_VERIFY(!frame);
}

void TestDocumentTabBar::removingOtherTabEmitsNothing()
{
    DocumentTabBar bar;
    const int a = bar.addDocument(QStringLiteral("A"), false);
    const int b = bar.addDocument(QStringLiteral("B"), false);
    QSignalSpy selected(&bar, &DocumentTabBar::documentSelected);
    bar.removeDocument(b);
    // No tab has id 42, and removing an unknown id must change nothing.
    bar.removeDocument(42);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(bar.currentDocument(), a);
    // With the last tab gone there is no neighbour to select, so current falls back to -1 without
    // a signal.
    bar.removeDocument(a);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(bar.currentDocument(), -1);
    QCOMPARE(bar.count(), 0);
}

void TestDocumentTabBar::clicksReportTabs()
{
    DocumentTabBar bar;
    const int a = bar.addDocument(QStringLiteral("A"), false);
    const int b = bar.addDocument(QStringLiteral("B"), false);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy selected(&bar, &DocumentTabBar::documentSelected);
    QSignalSpy close(&bar, &DocumentTabBar::documentCloseRequested);
    QTest::mouseClick(titleOf(bar, a), Qt::LeftButton);
    QCOMPARE(selected.count(), 0);
    QTest::mouseClick(titleOf(bar, b), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toInt(), b);
    // The bar only reports: the owner makes the tab current.
    QCOMPARE(bar.currentDocument(), a);
    QTest::mouseClick(closeOf(bar, a), Qt::LeftButton);
    QCOMPARE(close.count(), 1);
    QCOMPARE(close.first().first().toInt(), a);
    QCOMPARE(bar.count(), 2);

    bar.setCurrentDocument(b);
    bar.setCurrentDocument(99);
    QCOMPARE(bar.currentDocument(), b);
}

void TestDocumentTabBar::closeButtonOnlyWithSeveralTabs()
{
    DocumentTabBar bar;
    const int a = bar.addDocument(QStringLiteral("A"), false);
    // The bar is not shown here, so isVisible() would be false for every child. isHidden() tells
    // whether the button itself was hidden.
    QVERIFY(closeOf(bar, a)->isHidden());
    const int b = bar.addDocument(QStringLiteral("B"), false);
    QVERIFY(!closeOf(bar, a)->isHidden());
    QVERIFY(closeOf(bar, b)->isEnabled());
    QCOMPARE(closeOf(bar, b)->text(), QStringLiteral("\u2715"));
    QCOMPARE(closeOf(bar, b)->toolTip(), QStringLiteral("Close Document"));
    bar.removeDocument(b);
    QVERIFY(closeOf(bar, a)->isHidden());
    QVERIFY(!closeOf(bar, a)->isEnabled());
}

void TestDocumentTabBar::titleAndModifiedMark()
{
    DocumentTabBar bar;
    const int a = bar.addDocument(QStringLiteral("Untitled"), true);
    QCOMPARE(titleOf(bar, a)->text(), QStringLiteral("Untitled"));
    bar.setDocumentTitle(a, QStringLiteral("plate.ivd"));
    bar.setDocumentTitle(7, QStringLiteral("ignored"));
    QCOMPARE(titleOf(bar, a)->text(), QStringLiteral("plate.ivd"));
    QCOMPARE(titleOf(bar, a)->toolTip(), QStringLiteral("plate.ivd"));
    QCOMPARE(dotOf(bar, a)->text(), QStringLiteral("\u2022"));
    // The true passed to addDocument() made the tab current; it does not mark the document as
    // modified.
    QVERIFY(dotOf(bar, a)->isHidden());
    bar.setDocumentModified(a, true);
    QVERIFY(!dotOf(bar, a)->isHidden());
    // Refreshing every tab keeps the mark.
    bar.addDocument(QStringLiteral("B"), true);
    QVERIFY(!dotOf(bar, a)->isHidden());
    bar.setDocumentModified(a, false);
    QVERIFY(dotOf(bar, a)->isHidden());
}

void TestDocumentTabBar::manyTabsScrollSideways()
{
    DocumentTabBar bar;
    bar.resize(300, 32);
    // Twenty tabs in 300 pixels would leave 15 pixels for each, so the row must overflow and give
    // the scroll bar a range.
    for (int i = 0; i < 20; ++i)
        bar.addDocument(QStringLiteral("Document %1").arg(i), false);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *scroll = bar.findChild<QScrollArea *>(QStringLiteral("documentTabScroll"));
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    // Equal minimum and maximum heights pin the bar to 32 units scaled for its screen.
    QCOMPARE(bar.minimumHeight(), scaledForDpi(&bar, 32));
    QCOMPARE(bar.maximumHeight(), scaledForDpi(&bar, 32));
}

// The class with Q_OBJECT lives in this source file, so the generated moc code has to be included
// after it.
INKVANE_TEST_MAIN(TestDocumentTabBar)
#include "tst_documenttabbar.moc"
