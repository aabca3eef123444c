/*
 * Builds the main window's working area and keeps one set of shared panels and controllers pointed
 * at whichever document is shown. Each tab is a record with an id, a scene and a file path;
 * switching runs through activateScene, which puts the scene in the view and then has bindScene
 * reconnect the panels to it. User actions travel the other way, from buttons and menu actions to
 * the scene that is current when they fire. Before a switch, finishEditing and syncCurrentTabPath
 * must run, since both work on the document still shown. Closing asks about unsaved work.
 */
#include "app/MainCentralWidget.h"

#include "app/MainMenu.h"
#include "app/MenuPopupFlags.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "camera/CameraController.h"
#include "document/AssignCutLayerCommand.h"
#include "document/CutLayer.h"
#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "document/PlotProperties.h"
#include "document/SceneClipboard.h"
#include "io/DocumentContent.h"
#include "dialogs/PreferencesDialog.h"
#include "engrave/ImageToolController.h"
#include "help/NotificationCenter.h"
#include "help/UserGuideDialog.h"
#include "update/UpdateCoordinator.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "job/Preferences.h"
#include "job/PreviewController.h"
#include "job/RunController.h"
#include "tools/PatternToolController.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"
#include "library/LibraryController.h"
#include "library/LibraryPanel.h"
#include "machine/BedSize.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineController.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/NetworkController.h"
#include "machine/panels/ConnectionDots.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"
#include "tools/PenTool.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/ImageToolBar.h"
#include "view/panels/PropertyToolBar.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/RightPanel.h"
#include "view/panels/SettingsPage.h"
#include "view/panels/SettingsPanelController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Two paths name one file when their canonical forms agree; a file that does
// not exist yet compares by its cleaned absolute path.
// The drawing tool's mode for each tool of the strip.
int drawingModeForTool(int tool)
{
    // The strip's values for these seven tools double as the drawing tool's modes and pass through
    // unchanged. Pencil maps to Freehand, and a tool not listed, such as Select, gives 0.
    switch (tool) {
    case LeftPanel::Line:
    case LeftPanel::Rectangle:
    case LeftPanel::Ellipse:
    case LeftPanel::Polygon:
    case LeftPanel::Pen:
    case LeftPanel::Text:
    case LeftPanel::CornerRadius:
        return tool;
    case LeftPanel::Pencil:
        return DrawingTool::Freehand;
    default:
        return 0;
    }
}

// The selected drawn shapes of one kind, top level, in selection order.
QList<HV_DrawingItem *> selectedShapes(HV_QGraphicsScene *scene, int kind)
{
    QList<HV_DrawingItem *> shapes;
    // The type is tested before the static cast, which would otherwise be undefined for texts and
    // images. Children of a selected group are not looked into, so a rectangle inside a group is
    // not returned.
    for (QGraphicsItem *item : scene->selectionCache()) {
        if (item->type() != HV_DrawingItem::Type)
            continue;
        auto *shape = static_cast<HV_DrawingItem *>(item);
        if (shape->shapeKind() == kind)
            shapes.append(shape);
    }
    return shapes;
}

// The palette indexes the items use: an item on a layer counts for itself,
// an item without one for its children.
void collectPalettes(const QList<QGraphicsItem *> &items, QList<int> &palettes)
{
    // The list keeps the order of first use and holds no index twice. A group without a layer
    // whose children sit on 2, 5 and 2 adds 2 and 5; a group that itself sits on layer 3 adds 3,
    // and its children are not visited.
    for (QGraphicsItem *item : items) {
        const HV_PlotObject *object = plotObjectOf(item);
        if (object && object->paletteIndex >= 0) {
            if (!palettes.contains(object->paletteIndex))
                palettes.append(object->paletteIndex);
            continue;
        }
        collectPalettes(item->childItems(), palettes);
    }
}

QString pathKey(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath resolves links and gives an empty string for a file that does not exist.
    // Opening one drawing directly and again through a link therefore gives one key, while a
    // missing /a/b/../c.svg becomes /a/c.svg.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Gives the unsaved-changes box its look: the buttons' texts, names and
// sizes, and the row Discard, Cancel, Save on the right.
void arrangeUnsavedPrompt(QMessageBox *box)
{
    struct Named
    {
        QMessageBox::StandardButton button;
        const char *objectName;
        QString text;
    };
    // The order of these rows matters: the buttons are collected in it and picked out again by
    // position further down, as 0 for Discard, 1 for Cancel and 2 for Save.
    const Named named[] = {
        {QMessageBox::Discard, "unsavedDiscardButton", MainCentralWidget::tr("Discard")},
        {QMessageBox::Cancel, "unsavedCancelButton", MainCentralWidget::tr("Cancel")},
        {QMessageBox::Save, "unsavedSaveButton", MainCentralWidget::tr("Save")},
    };
    QList<QPushButton *> buttons;
    for (const Named &entry : named) {
        QPushButton *button = qobject_cast<QPushButton *>(box->button(entry.button));
        // A box that lacks one of the three buttons keeps its standard layout and style, since
        // both are changed only after this loop has found them all.
        if (!button)
            return;
        // The object name is what the style sheet below selects on, so the names here and the #
        // selectors there have to change together.
        button->setObjectName(QLatin1String(entry.objectName));
        button->setText(entry.text);
        button->setIcon(QIcon());
        buttons.append(button);
    }
    box->setStyleSheet(
        QStringLiteral(
            "QPushButton{border-radius:7px;padding:8px 16px;font:normal normal 13px '%1';}"
            "QPushButton#unsavedCancelButton,QPushButton#unsavedCancelButton:default{background:%2;color:%3;"
            "border:1px solid %4;font-weight:normal;}"
            "QPushButton#unsavedCancelButton:hover{background:#F3F4F6;border-color:#9CA3AF;}"
            "QPushButton#unsavedCancelButton:pressed{background:#E5E7EB;}"
            "QPushButton#unsavedCancelButton:focus{border-color:#6B7280;}"
            "QPushButton#unsavedDiscardButton{background:%2;color:#B3261E;border:1px solid #E6A09B;}"
            "QPushButton#unsavedDiscardButton:hover{background:#FDECEB;border-color:#B3261E;}"
            "QPushButton#unsavedDiscardButton:pressed{background:#FADBD7;}"
            "QPushButton#unsavedDiscardButton:focus{border-color:#B3261E;}"
            "QPushButton#unsavedSaveButton{background:%5;color:%2;border:1px solid %5;font-weight:bold;}"
            "QPushButton#unsavedSaveButton:hover{background:#1667D2;border-color:#1667D2;}"
            "QPushButton#unsavedSaveButton:pressed{background:#1355B0;border-color:#1355B0;}"
            "QPushButton#unsavedSaveButton:focus{border-color:#104A9B;}")
            .arg(QStringLiteral("Inter"), QStringLiteral("#FFFFFF"), QStringLiteral("#1F2937"),
                 QStringLiteral("#DCE0E6"), QStringLiteral("#1A73E8")));
    // The style sheet's font reaches a button when it is polished. Measured earlier, the bold text
    // of Save would be taken at its old width and could be cut off.
    box->ensurePolished();
    for (QPushButton *button : qAsConst(buttons)) {
        button->ensurePolished();
        const int textWidth = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // The 40 pixels leave room for the padding and border around the text. A text 50 wide
        // gives 90 and is raised to 104; one 80 wide gives 120.
        button->setMinimumSize(std::max(textWidth + 40, 104), 38);
    }
    QPushButton *discard = buttons.at(0);
    QPushButton *cancel = buttons.at(1);
    QPushButton *save = buttons.at(2);
    if (auto *buttonBox = box->findChild<QDialogButtonBox *>()) {
        buttonBox->setMinimumWidth(380);
        if (auto *row = qobject_cast<QBoxLayout *>(buttonBox->layout())) {
            // takeAt hands over the layout's item, not the button in it, so deleting the item
            // leaves the button alive to be added again. Emptying the row also removes the
            // platform's own button order and spacing.
            while (row->count() > 0)
                delete row->takeAt(0);
            row->addStretch(1);
            row->addWidget(discard);
            row->addWidget(cancel);
            row->addWidget(save);
            row->setSpacing(10);
        }
        // Focus given to the button box as a whole lands on Cancel, the choice that loses nothing.
        buttonBox->setFocusProxy(cancel);
    }
    // The Tab key follows the order in which the buttons now stand; without this it would keep the
    // order from before they were moved.
    QWidget::setTabOrder(discard, cancel);
    QWidget::setTabOrder(cancel, save);
    if (QLayout *layout = box->layout()) {
        layout->setContentsMargins(20, 18, 20, 18);
        layout->setSpacing(16);
    }
}

} // namespace

MainCentralWidget::MainCentralWidget(QWidget *parent)
    : QWidget(parent)
{
    // The steps depend on each other: the layout places panels that must exist, and updateSlots
    // connects them and binds the first scene. Controllers made after updateSlots have missed that
    // binding.
    buildPanels();
    buildLayout();
    applyStyle();
    updateSlots();
    ensureMachineControllers();
    // bindScene has already run inside updateSlots, so a machine panel controller made since then
    // has to be given the scene here.
    if (machinePanelController)
        machinePanelController->setScene(scene());
    wireCameraTab();
    // Comes last so that the stored model reaches the controllers made above. It also replaces the
    // model number that updateSlots copied into the run controller.
    applyMachineModel(storedMachineModel());
}

