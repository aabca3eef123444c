/*
 * Works out, for the samples of powered cuts, the distance from the head to the outline it was
 * following. computeContourErrors zeroes one error a sample, makes a job for each cut path with
 * samples of its own, and maps the jobs over the thread pool, returning when all are done. A job
 * walks its samples in order and remembers the segment matched last, so most of its work is a
 * short local search.
 */
#include "firmware/ContourError.h"

#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"

#include <QPointF>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace FirmwareReplay::Internal {

namespace {

constexpr int kContourWindowBack = 8;
constexpr int kContourWindowAhead = 32;
constexpr float kContourFullSearchAbove = 0.25f; // mm

// What one outline's task reads and writes; the sample ranges of different
// outlines never overlap, so the tasks share the error array unlocked.
struct ContourErrorJob
{
    const Sample *samples = nullptr;
    float *errors = nullptr;
    const MarkedPath *path = nullptr;
    quint64 firstSample = 0;
    quint64 endSample = 0;
};

void measureContourErrors(const ContourErrorJob &job)
{
    const QPointF *points = job.path->points.constData();
    const int n = job.path->points.size();
    const int segments = n - 1;
    // A closed triangle, with 3 segments, counts as open here, which costs nothing: its window
    // already covers the whole outline.
    const bool closed = segments > 3 && std::fabs(points[0].x() - points[n - 1].x()) <= 1e-6
                        && std::fabs(points[0].y() - points[n - 1].y()) <= 1e-6;
    int cursor = 0;
    for (quint64 s = job.firstSample; s < job.endSample; ++s) {
        const Sample &sample = job.samples[s];
        // The negated comparison also skips a power that is not a number. Skipped samples keep the
        // 0 from the initial fill and leave the cursor alone.
        if (sample.kind != Segment::Cut || !(sample.power > 0.0f))
            continue;
        const QPointF p(sample.x, sample.y);
        float best = 1e30f;
        const auto test = [&](int segment, bool follow) {
            const float distance = pointSegmentDistance(p, points[segment], points[segment + 1]);
            if (distance < best) {
                best = distance;
                if (follow)
                    cursor = segment;
            }
        };
        // With 200 segments and the cursor at 40, segments 32 to 71 are tested. If 71 is the best,
        // 72 to 103 follow; the search stops once the match is no longer the last one tested.
        int lo = std::max(cursor - kContourWindowBack, 0);
        int hi = std::min(cursor + kContourWindowAhead, segments);
        for (;;) {
            for (int segment = lo; segment < hi; ++segment)
                test(segment, true);
            if (cursor != hi - 1 || hi >= segments)
                break;
            lo = hi;
            hi = std::min(hi + kContourWindowAhead, segments);
        }
        // The closing point joins the last segment to the first: just past
        // the start the head may still be nearer the end of the outline.
        // That match must not move the cursor to the far end.
        if (closed) {
            test(0, false);
            test(segments - 1, false);
        }
        // The best distance so far carries over, so only a strictly nearer segment replaces it and
        // moves the cursor, backwards if need be.
        if (best > kContourFullSearchAbove) {
            for (int segment = 0; segment < segments; ++segment)
                test(segment, true);
        }
        job.errors[s] = best;
    }
}

} // namespace

float pointSegmentDistance(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const double abx = b.x() - a.x();
    const double aby = b.y() - a.y();
    const double squared = abx * abx + aby * aby;
    double t = 0.0;
    // Clamping keeps the foot of the perpendicular on the segment: for p (3, 4) and a segment from
    // (0, 0) to (2, 0), t is 1.5, held to 1, and the distance is measured from b.
    if (squared > 0.0)
        t = std::clamp(((p.x() - a.x()) * abx + (p.y() - a.y()) * aby) / squared, 0.0, 1.0);
    return float(std::hypot(p.x() - (a.x() + t * abx), p.y() - (a.y() + t * aby)));
}

void computeContourErrors(Result &result)
{
    const quint64 sampleCount = quint64(result.samples.size());
    result.contourError.fill(0.0f, result.samples.size());
    QVector<ContourErrorJob> jobs;
    const QVector<MarkedPath> &paths = result.markedPaths;
    for (int i = 0; i < paths.size(); ++i) {
        const MarkedPath &path = paths.at(i);
        if (path.kind != Segment::Cut || path.points.size() < 2)
            continue;
        ContourErrorJob job;
        job.path = &path;
        job.firstSample = std::min(path.firstSample, sampleCount);
        // The next path ends this range whatever its kind, so paths must be in sample order. With
        // starts at 0 and 500 and 800 samples, the ranges are 0 to 499 and 500 to 799.
        job.endSample = i + 1 < paths.size() ? std::min(paths.at(i + 1).firstSample, sampleCount) : sampleCount;
        if (job.firstSample < job.endSample)
            jobs.append(job);
    }
    if (jobs.isEmpty())
        return;
    // Detached once here, so that no task touches a reference count.
    const Sample *samples = result.samples.constData();
    float *errors = result.contourError.data();
    for (ContourErrorJob &job : jobs) {
        job.samples = samples;
        job.errors = errors;
    }
    QtConcurrent::blockingMap(jobs, [](ContourErrorJob &job) { measureContourErrors(job); });
}

} // namespace FirmwareReplay::Internal
