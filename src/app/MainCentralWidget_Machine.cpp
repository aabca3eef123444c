// The hub's machine link group: the serial and network links and the
// machine panel controller, created once and wired to the dots, the
// popover, the machine page's card and the notification centre, with the
// adapter poll that notices a dropped network before the link times out.

#include "app/MainCentralWidget.h"

#include "machine/panels/ConfigController.h"

#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "document/HV_QGraphicsScene.h"
#include "help/NotificationCenter.h"
#include "camera/CameraController.h"
#include "job/RunController.h"
#include "machine/ConfigProperties.h"
#include "machine/ConnectionMessages.h"
#include "machine/MachineController.h"
#include "machine/MachineProfileFiles.h"
#include "machine/NetworkController.h"
#include "machine/panels/ConfigController.h"
#include "machine/panels/ConnectionDots.h"
#include "machine/panels/ConnectionPopover.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "view/panels/RightPanel.h"

#include <QMessageBox>
#include <QTimer>

namespace {

QString notSelectedDetail()
{
    return MainCentralWidget::tr("Not the selected connection. Change it under Settings > Config Panel.");
}

QString joinedTrimmed(const QString &first, const QString &second)
{
    return QStringLiteral("%1 %2").arg(first, second).trimmed();
}

MainCentralWidget::NetworkLinkFactory &networkLinkFactory()
{
    static MainCentralWidget::NetworkLinkFactory factory;
    return factory;
}

bool sameCheck(const NetworkEnvironment::Check &a, const NetworkEnvironment::Check &b)
{
    return a.state == b.state && a.linkKind == b.linkKind && a.machineAddress == b.machineAddress
           && a.adapterName == b.adapterName && a.adapterAddress == b.adapterAddress;
}

} // namespace

void MainCentralWidget::setNetworkLinkFactory(const NetworkLinkFactory &factory)
{
    networkLinkFactory() = factory;
}

void MainCentralWidget::ensureMachineControllers()
{
    if (machineController)
        return;
    machineController = new MachineController(this);
    networkController = networkLinkFactory() ? networkLinkFactory()(this) : new NetworkController(this);
    ConfigProperties profile;
    if (readConfigProperties(&profile))
        networkController->setRunPlan(profile.runPlan);

    MachinePage *machinePage = rightPanel ? rightPanel->machinePage() : nullptr;
    MovePage *movePage = rightPanel ? rightPanel->movePage() : nullptr;
    if (machinePage && movePage) {
        machinePanelController = new MachinePanelController(machinePage, movePage, machineController, this);
        connect(machinePanelController, &MachinePanelController::statusMessage, this,
                &MainCentralWidget::statusNotice);
        machinePanelController->setNetworkController(networkController);
    }
    if (runController) {
        runController->setMachineController(machineController);
        runController->setNetworkController(networkController);
        connect(runController, &RunController::runFailed, this, [this](const QString &reason) {
            if (HV_QGraphicsScene *shown = scene(); shown && shown->isCalibration())
                emit statusNotice(reason);
        });
        // Without a camera there are no captured marks: the design runs as drawn.
        runController->alignmentProvider = [this] {
            return cameraController ? cameraController->registrationAlignment() : RegistrationAlignment();
        };
        // A speed, power or layer value typed without Return counts before the
        // job is built: the machine never runs beside a value it was not given.
        runController->confirmTypedValues = [this] {
            if (machinePanelController)
                machinePanelController->commitPendingEdits();
            return commitSettingsEdits();
        };
    }
    wireMachineSignals();
    wireHeadPosition();
    createCameraController();
    connect(networkController, &NetworkController::controlSupportChanged, this,
            &MainCentralWidget::recordDashboardVersion);
}