MainCentralWidget::~MainCentralWidget()
{
    // The child widgets are deleted by the QWidget base after this body has run and the members
    // are gone. Connections that could call back into this object are therefore cut here, while it
    // is still whole.
    abandonTextEditing();
    for (const QMetaObject::Connection &connection : qAsConst(sceneConnections))
        disconnect(connection);
    sceneConnections.clear();
    // The links report nothing more into a window on its way out.
    if (machineController)
        disconnect(machineController, nullptr, this, nullptr);
    if (networkController)
        disconnect(networkController, nullptr, this, nullptr);
    if (environmentTimer)
        environmentTimer->stop();
    // Deleted by hand because Qt would otherwise delete these children later, in an order that
    // might remove the panels and scenes they use first.
    delete machinePanelController;
    machinePanelController = nullptr;
    // Before the panels and scenes it points at go.
    dropVectorTools();
    delete patternToolController;
    patternToolController = nullptr;
    delete imageToolController;
    imageToolController = nullptr;
}

void MainCentralWidget::abandonTextEditing()
{
    // A text still being typed loses its focus as the window goes; it is
    // dropped with the scenes, not committed into panels on their way out.
    if (editingTextItem)
        disconnect(editingTextItem, nullptr, this, nullptr);
    editingTextItem = nullptr;
}

HV_QGraphicsView *MainCentralWidget::view() const
{
    return documentView ? documentView->view() : nullptr;
}

HV_QGraphicsScene *MainCentralWidget::scene() const
{
    return sceneOf(view());
}

void MainCentralWidget::buildPanels()
{
    topPanel = new TopPanel(this);
    leftPanel = new LeftPanel(this);
    rightPanel = new RightPanel(this);
    documentView = new CentralWidget_DocumentView(this);
    tabBar = new DocumentTabBar(this);
}

void MainCentralWidget::buildLayout()
{
    // The document view takes the tab bar into its own area, so the bar is not added to a layout
    // here.
    documentView->setTabBar(tabBar);

    viewHost = new QWidget(this);
    viewHostLayout = new QVBoxLayout(viewHost);
    viewHostLayout->setContentsMargins(0, 0, 0, 0);
    viewHostLayout->setSpacing(0);
    viewHostLayout->addWidget(documentView, 1);

    toolSplitter = new QSplitter(Qt::Horizontal, this);
    toolSplitter->addWidget(leftPanel);
    toolSplitter->addWidget(viewHost);
    toolSplitter->setStretchFactor(0, 0);
    toolSplitter->setStretchFactor(1, 1);
    toolSplitter->setChildrenCollapsible(false);
    // Splitter sizes are shares of the width available. With stretch factors 0 and 1, extra width
    // goes to the canvas and the strip stays near 56 pixels.
    toolSplitter->setSizes({56, 1000});
    // The tool strip keeps its width: its handle neither moves nor offers a
    // resize cursor.
    QSplitterHandle *stripHandle = toolSplitter->handle(1);
    // Handle 1 is the one between the two widgets; Qt keeps handle 0, left of the first widget,
    // hidden.
    stripHandle->setEnabled(false);
    stripHandle->setCursor(Qt::ArrowCursor);

    workArea = new QWidget(this);
    workAreaLayout = new QVBoxLayout(workArea);
    workAreaLayout->setContentsMargins(0, 0, 0, 0);
    workAreaLayout->setSpacing(6);
    // The property row is made by the top panel but placed here, so it spans the tool strip and
    // the canvas and not the right panel.
    workAreaLayout->addWidget(topPanel->propertyRow(), 0);
    workAreaLayout->addWidget(toolSplitter, 1);

    panelSplitter = new QSplitter(Qt::Horizontal, this);
    panelSplitter->addWidget(workArea);
    panelSplitter->addWidget(rightPanel);
    panelSplitter->setStretchFactor(0, 1);
    panelSplitter->setStretchFactor(1, 0);
    // Keeps the user from dragging a side down to nothing, which would leave no visible hint of
    // how to get it back.
    panelSplitter->setChildrenCollapsible(false);
    panelSplitter->setSizes({1000, 360});

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 6, 10, 6);
    mainLayout->setSpacing(2);
    mainLayout->addWidget(topPanel, 0);
    mainLayout->addWidget(panelSplitter, 1);
    // The right panel makes the palette bar; it runs along the bottom of the
    // whole window.
    mainLayout->addWidget(rightPanel->paletteBar(), 0);
}

void MainCentralWidget::applyStyle()
{
    setObjectName(QStringLiteral("mainCentralWidget"));
    // A plain QWidget paints its palette's Window brush only with this flag set; without it the
    // white set below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(pal);
    panelSplitter->setStyleSheet(QStringLiteral("QSplitter::handle{background:transparent;}"
                                                "QSplitter::handle:horizontal{width:6px;}"
                                                "QSplitter::handle:hover{background:#E8EEFF;}"));
}

void MainCentralWidget::updateSlots()
{
    // Order matters in this method: the controllers that bindScene hands the scene to are created
    // before it is called, and the file controller before the buttons and menu actions that are
    // connected to its slots.
    editingTextItem = nullptr;
    HV_QGraphicsView *canvas = view();
    settingsPanelController = new SettingsPanelController(rightPanel->settingsPage(), this);
    if (CutsLayersPanel *layers = rightPanel->layersPanel())
        connect(layers, &CutsLayersPanel::layerSelected, settingsPanelController,
                &SettingsPanelController::scopeToLayer);

    if (MachinePage *machinePage = rightPanel->machinePage()) {
        ConfigProperties profile;
        // Without a readable profile the page keeps its own defaults and no connection mode is
        // announced.
        if (readConfigProperties(&profile)) {
            const int mode = connectionTypeFromName(profile.communication);
            machinePage->setRunPlan(profile.runPlan);
            machinePage->setCommunicationMode(mode);
            // Delivered once the window has connected its status bar.
            QMetaObject::invokeMethod(this, [this, mode] { emit connectionModeChanged(mode); }, Qt::QueuedConnection);
        }
        connect(machinePage, &MachinePage::communicationModeChanged, this, &MainCentralWidget::updateConnectionDots);
        // Run once by hand, since the connection above reports later changes and not the mode
        // already set.
        updateConnectionDots();
    }

    previewController = new PreviewController(this);
    connect(topPanel->propertyToolBar, &PropertyToolBar::previewRequested, previewController,
            &PreviewController::generatePreview);
    connect(topPanel->propertyToolBar, &PropertyToolBar::nativePreviewRequested, previewController,
            &PreviewController::generateNativePreview);

    runController = new RunController(this);
    runController->setMachinePage(rightPanel->machinePage());
    runController->setCentralWidget(this);
    // A first value; applyMachineModel writes it again at the end of construction and on each
    // change of model.
    runController->machineModel = machineModel;
    if (MachineControlBar *bar = rightPanel->machinePage() ? rightPanel->machinePage()->controlBar() : nullptr) {
        connect(bar, &MachineControlBar::frameRequested, runController, &RunController::frameJob);
        connect(bar, &MachineControlBar::runRequested, runController, &RunController::runJob);
        connect(bar, &MachineControlBar::hardwareRequested, runController, &RunController::sendJobToHardware);
        connect(bar, &MachineControlBar::storeRequested, runController, &RunController::storeJobAs);
    }
    connect(runController, &RunController::jobNotice, this, [this](const QString &title, const QString &text) {
        topPanel->notificationCenter->post(Notification::Info, title, text, QString());
    });

    // The file controller does not exist yet at this first binding. The handlers set up in
    // bindScene look it up when they run, so changes made later still reach it.
    bindScene(scene());
    wireStandingWarnings();

    fileController = new FileController(canvas, window(), this);
    if (LibraryPanel *library = rightPanel->libraryPanel()) {
        libraryController = new LibraryController(fileController, library, this);
        connect(libraryController, &LibraryController::notice, this, &MainCentralWidget::statusNotice);
    }
    applyImportPreferences(Preferences::load());
    connect(topPanel->newButton, &QAbstractButton::clicked, this, &MainCentralWidget::newPlainDocument);
    connect(topPanel->openButton, &QAbstractButton::clicked, fileController, &FileController::openDocument);
    connect(topPanel->saveButton, &QAbstractButton::clicked, fileController, &FileController::saveDocument);
    connect(topPanel->importButton, &QAbstractButton::clicked, fileController, &FileController::importFiles);
    connect(fileController, &FileController::importNotice, this, &MainCentralWidget::statusNotice);
    // A drop brings its own position in the scene, in millimetres, and passes it on with the
    // paths.
    connect(canvas, &HV_QGraphicsView::filesDropped, fileController,
            [this](const QStringList &paths, const QPointF &scenePosMm) {
                fileController->importFilePaths(paths, ImportPlacement(3), scenePosMm);
            });
    connect(fileController, &FileController::openIntoNewDocumentRequested, this,
            &MainCentralWidget::openIntoNewDocument);
    // The scene is looked up at the moment of the click. This connection can therefore be made
    // once and still act on the shown document after any number of tab switches; the same holds
    // for the other buttons here.
    connect(topPanel->copyButton, &QAbstractButton::clicked, this, [this] {
        if (HV_QGraphicsScene *shown = scene())
            shown->copySelection();
    });
    connect(topPanel->pasteButton, &QAbstractButton::clicked, this, [this] {
        if (HV_QGraphicsScene *shown = scene())
            shown->pasteFromClipboard(false);
    });
    connect(topPanel->deleteButton, &QAbstractButton::clicked, this, [this] {
        if (HV_QGraphicsScene *shown = scene())
            shown->deleteSelection();
    });
    connect(topPanel->undoButton, &QAbstractButton::clicked, this, [this] { undoOrRedo(true); });
    connect(topPanel->redoButton, &QAbstractButton::clicked, this, [this] { undoOrRedo(false); });

    PropertyToolBar *properties = topPanel->propertyToolBar;
    connect(leftPanel, &LeftPanel::toolChanged, this, [this](LeftPanel::ToolMode tool) { onToolChanged(tool); });
    // The strip around the buttons would keep the focus, and the arrow keys
    // with it.
    connect(leftPanel, &LeftPanel::toolPicked, this, [this] {
        if (HV_QGraphicsView *canvas = view())
            canvas->setFocus(Qt::OtherFocusReason);
    });
    // The image tools and the tool strip exclude each other. Picking an image tool puts the strip
    // on Select, and onToolChanged clears the image tool for other strip tools but not for Select,
    // so the two do not undo each other. A null button means that a tool was released, and the
    // strip is left alone.
    connect(topPanel->imageToolBar, &ImageToolBar::activeToolChanged, this, [this](QAbstractButton *button) {
        if (button)
            leftPanel->resetToSelectTool();
    });
    // The radius goes to the drawing tool of the shown document. Another document gets it from the
    // same field when the corner tool is chosen there.
    connect(properties, &PropertyToolBar::filletRadiusEdited, this, [this](double radiusMm) {
        if (HV_QGraphicsScene *shown = scene(); shown && shown->drawingTool())
            shown->drawingTool()->setCornerToolRadius(radiusMm);
    });
    connect(properties, &PropertyToolBar::rectRadiusEdited, this, &MainCentralWidget::applyRectangleRadius);
    connect(properties, &PropertyToolBar::polygonSidesEdited, this, &MainCentralWidget::applyPolygonSides);
    connect(properties, &PropertyToolBar::lineAngleEdited, this, &MainCentralWidget::applyLineAngle);
    connect(rightPanel->paletteBar(), &CutPaletteBar::paletteIndexClicked, this,
            &MainCentralWidget::assignPaletteToSelection);
    connect(properties, &PropertyToolBar::groupRequested, this, [this] {
        if (HV_QGraphicsScene *shown = scene())
            shown->groupSelection();
    });
    connect(properties, &PropertyToolBar::ungroupRequested, this, [this] {
        if (HV_QGraphicsScene *shown = scene())
            shown->ungroupSelection();
    });

    createShortcuts();
    connect(canvas, &HV_QGraphicsView::escapePressed, this, &MainCentralWidget::onEscapePressed);

    // Goes through the strip, not straight to the drawing tool, so the marked button and the
    // active mode stay the same.
    connect(canvas, &HV_QGraphicsView::penToolRequested, this, [this](bool pencil) {
        leftPanel->setActiveTool(pencil ? LeftPanel::Pencil : LeftPanel::Pen);
    });
    connect(tabBar, &DocumentTabBar::documentSelected, this, &MainCentralWidget::switchToDocument);
    connect(tabBar, &DocumentTabBar::documentCloseRequested, this, &MainCentralWidget::closeDocument);
    connect(fileController, &FileController::documentChanged, this, &MainCentralWidget::onDocumentChanged);
    // The current document is excluded, so saving a file over its own path does not count as a
    // clash. The search gives -1 when nothing matches.
    fileController->isOpenElsewhere = [this](const QString &path) {
        return findDocumentByPath(path, currentId) >= 0;
    };

    // The first document is the scene the view made for itself; it is bound
    // above and the file controller took it from the view.
    auto first = std::make_unique<DocumentTab>();
    // This first record is made by hand because its scene is already shown and bound. newDocument
    // would create a second scene and activate it.
    first->id = tabBar->addDocument(tr("Untitled"), true);
    first->scene = scene();
    currentId = first->id;
    documents.push_back(std::move(first));
}

