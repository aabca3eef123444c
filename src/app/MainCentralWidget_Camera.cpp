// The camera's share of the hub: the Camera tab follows the machine model
// and the connection mode, since only a networked controller has a camera;
// the camera controller is made with the machine links and follows the
// shown document.

#include "app/MainCentralWidget.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "job/RunController.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/MachinePage.h"
#include "view/panels/RightPanel.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

void MainCentralWidget::createCameraController()
{
    CameraPage *camera = rightPanel ? rightPanel->cameraPage() : nullptr;
    if (!camera || cameraController)
        return;
    cameraController = new CameraController(camera, machinePanelController, machineController, networkController,
                                            [this] { return requestHeadPositionText(); }, this);
    connect(cameraController, &CameraController::statusMessage, this, &MainCentralWidget::statusNotice);
    cameraController->setCalibrationSceneProvider([this] { return newDocument(true); });
    if (runController)
        connect(runController, &RunController::calibrationRunDispatched, cameraController,
                &CameraController::onCalibrationRunDispatched);
    if (MachinePage *page = rightPanel->machinePage()) {
        cameraController->setMachineAddressProvider([page] { return page->networkAddress().trimmed(); });
        connect(page->ipEdit(), &QLineEdit::textChanged, cameraController, &CameraController::refreshStreamAddress);
    }
    cameraController->refreshStreamAddress();
    updateCameraTab();
    // The camera moved the head: what was read before is old, and it is
    // read again once the moves settle.
    connect(cameraController, &CameraController::headMoved, this, [this] {
        markHeadStaleWhenFresh();
        if (headTimer)
            headTimer->start();
    });
    cameraController->setScene(scene());
}

void MainCentralWidget::wireCameraTab()
{
    MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
    if (!page)
        return;
    // The stored profile's connection mode, so that the window starts on the
    // link the machine was last used with.
    ConfigProperties profile;
    if (readConfigProperties(&profile)) {
        page->setRunPlan(profile.runPlan);
        page->setCommunicationMode(connectionTypeFromName(profile.communication));
    }
    connect(page, &MachinePage::communicationModeChanged, this, &MainCentralWidget::updateCameraTab);
    updateCameraTab();
}

void MainCentralWidget::updateCameraTab()
{
    if (!rightPanel || !rightPanel->upperTabs() || !rightPanel->cameraPage())
        return;
    QTabWidget *tabs = rightPanel->upperTabs();
    CameraPage *camera = rightPanel->cameraPage();
    const int index = tabs->indexOf(camera);
    if (index < 0)
        return;
    const MachinePage *page = rightPanel->machinePage();
    const bool network = page && page->communicationMode() != 0;
    if (machineModel == 2 && network) {
        if (!tabs->isTabVisible(index))
            tabs->setTabVisible(index, true);
        return;
    }
    if (!tabs->isTabVisible(index))
        return;
    if (tabs->currentIndex() == index)
        tabs->setCurrentIndex(0);
    camera->closePositioningView();
    if (cameraController) {
        cameraController->disconnectCameraPreview();
        if (cameraController->hasCapturedMarks())
            cameraController->clearRegistrationMarkerCaptures();
    }
    tabs->setTabVisible(index, false);
}
