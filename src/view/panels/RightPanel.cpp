/*
 * Builds the side panel as a vertical splitter: layer, library and camera tabs above, a machine
 * control strip and the machine tabs below. The constructor's order matters, because the control
 * strip takes its bar from the machine page and the splitter takes in the tab widgets built before
 * it. Toolbar clicks go straight to the layers panel, which reports back whether a layer can be
 * deleted. A dragged split is written to the settings and read at the next start, while each
 * resize gives the upper area a minimum share again.
 */
#include "view/panels/RightPanel.h"

#include "app/AppSettings.h"
#include "app/Glyphs.h"
#include "camera/CameraPage.h"
#include "library/LibraryPanel.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MovePage.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/SettingsPage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both colours are also spelled out in applyLook's style sheet, as #1A73E8 and #D93025, for the
// hover borders of the layer buttons. Change them together, or icon and border no longer match.
const QColor accentBlue(0x1A, 0x73, 0xE8);
const QColor destructiveRed(0xD9, 0x30, 0x25);

// Used for the handle's own size hint and for the splitter's handle width, so the painted strip
// and the space set aside for it agree.
constexpr int gripHeight = 9;
// Applies only while no split has been saved; balanceSplit may still adjust it once the panel has
// its real height.
constexpr int defaultUpperHeight = 600;
// What the lower area gets beyond the machine control bar at first start.
constexpr int defaultLowerExtra = 334;
// The height balanceSplit tries to keep for the upper tabs. In a panel too short for two such
// halves it aims for half the height instead.
constexpr int wantedUpperHeight = 250;

class GripHandle : public QSplitterHandle
{
public:
    GripHandle(Qt::Orientation orientation, QSplitter *parent)
        : QSplitterHandle(orientation, parent)
    {
    }

    // Replaces only the height, which is the handle's thickness in a vertical splitter, the
    // orientation used here. In a horizontal one the thickness would be the width, which this
    // leaves to the base class.
    QSize sizeHint() const override
    {
        QSize hint = QSplitterHandle::sizeHint();
        hint.setHeight(gripHeight);
        return hint;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const int w = width();
        const int h = height();
        const bool hovered = underMouse();
        QPainter painter(this);
        painter.fillRect(rect(), hovered ? QColor(0xEA, 0xF2, 0xFD) : QColor(0xF7, 0xF8, 0xFA));
        // The two border lines are drawn before antialiasing is switched on, so they stay one
        // crisp pixel each. The lower one sits at h - 1, the last row inside the widget.
        painter.setPen(QColor(0xE4, 0xE7, 0xEC));
        painter.drawLine(0, 0, w, 0);
        painter.drawLine(0, h - 1, w, h - 1);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovered ? accentBlue : QColor(0xC3, 0xCC, 0xD9));
        // A 32 x 3 bar centred in the handle; the 1.5 radius is half its height and makes the ends
        // round. In a handle 328 wide and 9 high it spans x 148 to 180 and y 3 to 6.
        painter.drawRoundedRect(QRectF(w / 2.0 - 16.0, h / 2.0 - 1.5, 32.0, 3.0), 1.5, 1.5);
    }
};

class GripSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for each widget it is given, so the override takes effect for the
    // widgets added in buildSplitter. The handle has the splitter as its parent and is deleted
    // with it.
    QSplitterHandle *createHandle() override
    {
        auto *handle = new GripHandle(orientation(), this);
        // Hover events repaint the grip as the pointer enters and leaves.
        handle->setAttribute(Qt::WA_Hover, true);
        handle->setCursor(orientation() == Qt::Vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
        handle->setToolTip(QCoreApplication::translate(
            "GripSplitter", "Drag to give the layers or the machine pages more room"));
        return handle;
    }
};

