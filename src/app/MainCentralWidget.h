#pragma once

#include "machine/NetworkEnvironment.h"
#include "machine/panels/LinkReport.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AdvanceConfigController;
class AdvanceConfigPage;
class DashboardUpdateController;
class CameraController;
class CentralWidget_DocumentView;
class ConfigController;
class ConfigPage;
class DocumentTabBar;
class FileController;
class HV_QGraphicsScene;
class HV_QGraphicsView;
class HV_TextItem;
class ImageToolController;
class QAction;
class QMenu;
class LeftPanel;
class MachineController;
class MachinePanelController;
class RunController;
class NetworkController;
class QMessageBox;
class QTimer;
class LibraryController;
struct Preferences;
class QSplitter;
class QVBoxLayout;
class RightPanel;
class PatternToolController;
class SettingsPanelController;
class PreviewController;
class TextToolController;
class UpdateCoordinator;
class UserGuideDialog;
class TopPanel;
class VectorToolController;

// The main window's central widget and the hub of the application: it builds
// and lays out every panel and, as the program grows, creates the
// controllers and points them at the active document.
class MainCentralWidget : public QWidget
{
    Q_OBJECT

public:
    // One open document: its tab, its scene and the file it was last read
    // from or written to (empty for a document never saved).
    struct DocumentTab
    {
        int id = -1;
        HV_QGraphicsScene *scene = nullptr;
        QString filePath;
    };

    explicit MainCentralWidget(QWidget *parent = nullptr);
    ~MainCentralWidget() override;

    // The canvas of the document view.
    HV_QGraphicsView *view() const;
    // The document the view shows; null when it shows none.
    HV_QGraphicsScene *scene() const;

    DocumentTab *findDocument(int id) const;
    // The id of another open document with the same file, or -1.
    int findDocumentByPath(const QString &path, int excludeId) const;
    void syncCurrentTabPath() const;

    HV_QGraphicsScene *newDocument(bool calibration);
    void switchToDocument(int id);
    void openIntoNewDocument(const QString &path);
    // True when the document may go: it is clean or empty, or the user chose
    // Discard, or Save and the save went through.
    bool confirmCloseDocument(int id);
    void closeDocument(int id);
    // Asked by the main window before it closes; true lets it close. While
    // a document is being written the answer is false: the write is given up
    // and the window closes again once it has returned, so that the
    // questions are asked about what is then on disk.
    bool confirmCloseAll();
    void finishEditing();
    // Forgets the text being typed without committing it; for the window's
    // teardown, whose focus changes would otherwise commit it.
    void abandonTextEditing();

    void bindScene(HV_QGraphicsScene *scene);
    // Applies a machine model id (1, 2 or 3) everywhere it matters: the
    // default layer speeds, the reverse offset, the settings page, the
    // sheet size, the machine page and the Camera tab.
    void applyMachineModel(int model);
    // The Camera tab is shown for model 2 on a network link only; hiding it
    // closes the camera window.
    void updateCameraTab();
    int currentMachineModel() const { return machineModel; }
    // The stored profile's reverse offset becomes the default; with toLayers
    // a valid one is also set on every layer of the shown document.
    void applyReverseOffset(bool toLayers);
    // The dots show the link of the machine page's mode.
    void updateConnectionDots();