void MainCentralWidget::recordDashboardVersion(bool known, bool supported)
{
    if (!known)
        return;
    const QString word = supported ? QStringLiteral("new") : QStringLiteral("old");
    if (configController) {
        configController->setDashboardVersion(word);
        return;
    }
    ConfigProperties profile;
    if (!readConfigProperties(&profile) || profile.dashboardVersion == word)
        return;
    profile.dashboardVersion = word;
    writeConfigProperties(profile);
}

void MainCentralWidget::showImportantNotice(const QString &title, const QString &text)
{
    // A firmware that repeats an unasked reply must not stack boxes.
    for (const QPointer<QMessageBox> &box : qAsConst(importantBoxes)) {
        if (box && box->isVisible() && box->windowTitle() == title && box->text() == text)
            return;
    }
    importantBoxes.erase(std::remove_if(importantBoxes.begin(), importantBoxes.end(),
                                        [](const QPointer<QMessageBox> &box) { return box.isNull(); }),
                         importantBoxes.end());
    MessageBoxes::Request request;
    request.icon = QMessageBox::Warning;
    request.parent = window();
    request.title = title;
    request.text = text;
    request.buttons = QMessageBox::Ok;
    request.objectName = QStringLiteral("importantNoticeBox");
    if (QMessageBox *box = MessageBoxes::open(request)) {
        // The notice may quote the machine or a server: never markup.
        box->setTextFormat(Qt::PlainText);
        importantBoxes.append(box);
    }
}

