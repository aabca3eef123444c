/*
 * Builds a popup menu in one pass at construction. The actions come first and are stored in public
 * pointers, then the submenus are filled from those pointers, and last a pair of tables gives
 * icons to both, so the three steps have to run in that order. One helper makes the actions, which
 * keeps ownership, shortcut parsing and shortcut scope the same for them all. Triggering an action
 * does nothing by itself here: other code reaches the pointers and connects to them.
 */
#include "app/MainMenu.h"

#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "app/MenuPopupFlags.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>

MainMenu::MainMenu(QWidget *parent)
    : QMenu(parent)
{
    // The action pointers are null until this call, and the submenu pointers until the next one.
    // The icon step dereferences both kinds, so moving it earlier would crash.
    createActions();
    createSubmenus();
    assignIcons();
    // Qt passes a widget's style sheet on to its child widgets, so the submenus, which are
    // children of this menu, take it too without a call of their own.
    setStyleSheet(DialogTheme::menuStyleSheet());
    applyMenuPopupFlags(this);
}

// Builds one icon from five pixmaps, one for each mode and state set below, so Qt changes the
// colour itself as an entry is highlighted, disabled or checked. Disabled and checked together has
// no pixmap of its own, and Qt then picks a substitute from these. The method is static, so other
// code can draw matching icons without a menu.
QIcon MainMenu::menuIcon(int glyph)
{
    const int size = 18;
    const QColor normal(0x3C, 0x44, 0x50);
    const QColor accent(0x1A, 0x73, 0xE8);
    const QColor disabled(0xDC, 0xE0, 0xE6);
    QIcon icon;
    icon.addPixmap(Glyphs::pixmap(glyph, normal, size), QIcon::Normal, QIcon::Off);
    icon.addPixmap(Glyphs::pixmap(glyph, accent, size), QIcon::Active, QIcon::Off);
    icon.addPixmap(Glyphs::pixmap(glyph, disabled, size), QIcon::Disabled, QIcon::Off);
    // Qt uses the On state for a checked action. In this menu that concerns the drawing tools, the
    // ones made checkable, so the current tool stays in the accent colour even when the pointer is
    // elsewhere.
    icon.addPixmap(Glyphs::pixmap(glyph, accent, size), QIcon::Normal, QIcon::On);
    icon.addPixmap(Glyphs::pixmap(glyph, accent, size), QIcon::Active, QIcon::On);
    return icon;
}