void MainCentralWidget::bindScene(HV_QGraphicsScene *bound)
{
    // Documents in other tabs stay alive, and so do the shared panels. Connections left over from
    // the last scene would let it go on driving the panels, and let the panels go on editing it,
    // so what this method connects to a scene is kept in sceneConnections and cut here first.
    for (const QMetaObject::Connection &connection : qAsConst(sceneConnections))
        disconnect(connection);
    sceneConnections.clear();
    dropVectorTools();
    // Its previews leave the old document before anything else looks at it.
    delete patternToolController;
    patternToolController = nullptr;
    // A crop still open on the old document is dropped, not applied.
    delete imageToolController;
    imageToolController = nullptr;
    // Callers finish text editing before they switch.
    editingTextItem = nullptr;
    // Deferred: the binding may run inside one of the old controller's own
    // calls. It lets go of the shared bar now.
    if (textToolController) {
        textToolController->retire();
        textToolController->deleteLater();
        textToolController = nullptr;
    }

    QUndoStack *stack = bound ? bound->undoStack() : nullptr;
    // The warnings depend on the content, so they are scheduled again whenever the undo position
    // moves, and once right below for the newly bound document.
    if (stack)
        sceneConnections << connect(stack, &QUndoStack::indexChanged, this, &MainCentralWidget::scheduleStandingWarnings);
    scheduleStandingWarnings();
    if (stack) {
        // Both signals are needed: saving makes the stack clean without moving its index, while an
        // edit to an already modified document moves the index without changing the clean state.
        sceneConnections << connect(stack, &QUndoStack::cleanChanged, this, [this] {
            if (fileController)
                fileController->emitDocumentChanged();
        });
        sceneConnections << connect(stack, &QUndoStack::indexChanged, this, [this] {
            emit statusNotice(QString());
            if (fileController)
                fileController->emitDocumentChanged();
        });
    }
    // These controllers outlive the switch and are just given another scene, or null. The text,
    // pattern and image controllers take their scene in the constructor and are made anew further
    // down.
    if (settingsPanelController)
        settingsPanelController->setScene(bound);
    if (machinePanelController)
        machinePanelController->setScene(bound);
    if (previewController)
        previewController->setScene(bound);
    if (runController)
        runController->setScene(bound);
    if (cameraController)
        cameraController->setScene(bound);
    emit sceneBound(bound);
    if (CutsLayersPanel *layers = rightPanel ? rightPanel->layersPanel() : nullptr)
        layers->setScene(bound);
    // Marks the layers of the new selection now; the connections below repeat this when the
    // selection, the layers or the undo position change.
    updatePaletteMarks();
    if (bound) {
        sceneConnections << connect(bound, &HV_QGraphicsScene::picturesPastTotal, this,
                                    [this](const QString &command, const QString &text) {
                                        MessageBoxes::warning(window(), command, text);
                                    });
        // The palette marks show the layers of the selected items, so a new selection changes them
        // as much as an edit does.
        sceneConnections << connect(bound, &HV_QGraphicsScene::selectionSummaryChanged, this,
                                    &MainCentralWidget::updatePaletteMarks);
        sceneConnections << connect(bound, &HV_QGraphicsScene::cutLayersChanged, this,
                                    &MainCentralWidget::updatePaletteMarks);
        if (stack)
            sceneConnections << connect(stack, &QUndoStack::indexChanged, this,
                                        &MainCentralWidget::updatePaletteMarks);
    }
    updateClipboardButtons();
    // With no scene, the binding stops here: undo and redo are switched off and no text, pattern
    // or image controller is made. The code below may take the scene as given.
    if (!bound) {
        topPanel->undoButton->setEnabled(false);
        topPanel->redoButton->setEnabled(false);
        return;
    }
    textToolController = new TextToolController(topPanel->textToolBar, bound, this);
    // The text tool chosen before the switch stays armed, like the drawing tool.
    textToolController->setTextToolArmed(leftPanel->activeTool() == LeftPanel::Text);
    bindVectorTools(bound);
    patternToolController = new PatternToolController(leftPanel, bound, this);
    imageToolController = new ImageToolController(topPanel->imageToolBar, bound, this);
    // The order of these calls counts: the image tools look at whether the text tools are shown,
    // so the text tools are settled first.
    sceneConnections << connect(bound, &HV_QGraphicsScene::selectionSummaryChanged, this, [this] {
        updateClipboardButtons();
        updateTextToolsVisibility();
        updateImageToolsVisibility();
        updateShapeFields();
    });
    // The clipboard is shared between documents, and this signal comes from the shown one. A
    // switch to another tab is covered by the direct call above.
    sceneConnections << connect(bound, &HV_QGraphicsScene::clipboardChanged, this,
                                &MainCentralWidget::updateClipboardButtons);
    if (DrawingTool *tool = bound->drawingTool()) {
        // The tool reports where a text was asked for, and beginTextEditing creates the item.
        // Connected per scene, because each scene has its own drawing tool.
        sceneConnections << connect(tool, &DrawingTool::textRequested, this, &MainCentralWidget::beginTextEditing);
        // A tool chosen before the switch stays armed.
        applyToolMode(bound);
    }
    if (stack) {
        // The stack reports changes of these two states and not the states themselves, so the
        // buttons also get their starting values below.
        sceneConnections << connect(stack, &QUndoStack::canUndoChanged, topPanel->undoButton, &QWidget::setEnabled);
        sceneConnections << connect(stack, &QUndoStack::canRedoChanged, topPanel->redoButton, &QWidget::setEnabled);
    }
    // A pen's first point is not on the undo stack, so the stack's signals say nothing about it.
    // updateUndoButtons takes both sources together.
    if (PenTool *pen = bound->penTool())
        sceneConnections << connect(pen, &PenTool::stateChanged, this, &MainCentralWidget::updateUndoButtons);
    topPanel->undoButton->setEnabled(stack && stack->canUndo());
    topPanel->redoButton->setEnabled(stack && stack->canRedo());

    PropertyToolBar *properties = topPanel->propertyToolBar;
    // Copies the selection's reference point, bounds and rotation into the property bar. It runs
    // when the selection changes, when its geometry changes, when the reference point moves and
    // when the undo position moves. With nothing selected it returns early and the fields keep
    // their numbers.
    const auto refreshGeometry = [bound, properties] {
        if (bound->selectionCache().isEmpty())
            return;
        if (HV_SelectionBox *frame = bound->selectionBox())
            properties->setReferenceFraction(frame->referencePointFraction());
        properties->setSelectionGeometry(bound->selectionBounds(), bound->singleSelectionRotation());
    };
    sceneConnections << connect(bound, &HV_QGraphicsScene::selectionSummaryChanged, properties,
                                [bound, properties, refreshGeometry](int selectedCount) {
                                    properties->setSelectionActive(selectedCount > 0);
                                    properties->setGroupingAvailable(bound->hasMultipleVectorSelection(),
                                                                     bound->selectionHasGroup());
                                    if (selectedCount > 0)
                                        refreshGeometry();
                                });
    sceneConnections << connect(bound, &HV_QGraphicsScene::selectionGeometryChanged, properties, refreshGeometry);
    if (HV_SelectionBox *frame = bound->selectionBox())
        sceneConnections << connect(frame, &HV_SelectionBox::referencePointChanged, properties, refreshGeometry);
    if (stack)
        sceneConnections << connect(stack, &QUndoStack::indexChanged, properties, refreshGeometry);
    // From here on the direction is reversed: the bar's edits go straight to this scene. The bar
    // is shared, so if these connections outlived a switch, one edit would change each document
    // shown so far.
    sceneConnections << connect(properties, &PropertyToolBar::geometryEdited, bound,
                                &HV_QGraphicsScene::applySelectionGeometry);
    sceneConnections << connect(properties, &PropertyToolBar::rotationEdited, bound,
                                &HV_QGraphicsScene::applySelectionRotation);
    sceneConnections << connect(properties, &PropertyToolBar::moveToOriginRequested, bound,
                                &HV_QGraphicsScene::moveSelectionToOrigin);
    sceneConnections << connect(properties, &PropertyToolBar::rotateRequested, bound,
                                &HV_QGraphicsScene::rotateSelectionDegrees);
    sceneConnections << connect(properties, &PropertyToolBar::flipRequested, bound,
                                &HV_QGraphicsScene::flipSelection);
    sceneConnections << connect(properties, &PropertyToolBar::alignRequested, bound,
                                [bound](Qt::Alignment alignment) { bound->alignSelection(alignment); });
}

