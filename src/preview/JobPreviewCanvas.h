#pragma once

#include "firmware/JobMachineModel.h"
#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>
#include <QWidget>

#include <atomic>

class QPainter;
template <typename T>
class QFutureWatcher;

// The drawing area of the job preview: the workspace as a sheet, the job's
// passes as line work in running order, the travel between them, the
// design outlines and the laser head at the playback time. The window sets
// the time; the canvas owns no timer. Above 8000 lines the finished and
// pending line work is rendered into a picture on the thread pool, and only
// the segment under the head and the head itself are drawn live.
class JobPreviewCanvas : public QWidget
{
    Q_OBJECT

public:
    // The lines of one timeline segment: its lit lines, then its travel.
    struct SegmentLines
    {
        int first = 0;
        int lit = 0;
        int travel = 0;
    };

    // A job's flat line drawing, one range per timeline segment.
    struct Built
    {
        QVector<QLineF> lines;
        QVector<SegmentLines> ranges;
        QRectF bounds;
        bool truncated = false; // lines were dropped at the cap
        bool valid = false;     // the build ran to its end
    };

    // Where the head is at a playback time and what the readout shows.
    struct HeadState
    {
        double time = 0.0;
        double x = 0.0;
        double y = 0.0;
        double speed = 0.0;
        double acceleration = 0.0;
        double power = 0.0; // percent
        QString text;
        int passIndex = -1;
        bool laserOn = false;
        bool atRest = true;
    };

    // A picture of the line work and what it was rendered for.
    struct RenderFrame
    {
        QString key;
        double originX = 0.0;
        double originY = 0.0;
        double scale = 1.0;
        int serial = 0;
        QImage image;
    };

    // Everything a render task reads; its containers are shared, not copied.
    struct RenderInput
    {
        double devicePixelRatio = 1.0;
        int width = 0;
        int height = 0;
        QTransform transform;
        QVector<QLineF> lines;
        QVector<SegmentLines> ranges;
        QVector<int> kinds;
        QVector<QColor> finishedColours;
        QColor pendingTravel;
        QColor finishedTravel;
        QColor pendingGaps;
        QColor finishedGaps;
        QColor outline;
        int doneCount = 0;
        int activeIndex = -1;
        bool showTravel = true;
        QList<QPainterPath> outlines;
    };

    static constexpr int directLineLimit = 8000;
    static constexpr int lineCap = 6000000;

    explicit JobPreviewCanvas(QWidget *parent = nullptr);
    ~JobPreviewCanvas() override;

    // Takes the job and builds its drawing under the busy runner. False when
    // a newer setJob or a clear came while the build ran: the canvas then
    // holds that one and this call changed nothing further.
    bool setJob(const QList<JobPass> &passes, const JobTimeline &timeline, const JobMachineModel &machine,
                const QList<QPainterPath> &outlines, const QRectF &workspace);
    void clear();

    void setTime(double seconds);
    double time() const { return m_time; }
    HeadState headStateAt(double seconds) const;
    int segmentAt(double seconds) const;
    QPointF cutHeadPosition(int segment, double fraction) const;

    void setShowTravel(bool on);
    void setShadeByPower(bool on);
    void setInvert(bool on);
    void setFollowHead(bool on);

    QPointF toView(const QPointF &mm) const;
    QPointF fromView(const QPointF &px) const;
    bool hasDrawing() const { return !m_ranges.isEmpty(); }
    bool playbackPending() const { return m_timeline.totalTime > m_time; }
    bool isFollowing() const { return m_followHead && playbackPending() && hasDrawing(); }
    // The drawing is not the whole job: cut at the line cap, or it failed.
    bool isIncomplete() const { return m_incomplete; }

    double scale() const { return m_scale; }
    QPointF offset() const { return QPointF(m_offsetX, m_offsetY); }
    int lineCount() const { return m_lines.size(); }
    int rangeCount() const { return m_ranges.size(); }
    const JobTimeline &timeline() const { return m_timeline; }
    // The picture shown for the line work: null until one arrived.
    const RenderFrame &currentFrame() const { return m_frame; }
    int requestedSerial() const { return m_requestedSerial; }
    bool isRenderInFlight() const { return m_renderInFlight; }
    // The minor grid step (mm) at a scale: the smallest 1-2-5 step of at
    // least 18 pixels; the major step is five of them.
    static double minorGridStep(double scale);

    void requestRender(const RenderFrame &frame, int doneCount, int activeIndex);
    void fitView();

    // The drawing core; each works on its arguments alone.
    static Built buildDrawing(const QList<JobPass> &passes, const JobTimeline &timeline,
                              const JobMachineModel &machine, const std::atomic<bool> &cancel);
    static int segmentAt(const JobTimeline &timeline, double seconds);
    static QPointF timedPosition(const JobTimeline::Entry &segment, double fraction);
    static QPointF cutHeadPosition(const JobTimeline::Entry &segment, const QVector<QLineF> &lines,
                                   const SegmentLines *range, double fraction);
    static HeadState headStateAt(const JobTimeline &timeline, const QList<JobPass> &passes,
                                 const QVector<QLineF> &lines, const QVector<SegmentLines> &ranges,
                                 const JobMachineModel &machine, double seconds);
    static QImage renderImage(const RenderInput &input);
    static QColor passColour(const QColor &base, double power, bool invert, bool shadeByPower);

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void onRenderFinished();
    void resetFrame();
    QColor passColour(const JobTimeline::Entry &segment, const QColor &base) const;
    QColor finishedBase() const;
    RenderInput lineWorkInput(int doneCount, int activeIndex) const;
    QString renderKey(const QPointF &origin, int doneCount, int activeIndex) const;
    double fitScale(const QRectF &rect) const;
    void trackHead(bool zoomIn);
    void drawActiveSegment(QPainter &painter, int index, double time) const;
    void drawGridLines(QPainter &painter, const QRectF &visible, double step) const;

    QList<JobPass> m_passes;
    JobTimeline m_timeline;
    JobMachineModel m_machine;
    QList<QPainterPath> m_outlines;
    QRectF m_workspace;

    QVector<QLineF> m_lines;
    QVector<SegmentLines> m_ranges;
    QRectF m_bounds;
    bool m_incomplete = false;

    double m_time = 0.0;
    bool m_showTravel = true;
    bool m_shadeByPower = false;
    bool m_invert = false;
    bool m_followHead = false;

    double m_scale = 1.0;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
    bool m_userAdjusted = false;
    bool m_panning = false;
    QPoint m_lastPan;

    RenderFrame m_frame;
    int m_requestedSerial = 0;
    bool m_renderInFlight = false;
    QFutureWatcher<RenderFrame> *m_watcher = nullptr;
};