// A transparent, antialiased 20 x 20 canvas at the screen's pixel density.
QPixmap iconCanvas()
{
    // Without an application object the ratio falls back to 1. At a ratio of 2 the pixmap holds 40
    // x 40 device pixels, yet painters still work in 20 x 20 units because the ratio is set on it
    // before drawing.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so without this fill the area around the strokes could
    // show garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPen iconPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QIcon chevronIcon(bool up, const QColor &colour)
{
    QPixmap pixmap = iconCanvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(iconPen(colour, 2.2));
    // y grows downwards: a is the height of the two outer ends and b that of the tip. Pointing up,
    // the line runs from (5, 12.5) to the tip at (10, 7.5) and back down to (15, 12.5).
    const qreal a = up ? 12.5 : 7.5;
    const qreal b = up ? 7.5 : 12.5;
    QPainterPath path(QPointF(5, a));
    path.lineTo(10, b);
    path.lineTo(15, a);
    painter.drawPath(path);
    // Painting has to be finished before the icon takes the pixmap, as a QPixmap should not be
    // shared while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

QIcon wasteBinIcon()
{
    QPixmap pixmap = iconCanvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(iconPen(destructiveRed, 1.6));
    painter.drawLine(QPointF(3.5, 5.5), QPointF(16.5, 5.5));
    painter.drawLine(QPointF(8, 5.5), QPointF(8, 3.5));
    painter.drawLine(QPointF(8, 3.5), QPointF(12, 3.5));
    painter.drawLine(QPointF(12, 3.5), QPointF(12, 5.5));
    // The sides taper from 10 units wide under the lid to 8 at the bottom. The path stays open at
    // the top, where the lid line already closes the shape, and no brush is set, so only the
    // outline is drawn.
    QPainterPath body(QPointF(5, 5.5));
    body.lineTo(6, 16.5);
    body.lineTo(14, 16.5);
    body.lineTo(15, 5.5);
    painter.drawPath(body);
    painter.drawLine(QPointF(8.5, 8), QPointF(8.8, 14));
    painter.drawLine(QPointF(11.5, 8), QPointF(11.2, 14));
    painter.end();
    return QIcon(pixmap);
}

// The line gets its colour from the tabBarRule selector in applyLook, so the object name has to
// match it. The fixed height keeps layouts from stretching the line.
QWidget *makeRule(QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("tabBarRule"));
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedHeight(1);
    return rule;
}

// The object name picks the style sheet rule rather than identifying the button: both arrow
// buttons share layerArrowBtn, so looking one up by name would be ambiguous.
QToolButton *makeLayerButton(const QString &objectName, const QIcon &icon, const QString &toolTip,
                             QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(46, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    return button;
}

// Tab titles are never shortened or scrolled, and tabs keep their natural width instead of filling
// the bar. Longer titles or translations therefore have to fit the panel's width.
void plainTabBar(QTabBar *bar)
{
    bar->setElideMode(Qt::ElideNone);
    bar->setUsesScrollButtons(false);
    bar->setExpanding(false);
}

// A page of the lower tabs: the page over a hairline.
QWidget *wrapWithRule(QWidget *wrapper, QWidget *page)
{
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page);
    layout->addWidget(makeRule(wrapper));
    return wrapper;
}

} // namespace

// buildMachineTabs must run before buildMachineControlArea, which asks m_machinePage for its
// control bar, and buildSplitter comes after all three because it places their tab widgets.
RightPanel::RightPanel(QWidget *parent)
    : QWidget(parent)
{
    buildUpperTabs();
    buildMachineTabs();
    buildMachineControlArea();
    buildSplitter();
    applyLook();
}

void RightPanel::buildUpperTabs()
{
    m_upperTabs = new QTabWidget(this);
    m_upperTabs->setDocumentMode(true);
    m_upperTabs->setTabPosition(QTabWidget::North);
    plainTabBar(m_upperTabs->tabBar());

    auto *cutPage = new QWidget(m_upperTabs);
    auto *layout = new QVBoxLayout(cutPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeRule(cutPage));
    // This call also creates the three layer buttons, so it must come before the connections at
    // the end of this method.
    layout->addWidget(buildLayerToolbar(cutPage));
    m_layersPanel = new CutsLayersPanel(cutPage);
    layout->addWidget(m_layersPanel, 1);
    // Made here, placed by the window.
    m_paletteBar = new CutPaletteBar(cutPage);
    m_upperTabs->addTab(cutPage, tr("Cut"));
    m_libraryPanel = new LibraryPanel(m_upperTabs);
    m_upperTabs->addTab(m_libraryPanel, tr("Library"));
    // Shown only for a machine with a networked controller, which has the camera.
    m_cameraPage = new CameraPage(m_upperTabs);
    m_upperTabs->addTab(m_cameraPage, tr("Camera"));

    // Connected last because both ends must exist: the buttons come from buildLayerToolbar, and
    // the layers panel is created after it.
    connect(m_moveUpButton, &QAbstractButton::clicked, m_layersPanel,
            &CutsLayersPanel::moveSelectedLayerUp);
    connect(m_moveDownButton, &QAbstractButton::clicked, m_layersPanel,
            &CutsLayersPanel::moveSelectedLayerDown);
    connect(m_deleteButton, &QAbstractButton::clicked, m_layersPanel,
            &CutsLayersPanel::deleteSelectedLayer);
    connect(m_layersPanel, &CutsLayersPanel::deletableChanged, this,
            &RightPanel::onDeletableChanged);
}

