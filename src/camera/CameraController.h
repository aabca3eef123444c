#pragma once

#include "camera/detection/MarkDetection.h"
#include "job/RegistrationAlignment.h"
#include "machine/panels/JogPad.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class CameraPage;
class HV_QGraphicsScene;
class MachineController;
class MachinePanelController;
class NetworkController;
class QGraphicsItem;
class QLineEdit;
class BoundedDownload;
class PictureReader;
class QNetworkAccessManager;
class QThreadPool;
class QRect;
class QTimer;
struct CutLayer;

namespace RegistrationFit {
struct Marks;
}

// The camera's scale and orientation: millimetres per picture pixel, the
// reference pixel and picture size they were measured on, and how the
// picture is turned before anything looks at it.
struct CameraScaleCalibration
{
    double mmPerPixelX = 0.0;
    double mmPerPixelY = 0.0;
    double referencePixelX = 0.0;
    double referencePixelY = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    double calibrationDiameterMm = 0.0;
    bool swapAxes = false;
    bool invertX = false;
    bool invertY = false;
};

// One lettered registration mark of the document, in scene millimetres.
struct DesignMark
{
    bool valid = false;
    QString label;
    QPointF centre;
    bool approximate = false;
    QList<QPolygonF> outline;
    double size = 0.0; // the longer side of its bounding rectangle
};

// Where the printed mark of one letter was found on the bed.
struct MarkCapture
{
    bool captured = false;
    QPointF head;        // the head position at the capture
    QPointF laserTarget; // the head position that puts the laser on the mark
};

// One mark of a mark layer: touching pieces merged into one shape.
struct MarkShape
{
    QRectF rect;
    QList<QPolygonF> polygons;
};

// The polygons of a plot item in scene coordinates: a group gives those of
// its visible children, any other plot object its fill path or, without one,
// its outline path; anything else gives none.
QList<QPolygonF> plotItemPolygons(const QGraphicsItem *item);
// "A: 5.0 mm mark, layer 03  (12.00, 8.50)", or "A: no mark".
QString designMarkText(const QString &letter, const DesignMark *mark);
// The side of the square window a mark of that many pixels is searched in:
// 2.4 times its size, at most the picture's shorter side; 0 when the mark
// takes more than three quarters of that side.
int markSearchWindowPx(double markSizePx, const QSize &pictureSize);

// The one controller of the camera page: the pictures polled from the
// machine's camera, the head position and moves, and the registration marks
// of the active document with their letters on the canvas. Everything runs
// on the GUI thread; the links' head-moved signals arrive while a move is
// being sent, so the flags raised around that call tell its moves apart.
class CameraController : public QObject
{
    Q_OBJECT

public:
    enum CalibrationStep { None = 0, DotJobCreated = 1, DotRunDispatched = 2, EngravingRecorded = 3 };
    enum PositionPurpose { Show = 0, RecordEngraving = 1, Measure = 2 };
    enum FindMarksState { Idle = 0, AwaitingPosition = 1, Moving = 2, Looking = 3, WaitingForUser = 4 };
    enum NextStep {
        NoStep = 0,
        OpenSetup = 1,
        FindFromA = 2,
        FindRest = 3,
        FindAgain = 4,
        Stop = 5,
        MoveLaserToA = 6,
        NewSheet = 7,
    };

    using PositionRequester = std::function<QString()>;
    using SceneProvider = std::function<HV_QGraphicsScene *()>;
    using AddressProvider = std::function<QString()>;

    // The page is never null; the machine side may be missing. The requester
    // asks the active link for the head position and returns an empty text
    // when it did, else the message to show.
    CameraController(CameraPage *page, MachinePanelController *machinePanel, MachineController *machine,
                     NetworkController *network, PositionRequester positionRequester, QObject *parent = nullptr);
    ~CameraController() override;

    void setCalibrationSceneProvider(SceneProvider provider);
    void setMachineAddressProvider(AddressProvider provider);
    // Follows the active document: its marks, and the letters on its canvas.
    void setScene(HV_QGraphicsScene *scene);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // CameraController_Calibration.cpp: the calibration dot's run went out
    // for that document.
    void onCalibrationRunDispatched(HV_QGraphicsScene *dispatched);

