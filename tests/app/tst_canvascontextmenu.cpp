/*
 * Opens the canvas's context menu in a real main window and checks which entries it offers, what
 * they do and what state the shared actions are left in. Each test prepares the scene and its
 * selection, then calls openMenuAt, which sends the right click, copies the open menu into
 * m_entries and closes it again. Tests that trigger an entry do so from the callback, while the
 * menu is still open. Enabled states have to be judged from the copy, because the main menu's own
 * actions are enabled again once the menu has closed.
 */
#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "document/DrawingTool.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneClipboard.h"
#include "view/HV_QGraphicsView.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <memory>

namespace {

// What the menu showed: each entry's text with its enabled state and its
// shortcut, submenus as "Align>Left".
struct Entry
{
    bool enabled = false;
    QKeySequence shortcut;
    // Not owned. Trigger it only from openMenuAt's callback, while the menu it was read from is
    // open.
    QAction *action = nullptr;
};

// Walks the menu depth first. A submenu gets an entry of its own and then passes its name on as
// the prefix, so "Align" is stored next to "Align>Left". Two entries with the same full name would
// overwrite each other in the hash.
void readEntries(QMenu *menu, const QString &prefix, QHash<QString, Entry> &entries)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Mnemonic marks are dropped so that the tests can look entries up by the text a user
        // sees.
        const QString name = prefix + action->text().remove(QLatin1Char('&'));
        entries.insert(name, {action->isEnabled(), action->shortcut(), action});
        if (QMenu *sub = action->menu())
            readEntries(sub, name + QLatin1Char('>'), entries);
    }
}

} // namespace

class TestCanvasContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noMenuWhileTyping();
    void oneItem();
    void twoVectorItems();
    void centresIsOneStep();
    void actionsComeBackAfterClosing();
    void rightClickSelectsTheItemUnderThePointer();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MainMenu *menu() const { return hub()->topPanel->mainMenu; }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    // Tests give places in scene coordinates; the mapping follows the view's current zoom and
    // scroll, so call it right before the click.
    QPoint viewportPoint(const QPointF &scenePos) const { return hub()->view()->mapFromScene(scenePos); }
    // Right-clicks the canvas at the point as the platform does (press,
    // release, context-menu event) and lets `use` read or use the menu while
    // it is open; the menu is closed afterwards. False when no menu opened.
    bool openMenuAt(const QPoint &pos, const std::function<void(QMenu *)> &use);

    std::unique_ptr<MainWindow> m_window;
    // Filled by openMenuAt and emptied only in init, so a second call within one test adds to what
    // the first one read.
    QHash<QString, Entry> m_entries;
};

void TestCanvasContextMenu::init()
{
    // Answers any message box with Discard, so that closing a window with a changed drawing
    // doesn't wait for a user.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return QMessageBox::Discard; });
    clearSceneClipboard();
    m_entries.clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestCanvasContextMenu::cleanup()
{
    // The window goes first, while the responder is still there to answer a question raised by its
    // closing.
    m_window.reset();
    MessageBoxes::setResponder({});
    clearSceneClipboard();
}

bool TestCanvasContextMenu::openMenuAt(const QPoint &pos, const std::function<void(QMenu *)> &use)
{
    QWidget *viewport = hub()->view()->viewport();
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, pos);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, pos);
    // Brings the selection up to date with the click now, so the menu is built for what was just
    // selected.
    shown()->refreshSelectionNow();

    bool seen = false;
    // The call that opens the menu may not return until the menu closes, so the timer has to look
    // at it from inside the menu's own event loop.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        // Stopped before the callback runs, because a triggered action may spin the event loop and
        // bring another tick.
        poll.stop();
        seen = true;
        // Read before the callback, which may then look its entry up in m_entries.
        readEntries(popup, QString(), m_entries);
        if (use)
            use(popup);
        // Ends the menu's loop, which lets sendEvent below return.
        popup->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    // When no menu opens this returns without the timer having found a popup, and seen stays
    // false.
    QCoreApplication::sendEvent(viewport, &event);
    poll.stop();
    return seen;
}

void TestCanvasContextMenu::noMenuWhileTyping()
{
    // Starts text editing the way the drawing tool asks for it, without having to simulate the
    // tool's mouse input.
    emit shown()->drawingTool()->textRequested(QPointF(50, 50));
    QVERIFY(shown()->isEditingText());
    QVERIFY(!openMenuAt(viewportPoint(QPointF(50, 50)), {}));
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(shown()->isEditingText());
}

