// The hub's machine configuration: the Machine Configuration and Advance Configuration windows, and the
// machine profile's reverse offset.

#include "app/MainCentralWidget.h"

#include "document/CutLayer.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineController.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/NetworkController.h"
#include "machine/panels/AdvanceConfigController.h"
#include "machine/panels/AdvanceConfigPage.h"
#include "machine/panels/ConfigController.h"
#include "machine/panels/ConfigPage.h"
#include "machine/panels/MachinePage.h"
#include "update/DashboardUpdateController.h"
#include "view/panels/RightPanel.h"
#include "view/panels/SettingsPanelController.h"

#include <cmath>

void MainCentralWidget::openMachineConfiguration()
{
    if (configPage) {
        configController->loadStoredProfile();
    } else {
        ensureMachineControllers();
        configPage = new ConfigPage(window());
        configController = new ConfigController(configPage, machineController, networkController, this);
        MachinePage *page = rightPanel ? rightPanel->machinePage() : nullptr;
        connect(configController, &ConfigController::communicationModeChanged, this, [this, page](int mode) {
            if (page)
                page->setCommunicationMode(mode);
            emit connectionModeChanged(mode);
        });
        if (page) {
            connect(configController, &ConfigController::machineModelChanged, page, &MachinePage::setMachineModel);
            connect(configController, &ConfigController::networkRunPlanChanged, page, &MachinePage::setRunPlan);
            const ConfigProperties &props = configController->properties();
            page->setRunPlan(props.runPlan);
            page->setCommunicationMode(connectionTypeFromName(props.communication));
            page->setMachineModel(configPage->selectedMachineModel());
        }
        connect(configController, &ConfigController::configApplied, this, [this] { applyReverseOffset(true); });
        connect(configController, &ConfigController::machineModelChanged, this, &MainCentralWidget::applyMachineModel);
    }
    configPage->show();
    configPage->raise();
    configPage->activateWindow();
}

void MainCentralWidget::openAdvanceConfiguration()
{
    ensureMachineControllers();
    if (!advanceConfigPage) {
        advanceConfigPage = new AdvanceConfigPage(window());
        advanceConfigController = new AdvanceConfigController(advanceConfigPage, machineController, this);
    }
    advanceConfigController->loadInitial();
    advanceConfigPage->show();
    advanceConfigPage->raise();
    advanceConfigPage->activateWindow();
}

void MainCentralWidget::openDashboardUpdate()
{
    if (!dashboardUpdateController)
        dashboardUpdateController = new DashboardUpdateController(window(), this);
    dashboardUpdateController->openDashboardPage();
}

void MainCentralWidget::applyReverseOffset(bool toLayers)
{
    ConfigProperties props;
    if (configController)
        props = configController->properties();
    else
        readConfigProperties(&props);
    const double stored = setDefaultReverseOffset(props.reverseOffset);
    const double value = props.reverseOffset;
    const bool valid = std::abs(value) > 1e-9 && value < 1e6;
    HV_QGraphicsScene *shown = scene();
    if (toLayers && valid && shown) {
        for (CutLayer *layer : shown->cutLayers()) {
            layer->infill.reverseOffset = stored;
            for (HV_PlotObject *object : shown->itemsOnLayer(layer->paletteIndex))
                shown->applyLayerToItem(object);
        }
        emit shown->cutLayersChanged();
    }
    if (settingsPanelController)
        settingsPanelController->refreshFromSelection();
}