void MainCentralWidget::activateScene(HV_QGraphicsScene *shown, const QString &filePath)
{
    // The view takes the scene first, because bindScene and the update methods ask scene(), which
    // reads it from the view. The file controller follows before the binding, so a change reported
    // during the binding is credited to the new document and its path.
    HV_QGraphicsView *canvas = view();
    canvas->setDocumentScene(shown);
    showModelSheet();
    if (fileController)
        fileController->setCurrentDocument(shown, filePath);
    bindScene(shown);
    topPanel->propertyToolBar->setSelectionActive(false);
    updateTextToolsVisibility();
    updateImageToolsVisibility();
    // The view is shared between documents and would otherwise keep the zoom and position of the
    // one just left.
    canvas->zoomToSheet();
    canvas->setFocus(Qt::OtherFocusReason);
    emit statusNotice(QString());
}

void MainCentralWidget::updateClipboardButtons()
{
    HV_QGraphicsScene *shown = scene();
    // Copy and delete need a selection in the shown document. Paste needs a filled clipboard,
    // whichever document filled it.
    const bool selected = shown && !shown->selectedItems().isEmpty();
    topPanel->copyButton->setEnabled(selected);
    topPanel->deleteButton->setEnabled(selected);
    topPanel->pasteButton->setEnabled(shown && !sceneClipboard().items.isEmpty());
}

void MainCentralWidget::undoOrRedo(bool undo)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    // The pen takes back or puts back a lone first point, which no command holds.
    if (PenTool *pen = shown->penTool()) {
        // An edit still in progress is settled first, so that the step taken back is the user's
        // latest one.
        pen->commitPendingEdit();
        if (undo ? pen->undoLastPoint() : pen->redoLastPoint())
            return;
    }
    // Reached only when the pen had no point of its own to move, so one press takes one step and
    // not one in each history.
    if (QUndoStack *stack = shown->undoStack()) {
        if (undo)
            stack->undo();
        else
            stack->redo();
    }
}

void MainCentralWidget::updateUndoButtons()
{
    HV_QGraphicsScene *shown = scene();
    const QUndoStack *stack = shown ? shown->undoStack() : nullptr;
    const PenTool *pen = shown ? shown->penTool() : nullptr;
    const bool penEditing = pen && pen->isEditing();
    // With an empty stack and the pen holding a first point, provisionalNode is 0 or more and undo
    // is enabled although canUndo is false. The pen counts only while it is editing.
    topPanel->undoButton->setEnabled((stack && stack->canUndo()) || (penEditing && pen->provisionalNode() >= 0));
    topPanel->redoButton->setEnabled((stack && stack->canRedo()) || (penEditing && pen->hasUndonePoint()));
}

MainCentralWidget::DocumentTab *MainCentralWidget::findDocument(int id) const
{
    // The records sit behind unique_ptr, so a returned pointer stays good when the vector grows
    // but not after its record is erased. Code that lets the event loop run should look the id up
    // again.
    for (const auto &record : documents) {
        if (record->id == id)
            return record.get();
    }
    return nullptr;
}

void MainCentralWidget::syncCurrentTabPath() const
{
    // While a document is shown, its path lives in the file controller and changes there, for
    // example with Save As. The record's copy is brought up to date before a switch or a search;
    // otherwise the tab would come back with its old path.
    if (DocumentTab *record = findDocument(currentId); record && fileController)
        record->filePath = fileController->documentPath;
}

int MainCentralWidget::findDocumentByPath(const QString &path, int excludeId) const
{
    // Documents that have no file yet hold an empty path and must not match one another.
    if (path.isEmpty())
        return -1;
    const QString key = pathKey(path);
    // Without this, a document just saved under a new name would be missed under that name and
    // still found under the old one.
    syncCurrentTabPath();
    for (const auto &record : documents) {
        // Passing -1 as excludeId leaves no tab out, which openIntoNewDocument uses to find the
        // shown document too.
        if (record->id == excludeId || record->filePath.isEmpty())
            continue;
        if (pathKey(record->filePath) == key)
            return record->id;
    }
    return -1;
}

HV_QGraphicsScene *MainCentralWidget::newDocument(bool calibration)
{
    // Both calls refer to the document still shown, so they stand before currentId changes. Called
    // later, the old path would be written into the new record.
    finishEditing();
    syncCurrentTabPath();
    // The scene is a child of this widget, which deletes it at the end; the record holds a plain
    // pointer. Erasing a record therefore does not delete its scene, and closeDocument does that
    // separately.
    auto *created = new HV_QGraphicsScene(this);
    created->setCalibration(calibration);
    auto record = std::make_unique<DocumentTab>();
    record->id = tabBar->addDocument(calibration ? tr("Camera Calibration") : tr("Untitled"), true);
    record->scene = created;
    // Set before the scene is activated, because onDocumentChanged writes title and mark to the
    // tab named by currentId. In the other order the old tab would be renamed.
    currentId = record->id;
    documents.push_back(std::move(record));
    activateScene(created, QString());
    return created;
}

void MainCentralWidget::newPlainDocument()
{
    newDocument(false);
}

void MainCentralWidget::switchToDocument(int id)
{
    DocumentTab *record = findDocument(id);
    // Selecting the current tab again does nothing, so callers can use this to return to a
    // document without checking whether they ever left it.
    if (!record || id == currentId)
        return;
    finishEditing();
    syncCurrentTabPath();
    // Changed before the tab bar is told. If the bar answers with documentSelected, the test above
    // sees the id as current and returns.
    currentId = id;
    tabBar->setCurrentDocument(id);
    activateScene(record->scene, record->filePath);
}

void MainCentralWidget::onDocumentChanged(const QString &displayName, bool modified)
{
    if (currentId < 0)
        return;
    const DocumentTab *record = findDocument(currentId);
    // A calibration document keeps its fixed title whatever name the file controller reports.
    const bool calibration = record && record->scene && record->scene->isCalibration();
    tabBar->setDocumentTitle(currentId, calibration ? tr("Camera Calibration") : displayName);
    tabBar->setDocumentModified(currentId, modified);
}

