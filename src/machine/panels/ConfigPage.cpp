/*
 * Builds the machine configuration form, converts between its widgets and a ConfigProperties
 * record, and reports user actions as signals. setProperties fills the widgets and
 * currentProperties reads them back when Apply is pressed. The selected model decides which
 * communication modes and rows are offered: model changes pass through applyModelRestrictions into
 * applyCommunicationMode, which updates the enabled state and announces a changed mode. The mode
 * chosen on a networked model is remembered, so a visit to a USB-only model doesn't lose it.
 * Setters called from outside avoid the signals meant for user clicks.
 */
#include "machine/panels/ConfigPage.h"

#include "app/DialogTheme.h"
#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "document/PlotProperties.h"
#include "machine/MachineModels.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Values this large stand for "not set" in the profile.
constexpr double kConfigUnsetFrom = 1000000.0;

// Offered values only: the boxes are editable, so a profile may hold other numbers.
const QStringList machineSpeedChoices{QStringLiteral("100"), QStringLiteral("300"), QStringLiteral("500")};
const QStringList machinePowerChoices{QStringLiteral("100"), QStringLiteral("130")};
const QStringList processSpeedChoices{QStringLiteral("30"),  QStringLiteral("50"),  QStringLiteral("100"),
                                      QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300"),
                                      QStringLiteral("400"), QStringLiteral("500")};

// Makes a number box that is never placed in a layout. It carries a profile value from
// setProperties to currentProperties, so the value survives an Apply although the user doesn't see
// it. The parent owns the box, and the box owns its validator.
QComboBox *makeHiddenCombo(QWidget *parent, const QStringList &items, int current)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    auto *validator = new QDoubleValidator(0, 100000, 2, combo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    combo->setValidator(validator);
    combo->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    combo->hide();
    return combo;
}

// Gives the text for a number box: 100.0 becomes "100", 12.5 becomes "12.5", and 1000000 or more
// becomes an empty text. Six significant digits are kept.
QString configDefaultText(double value)
{
    return value >= kConfigUnsetFrom ? QString() : QString::number(value, 'g', 6);
}

} // namespace

// The order is fixed: the layout and style need the widgets, and signals are connected after the
// widgets have their first values, so that filling them runs no handler. The last call then brings
// rows and buttons in line with the starting model.
ConfigPage::ConfigPage(QWidget *parent)
    : QDialog(parent)
{
    // Registration lets the record travel in queued signal connections.
    qRegisterMetaType<ConfigProperties>();
    createMembers();
    buildLayout();
    applyStyle();
    connectSignals();
    applyModelRestrictions();
}

// Turns a design size into pixels for this dialog's screen scaling; sizes in the layout and the
// style sheet pass through it.
int ConfigPage::s(int px) const
{
    return scaledForDpi(this, px);
}

