/*
 * Builds a narrow vertical strip of tool buttons and keeps track of the active drawing tool.
 * Checkable buttons share one exclusive group whose ids are ToolMode values; the others open
 * popups or are left to outside listeners. A click goes through onToolBtnClicked and code goes
 * through setActiveTool, and both update m_currentTool before emitting toolChanged. toolPicked is
 * added only when the user chose the tool, by button or pen menu. Pen and Pencil share one button,
 * whose group id is switched to whichever of the two was chosen last.
 */
#include "view/panels/LeftPanel.h"

#include "app/Glyphs.h"
#include "app/MenuPopupFlags.h"
#include "app/ToolButton.h"
#include "tools/BooleanPopup.h"
#include "tools/OffsetPopup.h"
#include "tools/PatternPopup.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor mainText(0x1F, 0x29, 0x37);

// The press area of the Pen button's corner arrow, from its bottom-right corner.
constexpr int penCornerSize = 16;

// Property on the Pen button that holds its menu for eventFilter to fetch.
const char penMenuProperty[] = "penMenuPtr";

// The selectors match by object name, so renaming a widget here or in the code below drops its
// styling.
const char panelStyle[] =
    "QWidget#leftPanel{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:8px;}"
    "QScrollArea#leftToolScroll{background:transparent;border:0px;}"
    "QWidget#leftToolStrip{background:transparent;border:0px;}"
    "QScrollArea#leftToolScroll QScrollBar:vertical{width:4px;background:transparent;margin:0px;"
    "border:0px;}"
    "QScrollArea#leftToolScroll QScrollBar::handle:vertical{background:#DCE0E6;border-radius:2px;"
    "min-height:24px;}"
    "QScrollArea#leftToolScroll QScrollBar::add-line:vertical,"
    "QScrollArea#leftToolScroll QScrollBar::sub-line:vertical{height:0px;border:0px;}"
    "QScrollArea#leftToolScroll QScrollBar::add-page:vertical,"
    "QScrollArea#leftToolScroll QScrollBar::sub-page:vertical{background:transparent;}"
    "QWidget#groupRule{background:#E4E7EC;border:0px;}";

void addRule(QVBoxLayout *layout, QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("groupRule"));
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedHeight(1);
    layout->addSpacing(4);
    layout->addWidget(rule);
    layout->addSpacing(4);
}

} // namespace