    // CameraController_Pictures.cpp. A valid IPv4 machine address always
    // wins over the typed URL, and is then written into the URL edit.
    QString streamUrl();
    static QString snapshotUrl(const QString &streamAddress);
    // Transposed when the axes are swapped, then mirrored.
    static QImage orientPicture(const QImage &picture, bool swapAxes, bool invertX, bool invertY);
    // Normalised to a mean grey of 128 (gain 0.5 to 2), then the slider's
    // percentage on top; 32-bit RGB.
    static QImage adjustBrightness(const QImage &picture, int brightnessPercent);
    // A snapshot above this is stopped; a picture is decoded only when its
    // reader tells its size first, keeps to it, and that size is at most
    // this many pixels. Both count as failed pictures. A camera picture is
    // a few megapixels; the pixel cap (4096 x 4096 as a count, so that a
    // wide 4608 x 2592 picture passes) keeps a tiny file that holds a huge
    // picture from taking hundreds of megabytes every 200 ms.
    static constexpr qint64 maxSnapshotBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxPicturePixels = qint64(4096) * 4096;
    // A snapshot that transfers nothing for this long (3000 ms unless set)
    // counts as a failed picture.
    void setSnapshotTransferTimeout(int ms) { snapshotTransferTimeoutMs = ms; }
    // Pictures are asked for every 200 ms unless set, from the next start.
    void setSnapshotInterval(int ms) { snapshotIntervalMs = ms; }

    // CameraController_Marks.cpp. Letters are "A" to "D"; any other text
    // names no mark.
    DesignMark *designMark(const QString &letter);
    const DesignMark *designMark(const QString &letter) const;
    MarkCapture *markCapture(const QString &letter);
    const MarkCapture *markCapture(const QString &letter) const;
    MarkCapture *setMarkCapture(const QString &letter, const QPointF &point);
    bool firstCapturedTarget(QPointF *target, QString *letter) const;
    bool hasCapturedMarks() const;
    void forgetHeadAtMarkA();
    // Whether the layer holds only 3 or more marks of 1 to 30 mm; the reason
    // when it does not.
    bool isMarkLayerCandidate(const CutLayer &layer, QList<MarkShape> *marks, QString *reason) const;
    // The chosen layer, or in Automatic the first shown layer with Output
    // off that passes; -1 with a note for the user when none is usable.
    int resolveMarkLayer(QList<MarkShape> *marks, QString *note) const;
    void refreshMarks();

    // Where the printed mark is expected (NaN, NaN when it cannot be told),
    // which letter comes next, and which one the camera works on now.
    QPointF expectedMarkTarget(const QString &letter) const;
    QString nextMarkToCapture() const;
    QString currentMarkLetter() const;

    // CameraController_Registration.cpp. What Frame, Run and Send use: the
    // fit of the captured marks, computed afresh; refreshes the marks and
    // the panel when anything is captured.
    RegistrationAlignment registrationAlignment();

    int findMarksState() const { return findState; }
    int nextStepAction() const { return nextStep; }

    // CameraController_Find.cpp: the limits of Find Marks.
    // Where to look around a mark that is not where expected: two rings of
    // steps of four fifths of the view, shortest first; none when the view
    // is less than a millimetre wider than the mark.
    static QList<QPointF> markSearchOffsets(const QSize &pictureSize, double mmPerPixel, double markSizeMm);
    // How long a move of that length at that speed (mm/s) may take: its run
    // time, three times what the speed gives, plus a base for the start.
    static int findMoveDeadline(double distanceMm, int speed, int baseMs = 10000);
    // A picture asked for within a second (settleMs) of the head's arrival
    // may show the head still settling.
    static bool pictureCountsAfterArrival(qint64 requestStamp, qint64 arrivalStamp, int settleMs = 1000);
    // Find Marks' time limits. These are the program's; a test rig whose
    // head and camera need none of that patience may give shorter ones.
    struct FindLimits
    {
        int positionGiveUpMs = 20000;   // no position report for the next mark
        int moveStartWaitMs = 12000;    // a head that has not begun to move
        int moveDeadlineBaseMs = 10000; // see findMoveDeadline()
        int settleMs = 1000;            // see pictureCountsAfterArrival()
        int replyWaitMs = 3000;         // for a position reply before asking again
    };
    void setFindLimits(const FindLimits &limits) { findLimits = limits; }
    FindLimits currentFindLimits() const { return findLimits; }
    static bool isSteadySighting(const QPointF &heldPx, const QPointF &seenPx);

public slots:
    void refreshStreamAddress();
    void connectCameraPreview();
    void disconnectCameraPreview();
    void pollCameraSnapshot();
    void applyCameraOffset();
    void openCameraFullscreen();
    void cutCameraCross();
    void sendCameraJogCommand(double xMm, double yMm);
    void moveCameraToJobTopLeft();
    void moveCameraToCenter();
    void detectCameraMark();
    void updateCameraValidZone();
    void requestCurrentPosition();
    bool captureRegistrationMarker(const QString &markerId);
    void moveLaserToCapturedRegistrationMarker(const QString &markerId);
    void clearRegistrationMarkerCaptures();
    void setFitMode(int mode);
    void acceptMismatchedFit();
    void findMismatchedMarkAgain();
    void toggleAutoCapture();
    void captureMarkHere(const QString &markerId);
    void onNextStep();
    void readCalibrationStart();
    void measureScaleAndOffset();
    void onHeadPosition(const QPointF &head);
    void onHeadPositionFailed(const QString &reason);
    void onFullscreenJog(JogPad::Zone zone);
    void onMarkDiameterEdited();

signals:
    void statusMessage(const QString &message);
    // After every head move this controller sent.
    void headMoved();

private:
    // CameraController.cpp
    void wirePage();
    void restoreSettings();
    void wireLinks();
    void showStatus(const QString &text);
    void refreshUi();
    void clearDetection();
    int lightMarkKind() const;
    void onModeChanged();
    void onLightMarksToggled(bool on);
    void onBrightnessChanged(int value);
    void onHeadMayHaveMoved(bool returnsToStart);
    void onNetworkLinkState(int state);