void MainCentralWidget::openIntoNewDocument(const QString &path)
{
    // A file that is already open is shown and not loaded a second time, so two tabs cannot hold
    // rival versions of it.
    const int open = findDocumentByPath(path, -1);
    if (open >= 0) {
        switchToDocument(open);
        return;
    }
    // The tabs stay as they are until the document is read whole: one
    // refused leaves them unchanged. The reading runs the event loop.
    const QPointer<MainCentralWidget> self(this);
    DocumentContent content;
    // The window may be gone once the reading returns, and self is null then. It is tested before
    // a member is touched again.
    if (!fileController->openDocumentContent(path, content, {}) || !self)
        return;
    // Searched a second time because the event loop ran during the reading: the same file may have
    // been opened in the meantime.
    const int opened = findDocumentByPath(path, -1);
    if (opened >= 0) {
        switchToDocument(opened);
        return;
    }
    // The content goes into the current document, so an empty one is made current first.
    newDocument(false);
    fileController->showOpenedDocument(path, content);
}

void MainCentralWidget::beginTextEditing(const QPointF &scenePos)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    // One text is edited at a time. A text still open is finished first, since editingTextItem can
    // hold just one.
    finishTextEditing();
    auto *item = new HV_TextItem(scenePos);
    if (textToolController) {
        item->setFontFamily(textToolController->pendingFontFamily());
        const double size = textToolController->pendingSizeMm();
        // A size of 0 or less means that none was chosen, and the item keeps its own.
        if (size > 0.0)
            item->setFontSize(size);
    }
    // Added without an undo step; finishTextEditing makes the step once there is text. A text left
    // empty thus leaves no trace in the history.
    shown->addItem(item);
    editingTextItem = item;
    // Editing can also end from the item's side, and this sends that case down the same path as a
    // change of tool.
    connect(item, &HV_TextItem::editingFinished, this, &MainCentralWidget::finishTextEditing);
    // A scene item receives key presses through its view, so the view needs the focus before the
    // item starts editing.
    view()->setFocus(Qt::OtherFocusReason);
    item->beginEditing(nullptr);
}

void MainCentralWidget::finishTextEditing()
{
    HV_TextItem *item = editingTextItem;
    if (!item)
        return;
    // Cleared first: ending the editor reports editingFinished again.
    editingTextItem = nullptr;
    // endEditing returns false for a text with nothing in it. Such an item is taken out of the
    // scene again and no step is recorded.
    const bool empty = !item->endEditing();
    HV_QGraphicsScene *shown = scene();
    if (empty) {
        if (shown)
            shown->removePlotItem(item);
        // Deleted later and not here, because this method may be running inside the item's own
        // editingFinished signal.
        item->deleteLater();
    } else if (shown) {
        // The layer is assigned before the undo step is made, so the step records the item in its
        // final place. A value of -1 means that no layer was chosen for texts.
        const int textLayer = textToolController ? textToolController->textLayerPalette() : -1;
        if (textLayer >= 0)
            shown->assignItemToLayer(item, textLayer);
        shown->addItemsWithUndo({item}, tr("Add Text"));
        // The new text becomes the sole selection, and the refresh passes that on to the panels.
        shown->clearSelection();
        item->setSelected(true);
        shown->refreshSelection();
    }
    view()->setFocus(Qt::OtherFocusReason);
}

void MainCentralWidget::finishEditing()
{
    // Text first, then the pen: both may still hold input that is not on the undo stack, and
    // closing or switching judges a document by that stack.
    finishTextEditing();
    if (HV_QGraphicsScene *shown = scene(); shown && shown->penTool())
        shown->penTool()->commitPendingEdit();
}

bool MainCentralWidget::confirmCloseDocument(int id)
{
    DocumentTab *record = findDocument(id);
    if (!record)
        return false;
    const QString name = record->filePath.isEmpty() ? tr("Untitled") : QFileInfo(record->filePath).fileName();
    // Counts the position from 1, so the third record gives 3. Several tabs may be called
    // Untitled, and the number tells them apart in the question.
    int tabNumber = 1;
    for (const auto &entry : documents) {
        if (entry.get() == record)
            break;
        ++tabNumber;
    }
    // Goes round again only when Discard was chosen for a document that changed while the question
    // was open; the other paths return.
    for (;;) {
        QUndoStack *stack = record->scene->undoStack();
        // Nothing has changed since the last save, so the close is granted without asking.
        if (!stack || stack->isClean())
            return true;
        // An empty document holds nothing worth a question.
        if (!record->scene->hasContent())
            return true;
        // A picture of the history at the moment of asking. With index 4 and count 6, an edit made
        // while the box is open gives 5 and 5, so Discard no longer covers what the document holds
        // and the question is put again.
        const int index = stack->index();
        const int count = stack->count();

        MessageBoxes::Request request;
        request.icon = QMessageBox::Warning;
        request.parent = this;
        request.title = tr("Unsaved Changes");
        request.text = tr("Save changes to %1 (tab %2) before closing?").arg(name, QString::number(tabNumber));
        request.informativeText = tr("Discard closes this document without saving your changes.");
        request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        // Both Enter and Escape answer Cancel, so a stray key neither closes nor overwrites
        // anything.
        request.defaultButton = QMessageBox::Cancel;
        request.escapeButton = QMessageBox::Cancel;
        request.objectName = QStringLiteral("unsavedDocumentPrompt");
        request.arrange = [](QMessageBox *box) {
            // Plain text, so a file name that contains markup characters is shown as it is and not
            // formatted.
            box->setTextFormat(Qt::PlainText);
            arrangeUnsavedPrompt(box);
        };
        const QMessageBox::StandardButton answer = MessageBoxes::ask(request);

        // The question may have outlived the document, or let it change.
        record = findDocument(id);
        if (!record)
            return false;
        stack = record->scene->undoStack();
        if (answer == QMessageBox::Discard) {
            if (stack && stack->index() == index && stack->count() == count)
                return true;
            continue;
        }
        if (answer == QMessageBox::Save) {
            // saveDocument works on the current document, so the one in question is shown first.
            // The callers return to the earlier tab afterwards.
            switchToDocument(id);
            fileController->saveDocument();
            syncCurrentTabPath();
            // A stack that is still not clean means that the save was cancelled or failed, and the
            // close is refused.
            return !stack || stack->isClean();
        }
        return false;
    }
}

void MainCentralWidget::closeDocument(int id)
{
    // The last document stays open, since the panels need a scene to work on. The flag turns away
    // a second close that arrives while a question runs the event loop.
    if (closing || documents.size() <= 1)
        return;
    // An invalid value still typed in the settings page blocks the close.
    if (!commitSettingsEdits())
        return;
    closing = true;
    finishEditing();
    syncCurrentTabPath();
    // The question may switch tabs in order to save, so the tab shown before is noted and brought
    // back after it.
    const int active = currentId;
    const bool ok = confirmCloseDocument(id);
    switchToDocument(active);
    if (ok) {
        // Searched only now, after the question: the event loop has run since, and an iterator
        // taken earlier might no longer be valid.
        const auto found = std::find_if(documents.begin(), documents.end(),
                                        [id](const auto &record) { return record->id == id; });
        if (found != documents.end()) {
            HV_QGraphicsScene *closed = (*found)->scene;
            // The record goes before the tab. When the bar then moves to a neighbour, the path of
            // the closed document is no longer looked up or stored.
            documents.erase(found);
            // Moves to a neighbour (and shows it) when the tab was current.
            tabBar->removeDocument(id);
            // If the view still shows the scene, for want of a move to another tab, deleting it
            // would leave the view with nothing behind it. Deferred, because panels may still be
            // handling the switch.
            if (scene() != closed)
                closed->deleteLater();
        }
    }
    closing = false;
}

bool MainCentralWidget::commitSettingsEdits()
{
    SettingsPage *page = rightPanel ? rightPanel->settingsPage() : nullptr;
    // A missing settings page has nothing to commit and counts as success.
    return !page || page->commitPendingEdits();
}

