#pragma once

#include "preview/PlanningMethod.h"
#include "preview/SimSample.h"
#include "preview/SimulationStatistics.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>
#include <QVector>
#include <QWidget>

struct TrajectorySimData;

// The bed with a simulated job on it: the replayed path in a top-down or a
// tilted orbit view, coloured by a chosen quantity and played back as a moving
// head with a trail. It also holds the simulation's data for the window and
// the graphs. What is on screen comes from three cached pictures (base,
// trail, composite), rebuilt only when they are stale.
class TrajectorySimCanvas : public QWidget
{
    Q_OBJECT

public:
    enum Picture {
        BasePicture = 0x1,
        TrailPicture = 0x2,
        CompositePicture = 0x4,
        AllPictures = 0x7,
    };
    Q_DECLARE_FLAGS(Pictures, Picture)

    // The pass colours that the simulation's legend names as well.
    static const QColor simDesignColour;
    static const QColor simFillColour;
    static const QColor simCutColour;

    explicit TrajectorySimCanvas(QWidget *parent = nullptr);
    ~TrajectorySimCanvas() override;

    // Takes the data over: its containers are left empty, its numbers and
    // texts are copied. The design shapes survive; the play state becomes
    // Stopped with the whole path counted as played, and the view is fitted.
    void setTrajectory(TrajectorySimData &data);
    // Drops the trajectory and the design shapes; the bed, the planning
    // method, the Z-hop mode, the colour map, the switches and the orbit
    // angles stay.
    void clear();
    // Rebuilds the base and the composite at the next paint.
    void refresh();
    // The area the view fits: the paths' bounds united with the bed, or the
    // bed alone without paths. Leaves zoom and pan alone and does not repaint.
    void fitToContent();

    // The record that came with the data, or one computed from the samples.
    SimulationStatistics statistics() const;
    // The kind of the path holding sample i; -1 before the first path start.
    int pathKindAt(int sampleIndex) const;
    double progressPercent() const;

    // Playback. advancePlayback returns whether the play state is Finished.
    void startPlayback();
    bool advancePlayback(int steps);
    void setPlaybackIndex(int index);
    // Playing becomes Paused; nothing else changes.
    void pausePlayback();
    // Stopped at index 0 in the Toolpath mode, the trail cleared.
    void resetPlayback();
    // Of the current sample (the one before the playback index); 0 without one.
    double currentSpeed() const;
    double currentPower() const;
    double currentRadius() const;
    void redrawTrail();

    void setMapMode(int mode);
    void setColourMap(int type);
    void setThreeDView(bool on);
    void resetView();
    void setShowTravel(bool on);
    void setShowDesignPath(bool on);
    void setShowSmoothPath(bool on);
    void setShowMachinePath(bool on);

    // The map-mode colour of sample i; (0, 184, 148) where the mode gives none.
    QColor sampleColour(int sampleIndex) const;
    QColor colourForValue(double value) const;
    QPointF mapToScreen(const QPointF &bedPoint, float z) const;
    QPointF mapToScreen(const QPointF &bedPoint) const;
    bool isTravelAt(int sampleIndex) const;
    bool segmentTouchesTravel(int sampleIndex) const;

    // The line under the picture: counts, bed and job size, zoom.
    QString statusText() const;

    // State written from outside. A changed design-shape list repaints.
    void setDesignShapes(const QList<QPainterPath> &shapes);
    void setBedRect(const QRectF &bed);
    void setPlanningMethod(FiberInkvane::TrajectoryPlanning::Method method);
    void setZHopMode(ZHopMode mode);
    void setPlayState(SimPlayState state);
    // Marks pictures for a rebuild at the next paint and schedules it.
    void invalidatePictures(Pictures pictures);

    const QVector<SimSample> &samples() const { return m_samples; }
    const QVector<QPointF> &smoothPath() const { return m_smoothPath; }
    const QVector<float> &errorSeries() const { return m_errors; }
    const QVector<float> &accelerationSeries() const { return m_accelerations; }
    const QVector<float> &jerkSeries() const { return m_jerks; }
    const QList<QPolygonF> &paths() const { return m_paths; }
    const QList<int> &pathKinds() const { return m_pathKinds; }
    const QVector<int> &pathStarts() const { return m_pathStarts; }
    const QList<QPainterPath> &designShapes() const { return m_designShapes; }
    double samplePeriod() const { return m_samplePeriod; }
    const SimulationLimits &limits() const { return m_limits; }
    double powerScale() const { return m_powerScale; }
    int segmentCount() const { return m_segmentCount; }
    bool hasData() const { return m_hasData; }
    bool hasCachedStatistics() const { return m_hasCachedStatistics; }
    const QString &diagnosticsText() const { return m_diagnosticsText; }
    const QString &noticeText() const { return m_noticeText; }
    FiberInkvane::TrajectoryPlanning::Method planningMethod() const { return m_planningMethod; }
    ZHopMode zHopMode() const { return m_zHopMode; }