// The order matters: the buttons must exist before buildStrip lays them out, and buildPenMenu must
// have created the two actions before they are connected.
LeftPanel::LeftPanel(QWidget *parent)
    : QWidget(parent)
{
    // Lets ToolMode be carried by queued signal connections.
    qRegisterMetaType<LeftPanel::ToolMode>();
    m_selectButton = makeToolButton(QStringLiteral("selectBtn"), 13, mainText, tr("Select (Esc)"));
    m_lineButton = makeToolButton(QStringLiteral("lineBtn"), 14, mainText, tr("Draw Line"));
    m_rectangleButton =
        makeToolButton(QStringLiteral("rectangleBtn"), 15, mainText, tr("Draw Rectangle"));
    m_ellipseButton =
        makeToolButton(QStringLiteral("circleBtn"), 16, mainText, tr("Draw Ellipse / Circle"));
    m_polygonButton =
        makeToolButton(QStringLiteral("polygonBtn"), 17, mainText, tr("Draw Regular Polygon"));
    m_penButton = makeToolButton(QStringLiteral("penBtn"), 18, mainText, penToolTip(Pen));
    m_textButton = makeToolButton(QStringLiteral("textBtn"), 19, mainText, tr("Add Editable Text"));

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);
    // The position in this list becomes the group id, which onToolBtnClicked casts back to
    // ToolMode. The order must therefore follow the enum's values.
    const QList<ToolButton *> tools = {m_selectButton,  m_lineButton, m_rectangleButton,
                                       m_ellipseButton, m_polygonButton, m_penButton,
                                       m_textButton};
    for (int id = 0; id < tools.size(); ++id)
        m_buttonGroup->addButton(tools.at(id), id);
    m_selectButton->setChecked(true);
    buildPenMenu();

    m_offsetButton = makeToolButton(QStringLiteral("offsetBtn"), 20, QColor(0x0F, 0x94, 0x88),
                                    tr("Offset Selected Vectors"), false);
    m_boundaryButton = makeToolButton(QStringLiteral("boundaryBtn"), 21, QColor(0x6D, 0x28, 0xD9),
                                      tr("Create Boundary"), false);
    m_booleanButton = makeToolButton(QStringLiteral("booleanBtn"), 22, QColor(0x1E, 0x8E, 0x3E),
                                     tr("Boolean Operations"), false);
    m_booleanPopup = new BooleanPopup(this);
    m_offsetPopup = new OffsetPopup(this);

    m_cornerRadiusButton =
        makeToolButton(QStringLiteral("radiusBtn"), 23, QColor(0xFF, 0x7A, 0x1A), tr("Corner Radius"));
    // Checkable like the drawing tools, so it joins their exclusive group, with its id given by
    // name instead of by list position.
    m_buttonGroup->addButton(m_cornerRadiusButton, CornerRadius);

    m_linearPatternButton =
        makeToolButton(QStringLiteral("linearPatternBtn"), 24, mainText, tr("Linear Pattern"), false);
    m_circularPatternButton =
        makeToolButton(QStringLiteral("circularPatternBtn"), 25, mainText, tr("Circular Pattern"), false);
    m_patternPopup = new PatternPopup(this);

    buildStrip();
    setObjectName(QStringLiteral("leftPanel"));
    // A QWidget subclass without its own paintEvent needs this to show a style sheet's background
    // and border.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(56);
    setStyleSheet(QLatin1String(panelStyle));

    // Taken after Corner Radius has joined the group; a button added later would not be connected.
    const QList<QAbstractButton *> grouped = m_buttonGroup->buttons();
    for (QAbstractButton *button : grouped)
        connect(button, &QAbstractButton::clicked, this, &LeftPanel::onToolBtnClicked);
    connect(m_penButton, &QWidget::customContextMenuRequested, this,
            [this] { showPenMenu(m_penButton->menu()); });
    // triggered comes from a user's choice and not from setChecked, so the setChecked calls in
    // setActiveTool do not lead back here. Choosing the mode that is already active still emits
    // toolPicked, though setActiveTool returns early.
    connect(m_penAction, &QAction::triggered, this, [this] {
        setActiveTool(Pen);
        emit toolPicked();
    });
    connect(m_pencilAction, &QAction::triggered, this, [this] {
        setActiveTool(Pencil);
        emit toolPicked();
    });
    m_penButton->installEventFilter(this);
    connect(m_booleanButton, &QAbstractButton::clicked, this, &LeftPanel::onBooleanBtnClicked);
    // Before the vector tool's own reaction: it finds the dialog shown.
    connect(m_offsetButton, &QAbstractButton::clicked, this, &LeftPanel::onOffsetBtnClicked);
    connect(m_linearPatternButton, &QAbstractButton::clicked, this, &LeftPanel::onLinearPatternBtnClicked);
    connect(m_circularPatternButton, &QAbstractButton::clicked, this, &LeftPanel::onCircularPatternBtnClicked);
}

// Makes an icon-only button with the panel as its first parent. The tool tip doubles as the
// accessible name. Buttons passed checkable = false stay out of the tool group and act as plain
// commands.
ToolButton *LeftPanel::makeToolButton(const QString &objectName, int glyph, const QColor &accent,
                                      const QString &toolTip, bool checkable)
{
    auto *button = new ToolButton(glyph, QString(), toolTip, objectName, this, accent, checkable);
    // An icon alone tells a screen reader nothing.
    button->setAccessibleName(toolTip);
    button->setFixedSize(44, 44);
    // The corner radius follows the size.
    button->applyStyle(objectName, button->activeColour());
    return button;
}