bool MainCentralWidget::confirmCloseAll()
{
    if (closing || !commitSettingsEdits())
        return false;
    if (fileController && fileController->saveInProgress()) {
        // Asked now, a question would stand over a file still being
        // replaced, and its answer over a document about to be marked saved.
        if (!closeAfterSave)
            closeAfterSave = connect(
                fileController, &FileController::saveEnded, this,
                [this] {
                    // Works once: disconnecting also clears the handle, so the test above can arm
                    // it again for a later save. Several close requests during one save lead to a
                    // single retry.
                    disconnect(closeAfterSave);
                    window()->close();
                },
                Qt::QueuedConnection);
        // The close is refused for now and requested again once the save has ended.
        fileController->giveUpSave();
        return false;
    }
    closing = true;
    finishEditing();
    syncCurrentTabPath();
    const int active = currentId;

    struct Seen
    {
        int index = 0;
        int count = 0;
    };
    // Index and count together stand for a document's state. A document that is gone, or has no
    // stack, gives 0 and 0.
    const auto stateOf = [this](int id) {
        const DocumentTab *record = findDocument(id);
        QUndoStack *stack = record ? record->scene->undoStack() : nullptr;
        return stack ? Seen{stack->index(), stack->count()} : Seen{};
    };
    QList<int> ids;
    for (const auto &record : documents)
        ids.append(record->id);
    // Holds the state each document had when its close was granted. It is taken after the answer,
    // so a document saved on request is recorded in its saved state.
    QHash<int, Seen> confirmed;
    QList<int> pending = ids;
    bool answer = true;
    while (answer && !pending.isEmpty()) {
        // The first round goes through all documents, later rounds only through those that
        // changed. One refusal ends both loops and keeps the window open.
        for (int id : qAsConst(pending)) {
            if (!confirmCloseDocument(id)) {
                answer = false;
                break;
            }
            confirmed.insert(id, stateOf(id));
        }
        if (!answer)
            break;
        // A document that changed while a later question was open is asked
        // about again.
        pending.clear();
        // With documents 1, 2 and 3 open, document 1 may move from index 5 to 6 while 3 is being
        // asked about. Then pending holds just 1, and the next round asks about that one alone.
        for (int id : qAsConst(ids)) {
            if (!findDocument(id))
                continue;
            const Seen was = confirmed.value(id);
            const Seen now = stateOf(id);
            if (was.index != now.index || was.count != now.count)
                pending.append(id);
        }
    }
    // Saving on request may have switched tabs, so the one shown at the start comes back, whether
    // or not the close was granted.
    switchToDocument(active);
    closing = false;
    return answer;
}

void MainCentralWidget::connectUnlessEditingText(QAction *action, const std::function<void()> &effect)
{
    // Tested when the action fires and not when it is connected. While a text is typed, a shortcut
    // such as delete would otherwise remove scene items in place of characters.
    connect(action, &QAction::triggered, this, [this, effect] {
        const HV_QGraphicsScene *shown = scene();
        if (!shown || !shown->isEditingText())
            effect();
    });
}

void MainCentralWidget::connectToScene(QAction *action, const std::function<void(HV_QGraphicsScene *)> &effect)
{
    // Adds a check for a scene to the text check, so the effects passed in can use their argument
    // without testing it.
    connectUnlessEditingText(action, [this, effect] {
        if (HV_QGraphicsScene *shown = scene())
            effect(shown);
    });
}

void MainCentralWidget::openUserGuide()
{
    // Made at the first request and then reused. raise and activateWindow bring a guide that is
    // already open to the front, where show alone would do nothing.
    if (!userGuideDialog)
        userGuideDialog = new UserGuideDialog(window());
    userGuideDialog->show();
    userGuideDialog->raise();
    userGuideDialog->activateWindow();
}

void MainCentralWidget::createShortcuts()
{
    // Without a menu the method ends here, which also leaves the canvas without its context menu.
    MainMenu *menu = topPanel->mainMenu;
    if (!menu)
        return;
    FileController *files = fileController;
    connect(menu->newPlotAction, &QAction::triggered, this, &MainCentralWidget::newPlainDocument);
    connect(menu->openAction, &QAction::triggered, files, &FileController::openDocument);
    connect(menu->saveAction, &QAction::triggered, files, &FileController::saveDocument);
    connect(menu->saveAsAction, &QAction::triggered, files, &FileController::saveDocumentAs);
    connect(menu->saveAsSVGAction, &QAction::triggered, files, &FileController::saveDocumentAsSVG);
    connect(menu->saveAsDXFAction, &QAction::triggered, files, &FileController::saveDocumentAsDXF);
    connect(menu->importAction, &QAction::triggered, files, &FileController::importFiles);
    connect(menu->exportAction, &QAction::triggered, files, &FileController::exportDocument);
    connect(menu->addImageAction, &QAction::triggered, files, &FileController::importImages);
    connect(menu->addSVGAction, &QAction::triggered, files, &FileController::importSVG);
    connect(menu->addDXFAction, &QAction::triggered, files, &FileController::importDXF);
    // Through the window's close handling, which asks about unsaved work.
    connect(menu->exitAction, &QAction::triggered, this, [this] { window()->close(); });

    // The same route as the buttons, so the pen's lone point is handled in one place.
    connectUnlessEditingText(menu->undoAction, [this] { undoOrRedo(true); });
    connectUnlessEditingText(menu->redoAction, [this] { undoOrRedo(false); });
    connectToScene(menu->deleteAction, [](HV_QGraphicsScene *shown) { shown->deleteSelection(); });
    connectToScene(menu->copyAction, [](HV_QGraphicsScene *shown) { shown->copySelection(); });
    connectToScene(menu->pasteAction, [](HV_QGraphicsScene *shown) { shown->pasteFromClipboard(false); });
    connectToScene(menu->cutAction, [](HV_QGraphicsScene *shown) { shown->cutSelection(); });
    // The argument tells the two pastes apart: true pastes in place, false is the ordinary paste.
    connectToScene(menu->pasteInPlaceAction, [](HV_QGraphicsScene *shown) { shown->pasteFromClipboard(true); });
    connectToScene(menu->duplicateAction, [](HV_QGraphicsScene *shown) { shown->duplicateSelection(); });
    connectToScene(menu->selectAllAction, [](HV_QGraphicsScene *shown) { shown->selectAll(); });
    connectToScene(menu->selectOpenShapesAction, [this](HV_QGraphicsScene *shown) {
        const int n = shown->selectOpenShapes(false);
        // The number is passed as the plural argument, so a translation can choose the right form
        // for 1 or for 5 shapes.
        emit statusNotice(n > 0 ? tr("%n open shape(s) selected.", "", n) : tr("No open shapes found."));
    });
    connectToScene(menu->selectOpenFillShapesAction, [this](HV_QGraphicsScene *shown) {
        const int n = shown->selectOpenShapes(true);
        emit statusNotice(n > 0 ? tr("%n open shape(s) selected.", "", n) : tr("No open shapes are set to Fill."));
    });

    HV_QGraphicsView *canvas = view();
    connect(menu->zoomToAction, &QAction::triggered, canvas, &HV_QGraphicsView::zoomTo);
    connect(menu->zoomToFitAction, &QAction::triggered, canvas, &HV_QGraphicsView::zoomToFit);
    connect(menu->zoomToSelectionAction, &QAction::triggered, canvas, &HV_QGraphicsView::zoomToSelection);
    // No area zoom yet.
    menu->zoomToAreaAction->setEnabled(false);

    // The action sets the tool on the strip, and the strip's toolChanged signal then leads to
    // onToolChanged. Setting the mode directly would leave the wrong button marked.
    const auto tool = [this](QAction *action, LeftPanel::ToolMode mode) {
        connect(action, &QAction::triggered, this, [this, mode] { leftPanel->setActiveTool(mode); });
    };
    tool(menu->drawLineAction, LeftPanel::Line);
    tool(menu->drawRectAction, LeftPanel::Rectangle);
    tool(menu->drawEllipseAction, LeftPanel::Ellipse);
    tool(menu->drawPolygonAction, LeftPanel::Polygon);
    tool(menu->addTextAction, LeftPanel::Text);

    connectToScene(menu->groupAction, [](HV_QGraphicsScene *shown) { shown->groupSelection(); });
    connectToScene(menu->ungroupAction, [](HV_QGraphicsScene *shown) { shown->ungroupSelection(); });
    connectToScene(menu->breakApartAction, [](HV_QGraphicsScene *shown) { shown->breakApartSelection(); });

    // With this policy the canvas emits a signal for a right click, and showCanvasContextMenu
    // builds the menu from it.
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas, &QWidget::customContextMenuRequested, this, &MainCentralWidget::showCanvasContextMenu);
    connectVectorMenuActions();

    connect(menu->configPanelAction, &QAction::triggered, this, &MainCentralWidget::openMachineConfiguration);
    connect(menu->advanceConfigAction, &QAction::triggered, this, &MainCentralWidget::openAdvanceConfiguration);
    connect(menu->updateDashboardAction, &QAction::triggered, this, &MainCentralWidget::openDashboardUpdate);
    connect(menu->preferencesAction, &QAction::triggered, this, &MainCentralWidget::showPreferences);
    connect(menu->userGuideAction, &QAction::triggered, this, &MainCentralWidget::openUserGuide);
    connect(menu->aboutAction, &QAction::triggered, this, [this] {
        if (updateCoordinator)
            updateCoordinator->showAbout();
    });

    // No list of recent files is kept yet.
    if (menu->recentFilesMenu)
        menu->recentFilesMenu->setEnabled(false);

    // The shortcuts work while the menu is closed, also for the actions that
    // sit in no submenu.
    addActions(menu->actions());
    // Qt matches a shortcut through the widgets its action belongs to, and those must be visible.
    // An action found by both calls is not listed twice, since adding it again just moves it.
    addActions(menu->findChildren<QAction *>());
}

void MainCentralWidget::applyToolMode(HV_QGraphicsScene *target)
{
    // Brings a newly bound scene's drawing tool in line with the strip. onToolChanged does the
    // same for the shown scene when the strip changes.
    if (target && target->drawingTool())
        target->drawingTool()->setMode(drawingModeForTool(leftPanel->activeTool()));
}

