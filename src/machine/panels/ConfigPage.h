#pragma once

#include "machine/ConfigProperties.h"

#include <QDialog>
#include <QList>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class ToggleSwitch;

// The "Machine Configuration" dialog: the machine model, the reverse offset,
// the jog speed modes switch, how the machine is reached, its Ethernet address
// with a test, the network run plan and the Dashboard version. It keeps no
// file and talks to no machine: every request leaves as a signal for the
// configuration controller, which calls back to show what it knows.
class ConfigPage : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigPage(QWidget *parent = nullptr);

    // Shows a profile without treating it as the user's change.
    void setProperties(const ConfigProperties &props);
    // The model id of the model box's entry; 1 outside the list.
    int selectedMachineModel() const;
    // Without emitting jogSpeedModesToggled.
    void setJogSpeedModesChecked(bool on);
    void setJogSpeedModesAvailable(bool on);
    void setDashboardVersion(const QString &version);
    // 0 idle, 1 checking, 2 connected, 3 lost; 0 with an empty text hides
    // the line.
    void setNetworkStatus(int kind, const QString &text);
    // Whether the machine's trusted SSH key may be forgotten now.
    void setForgetHostKeyAvailable(bool on);
    QString ethernetAddress() const;
    // 0 USB/UART, 1 Ethernet, 2 Wi-Fi, as checked.
    int communicationMode() const;
    ConfigProperties currentProperties() const;

signals:
    void jogSpeedModesToggled(bool on);
    void machineModelChanged(int machineModel);
    void communicationModeApplied(int mode);
    void configApplied(const ConfigProperties &props);
    void testConnectionRequested(const QString &address);
    void forgetHostKeyRequested();

private:
    void createMembers();
    void buildLayout();
    void applyStyle();
    void connectSignals();
    QWidget *makeCard(const QString &title, QLayout *grid);
    QLabel *makeFieldLabel(const QString &text);
    QWidget *makeRow(int spacing);
    void addRow(QGridLayout *grid, int row, QLabel *label, QWidget *field);
    bool isNetworkedModel() const;
    void applyModelRestrictions();
    void applyCommunicationMode(int mode);
    void onModelIndexChanged(int index);
    void onCommunicationClicked(int id);
    int s(int px) const;

    QComboBox *m_modelCombo = nullptr;
    QComboBox *m_machineSpeedCombo = nullptr;
    QComboBox *m_machinePowerCombo = nullptr;
    QComboBox *m_engravingSpeedCombo = nullptr;
    QComboBox *m_cuttingSpeedCombo = nullptr;
    QLineEdit *m_reverseOffsetEdit = nullptr;
    ToggleSwitch *m_jogSwitch = nullptr;
    QPushButton *m_usbButton = nullptr;
    QPushButton *m_ethernetButton = nullptr;
    QPushButton *m_wifiButton = nullptr;
    QButtonGroup *m_communicationGroup = nullptr;
    QLabel *m_ethernetLabel = nullptr;
    QLineEdit *m_ethernetEdit = nullptr;
    QPushButton *m_testButton = nullptr;
    QPushButton *m_forgetKeyButton = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_runPlanLabel = nullptr;
    QPushButton *m_classicButton = nullptr;
    QPushButton *m_modernButton = nullptr;
    QButtonGroup *m_runPlanGroup = nullptr;
    QLabel *m_dashboardLabel = nullptr;
    QComboBox *m_dashboardCombo = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<QWidget *> m_networkRows;

    int m_rememberedMode = 0;
    bool m_modeRemembered = false;
    // The mode whose button was last checked here: a click has already moved
    // the check when the group reports it.
    int m_shownMode = -1;
    bool m_loading = false;
    bool m_forgetAvailable = false;
};
