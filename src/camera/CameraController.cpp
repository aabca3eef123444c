// The camera controller itself: its construction and the page's wiring, the
// settings, the status line, the active document and the links' events.

#include "camera/CameraController.h"

#include "app/AppSettings.h"
#include "app/ToggleSwitch.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "document/HV_QGraphicsScene.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

// The page must not be null, since it is used without a test here and in wirePage; either link may
// be null and is then left unwired. The timers are created before wirePage and wireLinks connect
// the signals that can lead to work with them.
CameraController::CameraController(CameraPage *cameraPage, MachinePanelController *panel,
                                   MachineController *machineLink, NetworkController *networkLink,
                                   PositionRequester requester, QObject *parent)
    : QObject(parent)
    , page(cameraPage)
    , machinePanel(panel)
    , machine(machineLink)
    , network(networkLink)
    , positionRequester(std::move(requester))
{
    networkAccess = new QNetworkAccessManager(this);
    snapshotTimer = new QTimer(this);
    positionTimeout = new QTimer(this);
    positionTimeout->setSingleShot(true);
    positionTimeout->setInterval(6000);
    // A coarse timer may end the wait up to 300 ms early.
    positionTimeout->setTimerType(Qt::PreciseTimer);
    // Starting a running QTimer begins its interval again, so starts less than 300 ms apart end in
    // a single refreshMarks after the last one.
    markLayerTimer = new QTimer(this);
    markLayerTimer->setSingleShot(true);
    markLayerTimer->setInterval(300);
    connect(markLayerTimer, &QTimer::timeout, this, &CameraController::refreshMarks);

    // Lets eventFilter see the page being shown and hidden.
    page->installEventFilter(this);
    clock.start();

    findTimer = new QTimer(this);
    findTimer->setSingleShot(true);
    findTimer->setTimerType(Qt::PreciseTimer);
    connect(findTimer, &QTimer::timeout, this, &CameraController::onFindTimer);

    wirePage();
    connect(snapshotTimer, &QTimer::timeout, this, &CameraController::pollCameraSnapshot);
    connect(positionTimeout, &QTimer::timeout, this, &CameraController::onPositionTimeout);

    // The page goes with the main window's panels, possibly before this
    // controller: the links must stop calling into a controller without it.
    connect(page, &QObject::destroyed, this, [this] {
        // Cleared first, because showStatus, refreshUi, clearDetection and lightMarkKind test this
        // pointer to decide whether there is still a page to touch.
        page = nullptr;
        if (machine)
            disconnect(machine, nullptr, this, nullptr);
        if (network)
            disconnect(network, nullptr, this, nullptr);
        findTimer->stop();
    });

    wireLinks();
    readOffsetFile();
    readScaleFile();
    updateCameraValidZone();
}

CameraController::~CameraController()
{
    // The frame in work ends at once: the pool it runs on is waited for.
    pictureCancel->store(true);
    dropSnapshot();
    // Qt would drop these connections by itself, but not before ~QObject, when this class's
    // members are already destroyed.
    if (scene)
        disconnect(scene, nullptr, this, nullptr);
}