// Makes one action owned by this menu, which deletes it with itself. Ownership alone does not show
// the action or activate its shortcut: for that it must also be added to a widget with addAction.
QAction *MainMenu::makeAction(const QString &text, const QString &objectName, const QString &shortcut,
                              const QString &statusTip)
{
    auto *action = new QAction(text, this);
    action->setObjectName(objectName);
    // An empty string means no shortcut. PortableText reads the fixed English key names whatever
    // the user's language, which is why the shortcut strings are not passed through tr().
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    if (!statusTip.isEmpty())
        action->setStatusTip(statusTip);
    // With window scope the shortcut fires while the window of a widget holding the action is
    // active, whichever child has the focus. Two enabled actions with the same keys in one window
    // are ambiguous to Qt and neither is triggered, so a new shortcut must differ from those
    // below.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

// Fills the action pointers. The texts are translated at this moment, so a translator must be
// installed before the menu is constructed.
void MainMenu::createActions()
{
    newPlotAction = makeAction(tr("&New Plot"), QStringLiteral("newPlotAction"), QStringLiteral("Ctrl+N"),
                               tr("Create a new document"));
    openAction = makeAction(tr("&Open"), QStringLiteral("openAction"), QStringLiteral("Ctrl+O"),
                            tr("Open a document"));
    importAction = makeAction(tr("&Import..."), QStringLiteral("importAction"), QStringLiteral("Ctrl+I"),
                              tr("Add a file to the current document"));
    saveAction = makeAction(tr("&Save"), QStringLiteral("saveAction"), QStringLiteral("Ctrl+S"),
                            tr("Save the current document"));
    // The ampersand marks the letter that picks the entry while the menu is open. Save already
    // takes S, so this one uses A; likewise Exit uses x because Export takes E.
    saveAsAction = makeAction(tr("Save &As.."), QStringLiteral("saveAsAction"), QStringLiteral("Ctrl+Shift+S"),
                              tr("Save the current document as.."));
    exportAction = makeAction(tr("&Export..."), QStringLiteral("exportAction"), QStringLiteral("Ctrl+E"),
                              tr("Export the selection, or the whole drawing, as SVG or DXF"));
    exitAction = makeAction(tr("E&xit"), QStringLiteral("exitAction"), QStringLiteral("Ctrl+Q"),
                            tr("Quit Inkvane"));

    addImageAction = makeAction(tr("Add &Images"), QStringLiteral("addImageAction"),
                                QStringLiteral("Ctrl+Shift+I"), tr("Add images to the current document"));
    addSVGAction = makeAction(tr("Add &SVG"), QStringLiteral("addSVGAction"), QString(), tr("Load an SVG file"));
    addDXFAction = makeAction(tr("Add &DXF"), QStringLiteral("addDXFAction"), QString(), tr("Load a DXF file"));
    saveAsSVGAction = makeAction(tr("SaveAs SVG"), QStringLiteral("saveAsSVGAction"), QString(),
                                 tr("Export the selection as SVG"));
    saveAsDXFAction = makeAction(tr("SaveAs DXF"), QStringLiteral("saveAsDXFAction"), QString(),
                                 tr("Export the selection as DXF"));

    undoAction = makeAction(tr("&Undo"), QStringLiteral("undoAction"), QStringLiteral("Ctrl+Z"), tr("Undo"));
    redoAction = makeAction(tr("&Redo"), QStringLiteral("redoAction"), QStringLiteral("Ctrl+Y"), tr("Redo"));
    // setShortcuts() replaces the whole list, including the Ctrl+Y that makeAction() has just set,
    // so that key is repeated. It stays first because Qt shows the first shortcut of the list
    // beside the menu entry.
    redoAction->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y"), QKeySequence::PortableText),
                              QKeySequence(QStringLiteral("Ctrl+Shift+Z"), QKeySequence::PortableText)});
    cutAction = makeAction(tr("Cu&t"), QStringLiteral("cutAction"), QStringLiteral("Ctrl+X"), tr("Cut"));
    copyAction = makeAction(tr("&Copy"), QStringLiteral("copyAction"), QStringLiteral("Ctrl+C"), tr("Copy"));
    pasteAction = makeAction(tr("&Paste"), QStringLiteral("pasteAction"), QStringLiteral("Ctrl+V"), tr("Paste"));
    pasteInPlaceAction = makeAction(tr("Paste in P&lace"), QStringLiteral("pasteInPlaceAction"),
                                    QStringLiteral("Alt+V"), tr("Paste exactly where the copy was taken"));
    duplicateAction = makeAction(tr("D&uplicate"), QStringLiteral("duplicateAction"), QStringLiteral("Ctrl+D"),
                                 tr("Copy the selection in place"));
    deleteAction = makeAction(tr("&Delete"), QStringLiteral("deleteAction"), QStringLiteral("Del"),
                              tr("Delete the selection"));
    selectAllAction = makeAction(tr("Select &All"), QStringLiteral("selectAllAction"), QStringLiteral("Ctrl+A"),
                                 tr("Select everything on the canvas"));
    selectOpenShapesAction = makeAction(tr("Select &Open Shapes"), QStringLiteral("selectOpenShapesAction"),
                                        QString(), tr("Select every shape whose ends do not meet"));
    selectOpenFillShapesAction = makeAction(
        tr("Select Open Shapes Set to &Fill"), QStringLiteral("selectOpenFillShapesAction"), QString(),
        tr("Select open shapes that are set to engrave - they cannot be filled"));

    // A bare letter as a shortcut: Qt's own text fields claim printable keys while they have the
    // focus, so typing z there enters text instead of zooming.
    zoomToAction = makeAction(tr("Zoom To"), QStringLiteral("zoomToAction"), QStringLiteral("Z"),
                              tr("Zoom to the selection, or the sheet"));
    zoomToFitAction = makeAction(tr("Zoom To Fit"), QStringLiteral("zoomToFitAction"), QString(),
                                 tr("Fit the drawing in the view"));
    zoomToSelectionAction = makeAction(tr("Zoom To Selection"), QStringLiteral("zoomToSelectionAction"),
                                       QString(), tr("Fit the selection in the view"));
    zoomToAreaAction = makeAction(tr("Zoom To Area"), QStringLiteral("zoomToAreaAction"), QString(),
                                  tr("Drag a rectangle to zoom into"));

    drawLineAction = makeAction(tr("Line"), QStringLiteral("drawLineAction"), QString(),
                                tr("Draw a straight line"));
    drawRectAction = makeAction(tr("Rectangle"), QStringLiteral("drawRectAction"), QString(),
                                tr("Draw a rectangle"));
    drawEllipseAction = makeAction(tr("Ellipse"), QStringLiteral("drawEllipseAction"), QString(),
                                   tr("Draw an ellipse"));
    drawPolygonAction = makeAction(tr("Polygon"), QStringLiteral("drawPolygonAction"), QString(),
                                   tr("Draw a regular polygon"));
    addTextAction = makeAction(tr("Add Text"), QStringLiteral("addTextAction"), QString(),
                               tr("Place a text object"));
    // The group belongs to the menu, while the actions stay children of the menu too; joining a
    // group does not change their owner.
    drawGroup = new QActionGroup(this);
    // Checking one tool unchecks the one before it. Clicking the checked tool again does not clear
    // it, so returning to no tool takes a setChecked(false) from code. None is checked at the
    // start.
    drawGroup->setExclusive(true);
    for (QAction *action : {drawLineAction, drawRectAction, drawEllipseAction, drawPolygonAction, addTextAction}) {
        action->setCheckable(true);
        drawGroup->addAction(action);
    }

    uniteAction = makeAction(tr("Unite"), QStringLiteral("uniteAction"), QString(), tr("Merge the selected shapes"));
    subtractAction = makeAction(tr("Subtract"), QStringLiteral("subtractAction"), QString(),
                                tr("Subtract the top shape from the bottom"));
    intersectAction = makeAction(tr("Intersect"), QStringLiteral("intersectAction"), QString(),
                                 tr("Keep only the overlap"));
    excludeAction = makeAction(tr("Exclude"), QStringLiteral("excludeAction"), QString(),
                               tr("Keep everything but the overlap"));
    groupAction = makeAction(tr("Group"), QStringLiteral("groupAction"), QStringLiteral("Ctrl+G"),
                             tr("Group the selection"));
    ungroupAction = makeAction(tr("Ungroup"), QStringLiteral("ungroupAction"), QStringLiteral("Ctrl+Shift+G"),
                               tr("Ungroup the selection"));
    breakApartAction = makeAction(tr("Break Apart"), QStringLiteral("breakApartAction"), QStringLiteral("Alt+B"),
                                  tr("Split a shape into its separate outlines"));

    preferencesAction = makeAction(tr("Preferences..."), QStringLiteral("preferencesAction"),
                                   QStringLiteral("Ctrl+,"), tr("Job order and import options"));
    configPanelAction = makeAction(tr("Machine Configuration..."), QStringLiteral("configPanelAction"), QString(),
                                   tr("Machine model and connection"));
    advanceConfigAction = makeAction(tr("Advance Configuration..."), QStringLiteral("advanceConfigAction"),
                                     QString(), tr("Speed, acceleration and jerk limits, workspace and motors"));
    updateDashboardAction = makeAction(tr("Update Dashboard..."), QStringLiteral("updateDashboardAction"), QString(),
                                       tr("Download and install the Dashboard update"));

    userGuideAction = makeAction(tr("User Guide"), QStringLiteral("userGuideAction"), QStringLiteral("F1"),
                                 tr("Open the user guide"));
    aboutAction = makeAction(tr("About"), QStringLiteral("aboutAction"), QString(), tr("Version, updates and licences"));
}

