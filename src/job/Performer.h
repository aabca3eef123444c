#pragma once

#include "job/CutPathPreparation.h"
#include "job/JobItem.h"
#include "job/Preferences.h"

#include <QLineF>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class QPainterPath;
class QPolygonF;
class QRectF;

// Builds the job text of a document snapshot: "H", the engraving and cut
// blocks in job order, then the return to the origin. Started as a thread it
// reports by signal; preview workers call buildJobText on their own thread.
// It never touches the scene, only its own copy of the snapshot.
class Performer : public QThread
{
    Q_OBJECT

public:
    Performer(QObject *parent, const QList<JobItem> &snapshot, const Preferences::JobOrder &order);
    ~Performer() override;

    // Builds the text and keeps the results below; cancel is asked between
    // steps, and true stops the build with an empty text. Call it on one
    // thread at a time; it reads only the inputs and writes only the results.
    QString buildJobText(const std::function<bool()> &cancel);

    // Single blocks as their text pieces (header, body pieces, "Q"); empty
    // when the shape gives no block. The fill writers count what the
    // hatching leaves out in the results. A fill whose open contours were
    // left out takes the bounds of its closed ones instead of those given;
    // *blockBounds (when given) receives the bounds the rows are written
    // against. A cut block writes the smaller power limit as its minimum.
    QStringList fillBlock(const QPainterPath &path, const QRectF &bounds, const InfillSettings &infill);
    QStringList fillScanRows(const QPainterPath &path, const QRectF &bounds, int linesPerInch, int endToEnd,
                             int speed, bool reverse, QRectF *blockBounds = nullptr);
    static QStringList cutBlock(const QList<QPolygonF> &polylines, const QRectF &bounds,
                                const OutlineSettings &outline);
    // The contour data of the polylines; its length is the string's size.
    static QString encodeContours(const QList<QPolygonF> &polylines);

    // Results of the last build, reset when a build starts. Read them after
    // runProcessPrepared or after buildJobText returned.
    const QString &fullRunData() const { return m_fullRunData; }
    const QString &reason() const { return m_reason; }
    int openFillContours() const { return m_openFillContours; }
    int narrowFillStretches() const { return m_narrowFillStretches; }
    bool distanceOrderReplaced() const { return m_orderFlags.distanceOrderReplaced; }
    bool cutOrderLeftAsDrawn() const { return m_orderFlags.cutOrderLeftAsDrawn; }
    int emptyCutLayers() const { return m_emptyCutLayers; }
    const QList<QLineF> &openFillGaps() const { return m_openFillGaps; }
    const QList<int> &passLayers() const { return m_passLayers; }

    const QList<JobItem> &snapshot() const { return m_snapshot; }
    const Preferences::JobOrder &jobOrder() const { return m_order; }

signals:
    void runProcessPrepared(const QString &fullRunData);
    void runProcessFailed(const QString &reason);

protected:
    void run() override;

private:
    QString build(const std::function<bool()> &cancel);
    void resetResults();

    QList<JobItem> m_snapshot;
    const Preferences::JobOrder m_order;

    QString m_fullRunData;
    QString m_reason;
    int m_openFillContours = 0;
    int m_narrowFillStretches = 0;
    CutOrderFlags m_orderFlags;
    int m_emptyCutLayers = 0;
    QList<QLineF> m_openFillGaps;
    QList<int> m_passLayers;
};