    // CameraController_Pictures.cpp
    void onSnapshotFinished(BoundedDownload *snapshot, qint64 stamp);
    void dropSnapshot();
    // How a snapshot is to be shown, taken from the page when its work starts.
    struct PictureSteps
    {
        bool swapAxes = false;
        bool invertX = false;
        bool invertY = false;
        int brightness = 0;
        QSize pagePreview;   // invalid: no page
        QSize windowPreview; // invalid: the positioning view is hidden
    };
    // A snapshot once decoded and worked on, off the GUI thread.
    struct PreparedPicture
    {
        QString failure; // empty once decoded
        QImage detection;
        QImage display;
        QImage pagePreview;
        QImage windowPreview;
    };
    static QImage decodePicture(PictureReader &reader, const QByteArray &bytes, QString *failure);
    // `cancel`, once raised, stops the frame's reader: the frame is dropped.
    static PreparedPicture preparePicture(PictureReader &reader, const QByteArray &bytes, const PictureSteps &steps,
                                          const std::atomic<bool> *cancel = nullptr);
    void onPicturePrepared(const PreparedPicture &prepared, quint64 generation, qint64 stamp,
                           const QString &detail);
    void showPicture(const PreparedPicture &prepared);
    QSize searchZoneSize() const;
    static double numberFromField(const QLineEdit *edit, double fallback);
    int markWindowSize(const QString &letter, const QSize &pictureSize) const;
    void showMarkZone(const QSize &size);
    void hideZones();
    bool cameraOn() const;

    // CameraController_Head.cpp
    void requestHeadPosition(PositionPurpose purpose);
    void onPositionTimeout();
    bool sendHeadMove(const QPointF &point, bool absolute);
    int jogSpeed() const;
    static QString formatPosition(double x, double y);
    static bool parsePositionLabel(const QString &text, QPointF *point);
    bool headFromLabel(QPointF *point) const;
    QPointF centreErrorMm() const;
    void showLaserStart(double x, double y);
    void showOffset(double x, double y);
    void updateJobTopLeftLabel(double x, double y);
    void updateLaserReadouts(const QPointF &head);

    // CameraController_Detection.cpp. The printed marker of one design mark
    // in the centred mark window (or the whole picture), and a found result
    // recorded, drawn on both previews and reported.
    bool detectPrintedMarker(const QString &letter);
    MarkDetection detectMarker(const QImage &picture, const QString &letter, bool wholePicture) const;
    void applyDetection(const QImage &picture, const MarkDetection &result, bool fromDetect);
    bool otherPolarityHasCircle(const QImage &picture, const QRect &window, bool centred) const;
    QString polarityHint() const;

    // CameraController_Calibration.cpp
    static QString programFolder();
    static QString cameraFilePath(const QString &fileName, bool forWriting);
    static bool parseFlag(const QString &value);
    void readOffsetFile();
    void readScaleFile();
    void syncOrientationControls();
    // Each file is replaced whole or not at all; false (with the log
    // warning) when it could not be written.
    bool writeOffsetFile();
    bool writeScaleFile();
    bool saveOrientation();
    void applyOrientation();
    void cancelSetup();
    bool isCalibrated() const;
    void updateSetupPanel();
    void updateCalibrationLines();
    void finishEngravingRecord(const QPointF &head);
    void finishMeasurement(const QPointF &head);
    void applyMeasuredScale(double scale, const QSize &pictureSize, double diameterMm);
    static bool plotItemCentre(QGraphicsItem *item, QPointF *centre);