void CameraController::wirePage()
{
    connect(page->startButton(), &QAbstractButton::clicked, this, &CameraController::connectCameraPreview);
    connect(page->stopButton(), &QAbstractButton::clicked, this, &CameraController::disconnectCameraPreview);
    connect(page->openWindowButton(), &QAbstractButton::clicked, this, &CameraController::openCameraFullscreen);
    connect(page->applyOffsetButton(), &QAbstractButton::clicked, this, &CameraController::applyCameraOffset);
    connect(page->moveToCenterButton(), &QAbstractButton::clicked, this, &CameraController::moveCameraToCenter);
    connect(page->moveToTopLeftButton(), &QAbstractButton::clicked, this,
            &CameraController::moveCameraToJobTopLeft);
    connect(page->readPositionButton(), &QAbstractButton::clicked, this,
            &CameraController::requestCurrentPosition);
    connect(page->detectMarkButton(), &QAbstractButton::clicked, this, &CameraController::detectCameraMark);
    connect(page->searchZoneSwitch(), &QAbstractButton::toggled, this, &CameraController::updateCameraValidZone);
    // editingFinished comes on Enter or loss of focus, so the zone is not recomputed from a
    // half-typed number.
    connect(page->zoneWidthEdit(), &QLineEdit::editingFinished, this, &CameraController::updateCameraValidZone);
    connect(page->zoneHeightEdit(), &QLineEdit::editingFinished, this, &CameraController::updateCameraValidZone);
    connect(page->markDiameterEdit(), &QLineEdit::editingFinished, this, &CameraController::onMarkDiameterEdited);
    connect(page, &CameraPage::jogRequested, this, &CameraController::onFullscreenJog);
    connect(page, &CameraPage::positioningViewChanged, this, [this] {
        updateCameraValidZone();
        updateCanvasMarkers();
    });
    connect(page->orientationCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraController::applyOrientation);
    connect(page->mirrorCheck(), &QAbstractButton::toggled, this, &CameraController::applyOrientation);
    connect(page->createCalibrationJobButton(), &QAbstractButton::clicked, this, &CameraController::cutCameraCross);
    const QList<QPushButton *> captures = page->captureButtons();
    const QList<QPushButton *> moves = page->moveButtons();
    // Button i belongs to mark letter 'A' + i: 0 is A and 3 is D. The size tests allow a page with
    // fewer than four buttons, and each lambda copies its letter because the loop's variable is
    // gone by the time of a click.
    for (int i = 0; i < 4; ++i) {
        const QString letter(QChar('A' + i));
        if (i < captures.size())
            connect(captures.at(i), &QAbstractButton::clicked, this, [this, letter] { captureMarkHere(letter); });
        if (i < moves.size())
            connect(moves.at(i), &QAbstractButton::clicked, this,
                    [this, letter] { moveLaserToCapturedRegistrationMarker(letter); });
    }
    connect(page->newSheetButton(), &QAbstractButton::clicked, this,
            &CameraController::clearRegistrationMarkerCaptures);
    connect(page->fitModeCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraController::setFitMode);
    connect(page->useFitAnywayButton(), &QAbstractButton::clicked, this, &CameraController::acceptMismatchedFit);
    connect(page->searchHereButton(), &QAbstractButton::clicked, this, &CameraController::searchHereNow);
    connect(page->skipButton(), &QAbstractButton::clicked, this, &CameraController::skipMark);
    // Placed ahead of the connections for the slider and the light-marks switch, so stored values
    // do not arrive as user changes, which would write the settings again and put up a status
    // text.
    restoreSettings();
    connect(page->brightnessSlider(), &QSlider::valueChanged, this, &CameraController::onBrightnessChanged);
    connect(page->lightMarksSwitch(), &QAbstractButton::toggled, this, &CameraController::onLightMarksToggled);
    connect(page->nextStepButton(), &QAbstractButton::clicked, this, &CameraController::onNextStep);
    connect(page->recordEngravingButton(), &QAbstractButton::clicked, this,
            &CameraController::readCalibrationStart);
    connect(page->measureButton(), &QAbstractButton::clicked, this, &CameraController::measureScaleAndOffset);
    connect(page->cancelSetupButton(), &QAbstractButton::clicked, this, &CameraController::cancelSetup);
    connect(page, &CameraPage::modeChanged, this, &CameraController::onModeChanged);
    // activated is sent for a user's choice and not when code fills the list or sets its index, so
    // updating the combo box does not look like picking a layer.
    connect(page->markLayerCombo(), QOverload<int>::of(&QComboBox::activated), this,
            &CameraController::onMarkLayerActivated);
}

// Signals are blocked while the stored values go in, so no listener reacts to them, wherever it
// was connected. For the same reason the brightness text is set by hand at the end; it is read
// back from the slider, which limits the stored value to its own range.
void CameraController::restoreSettings()
{
    {
        const QSignalBlocker blocker(page->lightMarksSwitch());
        page->lightMarksSwitch()->setChecked(AppSettings::cameraLightMarks());
    }
    QSlider *slider = page->brightnessSlider();
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(AppSettings::cameraBrightness());
    }
    page->brightnessValue()->setText(CameraPage::brightnessText(slider->value()));
}