    // The machine link group (MainCentralWidget_Machine.cpp).
    void ensureMachineControllers();
    // Makes the network link of every later window; tests give one that
    // reaches their own controller. An empty one restores the real link.
    using NetworkLinkFactory = std::function<NetworkController *(QObject *parent)>;
    static void setNetworkLinkFactory(const NetworkLinkFactory &factory);
    void refreshConnectionStatus();
    void refreshRunAvailability();
    void checkNetworkEnvironment();
    LinkReport connectionDetails(int link) const;
    // The standing warnings and the head position (MainCentralWidget_Warnings.cpp).
    void refreshStandingWarnings();
    void scheduleStandingWarnings();
    void readHeadPosition();
    void setHeadPosition(const QPointF &position);
    void markHeadPositionStale();
    void onLastRunPosition(const QString &x, const QString &y);
    // Asks for the head position; an error text, empty when the request went out.
    QString requestHeadPositionText();
    QPointF lastHeadPosition() const { return headPosition; }
    bool isHeadKnown() const { return headKnown; }
    bool isHeadStale() const { return headStale; }
    // The two configuration windows, made on first use and refilled from the
    // stored values at every opening.
    void openMachineConfiguration();
    void openAdvanceConfiguration();
    // The dashboard update, made on first use with the main window as the
    // parent of its dialog.
    void openDashboardUpdate();
    // One guide for the window's life; reopening keeps its scroll position.
    void openUserGuide();
    // The reading options of every later import follow the record.
    void applyImportPreferences(const Preferences &prefs);
    // Runs the Preferences window; on Save stores its record and beds and
    // applies them.
    void showPreferences();
    // The canvas's right-click menu at a point of the view's viewport;
    // returns when the menu has closed.
    void showCanvasContextMenu(const QPoint &pos);
    void activateScene(HV_QGraphicsScene *scene, const QString &filePath);

    int documentCount() const { return int(documents.size()); }
    int currentDocumentId() const { return currentId; }
    HV_TextItem *textBeingEdited() const { return editingTextItem; }

    TopPanel *topPanel = nullptr;
    LeftPanel *leftPanel = nullptr;
    RightPanel *rightPanel = nullptr;
    DocumentTabBar *tabBar = nullptr;
    CentralWidget_DocumentView *documentView = nullptr;

    QVBoxLayout *mainLayout = nullptr;
    QWidget *viewHost = nullptr;
    QVBoxLayout *viewHostLayout = nullptr;
    QWidget *workArea = nullptr;
    QVBoxLayout *workAreaLayout = nullptr;
    QSplitter *toolSplitter = nullptr;
    QSplitter *panelSplitter = nullptr;
    FileController *fileController = nullptr;
    LibraryController *libraryController = nullptr;
    SettingsPanelController *settingsPanelController = nullptr;
    PreviewController *previewController = nullptr;
    // The shown document's vector tools; replaced at every binding.
    VectorToolController *vectorToolController = nullptr;
    // The pattern tool of the bound document; replaced at every binding.
    PatternToolController *patternToolController = nullptr;
    // The text tool of the bound document; replaced at every binding.
    TextToolController *textToolController = nullptr;
    // The image tool row's controller for the bound document; replaced at every binding.
    ImageToolController *imageToolController = nullptr;
    MachineController *machineController = nullptr;
    NetworkController *networkController = nullptr;
    ConfigPage *configPage = nullptr;
    ConfigController *configController = nullptr;
    AdvanceConfigPage *advanceConfigPage = nullptr;
    AdvanceConfigController *advanceConfigController = nullptr;
    UserGuideDialog *userGuideDialog = nullptr;
    MachinePanelController *machinePanelController = nullptr;
    // Frame, Run, Send and Store of the control bar; made by updateSlots.
    RunController *runController = nullptr;
    // The adapter poll's source of this computer's adapters; tests replace it.
    std::function<QList<NetworkEnvironment::Adapter>()> adapterSource = NetworkEnvironment::scanAdapters;
    DashboardUpdateController *dashboardUpdateController = nullptr;
    // Made once by wireStandingWarnings; owns the self-update.
    UpdateCoordinator *updateCoordinator = nullptr;
    // The camera page's controller; made with the machine controllers.
    CameraController *cameraController = nullptr;

public slots:
    void newPlainDocument();
    void beginTextEditing(const QPointF &scenePos);
    void finishTextEditing();

signals:
    // 0 USB/UART, 1 Ethernet, 2 WiFi.
    void connectionModeChanged(int communicationMode);
    // 0 disconnected, 1 connecting, 2 connected, 3 unreachable; the message
    // replaces the state's word when it is not empty.
    void connectionStateChanged(int state, const QString &message);
    // A transient status-bar text; empty clears it.
    void statusNotice(const QString &message);
    // Another document (or none) is shown and bound.
    void sceneBound(HV_QGraphicsScene *scene);

private:
    void buildPanels();
    void buildLayout();
    void applyStyle();
    void updateSlots();
    // MainCentralWidget_Camera.cpp.
    void wireCameraTab();
    void createCameraController();
    void onDocumentChanged(const QString &displayName, bool modified);
    void undoOrRedo(bool undo);
    // Undo and Redo also serve the pen's lone first point.
    void updateUndoButtons();
    void updateClipboardButtons();
    void createShortcuts();
    // The vector tools of the bound document (MainCentralWidget_VectorTools.cpp).
    void dropVectorTools();
    void bindVectorTools(HV_QGraphicsScene *bound);
    void connectVectorMenuActions();
    bool commitSettingsEdits();

