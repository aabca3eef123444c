/*
 * Builds the scrolling machine page with its connection, speed and power cards, and keeps what it
 * shows in step with the state set from outside. The constructor first makes the controls, then
 * places them in cards, then styles them, and only then applies a model, a connect look and a
 * communication mode, because those setters use the finished widgets. Communication mode, run plan
 * and model together choose the pane, the picture and the mode of the control bar. User actions
 * leave as signals, while state and findings come in through setters that change the banner
 * without moving the Connect button on screen.
 */
#include "machine/panels/MachinePage.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SharedDataFolder.h"
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "dialogs/WheelGuard.h"
#include "machine/panels/ConnectionBanner.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/PortFindings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The port field starts with this value, and commandPort() falls back to it when the field holds
// no usable port.
constexpr quint16 defaultCommandPort = 8888;

const QColor machineBlue(0x1A, 0x73, 0xE8);

// The look of both Connect buttons in a connection state.
struct ConnectLook
{
    // Kept untranslated, since the table is built outside the class. applyConnectLook() passes it
    // to tr(), so the context "MachinePage" in the macro has to match the class name for the
    // translation to be found.
    const char *text;
    // Used for the button's text, its border and its glyph alike.
    QColor colour;
    // Background while the pointer is over the button; the next field is the background while it
    // is held down.
    const char *hover;
    const char *pressed;
    int glyph;
};

// State 1 offers Cancel and state 2 offers Disconnect. Every other value, 0 included, falls to the
// default and offers Connect, so an unknown state still gives a complete look.
ConnectLook connectLook(int state)
{
    switch (state) {
    case 1: return {QT_TRANSLATE_NOOP("MachinePage", "Cancel"), QColor(0x6B, 0x72, 0x80), "#F3F4F6", "#E5E7EB", 102};
    case 2: return {QT_TRANSLATE_NOOP("MachinePage", "Disconnect"), QColor(0xD9, 0x30, 0x25), "#FDF1F0", "#FADEDC", 88};
    default: return {QT_TRANSLATE_NOOP("MachinePage", "Connect"), machineBlue, "#F0F6FE", "#E3EEFD", 89};
    }
}

// Builds the sheet of one Connect button, tied to its object name so that it touches no other
// button. A centred button also gets left padding, which applyConnectLook() asks for when the
// button carries a glyph.
QString connectSheet(const QString &objectName, const QColor &colour, int fontSize, const QString &hover,
                     const QString &pressed, bool centred)
{
    // All eight values go through one arg() call, which fills the markers in a single pass.
    // Chained calls would scan text already inserted and could take a percent sign in it for a
    // marker.
    return QStringLiteral("QPushButton#%7{background:%1;border:1px solid %2;border-radius:9px;color:%2;"
                          "font:normal bold %3px '%4';%8}"
                          "QPushButton#%7:hover{background:%5;}QPushButton#%7:pressed{background:%6;}")
        .arg(QStringLiteral("#FFFFFF"), colour.name(), QString::number(fontSize), QStringLiteral("Inter"),
             hover, pressed, objectName,
             centred ? QStringLiteral("padding-left:8px;text-align:center;") : QString());
}

// Makes a horizontal slider for the speed and power cards. A click in the groove moves it by a
// tenth of its range in whole numbers: (200 - 1) / 10 = 19 for speed and (100 - 0) / 10 = 10 for
// power.
QSlider *makeMachineSlider(int minimum, int maximum, int value, const QString &objectName,
                           const QString &toolTip, QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(objectName);
    // The range has to come before the value, because setValue() clamps to the current range. A
    // new slider runs from 0 to 99, so a start value of 100 would end up as 99.
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setPageStep((maximum - minimum) / 10);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setToolTip(toolTip);
    return slider;
}

QWidget *makeMachineDivider(QWidget *parent)
{
    auto *divider = new QWidget(parent);
    divider->setObjectName(QStringLiteral("machineSectionDivider"));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setFixedHeight(1);
    return divider;
}

} // namespace

// The order matters: buildLayout() places widgets that the three build calls before it created,
// and the address field can be measured only after the style sheet has set its font.
MachinePage::MachinePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("machinePage"));
    // A subclass of QWidget does not paint a style sheet background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    buildConnectionWidgets();
    buildSpeedWidgets();
    buildPowerWidgets();
    buildLayout();
    applyStyleSheet();
    // As wide as the widest address, in the field's own (styled) font.
    m_ipEdit->ensurePolished();
    m_ipEdit->setMinimumWidth(m_ipEdit->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")));

    // Needs the image label and the control bar, so it comes after buildLayout().
    setMachineModel(1);
    // Until the first state the network button has neither glyph nor padding.
    applyConnectLook(0, false);
    // Selects the serial pane and puts the control bar in mode 1. It needs m_panes, which exists
    // only once the connection card is built.
    setCommunicationMode(0);
}

