#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

struct SimSample;

// One time-series graph of a simulated trajectory: a quantity of every
// sample over a zoomable time range, the machine's limits as reference lines
// and a cursor at one sample. Any number of samples is reduced to one
// minimum-to-maximum bar per pixel column, cached until the range, the data,
// the series or the size changes.
class SimGraphPanel : public QWidget
{
    Q_OBJECT

public:
    // Series numbers: 0 vx, 1 vy, 2 speed, 3 power, 4 ax, 5 ay, 6 |a|, 7 jx,
    // 8 jy, 9 |j|, 10 the error series.
    SimGraphPanel(const QString &title, const QColor &colour, QWidget *parent = nullptr);
    ~SimGraphPanel() override;

    // The panel reads the vectors in place, so they must outlive it or be
    // replaced by the next call.
    void setData(const QVector<SimSample> &samples, double samplePeriod);
    void setErrorSeries(const QVector<float> &errorSeries);
    void setSeries(int series);
    void setTitle(const QString &title);
    void clearReferenceLines();
    void addReferenceLine(double value, const QString &label, const QColor &colour);
    // Takes a range from another panel; never emits.
    void setTimeRange(double tMin, double tMax);
    void resetZoom();
    void setCursorIndex(int index);
    // The sample under pixel column x, or -1.
    int indexAtX(int x) const;

    QString title() const { return m_title; }
    int series() const { return m_series; }
    double timeMin() const { return m_tMin; }
    double timeMax() const { return m_tMax; }
    double fullTimeMin() const { return m_fullMin; }
    double fullTimeMax() const { return m_fullMax; }
    // The value range as last built; painting builds it when stale.
    float valueMin() const { return m_yMin; }
    float valueMax() const { return m_yMax; }
    int cursorIndex() const { return m_cursorIndex; }
    bool isEmitting() const { return m_emitting; }

    // A time-axis label: "%1m%2s" from a minute on, else seconds with two
    // decimals.
    static QString timeLabel(double seconds);

signals:
    void timeRangeChanged(double tMin, double tMax);
    void cursorIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct ReferenceLine
    {
        double value;
        QString label;
        QColor colour;
    };
    struct Column
    {
        float minimum;
        float maximum;
        bool valid;
    };

    int sampleCount() const;
    bool valueAt(int index, float *value) const;
    bool insidePlot(const QPoint &point) const;
    int rowOf(double value) const;
    void rebuildEnvelope();
    void rebuildLayer();
    void takeRange(double tMin, double tMax);
    void emitTimeRange();

    QString m_title;
    QColor m_colour;
    int m_series = 2;
    const QVector<SimSample> *m_samples = nullptr;
    const QVector<float> *m_errors = nullptr;
    double m_samplePeriod = 0.001;
    double m_tMin = 0.0;
    double m_tMax = 1.0;
    double m_fullMin = 0.0;
    double m_fullMax = 1.0;
    float m_yMin = 0.0f;
    float m_yMax = 1.0f;
    QList<ReferenceLine> m_referenceLines;
    QVector<Column> m_columns;
    bool m_envelopeStale = true;
    QPixmap m_layer;
    bool m_layerStale = true;
    int m_cursorIndex = -1;
    bool m_scrubbing = false;
    bool m_panning = false;
    QPoint m_lastMouse;
    bool m_emitting = false;
};
