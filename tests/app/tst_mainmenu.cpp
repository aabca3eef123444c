/*
 * Compares the main menu with literal values: its actions, submenus, shortcuts, icons and popup
 * flags. actions_data() lists each named action and actions() checks one row at a time on a new
 * menu, while noOtherActions() closes the list with a total. A new, renamed or moved action
 * therefore needs its row, and often the totals and separator positions in submenus(), changed
 * along with it. The menu is mostly inspected without being shown; only the shortcut test puts it
 * in a real window, since key presses need an active one.
 */
#include "app/MainMenu.h"

#include "common/TestMain.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>

namespace {

// The submenu of the main menu with that title; null when there is none.
QMenu *submenu(const MainMenu &menu, const QString &title)
{
    // Searches the top level only, so a nested menu such as Recent Files is not found. The title
    // is compared with its "&" mnemonic mark, which callers have to include.
    for (QAction *entry : menu.actions()) {
        if (entry->menu() && entry->menu()->title() == title)
            return entry->menu();
    }
    return nullptr;
}

// The strongest pixel of an icon form: the colour the glyph is drawn in.
QColor glyphColour(const QIcon &icon, QIcon::Mode mode, QIcon::State state)
{
    // ARGB32 keeps the colour channels apart from the alpha, so a half-covered pixel at the edge
    // of a glyph does not read as a darker colour.
    const QImage image = icon.pixmap(QSize(18, 18), mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is strict, so the first of several equally opaque pixels wins. An
            // icon with no visible pixel leaves the transparent start value, which comes back as
            // black.
            if (c.alpha() > strongest.alpha())
                strongest = c;
        }
    }
    // Drops the alpha, so the result can be compared with opaque colours even if the strongest
    // pixel is slightly see-through.
    return QColor(strongest.rgb());
}

} // namespace

class TestMainMenu : public QObject
{
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void noOtherActions();
    void submenus();
    void redoHasTwoShortcuts();
    void shortcutsWorkInTheWindow();
    void drawingActionsExcludeEachOther();
    void iconColours();
    void popupsAreFramelessAndTranslucent();
};

