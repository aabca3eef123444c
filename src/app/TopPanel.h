#pragma once

#include <QWidget>

class ConnectionDots;
class ConnectionPopover;
class ImageToolBar;
class MainMenu;
class NotificationBell;
class NotificationCenter;
class PropertyToolBar;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;
class TextToolBar;
class ToolButton;

// The strip across the top of the main window: the main-menu button with its
// menu, the title, the file and edit buttons, a tool row that shows one tool
// bar at a time, the connection dots and the notification bell. It also
// builds the property row with the selection's property bar, which the
// central widget lays out. It creates and exposes
// these widgets; the central widget connects them.
class TopPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TopPanel(QWidget *parent = nullptr);

    // Lives outside the panel's layout, for the central widget to place.
    QWidget *propertyRow() const { return m_propertyRow; }

    QWidget *bannerRow = nullptr;
    QToolButton *mainMenuButton = nullptr;
    MainMenu *mainMenu = nullptr;
    QLabel *titleLabel = nullptr;

    ToolButton *newButton = nullptr;
    ToolButton *openButton = nullptr;
    ToolButton *saveButton = nullptr;
    ToolButton *importButton = nullptr;
    ToolButton *undoButton = nullptr;
    ToolButton *redoButton = nullptr;
    ToolButton *copyButton = nullptr;
    ToolButton *pasteButton = nullptr;
    ToolButton *deleteButton = nullptr;

    TextToolBar *textToolBar = nullptr;
    ImageToolBar *imageToolBar = nullptr;
    QWidget *toolRowSeparator = nullptr;
    QSpacerItem *toolRowSpacer = nullptr;

    NotificationCenter *notificationCenter = nullptr;
    NotificationBell *notificationBell = nullptr;
    ConnectionDots *connectionDots = nullptr;
    ConnectionPopover *connectionPopover = nullptr;

    PropertyToolBar *propertyToolBar = nullptr;

public slots:
    // The two tool bars are never shown together: showing one hides the other.
    void setTextToolsVisible(bool visible);
    void setImageToolsVisible(bool visible);

private:
    void buildMainMenuButton();
    void buildBannerLayout();
    void buildPropertyRow();
    void applyStyle();
    void setMenuOpen(bool open);
    void updateToolRow();

    QHBoxLayout *m_bannerLayout = nullptr;
    QWidget *m_propertyRow = nullptr;
};