// Creates the controls of both the serial and the network pane as children of the page.
// buildConnectionCard() later puts them into layouts, which moves them to their pane as new
// parent.
void MachinePage::buildConnectionWidgets()
{
    m_machineImage = new QLabel(this);
    m_machineImage->setObjectName(QStringLiteral("machineImage"));
    m_machineImage->setFixedHeight(scaledForDpi(this, 66));
    m_machineImage->setMinimumWidth(scaledForDpi(this, 96));
    m_machineImage->setAlignment(Qt::AlignCenter);

    m_portCombo = new QComboBox(this);
    m_portCombo->setObjectName(QStringLiteral("serialPortCombo"));
    m_portCombo->setFixedHeight(scaledForDpi(this, 28));
    m_portCombo->setMinimumWidth(scaledForDpi(this, 104));
    m_portCombo->setToolTip(tr("Serial Port"));

    const int iconSide = scaledForDpi(this, 17);
    m_refreshButton = new QToolButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshPortsBtn"));
    m_refreshButton->setIcon(Glyphs::icon(87, machineBlue, iconSide));
    m_refreshButton->setIconSize(QSize(iconSide, iconSide));
    m_refreshButton->setFixedSize(scaledForDpi(this, 34), scaledForDpi(this, 28));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setToolTip(tr("Rescan Serial Ports"));
    // The upright icon is kept as the source for every turned frame and is put back when scanning
    // ends.
    m_rescanIcon = m_refreshButton->icon();

    m_connectButton = new QPushButton(this);
    m_connectButton->setObjectName(QStringLiteral("connectBtn"));
    m_connectButton->setFixedHeight(scaledForDpi(this, 30));
    m_connectButton->setIconSize(QSize(iconSide, iconSide));
    m_connectButton->setCursor(Qt::PointingHandCursor);

    m_addressLabel = new QLabel(tr("IP Address"), this);
    m_addressLabel->setObjectName(QStringLiteral("networkFieldLabel"));
    m_ipEdit = new QLineEdit(this);
    m_ipEdit->setObjectName(QStringLiteral("networkIpEdit"));
    m_ipEdit->setFixedHeight(scaledForDpi(this, 28));
    m_ipEdit->setPlaceholderText(tr("e.g. 192.168.1.100"));
    m_ipEdit->setToolTip(tr("Machine IP Address"));
    m_ipEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Four decimal octets without leading zeros.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");
    m_ipEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), m_ipEdit));

    m_portLabel = new QLabel(tr("Port No"), this);
    m_portLabel->setObjectName(QStringLiteral("networkFieldLabel"));
    m_portEdit = new QLineEdit(this);
    m_portEdit->setObjectName(QStringLiteral("networkPortEdit"));
    m_portEdit->setFixedHeight(scaledForDpi(this, 28));
    // Empty text and "0" can stand in the field as unfinished input, which is why commandPort()
    // checks the range again.
    m_portEdit->setValidator(new QIntValidator(1, 65535, m_portEdit));
    m_portEdit->setToolTip(tr("Machine Command Port"));
    m_portEdit->setText(QString::number(defaultCommandPort));

    m_networkConnectButton = new QPushButton(tr("Connect"), this);
    m_networkConnectButton->setObjectName(QStringLiteral("networkConnectBtn"));
    m_networkConnectButton->setFixedHeight(scaledForDpi(this, 30));
    m_networkConnectButton->setIconSize(QSize(iconSide, iconSide));
    m_networkConnectButton->setCursor(Qt::PointingHandCursor);

    m_lastRunLabel = new QLabel(this);
    m_lastRunLabel->setObjectName(QStringLiteral("lastRunOriginLabel"));
    m_lastRunLabel->setWordWrap(true);
    // Takes no room until setLastRunOrigin() has something to show.
    m_lastRunLabel->hide();

    // textEdited is emitted for the user's typing and not for setText(). An address loaded from
    // the file or a port set by setKnownCommandPort() therefore doesn't count as an edit.
    connect(m_ipEdit, &QLineEdit::textEdited, this, &MachinePage::onAddressEdited);
    connect(m_portEdit, &QLineEdit::textEdited, this, &MachinePage::onPortEdited);
    // Address and port are read at the moment of the click, through the getters that trim the
    // address and replace an unusable port.
    connect(m_networkConnectButton, &QPushButton::clicked, this,
            [this] { emit networkConnectRequested(networkAddress(), commandPort()); });
}

void MachinePage::buildSpeedWidgets()
{
    // Speeds are millimetres per second, as the machine and the layers take them.
    m_speedSlider = makeMachineSlider(1, 200, 100, QStringLiteral("speedSlider"), tr("Cut Speed (mm/s)"), this);
    m_speedCombo = new QComboBox(this);
    m_speedCombo->setObjectName(QStringLiteral("speedCombo"));
    m_speedCombo->setEditable(true);
    // The list is the page's; what is typed is what is sent.
    m_speedCombo->setInsertPolicy(QComboBox::NoInsert);
    // The default completer of an editable combo box completes inline, so typing "5" could turn
    // into "50" from the list.
    m_speedCombo->setCompleter(nullptr);
    m_speedCombo->setFixedSize(scaledForDpi(this, 68), scaledForDpi(this, 28));
    m_speedCombo->addItems({QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"),
                            QStringLiteral("300"), QStringLiteral("400")});
    setComboNumberText(m_speedCombo, QStringLiteral("100"));
    m_speedCombo->lineEdit()->setAlignment(Qt::AlignCenter);
    m_speedCombo->setToolTip(tr("Cut Speed (mm/s)"));

    const int iconSide = scaledForDpi(this, 13);
    m_assignSpeedButton = new QPushButton(tr("Assign Default Speed"), this);
    m_assignSpeedButton->setObjectName(QStringLiteral("assignDefaultSpeedBtn"));
    m_assignSpeedButton->setFixedHeight(scaledForDpi(this, 28));
    m_assignSpeedButton->setIcon(Glyphs::icon(92, QColor(0x0F, 0x94, 0x88), iconSide));
    m_assignSpeedButton->setIconSize(QSize(iconSide, iconSide));
    m_assignSpeedButton->setCursor(Qt::PointingHandCursor);
    m_assignSpeedButton->setToolTip(tr("Apply this speed to every layer"));
}