void TestMainMenu::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<QString>("menuTitle");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("hasIcon");

    // An empty shortcut means that the action has none. An empty menu title marks an action that
    // no submenu holds; its position of -1 is not looked at.
    struct Row { const char *name, *text, *shortcut, *tip, *menu; int position; bool icon; };
    const Row rows[] = {
        {"newPlotAction", "&New Plot", "Ctrl+N", "Create a new document", "&File", 0, true},
        {"openAction", "&Open", "Ctrl+O", "Open a document", "&File", 2, true},
        {"importAction", "&Import...", "Ctrl+I", "Add a file to the current document", "&File", 3, true},
        {"saveAction", "&Save", "Ctrl+S", "Save the current document", "&File", 5, true},
        {"saveAsAction", "Save &As..", "Ctrl+Shift+S", "Save the current document as..", "&File", 6, true},
        {"exportAction", "&Export...", "Ctrl+E", "Export the selection, or the whole drawing, as SVG or DXF",
         "&File", 7, true},
        {"exitAction", "E&xit", "Ctrl+Q", "Quit Inkvane", "&File", 9, true},
        {"addImageAction", "Add &Images", "Ctrl+Shift+I", "Add images to the current document", "", -1, true},
        {"addSVGAction", "Add &SVG", "", "Load an SVG file", "", -1, true},
        {"addDXFAction", "Add &DXF", "", "Load a DXF file", "", -1, true},
        {"saveAsSVGAction", "SaveAs SVG", "", "Export the selection as SVG", "", -1, true},
        {"saveAsDXFAction", "SaveAs DXF", "", "Export the selection as DXF", "", -1, true},
        {"undoAction", "&Undo", "Ctrl+Z", "Undo", "&Edit", 0, true},
        {"redoAction", "&Redo", "Ctrl+Y", "Redo", "&Edit", 1, true},
        {"cutAction", "Cu&t", "Ctrl+X", "Cut", "&Edit", 3, true},
        {"copyAction", "&Copy", "Ctrl+C", "Copy", "&Edit", 4, true},
        {"pasteAction", "&Paste", "Ctrl+V", "Paste", "&Edit", 5, true},
        {"pasteInPlaceAction", "Paste in P&lace", "Alt+V", "Paste exactly where the copy was taken", "&Edit", 6,
         true},
        {"duplicateAction", "D&uplicate", "Ctrl+D", "Copy the selection in place", "&Edit", 7, true},
        {"deleteAction", "&Delete", "Del", "Delete the selection", "&Edit", 8, true},
        {"selectAllAction", "Select &All", "Ctrl+A", "Select everything on the canvas", "&Edit", 10, true},
        {"selectOpenShapesAction", "Select &Open Shapes", "", "Select every shape whose ends do not meet", "&Edit",
         11, false},
        {"selectOpenFillShapesAction", "Select Open Shapes Set to &Fill", "",
         "Select open shapes that are set to engrave - they cannot be filled", "&Edit", 12, false},
        {"zoomToAction", "Zoom To", "Z", "Zoom to the selection, or the sheet", "&View", 0, true},
        {"zoomToFitAction", "Zoom To Fit", "", "Fit the drawing in the view", "&View", 1, true},
        {"zoomToSelectionAction", "Zoom To Selection", "", "Fit the selection in the view", "&View", 2, true},
        {"zoomToAreaAction", "Zoom To Area", "", "Drag a rectangle to zoom into", "&View", 3, true},
        {"drawLineAction", "Line", "", "Draw a straight line", "&Draw", 0, true},
        {"drawRectAction", "Rectangle", "", "Draw a rectangle", "&Draw", 1, true},
        {"drawEllipseAction", "Ellipse", "", "Draw an ellipse", "&Draw", 2, true},
        {"drawPolygonAction", "Polygon", "", "Draw a regular polygon", "&Draw", 3, true},
        {"addTextAction", "Add Text", "", "Place a text object", "&Draw", 5, true},
        {"uniteAction", "Unite", "", "Merge the selected shapes", "&Vector", 0, true},
        {"subtractAction", "Subtract", "", "Subtract the top shape from the bottom", "&Vector", 1, true},
        {"intersectAction", "Intersect", "", "Keep only the overlap", "&Vector", 2, true},
        {"excludeAction", "Exclude", "", "Keep everything but the overlap", "&Vector", 3, true},
        {"groupAction", "Group", "Ctrl+G", "Group the selection", "&Vector", 5, true},
        {"ungroupAction", "Ungroup", "Ctrl+Shift+G", "Ungroup the selection", "&Vector", 6, true},
        {"breakApartAction", "Break Apart", "Alt+B", "Split a shape into its separate outlines", "&Vector", 7,
         true},
        {"preferencesAction", "Preferences...", "Ctrl+,", "Job order and import options", "&Settings", 0, true},
        {"configPanelAction", "Machine Configuration...", "", "Machine model and connection", "&Settings", 1, true},
        {"advanceConfigAction", "Advance Configuration...", "",
         "Speed, acceleration and jerk limits, workspace and motors", "&Settings", 2, true},
        {"updateDashboardAction", "Update Dashboard...", "", "Download and install the Dashboard update",
         "&Settings", 4, true},
        {"userGuideAction", "User Guide", "F1", "Open the user guide", "&Help", 0, true},
        {"aboutAction", "About", "", "Version, updates and licences", "&Help", 2, true},
    };
    // The fields have to be streamed in the order and with the types of the columns above. The
    // object name also serves as the row name, so a failure points at the action.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.name << r.text << r.shortcut << r.tip << r.menu << r.position << r.icon;
}

void TestMainMenu::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(QString, statusTip);
    QFETCH(QString, menuTitle);
    QFETCH(int, position);
    QFETCH(bool, hasIcon);

    MainMenu menu;
    // Found by object name, so that name is part of what this table fixes, not just the text the
    // user sees.
    auto *action = menu.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    // shortcut() gives the first key sequence only; the second one of Redo is checked in
    // redoHasTwoShortcuts(). The portable form reads the same on each platform and in each
    // language.
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(action->statusTip(), statusTip);
    QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    QCOMPARE(!action->icon().isNull(), hasIcon);

    if (menuTitle.isEmpty()) {
        // Such an action belongs to the menu object as a child but is shown by no widget, so it
        // can be used elsewhere without appearing here.
        QVERIFY(action->associatedWidgets().isEmpty());
        return;
    }
    QMenu *holder = submenu(menu, menuTitle);
    QVERIFY(holder);
    // Positions count separators and submenu entries.
    QCOMPARE(holder->actions().indexOf(action), position);
}