void MainCentralWidget::onToolChanged(int tool)
{
    // Choosing another tool completes the text being typed; choosing the text tool itself leaves
    // it open.
    if (tool != LeftPanel::Text)
        finishTextEditing();
    HV_QGraphicsScene *shown = scene();
    if (shown && shown->drawingTool()) {
        // The corner tool gets the field's present radius before it becomes active, since
        // filletRadiusEdited reports later edits and not the value already there.
        if (tool == LeftPanel::CornerRadius)
            shown->drawingTool()->setCornerToolRadius(topPanel->propertyToolBar->cornerRadiusValue());
        shown->drawingTool()->setMode(drawingModeForTool(tool));
    }
    if (textToolController)
        textToolController->setTextToolArmed(tool == LeftPanel::Text);
    // Select is left out, because picking an image tool puts the strip on Select and would
    // otherwise be cancelled by its own effect.
    if (tool != LeftPanel::Select)
        topPanel->imageToolBar->clearActiveTool();
    updateTextToolsVisibility();
    updateImageToolsVisibility();
    updateShapeFields();
    view()->refreshToolCursor();
}

void MainCentralWidget::onEscapePressed()
{
    // Noted before the reset, which puts the strip on Select; read afterwards, the test below
    // would already hold at the first Escape. A text finished by that Escape therefore stays
    // selected.
    const int tool = leftPanel->activeTool();
    finishTextEditing();
    leftPanel->resetToSelectTool();
    // The first Escape leaves a drawing tool, the second the selection.
    HV_QGraphicsScene *shown = scene();
    if (tool == LeftPanel::Select && shown) {
        shown->clearSelection();
        shown->refreshSelection();
    }
}

void MainCentralWidget::updateTextToolsVisibility()
{
    // The text tools show while the text tool is active or a text is among the selected items. A
    // text inside a group does not count, since just items without a parent are accepted.
    bool visible = leftPanel->activeTool() == LeftPanel::Text;
    if (!visible) {
        if (HV_QGraphicsScene *shown = scene()) {
            const QList<QGraphicsItem *> selected = shown->selectedItems();
            visible = std::any_of(selected.cbegin(), selected.cend(), [](const QGraphicsItem *item) {
                return item->type() == HV_TextItem::Type && !item->parentItem();
            });
        }
    }
    topPanel->setTextToolsVisible(visible);
}

bool MainCentralWidget::selectionHasImage() const
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return false;
    const QList<QGraphicsItem *> selected = shown->selectedItems();
    return std::any_of(selected.cbegin(), selected.cend(), [](const QGraphicsItem *item) {
        return item->type() == HV_ImageItem::Type && !item->parentItem();
    });
}

void MainCentralWidget::updateImageToolsVisibility()
{
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet on screen, and would give the wrong answer during construction.
    const bool textShown = topPanel->textToolBar && !topPanel->textToolBar->isHidden();
    if (textShown || !selectionHasImage()) {
        // An image tool must not stay active behind a hidden bar, so it is released first.
        topPanel->imageToolBar->clearActiveTool();
        topPanel->setImageToolsVisible(false);
    } else {
        topPanel->setImageToolsVisible(true);
    }
}

void MainCentralWidget::updateShapeFields()
{
    const int tool = leftPanel->activeTool();
    HV_DrawingItem *line = nullptr;
    HV_DrawingItem *polygon = nullptr;
    HV_DrawingItem *rectangle = nullptr;
    if (HV_QGraphicsScene *shown = scene()) {
        for (QGraphicsItem *item : shown->selectionCache()) {
            if (item->type() != HV_DrawingItem::Type)
                continue;
            auto *shape = static_cast<HV_DrawingItem *>(item);
            // slot points at the variable for the item's kind, or is null for a kind without a
            // field. The first shape of a kind fills it, so with two rectangles selected the field
            // shows the radius of the first.
            HV_DrawingItem **slot = shape->shapeKind() == HV_DrawingItem::Line        ? &line
                                    : shape->shapeKind() == HV_DrawingItem::Polygon   ? &polygon
                                    : shape->shapeKind() == HV_DrawingItem::Rectangle ? &rectangle
                                                                                      : nullptr;
            if (slot && !*slot)
                *slot = shape;
        }
    }
    PropertyToolBar *properties = topPanel->propertyToolBar;
    // A field appears either for its tool, to set up the next shape, or for a selected shape of
    // that kind. The last one, for corner rounding, depends on the tool alone.
    properties->setShapeFieldsVisible(tool == LeftPanel::Rectangle || rectangle, tool == LeftPanel::Polygon || polygon,
                                      tool == LeftPanel::Line || line, tool == LeftPanel::CornerRadius);
    // Values come from selected shapes. With just the tool active, the field keeps its number.
    if (rectangle)
        properties->setRadiusValue(rectangle->cornerRadius());
    if (polygon)
        properties->setPolygonSidesValue(polygon->polygonSides());
    if (line)
        properties->setLineAngleValue(line->lineAngle());
}

// Shape edits make no undo step; a changed shape still leaves the document
// modified, so that closing asks before the change is lost.
void MainCentralWidget::applyRectangleRadius(double radiusMm)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    // The value also goes to the drawing tool, so rectangles drawn later take it even when none is
    // selected now.
    if (shown->drawingTool())
        shown->drawingTool()->setRectangleCornerRadius(radiusMm);
    bool changed = false;
    for (HV_DrawingItem *shape : selectedShapes(shown, HV_DrawingItem::Rectangle)) {
        // Compared before and after, because typing the value a shape already has must not mark
        // the document as modified.
        const QPainterPath before = shape->path();
        shape->setCornerRadius(radiusMm);
        changed = changed || shape->path() != before;
    }
    // resetClean drops the saved position altogether, so no undo or redo can bring the stack back
    // to clean until the next save.
    if (changed && shown->undoStack())
        shown->undoStack()->resetClean();
}

void MainCentralWidget::applyPolygonSides(int sides)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    if (shown->drawingTool())
        shown->drawingTool()->setPolygonSides(sides);
    bool changed = false;
    // A number of sides typed with no polygon selected just prepares the tool; changed stays false
    // and the document is not marked.
    for (HV_DrawingItem *shape : selectedShapes(shown, HV_DrawingItem::Polygon)) {
        const QPainterPath before = shape->path();
        shape->setPolygonSides(sides);
        changed = changed || shape->path() != before;
    }
    if (!changed)
        return;
    if (shown->undoStack())
        shown->undoStack()->resetClean();
    // Its bounds changed: the bar must not apply stale sizes at the next edit.
    shown->selectionGeometryUpdated();
}

void MainCentralWidget::applyLineAngle(double angleDegrees)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    bool changed = false;
    for (HV_DrawingItem *shape : selectedShapes(shown, HV_DrawingItem::Line)) {
        const QPainterPath before = shape->path();
        // Setting the angle may alter the path or the transform, so both are compared; a change in
        // either one counts.
        const QTransform transform = shape->transform();
        shape->setLineAngle(angleDegrees);
        changed = changed || shape->path() != before || shape->transform() != transform;
    }
    if (!changed)
        return;
    if (shown->undoStack())
        shown->undoStack()->resetClean();
    shown->selectionGeometryUpdated();
}

void MainCentralWidget::updatePaletteMarks()
{
    CutPaletteBar *bar = rightPanel ? rightPanel->paletteBar() : nullptr;
    if (!bar)
        return;
    // The list stays empty without a scene or a selection, which clears the marks on the bar.
    QList<int> palettes;
    if (HV_QGraphicsScene *shown = scene())
        collectPalettes(shown->selectionCache(), palettes);
    bar->setUsedPalettes(palettes);
}

void MainCentralWidget::assignPaletteToSelection(int paletteIndex)
{
    HV_QGraphicsScene *shown = scene();
    if (!shown)
        return;
    QList<HV_PlotObject *> objects;
    // Items that carry no plot object are left out. If none remain, the click does not edit but
    // chooses the active palette.
    for (QGraphicsItem *item : shown->selectionCache()) {
        if (HV_PlotObject *object = plotObjectOf(item))
            objects.append(object);
    }
    if (objects.isEmpty()) {
        shown->setActivePalette(paletteIndex);
        return;
    }
    // The layer of the first object serves as template for the layer clicked on, and is null when
    // that object has no layer. For a selection on layer 2 moved to 5, layer 2 is passed along.
    const CutLayer *layerTemplate =
        objects.first()->paletteIndex >= 0 ? shown->cutLayer(objects.first()->paletteIndex) : nullptr;
    shown->ensureCutLayer(paletteIndex, nullptr, layerTemplate);
    // The stack takes ownership of the command and runs it on push, so the objects must not be
    // assigned here as well. The layer is ensured beforehand because the command refers to it by
    // index.
    if (QUndoStack *stack = shown->undoStack())
        stack->push(new AssignCutLayerCommand(shown, objects, paletteIndex, tr("Assign Layer")));
}

void MainCentralWidget::showModelSheet()
{
    view()->setSheetSize(bedWidthForModel(machineModel), bedHeightForModel(machineModel));
}

void MainCentralWidget::applyMachineModel(int model)
{
    // Stored first, because showModelSheet and other steps below read the member and not the
    // argument.
    machineModel = model;
    applyModelLayerDefaults(model);
    applyReverseOffset(false);
    // Follows the layer defaults above, so the page shows the values that now apply.
    if (settingsPanelController)
        settingsPanelController->refreshFromSelection();
    showModelSheet();
    if (MachinePage *machinePage = rightPanel ? rightPanel->machinePage() : nullptr)
        machinePage->setMachineModel(model);
    if (machineController)
        machineController->setMachineModel(model);
    if (machinePanelController)
        machinePanelController->refreshControls();
    // Comes after the page has taken the model, since the dots read the communication mode from
    // the page.
    updateConnectionDots();
    updateCameraTab();
    if (runController)
        runController->machineModel = model;
}