void CameraController::wireLinks()
{
    if (machine) {
        // The coordinates come as text. Both have to parse, otherwise the whole report is dropped:
        // "12.5 " and "7" give the point (12.5, 7), while an empty x with a good y gives nothing,
        // so onHeadPosition does not receive a made-up zero.
        connect(machine, &MachineController::getXYposistion, this, [this](const QString &x, const QString &y) {
            bool xOk = false;
            bool yOk = false;
            const double xMm = x.trimmed().toDouble(&xOk);
            const double yMm = y.trimmed().toDouble(&yOk);
            if (xOk && yOk)
                onHeadPosition(QPointF(xMm, yMm));
        });
        connect(machine, &MachineController::headMayHaveMoved, this, &CameraController::onHeadMayHaveMoved);
        connect(machine, &MachineController::notification, this, [this](int severity, const QString &, const QString &) {
            // Severity 2 and above withdraws the assumption that the head stands at mark A; 0 and
            // 1 leave it alone.
            if (severity > 1)
                headAtMarkA = false;
        });
    }
    if (network) {
        connect(network, &NetworkController::headPositionReceived, this, &CameraController::onHeadPosition);
        connect(network, &NetworkController::headPositionFailed, this, &CameraController::onHeadPositionFailed);
        connect(network, &NetworkController::headMayHaveMoved, this, &CameraController::onHeadMayHaveMoved);
        // After a failed command the head may not be where the command was to take it, so the
        // assumption about mark A is dropped.
        connect(network, &NetworkController::manualCommandFailed, this, [this] { headAtMarkA = false; });
        connect(network, &NetworkController::commandFailed, this, [this] { headAtMarkA = false; });
        connect(network, &NetworkController::linkStateChanged, this,
                [this](NetworkController::LinkState state, const QString &) { onNetworkLinkState(int(state)); });
    }
}

void CameraController::setCalibrationSceneProvider(SceneProvider provider)
{
    calibrationSceneProvider = std::move(provider);
}

void CameraController::setMachineAddressProvider(AddressProvider provider)
{
    machineAddressProvider = std::move(provider);
}

// Safe to call once the page is gone: the text is skipped and refreshUi returns at once. With a
// page, each new status also brings the setup panel, the guidance and the calibration lines up to
// date.
void CameraController::showStatus(const QString &text)
{
    if (page)
        page->statusLabel()->setText(text);
    refreshUi();
}

void CameraController::refreshUi()
{
    if (!page || !page->nextStepButton())
        return;
    updateSetupPanel();
    updateGuidance();
    updateCalibrationLines();
}

// Forgets the last detection as a whole, so no caller finds a radius or centre error left over
// from an earlier picture. The fields are reset before the page is tested and are therefore
// cleared without a page too; the marker is then removed from both previews, the page's and the
// window's.
void CameraController::clearDetection()
{
    detectionValid = false;
    circleDetected = false;
    measuredRadiusKnown = false;
    setupCircleFound = false;
    detectedMark.clear();
    centreErrorPx = QPointF();
    // QSize(-1, -1) is an invalid size and equals that of no real picture.
    detectionPictureSize = QSize(-1, -1);
    detectedRadiusPx = 0.0;
    if (!page)
        return;
    page->pagePreview()->setMarker(QPointF(), 0.0, false);
    page->windowPreview()->setMarker(QPointF(), 0.0, false);
}

// Returns 2 when light marks are looked for and 1 for dark ones, which is also the answer without
// a page.
int CameraController::lightMarkKind() const
{
    return page && page->lightMarksSwitch()->isChecked() ? 2 : 1;
}

