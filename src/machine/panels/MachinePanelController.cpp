/*
 * Turns what the user does on the machine and move pages into commands for the machine, and the
 * machine's answers into the state of those pages. A command goes over the serial link or the
 * network link, depending on the page's communication mode; canControl decides whether one may be
 * sent and the send functions pick the link. Port scans run in the scanner and come back through
 * onPortsScanned, which refills the port list and shows the findings. Connecting and disconnecting
 * re-evaluate which controls are enabled, and the stored last texts let a rejected entry fall
 * back.
 */
#include "machine/panels/MachinePanelController.h"

#include "app/EditConfirmation.h"
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "document/CutLayer.h"
#include "document/HV_QGraphicsScene.h"
#include "document/UpdateCutLayerCommand.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MovePage.h"
#include "machine/panels/PortFindings.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScopeGuard>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>

namespace {

// The card of the machine page that holds the widget, when it sits in one.
QWidget *machineCardOf(QWidget *widget)
{
    // The search starts at the parent, so the widget itself is not tested. A null widget, or one
    // outside a card, gives nullptr, which callers have to check.
    for (QWidget *parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (parent->objectName() == QLatin1String("machineCard"))
            return parent;
    }
    return nullptr;
}

// 0 stands for "no usable number": " 120 " gives 120, while an empty text, "-3", "12.5" or a
// number too large for int gives 0. Callers therefore test for a result greater than 0.
int panelPositiveInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

MachinePanelController::MachinePanelController(MachinePage *machinePage, MovePage *movePage,
                                               MachineController *machineController, QObject *parent)
    : QObject(parent)
    , m_portScanner(new PortScanner(this))
    , m_machinePage(machinePage)
    , m_movePage(movePage)
    , m_machineController(machineController)
{
    QComboBox *ports = m_machinePage->portCombo();
    connect(m_machinePage->connectButton(), &QPushButton::clicked, this, &MachinePanelController::onConnectClicked);
    connect(m_machinePage->refreshPortsButton(), &QToolButton::clicked, this,
            [this] { rescanPorts(PortScanner::FindMachine); });
    // The model's own signals are used, so the Connect button follows the number of ports however
    // the list gets filled. They also arrive while the combo box's signals are blocked, which is
    // why onPortsScanned needs m_listingPorts as well.
    QAbstractItemModel *portModel = ports->model();
    connect(portModel, &QAbstractItemModel::rowsInserted, this, &MachinePanelController::updateConnectButton);
    connect(portModel, &QAbstractItemModel::rowsRemoved, this, &MachinePanelController::updateConnectButton);
    connect(portModel, &QAbstractItemModel::modelReset, this, &MachinePanelController::updateConnectButton);
    connect(m_portScanner, &PortScanner::started, this, [this] { m_machinePage->setScanning(true); });
    // An interim finding while the scan goes on. When a FindMachine scan ends, onPortsScanned
    // replaces it with the result or clears it.
    connect(m_portScanner, &PortScanner::lookingAgain, this, [this](const QString &message) {
        PortFindings findings;
        findings.title = message;
        findings.searching = true;
        m_machinePage->setPortFindings(findings);
    });
    connect(m_portScanner, &PortScanner::finished, this,
            [this](const SerialPortScan::Report &report, PortScanner::Mode mode, const QString &previous) {
                onPortsScanned(report, int(mode), previous);
            });
    connect(m_machinePage, &MachinePage::portFindingAction, this, &MachinePanelController::onPortAction);
    connect(m_machineController, &MachineController::alternativePortAvailable, this,
            &MachinePanelController::onAlternativePort);
    connect(m_machinePage->assignDefaultSpeedButton(), &QPushButton::clicked, this,
            &MachinePanelController::onAssignDefaultSpeed);
    connect(m_machineController, &MachineController::machineConnectedSignal, this,
            &MachinePanelController::onMachineConnected);
    connect(m_machineController, &MachineController::machineDisconnectedSignal, this,
            &MachinePanelController::onMachineDisconnected);
    connect(m_machineController, &MachineController::occupiedChanged, this,
            &MachinePanelController::updateControlsEnabled);
    connect(m_machineController, &MachineController::errorOccurred, this, &MachinePanelController::statusMessage);
    connect(m_movePage, &MovePage::jogRequested, this, &MachinePanelController::onJogRequested);
    connect(m_movePage, &MovePage::zJogRequested, this, &MachinePanelController::onZJogRequested);

    // A value is sent once per confirmation, however many signals Qt gives
    // for it, and a box never shows a value other than the one that holds.
    m_travelConfirmation = new EditConfirmation(m_movePage->speedCombo());
    connect(m_travelConfirmation, &EditConfirmation::confirmed, this,
            &MachinePanelController::onTravelSpeedConfirmed);
    // The last accepted travel speed, put back by onTravelSpeedConfirmed when a new entry is
    // refused.
    m_travelText = m_movePage->speedCombo()->currentText();

    QComboBox *pageSpeed = m_machinePage->speedCombo();
    QSlider *speedSlider = m_machinePage->speedSlider();
    m_pageSpeedConfirmation = new EditConfirmation(pageSpeed);
    connect(m_pageSpeedConfirmation, &EditConfirmation::confirmed, this,
            &MachinePanelController::onPageSpeedConfirmed);
    m_pageSpeedText = pageSpeed->currentText();
    // The slider follows whatever the box shows, typing included.
    connect(pageSpeed, &QComboBox::currentTextChanged, this, [speedSlider](const QString &text) {
        // Blocked because the slider's valueChanged would otherwise run onSpeedSliderChanged,
        // which rewrites the box during typing and sends each step: typing 120 would send 1, 12
        // and 120. A text that is no positive number leaves the slider where it was.
        if (const int speed = panelPositiveInt(text); speed > 0) {
            const QSignalBlocker quiet(speedSlider);
            speedSlider->setValue(speed);
        }
    });
    connect(speedSlider, &QSlider::valueChanged, this, &MachinePanelController::onSpeedSliderChanged);
    // A drag is sent once, where it ends.
    connect(speedSlider, &QSlider::sliderReleased, this, [this, speedSlider] {
        // While the handle is held, onSpeedSliderChanged only shows the value, so this is the one
        // place where the result of a drag goes out.
        if (canControl())
            sendSpeed(speedSlider->value());
    });
    // Qt emits sliderMoved only while the handle is held down, so a value set by the program does
    // not count as the user's choice. The flag keeps applyModelDefaultSpeed from overwriting that
    // choice.
    connect(speedSlider, &QSlider::sliderMoved, this, [this] { m_userSetSpeed = true; });

    QSlider *power = m_machinePage->powerSlider();
    QLineEdit *powerEdit = m_machinePage->powerEdit();
    ToggleSwitch *laser = m_machinePage->laserSwitch();
    m_powerConfirmation = new EditConfirmation(powerEdit);
    // setText leads to the textChanged handler below, which sets the slider to the value it
    // already has; nothing changes there and the loop ends.
    connect(power, &QSlider::valueChanged, this, [this, powerEdit, laser](int value) {
        powerEdit->setText(QString::number(value));
        // The slider's value has just replaced whatever was being typed, so there is no edit left
        // to confirm.
        m_powerConfirmation->forgetPendingEdit();
        // With the laser switch off the new power is only shown. Turning the switch on later sends
        // the slider's value at that moment.
        if (canControl() && laser->isChecked())
            sendLaserPower(value);
    });
    connect(laser, &QAbstractButton::toggled, this, [this, power](bool on) {
        if (canControl())
            sendLaserPower(on ? power->value() : 0);
    });
    connect(powerEdit, &QLineEdit::textChanged, this, [power](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok) {
            // Typing moves the slider silently, so unfinished numbers are not sent as laser power;
            // that waits for the confirmation. The slider limits the value to its own range.
            const QSignalBlocker quiet(power);
            power->setValue(value);
        }
    });
    connect(m_powerConfirmation, &EditConfirmation::confirmed, this, [this, power, powerEdit, laser](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        // The slider still holds the last number typed, limited to its range, and serves as the
        // fallback. With a maximum of 100, typing 150 moves the slider to 100 and the box then
        // shows 100; a text that is no number brings back the previous value.
        if (!ok || value < power->minimum() || value > power->maximum()) {
            powerEdit->setText(QString::number(power->value()));
            return;
        }
        if (canControl() && laser->isChecked())
            sendLaserPower(value);
    });

