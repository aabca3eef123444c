#pragma once

#include "firmware/JobMachineModel.h"
#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"

#include <QElapsedTimer>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

class JobPreviewCanvas;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class ToggleSwitch;

// The "Preview" window: a timed job's passes on the workspace, played back
// on a 16 ms timer at a chosen rate, with readouts of the moment under the
// head, a summary of times and lengths, drawing options and a note. It
// shows the job; it never changes it.
class JobPreviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit JobPreviewWindow(QWidget *parent = nullptr);

    void showWaiting(const QString &text);
    // False when a newer job or a wait came while its drawing was built: the
    // window then shows that one, not this.
    bool setJob(const QList<JobPass> &passes, const JobTimeline &timeline, const JobMachineModel &machine,
                const QList<QPainterPath> &outlines, const QRectF &workspace, const QString &note);
    void setStale(bool on);
    bool isStale() const { return m_stale; }
    bool isPlaying() const { return m_playing; }

    double playbackSpeed() const;
    void setPlaybackSpeed(double rate);
    static QString speedText(double rate);
    static QString formatClock(double seconds, bool tenths);

    JobPreviewCanvas *canvas() const { return m_canvas; }
    QString noteText() const { return m_note; }

public slots:
    void onSliderMoved(int value);
    void onPlayClicked();
    void onTick();
    void updateReadout();

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int px(int size) const;
    void buildUi();
    void applyStyleSheet();
    QLabel *addTile(QHBoxLayout *row, const QString &caption, int stretch);
    ToggleSwitch *addOption(QHBoxLayout *row, const QString &caption, bool on);
    void updatePlayButton();
    void stopPlayback();

    JobPreviewCanvas *m_canvas = nullptr;
    QFrame *m_canvasCard = nullptr;
    QPushButton *m_playButton = nullptr;
    QSlider *m_timeSlider = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_noteLabel = nullptr;
    QSlider *m_rateSlider = nullptr;
    QLabel *m_rateLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QLabel *m_doingValue = nullptr;
    QLabel *m_positionValue = nullptr;
    QLabel *m_speedValue = nullptr;
    QLabel *m_accelerationValue = nullptr;
    QLabel *m_powerValue = nullptr;
    ToggleSwitch *m_travelSwitch = nullptr;
    ToggleSwitch *m_shadeSwitch = nullptr;
    ToggleSwitch *m_invertSwitch = nullptr;
    QString m_note;
    bool m_stale = false;
    QTimer *m_playTimer = nullptr;
    QElapsedTimer m_frameClock;
    bool m_playing = false;
    double m_duration = 0.0;
};