// A target mark and a detection belong to the mode they were made in, so both go before the zone
// and the panels are worked out for the new mode.
void CameraController::onModeChanged()
{
    detectionTargetMark.clear();
    clearDetection();
    updateCameraValidZone();
    refreshUi();
}

void CameraController::onLightMarksToggled(bool on)
{
    AppSettings::setCameraLightMarks(on);
    showStatus(on ? tr("Looking for light marks on a dark ground (an engraving in acrylic)")
                  : tr("Looking for dark marks on a light ground (print, a burn on wood)"));
}

// A result found at the previous brightness is not carried over to the new one.
void CameraController::onBrightnessChanged(int value)
{
    AppSettings::setCameraBrightness(value);
    clearDetection();
}

// Accepts null to unbind. The old scene loses its canvas markers while the pointer to it is still
// held, and the target mark is forgotten only when the scene really changes; binding the same
// scene again keeps it.
void CameraController::setScene(HV_QGraphicsScene *bound)
{
    if (scene && scene != bound)
        scene->setCanvasMarkers({});
    if (scene != bound)
        detectionTargetMark.clear();
    scene = bound;
    // Dropping the stored connections first keeps a second call with the same scene from running
    // each slot twice per signal. Disconnecting a handle that was never connected does nothing.
    for (QMetaObject::Connection &connection : sceneConnections)
        disconnect(connection);
    if (bound) {
        sceneConnections[0] = connect(bound, &QGraphicsScene::changed, this, &CameraController::onSceneChanged);
        sceneConnections[1] =
            connect(bound, &HV_QGraphicsScene::cutLayersChanged, this, &CameraController::refreshMarks);
        sceneConnections[2] =
            connect(bound, &HV_QGraphicsScene::cutLayerSettingsChanged, this, &CameraController::refreshMarks);
    }
    refreshMarks();
    refreshUi();
}

// The filter runs before the page handles the event itself, so the marker update waits for the
// next turn of the event loop. The event is passed on, not consumed.
bool CameraController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == page && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QTimer::singleShot(0, this, &CameraController::updateCanvasMarkers);
    return QObject::eventFilter(watched, event);
}

// The order of the tests decides what happens to headAtMarkA. Suppose it is true: a move with
// returnsToStart clears the detection but keeps it true; a later move without that flag sets it to
// false and queues one refreshUi; a third finds it already false and queues none.
void CameraController::onHeadMayHaveMoved(bool returnsToStart)
{
    // A search that is under way ends on a move from elsewhere. Its own moves, flagged by ownMove,
    // do not end it, nor does a move while it waits for the user.
    if (findState != Idle && findState != WaitingForUser && !ownMove)
        stopFindMarks(tr("the head was moved (a jog, a frame or a job)"));
    clearDetection();
    // The first report after movingToMarkA was set counts as that move, so the flag is used up
    // here and the head is taken to stand at mark A.
    if (movingToMarkA) {
        movingToMarkA = false;
        headAtMarkA = true;
        return;
    }
    if (returnsToStart)
        return;
    const bool wasAtA = headAtMarkA;
    headAtMarkA = false;
    if (wasAtA)
        QTimer::singleShot(0, this, &CameraController::refreshUi);
}

// State 2 marks the link as up. State 1 keeps an earlier "up" without creating one, while any
// other value ends it. So 2, 1, 0 still finds wasUp true at the 0 and stops a running camera,
// whereas 0, 1, 0 leaves the camera alone.
void CameraController::onNetworkLinkState(int state)
{
    if (state == 2) {
        networkLinkUp = true;
        return;
    }
    headAtMarkA = false;
    const bool wasUp = networkLinkUp;
    networkLinkUp = wasUp && state == 1;
    if (state == 0 || state == 3)
        stopFindMarks(tr("the machine was disconnected"));
    // Tests wasUp because networkLinkUp has already been overwritten for the new state. The status
    // comes after the disconnect so that its text is the last one set.
    if ((state == 0 || state == 3) && wasUp && snapshotTimer->isActive()) {
        disconnectCameraPreview();
        showStatus(tr("Camera stopped: the machine was disconnected"));
    }
}