// Gives the Pen button a menu with two exclusive choices. It opens in three ways: by holding the
// button down, by a right click, or by a press on the corner arrow, which eventFilter catches.
void LeftPanel::buildPenMenu()
{
    auto *menu = new QMenu(m_penButton);
    auto *choices = new QActionGroup(menu);
    choices->setExclusive(true);
    // The text after the tab is shown in the menu's shortcut column; it does not bind a key.
    m_penAction = menu->addAction(tr("Pen \u2014 nodes and curves\tP"));
    m_pencilAction = menu->addAction(tr("Pencil \u2014 freehand\tShift+P"));
    for (QAction *action : {m_penAction, m_pencilAction}) {
        action->setCheckable(true);
        choices->addAction(action);
    }
    m_penAction->setChecked(true);

    m_penButton->setMenu(menu);
    // With DelayedPopup a normal click still selects the tool, and the menu opens only when the
    // button is held.
    m_penButton->setPopupMode(QToolButton::DelayedPopup);
    m_penButton->setContextMenuPolicy(Qt::CustomContextMenu);
    // Stored as a QObject pointer, which eventFilter turns back into a QMenu with qobject_cast.
    m_penButton->setProperty(penMenuProperty, QVariant::fromValue(static_cast<QObject *>(menu)));
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), 10);
    // Appended to the existing sheet, because setStyleSheet replaces the whole text and would lose
    // the button's own style.
    m_penButton->setStyleSheet(
        m_penButton->styleSheet()
        + QStringLiteral("QToolButton#penBtn::menu-indicator{image:url(\"%1\");width:10px;"
                         "height:10px;subcontrol-origin:padding;subcontrol-position:bottom right;"
                         "right:3px;bottom:3px;}")
              .arg(arrow));

    menu->setStyleSheet(
        QStringLiteral("QMenu{background:%1;border:1px solid %2;border-radius:10px;padding:6px;}"
                       "QMenu::item{padding:8px 18px 8px 14px;margin:1px 2px;border-radius:7px;"
                       "color:%3;font:normal normal %4px 'Inter';}"
                       "QMenu::item:selected{background:#EEF5FE;color:%5;}"
                       "QMenu::item:checked{color:%5;font-weight:bold;}"
                       "QMenu::indicator{width:0px;height:0px;}")
            .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"), QStringLiteral("#1F2937"),
                 QString::number(12), QStringLiteral("#1A73E8")));
    applyMenuPopupFlags(menu);
}

// Puts the buttons in a scroll area so that they stay reachable when the window is too low for all
// of them. The widths add up exactly: 56 less 2 for the outer margins, 6 for the strip's margins
// and 4 for the scroll bar leaves the 44 a button needs.
void LeftPanel::buildStrip()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("leftToolScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);

    auto *strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("leftToolStrip"));
    strip->setAutoFillBackground(false);
    // Must be set before the first addCentred call, which adds to this layout.
    m_stripLayout = new QVBoxLayout(strip);
    m_stripLayout->setContentsMargins(3, 7, 3, 7);
    m_stripLayout->setSpacing(4);

    for (QWidget *button : {m_selectButton, m_lineButton, m_rectangleButton, m_ellipseButton,
                            m_polygonButton, m_penButton, m_textButton})
        addCentred(button);
    addRule(m_stripLayout, strip);
    addCentred(m_offsetButton);
    addCentred(m_boundaryButton);
    addCentred(m_booleanButton);
    addRule(m_stripLayout, strip);
    addCentred(m_cornerRadiusButton);
    addRule(m_stripLayout, strip);
    addCentred(m_linearPatternButton);
    addCentred(m_circularPatternButton);
    // Takes up the spare height, so the buttons stay packed at the top.
    m_stripLayout->addStretch(1);

    // Reparents the buttons into the strip.
    scroll->setWidget(strip);
    outer->addWidget(scroll);
}

QComboBox *LeftPanel::makeCompactCombo(QWidget *parent, const QStringList &items, int currentIndex,
                                       const QString &toolTip, const QString &objectName)
{
    auto *combo = new QComboBox(parent);
    // Must come before the alignment call below: a combo box has a line edit only while it is
    // editable.
    combo->setEditable(true);
    combo->addItems(items);
    combo->setCurrentIndex(currentIndex);
    combo->setFixedSize(56, 22);
    combo->setToolTip(toolTip);
    combo->setStatusTip(toolTip);
    combo->setObjectName(objectName);
    combo->lineEdit()->setAlignment(Qt::AlignCenter);
    return combo;
}