void MainCentralWidget::wireMachineSignals()
{
    NotificationCenter *centre = topPanel->notificationCenter;
    MachinePage *machinePage = rightPanel ? rightPanel->machinePage() : nullptr;

    connect(machineController, &MachineController::notification, this,
            [centre](int severity, const QString &title, const QString &message) {
                centre->post(severity, title, message, QString());
            });
    connect(centre, &NotificationCenter::posted, this, [this](const Notification &notice) {
        if (notice.severity > Notification::Problem)
            showImportantNotice(notice.title, notice.text);
    });
    const auto refreshBoth = [this] {
        refreshConnectionStatus();
        refreshRunAvailability();
    };
    connect(machineController, &MachineController::machineConnectedSignal, this, refreshBoth);
    connect(machineController, &MachineController::machineDisconnectedSignal, this, refreshBoth);
    connect(machineController, &MachineController::linkStateChanged, this,
            [this, refreshBoth](int state, const QString &summary) {
                const MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
                if (page && page->communicationMode() == 0) {
                    if (state == 1 || state == 2)
                        emit connectionStateChanged(state, QString());
                    else if (state == 3)
                        emit connectionStateChanged(3, summary);
                    else
                        emit connectionStateChanged(0, QString());
                }
                refreshBoth();
            });
    connect(machineController, &MachineController::occupiedChanged, this,
            &MainCentralWidget::refreshRunAvailability);
    connect(machineController, &MachineController::lastRunPosition, this, &MainCentralWidget::onLastRunPosition);

    connect(networkController, &NetworkController::linkStateChanged, this,
            [this](NetworkController::LinkState state, const QString &message) {
                onNetworkLinkState(int(state), message);
            });
    unstableTimer = new QTimer(this);
    unstableTimer->setSingleShot(true);
    unstableTimer->setInterval(8000);
    connect(unstableTimer, &QTimer::timeout, this, [this, centre] {
        if (!networkSlow)
            return;
        centre->postKeyed(QStringLiteral("link.unstable"), Notification::Warning, tr("Connection unstable"),
                          tr("The machine at %1 has been slow to answer for a few seconds. Inkvane keeps waiting "
                             "and will say if it is lost.")
                              .arg(networkController->address()));
    });
    connect(networkController, &NetworkController::linkHealthChanged, this, &MainCentralWidget::onLinkHealth);
    connect(networkController, &NetworkController::jobStage, this, [this](const QString &message, int) {
        if (networkState != NetworkController::Checking)
            return;
        networkMessage = ConnectionMessages::stepText(message);
        refreshConnectionStatus();
    });
    connect(networkController, &NetworkController::commandFailed, this,
            [this, centre](const QString &, const QString &errorStr) {
                const int mode = rightPanel && rightPanel->machinePage() ? rightPanel->machinePage()->communicationMode() : 0;
                const ConnectionMessages::Message m =
                    ConnectionMessages::describe(errorStr, networkController->address(), mode);
                centre->post(Notification::Problem, m.title, joinedTrimmed(m.problem, m.advice), errorStr);
            });
    connect(networkController, &NetworkController::commandSucceeded, this,
            [centre](const QString &command, const QString &) {
                if (command == QLatin1String("UPLOAD"))
                    centre->post(Notification::Success, tr("Job stored"),
                                 tr("The job is on the machine. It has not been started."), QString());
            });
    if (machinePage) {
        connect(networkController, &NetworkController::commandPortKnown, this, [this, machinePage](quint16 port) {
            machinePage->setKnownCommandPort(port);
            refreshConnectionStatus();
        });
        connect(machinePage, &MachinePage::networkConnectRequested, this,
                &MainCentralWidget::onNetworkConnectRequested);
        if (MachineControlBar *bar = machinePage->controlBar()) {
            connect(networkController, &NetworkController::jobFileNameChanged, bar,
                    &MachineControlBar::setStoredJobName);
        }
        connect(machinePage, &MachinePage::communicationModeChanged, this,
                &MainCentralWidget::onCommunicationModeChanged);
        connect(machinePage, &MachinePage::networkAddressEdited, this, &MainCentralWidget::checkNetworkEnvironment);
    }
    ConnectionDots *dots = topPanel->connectionDots;
    ConnectionPopover *popover = topPanel->connectionPopover;
    connect(dots, &ConnectionDots::clicked, this, [this, dots, popover](int link) {
        popover->setState(connectionDetails(link), dots->mapToGlobal(QPoint(dots->width(), dots->height() + 4)));
    });
    connect(popover, &ConnectionPopover::retryRequested, this, [this](int link) {
        MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
        if (!page)
            return;
        if (link == 1 || link == 2) {
            networkController->setAddress(page->networkAddress(), page->commandPort());
            networkController->checkReachability();
            return;
        }
        if (machineController->isConnected())
            return;
        const QString port = page->selectedPortName();
        if (port.isEmpty())
            emit statusNotice(tr("Select a serial port first."));
        else
            machineController->serialPortConnect(port);
    });
    connect(popover, &ConnectionPopover::disconnectRequested, this, [this](int link) {
        if (link == 0)
            machineController->serialPortDisconnect();
        else
            networkController->disconnectLink();
    });

    environmentTimer = new QTimer(this);
    environmentTimer->setObjectName(QStringLiteral("environmentTimer"));
    environmentTimer->setInterval(2000);
    connect(environmentTimer, &QTimer::timeout, this, &MainCentralWidget::checkNetworkEnvironment);
    environmentTimer->start();
    checkNetworkEnvironment();
    refreshConnectionStatus();
    refreshRunAvailability();
}

void MainCentralWidget::onNetworkConnectRequested(const QString &address, quint16 port)
{
    const MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (networkState == NetworkController::Checking)
        networkController->cancelConnect();
    else if (page && page->isNetworkConnectedShown())
        networkController->disconnectLink();
    else {
        networkController->setAddress(address, port);
        networkController->checkReachability();
    }
}

void MainCentralWidget::onCommunicationModeChanged(int mode)
{
    emit connectionModeChanged(mode);
    detectedLink = NetworkEnvironment::LinkSeen();
    lossStrikes = 0;
    topPanel->notificationCenter->removeKeyed(QStringLiteral("network.lost"));
    checkNetworkEnvironment();
    refreshConnectionStatus();
    refreshRunAvailability();
}