// Creates the power controls, with slider and field both limited to 0 to 100 and starting at 0. It
// also sets the wheel guard for the speed controls, so buildSpeedWidgets() has to run first.
void MachinePage::buildPowerWidgets()
{
    m_powerSlider = makeMachineSlider(0, 100, 0, QStringLiteral("powerSlider"), tr("Laser Power (%)"), this);
    m_powerEdit = new QLineEdit(QStringLiteral("0"), this);
    m_powerEdit->setObjectName(QStringLiteral("powerEdit"));
    m_powerEdit->setFixedSize(scaledForDpi(this, 68), scaledForDpi(this, 28));
    m_powerEdit->setAlignment(Qt::AlignCenter);
    m_powerEdit->setValidator(new QIntValidator(0, 100, m_powerEdit));
    m_powerEdit->setToolTip(tr("Laser Power (%)"));

    m_laserSwitch = new ToggleSwitch(this);
    m_laserSwitch->setObjectName(QStringLiteral("laserSwitch"));
    m_laserSwitch->setCompact(true);
    m_laserSwitch->setToolTip(tr("Laser ON/OFF - power is sent to the machine only while this is on"));

    // A wheel over the page scrolls it: speed and power change by the wheel
    // only in a control the user clicked into.
    auto *wheelGuard = new WheelGuard(this, WheelGuard::FocusedKeepsWheel);
    // The casts give the braced list one element type, without which the loop would not compile.
    // The power field is not in it, because a QLineEdit doesn't change its text by the wheel.
    for (QWidget *control : {static_cast<QWidget *>(m_speedSlider), static_cast<QWidget *>(m_speedCombo),
                             static_cast<QWidget *>(m_powerSlider)})
        wheelGuard->guard(control);
}

namespace {

// Sets name and unit in one label, with the unit lighter and not bold. The text is rich text, so
// markup characters in a translated name or unit would be read as markup.
QLabel *makeCardTitle(const QString &name, const QString &unit, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("parameterLabel"));
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("%1 <span style='color:%2;font-weight:normal;'>%3</span>")
                       .arg(name, QStringLiteral("#3C4450"), unit));
    return label;
}

// Makes a square badge with the glyph in its middle. The glyph is drawn in the full colour and the
// background in the same colour, nearly transparent.
QLabel *makeCardIcon(int glyph, const QColor &colour, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("cardIcon"));
    icon->setAttribute(Qt::WA_StyledBackground, true);
    icon->setFixedSize(scaledForDpi(parent, 28), scaledForDpi(parent, 28));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Glyphs::pixmap(glyph, colour, scaledForDpi(parent, 16)));
    // The last number is the alpha out of 255, so 28 gives about 11 percent. For the speed card
    // the background becomes rgba(26,115,232,28).
    icon->setStyleSheet(QStringLiteral("QLabel#cardIcon{background:rgba(%1,%2,%3,%4);border-radius:7px;"
                                       "border:0px;}")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(28));
    return icon;
}

// A pane of the connection card: its fields above its Connect button.
QWidget *makeConnectionPane(QLayout *fields, QPushButton *connectButton, int spacing, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addLayout(fields);
    column->addWidget(connectButton);
    return pane;
}

// A card of the settings group, holding its content layout.
QWidget *makeMachineCard(QLayout *content, QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("machineCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(card);
    const int side = scaledForDpi(parent, 12);
    const int edge = scaledForDpi(parent, 9);
    layout->setContentsMargins(side, edge, side, edge);
    layout->setSpacing(scaledForDpi(parent, 6));
    layout->addLayout(content);
    return card;
}

} // namespace