void ConfigPage::createMembers()
{
    m_modelCombo = new QComboBox(this);
    m_modelCombo->setObjectName(QStringLiteral("machineModelCombo"));
    m_modelCombo->addItems(machineModelNames());
    // Starts on the model with id 1, the same id selectedMachineModel falls back to. The id must
    // be turned into a list position first, as the box knows only positions.
    m_modelCombo->setCurrentIndex(machineModelIds().indexOf(1));

    m_machineSpeedCombo = makeHiddenCombo(this, machineSpeedChoices, 0);
    m_machineSpeedCombo->setObjectName(QStringLiteral("machineSpeedCombo"));
    m_machinePowerCombo = makeHiddenCombo(this, machinePowerChoices, 0);
    m_machinePowerCombo->setObjectName(QStringLiteral("machinePowerCombo"));
    // Index 2 is "100" in the process speed list.
    m_engravingSpeedCombo = makeHiddenCombo(this, processSpeedChoices, 2);
    m_engravingSpeedCombo->setObjectName(QStringLiteral("engravingSpeedCombo"));
    m_cuttingSpeedCombo = makeHiddenCombo(this, processSpeedChoices, 2);
    m_cuttingSpeedCombo->setObjectName(QStringLiteral("cuttingSpeedCombo"));
    for (QComboBox *combo : {m_modelCombo, m_machineSpeedCombo, m_machinePowerCombo, m_engravingSpeedCombo,
                             m_cuttingSpeedCombo}) {
        combo->setFixedHeight(s(36));
        combo->setCursor(Qt::PointingHandCursor);
    }

    m_reverseOffsetEdit = new QLineEdit(this);
    m_reverseOffsetEdit->setObjectName(QStringLiteral("reverseOffsetEdit"));
    m_reverseOffsetEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Limits typing to -100 to 100 with two decimals, in the dot notation currentProperties
    // parses. Text set from code isn't checked by it.
    auto *offsetValidator = new QDoubleValidator(-100, 100, 2, m_reverseOffsetEdit);
    offsetValidator->setNotation(QDoubleValidator::StandardNotation);
    offsetValidator->setLocale(QLocale::c());
    m_reverseOffsetEdit->setValidator(offsetValidator);
    m_reverseOffsetEdit->setFixedHeight(s(36));

    m_jogSwitch = new ToggleSwitch(this);
    m_jogSwitch->setObjectName(QStringLiteral("jogSpeedModesSwitch"));
    m_jogSwitch->setAccessibleName(tr("Jog speed modes"));

    m_usbButton = new QPushButton(tr("USB/UART"), this);
    m_ethernetButton = new QPushButton(tr("Ethernet"), this);
    m_wifiButton = new QPushButton(tr("Wi-Fi"), this);
    // The button ids are the mode numbers used throughout: 0 for USB/UART, 1 for Ethernet, 2 for
    // Wi-Fi. ConfigController compares against the same numbers, so they must change together.
    m_communicationGroup = new QButtonGroup(this);
    m_communicationGroup->setExclusive(true);
    m_communicationGroup->addButton(m_usbButton, 0);
    m_communicationGroup->addButton(m_ethernetButton, 1);
    m_communicationGroup->addButton(m_wifiButton, 2);

    m_ethernetLabel = makeFieldLabel(tr("Ethernet IP"));
    m_ethernetEdit = new QLineEdit(this);
    m_ethernetEdit->setObjectName(QStringLiteral("ethernetIPEdit"));
    m_ethernetEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ethernetEdit->setPlaceholderText(tr("e.g. 192.168.1.100"));
    // Matches one number from 0 to 255: 250 to 255, then 200 to 249, then up to 199 with leading
    // zeros allowed. So "255" passes and "256" doesn't. The full pattern asks for three of these
    // with a dot and a fourth without.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4]\\d|[01]?\\d\\d?)");
    m_ethernetEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(%1\\.){3}%1$").arg(octet)), m_ethernetEdit));
    m_ethernetEdit->setFixedHeight(s(36));

    m_testButton = new QPushButton(tr("Test"), this);
    m_testButton->setObjectName(QStringLiteral("testConnectionBtn"));
    m_testButton->setToolTip(tr("Check that the machine answers at this address"));
    m_testButton->setFixedSize(s(72), s(36));
    m_testButton->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
    // then start a test instead of Apply.
    m_testButton->setAutoDefault(false);

    // Every hotspot machine answers at one address, so a replaced controller
    // would otherwise be refused for good.
    m_forgetKeyButton = new QPushButton(tr("Forget trusted key"), this);
    m_forgetKeyButton->setObjectName(QStringLiteral("forgetHostKeyBtn"));
    m_forgetKeyButton->setToolTip(tr("Trust the key the machine presents at the next connection"));
    m_forgetKeyButton->setFixedHeight(s(36));
    m_forgetKeyButton->setCursor(Qt::PointingHandCursor);
    m_forgetKeyButton->setAutoDefault(false);
    // Stays off until setForgetHostKeyAvailable reports a stored key and a network mode is shown.
    m_forgetKeyButton->setEnabled(false);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("networkStatus"));
    // The link test quotes socket errors and the controller's replies.
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    // Hidden while there is nothing to report; setNetworkStatus shows it along with its text.
    m_statusLine->hide();

    m_runPlanLabel = makeFieldLabel(tr("Network Run Plan"));
    m_classicButton = new QPushButton(tr("Classic"), this);
    m_classicButton->setToolTip(tr("Stream the job as v5.16 does"));
    m_modernButton = new QPushButton(tr("Modern"), this);
    m_modernButton->setToolTip(tr("Upload the job, then start it"));
    // Only one plan can be checked, so currentProperties needs to look at the Modern button alone.
    m_runPlanGroup = new QButtonGroup(this);
    m_runPlanGroup->setExclusive(true);
    m_runPlanGroup->addButton(m_classicButton, 0);
    m_runPlanGroup->addButton(m_modernButton, 1);

    for (QPushButton *button : {m_usbButton, m_ethernetButton, m_wifiButton, m_classicButton, m_modernButton}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFixedHeight(s(30));
    }
    // Gives the group a choice before a profile is loaded. It matches the fallback in
    // setProperties.
    m_classicButton->setChecked(true);

    m_applyButton = new QPushButton(tr("Apply"), this);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setAutoDefault(false);
}