void MainCentralWidget::onNetworkLinkState(int state, const QString &message)
{
    NotificationCenter *centre = topPanel->notificationCenter;
    const MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    const int mode = page ? page->communicationMode() : 0;
    const int previous = networkState;
    const QString address = networkController->address();
    networkState = state;
    int passedState = state;
    QString passedMessage;

    if (state == NetworkController::Connected) {
        networkMessage = tr("Connected to %1").arg(address);
        networkError.clear();
        if (previous != NetworkController::Connected) {
            environment = NetworkEnvironment::classify(mode, address, adapterSource());
            detectedLink = NetworkEnvironment::detectedLink(environment);
            lossStrikes = 0;
            centre->removeKeyed(QStringLiteral("network.lost"));
            centre->post(Notification::Success, tr("Connected"), tr("Connected to the machine at %1.").arg(address),
                         QString());
        }
    } else {
        networkSlow = false;
        unstableTimer->stop();
        centre->removeKeyed(QStringLiteral("link.unstable"));
        // Whatever ended the link, the head may have moved since it was read.
        if (previous == NetworkController::Connected)
            markHeadStaleWhenFresh();
        if (state == NetworkController::Checking) {
            networkMessage = tr("Looking for %1...").arg(address);
            networkError.clear();
            centre->removeKeyed(QStringLiteral("network.lost"));
        } else if (state == NetworkController::Lost && pendingLoss) {
            networkMessage = pendingLossReport.title;
            networkError = message;
            centre->postKeyed(QStringLiteral("network.lost"), Notification::Problem, pendingLossReport.title,
                              joinedTrimmed(pendingLossReport.problem, pendingLossReport.advice));
            passedMessage = pendingLossReport.title;
        } else if (state == NetworkController::Lost) {
            ConnectionMessages::Message m = ConnectionMessages::describe(message, address, mode);
            if (m.checkNetwork && environment.state != NetworkEnvironment::Detected) {
                const QString why = NetworkEnvironment::describe(environment);
                if (!why.isEmpty())
                    m.problem += QLatin1Char(' ') + why;
            }
            networkMessage = m.title;
            networkError = message;
            centre->post(Notification::Problem, m.title, joinedTrimmed(m.problem, m.advice), message);
            passedMessage = m.title;
        } else {
            networkMessage = tr("Not connected");
            if (previous == NetworkController::Connected)
                centre->post(Notification::Info, tr("Disconnected"),
                             tr("Disconnected from the machine at %1.").arg(address), QString());
            passedState = 0;
        }
    }
    if (mode == 1 || mode == 2)
        emit connectionStateChanged(passedState, passedMessage);
    refreshConnectionStatus();
    refreshRunAvailability();
}

void MainCentralWidget::onLinkHealth(bool checking, qint64 ms)
{
    NotificationCenter *centre = topPanel->notificationCenter;
    networkSlow = checking;
    const QString address = networkController->address();
    if (checking) {
        networkMessage = tr("Checking the connection...");
        unstableTimer->start();
    } else {
        unstableTimer->stop();
        networkMessage = tr("Connected to %1").arg(address);
        if (centre->hasKey(QStringLiteral("link.unstable"))) {
            centre->removeKeyed(QStringLiteral("link.unstable"));
            if (networkState == NetworkController::Connected)
                centre->post(Notification::Info, tr("Connection recovered"),
                             tr("The machine at %1 was slow to answer for %2 seconds, then answered again.")
                                 .arg(address)
                                 .arg((ms + 500) / 1000),
                             QString());
        }
    }
    refreshConnectionStatus();
    refreshRunAvailability();
}