// Puts the banner above a row with the picture and the two panes. This is where m_banner and
// m_panes are created, so setters that use them can run only after buildLayout(). The layouts
// start without a parent and are owned by the card once they are added to it.
QWidget *MachinePage::buildConnectionCard(QWidget *parent)
{
    const auto px = [this](int size) { return scaledForDpi(this, size); };
    auto *content = new QVBoxLayout;
    content->setSpacing(px(8));
    auto *title = new QLabel(tr("Connection"), parent);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setAlignment(Qt::AlignCenter);
    content->addWidget(title);

    m_banner = new ConnectionBanner(parent);
    // The banner's action signal is passed straight on as the page's own.
    connect(m_banner, &ConnectionBanner::findingAction, this, &MachinePage::portFindingAction);
    content->addWidget(m_banner);

    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(px(8));
    portRow->addWidget(m_portCombo, 1);
    portRow->addWidget(m_refreshButton);
    QWidget *serialPane = makeConnectionPane(portRow, m_connectButton, px(8), parent);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(px(8));
    grid->setVerticalSpacing(px(8));
    grid->addWidget(m_addressLabel, 0, 0);
    grid->addWidget(m_ipEdit, 0, 1);
    grid->addWidget(m_portLabel, 1, 0);
    grid->addWidget(m_portEdit, 1, 1);
    grid->setColumnStretch(1, 1);
    QWidget *networkPane = makeConnectionPane(grid, m_networkConnectButton, px(8), parent);

    m_panes = new QStackedWidget(parent);
    m_panes->setObjectName(QStringLiteral("connectionPanes"));
    // The order sets the index: serial is 0 and network is 1, as setCommunicationMode() expects.
    m_panes->addWidget(serialPane);
    m_panes->addWidget(networkPane);

    auto *paneColumn = new QVBoxLayout;
    paneColumn->setSpacing(0);
    paneColumn->addWidget(m_panes);
    paneColumn->addWidget(m_lastRunLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(px(14));
    // The picture and the column of fields share spare width at 3 to 7, as far as their minimum
    // widths allow.
    row->addWidget(m_machineImage, 3);
    row->addLayout(paneColumn, 7);
    content->addLayout(row);
    return makeMachineCard(content, parent);
}

// Slider and editable list stand side by side, with the assign button below them across the whole
// card.
QWidget *MachinePage::buildSpeedCard(QWidget *parent)
{
    auto *content = new QVBoxLayout;
    content->setSpacing(scaledForDpi(this, 8));
    auto *row = new QHBoxLayout;
    row->setSpacing(scaledForDpi(this, 12));
    row->addWidget(makeCardIcon(90, machineBlue, parent), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(scaledForDpi(this, 7));
    column->addWidget(makeCardTitle(tr("Speed"), tr("(mm/s)"), parent));
    column->addWidget(m_speedSlider);
    row->addLayout(column, 1);
    row->addWidget(m_speedCombo, 0, Qt::AlignVCenter);
    content->addLayout(row);
    content->addWidget(m_assignSpeedButton);
    return makeMachineCard(content, parent);
}

// The switch sits on the title line, pushed to the right edge by the stretch, so that slider and
// field keep a row of their own width.
QWidget *MachinePage::buildPowerCard(QWidget *parent)
{
    auto *content = new QHBoxLayout;
    content->setSpacing(scaledForDpi(this, 12));
    content->addWidget(makeCardIcon(91, QColor(0xE8, 0x71, 0x0A), parent), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(scaledForDpi(this, 7));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(scaledForDpi(this, 8));
    titleRow->addWidget(makeCardTitle(tr("Laser Power"), tr("(%)"), parent));
    titleRow->addStretch(1);
    titleRow->addWidget(m_laserSwitch, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);
    column->addWidget(m_powerSlider);
    content->addLayout(column, 1);
    content->addWidget(m_powerEdit, 0, Qt::AlignVCenter);
    return makeMachineCard(content, parent);
}

// Builds the scroll area, the host widget inside it and one white group that holds the three cards
// with dividers between them. Sets m_scroll and m_controlBar, which the model, mode and banner
// setters use later.
void MachinePage::buildLayout()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("machineScroll"));
    // Lets the host follow the width of the viewport; with the horizontal bar switched off,
    // anything wider would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(scroll);

    auto *host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("cardsHost"));
    auto *hostLayout = new QVBoxLayout(host);
    const int margin = scaledForDpi(this, 6);
    hostLayout->setContentsMargins(margin, margin, margin, margin);
    hostLayout->setSpacing(margin);

    auto *group = new QWidget(host);
    group->setObjectName(QStringLiteral("machineSettingsGroup"));
    group->setAttribute(Qt::WA_StyledBackground, true);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    groupLayout->addWidget(buildConnectionCard(group));
    groupLayout->addWidget(makeMachineDivider(group));
    groupLayout->addWidget(buildSpeedCard(group));
    groupLayout->addWidget(makeMachineDivider(group));
    groupLayout->addWidget(buildPowerCard(group));
    hostLayout->addWidget(group);
    // Takes up the spare height, so the cards stay together at the top of a tall page.
    hostLayout->addStretch(1);
    // The scroll area owns the host from here on, and with it the cards.
    scroll->setWidget(host);

    // Shown by the right panel in its own area, which takes it over.
    m_controlBar = new MachineControlBar(host);
}