    void wireMachineSignals();
    void onNetworkLinkState(int state, const QString &message);
    void onLinkHealth(bool checking, qint64 ms);
    void onNetworkConnectRequested(const QString &address, quint16 port);
    void onCommunicationModeChanged(int mode);
    void recordDashboardVersion(bool known, bool supported);
    void showImportantNotice(const QString &title, const QString &text);
    void wireStandingWarnings();
    void wireHeadPosition();
    void markHeadStaleWhenFresh();
    void onNoticeAction(const QString &actionId);

    void onToolChanged(int tool);
    void onEscapePressed();
    void updateTextToolsVisibility();
    void updateImageToolsVisibility();
    bool selectionHasImage() const;
    void updateShapeFields();
    void updatePaletteMarks();
    void assignPaletteToSelection(int paletteIndex);
    void applyRectangleRadius(double radiusMm);
    void applyPolygonSides(int sides);
    void applyLineAngle(double angleDegrees);
    void applyToolMode(HV_QGraphicsScene *target);
    // The view's sheet is the bed of the current machine model.
    void showModelSheet();
    // The action does nothing while a text on the canvas is being typed, so
    // its keys reach the text.
    void connectUnlessEditingText(QAction *action, const std::function<void()> &effect);
    // Runs the effect on the shown document, when there is one.
    void connectToScene(QAction *action, const std::function<void(HV_QGraphicsScene *)> &effect);
    // An entry without a shortcut whose effect acts on the document shown
    // when it is chosen.
    void addSceneAction(QMenu *menu, const QString &text, const std::function<void(HV_QGraphicsScene *)> &effect,
                        bool enabled);

    // In the order the documents were created.
    std::vector<std::unique_ptr<DocumentTab>> documents;
    int currentId = -1;
    bool closing = false;
    // The window's close, waiting for a write being given up to return.
    QMetaObject::Connection closeAfterSave;
    int machineModel = 1;
    HV_TextItem *editingTextItem = nullptr;
    QList<QMetaObject::Connection> sceneConnections;

    // Link status.
    int networkState = 0;
    QString networkMessage;
    QString networkError;
    bool networkSlow = false;
    QTimer *unstableTimer = nullptr;
    QTimer *environmentTimer = nullptr;
    NetworkEnvironment::Check environment;
    NetworkEnvironment::LinkSeen detectedLink;
    int lossStrikes = 0;
    bool pendingLoss = false;
    NetworkEnvironment::Loss pendingLossReport;
    // The Important boxes still open, so that a repeated notice opens none.
    QList<QPointer<QMessageBox>> importantBoxes;

    // Head position and standing warnings.
    QPointF headPosition;
    bool headKnown = false;
    bool headStale = false;
    QTimer *warningsTimer = nullptr;
    QTimer *headTimer = nullptr;
};
