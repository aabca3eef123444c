#pragma once

#include "job/JobItem.h"
#include "job/RegistrationAlignment.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class HV_QGraphicsScene;
class MachineControlBar;
class MachineController;
class MachinePage;
class NetworkController;
class Performer;
class QProgressDialog;
class QTimer;
class QWidget;

// Behind the control bar's Frame, Run, Send and Store: checks the active
// document, builds the job text on a builder thread and hands it to the
// serial or the network link, showing the preparation and the network
// command's stages with a Cancel.
class RunController : public QObject
{
    Q_OBJECT
public:
    explicit RunController(QObject *parent = nullptr);
    ~RunController() override;

    void setScene(HV_QGraphicsScene *scene);
    void setMachineController(MachineController *controller);
    void setNetworkController(NetworkController *controller);
    void setMachinePage(MachinePage *page);
    void setCentralWidget(QWidget *widget);

    QRectF visibleDesignBounds() const;
    static QString checkHeadReach(const QRectF &job, double headX, double headY, double bedWidth,
                                  double bedHeight);
    bool isLinkConnected() const;

    bool isFeedbackShowing() const;
    MachineControlBar *controlBar() const;
    MachineControlBar *visibleControlBar() const;
    bool isNetworkMode() const;
    QList<JobItem> currentSnapshot() const;
    bool askOpenFillShapes(int count, const QList<QLineF> &gaps);

    int machineModel = 1;
    std::function<RegistrationAlignment()> alignmentProvider;
    // Confirms what the user typed into a panel and did not confirm yet (the
    // machine's speed and power, a layer's settings) before Frame, Run, Send
    // or Store takes the values: the job then goes out with what the boxes
    // show. False, when a panel refused a value and said why, stops the
    // action.
    std::function<bool()> confirmTypedValues;
    // Milliseconds on a steady clock: the preparation's elapsed seconds are
    // counted on it. A test gives its own to control the seconds shown.
    std::function<qint64()> clockMs;

public slots:
    void frameJob();
    void runJob();
    void sendJobToHardware();
    void storeJobAs(const QString &typed);
    void onRunDataPrepared(const QString &fullRunData);
    void onRunDataFailed(const QString &reason);
    void onPerformerFinished();

signals:
    void runStarted();
    void runFailed(const QString &reason);
    void runDataReady(int byteCount);
    void calibrationRunDispatched(HV_QGraphicsScene *scene);
    void jobNotice(const QString &title, const QString &text);

private:
    enum class Action { Frame, Run, Send };

    // A prepared job as the questions after its preparation leave it: the
    // builder's text and findings and the request's own values, owned here,
    // so that nothing the flow goes on with ends while a question waits.
    struct PreparedJob {
        QString text;
        int openFillContours = 0;
        QList<QLineF> openFillGaps;
        int emptyCutLayers = 0;
        int narrowFillStretches = 0;
        bool distanceOrderReplaced = false;
        bool cutOrderLeftAsDrawn = false;
        bool send = false;
        bool calibration = false;
        QPointer<HV_QGraphicsScene> calibrationScene;
        QRectF bounds;
        QString jobName;
        QPointer<HV_QGraphicsScene> document; // the one the job was prepared from
    };

    void prepareJob(bool send, const QString &name);
    bool checkCalibration(Action action);
    bool checkLink(Action action);
    bool fetchAlignment(RegistrationAlignment *alignment);
    bool checkBed(const QRectF &r);
    bool checkAlignedBed(const QRectF &r, const QPointF &markerA);
    bool checkImageWidths(const QList<JobItem> &snapshot);
    bool confirmMarkerA(const RegistrationAlignment &alignment, const QString &actionText);
    bool confirmRunUps(const PreparedJob &job, bool *asked);
    bool calibrationStillStands(const PreparedJob &job);
    bool askAboutPreparedJob(const PreparedJob &job, bool *asked);
    void info(const QString &title, const QString &text);
    void fail(const QString &reason, const QString &title, const QString &text);

    void showFeedback();
    void tickFeedback();
    void hideFeedback();
    void onCancelRequested();
    void cancelPreparation();
    bool confirmTyped();
    void dispatch(const PreparedJob &job);
    void dispatchNow(const PreparedJob &job);
    void dispatchHeldJob();
    void dispatchFrame(const QRectF &r);

    void onNetworkJobStage(const QString &message, int percent);
    void onNetworkCommandFailed(const QString &command, const QString &errorStr);
    void onNetworkCommandSucceeded(const QString &command, const QString &reply);
    void onNetworkLinkStateChanged(int state, const QString &message);
    void cancelNetworkJob();
    void finishNetworkJob();
    void failNetworkJob(const QString &command, const QString &errorStr);

    bool feedbackOnBar = false;
    QString pendingJobName;
    HV_QGraphicsScene *scene = nullptr;
    MachineController *machineController = nullptr;
    NetworkController *networkController = nullptr;
    MachinePage *machinePage = nullptr;
    QWidget *dialogParent = nullptr;
    Performer *builder = nullptr;
    bool preparing = false;
    int feedbackDelayMs = 200;
    QProgressDialog *preparationDialog = nullptr;
    QTimer *feedbackDelayTimer = nullptr;
    QTimer *feedbackTicker = nullptr;
    qint64 preparationStartMs = 0;
    QList<QPointer<Performer>> abandonedBuilders;
    bool networkJobActive = false;
    QProgressDialog *networkJobDialog = nullptr;
    bool pendingSend = false;
    bool pendingCalibration = false;
    QPointer<HV_QGraphicsScene> calibrationScene;
    QPointer<HV_QGraphicsScene> preparedFrom;
    QRectF jobBounds;
    // A question about a job is open: a second Run, Send or Store meanwhile
    // starts nothing.
    bool asking = false;
    // A job waiting for the commands queued before it (a speed just
    // confirmed) to be written: the link refuses a job behind them.
    std::optional<PreparedJob> heldJob;
    QElapsedTimer heldFor;
    QTimer *heldJobTimer = nullptr;
    bool networkJobStores = false; // the followed network command stores a job
};