QWidget *RightPanel::buildLayerToolbar(QWidget *parent)
{
    auto *toolbar = new QWidget(parent);
    toolbar->setObjectName(QStringLiteral("layerToolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);

    m_moveUpButton = makeLayerButton(QStringLiteral("layerArrowBtn"), chevronIcon(true, accentBlue),
                                     tr("Move Layer Up"), toolbar);
    m_moveDownButton = makeLayerButton(QStringLiteral("layerArrowBtn"),
                                       chevronIcon(false, accentBlue), tr("Move Layer Down"), toolbar);
    m_deleteButton = makeLayerButton(QStringLiteral("layerDeleteBtn"), wasteBinIcon(),
                                     tr("Delete Layer"), toolbar);
    // Disabled until the layers panel reports through deletableChanged that there is something to
    // delete.
    m_deleteButton->setEnabled(false);

    layout->addWidget(m_moveUpButton);
    layout->addWidget(m_moveDownButton);
    layout->addStretch(1);
    layout->addWidget(m_deleteButton);
    return toolbar;
}

// Besides enabling the button, the tooltip changes with the state, so that a disabled button
// explains that a layer row must be selected first.
void RightPanel::onDeletableChanged(bool deletable)
{
    m_deleteButton->setEnabled(deletable);
    m_deleteButton->setToolTip(deletable
                                   ? tr("Delete Layer and its artwork (Shift-click skips confirmation)")
                                   : tr("Delete Layer - select a layer row first"));
}

// Each page is created as a child of a plain wrapper, and the wrapper is what becomes the tab.
// Code that looks for a tab must therefore pass the wrapper to indexOf, not the page.
void RightPanel::buildMachineTabs()
{
    m_machineTabs = new QTabWidget(this);
    m_machineTabs->setDocumentMode(true);
    m_machineTabs->setTabPosition(QTabWidget::South);

    auto *machineWrapper = new QWidget(m_machineTabs);
    m_machinePage = new MachinePage(machineWrapper);
    m_machineTabs->addTab(wrapWithRule(machineWrapper, m_machinePage), tr("Machine"));
    auto *moveWrapper = new QWidget(m_machineTabs);
    m_movePage = new MovePage(moveWrapper);
    m_machineTabs->addTab(wrapWithRule(moveWrapper, m_movePage), tr("Move"));
    auto *settingsWrapper = new QWidget(m_machineTabs);
    m_settingsPage = new SettingsPage(settingsWrapper, QString());
    m_machineTabs->addTab(wrapWithRule(settingsWrapper, m_settingsPage), tr("Settings"));

    QTabBar *bar = m_machineTabs->tabBar();
    plainTabBar(bar);
    bar->setIconSize(QSize(18, 18));
    const QColor normal(0x1C, 0x2C, 0x5C);
    const QColor active(0x0E, 0xAD, 0xD5);
    const QColor disabled(0x9A, 0xA3, 0xAF);
    // The 18 passed here equals the icon size set on the bar above; keep the two equal so the
    // icons are not scaled.
    const auto tabIcon = [&](int glyph) { return Glyphs::stateIcon(glyph, normal, active, disabled, 18); };
    // Looking up the index by wrapper keeps each icon on its own tab if the order of the addTab
    // calls changes.
    m_machineTabs->setTabIcon(m_machineTabs->indexOf(machineWrapper), tabIcon(109));
    m_machineTabs->setTabIcon(m_machineTabs->indexOf(moveWrapper), tabIcon(110));
    // A gear.
    m_machineTabs->setTabIcon(m_machineTabs->indexOf(settingsWrapper), tabIcon(108));
}

// The control bar is obtained from the machine page but shown here: adding it to this layout makes
// it a child of this page, so it stays visible whichever machine tab is selected. Without a bar,
// the strip is just an empty page.
void RightPanel::buildMachineControlArea()
{
    m_machineControlTabs = new QTabWidget(this);
    m_machineControlTabs->setDocumentMode(true);
    m_machineControlTabs->setTabPosition(QTabWidget::South);

    auto *page = new QWidget(m_machineControlTabs);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_machineControlTabs->addTab(page, tr("Machine Control"));
    if (MachineControlBar *controlBar = m_machinePage ? m_machinePage->controlBar() : nullptr) {
        layout->addWidget(controlBar);
        // The Store row and its caption come and go with the mode.
        connect(controlBar, &MachineControlBar::heightHintChanged, this,
                &RightPanel::fitMachineControlArea);
    }

    QTabBar *bar = m_machineControlTabs->tabBar();
    bar->setObjectName(QStringLiteral("machineControlTabBar"));
    plainTabBar(bar);
    // fitMachineControlArea sets the tab widget to the height of its page alone, which leaves no
    // room for a visible tab bar.
    bar->hide();
}

// Pins the strip to the height its page currently asks for, so the machine tabs below get all the
// rest. Runs once while the splitter is built and again whenever the control bar signals a new
// height hint. The page must already have been added, since currentWidget is used unchecked.
void RightPanel::fitMachineControlArea()
{
    QWidget *page = m_machineControlTabs->currentWidget();
    // Drops the layout's cached size hint; otherwise the height from before the change could be
    // read again.
    if (page->layout())
        page->layout()->invalidate();
    m_machineControlTabs->setFixedHeight(page->sizeHint().height());
}

void RightPanel::buildSplitter()
{
    // Must come before the height is read: setFixedHeight resizes the widget at once, so height()
    // gives the real strip height even though nothing has been laid out yet.
    fitMachineControlArea();
    const int controlHeight = m_machineControlTabs->height();

    auto *lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("rightPanelLower"));
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    lowerLayout->addWidget(m_machineControlTabs);
    // With the strip's height fixed, the stretch lets the machine tabs take up every change in the
    // lower area's height.
    lowerLayout->addWidget(m_machineTabs, 1);

    m_upperTabs->setMinimumHeight(0);
    m_machineTabs->setMinimumHeight(0);

    m_splitter = new GripSplitter(Qt::Vertical, this);
    m_splitter->addWidget(m_upperTabs);
    m_splitter->addWidget(lower);
    // Extra height from a taller window goes to the upper tabs, while the lower area keeps its
    // size as far as possible.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    // A drag stops at an area's minimum size instead of folding it away completely.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(gripHeight);

    // An empty list means no split is stored. The default adds the measured strip height to the
    // lower area: a strip of 120 gives 600 above and 120 + 334 = 454 below. QSplitter fits the
    // numbers to the height it really has.
    QList<int> sizes = AppSettings::rightPanelSplitSizes();
    if (sizes.isEmpty())
        sizes = {defaultUpperHeight, controlHeight + defaultLowerExtra};
    m_splitter->setSizes(sizes);

    // Only the user's drags are remembered; sizes the panel sets itself
    // do not report a move.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> current = m_splitter->sizes();
        AppSettings::setRightPanelSplitSizes({current.value(0), current.value(1)});
    });
    // Deferred to the event loop, so that it runs after the constructor has finished instead of on
    // the provisional sizes of a half-built panel.
    QTimer::singleShot(0, this, &RightPanel::balanceSplit);

    m_mainLayout = new QVBoxLayout(this);
    // One pixel on each side keeps the splitter from covering the border that applyLook gives the
    // panel.
    m_mainLayout->setContentsMargins(1, 1, 1, 1);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addWidget(m_splitter);
}