// Makes a row label of fixed width, so that the fields of both cards start at the same horizontal
// position.
QLabel *ConfigPage::makeFieldLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("configFieldLabel"));
    label->setFixedWidth(s(150));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Wraps a row's widgets in one container, so that applyModelRestrictions can hide them together.
// Callers cast its layout to QHBoxLayout to add stretches, so that type must stay.
QWidget *ConfigPage::makeRow(int spacing)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("configRadioRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

// Frames a group of rows. The grid must not have a parent yet: adding it to the card's layout
// hands it over, and its widgets become children of the card.
QWidget *ConfigPage::makeCard(const QString &title, QLayout *grid)
{
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("configCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(s(20), s(18), s(20), s(18));
    layout->setSpacing(s(16));
    if (!title.isEmpty()) {
        auto *titleLabel = new QLabel(title, card);
        titleLabel->setObjectName(QStringLiteral("configCardTitle"));
        layout->addWidget(titleLabel);
    }
    layout->addLayout(grid);
    // Takes up spare height, so that rows stay together at the top when the card is taller than
    // they need.
    layout->addStretch(1);
    return card;
}

// Without a label, column 0 stays empty and the field still goes to column 1. The status line uses
// this to sit right under the address field.
void ConfigPage::addRow(QGridLayout *grid, int row, QLabel *label, QWidget *field)
{
    if (label)
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(field, row, 1);
}

void ConfigPage::buildLayout()
{
    setObjectName(QStringLiteral("configPage"));
    setWindowTitle(tr("Machine Configuration"));
    setAttribute(Qt::WA_StyledBackground);
    setModal(true);
    setMinimumWidth(s(580));

    const auto makeGrid = [this] {
        auto *grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(s(16));
        grid->setVerticalSpacing(s(16));
        // Column 1 takes the spare width, so the fields grow and the labels don't.
        grid->setColumnStretch(1, 1);
        return grid;
    };

    // An empty field shows the default in force, for instance "Default (0.10)" if
    // defaultReverseOffset returned 0.1.
    m_reverseOffsetEdit->setPlaceholderText(tr("Default (%1)").arg(QString::number(defaultReverseOffset(), 'f', 2)));
    m_reverseOffsetEdit->setToolTip(tr("Engraving reverse offset (mm), the bidirectional scan alignment. It becomes "
                                       "the default Reverse Offset in Settings. Leave it empty or 0 to use the "
                                       "default."));

    QGridLayout *machineGrid = makeGrid();
    addRow(machineGrid, 0, makeFieldLabel(tr("Machine Model")), m_modelCombo);
    addRow(machineGrid, 1, makeFieldLabel(tr("Reverse Offset (mm)")), m_reverseOffsetEdit);
    QWidget *jogRow = makeRow(0);
    jogRow->layout()->addWidget(m_jogSwitch);
    // The cast is needed because QLayout itself has no addStretch. The stretch keeps the switch at
    // the left at its own width.
    static_cast<QHBoxLayout *>(jogRow->layout())->addStretch();
    addRow(machineGrid, 2, makeFieldLabel(tr("Jog Speed Modes")), jogRow);

    QGridLayout *communicationGrid = makeGrid();
    QWidget *modeRow = makeRow(0);
    QWidget *modeTrack = DialogTheme::styleSegmentedButtons({m_usbButton, m_ethernetButton, m_wifiButton}, modeRow);
    modeTrack->setFixedHeight(s(36));
    modeRow->layout()->addWidget(modeTrack);
    static_cast<QHBoxLayout *>(modeRow->layout())->addStretch();
    addRow(communicationGrid, 0, makeFieldLabel(tr("Communication")), modeRow);

    QWidget *ethernetRow = makeRow(s(10));
    // The stretch factor of 1 gives the address field the width left over by the two buttons.
    static_cast<QHBoxLayout *>(ethernetRow->layout())->addWidget(m_ethernetEdit, 1);
    ethernetRow->layout()->addWidget(m_testButton);
    ethernetRow->layout()->addWidget(m_forgetKeyButton);
    addRow(communicationGrid, 1, m_ethernetLabel, ethernetRow);
    addRow(communicationGrid, 2, nullptr, m_statusLine);

    QWidget *runPlanRow = makeRow(0);
    QWidget *planTrack = DialogTheme::styleSegmentedButtons({m_classicButton, m_modernButton}, runPlanRow);
    planTrack->setFixedHeight(s(36));
    runPlanRow->layout()->addWidget(planTrack);
    static_cast<QHBoxLayout *>(runPlanRow->layout())->addStretch();
    addRow(communicationGrid, 3, m_runPlanLabel, runPlanRow);

    m_dashboardLabel = makeFieldLabel(tr("Dashboard Version"));
    m_dashboardCombo = new QComboBox(this);
    m_dashboardCombo->setObjectName(QStringLiteral("dashboardVersionCombo"));
    m_dashboardCombo->setEditable(true);
    // A typed version is used as the current text but not added to the list of choices.
    m_dashboardCombo->setInsertPolicy(QComboBox::NoInsert);
    // The entries come from dashboardVersionLabel, which setDashboardVersion also uses, so a
    // version set from code reads the same as its entry in the list.
    m_dashboardCombo->addItems({dashboardVersionLabel(QString()), dashboardVersionLabel(QStringLiteral("new")),
                                dashboardVersionLabel(QStringLiteral("old"))});
    m_dashboardCombo->setToolTip(tr("Found when the machine connects - or choose or type it. An old Dashboard "
                                    "offers Frame, Run and Send only; a new one also takes jog, Z, speed and "
                                    "laser power."));
    m_dashboardCombo->setFixedHeight(s(36));
    m_dashboardCombo->setCursor(Qt::PointingHandCursor);
    setDashboardVersion(QString());
    addRow(communicationGrid, 4, m_dashboardLabel, m_dashboardCombo);

    setJogSpeedModesAvailable(false);
    // Lists what applyModelRestrictions shows or hides with the model. A new network row must be
    // added here too, or it stays visible for USB-only models. The Ethernet and Wi-Fi buttons are
    // handled separately because they share a row with USB/UART.
    m_networkRows = {m_ethernetLabel, ethernetRow, m_statusLine, m_runPlanLabel, runPlanRow, m_dashboardLabel,
                     m_dashboardCombo};

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s(22), s(22), s(22), s(22));
    layout->setSpacing(s(16));
    layout->addWidget(makeCard(tr("Machine"), machineGrid));
    QWidget *communicationCard = makeCard(tr("Communication"), communicationGrid);
    // Keeps this card from growing past its preferred height, so that hidden network rows don't
    // leave a tall empty card.
    communicationCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(communicationCard);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(s(12));
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_applyButton);
    layout->addLayout(buttons);

    DialogTheme::styleDialogButton(m_applyButton, true);
    DialogTheme::styleDialogButton(m_cancelButton, false);
    // Makes Enter press Apply; the other buttons have auto-default switched off so they don't take
    // this over on focus.
    m_applyButton->setDefault(true);
    m_cancelButton->setAutoDefault(false);
}

