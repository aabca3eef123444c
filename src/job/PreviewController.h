#pragma once

#include "firmware/JobMachineModel.h"
#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"
#include "firmware/PreviewReplay.h"
#include "job/JobItem.h"
#include "job/Preferences.h"
#include "preview/PlanningMethod.h"
#include "preview/TrajectorySimData.h"

#include <QLineF>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>

class HV_QGraphicsScene;
class JobPreviewWindow;
class TrajectorySimWidget;
class QThread;
class QTimer;
class QWidget;

// Behind the Preview button: takes a snapshot of the active document,
// builds on a worker thread exactly the job text Run sends, times it with
// the firmware replay and shows it in the one "Preview" window. Only the
// newest request's outcome is ever shown.
class PreviewController : public QObject
{
    Q_OBJECT

public:
    // Shared by the GUI thread and one worker.
    struct PreviewProgress : FirmwareReplay::Progress
    {
        std::atomic<int> stage{0}; // 0 building the job text, 1 parsing and timing it
    };

    struct PreviewOutcome
    {
        bool cancelled = false;
        QString message; // empty when all went well
        FirmwareReplay::PreviewResult result;
        int openFillContours = 0;
        QList<QLineF> openFillGaps;
    };

    struct SimulationProgress : FirmwareReplay::Progress
    {
        std::atomic<int> stage{0}; // 0 building the job text, 1 replaying, 2 converting the result
        std::atomic<int> method{2}; // the run's planning method: 2 native, else 0
    };

    struct SimulationOutcome
    {
        bool cancelled = false;
        QString message;
        std::shared_ptr<const QString> jobText; // the text that was replayed
        TrajectorySimData data;
        QStringList notes;
    };

    explicit PreviewController(QObject *parent = nullptr);
    ~PreviewController() override;

    void setScene(HV_QGraphicsScene *scene);
    JobPreviewWindow *window() const { return m_previewWindow; }
    TrajectorySimWidget *simulationWidget() const { return m_simulationWidget; }
    int runningSimulations() const { return m_simulationThreads.size(); }
    // The preview of the last shown job; empty while none is.
    const JobTimeline &timeline() const { return m_timeline; }
    const JobMachineModel &machineLimits() const { return m_machineLimits; }
    const QList<QPainterPath> &previewOutlines() const { return m_previewOutlines; }
    // Workers not yet finished, cancelled ones included.
    int runningPreviews() const { return m_previewThreads.size(); }

    // The workspace of the saved advanced configuration, else the stored
    // model's factory one, at (0, 0).
    static QRectF workspaceRect();
    // The machine limits as the preview uses them: saved, else the stored
    // model's factory values (never counted as saved).
    static JobMachineModel loadMachineModel();
    static QString defaultsWord();
    static int lastPlanningMethod();
    static QList<QPainterPath> designOutlines(const QList<JobItem> &items);
    // The note above a shown preview: how it was timed, then the replay's
    // own notes, escaped.
    static QString previewNote(bool limitsFromConfiguration, const QStringList &replayNotes);

public slots:
    void generatePreview();
    void generateNativePreview();
    void hidePreview();
    void startFirmwareReplay(FiberInkvane::TrajectoryPlanning::Method method);

private:
    void cancelPreview();
    void cancelSimulation();
    void onSimulationTick();
    void onSimulationOutcome(int generation, const std::shared_ptr<SimulationOutcome> &outcome);
    void reloadMachineModel();
    QWidget *dialogParent() const;
    void showNothingToPreview();
    bool checkWorkspaceBounds(QList<JobItem> &items);
    void onPreviewTick();
    void onPreviewOutcome(int generation, const std::shared_ptr<PreviewOutcome> &outcome);

    QPointer<HV_QGraphicsScene> m_scene;
    JobPreviewWindow *m_previewWindow = nullptr;
    std::shared_ptr<PreviewProgress> m_previewProgress;
    QList<QThread *> m_previewThreads;
    QTimer *m_previewTimer = nullptr;
    int m_previewGeneration = 0;
    TrajectorySimWidget *m_simulationWidget = nullptr;
    std::shared_ptr<SimulationProgress> m_simulationProgress;
    QList<QThread *> m_simulationThreads;
    QTimer *m_simulationTimer = nullptr;
    int m_simulationGeneration = 0;
    QList<JobItem> m_simulationItems;
    Preferences::JobOrder m_simulationOrder;
    std::shared_ptr<const QString> m_cachedJobText;
    QList<QPainterPath> m_simulationOutlines;
    JobMachineModel m_machineLimits;
    JobTimeline m_timeline;
    QList<JobPass> m_passes;
    QList<QPainterPath> m_previewOutlines;
    QMetaObject::Connection m_stackConnection;
};