// Sets one style sheet on the panel, which its children inherit. Most selectors go by object name,
// so renaming a widget in the methods above silently drops its look.
void RightPanel::applyLook()
{
    setObjectName(QStringLiteral("rightPanel"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the panel's fill and rounded border would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumWidth(330);
    setMaximumWidth(560);

    const QString panel = QStringLiteral("#F7F8FA");
    const QString hairline = QStringLiteral("#E4E7EC");
    const QString white = QStringLiteral("#FFFFFF");
    const QString control = QStringLiteral("#DCE0E6");
    const QString tabText = QStringLiteral("#1C2C5C");
    const QString tabActive = QStringLiteral("#0EADD5");
    QString sheet;
    sheet += QStringLiteral("QWidget#rightPanel{background:%1;border:1px solid %2;border-radius:12px;}")
                 .arg(panel, hairline);
    sheet += QStringLiteral("QTabWidget::pane{border:0px;background:%1;}"
                            "QTabWidget::tab-bar{alignment:left;left:8px;}")
                 .arg(panel);
    sheet += QStringLiteral(
                 "QTabBar{background:transparent;}"
                 "QTabBar::tab{background:transparent;color:%1;padding:6px 10px;"
                 "font:normal normal %3px 'Inter';}"
                 "QTabBar::tab:!selected{color:%1;font:normal normal %3px 'Inter';}"
                 "QTabBar::tab:selected{color:%2;background:transparent;"
                 "font:normal normal %3px 'Inter';border-bottom:2px solid %2;}"
                 "QTabBar::tab:hover:!selected{color:%2;font:normal normal %3px 'Inter';}")
                 .arg(tabText, tabActive, QString::number(12));
    // The general rule underlines the selected tab. For tab bars below their page the mark moves
    // to the top edge, which faces the page; the extra :bottom state makes this rule the more
    // specific one, so it wins.
    sheet += QStringLiteral("QTabBar::tab:bottom:selected{border-bottom:0px;border-top:2px solid %1;}")
                 .arg(tabActive);
    sheet += QStringLiteral(
                 "QTabBar#machineControlTabBar::tab{color:%1;font:normal bold %2px 'Inter';}"
                 "QTabBar#machineControlTabBar::tab:selected{color:%1;border-top:2px solid %1;}"
                 "QTabBar#machineControlTabBar::tab:hover:!selected{color:%1;}")
                 .arg(QStringLiteral("#F97316"), QString::number(12));
    sheet += QStringLiteral("QWidget#tabBarRule{background:%1;border:0px;}").arg(hairline);
    sheet += QStringLiteral("QWidget#layerToolbar{background:%1;border:0px;}").arg(panel);
    sheet += QStringLiteral(
                 "QToolButton#layerDeleteBtn{background:%1;border:1px solid %2;border-radius:8px;}"
                 "QToolButton#layerDeleteBtn:hover{border:1px solid #D93025;background:#FDF0EF;}"
                 "QToolButton#layerDeleteBtn:pressed{background:#FADCDA;}"
                 "QToolButton#layerDeleteBtn:disabled{border:1px solid %2;background:%1;}")
                 .arg(white, control);
    sheet += QStringLiteral(
                 "QToolButton#layerArrowBtn{background:%1;border:1px solid %2;border-radius:8px;}"
                 "QToolButton#layerArrowBtn:hover{border:1px solid %3;background:#F0F6FE;}"
                 "QToolButton#layerArrowBtn:pressed{background:#E3EEFD;}")
                 .arg(white, control, QStringLiteral("#1A73E8"));
    setStyleSheet(sheet);
}

// The minimum share is applied again at each resize, so an upper area the user dragged smaller
// grows back at the next one. The saved sizes are not touched by this.
void RightPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    balanceSplit();
}

// Only ever enlarges the upper area, at the lower one's expense. With 120 above and 280 below, the
// total of 400 makes the target 200, so 80 are missing; if the lower area needs at least 230, only
// 50 can be taken, giving 170 and 230.
void RightPanel::balanceSplit()
{
    if (!m_splitter || m_splitter->count() != 2)
        return;
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int upper = sizes.at(0);
    const int lower = sizes.at(1);
    const int total = upper + lower;
    // Before the first layout the areas may have no height yet, and there is nothing to share out.
    if (total <= 0)
        return;
    // The full 250 applies from a total of 502. Below that the target is half, so 501 still gives
    // 250 and the target does not jump at the limit.
    const int wanted = total >= 2 * wantedUpperHeight + 2 ? wantedUpperHeight : total / 2;
    if (upper >= wanted)
        return;
    // What the lower area can give up before it falls below its minimum size hint. At zero or less
    // the split stays as it is, even if the upper area is short.
    const int room = lower - m_splitter->widget(1)->minimumSizeHint().height();
    if (room <= 0)
        return;
    const int grow = qMin(wanted - upper, room);
    // Adds and subtracts the same amount, so the total is unchanged. setSizes does not emit
    // splitterMoved, so this correction is not stored as a user's choice.
    m_splitter->setSizes({upper + grow, lower - grow});
}

QWidget *RightPanel::buildLayerHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("layerHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setFixedHeight(38);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    // QT_TR_NOOP only marks the titles for translation; the tr call in the loop does the lookup.
    // The stretches share the width 3:3:4, so a header 320 wide, less 20 for margins, gives
    // columns of 90, 90 and 120 if the titles fit.
    const struct
    {
        const char *text;
        int stretch;
    } columns[] = {{QT_TR_NOOP("Layers"), 3}, {QT_TR_NOOP("Mode"), 3}, {QT_TR_NOOP("Spd / Pwr"), 4}};
    for (const auto &column : columns) {
        auto *label = new QLabel(tr(column.text), header);
        label->setObjectName(QStringLiteral("columnHeader"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, column.stretch);
    }
    return header;
}

QWidget *RightPanel::buildRuledPage(QWidget *parent, bool ruleOnTop)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (ruleOnTop)
        layout->addWidget(makeRule(page));
    // The stretch fills the page and pushes the line to the top or the bottom edge, depending on
    // which side of it the line is added.
    layout->addStretch(1);
    if (!ruleOnTop)
        layout->addWidget(makeRule(page));
    return page;
}
