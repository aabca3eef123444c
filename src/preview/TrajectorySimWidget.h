#pragma once

#include "preview/PlanningMethod.h"
#include "preview/TrajectorySimData.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimer>
#include <QWidget>

Q_DECLARE_METATYPE(FiberInkvane::TrajectoryPlanning::Method)

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class SimGraphsDialog;
class TrajectorySimCanvas;

// The "Firmware Simulation" window: the job Run would send, replayed through
// the chosen firmware's planner, on a simulation canvas with map modes,
// layers, a busy strip while the replay is prepared, and the firmware
// choice. The preview controller drives it and answers its signals.
class TrajectorySimWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TrajectorySimWidget(QWidget *parent = nullptr);
    ~TrajectorySimWidget() override;

    void setProgress(int percent, const QString &text);
    void showPreparing(bool busy, const QString &text);
    void updateControlsEnabled();
    void clear();
    void setTrajectory(TrajectorySimData data);
    void setPlanningMethod(FiberInkvane::TrajectoryPlanning::Method method);
    void setPreviewAllItems(bool allItems);

    TrajectorySimCanvas *canvas() const { return m_canvas; }
    bool isBusy() const { return m_busy; }

    // Set by the controller on every simulation request; the firmware choice
    // is offered only then.
    bool firmwareReplayMode = false;

    static QIcon makePlaybackIcon(int kind, const QColor &colour);
    // Samples one 16 ms tick advances at the factor, at least one.
    static int stepsPerTick(double samplePeriod, int speedFactor);
    static QString commandTimeText(double seconds);

    struct LegendEntry
    {
        QString label;
        QColor colour;
        int swatch = 0; // 0 solid line, 1 dashed line, 2 start dot, 3 end square
    };
    QList<LegendEntry> legendEntries() const;
    // The "Simulation Statistics" text of the loaded trajectory.
    QString statisticsReport() const;

public slots:
    void resetAll();
    void onPlayPauseClicked();
    void onStopResetClicked();
    void onTimerTick();
    void onSpeedChanged();
    void onMapModeClicked();
    void onSliderScrub(int value);
    void updateReadouts();
    void refreshLegendAndNotice();
    void showStatistics();

signals:
    void closeRequested();
    void cancelRequested();
    void planningMethodChosen(FiberInkvane::TrajectoryPlanning::Method method);
    void previewModeChanged(bool allItems);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QToolButton *makeMapModeButton(const QString &text, const QString &toolTip);
    QToolButton *makePill(const QString &text, const QString &toolTip, bool on);
    void buildSidebar(QWidget *sidebar);
    void buildLoadingStrip();
    void buildNoticeBanner();
    void onMethodIndexChanged(int index);
    void updateZHopButtons();
    void toggleLayer(int layer);
    void updatePlayButton();
    void showMachinePath();
    void styleMapButtons(int selected);
    void onGraphsClicked();
    void onGraphsCursor(int index);

    TrajectorySimCanvas *m_canvas = nullptr;
    QTimer m_playTimer;
    QTimer m_legendTimer;
    int m_speedFactor = 1;
    bool m_previewAllItems = true;
    bool m_busy = false;
    QString m_legendKey;
    QString m_dismissedNotice;
    SimGraphsDialog *m_graphsDialog = nullptr;

    QList<QToolButton *> m_mapButtons;
    QToolButton *m_statsButton = nullptr;
    QToolButton *m_graphsButton = nullptr;
    QComboBox *m_colourMapCombo = nullptr;
    QComboBox *m_methodCombo = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    QList<QToolButton *> m_speedButtons;
    QToolButton *m_fitButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QList<QToolButton *> m_layerButtons; // design, smooth, machine, travel
    QToolButton *m_threeDButton = nullptr;
    QList<QToolButton *> m_zHopButtons;
    QToolButton *m_allButton = nullptr;
    QToolButton *m_selectedButton = nullptr;
    QSlider *m_slider = nullptr;
    QFrame *m_loadingStrip = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QFrame *m_noticeBanner = nullptr;
    QLabel *m_noticeText = nullptr;
    QFrame *m_legendBar = nullptr;
    QPlainTextEdit *m_plannerWarning = nullptr;
    QLabel *m_commandTime = nullptr;
    QLabel *m_measuredTime = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_powerLabel = nullptr;
    QLabel *m_radiusLabel = nullptr;
    QLabel *m_percentLabel = nullptr;
    QLabel *m_stepsLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
};