void MainCentralWidget::updateConnectionDots()
{
    if (!topPanel || !topPanel->connectionDots || !rightPanel || !rightPanel->machinePage())
        return;
    const int mode = rightPanel->machinePage()->communicationMode();
    ConnectionDots *dots = topPanel->connectionDots;
    // Links and modes are numbered differently: mode 1 shows link 2, and mode 2 shows link 1. A
    // mode outside 0 to 2 hides all three.
    dots->setLinkVisible(0, mode == 0);
    dots->setLinkVisible(1, mode == 2);
    dots->setLinkVisible(2, mode == 1);
}

void MainCentralWidget::applyImportPreferences(const Preferences &prefs)
{
    if (!fileController)
        return;
    // Starts from the options in force and replaces three of them, so settings the preferences do
    // not hold are kept.
    ImportOptions options = fileController->currentImportOptions();
    options.svgPixelsPerInch = prefs.svgPixelsPerInch;
    options.cleanup = prefs.importCleanup;
    options.distinctColours = prefs.svgDistinctColours;
    fileController->setImportOptions(options);
}

void MainCentralWidget::showPreferences()
{
    PreferencesDialog dialog(window());
    dialog.setPreferences(Preferences::load());
    dialog.loadBedSizes(machineModel);
    // Leaving the dialog in another way stores and applies nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Preferences prefs = dialog.preferences();
    prefs.save();

    // Sizes the user left alone are not stored, so a later change of the
    // factory size still reaches them.
    const auto same = [](double a, double b) { return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b)); };
    bool sheetChanged = false;
    const QHash<int, BedSize> beds = dialog.bedSizes();
    for (auto it = beds.cbegin(); it != beds.cend(); ++it) {
        const int model = it.key();
        // The comparison allows a relative difference of one part in 10 to the 12th, enough for
        // rounding in the dialog. For 400 against 400.0000000001 the left side is about 100 and
        // the sizes match; for 400 against 400.1 it is about 1e11 and the size is stored.
        if (same(it->width, bedWidthForModel(model)) && same(it->height, bedHeightForModel(model)))
            continue;
        // The sheet is redrawn only if the size was stored and belongs to the machine in use; the
        // sizes of other models have no effect on the view.
        if (setBedSize(model, it->width, it->height) && model == machineModel)
            sheetChanged = true;
    }
    if (sheetChanged)
        showModelSheet();

    applyImportPreferences(prefs);
    // From here the parts that read stored settings are told to take them up again, so the new
    // values apply without a restart.
    documentView->applyCanvasSettings();
    if (LibraryPanel *library = rightPanel ? rightPanel->libraryPanel() : nullptr)
        library->applyInsertMode();
    if (MovePage *movePage = rightPanel ? rightPanel->movePage() : nullptr)
        movePage->setZAxisEnabled(MovePage::zAxisEnabledSetting());
}

void MainCentralWidget::addSceneAction(QMenu *menu, const QString &text,
                                       const std::function<void(HV_QGraphicsScene *)> &effect, bool enabled)
{
    QAction *action = menu->addAction(text);
    // No key is shown or claimed, so an entry made for a passing menu cannot make a main shortcut
    // ambiguous.
    action->setShortcut(QKeySequence());
    // The action belongs to the menu, and the connection ends with it.
    connect(action, &QAction::triggered, this, [this, effect] {
        if (HV_QGraphicsScene *shown = scene())
            effect(shown);
    });
    action->setEnabled(enabled);
}

void MainCentralWidget::showCanvasContextMenu(const QPoint &pos)
{
    HV_QGraphicsScene *shown = scene();
    MainMenu *mainMenu = topPanel->mainMenu;
    // A text being typed keeps the editor's own context handling.
    if (!shown || shown->isEditingText() || !mainMenu)
        return;

    // These values are taken once, before the menu opens, and decide what it enables.
    const int selected = shown->selectionCache().size();
    const bool hasSelection = selected > 0;
    const bool clipboardFull = !sceneClipboard().items.isEmpty();
    QUndoStack *stack = shown->undoStack();
    const PenTool *pen = shown->penTool();
    const bool penEditing = pen && pen->isEditing();
    // The same rule as in updateUndoButtons: a first pen point can be undone although the stack is
    // empty.
    const bool penCanUndo = penEditing && pen->provisionalNode() >= 0;
    const bool penCanRedo = penEditing && pen->hasUndonePoint();

    // These actions belong to the main menu and are borrowed here. Their enabled state is changed
    // for this one showing, so the list is also used at the end to switch them back on; otherwise
    // a shortcut such as paste could stay dead after the menu closes.
    const QList<QPair<QAction *, bool>> states = {
        {mainMenu->undoAction, (stack && stack->canUndo()) || penCanUndo},
        {mainMenu->redoAction, (stack && stack->canRedo()) || penCanRedo},
        {mainMenu->cutAction, hasSelection},
        {mainMenu->copyAction, hasSelection},
        {mainMenu->pasteAction, clipboardFull},
        {mainMenu->pasteInPlaceAction, clipboardFull},
        {mainMenu->duplicateAction, hasSelection},
        {mainMenu->deleteAction, hasSelection},
        {mainMenu->selectAllAction, true},
        {mainMenu->groupAction, shown->hasMultipleVectorSelection()},
        {mainMenu->ungroupAction, shown->selectionHasGroup()},
        {mainMenu->breakApartAction, shown->canBreakApartSelection()},
    };
    for (const auto &state : states)
        state.first->setEnabled(state.second);

    HV_QGraphicsView *canvas = view();
    // A local menu does not own actions added to it, so the main menu's actions survive when it
    // goes. The submenu and the entries made below are its own and are deleted with it.
    QMenu menu(canvas);
    menu.setObjectName(QStringLiteral("canvasContextMenu"));
    menu.setStyleSheet(mainMenu->styleSheet());
    menu.addActions({mainMenu->undoAction, mainMenu->redoAction});
    menu.addSeparator();
    menu.addActions({mainMenu->cutAction, mainMenu->copyAction, mainMenu->pasteAction, mainMenu->pasteInPlaceAction,
                     mainMenu->duplicateAction, mainMenu->deleteAction});
    menu.addSeparator();
    menu.addAction(mainMenu->selectAllAction);
    menu.addSeparator();
    menu.addActions({mainMenu->groupAction, mainMenu->ungroupAction, mainMenu->breakApartAction});
    menu.addSeparator();

    QMenu *align = menu.addMenu(tr("Align"));
    align->setObjectName(QStringLiteral("canvasAlignMenu"));
    // Aligning compares items with one another, so a single selected item leaves the submenu
    // disabled.
    align->setEnabled(selected > 1);
    const QList<QPair<QString, Qt::Alignment>> alignments = {
        {tr("Left"), Qt::AlignLeft},
        {tr("Centre Horizontally"), Qt::AlignHCenter},
        {tr("Right"), Qt::AlignRight},
        {tr("Top"), Qt::AlignTop},
        {tr("Centre Vertically"), Qt::AlignVCenter},
        {tr("Bottom"), Qt::AlignBottom},
        {tr("Centres"), Qt::AlignHCenter | Qt::AlignVCenter},
    };
    for (const auto &alignment : alignments) {
        // Copied into a local variable so that the lambda holds the value itself; the list is not
        // needed when the entry is chosen.
        const Qt::Alignment flags = alignment.second;
        addSceneAction(align, alignment.first, [flags](HV_QGraphicsScene *target) { target->alignSelection(flags); },
                       true);
    }
    addSceneAction(&menu, tr("Flip Horizontal"),
                   [](HV_QGraphicsScene *target) { target->flipSelection(Qt::Horizontal); }, hasSelection);
    addSceneAction(&menu, tr("Flip Vertical"), [](HV_QGraphicsScene *target) { target->flipSelection(Qt::Vertical); },
                   hasSelection);
    // Positive degrees turn clockwise, so the entry after this one passes -90.
    addSceneAction(&menu, tr("Rotate 90° Clockwise"),
                   [](HV_QGraphicsScene *target) { target->rotateSelectionDegrees(90); }, hasSelection);
    addSceneAction(&menu, tr("Rotate 90° Anticlockwise"),
                   [](HV_QGraphicsScene *target) { target->rotateSelectionDegrees(-90); }, hasSelection);
    menu.addSeparator();
    addSceneAction(&menu, tr("Move to Origin"), [](HV_QGraphicsScene *target) { target->moveSelectionToOrigin(); },
                   hasSelection);

    // Set before the menus are shown, for the main menu and the submenu separately, since each is
    // a window of its own.
    applyMenuPopupFlags(&menu);
    applyMenuPopupFlags(align);
    // exec returns when the menu has closed, so the actions can be switched back on directly after
    // it. The position is relative to the viewport and not to the view with its frame, hence the
    // mapping through the viewport.
    menu.exec(canvas->viewport()->mapToGlobal(pos));

    // The main menu and the shortcuts stay available whatever the menu showed.
    for (const auto &state : states)
        state.first->setEnabled(true);
}
