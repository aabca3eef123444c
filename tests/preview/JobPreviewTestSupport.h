/*
 * Builds a made-up cut job for the preview tests, with the same geometry stored twice: as contours
 * of one pass and as timed cuts in a timeline.
 */
#pragma once

#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace JobPreviewTest {

struct Job
{
    QList<JobPass> passes;
    JobTimeline timeline;
};

// One cut pass of `contours` zig-zag contours of `linesEach` timed lines,
// spread over the area, each cut taking a second at 50 mm/s and 35 %.
inline Job cutJob(int contours, int linesEach, const QRectF &area = QRectF(20, 20, 200, 150))
{
    Job job;
    JobPass pass;
    pass.kind = 2;
    double time = 0.0;
    for (int c = 0; c < contours; ++c) {
        // Each contour sits in the middle of its own band: with 4 contours in the default area the
        // first is at 20 + 150 * 0.5 / 4 = 38.75.
        const double y = area.top() + area.height() * (c + 0.5) / contours;
        QPolygonF contour;
        JobTimeline::Entry cut;
        cut.kind = 2;
        cut.blockIndex = 0;
        // The index pair leads back to contour c of the only pass, so outlines and entries must be
        // appended in step.
        cut.itemIndex = c;
        cut.startTime = time;
        cut.duration = 1.0;
        cut.speed = cut.maxSpeed = 50.0;
        cut.maxPower = 35.0;
        // Needs one point more than lines, and linesEach must be at least 1 because it is a
        // divisor.
        for (int i = 0; i <= linesEach; ++i) {
            const QPointF p(area.left() + area.width() * i / linesEach, y + (i % 2) * 0.5);
            contour << p;
            cut.points << p;
            cut.times << double(i) / linesEach;
        }
        cut.startX = contour.first().x();
        cut.startY = contour.first().y();
        cut.endX = contour.last().x();
        cut.endY = contour.last().y();
        cut.length = area.width();
        pass.outlines << contour;
        job.timeline.entries << cut;
        time += 1.0;
    }
    job.passes << pass;
    job.timeline.totalTime = time;
    job.timeline.cutTime = time;
    job.timeline.cutLength = contours * area.width();
    return job;
}

} // namespace JobPreviewTest