void MainCentralWidget::checkNetworkEnvironment()
{
    MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (!page || !topPanel || !networkController)
        return;
    NotificationCenter *centre = topPanel->notificationCenter;
    const int mode = page->communicationMode();
    if (mode != 1 && mode != 2) {
        const int previousState = environment.state;
        environment = NetworkEnvironment::Check();
        detectedLink = NetworkEnvironment::LinkSeen();
        lossStrikes = 0;
        if (previousState != NetworkEnvironment::NotNetwork)
            refreshConnectionStatus();
        return;
    }
    const bool linkInUse = networkState == NetworkController::Checking || networkState == NetworkController::Connected;
    const QString address = linkInUse ? networkController->address() : page->networkAddress();
    const NetworkEnvironment::Check previous = environment;
    environment = NetworkEnvironment::classify(mode, address, adapterSource());
    const bool changed = !sameCheck(previous, environment);

    bool lossHandled = false;
    if (networkState == NetworkController::Connected && detectedLink.seen) {
        const NetworkEnvironment::Loss loss = NetworkEnvironment::describeLoss(detectedLink, environment);
        if (!loss.lost) {
            lossStrikes = 0;
        } else if (lossStrikes == 0) {
            // One bad poll may be an adapter renewing its address.
            lossStrikes = 1;
            lossHandled = true;
        } else {
            lossStrikes = 0;
            pendingLossReport = loss;
            pendingLoss = true;
            networkController->markLinkLost(loss.title);
            pendingLoss = false;
            detectedLink = NetworkEnvironment::LinkSeen();
            return;
        }
    } else {
        lossStrikes = 0;
    }
    if (lossHandled)
        return;

    if (environment.state == NetworkEnvironment::Detected && centre->hasKey(QStringLiteral("network.lost"))) {
        centre->removeKeyed(QStringLiteral("network.lost"));
        const QString title = environment.linkKind == 1 ? tr("Ethernet is back")
                              : environment.hotspot     ? tr("Hotspot is back")
                                                        : tr("WiFi is back");
        centre->post(Notification::Info, title,
                     tr("This computer is on the machine's network again. Press Connect to reconnect."), QString());
    }
    if (changed)
        refreshConnectionStatus();
}

void MainCentralWidget::refreshConnectionStatus()
{
    MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (!topPanel || !machineController || !page || !networkController)
        return;
    ConnectionDots *dots = topPanel->connectionDots;
    const int mode = page->communicationMode();
    const bool network = mode == 1 || mode == 2;
    const QString notSelected = notSelectedDetail();
    const int serialState = machineController->linkState();
    const int k = serialState >= 1 && serialState <= 3 ? serialState : 0;

    if (network) {
        dots->setLinkState(0, 0, notSelected);
    } else {
        const QString summary = machineController->linkSummary();
        dots->setLinkState(0, k, summary.isEmpty() ? tr("Not connected") : summary);
    }

    int n = 0;
    if (networkState == NetworkController::Connected)
        n = networkSlow ? 1 : 2;
    else if (networkState == NetworkController::Lost)
        n = 3;
    else if (networkState == NetworkController::Checking)
        n = 1;
    QString d = networkMessage.isEmpty() ? tr("Not connected") : networkMessage;
    if (n == 0 && network) {
        if (environment.state == NetworkEnvironment::Detected) {
            n = 4;
        } else {
            const QString why = NetworkEnvironment::describe(environment);
            if (!why.isEmpty())
                d = why;
        }
    }
    if (mode == 2)
        dots->setLinkState(1, n, d);
    else
        dots->setLinkState(1, 0, notSelected);
    if (mode == 1)
        dots->setLinkState(2, n, d);
    else
        dots->setLinkState(2, 0, notSelected);

    QString s;
    QString t;
    int cardState = 0;
    if (network) {
        cardState = n;
        switch (n) {
        case 2:
            s = tr("Connected");
            t = QStringLiteral("%1 : %2").arg(networkController->address()).arg(networkController->commandPort());
            break;
        case 1:
            if (networkSlow && networkState == NetworkController::Connected) {
                s = tr("Checking the connection...");
                t = tr("The machine is slow to answer. Waiting a little before calling it lost.");
            } else {
                s = tr("Connecting...");
                t = d;
            }
            break;
        case 3: {
            const ConnectionMessages::Message m =
                ConnectionMessages::describe(networkError, networkController->address(), mode);
            s = m.title;
            t = m.action;
            break;
        }
        case 4:
            s = tr("Not connected");
            break;
        default:
            s = tr("Not connected");
            if (d != s)
                t = d;
            break;
        }
    } else {
        cardState = k;
        switch (k) {
        case 2:
            s = tr("Connected");
            t = machineController->portName();
            break;
        case 3:
            s = machineController->linkSummary();
            t = tr("Check the cable and the machine.");
            break;
        case 1:
            s = tr("Connecting...");
            t = machineController->linkSummary();
            break;
        default:
            s = tr("Not connected");
            break;
        }
    }
    page->setConnectionState(cardState, s, t);

    const bool portTrouble = ConnectionMessages::containsText(networkError, "command port")
                             || ConnectionMessages::containsText(networkError, "control service");
    if (cardState == 3 && network && portTrouble)
        page->setPortError(tr("The machine's control program is not accepting connections on this port."));
    else
        page->setPortError(QString());
}

