/*
 * Grows closed and open contours by a round offset, using a raster to limit the exact integer
 * work. The shapes are drawn as ink, a distance transform finds the pixels beyond the offset, and
 * a second transform measures how far every pixel lies from that far region. This second field has
 * two uses: its deep part is traced into a coarse inner region, and it selects the outline runs
 * that can touch the final boundary. Only those runs are offset exactly, and their union with the
 * inner region is the result. Both transforms work on the same buffer, so the order of the steps
 * matters.
 */
#include "geometry/RasterOffset.h"

#include "engrave/BitmapTrace.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace ClipperLib;

namespace {

// Large but finite, because transformLine subtracts field values: 1e20 minus 1e20 is 0, while two
// real infinities would give NaN.
constexpr float kInfinity = 1e20f;
constexpr double kRasterUnitsPerMillimetre = 1000.0;
constexpr double kMaxPixels = 12000000.0;
constexpr double kMinPixelsPerDistance = 19.8;
constexpr double kMinLongSidePixels = 2000.0;
// Serves both as the empty border around the offset and as the amount by which the far threshold
// falls short of it. Together with the 6 pixels in innerRegion it has to stay well below
// kMinPixelsPerDistance.
constexpr int kMarginPixels = 3;
constexpr int kRunsPerBatch = 8;

bool isCancelled(const std::function<bool()> &cancelled)
{
    return cancelled && cancelled();
}

// Where the raster lies in the drawing, in millimetres, and its size.
struct RasterFrame
{
    // The position of pixel coordinate 0, so column() and row() give fractional pixels: with x0 =
    // 10 and zoom = 20, x = 12500 units maps to (12.5 - 10) * 20 = 50.
    double x0 = 0;
    double y0 = 0;
    double zoom = 0; // pixels per millimetre
    int width = 0;
    int height = 0;

    double column(cInt x) const { return (double(x) / kRasterUnitsPerMillimetre - x0) * zoom; }
    double row(cInt y) const { return (double(y) / kRasterUnitsPerMillimetre - y0) * zoom; }
    QPointF pixel(const IntPoint &p) const { return QPointF(column(p.X), row(p.Y)); }
    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
};

struct Extent
{
    cInt minX = 0;
    cInt minY = 0;
    cInt maxX = 0;
    cInt maxY = 0;
    // Tells an empty extent from one at the origin; without it the zeros above would be taken for
    // a real point.
    bool any = false;