// Collects one sheet for the whole page, with rules bound mostly to the object names given in the
// build functions. Renaming an object there without changing it here drops its look. Sizes that go
// through px() are scaled once, when this runs.
void MachinePage::applyStyleSheet()
{
    const auto px = [this](int size) { return QString::number(scaledForDpi(this, size)); };
    // A style sheet can take an image only by its path, so the arrow is needed as a file and not
    // as a pixmap.
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), scaledForDpi(this, 11));
    QString sheet;
    sheet += QStringLiteral("QWidget#machinePage,QWidget#cardsHost,QScrollArea#machineScroll,"
                            "QScrollArea#machineScroll>QWidget>QWidget{background:#F7F8FA;border:0px;}"
                            "QScrollArea#machineScroll QWidget#qt_scrollarea_viewport{background:#F7F8FA;border:0px;}");
    sheet += QStringLiteral("QScrollArea#machineScroll QScrollBar:vertical{width:8px;background:transparent;"
                            "margin:0px;border:0px;}"
                            "QScrollArea#machineScroll QScrollBar::handle:vertical{background:#D3D8DF;"
                            "border-radius:4px;min-height:30px;}"
                            "QScrollArea#machineScroll QScrollBar::handle:vertical:hover{background:#B6BDC6;}"
                            "QScrollArea#machineScroll QScrollBar::add-line:vertical,"
                            "QScrollArea#machineScroll QScrollBar::sub-line:vertical{height:0px;border:0px;}"
                            "QScrollArea#machineScroll QScrollBar::add-page:vertical,"
                            "QScrollArea#machineScroll QScrollBar::sub-page:vertical{background:transparent;}");
    sheet += QStringLiteral("QWidget#machineSettingsGroup{background:#FFFFFF;border:1px solid #E4E7EC;"
                            "border-radius:12px;}"
                            "QWidget#machineCard{background:transparent;border:0px;}"
                            "QWidget#machineSectionDivider{background:#E4E7EC;border:0px;}"
                            "QLabel#machineImage{background:transparent;border:0px;}");
    sheet += QStringLiteral("QLabel#sectionTitle{color:#1F2937;font:normal bold %1px 'Inter';}"
                            "QLabel#parameterLabel{color:#1F2937;font:normal bold %2px 'Inter';}"
                            "QLabel#networkFieldLabel{color:#1F2937;font:normal normal %2px 'Inter';}"
                            "QLabel#lastRunOriginLabel{color:#6B7280;font:normal normal %3px 'Inter';}")
                 .arg(px(14), px(12), px(11));
    // The arrow path goes in through the same arg() call as the sizes, so a percent sign in the
    // path is not taken for a marker. The quotes around it allow spaces.
    sheet += QStringLiteral("QComboBox#serialPortCombo,QComboBox#speedCombo{background:#FFFFFF;"
                            "border:1px solid #DCE0E6;border-radius:7px;color:#1F2937;"
                            "font:normal normal %1px 'Inter';padding:0px 6px 0px 10px;}"
                            "QComboBox#serialPortCombo:hover,QComboBox#serialPortCombo:focus,"
                            "QComboBox#speedCombo:hover,QComboBox#speedCombo:focus{border:1px solid #1A73E8;}"
                            "QComboBox#serialPortCombo::drop-down,QComboBox#speedCombo::drop-down{"
                            "subcontrol-origin:padding;subcontrol-position:center right;width:20px;border:0px;}"
                            "QComboBox#serialPortCombo::down-arrow,QComboBox#speedCombo::down-arrow{"
                            "image:url(\"%2\");width:%3px;height:%3px;}"
                            "QComboBox#serialPortCombo QAbstractItemView,QComboBox#speedCombo QAbstractItemView{"
                            "background:#FFFFFF;border:1px solid #DCE0E6;selection-background-color:#E3EEFD;"
                            "selection-color:#1A73E8;outline:0px;padding:2px;}")
                 .arg(px(12), arrow, px(11));
    sheet += QStringLiteral("QLineEdit#networkIpEdit,QLineEdit#networkPortEdit,QLineEdit#powerEdit{"
                            "background:#FFFFFF;border:1px solid #DCE0E6;border-radius:7px;color:#1F2937;"
                            "font:normal normal %1px 'Inter';padding:0px 6px;}"
                            "QLineEdit#networkIpEdit:hover,QLineEdit#networkIpEdit:focus,"
                            "QLineEdit#networkPortEdit:hover,QLineEdit#networkPortEdit:focus,"
                            "QLineEdit#powerEdit:hover,QLineEdit#powerEdit:focus{border:1px solid #1A73E8;}")
                 .arg(px(12));
    sheet += QStringLiteral("QComboBox:disabled,QLineEdit:disabled{background:#F5F6F8;color:#9AA3AF;"
                            "border:1px solid #DCE0E6;}"
                            "QToolButton#refreshPortsBtn:disabled{background:#F5F6F8;border:1px solid #DCE0E6;}");
    sheet += QStringLiteral("QToolButton#refreshPortsBtn{background:#FFFFFF;border:1px solid #DCE0E6;"
                            "border-radius:7px;}"
                            "QToolButton#refreshPortsBtn:hover{border:1px solid #1A73E8;background:#F0F6FE;}"
                            "QToolButton#refreshPortsBtn:pressed{background:#E3EEFD;}");
    sheet += QStringLiteral("QPushButton#assignDefaultSpeedBtn{background:#FFFFFF;border:1px solid #DCE0E6;"
                            "border-radius:7px;color:#1F2937;font:normal bold %1px 'Inter';padding:0px 10px;"
                            "text-align:center;}"
                            "QPushButton#assignDefaultSpeedBtn:hover{border:1px solid #0F9488;color:#0F9488;"
                            "background:#F0FBFA;}"
                            "QPushButton#assignDefaultSpeedBtn:pressed{background:#D5EDEA;}")
                 .arg(px(12));
    // The knob is 12 px wide plus a 2 px border on both sides, 16 px in all, so a radius of 8 px
    // rounds it fully. The negative margin lets it stand out above and below the 5 px groove. The
    // rules with the id powerSlider outrank the general ones and turn blue into orange.
    sheet += QStringLiteral("QSlider::groove:horizontal{height:5px;border-radius:3px;background:#DDE3EA;}"
                            "QSlider::sub-page:horizontal{height:5px;border-radius:3px;background:#1A73E8;}"
                            "QSlider::handle:horizontal{background:#1A73E8;border:2px solid #FFFFFF;"
                            "width:12px;height:12px;margin:-6px 0px;border-radius:8px;}"
                            "QSlider::handle:horizontal:hover{background:#1557B0;}"
                            "QSlider#powerSlider::sub-page:horizontal{background:#E8710A;}"
                            "QSlider#powerSlider::handle:horizontal{background:#E8710A;border:2px solid #FFFFFF;}"
                            "QSlider#powerSlider::handle:horizontal:hover{background:#C75E00;}"
                            "QSlider::groove:horizontal:disabled{background:#E9ECF0;}"
                            "QSlider::sub-page:horizontal:disabled{background:#C2C8D0;}"
                            "QSlider::handle:horizontal:disabled{background:#C2C8D0;border:2px solid #FFFFFF;}");
    setStyleSheet(sheet);
}