    // Comes after the connections above so that the scan's signals find their handlers.
    // applyModelDefaultSpeed likewise needs m_pageSpeedConfirmation to exist, since showPageSpeed
    // uses it.
    rescanPorts(PortScanner::ListOnly);
    applyModelDefaultSpeed();
    updateControlsEnabled();
    // There is no scene yet; setScene turns the button on.
    m_machinePage->assignDefaultSpeedButton()->setEnabled(false);
}

// The link may be null. canControl then stays false in network mode, and the send functions test
// the pointer again.
void MachinePanelController::setNetworkController(NetworkController *link)
{
    m_networkController = link;
    if (!link)
        return;
    connect(link, &NetworkController::controlSupportChanged, this, &MachinePanelController::onNetworkControlsChanged);
    connect(link, &NetworkController::manualCommandFailed, this,
            [this](const QString &, const QString &reason) { emit statusMessage(reason); });
}

// Without a scene there are no layers to give a speed to, so null turns the assign button off.
void MachinePanelController::setScene(HV_QGraphicsScene *scene)
{
    m_scene = scene;
    m_machinePage->assignDefaultSpeedButton()->setEnabled(scene != nullptr);
}

// Reads the machine model and the communication mode afresh: the model decides the default speed
// and whether Z is offered, the mode decides which link's state counts.
void MachinePanelController::refreshControls()
{
    applyModelDefaultSpeed();
    updateControlsEnabled();
}