// Appends this dialog's rules to the shared sheet. They come last because, between rules of equal
// weight, the later one wins. Each arg call fills the lowest numbered marker still open, so the
// calls must stay in marker order.
void ConfigPage::applyStyle()
{
    const QString font = QStringLiteral("'Inter'");
    // The arrow is made as an image file at the scaled size, since a style sheet takes images by
    // url.
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), s(11));
    QString sheet = DialogTheme::dialogStyleSheet();
    sheet += QStringLiteral("QDialog#configPage{background:#F7F8FA;}"
                            "QPushButton#segmentBtn{min-width:70px;}"
                            "QWidget#configCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:12px;}"
                            "QWidget#configRadioRow{background:transparent;border:none;}");
    sheet += QStringLiteral("QLabel#configCardTitle{color:#1F2937;background:transparent;border:none;"
                            "font-weight:bold;font-size:%1px;font-family:%2;}")
                 .arg(s(13))
                 .arg(font);
    sheet += QStringLiteral("QLabel#configFieldLabel{color:#1F2937;background:transparent;border:none;"
                            "font-weight:normal;font-size:%1px;font-family:%2;}"
                            "QLabel#configFieldLabel:disabled{color:#9AA3AF;}")
                 .arg(s(12))
                 .arg(font);
    sheet += QStringLiteral("QComboBox,QLineEdit{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:7px;"
                            "color:#1F2937;font-size:%1px;font-family:%2;padding:0px %3px;}"
                            "QComboBox:hover,QLineEdit:hover,QComboBox:focus,QLineEdit:focus{border-color:#1A73E8;}"
                            "QComboBox:disabled,QLineEdit:disabled{color:#9AA3AF;background:#F7F8FA;}")
                 .arg(s(12))
                 .arg(font)
                 .arg(s(8));
    // The third marker appears twice, so a single value sets both width and height of the arrow.
    sheet += QStringLiteral("QComboBox::drop-down{border:none;width:%1px;subcontrol-origin:padding;"
                            "subcontrol-position:center right;}"
                            "QComboBox::down-arrow{image:url(\"%2\");width:%3px;height:%3px;}")
                 .arg(s(20))
                 .arg(arrow)
                 .arg(s(11));
    sheet += QStringLiteral("QComboBox QAbstractItemView{background:#FFFFFF;border:1px solid #E4E7EC;"
                            "selection-background-color:#E3EEFD;selection-color:#1A73E8;outline:none;padding:2px;}");
    sheet += QStringLiteral("QPushButton#testConnectionBtn,QPushButton#forgetHostKeyBtn{background:#FFFFFF;"
                            "border:1px solid #DCE0E6;border-radius:7px;color:#1F2937;font-size:%1px;"
                            "font-family:%2;padding:0px %3px;}"
                            "QPushButton#testConnectionBtn:hover,QPushButton#forgetHostKeyBtn:hover{"
                            "border-color:#1A73E8;color:#1A73E8;}"
                            "QPushButton#testConnectionBtn:disabled,QPushButton#forgetHostKeyBtn:disabled{"
                            "color:#9AA3AF;background:#F7F8FA;}")
                 .arg(s(12))
                 .arg(font)
                 .arg(s(10));
    setStyleSheet(sheet);
}

