#pragma once

#include "firmware/JobMachineModel.h"
#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"
#include "firmware/PreviewReplay.h"
#include "job/JobItem.h"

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

    explicit PreviewController(QObject *parent = nullptr);
    ~PreviewController() override;

    void setScene(HV_QGraphicsScene *scene);
    JobPreviewWindow *window() const { return m_previewWindow; }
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
    void hidePreview();

private:
    void cancelPreview();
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
    JobMachineModel m_machineLimits;
    JobTimeline m_timeline;
    QList<JobPass> m_passes;
    QList<QPainterPath> m_previewOutlines;
    QMetaObject::Connection m_stackConnection;
};
