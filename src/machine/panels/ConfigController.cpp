/*
 * Passes the dialog's choices on to the profile file, the network link and the serial link, and
 * their state back to the dialog. m_props is the working copy: loading fills it from the file,
 * applying replaces it with the dialog's values, and both then push it to the links and emit
 * signals. Failed writes don't stop this, since the copy in memory stays in force. Events that may
 * change the address or its stored key end in refreshForgetHostKey, which keeps the button in
 * step.
 */
#include "machine/panels/ConfigController.h"

#include "app/AppSettings.h"
#include "app/MessageBoxes.h"
#include "machine/MachineController.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/ConfigPage.h"

#include <QtDebug>

namespace {

constexpr quint16 kConfigCommandPort = 8888;

} // namespace

ConfigController::ConfigController(ConfigPage *dialog, MachineController *machine, NetworkController *network,
                                   QObject *parent)
    : QObject(parent)
    , m_dialog(dialog)
    , m_machine(machine)
    , m_network(network)
{
    // Connected before the profile loads, because setProperties can emit communicationModeApplied
    // and that must already reach its slot.
    connect(m_dialog, &ConfigPage::configApplied, this, &ConfigController::onConfigApplied);
    connect(m_dialog, &ConfigPage::machineModelChanged, this, &ConfigController::onMachineModelChanged);
    connect(m_dialog, &ConfigPage::communicationModeApplied, this, &ConfigController::onCommunicationModeApplied);
    connect(m_dialog, &ConfigPage::testConnectionRequested, this, &ConfigController::onTestConnectionRequested);
    connect(m_dialog, &ConfigPage::jogSpeedModesToggled, this, &ConfigController::onJogSpeedModesToggled);
    connect(m_dialog, &ConfigPage::forgetHostKeyRequested, this, &ConfigController::onForgetHostKeyRequested);
    if (m_machine) {
        connect(m_machine, &MachineController::machineConnectedSignal, this,
                &ConfigController::refreshJogSpeedModesEnabled);
        connect(m_machine, &MachineController::machineDisconnectedSignal, this,
                &ConfigController::refreshJogSpeedModesEnabled);
    }
    if (m_network)
        connect(m_network, &NetworkController::linkStateChanged, this, &ConfigController::onLinkStateChanged);
    loadStoredProfile();
    loadJogSpeedModes();
}

QString ConfigController::jogSpeedModesKey()
{
    return QStringLiteral("machine/jogSpeedModes");
}

bool ConfigController::writeProfile()
{
    // The whole profile is written each time, so a later success, even one started by
    // setDashboardVersion, also saves an earlier unsaved apply and clears the flag.
    if (writeConfigProperties(m_props)) {
        m_unsaved = false;
        return true;
    }
    qWarning("Could not write %s", configPropertiesPath().toLocal8Bit().constData());
    return false;
}

void ConfigController::loadStoredProfile()
{
    // The order of the test matters: with unsaved values the file isn't read at all, so it can't
    // overwrite m_props. If reading fails, the dialog keeps what it shows.
    if (m_unsaved || readConfigProperties(&m_props))
        m_dialog->setProperties(m_props);
    if (m_network)
        applyNetworkSettings(m_props);
    emit networkRunPlanChanged(m_props.runPlan);
    // The id is taken from the dialog, which has just selected the model by name. A profile
    // without a model leaves the serial link's model as it is.
    if (m_machine && !m_props.model.isEmpty())
        m_machine->setMachineModel(m_dialog->selectedMachineModel());
    refreshForgetHostKey();
}

void ConfigController::onConfigApplied(const ConfigProperties &props)
{
    // Taken over before the write, so that a failure leaves the new values in use for the links
    // and signals below.
    m_props = props;
    if (!writeProfile()) {
        m_unsaved = true;
        MessageBoxes::warning(m_dialog, tr("Settings not saved"),
                              tr("Inkvane could not save the machine settings to:\n%1\n\nThey are used until you "
                                 "close Inkvane, but will be lost after that. Check that the folder is writable.")
                                  .arg(configPropertiesPath()));
    }
    if (m_network)
        applyNetworkSettings(m_props);
    emit networkRunPlanChanged(m_props.runPlan);
    const int model = m_dialog->selectedMachineModel();
    if (m_machine)
        m_machine->setMachineModel(model);
    emit machineModelChanged(model);
    emit communicationModeChanged(connectionTypeFromName(m_props.communication));
    refreshForgetHostKey();
    emit configApplied(m_props);
}