// Lays out the entries; the order of the calls is the order on screen. addMenu() creates a submenu
// owned by the menu it is called on, while addAction() just refers to the action, so the same
// action can also be added to other widgets.
void MainMenu::createSubmenus()
{
    fileMenu = addMenu(tr("&File"));
    fileMenu->addAction(newPlotAction);
    // Created through fileMenu, so it is owned by it and sits between New Plot and Open. It gets
    // no entries here.
    recentFilesMenu = fileMenu->addMenu(tr("&Recent Files"));
    fileMenu->addAction(openAction);
    fileMenu->addAction(importAction);
    fileMenu->addSeparator();
    fileMenu->addAction(saveAction);
    fileMenu->addAction(saveAsAction);
    fileMenu->addAction(exportAction);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);

    editMenu = addMenu(tr("&Edit"));
    editMenu->addAction(undoAction);
    editMenu->addAction(redoAction);
    editMenu->addSeparator();
    editMenu->addActions({cutAction, copyAction, pasteAction, pasteInPlaceAction, duplicateAction, deleteAction});
    editMenu->addSeparator();
    editMenu->addActions({selectAllAction, selectOpenShapesAction, selectOpenFillShapesAction});

    viewMenu = addMenu(tr("&View"));
    viewMenu->addActions({zoomToAction, zoomToFitAction, zoomToSelectionAction, zoomToAreaAction});

    drawMenu = addMenu(tr("&Draw"));
    drawMenu->addActions({drawLineAction, drawRectAction, drawEllipseAction, drawPolygonAction});
    drawMenu->addSeparator();
    // The separator is visual only: this action is still in the same exclusive group as the four
    // shapes above it.
    drawMenu->addAction(addTextAction);

    vectorMenu = addMenu(tr("&Vector"));
    vectorMenu->addActions({uniteAction, subtractAction, intersectAction, excludeAction});
    vectorMenu->addSeparator();
    vectorMenu->addActions({groupAction, ungroupAction, breakApartAction});

    settingsMenu = addMenu(tr("&Settings"));
    settingsMenu->addAction(preferencesAction);
    settingsMenu->addAction(configPanelAction);
    settingsMenu->addAction(advanceConfigAction);
    settingsMenu->addSeparator();
    settingsMenu->addAction(updateDashboardAction);

    helpMenu = addMenu(tr("&Help"));
    helpMenu->addAction(userGuideAction);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAction);
}

