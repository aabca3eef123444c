/*
 * Drives ImageToolBar with synthetic clicks and resizes, then checks what it reports and how it
 * rearranges itself. The helpers up front find buttons by object name, decode recorded signals and
 * read layout order, and the tests combine them. Each test builds its own bar, so no tool, brush
 * size or width carries over. The tests that measure groups go in a fixed order: widen the bar,
 * show it, take the group pointers, then shrink it.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "app/ToolButton.h"
#include "view/panels/ImageToolBar.h"

#include <QLayout>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

namespace {

QToolButton *button(const QWidget &bar, const char *name)
{
    auto *found = bar.findChild<QToolButton *>(QLatin1String(name));
    // Aborts the run, because QVERIFY returns without a value and cannot be used in a function
    // that returns a pointer.
    if (!found)
        qFatal("no button %s", name);
    return found;
}

QAbstractButton *activeOf(const QSignalSpy &spy, int index)
{
    // A recorded null pointer comes back as nullptr, which the tests read as no active tool. The
    // index has to exist, so callers compare the spy's count first.
    return spy.at(index).at(0).value<QAbstractButton *>();
}

struct Groups
{
    QWidget *engrave, *edit, *vector, *restore;
};

Groups groupsOf(const ImageToolBar &bar)
{
    // Goes by the direct parent of one tool in each group. The tool stays inside its group when
    // the group moves to the overflow panel, so the pointers hold across resizes.
    return {bar.adjustButton()->parentWidget(), bar.cropButton()->parentWidget(),
            bar.vectorButton()->parentWidget(), bar.restoreButton()->parentWidget()};
}

QWidget *panelOf(const ImageToolBar &bar)
{
    return bar.findChild<QWidget *>(QStringLiteral("overflowPanel"));
}

QList<QWidget *> panelOrder(const ImageToolBar &bar)
{
    return layoutWidgets(panelOf(bar)->layout());
}

// What a group takes on the bar: its width and the bar's spacing.
int room(QWidget *group)
{
    return group->sizeHint().width() + 14;
}

} // namespace

class TestImageToolBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startState();
    void modalToolsToggle();
    void clearWithoutToolIsSilent();
    void brushStepsStopAtLimits();
    void holdingPlusRepeats();
    void overflowTakesRestoreThenVector();
    void narrowVectorGroupStaysBesideEngrave();
    void resizeClosesOpenPanel();
};

void TestImageToolBar::initTestCase()
{
    // Lets the spies keep activeToolChanged's pointer argument in a QVariant, so it has to run
    // before the first spy is made.
    qRegisterMetaType<QAbstractButton *>();
}

void TestImageToolBar::startState()
{
    ImageToolBar bar;
    QVERIFY(!bar.photoStudioButton()->isEnabled());
    QVERIFY(bar.adjustButton()->isEnabled());
    QVERIFY(bar.cropButton()->isCheckable());
    QVERIFY(bar.eraseButton()->isCheckable());
    QVERIFY(!bar.invertButton()->isCheckable());
    QCOMPARE(bar.brushSizeSpin()->value(), 5);
    QCOMPARE(bar.brushSizeSpin()->minimum(), 1);
    QCOMPARE(bar.brushSizeSpin()->maximum(), 50);
    QCOMPARE(bar.traceSourceAction(), 2);
    QVERIFY(button(bar, "overflowBtn")->isHidden());
    QCOMPARE(bar.photoStudioButton()->size(), QSize(96, 54));
    QCOMPARE(bar.cropButton()->size(), QSize(58, 54));
}

void TestImageToolBar::modalToolsToggle()
{
    ImageToolBar bar;
    QSignalSpy spy(&bar, &ImageToolBar::activeToolChanged);
    ToolButton *crop = bar.cropButton();
    ToolButton *erase = bar.eraseButton();

    QTest::mouseClick(crop, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(activeOf(spy, 0), crop);
    QVERIFY(crop->isChecked());

    QTest::mouseClick(crop, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(activeOf(spy, 1), nullptr);
    QVERIFY(!crop->isChecked());

    QTest::mouseClick(crop, Qt::LeftButton);
    QTest::mouseClick(erase, Qt::LeftButton);
    // Crop on was the third report and the change to erase is the fourth: a direct switch sends
    // one signal, with no null report between.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(activeOf(spy, 3), erase);
    QVERIFY(erase->isChecked());
    QVERIFY(!crop->isChecked());

    // Switched off from outside, a click on the same tool turns it on again.
    bar.clearActiveTool();
    QCOMPARE(spy.count(), 5);
    QCOMPARE(activeOf(spy, 4), nullptr);
    QVERIFY(!erase->isChecked());
    // Had the bar kept erase as its current tool, this click would switch it off and report null.
    QTest::mouseClick(erase, Qt::LeftButton);
    QCOMPARE(spy.count(), 6);
    QCOMPARE(activeOf(spy, 5), erase);
    QVERIFY(erase->isChecked());

    // The one-shot tools do not touch the active tool.
    QTest::mouseClick(bar.invertButton(), Qt::LeftButton);
    QCOMPARE(spy.count(), 6);
    QVERIFY(erase->isChecked());
}

void TestImageToolBar::clearWithoutToolIsSilent()
{
    ImageToolBar bar;
    QSignalSpy spy(&bar, &ImageToolBar::activeToolChanged);
    bar.clearActiveTool();
    QCOMPARE(spy.count(), 0);
    QTest::mouseClick(bar.cropButton(), Qt::LeftButton);
    QTest::mouseClick(bar.cropButton(), Qt::LeftButton);
    bar.clearActiveTool();
    QCOMPARE(spy.count(), 2);
}

void TestImageToolBar::brushStepsStopAtLimits()
{
    ImageToolBar bar;
    QSpinBox *spin = bar.brushSizeSpin();
    QToolButton *plus = button(bar, "brushPlusBtn");
    QToolButton *minus = button(bar, "brushMinusBtn");
    QCOMPARE(minus->text(), QStringLiteral("\u2212"));

    QTest::mouseClick(plus, Qt::LeftButton);
    QCOMPARE(spin->value(), 6);
    QTest::mouseClick(minus, Qt::LeftButton);
    QTest::mouseClick(minus, Qt::LeftButton);
    QCOMPARE(spin->value(), 4);
    // Sixty clicks outrun the 49 steps between the limits: 4 + 60 would be 64 but stops at 50, and
    // 50 - 60 stops at 1.
    for (int i = 0; i < 60; ++i)
        QTest::mouseClick(plus, Qt::LeftButton);
    QCOMPARE(spin->value(), 50);
    for (int i = 0; i < 60; ++i)
        QTest::mouseClick(minus, Qt::LeftButton);
    QCOMPARE(spin->value(), 1);
}

void TestImageToolBar::holdingPlusRepeats()
{
    ImageToolBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QToolButton *plus = button(bar, "brushPlusBtn");
    QTest::mousePress(plus, Qt::LeftButton);
    // One step from 5 gives only 6, so reaching 7 takes a repeat without a release. The comparison
    // is >= because more repeats may arrive between two polls.
    QTRY_VERIFY_WITH_TIMEOUT(bar.brushSizeSpin()->value() >= 7, 10000);
    QTest::mouseRelease(plus, Qt::LeftButton);
}

void TestImageToolBar::overflowTakesRestoreThenVector()
{
    ImageToolBar bar;
    bar.resize(2000, 54);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups g = groupsOf(bar);
    QToolButton *more = button(bar, "overflowBtn");
    // The overflow button is left out because it takes no room while hidden. With groups of 300,
    // 200, 150 and 100 this is 750 + 4 * 14 = 806: all fit at 806, and at 805 restore has to go.
    const int total = room(g.engrave) + room(g.edit) + room(g.vector) + room(g.restore);

    // A visible widget gets its resize event inside resize(), so the new grouping can be checked
    // at once.
    bar.resize(total, 54);
    QVERIFY(more->isHidden());
    QVERIFY(panelOrder(bar).isEmpty());

    bar.resize(total - 1, 54);
    QVERIFY(!more->isHidden());
    QCOMPARE(panelOrder(bar), QList<QWidget *>{g.restore});

    // Room for the first two groups and the button only.
    bar.resize(room(g.engrave) + room(g.edit) + more->width() + 14, 54);
    QCOMPARE(panelOrder(bar), (QList<QWidget *>{g.restore, g.vector}));
    QCOMPARE(g.vector->parentWidget(), panelOf(bar));

    bar.resize(2000, 54);
    QVERIFY(more->isHidden());
    QVERIFY(panelOrder(bar).isEmpty());
    QCOMPARE(layoutWidgets(bar.layout()),
             (QList<QWidget *>{g.engrave, g.edit, g.vector, g.restore, more}));
    // Qt hides a widget when its parent changes, so a returning group must be shown again.
    QVERIFY(g.restore->isVisible());
}

void TestImageToolBar::narrowVectorGroupStaysBesideEngrave()
{
    ImageToolBar bar;
    bar.resize(2000, 54);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const Groups g = groupsOf(bar);
    QToolButton *more = button(bar, "overflowBtn");
    // Edit does not fit in this width but the narrower vector group does, so edit is skipped
    // although it comes first on the bar.
    bar.resize(room(g.engrave) + room(g.vector) + more->width() + 14, 54);
    QCOMPARE(panelOrder(bar), (QList<QWidget *>{g.edit, g.restore}));
    QCOMPARE(layoutWidgets(bar.layout()), (QList<QWidget *>{g.engrave, g.vector, more}));
    // The brush box went along with its group and still steps.
    QTest::mouseClick(button(bar, "brushPlusBtn"), Qt::LeftButton);
    QCOMPARE(bar.brushSizeSpin()->value(), 6);
}

void TestImageToolBar::resizeClosesOpenPanel()
{
    ImageToolBar bar;
    bar.resize(200, 54);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QToolButton *more = button(bar, "overflowBtn");
    QWidget *panel = panelOf(bar);
    QVERIFY(more->isVisible());
    QTest::mouseClick(more, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    // The right edges line up, with a 4 pixel gap below the button. A button 30 wide and a panel
    // 200 wide give a local x of -170.
    QCOMPARE(panel->pos(), more->mapToGlobal(QPoint(more->width() - panel->width(), more->height() + 4)));
    QTest::mouseClick(more, Qt::LeftButton);
    QVERIFY(!panel->isVisible());

    QTest::mouseClick(more, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    bar.resize(220, 54);
    QVERIFY(!panel->isVisible());
}

INKVANE_TEST_MAIN(TestImageToolBar)
#include "tst_imagetoolbar.moc"