// Gives both Connect buttons the same words and colours, whichever pane is in front, so switching
// the mode needs no new look. The flag adds glyph and padding to the network button; a false flag
// does not take away a glyph that was set before.
void MachinePage::applyConnectLook(int state, bool networkGlyph)
{
    const ConnectLook look = connectLook(state);
    const QIcon icon = Glyphs::icon(look.glyph, look.colour, scaledForDpi(this, 17));
    // The two spaces keep the words clear of the icon.
    m_connectButton->setText(QStringLiteral("  ") + tr(look.text));
    m_connectButton->setIcon(icon);
    m_connectButton->setStyleSheet(connectSheet(QStringLiteral("connectBtn"), look.colour,
                                                scaledForDpi(this, 12), QLatin1String(look.hover),
                                                QLatin1String(look.pressed), true));
    m_networkConnectButton->setText(tr(look.text));
    if (networkGlyph)
        m_networkConnectButton->setIcon(icon);
    m_networkConnectButton->setStyleSheet(connectSheet(QStringLiteral("networkConnectBtn"), look.colour,
                                                       scaledForDpi(this, 13), QLatin1String(look.hover),
                                                       QLatin1String(look.pressed), networkGlyph));
}

// Takes a new state to the banner, both buttons and the address fields. Only the banner changes
// the height above the buttons, so it alone goes through changeBannerInPlace().
void MachinePage::setConnectionState(int state, const QString &summary, const QString &detail)
{
    m_connectionState = state;
    // The lambda runs before changeBannerInPlace() returns, so capturing the arguments by
    // reference is enough.
    changeBannerInPlace([&] { m_banner->setConnectionState(state, summary, detail); });
    applyConnectLook(state, true);
    // Address and port are locked while the button reads Cancel or Disconnect, so the fields keep
    // showing the values that the attempt or the connection began with unless the program sets
    // them.
    const bool editable = state != 1 && state != 2;
    m_ipEdit->setEnabled(editable);
    m_portEdit->setEnabled(editable);
}

// True only if the last state set was 2 and the page is in one of the two network modes; a serial
// connection in state 2 gives false.
bool MachinePage::isNetworkConnectedShown() const
{
    return m_connectionState == 2 && (m_communicationMode == 1 || m_communicationMode == 2);
}

// Prefers the data stored with the entry over its visible text, which may say more than the port's
// name. Entries without data give their text, and no selection gives an empty string.
QString MachinePage::selectedPortName() const
{
    if (m_portCombo->currentIndex() < 0)
        return QString();
    const QString name = m_portCombo->currentData().toString();
    return name.isEmpty() ? m_portCombo->currentText() : name;
}

// May be empty or unfinished, because the validator lets partial input stand; callers can't take
// the result for a complete address.
QString MachinePage::networkAddress() const
{
    return m_ipEdit->text().trimmed();
}

// Always gives a port from 1 to 65535. "9000" gives 9000, while an empty field or "0" gives 8888.
// The range is checked before the cast to 16 bits, which would otherwise wrap larger numbers.
quint16 MachinePage::commandPort() const
{
    bool ok = false;
    const uint port = m_portEdit->text().toUInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : defaultCommandPort;
}

// Typing makes the port the user's own again, so a later setKnownCommandPort(0) leaves it alone.
void MachinePage::onPortEdited(const QString &text)
{
    m_typedPort = text;
    m_portFromMachine = false;
}

// A port read from the machine belongs to the address it was read at, so the typed port comes back
// as soon as the address is edited. This happens before the signal, so that receivers calling
// commandPort() already get the restored value.
void MachinePage::onAddressEdited()
{
    setKnownCommandPort(0);
    emit networkAddressEdited();
}

