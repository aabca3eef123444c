#pragma once

#include "machine/PortScanner.h"
#include "machine/SerialPortScan.h"
#include "machine/panels/JogPad.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class EditConfirmation;
class HV_QGraphicsScene;
class MachineController;
class MachinePage;
class MovePage;
class NetworkController;
struct PortFindings;

// Joins the machine and move pages to the serial link, the network link and
// the port scanner: fills the port list, connects and disconnects the serial
// link, turns scan reports into the page's findings and acts on their
// buttons, sends jog, Z, speed and laser power over whichever link the page's
// mode selects, enables the controls while a link can take them (saying why
// not in their tooltips), and assigns the page's speed to every cut layer of
// the active document. Every user text goes out through statusMessage.
class MachinePanelController : public QObject
{
    Q_OBJECT

public:
    MachinePanelController(MachinePage *machinePage, MovePage *movePage, MachineController *machineController,
                           QObject *parent = nullptr);

    void setNetworkController(NetworkController *link);
    void setScene(HV_QGraphicsScene *scene);
    void refreshControls();
    void updateControlsEnabled();
    // Moves the head for the camera registration; false, with a message,
    // when no link can take it.
    bool moveHead(const QPointF &point, int speed, bool absolute);
    // Confirms what was typed into the speed and power boxes and not yet
    // confirmed (sent, or refused with the box showing what holds), so that
    // a job never starts beside a value the machine was not given.
    void commitPendingEdits();

    PortScanner *portScanner() const { return m_portScanner; }

    // The largest jog distance (mm) and travel speed (mm/s) sent.
    static constexpr double maxJogDistance = 1000.0;
    static constexpr int maxTravelSpeed = 1000;

public slots:
    void onAssignDefaultSpeed();
    void onConnectClicked();
    void onJogRequested(JogPad::Zone zone);
    void onZJogRequested(bool up);
    void onPortsScanned(const SerialPortScan::Report &report, int mode, const QString &previous);
    void onPortAction(const QString &id);
    void onAlternativePort(const QString &port);
    void onMachineConnected();
    void onNetworkControlsChanged(bool known, bool supported);
    void onMachineDisconnected();

signals:
    void statusMessage(const QString &message);

private:
    bool networkMode() const;
    void rescanPorts(PortScanner::Mode mode);
    bool canControl() const;
    bool requireControl();
    void sendSpeed(int speed);
    void sendLaserPower(int power);
    double jogDistance() const;
    int travelSpeed() const;
    // The move page's travel speed for a move, or 0 with a message.
    int checkedTravelSpeed();
    void applyModelDefaultSpeed();
    // Box and slider of the machine page show the speed; nothing is sent.
    void showPageSpeed(int speed);
    void onSpeedSliderChanged(int value);
    void onPageSpeedConfirmed(const QString &text);
    void onTravelSpeedConfirmed(const QString &text);
    void updateConnectButton();
    void setControlsEnabled(bool on);
    QString unavailableReason() const;
    static PortFindings portFindingsFromReport(const SerialPortScan::Report &report);
    void openDeviceManager();
    void forceLaserSwitchOff();

    bool m_userSetSpeed = false;
    // What the network link last said about manual control.
    bool m_networkControlKnown = false;
    bool m_networkControlSupported = false;
    PortScanner *m_portScanner;
    MachinePage *m_machinePage;
    MovePage *m_movePage;
    MachineController *m_machineController;
    QPointer<NetworkController> m_networkController;
    HV_QGraphicsScene *m_scene = nullptr;
    EditConfirmation *m_travelConfirmation = nullptr;
    EditConfirmation *m_pageSpeedConfirmation = nullptr;
    EditConfirmation *m_powerConfirmation = nullptr;
    // The last values that held, put back over a refused one.
    QString m_travelText;
    QString m_pageSpeedText;
    bool m_listingPorts = false;
};