    void add(const Paths &paths)
    {
        for (const Path &path : paths) {
            for (const IntPoint &p : path) {
                if (!any) {
                    minX = maxX = p.X;
                    minY = maxY = p.Y;
                    any = true;
                    continue;
                }
                minX = std::min(minX, p.X);
                maxX = std::max(maxX, p.X);
                minY = std::min(minY, p.Y);
                maxY = std::max(maxY, p.Y);
            }
        }
    }
};

// The raster for the extent, or false when it would be too large.
bool chooseFrame(const Extent &extent, double distance, RasterFrame *frame)
{
    // The size includes the offset on both sides. For a 96 by 46 mm shape and distance 2 it is 100
    // by 50, zoom is max(9.9, 20) = 20, and the 2000 by 1000 pixels stay under the limit. The
    // distance must be positive, as it is divided by.
    const double w = double(extent.maxX - extent.minX) / kRasterUnitsPerMillimetre + 2 * distance;
    const double h = double(extent.maxY - extent.minY) / kRasterUnitsPerMillimetre + 2 * distance;
    const double zoom = std::max(kMinPixelsPerDistance / distance, kMinLongSidePixels / std::max(w, h));
    // Written so that a non-finite size declines as well.
    if (!(h * (w * zoom) * zoom <= kMaxPixels))
        return false;
    frame->zoom = zoom;
    frame->x0 = double(extent.minX) / kRasterUnitsPerMillimetre - distance - kMarginPixels / zoom;
    frame->y0 = double(extent.minY) / kRasterUnitsPerMillimetre - distance - kMarginPixels / zoom;
    // The conversion to int cannot overflow after the check above: each side spans at least 2 *
    // 19.8 pixels, which caps the other at roughly 303,000.
    frame->width = int(std::ceil(w * zoom)) + 2 * kMarginPixels + 1;
    frame->height = int(std::ceil(h * zoom)) + 2 * kMarginPixels + 1;
    return true;
}

QPolygonF pixelPolyline(const Path &path, const RasterFrame &frame, bool close)
{
    QPolygonF polyline;
    polyline.reserve(int(path.size()) + 1);
    for (const IntPoint &p : path)
        polyline.append(frame.pixel(p));
    if (close && !path.empty())
        polyline.append(frame.pixel(path.front()));
    return polyline;
}

// Black where a shape is filled and wherever an outline passes.
QImage drawShapes(const HV_Clipper::OffsetContours &contours, const RasterFrame &frame)
{
    QImage image(frame.width, frame.height, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    // Without antialiasing each pixel is fully black or white, which gives inkField a clear
    // threshold.
    painter.setRenderHint(QPainter::Antialiasing, false);

    // All closed contours share one path, so that under the odd-even rule a contour inside another
    // becomes a hole.
    QPainterPath filled;
    filled.setFillRule(Qt::OddEvenFill);
    for (const Path &path : contours.closed) {
        if (!path.empty())
            filled.addPolygon(pixelPolyline(path, frame, true));
    }
    painter.fillPath(filled, Qt::black);

    // A cosmetic pen stays one pixel wide at any zoom. It leaves ink for shapes too thin for the
    // fill to hit, and it is the only ink that open polylines get.
    QPen pen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Path &path : contours.closed)
        painter.drawPolyline(pixelPolyline(path, frame, true));
    for (const Path &path : contours.open)
        painter.drawPolyline(pixelPolyline(path, frame, false));
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

// Produces the input form of squaredDistanceTransform: 0 on ink, kInfinity elsewhere. Rows are
// read through constScanLine because image rows may be padded, while the field is packed tightly.
std::vector<float> inkField(const QImage &image)
{
    std::vector<float> field(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        float *target = field.data() + std::size_t(y) * std::size_t(image.width());
        for (int x = 0; x < image.width(); ++x)
            target[x] = line[x] < 128 ? 0.0f : kInfinity;
    }
    return field;
}

// Pixels farther than the threshold from every shape; with outerOnly only
// those connected to the border, so that enclosed pockets count as near.
std::vector<std::uint8_t> farMask(const std::vector<float> &field, const RasterFrame &frame,
                                  float threshold, bool outerOnly)
{
    std::vector<std::uint8_t> far(field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
        far[i] = field[i] > threshold ? 1 : 0;
    if (!outerOnly)
        return far;

    const int w = frame.width;
    const int h = frame.height;
    // Flood fill over the four direct neighbours, starting from the border. chooseFrame leaves the
    // border beyond the offset distance, so the fill can start there. A pixel is marked when
    // pushed and so enters the stack at most once; the explicit stack avoids deep recursion on
    // large areas.
    std::vector<std::uint8_t> reached(far.size(), 0);
    std::vector<std::size_t> stack;
    const auto seed = [&](int x, int y) {
        const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
        if (far[i] && !reached[i]) {
            reached[i] = 1;
            stack.push_back(i);
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = int(i % std::size_t(w));
        const int y = int(i / std::size_t(w));
        if (x > 0)
            seed(x - 1, y);
        if (x + 1 < w)
            seed(x + 1, y);
        if (y > 0)
            seed(x, y - 1);
        if (y + 1 < h)
            seed(x, y + 1);
    }
    return reached;
}

// Black well inside the offset region: more than 6 pixels from the far region.
QImage innerRegion(const std::vector<float> &farDistance, const RasterFrame &frame, bool *anyInk)
{
    QImage image(frame.width, frame.height, QImage::Format_Grayscale8);
    *anyInk = false;
    for (int y = 0; y < frame.height; ++y) {
        uchar *line = image.scanLine(y);
        const float *source = farDistance.data() + std::size_t(y) * std::size_t(frame.width);
        for (int x = 0; x < frame.width; ++x) {
            // The field holds squared distances, so 36 stands for 6 pixels. The far region starts
            // 3 pixels short of the offset, which puts the edge of this ink about 9 pixels inside
            // the true boundary; the exactly offset runs cover that band.
            const bool ink = source[x] > 36.0f;
            line[x] = ink ? 0 : 255;
            *anyInk = *anyInk || ink;
        }
    }
    return image;
}

cInt roundedUnits(double millimetres)
{
    return cInt(std::round(millimetres * kRasterUnitsPerMillimetre));
}

// The traced inner region in integer units; outlines and holes alternate,
// so they are united under the even-odd rule.
Paths tracedRegion(const QImage &image, const RasterFrame &frame)
{
    // Collects contours converted back from pixels to integer units, the inverse of
    // RasterFrame::pixel. Subpaths with fewer than three points enclose no area and are skipped.
    Paths traced;
    const auto addPolygons = [&](const QPainterPath &path) {
        for (const QPolygonF &polygon : path.toSubpathPolygons(QTransform())) {
            if (polygon.size() < 3)
                continue;
            Path contour;
            contour.reserve(std::size_t(polygon.size()));
            for (const QPointF &p : polygon)
                contour.emplace_back(roundedUnits(p.x() / frame.zoom + frame.x0),
                                     roundedUnits(p.y() / frame.zoom + frame.y0));
            traced.push_back(std::move(contour));
        }
    };
    for (const TracedShape &shape : tracePotrace(image, 127, 1.0, 0.2, 2)) {
        addPolygons(shape.outline);
        for (const QPainterPath &hole : shape.holes)
            addPolygons(hole);
    }
    // The union also orients holes against their outlines, which the later non-zero union needs to
    // keep them as holes.
    Clipper c;
    c.AddPaths(traced, ptSubject, true);
    Paths region;
    c.Execute(ctUnion, region, pftEvenOdd, pftEvenOdd);
    return region;
}

// Picks the outline pieces whose round offset can reach the final boundary.
class RunSelector
{
public:
    RunSelector(const std::vector<float> &farDistance, const RasterFrame &frame, double distance)
        : m_farDistance(farDistance)
        , m_frame(frame)
        , m_threshold(frame.zoom * distance + 12)
    {
    }

    void addClosed(const Path &contour, std::vector<Path> &runs) const
    {
        // A repeated end vertex is dropped, since the modulo below already supplies the closing
        // edge and a repeat would add one of zero length.
        std::size_t n = contour.size();
        if (n > 0 && contour[n - 1] == contour[0])
            --n;
        if (n < 2)
            return;
        const std::vector<bool> selected = selectedEdges(contour, n, true);
        const auto firstGap = std::find(selected.begin(), selected.end(), false);
        // With no gap the run is the whole ring. Its first vertex is repeated because runs are
        // offset as open paths, which do not close themselves.
        if (firstGap == selected.end()) {
            Path run(contour.begin(), contour.begin() + std::ptrdiff_t(n));
            run.push_back(contour[0]);
            runs.push_back(std::move(run));
            return;
        }
        // Starting after a gap lets a run pass over the closing edge.
        const std::size_t start = std::size_t(firstGap - selected.begin()) + 1;
        // For A B C D with only edge B-C unselected, the walk starts at edge C-D and yields the
        // single run C D A B. Starting at vertex A would have split it in two.
        Path run;
        for (std::size_t step = 0; step < n; ++step) {
            const std::size_t edge = (start + step) % n;
            if (!selected[edge]) {
                flush(run, runs);
                continue;
            }
            if (run.empty())
                run.push_back(contour[edge]);
            run.push_back(contour[(edge + 1) % n]);
        }
        flush(run, runs);
    }

    void addOpen(const Path &polyline, std::vector<Path> &runs) const
    {
        const std::size_t n = polyline.size();
        if (n < 2)
            return;
        const std::vector<bool> selected = selectedEdges(polyline, n, false);
        Path run;
        // Neighbouring selected edges share a vertex, so a run takes both ends of its first edge
        // and then one more point per edge.
        for (std::size_t edge = 0; edge + 1 < n; ++edge) {
            if (!selected[edge]) {
                flush(run, runs);
                continue;
            }
            if (run.empty())
                run.push_back(polyline[edge]);
            run.push_back(polyline[edge + 1]);
        }
        flush(run, runs);
    }

private:
    static void flush(Path &run, std::vector<Path> &runs)
    {
        if (!run.empty())
            runs.push_back(std::move(run));
        // A moved-from vector has unspecified contents, so it is cleared before being filled
        // again.
        run.clear();
    }

    // Distance in pixels from the vertex's pixel to the far region.
    double reach(const IntPoint &p) const
    {
        // Clamping keeps the index inside the field even if rounding puts a vertex just past the
        // raster.
        const double column = std::clamp(std::trunc(m_frame.column(p.X)), 0.0, double(m_frame.width - 1));
        const double row = std::clamp(std::trunc(m_frame.row(p.Y)), 0.0, double(m_frame.height - 1));
        const std::size_t i = std::size_t(row) * std::size_t(m_frame.width) + std::size_t(column);
        return std::sqrt(double(m_farDistance[i]));
    }

    // An edge can be skipped when even its nearest possible point stays more
    // than the threshold away from the far region.
    std::vector<bool> selectedEdges(const Path &path, std::size_t n, bool closed) const
    {
        std::vector<double> reaches(n);
        for (std::size_t j = 0; j < n; ++j)
            reaches[j] = reach(path[j]);
        const std::size_t edges = closed ? n : n - 1;
        std::vector<bool> selected(edges);
        for (std::size_t e = 0; e < edges; ++e) {
            const std::size_t b = (e + 1) % n;
            const double length = std::hypot(double(path[b].X - path[e].X), double(path[b].Y - path[e].Y));
            // Distance to the far region changes by at most one pixel per pixel travelled, and no
            // point of an edge is more than half its length from the nearer end, so this is a
            // lower bound. At zoom 20 and distance 2 the threshold is 52: with a smaller reach of
            // 70, a 4 mm edge gives 70 - 40 = 30 and is selected, a 1 mm edge gives 60 and is
            // skipped.
            const double nearest = std::min(reaches[e], reaches[b]) - length * 0.5 / kRasterUnitsPerMillimetre * m_frame.zoom;
            selected[e] = m_threshold >= nearest;
        }
        return selected;
    }

    // Both are references, so the field and frame must outlive the selector, and the field must
    // already hold distances to the far region.
    const std::vector<float> &m_farDistance;
    const RasterFrame &m_frame;
    // In pixels. A piece that forms the final boundary has far pixels within about zoom *
    // distance, and the 12 extra pixels absorb raster rounding.
    const double m_threshold;
};

// The run must not be empty; RunSelector emits runs of at least two points.
double meanX(const Path &run)
{
    double sum = 0;
    for (const IntPoint &p : run)
        sum += double(p.X);
    return sum / double(run.size());
}

// Parabolas' lower envelope over one line of n samples.
void transformLine(const float *f, float *d, int n, int *v, float *z)
{
    // v holds the sample positions of the parabolas on the envelope and z the borders between
    // them, so z needs n + 1 entries. For f = 0, inf, inf, 0 the parabolas at 0 and 3 remain,
    // meeting at 9 / 6 = 1.5, and d becomes 0, 1, 1, 0.
    int k = 0;
    v[0] = 0;
    z[0] = -kInfinity;
    z[1] = kInfinity;
    for (int q = 1; q < n; ++q) {
        const float fq = f[q] + float(q) * float(q);
        float s;
        for (;;) {
            const float vk = float(v[k]);
            s = (fq - (f[v[k]] + vk * vk)) / (2.0f * float(q) - 2.0f * vk);
            // A parabola that starts at or before the previous border hides its predecessor, which
            // is popped. The test for k == 0 keeps the first entry from being popped.
            if (s > z[k] || k == 0)
                break;
            --k;
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = kInfinity;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < float(q))
            ++k;
        const float offset = float(q - v[k]);
        // Reads f at positions already passed, so d must not be the same array as f.
        d[q] = offset * offset + f[v[k]];
    }
}

} // namespace

// Works in place, columns first and then rows: the row pass adds the horizontal square to the
// vertical one, so a pixel 3 columns and 4 rows from the nearest zero gets 9 + 16 = 25. A field
// without zeros stays near kInfinity.
void squaredDistanceTransform(float *field, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const std::size_t longer = std::size_t(std::max(width, height));
    std::vector<float> f(longer);
    std::vector<float> d(longer);
    std::vector<int> v(longer);
    std::vector<float> z(longer + 1);
    const std::size_t stride = std::size_t(width);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            f[std::size_t(y)] = field[std::size_t(y) * stride + std::size_t(x)];
        transformLine(f.data(), d.data(), height, v.data(), z.data());
        for (int y = 0; y < height; ++y)
            field[std::size_t(y) * stride + std::size_t(x)] = d[std::size_t(y)];
    }
    for (int y = 0; y < height; ++y) {
        float *line = field + std::size_t(y) * stride;
        // The row is copied out because the transform writes straight back into it.
        std::copy(line, line + width, f.begin());
        transformLine(f.data(), line, width, v.data(), z.data());
    }
}

// Returns false when the distance is not positive or out of range, when the raster would be too
// large, or on cancellation, and out is then empty. Contours without points succeed with an empty
// result.
bool offsetPolygonsRaster(const HV_Clipper::OffsetContours &contours, double distance,
                          bool outerOnly, QList<QPolygonF> &out,
                          const std::function<bool()> &cancelled)
{
    out.clear();
    if (!(distance > 0)
        || !HV_Clipper::isOffsetDeltaInRange(distance * kRasterUnitsPerMillimetre, HV_Clipper::RoundCorners, 2.0))
        return false;
    Extent extent;
    extent.add(contours.closed);
    extent.add(contours.open);
    if (!extent.any)
        return true;
    RasterFrame frame;
    if (!chooseFrame(extent, distance, &frame))
        return false;

    std::vector<float> field = inkField(drawShapes(contours, frame));
    squaredDistanceTransform(field.data(), frame.width, frame.height);
    if (isCancelled(cancelled))
        return false;

    // Three pixels short of the offset, so that rounding cannot hide a boundary pixel from the far
    // region. Zoom 20 and distance 2 give r = 37 and a squared threshold of 1369.
    const double r = frame.zoom * distance - kMarginPixels;
    const float threshold = r > 0 ? float(r * r) : 0.0f;
    {
        const std::vector<std::uint8_t> far = farMask(field, frame, threshold, outerOnly);
        // The buffer changes meaning here: far pixels become the zeros, and after the next
        // transform each value is the squared distance to the far region.
        for (std::size_t i = 0; i < field.size(); ++i)
            field[i] = far[i] ? 0.0f : kInfinity;
    }
    squaredDistanceTransform(field.data(), frame.width, frame.height);
    if (isCancelled(cancelled))
        return false;

    Paths region;
    {
        bool anyInk = false;
        const QImage inner = innerRegion(field, frame, &anyInk);
        // Stays empty when no pixel is deep enough; the runs alone then make up the result.
        if (anyInk)
            region = tracedRegion(inner, frame);
    }
    if (isCancelled(cancelled))
        return false;

    std::vector<Path> runs;
    {
        const RunSelector selector(field, frame, distance);
        for (const Path &contour : contours.closed)
            selector.addClosed(contour, runs);
        for (const Path &polyline : contours.open)
            selector.addOpen(polyline, runs);
    }
    // Sorting by mean X puts runs that lie close together in X into the same batch, where
    // overlapping offsets merge before the final union. The stable sort keeps ties in input order.
    std::vector<std::pair<double, std::size_t>> order(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        order[i] = {meanX(runs[i]), i};
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    Clipper united;
    // In integer units: distance 2 gives 2.4, and below about 0.21 mm the floor of 0.25 applies.
    const double arcTolerance = std::max(0.0012 * distance * kRasterUnitsPerMillimetre, 0.25);
    for (std::size_t start = 0; start < order.size(); start += kRunsPerBatch) {
        ClipperOffset batch(2.0, arcTolerance);
        const std::size_t stop = std::min(order.size(), start + kRunsPerBatch);
        for (std::size_t i = start; i < stop; ++i)
            batch.AddPath(runs[order[i].second], jtRound, etOpenRound);
        Paths pieces;
        batch.Execute(pieces, distance * kRasterUnitsPerMillimetre);
        united.AddPaths(pieces, ptSubject, true);
        if (isCancelled(cancelled))
            return false;
    }
    united.AddPaths(region, ptSubject, true);

    const HV_Clipper clipper;
    if (outerOnly) {
        PolyTree tree;
        united.Execute(ctUnion, tree, pftNonZero, pftNonZero);
        for (int i = 0; i < tree.ChildCount(); ++i) {
            const Path &contour = tree.Childs.at(std::size_t(i))->Contour;
            if (contour.size() >= 3)
                out.append(clipper.toPolygon(contour));
        }
    } else {
        Paths solution;
        united.Execute(ctUnion, solution, pftNonZero, pftNonZero);
        out = clipper.toPolygons(solution);
    }
    if (isCancelled(cancelled)) {
        out.clear();
        return false;
    }
    return true;
}
