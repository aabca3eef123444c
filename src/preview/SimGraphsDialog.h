#pragma once

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QVector>

class QLabel;
class QToolButton;
class SimGraphPanel;
struct SimSample;
struct SimulationLimits;
struct SimulationStatistics;

// "Trajectory Graphs & Statistics": seven graphs of a simulated trajectory
// that share one time range and one cursor, with a line of statistics.
class SimGraphsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SimGraphsDialog(QWidget *parent = nullptr);
    ~SimGraphsDialog() override;

    // The panels read the vectors in place; every call resets their time
    // ranges and reference lines. The smooth path is taken but not shown.
    void setData(const QVector<SimSample> &samples, const QVector<QPointF> &smoothPath,
                 const QVector<float> &errorSeries, double samplePeriod,
                 const SimulationLimits &limits, const SimulationStatistics &statistics);
    // Moves every panel's cursor; emits nothing.
    void setCursorIndex(int index);
    // 0 X, 1 Y, 2 magnitude: what the acceleration and jerk graphs plot.
    void setAxis(int axis);

    const QList<SimGraphPanel *> &panels() const { return m_panels; }

    // The statistics line as rich text.
    static QString statisticsText(const SimulationStatistics &statistics);

signals:
    void cursorIndexChanged(int index);

private:
    void shareTimeRange(double tMin, double tMax);
    void shareCursor(int index);

    QList<SimGraphPanel *> m_panels;
    QList<QToolButton *> m_axisButtons;
    QLabel *m_statistics = nullptr;
};
