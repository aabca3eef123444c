/*
 * Checks that applyMenuPopupFlags makes a menu and the menus below it frameless, shadowless and
 * translucent, while plain widgets and unrelated window flags stay as they were. Both tests build
 * real menus, call the function and read the outcome back through isFramelessPopup.
 */
#include "common/TestMain.h"

#include "app/MenuPopupFlags.h"

#include <QMenu>

class TestMenuPopupFlags : public QObject
{
    Q_OBJECT

private slots:
    void reachesNestedMenus();
    void keepsOtherFlags();
};

namespace {

bool isFramelessPopup(const QWidget *widget)
{
    const Qt::WindowFlags flags = widget->windowFlags();
    return flags.testFlag(Qt::FramelessWindowHint) && flags.testFlag(Qt::NoDropShadowWindowHint)
        && widget->testAttribute(Qt::WA_TranslucentBackground);
}

} // namespace

void TestMenuPopupFlags::reachesNestedMenus()
{
    QMenu top;
    QMenu *sub = top.addMenu(QStringLiteral("Sub"));
    QMenu *subSub = sub->addMenu(QStringLiteral("Deeper"));
    // A menu that hangs below a plain child widget counts too.
    auto *holder = new QWidget(&top);
    auto *held = new QMenu(holder);
    // A sibling that is no menu keeps its flags.
    auto *plain = new QWidget(&top);

    applyMenuPopupFlags(&top);

    for (QWidget *menu : {static_cast<QWidget *>(&top), static_cast<QWidget *>(sub),
                          static_cast<QWidget *>(subSub), static_cast<QWidget *>(held)})
        QVERIFY2(isFramelessPopup(menu), qPrintable(menu->objectName()));
    // The holder lies on the way to a menu that did change, so the search has to pass through it
    // without touching it.
    QVERIFY(!isFramelessPopup(holder));
    QVERIFY(!isFramelessPopup(plain));
}

void TestMenuPopupFlags::keepsOtherFlags()
{
    QMenu menu;
    QCOMPARE(menu.windowType(), Qt::Popup);
    // Set before the call, so the flag survives only if the new flags are added to the existing
    // ones.
    menu.setWindowFlags(menu.windowFlags() | Qt::WindowStaysOnTopHint);
    applyMenuPopupFlags(&menu);
    QCOMPARE(menu.windowType(), Qt::Popup);
    QVERIFY(menu.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(isFramelessPopup(&menu));
    // A null menu has to be accepted: returning without a crash is the whole check.
    applyMenuPopupFlags(nullptr);
}

INKVANE_TEST_MAIN(TestMenuPopupFlags)
#include "tst_menupopupflags.moc"
