// The hub's wiring of the vector tools: one controller for the bound
// document, the property bar's buttons and the Vector menu's operations.

#include "app/MainCentralWidget.h"

#include "app/MainMenu.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "help/NotificationCenter.h"
#include "tools/VectorToolController.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/PropertyToolBar.h"

#include <QAction>

// Gives the vector buttons and menu entries a controller tied to one document, and takes it away
// again. Dropping deletes the controller and greys out the two left panel buttons. Binding makes a
// new one, routes its notices to the notification center and connects the property bar to it. Menu
// operations go through the hub instead, so their connections outlive a single controller.
void MainCentralWidget::dropVectorTools()
{
    delete vectorToolController;
    vectorToolController = nullptr;
    // Until the next document's controller has looked at its selection.
    if (leftPanel) {
        leftPanel->boundaryButton()->setEnabled(false);
        leftPanel->booleanButton()->setEnabled(false);
    }
}

void MainCentralWidget::bindVectorTools(HV_QGraphicsScene *bound)
{
    // Call dropVectorTools before binding again: this replaces the pointer without deleting, and a
    // surviving controller would still answer the same buttons.
    vectorToolController = new VectorToolController(leftPanel, bound, this);
    connect(vectorToolController, &VectorToolController::toolNotice, this,
            [this](const QString &title, const QString &text) {
                topPanel->notificationCenter->post(0, title, text, QString());
            });
    // These connections end with the controller.
    PropertyToolBar *properties = topPanel->propertyToolBar;
    connect(properties->joinButton(), &QAbstractButton::clicked, vectorToolController,
            &VectorToolController::performJoin);
    connect(properties->simplifyButton(), &QAbstractButton::clicked, vectorToolController,
            &VectorToolController::performSimplify);
    connect(properties->restoreButton(), &QAbstractButton::clicked, vectorToolController,
            &VectorToolController::performRestore);
}

void MainCentralWidget::connectVectorMenuActions()
{
    MainMenu *menu = topPanel->mainMenu;
    const auto operation = [this](QAction *action, BooleanPopup::Operation kind) {
        // The pointer is read when the action fires, not captured here, so the entry reaches
        // whichever controller is bound then and does nothing between documents.
        connectUnlessEditingText(action, [this, kind] {
            if (vectorToolController)
                vectorToolController->applyOperation(kind);
        });
    };
    operation(menu->uniteAction, BooleanPopup::Unite);
    operation(menu->subtractAction, BooleanPopup::SubtractAMinusB);
    operation(menu->intersectAction, BooleanPopup::Intersect);
    operation(menu->excludeAction, BooleanPopup::Exclude);
}