void ConfigPage::connectSignals()
{
    // Uses clicked, which setChecked doesn't emit, so restoring the switch from code sends no
    // request to the machine.
    connect(m_jogSwitch, &QAbstractButton::clicked, this, [this](bool checked) { emit jogSpeedModesToggled(checked); });
    connect(m_modelCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConfigPage::onModelIndexChanged);
    // This also fires for user clicks only, so the setChecked call in applyCommunicationMode
    // doesn't lead back here.
    connect(m_communicationGroup, QOverload<int>::of(&QButtonGroup::buttonClicked), this,
            &ConfigPage::onCommunicationClicked);
    connect(m_testButton, &QPushButton::clicked, this, [this] { emit testConnectionRequested(ethernetAddress()); });
    connect(m_forgetKeyButton, &QPushButton::clicked, this, &ConfigPage::forgetHostKeyRequested);
    // Typing a new address removes the old test result, which belonged to another address.
    // textEdited isn't emitted by setText, so loading a profile doesn't pass through here.
    connect(m_ethernetEdit, &QLineEdit::textEdited, this, [this] { setNetworkStatus(0, QString()); });
    // The record is emitted before the dialog closes, so directly connected receivers run while it
    // is still open and can show a warning over it.
    connect(m_applyButton, &QPushButton::clicked, this, [this] {
        emit configApplied(currentProperties());
        accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the models with ids 2 and 3 offer Ethernet and Wi-Fi; all others are held to mode 0.
bool ConfigPage::isNetworkedModel() const
{
    const int model = selectedMachineModel();
    return model == 2 || model == 3;
}

int ConfigPage::selectedMachineModel() const
{
    // Relies on machineModelNames and machineModelIds having the same order, as the box was filled
    // from the names. With no selection the index is -1 and the result is 1.
    const QList<int> ids = machineModelIds();
    const int index = m_modelCombo->currentIndex();
    return index >= 0 && index < ids.size() ? ids.at(index) : 1;
}

void ConfigPage::applyModelRestrictions()
{
    const bool networked = isNetworkedModel();
    m_ethernetButton->setVisible(networked);
    m_wifiButton->setVisible(networked);
    for (QWidget *row : qAsConst(m_networkRows)) {
        // The status line may be hidden here but never shown: it appears only when there is a
        // text, and showing it with the row group would leave an empty line.
        if (row == m_statusLine) {
            if (!networked)
                row->hide();
            continue;
        }
        row->setVisible(networked);
    }
    // Picking Ethernet on model 2 remembers 1; changing to model 1 shows mode 0 without touching
    // that, and going back to model 2 brings Ethernet up again.
    applyCommunicationMode(networked && m_modeRemembered ? m_rememberedMode : 0);
}

// The single place where a mode takes effect. A number outside 0 to 2 means the remembered mode,
// or 0 if there is none. On a networked model the result is remembered; on any other it is forced
// to 0 and the memory is left alone.
void ConfigPage::applyCommunicationMode(int mode)
{
    if (mode > 2 || mode < 0)
        mode = m_modeRemembered ? m_rememberedMode : 0;
    if (isNetworkedModel()) {
        m_rememberedMode = mode;
        m_modeRemembered = true;
    } else {
        mode = 0;
    }

    // Compared with the mode last shown, after the corrections above, so that a repeated click or
    // a reload of the same mode emits nothing.
    const bool changed = mode != m_shownMode;
    m_shownMode = mode;
    if (QAbstractButton *button = m_communicationGroup->button(mode))
        button->setChecked(true);

    // The address field and its test belong to Ethernet alone, while the run plan applies to
    // Ethernet and Wi-Fi. The key button also needs a stored key, whose state m_forgetAvailable
    // holds between mode changes.
    const bool ethernet = mode == 1;
    const bool network = mode == 1 || mode == 2;
    m_ethernetLabel->setEnabled(ethernet);
    m_ethernetEdit->setEnabled(ethernet);
    m_testButton->setEnabled(ethernet);
    m_runPlanLabel->setEnabled(network);
    m_classicButton->setEnabled(network);
    m_modernButton->setEnabled(network);
    m_forgetKeyButton->setEnabled(network && m_forgetAvailable);

    // Rows may have appeared or disappeared.
    if (isVisible())
        QTimer::singleShot(0, this, [this] { adjustSize(); });
    // Emitted last, when buttons and fields already show the new mode, because receivers read back
    // from the dialog, as ConfigController does with ethernetAddress.
    if (changed)
        emit communicationModeApplied(mode);
}

void ConfigPage::onModelIndexChanged(int index)
{
    // Runs even while a profile loads, since rows must follow the model. Only the model signal
    // below is held back then, because that change isn't the user's.
    applyModelRestrictions();
    if (!m_loading && index >= 0 && index < machineModelIds().size())
        emit machineModelChanged(machineModelIds().at(index));
}

void ConfigPage::onCommunicationClicked(int id)
{
    if (isNetworkedModel() && id >= 0 && id <= 2) {
        m_rememberedMode = id;
        m_modeRemembered = true;
    }
    applyCommunicationMode(id);
}

// Shows a profile. Numbers that stand for "not set" leave their fields empty, and a record without
// a model keeps the present selection. m_loading silences machineModelChanged meanwhile, but a
// changed communication mode is still announced.
void ConfigPage::setProperties(const ConfigProperties &props)
{
    m_loading = true;
    if (!props.model.isEmpty())
        m_modelCombo->setCurrentIndex(machineModelIds().indexOf(machineModelId(props.model)));
    setComboNumberText(m_machineSpeedCombo, configDefaultText(props.machineSpeed));
    setComboNumberText(m_machinePowerCombo, configDefaultText(props.machinePower));
    setComboNumberText(m_engravingSpeedCombo, configDefaultText(props.engravingSpeed));
    setComboNumberText(m_cuttingSpeedCombo, configDefaultText(props.cuttingSpeed));
    m_reverseOffsetEdit->setText(props.reverseOffset >= kConfigUnsetFrom
                                     ? QString()
                                     : QString::number(props.reverseOffset, 'f', 2));
    m_ethernetEdit->setText(props.ethernetIp);
    // Must come after the model is selected: that change runs applyCommunicationMode with the old
    // remembered mode, which would overwrite the one from the profile.
    m_rememberedMode = connectionTypeFromName(props.communication);
    m_modeRemembered = true;
    // Upper and lower case don't matter, and any text other than "Modern" selects Classic.
    if (props.runPlan.compare(QLatin1String("Modern"), Qt::CaseInsensitive) == 0)
        m_modernButton->setChecked(true);
    else
        m_classicButton->setChecked(true);
    setDashboardVersion(props.dashboardVersion);
    // A result from an earlier test doesn't belong to the address just loaded.
    setNetworkStatus(0, QString());
    m_loading = false;
    // Needed even though the model box has its own handler: if the profile names the model already
    // selected, the box emits no change and the profile's mode would not be shown.
    applyModelRestrictions();
}

void ConfigPage::setJogSpeedModesChecked(bool on)
{
    // Blocks the switch's signals, so showing a stored state isn't taken for a request from the
    // user.
    const QSignalBlocker blocker(m_jogSwitch);
    m_jogSwitch->setChecked(on);
}

void ConfigPage::setJogSpeedModesAvailable(bool on)
{
    // Only the ability to click changes; the checked state stays and goes on showing the last
    // stored setting while no machine is connected.
    m_jogSwitch->setEnabled(on);
    m_jogSwitch->setToolTip(on ? tr("Switch on to send 'J' to the machine: its board then offers the jog speed "
                                    "modes with a single click. Switching it off sends 'D'. Nothing is sent when "
                                    "Inkvane opens or connects; only when you change this switch.")
                               : tr("Connect to the machine over USB/UART to use this. It shows the last state you "
                                    "set."));
}

void ConfigPage::setDashboardVersion(const QString &version)
{
    setComboText(m_dashboardCombo, dashboardVersionLabel(version));
}

void ConfigPage::setNetworkStatus(int kind, const QString &text)
{
    // Kind 0 with a text is still shown, in the neutral grey below; only an empty one removes the
    // line.
    if (kind == 0 && text.isEmpty()) {
        m_statusLine->hide();
        m_statusLine->clear();
        return;
    }
    QString colour = QStringLiteral("#3C4450");
    // Blue stands for kind 1, green for 2 and red for 3. ConfigController passes the link state's
    // number as the kind, so the order of those states decides the colour.
    if (kind == 1)
        colour = QStringLiteral("#1A73E8");
    else if (kind == 2)
        colour = QStringLiteral("#1E8E3E");
    else if (kind == 3)
        colour = QStringLiteral("#D93025");
    // Set on the label itself because the colour changes with each message; the dialog's own sheet
    // then needn't be rebuilt.
    m_statusLine->setStyleSheet(
        QStringLiteral("QLabel#networkStatus{color:%1;background:transparent;border:0px;font:normal normal %2px '%3';}")
            .arg(colour)
            .arg(s(11))
            .arg(QStringLiteral("Inter")));
    m_statusLine->setText(text);
    m_statusLine->show();
}

void ConfigPage::setForgetHostKeyAvailable(bool on)
{
    // Kept as well as applied, because applyCommunicationMode must work out the button's state
    // again when the mode changes without a new report about the key.
    m_forgetAvailable = on;
    m_forgetKeyButton->setEnabled(on && (m_shownMode == 1 || m_shownMode == 2));
}

QString ConfigPage::ethernetAddress() const
{
    return m_ethernetEdit->text().trimmed();
}

// Reads the buttons rather than m_shownMode. With neither network button checked the answer is 0,
// USB/UART.
int ConfigPage::communicationMode() const
{
    if (m_wifiButton->isChecked())
        return 2;
    if (m_ethernetButton->isChecked())
        return 1;
    return 0;
}

// Collects the form into a new record, the reverse of setProperties. Texts are parsed with the dot
// as decimal sign, whatever the system's language.
ConfigProperties ConfigPage::currentProperties() const
{
    ConfigProperties props;
    props.model = m_modelCombo->currentText();
    // A text that is no number yet (a lone "-" while typing) reads as 0.
    props.machineSpeed = m_machineSpeedCombo->currentText().toDouble();
    props.machinePower = m_machinePowerCombo->currentText().toDouble();
    props.engravingSpeed = m_engravingSpeedCombo->currentText().toDouble();
    props.cuttingSpeed = m_cuttingSpeedCombo->currentText().toDouble();
    const QString offset = m_reverseOffsetEdit->text().trimmed();
    // An empty field leaves the offset at the value a new record starts with. Otherwise it is
    // rounded to hundredths, with halves going up: 0.125 gives 12.5, then 13, then 0.13, while
    // -0.125 gives -0.12.
    if (!offset.isEmpty())
        props.reverseOffset = std::floor(offset.toDouble() * 100.0 + 0.5) / 100.0;
    props.ethernetIp = ethernetAddress();
    // Stored by name; setProperties turns the name back into a mode number with
    // connectionTypeFromName.
    props.communication = connectionTypeName(communicationMode());
    props.runPlan = m_modernButton->isChecked() ? QStringLiteral("Modern") : QStringLiteral("Classic");
    // The box shows labels and also takes typed text, so the text is brought into the stored form
    // before it goes into the record.
    props.dashboardVersion = normaliseDashboardVersion(m_dashboardCombo->currentText());
    return props;
}