void TestMainMenu::noOtherActions()
{
    MainMenu menu;
    QStringList named;
    for (QAction *action : menu.findChildren<QAction *>()) {
        // Separators and the entries that open a submenu are actions too, but have no object name,
        // so they stay out of the count.
        if (!action->objectName().isEmpty())
            named << action->objectName();
    }
    // One for each row of actions_data(): an action added without a row there fails here.
    QCOMPARE(named.size(), 45);
    named.removeDuplicates();
    // The same total after removing duplicates proves the names unique. findChild() returns one
    // match, so a second action of the same name would go untested.
    QCOMPARE(named.size(), 45);
}

void TestMainMenu::submenus()
{
    MainMenu menu;
    QStringList titles;
    for (QAction *entry : menu.actions()) {
        // Each entry at the top level has to open a submenu; a plain action there would fail this
        // check.
        QVERIFY(entry->menu());
        QVERIFY(!entry->icon().isNull());
        titles << entry->menu()->title();
    }
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Draw", "&Vector", "&Settings", "&Help"}));
    // The public members have to point at the very submenus that are shown, as other code reaches
    // them through these members.
    QCOMPARE(menu.helpMenu, submenu(menu, QStringLiteral("&Help")));
    QCOMPARE(menu.fileMenu, submenu(menu, QStringLiteral("&File")));
    QCOMPARE(menu.settingsMenu, submenu(menu, QStringLiteral("&Settings")));

    QVERIFY(menu.recentFilesMenu);
    QCOMPARE(menu.recentFilesMenu->title(), QStringLiteral("&Recent Files"));
    // This is the gap in the File rows of actions_data(), where New Plot has position 0 and Open
    // position 2.
    QCOMPARE(menu.fileMenu->actions().indexOf(menu.recentFilesMenu->menuAction()), 1);
    QVERIFY(!menu.recentFilesMenu->menuAction()->icon().isNull());

    const QList<QAction *> file = menu.fileMenu->actions();
    QVERIFY(file.at(4)->isSeparator());
    QVERIFY(file.at(8)->isSeparator());
    // Seven named actions, the Recent Files entry and two separators.
    QCOMPARE(file.size(), 10);
    // Five drawing actions and the separator that sets Add Text apart from the shapes.
    QCOMPARE(menu.drawMenu->actions().size(), 6);
    QVERIFY(menu.drawMenu->actions().at(4)->isSeparator());
    // The four boolean operations lead the Vector submenu.
    QCOMPARE(menu.vectorMenu->actions().size(), 8);
    QVERIFY(menu.vectorMenu->actions().at(4)->isSeparator());
    // Four actions and one separator, with the Dashboard update alone below it.
    QCOMPARE(menu.settingsMenu->actions().size(), 5);
    QVERIFY(menu.settingsMenu->actions().at(3)->isSeparator());
    QCOMPARE(menu.helpMenu->actions().size(), 3);
    QVERIFY(menu.helpMenu->actions().at(1)->isSeparator());
}

