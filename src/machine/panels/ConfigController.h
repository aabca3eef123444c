#pragma once

#include "machine/ConfigProperties.h"
#include "machine/NetworkController.h"

#include <QObject>
#include <QString>

class ConfigPage;
class MachineController;

// The logic behind the "Machine Configuration" dialog: keeps the machine
// profile, writes it when the user applies the dialog, points the network
// link at the controller's address and run plan, tells the serial link the
// machine model, runs the dialog's connection test and shows the link's
// state, and switches the machine's jog speed modes. Either link may be
// absent; what would use it is then skipped.
class ConfigController : public QObject
{
    Q_OBJECT

public:
    ConfigController(ConfigPage *dialog, MachineController *machine, NetworkController *network,
                     QObject *parent = nullptr);

    const ConfigProperties &properties() const { return m_props; }
    // Reads the profile again and hands it to the dialog and the links.
    void loadStoredProfile();
    // Stores and shows the Dashboard version found on the controller.
    void setDashboardVersion(const QString &version);
    void applyNetworkSettings(const ConfigProperties &props);

    static QString jogSpeedModesKey();

public slots:
    void onConfigApplied(const ConfigProperties &props);
    void onMachineModelChanged(int machineModel);
    void onCommunicationModeApplied(int mode);
    void onTestConnectionRequested(const QString &address);
    void onJogSpeedModesToggled(bool on);
    void onForgetHostKeyRequested();
    void refreshJogSpeedModesEnabled();

signals:
    void configApplied(const ConfigProperties &props);
    void machineModelChanged(int machineModel);
    void communicationModeChanged(int mode);
    void networkRunPlanChanged(const QString &plan);

private:
    void loadJogSpeedModes();
    void onLinkStateChanged(NetworkController::LinkState state, const QString &message);
    void refreshForgetHostKey();
    bool writeProfile();

    ConfigPage *m_dialog;
    MachineController *m_machine;
    NetworkController *m_network;
    ConfigProperties m_props;
    // An applied profile that could not be written stays in force for later
    // openings, which would otherwise bring back the older file.
    bool m_unsaved = false;
};