void LeftPanel::addCentred(QWidget *widget)
{
    m_stripLayout->addWidget(widget, 0, Qt::AlignHCenter);
}

// Describes the given mode and names the other one as the choice behind the arrow. It also serves
// as the button's accessible name.
QString LeftPanel::penToolTip(ToolMode tool) const
{
    if (tool == Pencil)
        return tr("Pencil (Shift+P) \u2014 freehand drawing.\nClick the corner arrow for Pen");
    return tr("Pen (P) \u2014 click for nodes, drag for curves, Esc to finish.\n"
              "Click the corner arrow for Pencil");
}

// Reads the tool from the group's checked id. For the Pen button that is the mode used last, so
// after Pencil a plain click brings back Pencil. Clicking the tool that is already active emits
// both signals again.
void LeftPanel::onToolBtnClicked()
{
    const int id = m_buttonGroup->checkedId();
    // checkedId() is -1 when no button is checked.
    if (id < 0)
        return;
    m_currentTool = static_cast<ToolMode>(id);
    emit toolChanged(m_currentTool);
    emit toolPicked();
}

void LeftPanel::onBooleanBtnClicked()
{
    m_booleanPopup->show();
    m_booleanPopup->raise();
    m_booleanPopup->activateWindow();
}

void LeftPanel::onOffsetBtnClicked()
{
    m_offsetPopup->show();
    m_offsetPopup->raise();
    m_offsetPopup->activateWindow();
}

// Linear and Circular share one popup. Clicking the other pattern button while it is open switches
// its page instead of opening a second window.
void LeftPanel::onLinearPatternBtnClicked()
{
    m_patternPopup->show();
    m_patternPopup->raise();
    m_patternPopup->activateWindow();
    m_patternPopup->setPage(PatternPopup::Linear);
}

void LeftPanel::onCircularPatternBtnClicked()
{
    m_patternPopup->show();
    m_patternPopup->raise();
    m_patternPopup->activateWindow();
    m_patternPopup->setPage(PatternPopup::Circular);
}

// Selects a tool from code or from the pen menu. It emits toolChanged but not toolPicked, so
// listeners can tell a user's choice from a programmatic change; setChecked does not emit clicked,
// so onToolBtnClicked does not run as well.
void LeftPanel::setActiveTool(LeftPanel::ToolMode tool)
{
    // Both must match: the mode may be unchanged while another button is checked, and then the
    // button still has to be corrected.
    if (tool == m_currentTool && m_buttonGroup->checkedId() == tool)
        return;
    if (tool == Pen || tool == Pencil) {
        // Has to happen before the lookup by id below. Going from Pen to Pencil, button(Pencil)
        // would otherwise find nothing and Select would be checked.
        m_buttonGroup->setId(m_penButton, tool);
        m_penAction->setChecked(tool == Pen);
        m_pencilAction->setChecked(tool == Pencil);
        m_penButton->setToolTip(penToolTip(tool));
        m_penButton->setAccessibleName(penToolTip(tool));
    }
    if (QAbstractButton *button = m_buttonGroup->button(tool))
        button->setChecked(true);
    else
        m_selectButton->setChecked(true);
    m_currentTool = tool;
    emit toolChanged(tool);
}

void LeftPanel::resetToSelectTool()
{
    setActiveTool(Select);
}

void LeftPanel::showPenMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Opens beside the button, level with its top: at a width of 44 the menu starts 48 pixels from
    // the button's left edge. popup() returns at once, and the choice arrives through the actions'
    // triggered signals.
    menu->popup(m_penButton->mapToGlobal(QPoint(m_penButton->width() + 4, 0)));
}

bool LeftPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_penButton && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint pos = press->localPos().toPoint();
        // On the 44 x 44 button the corner starts at 28 in both directions: a press at (30, 30)
        // opens the menu, one at (30, 10) reaches the button as usual.
        if (press->button() == Qt::LeftButton && pos.x() >= m_penButton->width() - penCornerSize
            && pos.y() >= m_penButton->height() - penCornerSize) {
            // The corner arrow only opens the menu: the button is not pressed.
            showPenMenu(qobject_cast<QMenu *>(m_penButton->property(penMenuProperty).value<QObject *>()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
