/*
 * Builds the window's top strip in the constructor, then keeps two things current: the look of the
 * main-menu button while its menu is open, and the tool bar that fills the banner. The
 * constructor's order matters: bannerRow comes first because it is the parent of the buttons and
 * bars, and buildBannerLayout runs once they exist because it adds them by pointer. Later calls
 * enter through setTextToolsVisible or setImageToolsVisible, which set the bars' hidden flags;
 * updateToolRow then derives the separator, the stretch factors and the spacer from those flags.
 */
#include "app/TopPanel.h"

#include "app/Glyphs.h"
#include "app/MainMenu.h"
#include "app/SmallWidgets.h"
#include "app/ToolButton.h"
#include "app/UiFonts.h"
#include "help/NotificationBell.h"
#include "help/NotificationCenter.h"
#include "machine/panels/ConnectionDots.h"
#include "machine/panels/ConnectionPopover.h"
#include "tools/TextToolBar.h"
#include "view/panels/ImageToolBar.h"
#include "view/panels/PropertyToolBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TopPanel::TopPanel(QWidget *parent)
    : QWidget(parent)
{
    bannerRow = new QWidget(this);
    bannerRow->setObjectName(QStringLiteral("bannerRow"));
    bannerRow->setFixedHeight(64);

    buildMainMenuButton();

    titleLabel = new QLabel(tr("Inkvane"), bannerRow);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setFont(uiFont(20, true));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setFixedSize(100, 36);
    titleLabel->setContentsMargins(0, 0, 0, 1);

    const auto button = [this](int glyph, const QString &text, const QString &toolTip, const char *name,
                               QRgb accent) {
        // The accents are written without an alpha byte. QColor(QRgb) ignores alpha and makes the
        // colour opaque, so 0x1E8E3E does not come out transparent.
        return new ToolButton(glyph, text, toolTip, QLatin1String(name), bannerRow, QColor(accent));
    };
    newButton = button(0, tr("New"), tr("Add New Plot"), "newPlotBtn", 0x1E8E3E);
    openButton = button(1, tr("Open"), tr("Open .ivd Files"), "openIvdBtn", 0xE8710A);
    saveButton = button(6, tr("Save"), tr("Save Document"), "saveBtn", 0x1A73E8);
    importButton = button(5, tr("Import"),
                          tr("Import Images, SVG or DXF Files (hold Shift for import options)"), "importBtn",
                          0x8430CE);
    undoButton = button(7, tr("Undo"), tr("Undo"), "undoBtn", 0x1A73E8);
    redoButton = button(8, tr("Redo"), tr("Redo"), "redoBtn", 0x1A73E8);
    copyButton = button(9, tr("Copy"), tr("Copy"), "copyBtn", 0x1E8E3E);
    pasteButton = button(10, tr("Paste"), tr("Paste"), "pasteBtn", 0x1A73E8);
    deleteButton = button(11, tr("Delete"), tr("Delete"), "deleteBtn", 0xD93025);

    textToolBar = new TextToolBar(bannerRow);
    // An explicit hide() keeps the bar hidden when the panel is first shown; Qt would otherwise
    // show it together with its parent.
    textToolBar->hide();
    imageToolBar = new ImageToolBar(bannerRow);
    imageToolBar->hide();

    buildBannerLayout();
    buildPropertyRow();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(bannerRow);

    applyStyle();
}

void TopPanel::buildMainMenuButton()
{
    mainMenuButton = new QToolButton(bannerRow);
    mainMenuButton->setObjectName(QStringLiteral("mainMenuBtn"));
    mainMenuButton->setIcon(Glyphs::icon(12, QColor(0x1F, 0x29, 0x37), 24));
    mainMenuButton->setIconSize(QSize(24, 24));
    mainMenuButton->setFixedSize(36, 36);
    mainMenuButton->setCursor(Qt::PointingHandCursor);
    mainMenuButton->setToolTip(tr("Inkvane main menu"));
    mainMenuButton->setAccessibleName(tr("Inkvane main menu"));
    mainMenuButton->setFocusPolicy(Qt::TabFocus);
    mainMenuButton->setPopupMode(QToolButton::InstantPopup);
    // Gives the property a value before the style sheet is set, so the [menuOpen="true"] rule
    // starts out unmatched.
    mainMenuButton->setProperty("menuOpen", false);

    mainMenu = new MainMenu(mainMenuButton);
    mainMenuButton->setMenu(mainMenu);
    // The open look follows the menu's own signals rather than clicks, so it also ends when the
    // menu closes by Escape or a click elsewhere.
    connect(mainMenu, &QMenu::aboutToShow, this, [this] { setMenuOpen(true); });
    connect(mainMenu, &QMenu::aboutToHide, this, [this] { setMenuOpen(false); });
}

void TopPanel::setMenuOpen(bool open)
{
    mainMenuButton->setProperty("menuOpen", open);
    // The style sheet's [menuOpen="true"] rule is only matched on a re-polish.
    mainMenuButton->style()->unpolish(mainMenuButton);
    mainMenuButton->style()->polish(mainMenuButton);
    mainMenuButton->update();
}

