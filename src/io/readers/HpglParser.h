#pragma once

#include "io/readers/HpglReadResult.h"

#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QSet>
#include <QVector>

#include <atomic>

// The state of one plotter-file parse; nothing is kept between files.
class HpglParser
{
public:
    explicit HpglParser(qint64 maxPoints, const std::atomic<bool> *cancel = nullptr);
    HpglReadResult parse(const QByteArray &bytes);

private:
    enum class PenMode { Up, Down, Unchanged };

    void execute(const QString &mnemonic, const QVector<double> &numbers);
    void initialise();
    void setDefaultScalingPoints();
    void inputP1P2(const QVector<double> &numbers);
    void scale(const QVector<double> &numbers);
    void selectPen(const QVector<double> &numbers);
    void polygonModeCommand(const QVector<double> &numbers);
    void outputPolygonBuffer(bool fill);
    void addCircle(const QVector<double> &numbers);
    void finish();

    QPointF toPlotter(const QPointF &user);
    QPointF targetPoint(double x, double y, bool relative);
    void noteOnce(const QString &key, const QString &text);
    void noteFill();
    bool spendPoints(qint64 count);
    void flushPath();
    void addToPenGroup(const QPainterPath &path);
    void addShape(const QPainterPath &shape);
    void plotPoints(const QVector<double> &numbers, bool relative, PenMode mode);
    void addArc(const QVector<double> &numbers, bool relative);
    void addRectangle(const QVector<double> &numbers, bool relative, bool fill);

    HpglReadResult m_result;
    int m_pen = 0;
    QPointF m_current;
    bool m_penDown = false;
    bool m_absolute = true;
    bool m_scaling = false;
    bool m_ipGiven = false;
    QPointF m_p1;
    QPointF m_p2;
    double m_xmin = 0, m_xmax = 1, m_ymin = 0, m_ymax = 1;
    int m_scaleType = 0;
    QPainterPath m_path;
    bool m_pathOpen = false;
    bool m_polygonMode = false;
    QPainterPath m_polygonBuffer;
    // A buffer's outlines are output once: a second EP or FP before the
    // next PM0 would cut the same shapes twice.
    bool m_polygonBufferOutput = false;
    // Few bytes can draw many points (a circle is four bytes): the total is
    // bounded so that a hostile file cannot exhaust the memory.
    const qint64 m_maxPoints;
    qint64 m_points = 0;
    bool m_tooLarge = false;
    const std::atomic<bool> *m_cancel;
    QHash<QString, int> m_unsupported;
    QSet<QString> m_notedKeys;
};
