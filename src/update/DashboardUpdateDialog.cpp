/*
 * Builds the update window and maps one state value to what it shows. Clicks on the action buttons
 * leave as signals, and the answer comes back through the public slots, above all setUiState,
 * which resets buttons and rows, applies what the state needs and refreshes choices, step labels
 * and version line from the shared fields. The model, version and screen buttons are reduced to
 * two numbers, m_modelChoice and m_screenChoice. buildUi must run before a state is set, since its
 * widgets are used without a null test.
 */
#include "update/DashboardUpdateDialog.h"

#include "app/DialogTheme.h"
#include "app/DpiScaling.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *dashboardRowTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setMinimumWidth(scaledForDpi(parent, 96));
    return label;
}

// autoDefault is off so that a choice button with the focus does not become the dialog's default
// button and take Enter.
QPushButton *dashboardChoiceButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QHBoxLayout *dashboardRowLayout(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

DashboardUpdateDialog::DashboardUpdateDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dashboardUpdateDialog"));
    setWindowTitle(tr("Update Dashboard"));
    setModal(false);
    // setUiState works on the widgets made here, and applyStyle follows once the object names and
    // dynamic properties its selectors look for are set.
    buildUi();
    applyStyle();
    setUiState(Idle);
}

void DashboardUpdateDialog::buildUi()
{
    const auto s = [this](int px) { return scaledForDpi(this, px); };
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(s(22), s(20), s(22), s(18));
    outer->setSpacing(s(14));
    // The window follows its layout's size hint, so it shrinks and grows as rows are hidden and
    // shown, and the user can't resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto *steps = dashboardRowLayout(s(8));
    const QStringList stepTexts{tr("1  Download"), tr("2  Check IP"), tr("3  Upgrade")};
    for (int i = 0; i < 3; ++i) {
        m_stepLabels[i] = new QLabel(stepTexts.at(i), this);
        m_stepLabels[i]->setObjectName(QStringLiteral("stepLabel"));
        m_stepLabels[i]->setAlignment(Qt::AlignCenter);
        m_stepLabels[i]->setFixedHeight(s(32));
        steps->addWidget(m_stepLabels[i], 1);
    }
    outer->addLayout(steps);

    auto *hint = new QLabel(tr("Updates the touch-screen dashboard on the Raspberry Pi, with its firmware bundle. "
                               "The Pi must be on the same network as this PC. For a Pi 5, choose the version of "
                               "the dashboard it runs now."),
                            this);
    hint->setObjectName(QStringLiteral("hintLabel"));
    hint->setWordWrap(true);
    outer->addWidget(hint);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("updateCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(s(18), s(16), s(18), s(16));
    cardLayout->setSpacing(s(14));

    m_pi4Button = dashboardChoiceButton(tr("Pi 4"), QStringLiteral("pi4Button"), card);
    m_pi5Button = dashboardChoiceButton(tr("Pi 5"), QStringLiteral("pi5Button"), card);
    m_modelGroup = new QButtonGroup(this);
    m_modelGroup->addButton(m_pi4Button, 0);
    m_modelGroup->addButton(m_pi5Button, 1);
    auto *modelRow = dashboardRowLayout(s(16));
    modelRow->addWidget(dashboardRowTitle(tr("Pi model"), card));
    modelRow->addWidget(DialogTheme::styleSegmentedButtons({m_pi4Button, m_pi5Button}, card));
    modelRow->addStretch();
    cardLayout->addLayout(modelRow);

    m_versionRow = new QWidget(card);
    m_belowButton = dashboardChoiceButton(tr("Below 3.0"), QStringLiteral("belowV3Button"), m_versionRow);
    m_belowButton->setToolTip(tr("Older Pi 5 dashboard (build-Dashboard-Desktop folder)"));
    m_v3Button = dashboardChoiceButton(tr("3.0 and above"), QStringLiteral("v3Button"), m_versionRow);
    m_v3Button->setToolTip(tr("Dashboard 3.0 or later (installed in /home/pi/Dashboard, runs as a service)"));
    // The xwide property, like wide on the screen buttons below, is matched by a selector in
    // applyStyle that sets a minimum width.
    for (QPushButton *button : {m_belowButton, m_v3Button})
        button->setProperty("xwide", true);
    m_versionGroup = new QButtonGroup(this);
    m_versionGroup->addButton(m_belowButton, 0);
    m_versionGroup->addButton(m_v3Button, 1);
    auto *versionRow = dashboardRowLayout(s(16));
    m_versionRow->setLayout(versionRow);
    versionRow->addWidget(dashboardRowTitle(tr("Version"), m_versionRow));
    versionRow->addWidget(DialogTheme::styleSegmentedButtons({m_belowButton, m_v3Button}, m_versionRow));
    versionRow->addStretch();
    cardLayout->addWidget(m_versionRow);

    m_versionLine = new QWidget(card);
    auto *versionLine = dashboardRowLayout(s(16));
    m_versionLine->setLayout(versionLine);
    // The empty title takes the same minimum width as the others, so the version text lines up
    // with the controls above it.
    versionLine->addWidget(dashboardRowTitle(QString(), m_versionLine));
    m_versionValue = new QLabel(m_versionLine);
    m_versionValue->setObjectName(QStringLiteral("versionValue"));
    // Versions and status lines come from the controller, the download
    // server and curl: a tag in them stays text.
    m_versionValue->setTextFormat(Qt::PlainText);
    versionLine->addWidget(m_versionValue, 1);
    cardLayout->addWidget(m_versionLine);

    m_screen1024Button = dashboardChoiceButton(tr("1024x600"), QStringLiteral("screen1024Button"), card);
    m_screen800Button = dashboardChoiceButton(tr("800x480"), QStringLiteral("screen800Button"), card);
    for (QPushButton *button : {m_screen1024Button, m_screen800Button})
        button->setProperty("wide", true);
    m_screenGroup = new QButtonGroup(this);
    // The id is stored as m_screenChoice and sent with resolutionChanged, so the two numbers carry
    // meaning outside this group.
    m_screenGroup->addButton(m_screen1024Button, 0);
    m_screenGroup->addButton(m_screen800Button, 1);
    auto *screenRow = dashboardRowLayout(s(16));
    screenRow->addWidget(dashboardRowTitle(tr("Screen"), card));
    screenRow->addWidget(DialogTheme::styleSegmentedButtons({m_screen1024Button, m_screen800Button}, card));
    screenRow->addStretch();
    cardLayout->addLayout(screenRow);

    m_addressRow = new QWidget(card);
    auto *addressRow = dashboardRowLayout(s(16));
    m_addressRow->setLayout(addressRow);
    addressRow->addWidget(dashboardRowTitle(tr("Dashboard IP"), m_addressRow));
    m_addressEdit = new QLineEdit(m_addressRow);
    m_addressEdit->setObjectName(QStringLiteral("dashboardIpEdit"));
    m_addressEdit->setPlaceholderText(tr("e.g. 192.168.0.50"));
    m_addressEdit->setFixedHeight(s(36));
    addressRow->addWidget(m_addressEdit, 1);
    m_checkButton = new QPushButton(tr("Check"), m_addressRow);
    m_checkButton->setObjectName(QStringLiteral("checkIpBtn"));
    m_checkButton->setFixedSize(s(84), s(36));
    m_checkButton->setCursor(Qt::PointingHandCursor);
    m_checkButton->setAutoDefault(false);
    addressRow->addWidget(m_checkButton);
    cardLayout->addWidget(m_addressRow);

    m_progressBox = new QWidget(card);
    auto *progressLayout = new QVBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(s(6));
    auto *progressRow = dashboardRowLayout(0);
    m_progressTitle = new QLabel(tr("Progress"), m_progressBox);
    m_progressTitle->setObjectName(QStringLiteral("rowTitle"));
    progressRow->addWidget(m_progressTitle);
    progressRow->addStretch();
    m_progressValue = new QLabel(QStringLiteral("0%"), m_progressBox);
    m_progressValue->setObjectName(QStringLiteral("progressValue"));
    progressRow->addWidget(m_progressValue);
    progressLayout->addLayout(progressRow);
    m_progressBar = new QProgressBar(m_progressBox);
    m_progressBar->setObjectName(QStringLiteral("dashboardProgressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(s(8));
    m_progressBar->setRange(0, 100);
    progressLayout->addWidget(m_progressBar);
    cardLayout->addWidget(m_progressBox);

    m_statusValue = new QLabel(card);
    m_statusValue->setObjectName(QStringLiteral("statusValue"));
    m_statusValue->setTextFormat(Qt::PlainText);
    m_statusValue->setWordWrap(true);
    m_statusValue->setMinimumHeight(s(40));
    m_statusValue->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cardLayout->addWidget(m_statusValue);
    outer->addWidget(card);

    auto *buttons = dashboardRowLayout(s(12));
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_downloadButton = new QPushButton(tr("Download"), this);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_upgradeButton = new QPushButton(tr("Upgrade"), this);
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    DialogTheme::styleDialogButton(m_cancelButton, false);
    DialogTheme::styleDialogButton(m_downloadButton, true);
    DialogTheme::styleDialogButton(m_upgradeButton, true);
    m_cancelButton->setAutoDefault(false);
    // Enter presses the default button. Download starts in that role, and setUiState moves it to
    // Upgrade and back.
    m_downloadButton->setAutoDefault(true);
    m_upgradeButton->setAutoDefault(false);
    m_downloadButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_downloadButton);
    buttons->addWidget(m_upgradeButton);
    outer->addLayout(buttons);

    setFixedWidth(s(560));

    // setChecked does not raise idClicked, so nothing is signalled here and these checks must
    // agree with the fields' initial 0. The newer version is preselected although Pi 4 is chosen,
    // so a first click on Pi 5 gives model choice 2.
    m_pi4Button->setChecked(true);
    m_v3Button->setChecked(true);
    m_screen1024Button->setChecked(true);

    // Signal to signal: the click is only passed on, and the window keeps its state until
    // setUiState is called.
    connect(m_downloadButton, &QPushButton::clicked, this, &DashboardUpdateDialog::startDownloadClicked);
    connect(m_checkButton, &QPushButton::clicked, this, &DashboardUpdateDialog::checkIpClicked);
    m_addressEdit->installEventFilter(this);
    connect(m_upgradeButton, &QPushButton::clicked, this, &DashboardUpdateDialog::upgradeClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &DashboardUpdateDialog::cancelClicked);
    // The id is dropped because model and version together make one choice; modelClicked reads
    // both from the buttons.
    connect(m_modelGroup, &QButtonGroup::idClicked, this,
            [this](int) { modelClicked(); });
    connect(m_versionGroup, &QButtonGroup::idClicked, this,
            [this](int) { modelClicked(); });
    connect(m_screenGroup, &QButtonGroup::idClicked, this,
            &DashboardUpdateDialog::screenClicked);
}

void DashboardUpdateDialog::applyStyle()
{
    // Appended after the theme's rules, so these win where both are equally specific. Most
    // selectors go by object name, so a widget renamed in buildUi loses its style unless the name
    // changes here too.
    const QString own = QStringLiteral(
        "QDialog#dashboardUpdateDialog { background: #F7F8FA; font-family: 'Inter'; }"
        "QPushButton[xwide=\"true\"] { min-width: 104px; }"
        "QPushButton[wide=\"true\"] { min-width: 76px; }"
        "QFrame#updateCard { background: #FFFFFF; border: 1px solid #E4E7EC; border-radius: 12px; }"
        "QFrame#updateCard QLabel { background: transparent; }"
        "QLabel#rowTitle { color: #1F2937; font-family: 'Inter'; font-weight: bold; font-size: 12px; }"
        "QLabel#hintLabel { color: #3C4450; font-family: 'Inter'; font-weight: normal; font-size: 12px; }"
        "QLabel#progressValue { color: #3C4450; font-family: 'Inter'; font-weight: bold; font-size: 12px; }"
        "QLabel#versionValue, QLabel#statusValue { color: #1F2937; font-family: 'Inter'; font-weight: normal;"
        " font-size: 13px; }"
        "QLabel#stepLabel { background: #FFFFFF; border: 1px solid #DCE0E6; border-radius: 9px; color: #9AA3AF;"
        " font-family: 'Inter'; font-weight: bold; font-size: 12px; }"
        "QLabel#stepLabel[current=\"true\"] { background: #EEF5FE; border-color: #1A73E8; color: #1A73E8; }"
        "QLabel#stepLabel[done=\"true\"] { background: #FFFFFF; border-color: #9BD3B0; color: #1E7A46; }"
        "QProgressBar#dashboardProgressBar { background: #E4E7EC; border: none; border-radius: 4px; }"
        "QProgressBar#dashboardProgressBar::chunk { background: #1A73E8; border-radius: 4px; }"
        "QPushButton#checkIpBtn { background: #FFFFFF; border: 1px solid #DCE0E6; border-radius: 7px;"
        " color: #1F2937; font-family: 'Inter'; font-weight: bold; font-size: 12px; }"
        "QPushButton#checkIpBtn:hover { border-color: #1A73E8; color: #1A73E8; }"
        "QPushButton#checkIpBtn:disabled { color: #9AA3AF; }");
    setStyleSheet(DialogTheme::dialogStyleSheet() + own);
}

// EnterIp and IpOk wait for the user and don't count. setBusy only changes the progress display
// and has no effect on this.
bool DashboardUpdateDialog::isBusy() const
{
    return m_uiState == Downloading || m_uiState == CheckingIp || m_uiState == Upgrading;
}

QString DashboardUpdateDialog::ipAddress() const
{
    return m_addressEdit->text();
}

QString DashboardUpdateDialog::statusText() const
{
    return m_statusValue->text();
}

// Reduces two button groups to one number: Pi 5 with the newer version gives 2, Pi 5 with the
// older one 1, and Pi 4 gives 0 whatever the hidden version buttons say.
void DashboardUpdateDialog::modelClicked()
{
    if (m_pi5Button->isChecked()) {
        m_modelChoice = m_v3Button->isChecked() ? 2 : 1;
        // Pi 5 allows only 1024x600. setChecked raises no idClicked, so m_screenChoice is set by
        // hand. Going back to Pi 4 leaves 1024x600 selected.
        m_screen1024Button->setChecked(true);
        m_screenChoice = 0;
    } else {
        m_modelChoice = 0;
    }
    updateChoiceEnabling();
    updateVersionLine();
    // Both signals go out on each click, even with unchanged values, so a listener also learns of
    // a screen choice forced back to 0.
    emit piModelChanged(m_modelChoice);
    emit resolutionChanged(m_screenChoice);
}

void DashboardUpdateDialog::screenClicked(int id)
{
    m_screenChoice = id;
    emit resolutionChanged(id);
}

// An empty text hides the label, so it takes no room; the next text that isn't empty shows it
// again.
void DashboardUpdateDialog::setStatus(const QString &text)
{
    m_statusValue->setText(text);
    m_statusValue->setVisible(!text.isEmpty());
}

// Ends the busy animation by restoring the range, and shows the box even if it was hidden. Values
// are clamped: 130 gives a full bar and 100%, -5 gives 0%.
void DashboardUpdateDialog::setProgress(int percent)
{
    m_progressBox->setVisible(true);
    m_progressBar->setRange(0, 100);
    const int value = std::clamp(percent, 0, 100);
    m_progressBar->setValue(value);
    m_progressValue->setText(QString::number(value) + QLatin1Char('%'));
}

void DashboardUpdateDialog::setBusy(bool on)
{
    if (on) {
        m_progressBox->setVisible(true);
        // A range of 0 to 0 makes Qt draw a moving bar without a percentage.
        m_progressBar->setRange(0, 0);
        m_progressValue->setText(QStringLiteral("..."));
    } else {
        // Only the range comes back; the label keeps its dots until setProgress writes a number.
        m_progressBar->setRange(0, 100);
    }
}

void DashboardUpdateDialog::showProgress(bool on)
{
    m_progressBox->setVisible(on);
}

void DashboardUpdateDialog::showIpRow(bool on)
{
    m_addressRow->setVisible(on);
}

// The versions are cleared first because setUiState redraws the version line from them. The model,
// version and screen choices are kept.
void DashboardUpdateDialog::resetUi()
{
    m_installedVersion.clear();
    m_availableVersion.clear();
    setUiState(Idle);
}

// Brings buttons and rows to a common base, then changes what differs for the state, so visibility
// and enabling don't depend on the state before. Transitions are not checked. What showProgress,
// showIpRow or setUpgradeVisible set lasts only until the next call.
void DashboardUpdateDialog::setUiState(DashboardUpdateDialog::UiState state)
{
    // Set first because the refreshes at the end read it.
    m_uiState = state;
    m_progressBox->setVisible(false);
    m_addressRow->setVisible(false);
    m_downloadButton->setVisible(true);
    m_downloadButton->setEnabled(true);
    m_upgradeButton->setVisible(false);
    m_upgradeButton->setEnabled(true);
    m_cancelButton->setVisible(true);
    m_cancelButton->setEnabled(true);
    m_addressEdit->setEnabled(true);
    m_checkButton->setEnabled(true);

    switch (state) {
    case Idle:
        // setProgress shows the box as a side effect, so the hiding has to come after it.
        setProgress(0);
        m_progressBox->setVisible(false);
        m_progressTitle->setText(tr("Download"));
        setStatus(QString());
        break;
    case Downloading:
        m_progressTitle->setText(tr("Download"));
        m_progressBox->setVisible(true);
        m_downloadButton->setEnabled(false);
        setStatus(tr("Downloading..."));
        break;
    case EnterIp:
        m_downloadButton->setVisible(false);
        m_addressRow->setVisible(true);
        setStatus(tr("Enter the dashboard's IP address"));
        break;
    case CheckingIp:
        m_downloadButton->setVisible(false);
        m_addressRow->setVisible(true);
        // The address is frozen during the check, so the user can't edit it before the result
        // arrives.
        m_addressEdit->setEnabled(false);
        m_checkButton->setEnabled(false);
        setStatus(tr("Checking IP..."));
        break;
    case IpOk:
        m_downloadButton->setVisible(false);
        m_addressRow->setVisible(true);
        m_upgradeButton->setVisible(true);
        setStatus(tr("IP OK"));
        break;
    case Upgrading:
        m_progressTitle->setText(tr("Upgrade"));
        // setProgress must come before setBusy: it sets the range back to 0 to 100 and would end
        // the animation.
        setProgress(0);
        setBusy(true);
        m_progressBox->setVisible(true);
        m_downloadButton->setVisible(false);
        m_upgradeButton->setVisible(true);
        m_upgradeButton->setEnabled(false);
        setStatus(tr("Upgrading..."));
        break;
    case Cancelled:
        setProgress(0);
        m_progressBox->setVisible(false);
        setStatus(tr("Cancelled"));
        break;
    // The status text is left alone, so a message about the failure is not overwritten; the base
    // above already offers Download for another try.
    case Failed:
        break;
    }

    // Upgrade is the default only in the states that show it. In Upgrading it is also disabled, so
    // Enter can't start a second upgrade.
    const bool upgradeDefault = state == IpOk || state == Upgrading;
    m_upgradeButton->setAutoDefault(upgradeDefault);
    m_upgradeButton->setDefault(upgradeDefault);
    m_downloadButton->setDefault(!upgradeDefault);
    updateChoiceEnabling();
    updateStepLabels();
    updateVersionLine();
}

// The default role moves with the visibility, so Enter does not go to a hidden Upgrade button.
// m_uiState stays the same, so step labels and isBusy don't follow.
void DashboardUpdateDialog::setUpgradeVisible(bool on)
{
    m_upgradeButton->setVisible(on);
    m_upgradeButton->setAutoDefault(on);
    m_upgradeButton->setDefault(on);
    m_downloadButton->setDefault(!on);
}

// One version can be reported without losing the other: an empty text keeps the old value and a
// single dash clears it. With "3.1" and an empty text, the installed version becomes 3.1 and the
// available one stays.
void DashboardUpdateDialog::setVersionInfo(const QString &installed, const QString &available)
{
    const auto apply = [](QString *field, const QString &text) {
        if (text == QLatin1String("-"))
            field->clear();
        else if (!text.isEmpty())
            *field = text;
    };
    apply(&m_installedVersion, installed);
    apply(&m_availableVersion, available);
    updateVersionLine();
}

// In the states between the start of a download and its end the choices are locked, so the model
// or screen can't change while an update is under way.
void DashboardUpdateDialog::updateChoiceEnabling()
{
    const bool enabled = m_uiState == Idle || m_uiState == Cancelled || m_uiState == Failed;
    for (QPushButton *button : {m_pi4Button, m_pi5Button, m_belowButton, m_v3Button, m_screen1024Button})
        button->setEnabled(enabled);
    // 800x480 is open to model choice 0 alone, in step with modelClicked, which forces 1024x600
    // for Pi 5.
    m_screen800Button->setEnabled(enabled && m_modelChoice == 0);
}

// Steps count from 0: IpOk gives current 2, so labels 0 and 1 are done. Idle, Downloading,
// Cancelled and Failed stay at step 0.
void DashboardUpdateDialog::updateStepLabels()
{
    int current = 0;
    if (m_uiState == EnterIp || m_uiState == CheckingIp)
        current = 1;
    else if (m_uiState == IpOk || m_uiState == Upgrading)
        current = 2;
    for (int i = 0; i < 3; ++i) {
        m_stepLabels[i]->setProperty("current", i == current);
        m_stepLabels[i]->setProperty("done", i < current);
        // Qt does not apply property selectors again when a dynamic property changes; unpolish and
        // polish make it do so.
        m_stepLabels[i]->style()->unpolish(m_stepLabels[i]);
        m_stepLabels[i]->style()->polish(m_stepLabels[i]);
    }
}

// Joins up to two parts, such as "New: 3.2" and "On the Pi: 3.1", and leaves out an unknown one.
// The version buttons show for both Pi 5 choices, the text only for choice 2. Hidden versions stay
// stored, so returning to choice 2 shows them again.
void DashboardUpdateDialog::updateVersionLine()
{
    QStringList parts;
    if (!m_availableVersion.isEmpty())
        parts << tr("New: %1").arg(m_availableVersion);
    if (!m_installedVersion.isEmpty())
        parts << tr("On the Pi: %1").arg(m_installedVersion);
    m_versionValue->setText(parts.join(QStringLiteral("      ")));
    m_versionRow->setVisible(m_modelChoice != 0);
    m_versionLine->setVisible(m_modelChoice == 2 && !parts.isEmpty());
}

// Enter in the address field means Check only: left to the dialog it would
// also press the default button, which starts the upgrade once it is shown.
bool DashboardUpdateDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_addressEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_checkButton->isEnabled())
                m_checkButton->click();
            // Consumed even when Check is disabled, so the key does not travel on to the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Refuses the close in every case and asks through closeConfigPage instead, so hiding the window
// is left to the receiver. During an upgrade even that request is withheld; Downloading and
// CheckingIp don't hold it back.
void DashboardUpdateDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (m_uiState == Upgrading) {
        setStatus(tr("Upgrade in progress - press Cancel to stop it."));
        return;
    }
    emit closeConfigPage();
}

// QDialog calls this for Escape and would hide the window at once. close() leads to closeEvent, so
// Escape follows the same rules as the window's close button.
void DashboardUpdateDialog::reject()
{
    close();
}