// Ethernet (1) and WiFi (2) are treated alike here; only mode 0 uses the serial link.
bool MachinePanelController::networkMode() const
{
    return m_machinePage->communicationMode() != 0;
}

void MachinePanelController::rescanPorts(PortScanner::Mode mode)
{
    // Link state 1 means a connection attempt is running. Its port is passed to the scanner just
    // like a connected one, since the program itself is using it then.
    const int state = m_machineController->linkState();
    const QString connected =
        m_machineController->isConnected() || state == 1 ? m_machineController->portName() : QString();
    m_portScanner->scan(mode, connected, m_machinePage->selectedPortName());
}

void MachinePanelController::onPortsScanned(const SerialPortScan::Report &report, int mode, const QString &previous)
{
    m_machinePage->setScanning(false);
    QComboBox *ports = m_machinePage->portCombo();
    const bool connected = m_machineController->isConnected();
    const QString connectedPort = m_machineController->portName();
    const QList<SerialPortScan::PortEntry> listed = SerialPortScan::listedPorts(report);
    {
        const QSignalBlocker blocker(ports);
        // Emptied for a moment only: a Connect button disabled with the focus
        // on it would hand the focus on and scroll the page to its new owner.
        m_listingPorts = true;
        // Resets the flag on leaving the block, whichever way it is left. updateConnectButton
        // ignores calls until then, so it has to be called once after the block.
        const auto listingDone = qScopeGuard([this] { m_listingPorts = false; });
        ports->clear();
        const QFontMetrics metrics(ports->font());
        int widest = 0;
        bool separated = false;
        for (const SerialPortScan::PortEntry &entry : listed) {
            // One separator goes in front of the first port of the other kind. It takes a row of
            // its own, so from there on a row in the box is one higher than the index in the list.
            if (entry.kind == SerialPortScan::OtherPort && !separated) {
                ports->insertSeparator(ports->count());
                separated = true;
            }
            ports->addItem(entry.text, entry.name);
            const int index = ports->count() - 1;
            ports->setItemData(index, entry.toolTip, Qt::ToolTipRole);
            if (entry.inUse)
                ports->setItemData(index, QColor(QStringLiteral("#3C4450")), Qt::ForegroundRole);
            widest = std::max(widest, metrics.horizontalAdvance(entry.text));
        }
        ports->view()->setMinimumWidth(widest + 40);
        // The connected port stays selectable even if the scan did not list it.
        if (connected && !connectedPort.isEmpty() && ports->findData(connectedPort) < 0)
            ports->addItem(connectedPort, connectedPort);
        const int pick = SerialPortScan::pickPortIndex(report, previous);
        if (pick >= 0 && pick < listed.size()) {
            // The pick is an index into the list, not a row of the box, so the row is looked up by
            // port name. With two machine ports and one other port, list index 2 is row 3 because
            // of the separator.
            const int index = ports->findData(listed.at(pick).name, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                ports->setCurrentIndex(index);
            // A live connection outranks the scan's pick: the box has to name the port that is
            // really in use.
            if (connected) {
                const int current = ports->findData(connectedPort, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (current >= 0)
                    ports->setCurrentIndex(current);
            }
        }
    }
    updateConnectButton();
    // A ListOnly scan refreshes the list and leaves the finding box alone. onConnectClicked and
    // onAlternativePort rely on this: they show a finding and then rescan, and the finding must
    // survive.
    if (mode != PortScanner::FindMachine)
        return;
    if (!report.title.isEmpty())
        m_machinePage->setPortFindings(portFindingsFromReport(report));
    else
        m_machinePage->clearPortFindings();
}

PortFindings MachinePanelController::portFindingsFromReport(const SerialPortScan::Report &report)
{
    PortFindings findings;
    findings.title = report.title;
    findings.details = report.details;
    findings.advice = report.advice;
    findings.actions = report.actions;
    findings.moreActions = report.moreActions;
    // The scan is over by the time there is a report, unlike in the interim finding of
    // lookingAgain.
    findings.searching = false;
    return findings;
}

// One button with three meanings, tested in this order: cancel a running attempt, disconnect a
// live link, or connect to the chosen port. The first two need no port selection.
void MachinePanelController::onConnectClicked()
{
    if (m_machineController->linkState() == 1) {
        m_machineController->cancelConnect();
        return;
    }
    if (m_machineController->isConnected()) {
        m_machineController->serialPortDisconnect();
        return;
    }
    const QString port = m_machinePage->selectedPortName();
    if (port.isEmpty()) {
        emit statusMessage(tr("Select a serial port first."));
        return;
    }
    // portCheck, when set, takes the place of the real query for this port.
    const SerialPortScan::RawPort raw = m_portScanner->portCheck ? m_portScanner->portCheck(port)
                                                                 : SerialPortScan::portInfo(port);
    // Describes just the chosen port as it is now, because the list may be older than the click.
    // Only PortInUse stops the attempt; with another problem reported, the connection is still
    // tried.
    const SerialPortScan::Report report =
        SerialPortScan::describe({raw}, {}, QString(), true, m_portScanner->checkDevices);
    if (report.problem == SerialPortScan::PortInUse) {
        // The answer where the user looks: the finding in view, and the
        // notice in the bell and the status bar.
        m_machinePage->setPortFindings(portFindingsFromReport(report));
        m_machinePage->revealPortFindings();
        m_machineController->reportPortInUse(port);
        rescanPorts(PortScanner::ListOnly);
        return;
    }
    m_machinePage->clearPortFindings();
    m_machineController->serialPortConnect(port);
}

// Ids come from the actions of a finding. "use:" carries the port name after its four characters,
// so "use:COM5" selects COM5. An id that matches none of the branches does nothing.
void MachinePanelController::onPortAction(const QString &id)
{
    if (id == QLatin1String("showother")) {
        m_portScanner->showOtherPorts = true;
        rescanPorts(PortScanner::FindMachine);
    } else if (id == QLatin1String("devmgr")) {
        openDeviceManager();
    } else if (id.startsWith(QLatin1String("use:"))) {
        const QString port = id.mid(4);
        QComboBox *ports = m_machinePage->portCombo();
        const int index = ports->findData(port, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            // The port has gone from the list since the finding was shown, so a new search
            // replaces the outdated offer.
            rescanPorts(PortScanner::FindMachine);
            return;
        }
        ports->setCurrentIndex(index);
        // Takes the same path as the button, so the port is checked for being in use here too. The
        // selection must be made first, because onConnectClicked reads it from the box.
        onConnectClicked();
    }
}

void MachinePanelController::openDeviceManager()
{
    // Windows need not be installed on drive C, so the system's own variable comes first and the
    // fixed path is only the fallback.
    const QString root = qEnvironmentVariableIsSet("SystemRoot") ? qEnvironmentVariable("SystemRoot")
                                                                 : QStringLiteral("C:/Windows");
    QDesktopServices::openUrl(QUrl::fromLocalFile(root + QStringLiteral("/System32/devmgmt.msc")));
}

// Does not switch ports by itself. It offers a "use:" action, which comes back through
// onPortAction when the user presses it; the rescan at the end refreshes the list in which that
// action looks up the port.
void MachinePanelController::onAlternativePort(const QString &port)
{
    PortFindings findings;
    findings.title = tr("The cable may now be on %1").arg(port);
    findings.details = QStringList{
        tr("The machine's cable was on %1 and has come back as %2.").arg(m_machineController->portName(), port),
        tr("The cable has no serial number, so Inkvane cannot tell it from an identical one.")};
    findings.advice = QStringList{
        tr("If %1 is your machine's cable, press Connect to %1. Inkvane only stays connected if the machine answers.")
            .arg(port),
        tr("To avoid this, plug the cable into the same USB socket each time.")};
    findings.actions = {{QStringLiteral("use:") + port, tr("Connect to %1").arg(port)}};
    m_machinePage->setPortFindings(findings);
    rescanPorts(PortScanner::ListOnly);
}

// Tells whether a command can be sent right now over the link of the current mode. On the serial
// link a connection is enough; whether the machine is busy is looked at in updateControlsEnabled,
// not here.
bool MachinePanelController::canControl() const
{
    if (!networkMode())
        return m_machineController->isConnected();
    // Over the network only once the controller said it takes manual commands.
    return m_networkController && m_networkController->isConnected() && m_networkControlKnown
           && m_networkControlSupported;
}

// For actions that do nothing but move the machine, where the user needs to be told why nothing
// happens. The speed and power handlers call canControl instead, since their boxes can be changed
// without a machine.
bool MachinePanelController::requireControl()
{
    if (canControl())
        return true;
    emit statusMessage(tr("Connect to the machine first."));
    return false;
}

// Makes no check of the control state itself; callers do that first. The same goes for
// sendLaserPower.
void MachinePanelController::sendSpeed(int speed)
{
    if (networkMode()) {
        if (m_networkController)
            m_networkController->sendManualCommand(NetworkController::speedCommand(speed));
        return;
    }
    m_machineController->setSpeed(speed);
}

void MachinePanelController::sendLaserPower(int power)
{
    if (networkMode()) {
        if (m_networkController)
            m_networkController->sendManualCommand(NetworkController::laserPowerCommand(power));
        return;
    }
    m_machineController->setLaserPower(power);
}

double MachinePanelController::jogDistance() const
{
    bool ok = false;
    const double value = m_movePage->distanceCombo()->currentText().trimmed().toDouble(&ok);
    return ok && value > 0 ? value : 0;
}

int MachinePanelController::travelSpeed() const
{
    return panelPositiveInt(m_movePage->speedCombo()->currentText());
}

// Unlike travelSpeed, this reports why an entry is refused. A result of 0 means the message has
// already been given, so callers just return.
int MachinePanelController::checkedTravelSpeed()
{
    const int speed = travelSpeed();
    if (speed <= 0) {
        emit statusMessage(tr("Enter a travel speed greater than zero."));
        return 0;
    }
    // The box's validator still lets four-digit texts through.
    if (speed > maxTravelSpeed) {
        emit statusMessage(tr("Travel speed can be at most %1 mm/s.").arg(maxTravelSpeed));
        return 0;
    }
    return speed;
}

void MachinePanelController::onJogRequested(JogPad::Zone zone)
{
    // Dropped before the connection test so that a click on no direction gives no message. The
    // switch below also depends on it: its default branch would turn these zones into a move to
    // the right.
    if (zone == JogPad::None || zone == JogPad::Centre)
        return;
    if (!requireControl())
        return;
    const double d = jogDistance();
    if (d <= 0) {
        emit statusMessage(tr("Enter a jog distance greater than zero."));
        return;
    }
    if (d > maxJogDistance) {
        emit statusMessage(tr("Jog distance can be at most %1 mm.").arg(maxJogDistance));
        return;
    }
    const int s = checkedTravelSpeed();
    if (s <= 0)
        return;
    QPointF offset;
    // Y grows downwards, so Up with a distance of 10 gives the offset (0, -10) and Down gives (0,
    // 10).
    switch (zone) {
    case JogPad::Up:
        offset = QPointF(0, -d);
        break;
    case JogPad::Down:
        offset = QPointF(0, d);
        break;
    case JogPad::Left:
        offset = QPointF(-d, 0);
        break;
    default:
        offset = QPointF(d, 0);
        break;
    }
    if (networkMode()) {
        if (m_networkController)
            m_networkController->sendManualCommand(NetworkController::moveCommand(offset, s));
        return;
    }
    m_machineController->moveXY(offset, s);
}

void MachinePanelController::onZJogRequested(bool up)
{
    if (!requireControl())
        return;
    const double d = jogDistance();
    if (d <= 0) {
        emit statusMessage(tr("Enter a jog distance greater than zero."));
        return;
    }
    if (d > 200) {
        emit statusMessage(tr("Z distance can be at most 200 mm."));
        return;
    }
    // Up is the negative direction here as well: a distance of 5 gives -5 for up and 5 for down.
    // No speed goes with a Z move.
    const double value = up ? -d : d;
    if (networkMode()) {
        if (m_networkController)
            m_networkController->sendManualCommand(NetworkController::zMoveCommand(value));
        return;
    }
    m_machineController->moveZ(value);
}

// With absolute the point is a position, otherwise an offset from where the head is. True means
// that the command was handed to the link, not that the head has arrived; on false a status
// message has told the reason.
bool MachinePanelController::moveHead(const QPointF &point, int speed, bool absolute)
{
    if (!requireControl())
        return false;
    if (speed < 1) {
        emit statusMessage(tr("Enter a travel speed greater than zero."));
        return false;
    }
    if (!networkMode()) {
        if (absolute)
            m_machineController->moveAbsXY(point, speed);
        else
            m_machineController->moveXY(point, speed);
        return true;
    }
    if (m_networkController) {
        // The point (10, 5.5) with speed 100 becomes "x10.00y5.50s100e". QString::number always
        // writes a decimal point, so the text does not depend on the system's language.
        const QString command = absolute ? QStringLiteral("x%1y%2s%3e")
                                               .arg(QString::number(point.x(), 'f', 2),
                                                    QString::number(point.y(), 'f', 2))
                                               .arg(speed)
                                         : NetworkController::moveCommand(point, speed);
        m_networkController->sendManualCommand(command);
    }
    return true;
}

void MachinePanelController::applyModelDefaultSpeed()
{
    const int model = m_machineController->machineModel();
    // 0 means that there is no default for this model, and the shown speed then stays as it is.
    const int speed = model == 2 || model == 3 ? 100 : model == 1 ? 50 : 0;
    if (speed == 0 || m_userSetSpeed)
        return;
    // Shown, not sent: the machine takes the page's speed when it connects.
    showPageSpeed(speed);
}

// Puts one speed into the box and the slider without sending it. Both are blocked, as each would
// otherwise answer the other's change and the slider's handler could send the value.
void MachinePanelController::showPageSpeed(int speed)
{
    QComboBox *box = m_machinePage->speedCombo();
    {
        const QSignalBlocker quietBox(box);
        setComboNumberText(box, QString::number(speed));
    }
    {
        const QSignalBlocker quietSlider(m_machinePage->speedSlider());
        m_machinePage->speedSlider()->setValue(speed);
    }
    m_pageSpeedConfirmation->forgetPendingEdit();
    // Read back from the box, so that it matches what is shown. onPageSpeedConfirmed returns to
    // this text after an unusable entry.
    m_pageSpeedText = box->currentText();
}

void MachinePanelController::onSpeedSliderChanged(int value)
{
    showPageSpeed(value);
    // Changes made without holding the handle, such as by key or wheel, have no release to wait
    // for and are sent at once.
    if (!m_machinePage->speedSlider()->isSliderDown() && canControl())
        sendSpeed(value);
}

void MachinePanelController::onPageSpeedConfirmed(const QString &text)
{
    m_userSetSpeed = true;
    const int speed = panelPositiveInt(text);
    if (speed <= 0) {
        emit statusMessage(tr("Enter a speed greater than zero."));
        // If 80 was the last speed shown and "abc" is confirmed, the box and the slider go back to
        // 80.
        showPageSpeed(panelPositiveInt(m_pageSpeedText));
        return;
    }
    // Also tidies the text: " 080" is shown as 80.
    showPageSpeed(speed);
    if (canControl())
        sendSpeed(speed);
}

void MachinePanelController::onTravelSpeedConfirmed(const QString &text)
{
    QComboBox *box = m_movePage->speedCombo();
    // Checks what the box holds and gives the message itself. The old text is put back with the
    // box's signals blocked, so restoring it does not look like a new change.
    if (checkedTravelSpeed() <= 0) {
        const QSignalBlocker quiet(box);
        setComboNumberText(box, m_travelText);
        return;
    }
    m_travelText = text;
    if (canControl())
        sendSpeed(travelSpeed());
}

// Settles entries that were typed but not yet confirmed, through the same confirmed handlers as
// usual. Both speeds go out through sendSpeed, so if both are pending the page's speed is the
// later one sent.
void MachinePanelController::commitPendingEdits()
{
    m_travelConfirmation->confirmPending();
    m_pageSpeedConfirmation->confirmPending();
    m_powerConfirmation->confirmPending();
}

// On the serial link a running job also disables the controls, though the connection stands. In
// network mode canControl alone decides.
void MachinePanelController::updateControlsEnabled()
{
    if (networkMode())
        setControlsEnabled(canControl());
    else
        setControlsEnabled(m_machineController->isConnected() && m_machineController->busyReason().isEmpty());
}

void MachinePanelController::setControlsEnabled(bool on)
{
    for (QWidget *widget : {static_cast<QWidget *>(m_movePage->jogPad()),
                            static_cast<QWidget *>(m_movePage->distanceCombo()),
                            static_cast<QWidget *>(m_movePage->speedCombo()),
                            static_cast<QWidget *>(m_movePage->positionButton())})
        widget->setEnabled(on);
    const int model = m_machineController->machineModel();
    m_movePage->setZAvailable(on && (model == 2 || model == 3));

    for (QWidget *widget : {static_cast<QWidget *>(m_machinePage->speedSlider()),
                            static_cast<QWidget *>(m_machinePage->speedCombo()),
                            static_cast<QWidget *>(m_machinePage->powerSlider()),
                            static_cast<QWidget *>(m_machinePage->powerEdit()),
                            static_cast<QWidget *>(m_machinePage->laserSwitch())})
        widget->setEnabled(on);
    // Independent of the argument: the port can be chosen and rescanned while nothing is connected
    // by cable, and is fixed during a serial connection.
    const bool portFree = !m_machineController->isConnected();
    m_machinePage->portCombo()->setEnabled(portFree);
    m_machinePage->refreshPortsButton()->setEnabled(portFree);
    updateConnectButton();

    // Set on the cards and the move page rather than on each control, because Qt passes a tooltip
    // request up from a widget that has none of its own. An empty reason removes the old tooltip.
    const QString reason = on ? QString() : unavailableReason();
    if (QWidget *card = machineCardOf(m_machinePage->speedSlider()))
        card->setToolTip(reason);
    if (QWidget *card = machineCardOf(m_machinePage->powerSlider()))
        card->setToolTip(reason);
    m_movePage->setToolTip(reason);
}

QString MachinePanelController::unavailableReason() const
{
    if (networkMode()) {
        if (!m_networkController || !m_networkController->isConnected())
            return tr("Connect to the machine first.");
        // Called when control is not possible, so a connected link whose answer is known can only
        // have said no. Until that answer arrives, the text says that the check is still running.
        return m_networkControlKnown
                   ? tr("The machine's software is too old for jog, speed and laser power over the network. "
                        "Update it, or use a USB/UART cable.")
                   : tr("Checking what the machine accepts...");
    }
    if (!m_machineController->isConnected())
        return tr("Connect to the machine first.");
    if (!m_machineController->busyReason().isEmpty())
        return tr("The machine is busy: wait for the job to finish.");
    return tr("Not available right now.");
}

void MachinePanelController::updateConnectButton()
{
    if (m_listingPorts)
        return;
    // A live link or a running attempt keeps the button enabled even with an empty list, or the
    // user could neither disconnect nor cancel.
    m_machinePage->connectButton()->setEnabled(m_machineController->isConnected()
                                               || m_machineController->linkState() == 1
                                               || m_machinePage->portCombo()->count() > 0);
}

// Changes only the switch. Its signals are blocked because the toggled handler would otherwise
// send a power of 0.
void MachinePanelController::forceLaserSwitchOff()
{
    const QSignalBlocker blocker(m_machinePage->laserSwitch());
    m_machinePage->laserSwitch()->setChecked(false);
}

void MachinePanelController::onNetworkControlsChanged(bool known, bool supported)
{
    // Both flags must be stored before updateControlsEnabled runs, because canControl reads them.
    m_networkControlKnown = known;
    m_networkControlSupported = supported;
    updateControlsEnabled();
    // The network counterpart of onMachineConnected: the machine gets the page's speed once it is
    // known to take commands, not as soon as the link is up.
    if (known && supported && networkMode()) {
        if (const int speed = panelPositiveInt(m_machinePage->speedCombo()->currentText()); speed > 0)
            sendSpeed(speed);
        forceLaserSwitchOff();
    }
}

void MachinePanelController::onMachineConnected()
{
    updateControlsEnabled();
    m_machinePage->clearPortFindings();
    // Brings the connected port into the list and selects it, without a new finding.
    rescanPorts(PortScanner::ListOnly);
    // Goes straight to the serial controller, whose signal this answers; sendSpeed would choose
    // the link by the page's mode instead.
    if (const int speed = panelPositiveInt(m_machinePage->speedCombo()->currentText()); speed > 0)
        m_machineController->setSpeed(speed);
    forceLaserSwitchOff();
}

void MachinePanelController::onMachineDisconnected()
{
    forceLaserSwitchOff();
    updateControlsEnabled();
    rescanPorts(PortScanner::ListOnly);
}

void MachinePanelController::onAssignDefaultSpeed()
{
    if (!m_scene)
        return;
    bool ok = false;
    // Read as a decimal number, since a layer's cut speed may have a fraction: 12.5 counts here,
    // while panelPositiveInt would turn it into 0.
    const double x = m_machinePage->speedCombo()->currentText().trimmed().toDouble(&ok);
    if (!ok || x <= 0) {
        emit statusMessage(tr("Enter a speed greater than zero."));
        return;
    }
    if (x > 500) {
        emit statusMessage(tr("Speed must be %1 or less to assign it to layers.").arg(500));
        return;
    }
    // The loop below works from palette numbers and looks each layer up again, so it holds no
    // layer pointers while the commands change the layers.
    QList<int> palettes;
    for (const CutLayer *layer : m_scene->cutLayers())
        palettes.append(layer->paletteIndex);
    if (palettes.isEmpty()) {
        emit statusMessage(tr("This document has no layers to assign to."));
        return;
    }
    QUndoStack *stack = m_scene->undoStack();
    // The macro makes the whole assignment a single undo step. It is opened only after the checks
    // above, so an early return cannot leave it open or add an empty step.
    const QString text = tr("Assign Default Speed");
    if (stack)
        stack->beginMacro(text);
    for (int palette : qAsConst(palettes)) {
        const CutLayer *layer = m_scene->cutLayer(palette);
        if (!layer)
            continue;
        // The command takes a complete layer, so the current one is copied and only its outline's
        // cut speed differs.
        CutLayer changed = *layer;
        changed.outline.cutSpeed = x;
        auto *command = new UpdateCutLayerCommand(m_scene, palette, changed, text, false);
        if (stack) {
            // push runs redo itself and takes ownership of the command. Without a stack, both the
            // running and the deleting have to be done here.
            stack->push(command);
        } else {
            command->redo();
            delete command;
        }
    }
    if (stack)
        stack->endMacro();
    emit statusMessage(tr("Cut speed %1 assigned to %2 layer(s).").arg(QString::number(x, 'g')).arg(palettes.size()));
}
