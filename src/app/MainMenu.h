#pragma once

#include <QMenu>

class QAction;
class QActionGroup;
class QIcon;

// The program's one menu, dropped down from the main-menu button: it creates
// the named actions with their texts, shortcuts, status tips and icons and
// arranges them in submenus. It connects nothing; the central widget wires
// the actions and adds them to itself so that their shortcuts work while the
// menu is closed.
class MainMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MainMenu(QWidget *parent = nullptr);

    // The glyph in the menu's colours: grey, blue when highlighted or
    // checked, pale when disabled; 18 px.
    static QIcon menuIcon(int glyph);

    // File
    QAction *newPlotAction = nullptr;
    QAction *openAction = nullptr;
    QAction *importAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *exitAction = nullptr;
    // In no submenu; wired like the others.
    QAction *addImageAction = nullptr;
    QAction *addSVGAction = nullptr;
    QAction *addDXFAction = nullptr;
    QAction *saveAsSVGAction = nullptr;
    QAction *saveAsDXFAction = nullptr;
    // Edit
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *cutAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *pasteInPlaceAction = nullptr;
    QAction *duplicateAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *selectOpenShapesAction = nullptr;
    QAction *selectOpenFillShapesAction = nullptr;
    // View
    QAction *zoomToAction = nullptr;
    QAction *zoomToFitAction = nullptr;
    QAction *zoomToSelectionAction = nullptr;
    QAction *zoomToAreaAction = nullptr;
    // Draw: checkable, at most one checked
    QAction *drawLineAction = nullptr;
    QAction *drawRectAction = nullptr;
    QAction *drawEllipseAction = nullptr;
    QAction *drawPolygonAction = nullptr;
    QAction *addTextAction = nullptr;
    QActionGroup *drawGroup = nullptr;
    // Vector
    QAction *uniteAction = nullptr;
    QAction *subtractAction = nullptr;
    QAction *intersectAction = nullptr;
    QAction *excludeAction = nullptr;
    QAction *groupAction = nullptr;
    QAction *ungroupAction = nullptr;
    QAction *breakApartAction = nullptr;
    // Settings
    QAction *preferencesAction = nullptr;
    QAction *configPanelAction = nullptr;
    QAction *advanceConfigAction = nullptr;
    QAction *updateDashboardAction = nullptr;
    // Help
    QAction *userGuideAction = nullptr;
    QAction *aboutAction = nullptr;

    QMenu *recentFilesMenu = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *drawMenu = nullptr;
    QMenu *vectorMenu = nullptr;
    QMenu *settingsMenu = nullptr;
    QMenu *helpMenu = nullptr;

private:
    QAction *makeAction(const QString &text, const QString &objectName, const QString &shortcut,
                        const QString &statusTip);
    void createActions();
    void createSubmenus();
    void assignIcons();
};
