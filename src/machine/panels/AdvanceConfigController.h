#pragma once

#include "machine/AdvanceConfigProperties.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

class AdvanceConfigPage;
class MachineController;
class QTimer;

// The logic behind the "Advance Configuration" dialog: loads the saved or
// factory values, checks and saves the user's values to advanceConfig.log
// (which Preview and Simulation read) and sends them to a connected machine,
// reads the machine's values back, and resets to the factory values.
class AdvanceConfigController : public QObject
{
    Q_OBJECT

public:
    // The machine controller may be null: nothing is then sent or read.
    AdvanceConfigController(AdvanceConfigPage *page, MachineController *machine, QObject *parent = nullptr);

    // Fills the page again; called each time the dialog opens.
    void loadInitial();

    // The first motion group whose limits are not all above zero, worded;
    // empty when every group is usable.
    static QString validateMotionLimits(const AdvanceConfigProperties &config);

    static constexpr int readTimeoutMs = 5000;

public slots:
    void onUpdateRequested();
    void onReadRequested();
    void onResetRequested();
    void onConfigWriteFinished(bool ok, const QString &message);
    void onConfigDataReceived(const QByteArray &payload);
    void onReadTimeout();

signals:
    void advanceConfigSaved(const AdvanceConfigProperties &config);

private:
    bool machineConnected() const;
    void dropDataConnection();

    AdvanceConfigPage *m_page;
    MachineController *m_machine;
    QTimer *m_readTimer = nullptr;
    QMetaObject::Connection m_dataConnection;
};