// Shows a port read from the machine while remembering the typed one; 0 means that none is known
// any more. With "8888" typed, a call with 9000 keeps "8888" aside and shows 9000, a further call
// with 9001 changes only the field, and a call with 0 brings "8888" back.
void MachinePage::setKnownCommandPort(quint16 port)
{
    if (port == 0) {
        // Without a port from the machine the field already holds the user's text, and m_typedPort
        // may be out of date or empty.
        if (!m_portFromMachine)
            return;
        m_portEdit->setText(m_typedPort);
        m_portEdit->setToolTip(tr("The machine's control port."));
        m_portFromMachine = false;
        return;
    }
    // Only the first port from the machine saves the text; on the next one the field holds the
    // machine's number, which must not replace what the user typed.
    if (!m_portFromMachine)
        m_typedPort = m_portEdit->text();
    m_portFromMachine = true;
    m_portEdit->setText(QString::number(port));
    m_portEdit->setToolTip(tr("The machine's control port, read from the machine."));
}

// Marks the port field red with the error as its tooltip, or clears the mark when the text is
// empty. A sheet set on the field itself wins over the page's sheet, and an empty one lets the
// page's rules apply again.
void MachinePage::setPortError(const QString &error)
{
    if (error.isEmpty()) {
        m_portEdit->setStyleSheet(QString());
        m_portEdit->setToolTip(tr("The machine's control port."));
        return;
    }
    m_portEdit->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #D93025;background:#FDF1F0;}"));
    m_portEdit->setToolTip(error);
}

// The coordinates are shown as the strings passed in, only trimmed; they are neither parsed nor
// rounded.
void MachinePage::setLastRunOrigin(const QString &x, const QString &y)
{
    m_lastRunLabel->setText(tr("Last job started at X %1, Y %2 mm").arg(x.trimmed(), y.trimmed()));
    m_lastRunLabel->show();
}

void MachinePage::clearLastRunOrigin()
{
    m_lastRunLabel->clear();
    m_lastRunLabel->hide();
}

// The plan counts only in the network modes. In a serial mode it is just remembered and takes
// effect when setCommunicationMode() switches to network.
void MachinePage::setRunPlan(const QString &plan)
{
    m_runPlan = plan;
    updateControlBarMode();
}