void TestMainMenu::redoHasTwoShortcuts()
{
    MainMenu menu;
    const QList<QKeySequence> shortcuts = menu.redoAction->shortcuts();
    QCOMPARE(shortcuts.size(), 2);
    // The order matters: the first sequence is the one that shortcut() returns and that the menu
    // shows beside the entry.
    QCOMPARE(shortcuts.at(0).toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Y"));
    QCOMPARE(shortcuts.at(1).toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Shift+Z"));
}

void TestMainMenu::shortcutsWorkInTheWindow()
{
    // The window adds the actions to itself, as the central widget does, so
    // that they fire while the menu is closed.
    QMainWindow window;
    // The window owns the menu through the parent argument, so it is not deleted here.
    auto *menu = new MainMenu(&window);
    window.addActions(menu->findChildren<QAction *>());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy redo(menu->redoAction, &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // One trigger for each of the two key sequences. A sequence claimed by two actions would be
    // ambiguous in Qt and trigger neither.
    QCOMPARE(redo.count(), 2);

    // Also an action that no submenu holds.
    QSignalSpy addImages(menu->addImageAction, &QAction::triggered);
    // addImageAction has no place in a submenu, so its shortcut works only because the window was
    // given all the actions.
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(addImages.count(), 1);

    // Window context: another window that is active gets none of them.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_Y, Qt::ControlModifier);
    // The spy goes on counting from before, so a total that is still 2 means the key press in the
    // other window triggered nothing.
    QCOMPARE(redo.count(), 2);
}

void TestMainMenu::drawingActionsExcludeEachOther()
{
    MainMenu menu;
    QVERIFY(menu.drawGroup->isExclusive());
    // The order in the group is compared as well. Add Text belongs to it like the shapes, so
    // choosing it also ends a drawing tool that was checked.
    QCOMPARE(menu.drawGroup->actions(),
             QList<QAction *>({menu.drawLineAction, menu.drawRectAction, menu.drawEllipseAction,
                               menu.drawPolygonAction, menu.addTextAction}));
    menu.drawLineAction->trigger();
    QVERIFY(menu.drawLineAction->isChecked());
    // Triggering the second action must check it and uncheck the first without further help; the
    // group does this only for checkable actions.
    menu.drawRectAction->trigger();
    QVERIFY(menu.drawRectAction->isChecked());
    QVERIFY(!menu.drawLineAction->isChecked());
    QCOMPARE(menu.drawGroup->checkedAction(), menu.drawRectAction);
}

void TestMainMenu::iconColours()
{
    MainMenu menu;
    // A copy of the icon, taken while the action is enabled. Four of its forms are read here: grey
    // for the resting state, and the same blue when the entry is highlighted, checked or both.
    const QIcon icon = menu.saveAction->icon();
    QCOMPARE(glyphColour(icon, QIcon::Normal, QIcon::Off), QColor(0x3C, 0x44, 0x50));
    QCOMPARE(glyphColour(icon, QIcon::Active, QIcon::Off), QColor(0x1A, 0x73, 0xE8));
    QCOMPARE(glyphColour(icon, QIcon::Normal, QIcon::On), QColor(0x1A, 0x73, 0xE8));
    QCOMPARE(glyphColour(icon, QIcon::Active, QIcon::On), QColor(0x1A, 0x73, 0xE8));

    // What a disabled item in the open menu draws.
    menu.saveAction->setEnabled(false);
    QCOMPARE(glyphColour(menu.saveAction->icon(), QIcon::Disabled, QIcon::Off), QColor(0xDC, 0xE0, 0xE6));
    // The disabled form exists in exactly the size that glyphColour() asks for, so the colour read
    // above comes from a pixmap that was not scaled.
    QCOMPARE(icon.availableSizes(QIcon::Disabled), QList<QSize>({QSize(18, 18)}));
}

void TestMainMenu::popupsAreFramelessAndTranslucent()
{
    MainMenu menu;
    QList<QMenu *> popups{&menu};
    popups << menu.findChildren<QMenu *>();
    // The main menu itself, its seven submenus and the nested Recent Files menu. findChildren()
    // searches all levels but leaves out the object it is called on, so the main menu is put in by
    // hand.
    QCOMPARE(popups.size(), 9);
    for (QMenu *popup : popups) {
        QVERIFY2(popup->windowFlags().testFlag(Qt::FramelessWindowHint), qPrintable(popup->title()));
        QVERIFY2(popup->windowFlags().testFlag(Qt::NoDropShadowWindowHint), qPrintable(popup->title()));
        // Rounded corners need this attribute along with the missing frame: without it the area
        // outside the curve would be painted as an opaque square corner.
        QVERIFY2(popup->testAttribute(Qt::WA_TranslucentBackground), qPrintable(popup->title()));
        // Changing window flags can overwrite the window type, which is stored in the same value.
        // As anything other than a popup, the menu would not close on a click outside it.
        QCOMPARE(popup->windowType(), Qt::Popup);
    }
    // Only the main menu's own style sheet is read here; Qt passes it on to child widgets, and so
    // to the submenus.
    QVERIFY(menu.styleSheet().contains(QStringLiteral("border-radius:10px")));
}

INKVANE_TEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