void TestCanvasContextMenu::oneItem()
{
    QGraphicsItem *item = makeRectItem(QRectF(40, 40, 20, 20));
    addToScene(*shown(), {item});
    shown()->selectItems({item});
    shown()->refreshSelectionNow();
    QVERIFY(openMenuAt(viewportPoint(QPointF(50, 50)), {}));

    const QStringList on = {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Duplicate"),
                            QStringLiteral("Delete"), QStringLiteral("Flip Horizontal"),
                            QStringLiteral("Flip Vertical"), QStringLiteral("Rotate 90° Clockwise"),
                            QStringLiteral("Rotate 90° Anticlockwise"), QStringLiteral("Move to Origin"),
                            QStringLiteral("Select All"), QStringLiteral("Undo")};
    for (const QString &name : on) {
        QVERIFY2(m_entries.contains(name), qPrintable(name));
        QVERIFY2(m_entries.value(name).enabled, qPrintable(name));
    }
    const QStringList off = {QStringLiteral("Align"), QStringLiteral("Group"), QStringLiteral("Paste"),
                             QStringLiteral("Redo")};
    for (const QString &name : off) {
        QVERIFY2(m_entries.contains(name), qPrintable(name));
        QVERIFY2(!m_entries.value(name).enabled, qPrintable(name));
    }
    // The main menu's entries keep their keys; the menu's own show none.
    QCOMPARE(m_entries.value(QStringLiteral("Copy")).shortcut, QKeySequence(QStringLiteral("Ctrl+C")));
    QVERIFY(m_entries.value(QStringLiteral("Move to Origin")).shortcut.isEmpty());
    QVERIFY(m_entries.value(QStringLiteral("Align>Centres")).shortcut.isEmpty());
    // Counts submenus and their entries alike, so an entry added anywhere in the menu changes this
    // number.
    QCOMPARE(m_entries.size(), 25);
}

void TestCanvasContextMenu::twoVectorItems()
{
    // The first square reaches from 40 to 60 both ways, so the click at (50, 50) falls on its
    // centre, on an item that is already selected.
    const QList<QGraphicsItem *> items{makeRectItem(QRectF(40, 40, 20, 20)), makeRectItem(QRectF(80, 40, 20, 20))};
    addToScene(*shown(), items);
    shown()->selectItems(items);
    shown()->refreshSelectionNow();
    QVERIFY(openMenuAt(viewportPoint(QPointF(50, 50)), {}));
    QVERIFY(m_entries.value(QStringLiteral("Align")).enabled);
    QVERIFY(m_entries.value(QStringLiteral("Group")).enabled);
    QVERIFY(!m_entries.value(QStringLiteral("Ungroup")).enabled);
}

void TestCanvasContextMenu::centresIsOneStep()
{
    // The centres start apart, at (45, 45) and (120, 95), so the comparison after aligning can't
    // hold by chance.
    QGraphicsItem *small = makeRectItem(QRectF(40, 40, 10, 10));
    QGraphicsItem *large = makeRectItem(QRectF(100, 80, 40, 30));
    addToScene(*shown(), {small, large});
    shown()->selectItems({small, large});
    shown()->refreshSelectionNow();
    QUndoStack *stack = shown()->undoStack();
    // Taken after the items were added, so that only the alignment is counted. Moving two items
    // must still be a single undo step.
    const int before = stack->count();
    QVERIFY(openMenuAt(viewportPoint(QPointF(45, 45)), [this](QMenu *) {
        m_entries.value(QStringLiteral("Align>Centres")).action->trigger();
    }));
    QCOMPARE(stack->count(), before + 1);
    QCOMPARE(small->sceneBoundingRect().center(), large->sceneBoundingRect().center());
    stack->undo();
    QCOMPARE(small->sceneBoundingRect().center(), QPointF(45, 45));
}

void TestCanvasContextMenu::actionsComeBackAfterClosing()
{
    addToScene(*shown(), {makeRectItem(QRectF(40, 40, 20, 20))});
    shown()->clearSelection();
    shown()->refreshSelectionNow();
    // Far from the square, which ends at (60, 60), so the click selects nothing.
    QVERIFY(openMenuAt(viewportPoint(QPointF(300, 300)), {}));
    QVERIFY(!m_entries.value(QStringLiteral("Copy")).enabled);
    QVERIFY(!m_entries.value(QStringLiteral("Cut")).enabled);
    QVERIFY(m_entries.value(QStringLiteral("Select All")).enabled);
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(shown()->selectionCache().isEmpty());
    // A disabled QAction ignores its shortcut. The menu greys out Copy and others for its own
    // display, and if they stayed that way the keys would be dead afterwards.
    for (QAction *action : {menu()->copyAction, menu()->cutAction, menu()->deleteAction, menu()->groupAction,
                            menu()->undoAction, menu()->redoAction, menu()->pasteAction})
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
}

void TestCanvasContextMenu::rightClickSelectsTheItemUnderThePointer()
{
    // The click at (40, 50) is on the middle of the square's left edge. Nothing is selected
    // beforehand, so Delete can only be enabled through the click itself.
    QGraphicsItem *item = makeRectItem(QRectF(40, 40, 20, 20));
    addToScene(*shown(), {item});
    shown()->clearSelection();
    shown()->refreshSelectionNow();
    // The menu then acts on what was clicked: Delete removes it.
    QVERIFY(openMenuAt(viewportPoint(QPointF(40, 50)), [this](QMenu *) {
        QVERIFY(m_entries.value(QStringLiteral("Delete")).enabled);
        m_entries.value(QStringLiteral("Delete")).action->trigger();
    }));
    QVERIFY(!shown()->hasContent());
}

INKVANE_TEST_MAIN(TestCanvasContextMenu)
#include "tst_canvascontextmenu.moc"