// Models 2 and 3 get the Send card in serial mode. The picture is chosen separately: model 2 has
// its own, and every other number, 3 included, shows the second one.
void MachinePage::setMachineModel(int model)
{
    m_machineModel = model;
    if (m_controlBar)
        m_controlBar->setSerialSendAvailable(model == 2 || model == 3);
    updateControlBarMode();
    const QString picture = model == 2 ? QStringLiteral(":/machinePanel_light/inkvaneTarnRendering.png")
                                       : QStringLiteral(":/machinePanel_light/inkvaneBrioRendering.png");
    const QPixmap pixmap(picture);
    // A picture that can't be loaded leaves the previous one in place. Otherwise it is fitted into
    // the label's size at the time of the call.
    if (!pixmap.isNull())
        m_machineImage->setPixmap(pixmap.scaled(m_machineImage->size(), Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
}

// Works out the bar's mode from the communication mode and the run plan, so each setter that
// changes one of them calls it. Outside modes 1 and 2 the plan is ignored.
void MachinePage::updateControlBarMode()
{
    if (!m_controlBar)
        return;
    if (m_communicationMode != 1 && m_communicationMode != 2) {
        m_controlBar->setMode(1);
        return;
    }
    // Letter case doesn't matter, so "modern" gives 3 as well. Any other plan, an empty one
    // included, gives 2.
    m_controlBar->setMode(m_runPlan.compare(QLatin1String("Modern"), Qt::CaseInsensitive) == 0 ? 3 : 2);
}

// Modes 1 and 2 are network modes and share one pane; any other value shows the serial pane. Only
// mode 2 loads the address from the host file and writes changes back to it.
void MachinePage::setCommunicationMode(int mode)
{
    m_communicationMode = mode;
    updateControlBarMode();
    const bool network = mode == 1 || mode == 2;
    m_panes->setCurrentIndex(network ? 1 : 0);
    // Dropped first in every mode. Otherwise a second call with mode 2 would store each change
    // twice, and addresses entered in mode 1 would go to the file too.
    if (m_hostIdLink)
        disconnect(m_hostIdLink);
    m_hostIdLink = {};
    if (mode == 2) {
        m_addressLabel->setText(tr("WiFi IP"));
        const QString stored = readHostId();
        // Set while the field is not connected to writeHostId(), so loading the address doesn't
        // write it straight back. With nothing stored, the field keeps its text.
        if (!stored.isEmpty())
            m_ipEdit->setText(stored);
        // Typed or set by the program, every address is kept.
        m_hostIdLink = connect(m_ipEdit, &QLineEdit::textChanged, this, &MachinePage::writeHostId);
    } else if (mode == 1) {
        m_addressLabel->setText(tr("IP Address"));
    }
    // Sent last, so receivers find pane, address and control bar already switched.
    emit communicationModeChanged(mode);
}

// Carries the findings over into the banner's own structure, so the banner needs no knowledge of
// PortFindings. While a search runs, the finding is marked as status only.
void MachinePage::setPortFindings(const PortFindings &findings)
{
    ConnectionBanner::Finding finding;
    finding.title = findings.title;
    finding.found = findings.details;
    finding.toTry = findings.advice;
    finding.actions = findings.actions;
    finding.links = findings.moreActions;
    finding.statusOnly = findings.searching;
    changeBannerInPlace([&] { m_banner->setFinding(finding); });
}

void MachinePage::clearPortFindings()
{
    changeBannerInPlace([this] { m_banner->clearFinding(); });
}

// Scrolls the findings into view, but only if page and box are both visible.
void MachinePage::revealPortFindings()
{
    QWidget *box = m_banner->findingBox();
    if (!isVisible() || !box->isVisible())
        return;
    // The box may have just been filled, and its position is right only after the pending layout
    // requests are done.
    settleLayout();
    m_scroll->ensureWidgetVisible(box, 0, scaledForDpi(this, 6));
}

// Mode 0 gives the serial button and every other mode the network one. changeBannerInPlace() uses
// it as the point that has to stay still.
QWidget *MachinePage::shownConnectButton() const
{
    return m_communicationMode == 0 ? static_cast<QWidget *>(m_connectButton) : m_networkConnectButton;
}

// Runs the change at once and then scrolls by as much as the Connect button moved. If the button
// was at y 200 and a taller banner pushes it to 240, the scroll bar goes up by 40 and the button
// is back at 200. The bar limits its value to its range, so near either end the button may still
// move. If page or button is hidden, there is nothing to hold and only the change is made.
void MachinePage::changeBannerInPlace(const std::function<void()> &change)
{
    QWidget *anchor = shownConnectButton();
    if (!isVisible() || !anchor->isVisible()) {
        change();
        return;
    }
    // Whatever grows above the button would push it away from the pointer
    // that just clicked it: the page scrolls by as much.
    QWidget *view = m_scroll->viewport();
    // Measured against the viewport, which stays put, and not against the host, which moves when
    // the page scrolls. It has to be taken before the change.
    const int before = anchor->mapTo(view, QPoint()).y();
    change();
    // Without this the new position and the scroll range would still be those from before the
    // change.
    settleLayout();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->value() + anchor->mapTo(view, QPoint()).y() - before);
}

// Only layout requests are delivered here, so no input or timer event can slip in between. The
// null receiver means those of all widgets in this thread, not just the page's. The passes are
// limited, so layouts that keep asking for each other can't hold the program here.
void MachinePage::settleLayout()
{
    // The banner's new height reaches the scroll area through posted layout
    // requests, one widget up at a time.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Turns the rescan icon while ports are searched. The animation is created on first use, belongs
// to the page and is reused afterwards.
void MachinePage::setScanning(bool on)
{
    if (!on) {
        if (m_spin)
            m_spin->stop();
        // The animation stops at whatever angle it has reached, so the upright icon has to be put
        // back.
        m_refreshButton->setIcon(m_rescanIcon);
        return;
    }
    if (!m_spin) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        // Repeats until stopped. One turn takes 900 ms at even speed, so after 450 ms the icon
        // stands at 180 degrees.
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { rotateRescanIcon(value.toDouble()); });
    }
    // A repeated call during a scan leaves the current turn running.
    if (m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
}

// Draws one frame of the turning icon. Each frame starts from the upright icon, because turning
// the previous frame again would blur it a little more every time.
void MachinePage::rotateRescanIcon(double degrees)
{
    const QPixmap source = m_rescanIcon.pixmap(m_refreshButton->iconSize());
    QPixmap rotated(source.size());
    // Set before painting, so that the painter works in logical units just like the centre
    // computed below.
    rotated.setDevicePixelRatio(source.devicePixelRatio());
    rotated.fill(Qt::transparent);
    QPainter painter(&rotated);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The pixmap's size is in device pixels and has to be divided by the ratio: 34 pixels at ratio
    // 2 are 17 units, with the centre at 8.5. Without the division the icon would circle around a
    // wrong point on a scaled screen.
    const QPointF centre = QRectF(QPointF(0, 0), QSizeF(source.size()) / source.devicePixelRatio()).center();
    // The painter turns about its origin, so the origin is moved to the centre for the rotation
    // and moved back before drawing.
    painter.translate(centre);
    painter.rotate(degrees);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, source);
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    m_refreshButton->setIcon(QIcon(rotated));
}

QString MachinePage::hostIdFilePath()
{
    return dataFilePath(QStringLiteral("hostID.txt"));
}

// Gives the address from the last session in mode 2, or an empty string if the file can't be
// opened; the caller then leaves the field as it is.
QString MachinePage::readHostId()
{
    QFile file(hostIdFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    // The text ends at the first null character, so whatever follows it in the file is ignored.
    // Line ends and spaces around the address go with the trimming.
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

// Replaces the whole file with the address. It is called on every change of the field in mode 2,
// so the file follows the field as it is typed.
void MachinePage::writeHostId(const QString &address)
{
    const QString trimmed = address.trimmed();
    // Emptying the field keeps the last stored address, which comes back the next time mode 2 is
    // set.
    if (trimmed.isEmpty())
        return;
    QFile file(hostIdFilePath());
    // If the file can't be opened for writing, the address just isn't kept; the page goes on
    // working with the field's text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return;
    file.write(trimmed.toUtf8());
}