void TopPanel::buildBannerLayout()
{
    toolRowSeparator = makeToolSeparator(bannerRow, 34);
    toolRowSeparator->hide();
    // Starts as Expanding because both tool bars are hidden at first. That is the state
    // updateToolRow would set, so the constructor need not call it.
    toolRowSpacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);

    m_bannerLayout = new QHBoxLayout(bannerRow);
    QHBoxLayout *row = m_bannerLayout;
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(1);
    row->addWidget(mainMenuButton);
    row->addSpacing(8);
    row->addWidget(titleLabel);
    row->addSpacing(20);
    for (QWidget *button : {newButton, openButton, saveButton, importButton})
        row->addWidget(button);
    row->addSpacing(5);
    row->addWidget(makeToolSeparator(bannerRow, 34));
    row->addSpacing(5);
    row->addWidget(undoButton);
    row->addWidget(redoButton);
    row->addSpacing(5);
    row->addWidget(makeToolSeparator(bannerRow, 34));
    row->addSpacing(5);
    for (QWidget *button : {copyButton, pasteButton, deleteButton})
        row->addWidget(button);
    row->addSpacing(5);
    row->addWidget(toolRowSeparator);
    row->addSpacing(5);
    // A hidden widget takes no room in the layout, so the stretch of 1 has no effect until a bar
    // is shown; updateToolRow sets both factors again from then on.
    row->addWidget(textToolBar, 1);
    row->addWidget(imageToolBar, 1);
    // The layout owns the spacer from here on; toolRowSpacer stays as a plain pointer for
    // updateToolRow and must not be deleted separately.
    row->addItem(toolRowSpacer);
    // Created ahead of the bell, whose constructor takes it.
    notificationCenter = new NotificationCenter(this);
    connectionDots = new ConnectionDots(bannerRow);
    connectionDots->setObjectName(QStringLiteral("connectionDots"));
    connectionPopover = new ConnectionPopover(this);
    notificationBell = new NotificationBell(notificationCenter, bannerRow);
    row->addSpacing(8);
    row->addWidget(connectionDots);
    row->addSpacing(6);
    row->addWidget(makeToolSeparator(bannerRow, 34));
    row->addSpacing(4);
    row->addWidget(notificationBell);
}

void TopPanel::buildPropertyRow()
{
    m_propertyRow = new QWidget(this);
    m_propertyRow->setObjectName(QStringLiteral("propertyRow"));
    m_propertyRow->setFixedHeight(60);
    m_propertyRow->setAttribute(Qt::WA_StyledBackground);
    // The #propertyRow selector keeps the background and border off the child widgets, which a
    // bare declaration would reach as well.
    m_propertyRow->setStyleSheet(QStringLiteral("QWidget#propertyRow{background:%1;border:1px solid %2;"
                                                "border-radius:8px;}")
                                     .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC")));
    auto *layout = new QHBoxLayout(m_propertyRow);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(0);
    propertyToolBar = new PropertyToolBar(m_propertyRow);
    layout->addWidget(propertyToolBar, 1);
}

void TopPanel::applyStyle()
{
    setObjectName(QStringLiteral("topPanel"));
    // Equals the fixed height of bannerRow, the one widget in the panel's layout, whose margins
    // are zero. Change both heights together.
    setFixedHeight(64);
    // Each arg() fills just the literal it is called on, so the main-menu block between them needs
    // no placeholders. The button's transparent 1px border reserves the space that :focus colours,
    // so gaining focus does not shift the icon.
    setStyleSheet(
        QStringLiteral("QLabel#titleLabel{color:%1;background:transparent;border:none;padding:0px;}")
            .arg(QStringLiteral("#1F2937"))
        + QStringLiteral(
            "QToolButton#mainMenuBtn{border:1px solid transparent;border-radius:7px;background:transparent;"
            "padding:0px;}"
            "QToolButton#mainMenuBtn:hover{background:#F2F6FB;}"
            "QToolButton#mainMenuBtn:pressed,QToolButton#mainMenuBtn[menuOpen=\"true\"]{background:#E7EFFA;}"
            "QToolButton#mainMenuBtn:focus{border-color:#7BAAF1;}"
            "QToolButton#mainMenuBtn::menu-indicator{image:none;width:0px;height:0px;}")
        + QStringLiteral("QWidget#bannerRow{background:%1;}").arg(QStringLiteral("#FFFFFF"))
        + QStringLiteral("QWidget#topPanel{background:%1;}").arg(QStringLiteral("#FFFFFF")));
}

// Hiding the text bar leaves the image bar as it was; just showing it forces the other one away.
// updateToolRow comes last because it reads the hidden flags of both bars.
void TopPanel::setTextToolsVisible(bool visible)
{
    if (textToolBar)
        textToolBar->setVisible(visible);
    if (visible && imageToolBar)
        imageToolBar->hide();
    updateToolRow();
}

// Mirrors setTextToolsVisible. With the text bar shown, a call with true hides it, gives the image
// bar stretch 1 and the text bar 0, and fixes the spacer at zero width; a following call with
// false leaves no bar, hides the separator and lets the spacer expand again.
void TopPanel::setImageToolsVisible(bool visible)
{
    if (imageToolBar)
        imageToolBar->setVisible(visible);
    if (visible && textToolBar)
        textToolBar->hide();
    updateToolRow();
}

void TopPanel::updateToolRow()
{
    // Hidden, not visible: the panel itself may not be on screen yet.
    const bool textShown = textToolBar && !textToolBar->isHidden();
    const bool imageShown = imageToolBar && !imageToolBar->isHidden();
    const bool anyShown = textShown || imageShown;
    toolRowSeparator->setVisible(anyShown);
    if (textToolBar)
        m_bannerLayout->setStretchFactor(textToolBar, textShown ? 1 : 0);
    if (imageToolBar)
        m_bannerLayout->setStretchFactor(imageToolBar, imageShown ? 1 : 0);
    // A shown tool bar takes the free width; otherwise the spacer pushes the
    // rest of the row to the right edge.
    toolRowSpacer->changeSize(0, 0, anyShown ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                              QSizePolicy::Minimum);
    // A layout does not notice changeSize() on a spacer it already holds; without this it could
    // keep using the cached size policy.
    m_bannerLayout->invalidate();
}