void MainCentralWidget::refreshRunAvailability()
{
    MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (!machineController || !networkController || !page)
        return;
    const int mode = page->communicationMode();
    bool enabled = false;
    QString reason;
    const QString connectFirst = tr("Connect to the machine first (Machine page).");
    if (mode == 1 || mode == 2) {
        switch (networkState) {
        case NetworkController::Connected:
            enabled = true;
            break;
        case NetworkController::Lost:
            reason = tr("The connection to the machine failed. Click the status dots for details.");
            break;
        case NetworkController::Checking:
            reason = tr("Connecting to the machine...");
            break;
        default:
            reason = connectFirst;
            break;
        }
    } else if (machineController->isConnected()) {
        reason = machineController->busyReason();
        enabled = reason.isEmpty();
    } else {
        reason = connectFirst;
    }
    if (MachineControlBar *bar = page->controlBar())
        bar->setActionsEnabled(enabled, reason);
    if (machinePanelController)
        machinePanelController->updateControlsEnabled();
}

LinkReport MainCentralWidget::connectionDetails(int link) const
{
    LinkReport report;
    report.link = link;
    const ConnectionDots *dots = topPanel->connectionDots;
    report.state = dots->linkState(link);
    report.title = link == 1 ? tr("WiFi / Hotspot") : link == 2 ? tr("Ethernet") : tr("USB / UART");
    report.status = ConnectionDots::stateText(report.state);
    report.hasProblem = report.state == 3;
    report.isConnected = report.state == 2;
    const MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (!page || !machineController)
        return report;
    const int mode = page->communicationMode();
    const int selected = mode == 2 ? 1 : mode == 1 ? 2 : 0;
    if (link != 0 && link != selected) {
        report.status = tr("Not the selected connection");
        report.advice = tr("To use it, choose it under Settings > Config Panel.");
        return report;
    }
    if (link == 0) {
        report.connection = machineController->isConnected() ? machineController->portName() : page->selectedPortName();
        if (report.state == 3) {
            report.problem = machineController->linkDetail();
            report.advice = tr("Check the cable and that the machine is switched on, then press Retry.");
        } else if (report.state == 0) {
            report.advice = tr("Choose the port on the Machine page and press Connect.");
        } else if (report.state == 1) {
            report.advice = machineController->linkSummary();
        }
        return report;
    }
    report.connection = QStringLiteral("%1:%2").arg(page->networkAddress()).arg(page->commandPort());
    if (report.state == 3) {
        const ConnectionMessages::Message m = ConnectionMessages::describe(networkError, page->networkAddress(), mode);
        report.problem = QStringLiteral("%1. %2").arg(m.title, m.problem);
        report.advice = m.advice;
        report.details = networkError;
    } else if (report.state == 0) {
        report.advice = tr("Enter the machine's IP address on the Machine page and press Connect.");
    } else if (report.state == 1) {
        report.advice = networkMessage;
    }
    return report;
}