    // CameraController_Find.cpp
    bool cameraRunning() const;
    bool canFindFromA();
    bool canFindRest();
    bool sheetContains(const QPointF &point, double margin) const;
    void onCapturePosition(const QString &letter);
    void findNextMark();
    void pollFindPosition();
    void onFindTimer();
    void onFindPosition(const QPointF &head);
    void goToCameraTarget(const QPointF &target);
    void examineFindPicture();
    void waitForUser(const QString &reason);
    void searchHereNow();
    void skipMark();
    void stopFindMarks(const QString &reason);
    void endFindMarks();

    // CameraController_Registration.cpp
    RegistrationFit::Marks registrationMarks() const;
    void updateFitStatus();
    void updateCaptureLabels();
    // The registration half of the panel: the guidance text and its button.
    void updateGuidance();

    // CameraController_Marks.cpp
    void fillMarkLayerBox();
    void updateDesignMarkLabels();
    void updateCanvasMarkers();
    void onMarkLayerActivated(int index);
    void onSceneChanged();
    bool cameraViewsShown() const;
    static int markIndex(const QString &letter);

    SceneProvider calibrationSceneProvider;
    QPointer<HV_QGraphicsScene> calibrationScene;
    int calibrationStep = None;
    int positionPurpose = Show;
    double measureDiameterMm = 0.0;
    int nextStep = NoStep;
    QString pendingCaptureMark;
    bool findRestAfterA = false;
    bool searchHere = false;
    QStringList skippedMarks;
    QStringList refoundMarks;
    QString mismatchedMark;
    CameraPage *page = nullptr;
    MachinePanelController *machinePanel = nullptr;
    QPointer<MachineController> machine;
    QPointer<NetworkController> network;
    PositionRequester positionRequester;
    AddressProvider machineAddressProvider;
    QPointer<HV_QGraphicsScene> scene;
    QPointF cameraOffset;
    CameraScaleCalibration scaleCalibration;
    std::array<DesignMark, 4> designMarks;
    std::array<MarkCapture, 4> markCaptures;
    bool headAtMarkA = false;
    QPointF markAHeadTarget;
    bool movingToMarkA = false;
    QPointF engravingPosition;
    QPointF measureHeadPosition;
    QPointF detectedCentrePx;
    QPointF centreErrorPx;
    QSize detectionPictureSize{-1, -1};
    double detectedRadiusPx = 0.0;
    double mmPerPixel = 0.0;
    bool circleDetected = false;
    bool measuredRadiusKnown = false;
    bool setupCircleFound = false;
    bool detectionValid = false;
    QString detectedMark;
    QString detectionTargetMark;
    bool positionRequestPending = false;
    QTimer *positionTimeout = nullptr;
    QNetworkAccessManager *networkAccess = nullptr;
    BoundedDownload *snapshotDownload = nullptr;
    int snapshotTransferTimeoutMs = 3000;
    int snapshotIntervalMs = 200;
    QImage displayPicture;
    QImage detectionPicture;
    // Snapshots are decoded and worked on here, one at a time, by the
    // session's reader: one for the frames of one start of the camera,
    // and none of any other source.
    QThreadPool *pictureWork = nullptr;
    std::shared_ptr<PictureReader> sessionPictures;
    bool pictureInWork = false;
    // Counts the camera's starts and stops: work for an earlier one is dropped.
    quint64 pictureGeneration = 0;
    // Raised when the camera stops or goes: the frame in work stops at once,
    // however long its reader would have taken.
    std::shared_ptr<std::atomic<bool>> pictureCancel = std::make_shared<std::atomic<bool>>(false);
    QTimer *snapshotTimer = nullptr;
    QElapsedTimer lastPictureClock;
    int pictureFailures = 0;
    QElapsedTimer clock;
    int findState = Idle;
    QStringList findQueue;
    QStringList foundByCamera;
    QString findMark;
    QPointF moveTarget;
    QPointF moveStart;
    int recentreCount = 0;
    QPointF expectedCameraPosition;
    QList<QPointF> searchOffsets;
    bool awaitingPosition = false;
    bool ownMove = false;
    QElapsedTimer stepClock;
    int moveDeadlineMs = 0;
    FindLimits findLimits;
    QPointF lastHeadPosition;
    int stillCount = 0;
    qint64 arrivalClock = 0;
    bool hasSighting = false;
    QPointF sightingCentrePx;
    int missedPictures = 0;
    QTimer *findTimer = nullptr;
    bool networkLinkUp = false;
    int fitMode = 0;
    bool useFitAnyway = false;
    int markLayer = -1;
    int markLayerMarkCount = 0;
    int chosenMarkLayer = -1;
    std::array<QMetaObject::Connection, 3> sceneConnections;
    QTimer *markLayerTimer = nullptr;
};