    double speedScale() const { return m_speedScale; }
    double powerPerSpeedScale() const { return m_powerPerSpeedScale; }
    double accelerationScale() const { return m_accelerationScale; }
    double jerkScale() const { return m_jerkScale; }
    double errorScale() const { return m_errorScale; }

    SimPlayState playState() const { return m_playState; }
    int playbackIndex() const { return m_playbackIndex; }
    QPointF headPoint() const { return m_headPoint; }
    SimMapMode mapMode() const { return m_mapMode; }
    int colourMap() const { return m_colourMap; }
    bool showTravel() const { return m_showTravel; }
    bool showDesignPath() const { return m_showDesignPath; }
    bool showSmoothPath() const { return m_showSmoothPath; }
    bool showMachinePath() const { return m_showMachinePath; }

    QRectF bedRect() const { return m_bedRect; }
    QRectF contentRect() const { return m_contentRect; }
    double zoom() const { return m_zoom; }
    QPointF pan() const { return QPointF(m_panX, m_panY); }
    bool isThreeDView() const { return m_orbitView; }
    double yaw() const { return m_yaw; }
    double pitch() const { return m_pitch; }
    double baseScale() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize devicePixelSize() const;
    QPointF topDownOffset() const;
    QPointF orbitPoint(double x, double y, float z) const;
    QPointF sampleScreenPoint(int sampleIndex) const;
    void computeScales();
    void findFirstAndLastRuns();
    void resetHeadPoint();
    void rebuildBase();
    void rebuildComposite();
    void drawGrid(QPainter &painter) const;
    void drawFaintToolPath(QPainter &painter) const;
    void drawDesignShapes(QPainter &painter) const;
    void drawMarkers(QPainter &painter) const;
    void drawHead(QPainter &painter) const;
    void drawLegend(QPainter &painter) const;
    void drawStatusLine(QPainter &painter) const;

    // Trajectory data.
    QList<QPolygonF> m_paths;
    QList<int> m_pathKinds;
    QVector<int> m_pathStarts;
    QVector<SimSample> m_samples;
    QVector<QPointF> m_smoothPath;
    QVector<float> m_errors;
    QVector<float> m_accelerations;
    QVector<float> m_jerks;
    double m_samplePeriod = 0.001;
    SimulationLimits m_limits;
    double m_powerScale = 100.0;
    SimulationStatistics m_cachedStatistics;
    bool m_hasCachedStatistics = false;
    QString m_diagnosticsText;
    QString m_noticeText;

    // Derived from the data.
    int m_segmentCount = 0;
    double m_speedScale = 100.0;
    double m_powerPerSpeedScale = 1.0;
    double m_accelerationScale = 1.0;
    double m_jerkScale = 1.0;
    double m_errorScale = 0.0;
    // The first and the last laser run, for the start and end markers; -1
    // when no path has one.
    int m_firstRunStart = -1;
    int m_firstRunEnd = -1;
    int m_lastRunEnd = -1;

    // Set from outside.
    QList<QPainterPath> m_designShapes;
    QList<QPolygonF> m_designPolygons; // the shapes' subpaths, for the orbit view
    QRectF m_bedRect;
    FiberInkvane::TrajectoryPlanning::Method m_planningMethod =
        FiberInkvane::TrajectoryPlanning::Method::LegacyCordaFir;
    ZHopMode m_zHopMode = ZHopMode::Hybrid;

    // View.
    double m_zoom = 1.0;
    double m_panX = 0.0;
    double m_panY = 0.0;
    bool m_orbitView = false;
    double m_yaw = 30.0;
    double m_pitch = 60.0;
    double m_zScale = 5.0;
    float m_zBase = 0.0f;
    QRectF m_contentRect;

    // Switches and modes.
    bool m_showTravel = true;
    bool m_showDesignPath = true;
    bool m_showSmoothPath = false;
    bool m_showMachinePath = false;
    SimMapMode m_mapMode = SimMapMode::Toolpath;
    int m_colourMap = 1;

    // Playback.
    bool m_hasData = false;
    SimPlayState m_playState = SimPlayState::Stopped;
    int m_playbackIndex = 0;
    QPointF m_headPoint;

    QPixmap m_base;
    QPixmap m_trail;
    QPixmap m_composite;
    bool m_baseStale = true;
    bool m_trailStale = true;
    bool m_compositeStale = true;

    bool m_panning = false;
    bool m_orbiting = false;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TrajectorySimCanvas::Pictures)