// Pairs actions and submenus with glyph numbers and sets their icons. An action left out of the
// table simply shows no icon, as with the two that select open shapes.
void MainMenu::assignIcons()
{
    // The table copies the pointers as they are now, so they must be set already. A number may
    // repeat: saveAction and saveAsAction both have 6, and menuIcon(6) runs once for each.
    const QList<QPair<QAction *, int>> glyphs{
        {newPlotAction, 0},        {openAction, 1},          {importAction, 5},
        {saveAction, 6},           {saveAsAction, 6},        {exportAction, 3},
        {exitAction, 105},         {addImageAction, 2},      {addSVGAction, 3},
        {addDXFAction, 4},         {saveAsSVGAction, 3},     {saveAsDXFAction, 4},
        {undoAction, 7},           {redoAction, 8},          {cutAction, 55},
        {copyAction, 9},           {pasteAction, 10},        {pasteInPlaceAction, 10},
        {duplicateAction, 9},      {deleteAction, 11},       {selectAllAction, 63},
        {zoomToAction, 83},        {zoomToFitAction, 83},    {zoomToSelectionAction, 84},
        {zoomToAreaAction, 85},    {drawLineAction, 14},     {drawRectAction, 15},
        {drawEllipseAction, 16},   {drawPolygonAction, 17},  {addTextAction, 19},
        {uniteAction, 26},         {subtractAction, 28},     {intersectAction, 27},
        {excludeAction, 30},       {groupAction, 80},        {ungroupAction, 81},
        {breakApartAction, 106},
        {preferencesAction, 108},  {configPanelAction, 89},  {advanceConfigAction, 90},
        {updateDashboardAction, 103},
        {userGuideAction, 107},    {aboutAction, 107},
    };
    for (const auto &entry : glyphs)
        entry.first->setIcon(menuIcon(entry.second));

    const QList<QPair<QMenu *, int>> submenus{
        {recentFilesMenu, 58}, {fileMenu, 1},    {editMenu, 18},     {viewMenu, 83},
        {drawMenu, 15},        {vectorMenu, 22}, {settingsMenu, 51},
        {helpMenu, 107},
    };
    // A submenu appears in its parent as its menuAction(), so the icon goes on that action to show
    // beside the title. For recentFilesMenu the parent is the File menu; the others appear in this
    // menu.
    for (const auto &entry : submenus)
        entry.first->menuAction()->setIcon(menuIcon(entry.second));
}
