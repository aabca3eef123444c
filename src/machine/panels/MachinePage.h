#pragma once

#include <QIcon>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <functional>

class ConnectionBanner;
class MachineControlBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class ToggleSwitch;
struct PortFindings;

// The page of the right panel's "Machine" tab: the connection card (banner,
// the machine's picture, the serial pane with port list, rescan and Connect,
// or the network pane with address, command port and Connect, and where the
// last job started), the speed card and the laser power card. It also makes
// the machine control bar, which the right panel shows in its own area.
//
// The page holds no connection logic: it shows what it is given and emits
// requests. Its controller reaches the widgets below directly (the serial
// Connect button, the rescan button and the port list have no signal of the
// page's own). In WiFi mode the page itself keeps the controller's last
// address in hostID.txt in the shared data folder.
//
// Connection states: 0 not connected, 1 connecting, 2 connected, 3 problem,
// 4 network found. Communication modes: 0 USB/UART, 1 Ethernet, 2 WiFi.
class MachinePage : public QWidget
{
    Q_OBJECT

public:
    explicit MachinePage(QWidget *parent = nullptr);

    MachineControlBar *controlBar() const { return m_controlBar; }
    ConnectionBanner *banner() const { return m_banner; }
    int communicationMode() const { return m_communicationMode; }
    int machineModel() const { return m_machineModel; }
    QString runPlan() const { return m_runPlan; }
    // The last connection state set, and whether it shows the network link
    // connected (state 2 in mode 1 or 2).
    int connectionState() const { return m_connectionState; }
    bool isNetworkConnectedShown() const;

    // The chosen port's name: the item's data, else its text; empty without ports.
    QString selectedPortName() const;
    // The address field's text, trimmed.
    QString networkAddress() const;
    // The port field as a number in 1..65535, else 8888.
    quint16 commandPort() const;

    void setConnectionState(int state, const QString &summary, const QString &detail);
    // Shows the command port the machine reported; 0 puts the typed one back.
    void setKnownCommandPort(quint16 port);
    // Marks the port field with the error as its tooltip; empty clears it.
    void setPortError(const QString &error);
    void setLastRunOrigin(const QString &x, const QString &y);
    void clearLastRunOrigin();
    // "Classic" or "Modern"; with the mode it picks the control bar's mode.
    void setRunPlan(const QString &plan);
    // The picture, and whether the control bar offers serial Send (models 2 and 3).
    void setMachineModel(int model);
    // Switches the card's pane and, for WiFi, starts keeping hostID.txt;
    // always ends with communicationModeChanged.
    void setCommunicationMode(int mode);
    // The banner above the Connect buttons grows and shrinks with these and
    // with the connection state; the page scrolls with it, so that the
    // Connect button stays where it is on screen.
    void setPortFindings(const PortFindings &findings);
    void clearPortFindings();
    // Scrolls the finding box, the answer to a Connect or a rescan, into view.
    void revealPortFindings();
    // Spins the rescan button's icon while a scan runs.
    void setScanning(bool on);

    // hostID.txt: the controller's last address, trimmed, without a line end.
    static QString hostIdFilePath();
    static QString readHostId();
    static void writeHostId(const QString &address);

    // The widgets the controllers drive.
    QComboBox *portCombo() const { return m_portCombo; }
    QToolButton *refreshPortsButton() const { return m_refreshButton; }
    QPushButton *connectButton() const { return m_connectButton; }
    QLineEdit *ipEdit() const { return m_ipEdit; }
    QLineEdit *portEdit() const { return m_portEdit; }
    QPushButton *networkConnectButton() const { return m_networkConnectButton; }
    QSlider *speedSlider() const { return m_speedSlider; }
    QComboBox *speedCombo() const { return m_speedCombo; }
    QPushButton *assignDefaultSpeedButton() const { return m_assignSpeedButton; }
    QSlider *powerSlider() const { return m_powerSlider; }
    QLineEdit *powerEdit() const { return m_powerEdit; }
    ToggleSwitch *laserSwitch() const { return m_laserSwitch; }

signals:
    void networkConnectRequested(const QString &address, quint16 port);
    void communicationModeChanged(int mode);
    // The user edited the address field (the program's own changes do not
    // count); the port field has already fallen back to the typed port.
    void networkAddressEdited();
    void portFindingAction(const QString &id);

private:
    void buildConnectionWidgets();
    void buildSpeedWidgets();
    void buildPowerWidgets();
    void buildLayout();
    QWidget *buildConnectionCard(QWidget *parent);
    QWidget *buildSpeedCard(QWidget *parent);
    QWidget *buildPowerCard(QWidget *parent);
    void applyStyleSheet();
    void applyConnectLook(int state, bool networkGlyph);
    void updateControlBarMode();
    void onPortEdited(const QString &text);
    void onAddressEdited();
    void rotateRescanIcon(double degrees);
    void changeBannerInPlace(const std::function<void()> &change);
    QWidget *shownConnectButton() const;
    void settleLayout();

    int m_communicationMode = 0;
    QString m_runPlan;
    int m_machineModel = 1;
    int m_connectionState = 0;
    QString m_typedPort;
    bool m_portFromMachine = false;
    QVariantAnimation *m_spin = nullptr;
    QIcon m_rescanIcon;
    QMetaObject::Connection m_hostIdLink;
    MachineControlBar *m_controlBar = nullptr;
    ConnectionBanner *m_banner = nullptr;
    QScrollArea *m_scroll = nullptr;

    QLabel *m_machineImage = nullptr;
    QComboBox *m_portCombo = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLineEdit *m_ipEdit = nullptr;
    QLabel *m_portLabel = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QPushButton *m_networkConnectButton = nullptr;
    QStackedWidget *m_panes = nullptr;
    QLabel *m_lastRunLabel = nullptr;
    QSlider *m_speedSlider = nullptr;
    QComboBox *m_speedCombo = nullptr;
    QPushButton *m_assignSpeedButton = nullptr;
    QSlider *m_powerSlider = nullptr;
    QLineEdit *m_powerEdit = nullptr;
    ToggleSwitch *m_laserSwitch = nullptr;
};