void ConfigController::applyNetworkSettings(const ConfigProperties &props)
{
    if (!m_network)
        return;
    // Mode 1 uses the Ethernet address, mode 2 the Wi-Fi address if there is one. In mode 0 the
    // link's address stays, but the run plan is still handed over.
    const int mode = connectionTypeFromName(props.communication);
    if (mode == 1)
        m_network->setAddress(props.ethernetIp, kConfigCommandPort);
    else if (mode == 2 && !props.wifiIp.isEmpty())
        m_network->setAddress(props.wifiIp, kConfigCommandPort);
    m_network->setRunPlan(props.runPlan);
}

void ConfigController::onMachineModelChanged(int machineModel)
{
    if (m_machine)
        m_machine->setMachineModel(machineModel);
}

void ConfigController::onCommunicationModeApplied(int mode)
{
    // Acts as soon as the mode changes, before Apply: USB/UART cancels the network link's work,
    // Ethernet takes the address now in the field, and Wi-Fi leaves the address alone.
    if (m_network) {
        if (mode == 0)
            m_network->cancel();
        else if (mode == 1)
            m_network->setAddress(m_dialog->ethernetAddress(), kConfigCommandPort);
    }
    refreshForgetHostKey();
}

void ConfigController::onTestConnectionRequested(const QString &address)
{
    if (!m_network)
        return;
    // The tested address stays set on the link afterwards, so the key button is refreshed for it.
    m_network->setAddress(address, kConfigCommandPort);
    m_network->checkReachability();
    refreshForgetHostKey();
}

void ConfigController::onLinkStateChanged(NetworkController::LinkState state, const QString &message)
{
    // The state's number doubles as the status line's colour kind. States outside Checking to Lost
    // become 0, which hides the line if the message is empty too.
    const int kind = state >= NetworkController::Checking && state <= NetworkController::Lost ? int(state) : 0;
    m_dialog->setNetworkStatus(kind, message);
    // A first login may just have stored the machine's key.
    refreshForgetHostKey();
}

void ConfigController::loadJogSpeedModes()
{
    m_dialog->setJogSpeedModesChecked(AppSettings::jogSpeedModes());
    refreshJogSpeedModesEnabled();
}

void ConfigController::refreshJogSpeedModesEnabled()
{
    m_dialog->setJogSpeedModesAvailable(m_machine && m_machine->isConnected());
}

void ConfigController::onJogSpeedModesToggled(bool on)
{
    // The setting is stored only once the machine has accepted the change. Otherwise the switch
    // falls back to the stored state, so it doesn't show a mode that was not sent.
    if (m_machine && m_machine->setJogSpeedModes(on)) {
        AppSettings::setJogSpeedModes(on);
        return;
    }
    m_dialog->setJogSpeedModesChecked(AppSettings::jogSpeedModes());
    MessageBoxes::information(m_dialog, tr("Jog speed modes"),
                              tr("Nothing was sent. Connect to the machine over USB/UART, make sure it is not busy, "
                                 "and try again."));
}

void ConfigController::setDashboardVersion(const QString &version)
{
    // An unchanged version ends here, which spares a file write on each report of the same
    // version.
    if (version == m_props.dashboardVersion)
        return;
    m_props.dashboardVersion = version;
    m_dialog->setDashboardVersion(version);
    writeProfile();
}

void ConfigController::refreshForgetHostKey()
{
    m_dialog->setForgetHostKeyAvailable(m_network && !m_network->storedHostKey(m_network->address()).isEmpty());
}

void ConfigController::onForgetHostKeyRequested()
{
    if (!m_network)
        return;
    // Held in a local copy because the box below lets events run: the key forgotten is then the
    // one for the address the user was asked about, even if the link's address changes meanwhile.
    const QString address = m_network->address();
    if (m_network->storedHostKey(address).isEmpty())
        return;
    MessageBoxes::Request request;
    request.icon = QMessageBox::Warning;
    request.parent = m_dialog;
    request.title = tr("Forget trusted key");
    request.text = tr("Inkvane will trust the key the machine at %1 presents at the next connection. Do this only "
                      "after replacing or reinstalling the machine's controller.")
                       .arg(address);
    request.buttons = QMessageBox::Cancel;
    request.namedButtons.append({tr("Forget Key"), QMessageBox::AcceptRole, QString(), QString()});
    // Cancel is both default and escape button, so Enter or Esc keeps the key.
    request.defaultButton = QMessageBox::Cancel;
    request.escapeButton = QMessageBox::Cancel;
    request.objectName = QStringLiteral("forgetHostKeyBox");
    // The one named button has index 0; any other answer leaves the key stored.
    if (MessageBoxes::choose(request).namedButton != 0)
        return;
    m_network->forgetHostKey(address);
    refreshForgetHostKey();
}
