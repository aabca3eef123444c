#pragma once

#include "geometry/HV_Clipper.h"
#include "tools/OffsetInput.h"

#include <QList>
#include <QPolygonF>
#include <QThread>

#include <memory>

// One offset run off the GUI thread, at the priority its starter gives it.
// It prepares the polygon-clipping input from the contours unless it was
// handed one already (the starter takes a built one back with prepared()),
// picks the raster engine for large round outward offsets and the polygon
// engine otherwise, and emits the outlines once. A run whose interruption
// was requested emits nothing. Nobody waits for it: the starter connects
// finished to deleteLater.
class PolygonThread : public QThread
{
    Q_OBJECT

public:
    enum Engine { NoEngine = 0, RasterEngine = 1, PolygonEngine = 2 };

    // cornerStyle takes Clipper's join types (0 square, 1 round, 2 miter);
    // a negative distance insets closed shapes. A null prepared input is
    // built by the run.
    PolygonThread(const QList<OffsetContour> &contours, float distance, int cornerStyle, bool outerOnly,
                  std::shared_ptr<const HV_Clipper::OffsetContours> prepared, QObject *parent = nullptr);

    // Read them once the run has reported.
    std::shared_ptr<const HV_Clipper::OffsetContours> prepared() const { return m_prepared; }
    Engine engine() const { return m_engine; }

    // The clipping input of the contours: closed ones of 3 or more points,
    // open ones of 2 or more, in integer units (truncated). With outerOnly,
    // only the outermost outlines remain, each a shape group of its own, and
    // open paths only where they run outside them; otherwise the shapes are
    // grouped with their holes. Clipper's range error is thrown.
    static HV_Clipper::OffsetContours prepareInput(const QList<OffsetContour> &contours, bool outerOnly);

signals:
    void resultReady(QList<QPolygonF> offsetedPolys);
    // With the texts of a failed busy run; the run reports nothing else.
    void failed(QString message);

protected:
    void run() override;

private:
    QList<QPolygonF> offsetPrepared();

    const QList<OffsetContour> m_contours;
    const float m_distance;
    const int m_cornerStyle;
    const bool m_outerOnly;
    std::shared_ptr<const HV_Clipper::OffsetContours> m_prepared;
    Engine m_engine = NoEngine;
};
