/*
 * Finds a printed mark of known outline by comparing the blobs of a picture with drawings of that
 * outline. The outline is moved to its design point, drawn at a series of rotations and reduced to
 * small grids of bits. Each blob's box, and boxes joined from two blobs, is sampled into a grid of
 * the same size, and the search keeps the candidate that costs least in size, overlap and distance
 * from the window's centre. The position returned is where the design point falls, which need not
 * be the middle of the blob.
 */
#include "camera/detection/PrintedMarker.h"

#include "camera/detection/MaskAnalysis.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace CameraDetection {

namespace {

// Templates and blobs are both stretched to this grid, so they can be compared bit by bit; the
// stretching hides their size, which is why size is checked separately.
constexpr int kGridSide = 32;
using MarkGrid = std::bitset<kGridSide * kGridSide>;

// How far a blob's size may differ from a template's, and the most a match
// may cost before the position term.
constexpr double kSizeTolerance = 0.18;
// With a perfectly matching size the overlap therefore has to reach 0.82.
constexpr double kMatchLimit = 1 - 0.82;
// The number of pairs grows with the square of the blobs: 96 blobs already make 4560.
constexpr int kMostMergedBoxes = 96;

// The mark as the shapes that are drawn into templates, moved so that the
// design point is at (0, 0); millimetres.
struct MarkShapes
{
    QPainterPath filled;  // closed outlines filled, open lines thickened
    QPainterPath stroked; // closed outlines stroked, open lines thickened
    bool hasStroked = false;
    QRectF bounds;   // of the outlines themselves
    double size = 0; // the larger side of the bounds

    // The extent of what is drawn, strokes included.
    QRectF drawnBounds() const
    {
        return hasStroked ? filled.boundingRect().united(stroked.boundingRect()) : filled.boundingRect();
    }
};

std::optional<MarkShapes> markShapes(const QList<QPolygonF> &polygons, const QPointF &origin)
{
    QPainterPath closed;
    QPainterPath open;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.size() < 2)
            continue;
        // Moving the design point to (0, 0) lets later rotations turn about it and lets a
        // template's rectangle record where the mark lies around it.
        const QPolygonF moved = polygon.translated(-origin);
        // Closed means that the last point repeats the first: a square given by four points is an
        // open line, by five a closed outline.
        if (moved.isClosed())
            closed.addPolygon(moved);
        else
            open.addPolygon(moved);
    }
    if (closed.isEmpty() && open.isEmpty())
        return std::nullopt;
    MarkShapes shapes;
    if (!closed.isEmpty())
        shapes.bounds = closed.boundingRect();
    if (!open.isEmpty())
        shapes.bounds = shapes.bounds.isNull() ? open.boundingRect() : shapes.bounds.united(open.boundingRect());
    shapes.size = std::max(shapes.bounds.width(), shapes.bounds.height());
    // Points that all coincide have no size to derive a stroke width or a scale from.
    if (!(shapes.size > 0))
        return std::nullopt;

    QPainterPathStroker stroker;
    // The line width follows the size of the mark, 0.7 mm for one of 10 mm, so the bounds have to
    // be known first.
    stroker.setWidth(0.07 * shapes.size);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath openStroke = open.isEmpty() ? QPainterPath() : stroker.createStroke(open);
    if (closed.isEmpty()) {
        shapes.filled = openStroke;
    } else {
        // Open lines go into both drawings, so the filled and the stroked variant each show the
        // complete mark.
        shapes.filled = open.isEmpty() ? closed : closed.united(openStroke);
        const QPainterPath closedStroke = stroker.createStroke(closed);
        shapes.stroked = open.isEmpty() ? closedStroke : closedStroke.united(openStroke);
        shapes.hasStroked = true;
    }
    return shapes;
}

std::optional<MarkTemplate> renderTemplate(const QPainterPath &shape, const QTransform &toPixels,
                                           const QSize &window)
{
    const QPainterPath mapped = toPixels.map(shape);
    const QRectF rect = mapped.boundingRect();
    // A blob is no larger than the window and must have at least 0.82 of the template's size, so
    // for a window 200 pixels wide a template over about 244 could not match and is not drawn.
    const double largest = 1 - kSizeTolerance;
    if (rect.width() < 6 || rect.height() < 6 || rect.width() > window.width() / largest
        || rect.height() > window.height() / largest)
        return std::nullopt;
    QImage image(kGridSide, kGridSide, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is converted.
        QPainter painter(&image);
        // Painter transforms apply in reverse order of the calls, so a point is first moved to the
        // corner and then scaled. A rectangle of 64 x 16 at (-32, -8) fills the 32 x 32 image
        // exactly, its proportions lost on purpose of the grid.
        painter.scale(kGridSide / rect.width(), kGridSide / rect.height());
        painter.translate(-rect.topLeft());
        painter.fillPath(mapped, Qt::white);
    }
    return MarkTemplate{rect, image.convertToFormat(QImage::Format_Grayscale8)};
}

MarkGrid gridOfTemplate(const QImage &image)
{
    MarkGrid grid;
    for (int r = 0; r < kGridSide; ++r) {
        const uchar *row = image.constScanLine(r);
        for (int c = 0; c < kGridSide; ++c)
            grid[size_t(r * kGridSide + c)] = row[c] != 0;
    }
    return grid;
}

struct BlobBox
{
    int x1, y1, x2, y2; // inclusive, window coordinates

    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
    auto key() const { return std::make_tuple(x1, y1, x2, y2); }
};

BlobBox boxOfComponent(const Component &component)
{
    const ComponentExtent extent = componentExtent(component);
    return {extent.minX, extent.minY, extent.maxX, extent.maxY};
}

// The blobs' boxes and, while there are few enough, the unions of pairs that
// fit inside a mark's reach: a mark printed in pieces (or broken by the
// threshold) is also tried whole.
std::vector<BlobBox> candidateBoxes(const QVector<Component> &components, double reach)
{
    std::vector<BlobBox> boxes;
    boxes.reserve(size_t(components.size()));
    for (const Component &component : components)
        boxes.push_back(boxOfComponent(component));
    const size_t blobs = boxes.size();
    if (blobs < 1 || blobs > size_t(kMostMergedBoxes))
        return boxes;
    // Different pairs can have the same union; the set of corner tuples lets each box be examined
    // once.
    std::set<std::tuple<int, int, int, int>> listed;
    for (const BlobBox &box : boxes)
        listed.insert(box.key());
    // Only pairs of original blobs are joined. A mark in three pieces is tried whole only if two
    // of them already span its box.
    for (size_t i = 0; i < blobs; ++i) {
        for (size_t j = i + 1; j < blobs; ++j) {
            const BlobBox &a = boxes[i];
            const BlobBox &b = boxes[j];
            const BlobBox u{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
            if (u.width() > reach || u.height() > reach || u.key() == a.key())
                continue;
            // Adding a box may move the vector's storage, so the references a and b must not be
            // used after this.
            if (listed.insert(u.key()).second)
                boxes.push_back(u);
        }
    }
    return boxes;
}

MarkGrid gridOfBox(const DetectionMask &mask, const BlobBox &box)
{
    MarkGrid grid;
    const int bw = box.width();
    const int bh = box.height();
    for (int r = 0; r < kGridSide; ++r) {
        // Samples the middle of each grid cell. For a height of 64 the rows are 1, 3 up to 63, and
        // for 10 the last is 630 / 64 = 9, so the sample stays inside the box. The mask is read,
        // not the component, so other blobs within the box count as well.
        const int y = box.y1 + (2 * r + 1) * bh / (2 * kGridSide);
        for (int c = 0; c < kGridSide; ++c) {
            const int x = box.x1 + (2 * c + 1) * bw / (2 * kGridSide);
            grid[size_t(r * kGridSide + c)] = mask.at(x, y);
        }
    }
    return grid;
}

// A template with its image already turned into bits, so that this is done once and not for every
// box. The rectangle stays in pixels around the design point.
struct PreparedTemplate
{
    QRectF rect;
    MarkGrid grid;
};

// Carries the best match through all boxes, polarities and passes. The templates are held by
// reference and must outlive the search unchanged.
struct MatchSearch
{
    const std::vector<PreparedTemplate> &templates;
    QRect window;
    MarkDetection best;

    void examine(const DetectionMask &mask, const BlobBox &box)
    {
        const int w = window.width();
        const int h = window.height();
        // A box must be at least 5 pixels each way and keep clear of the window's border, where a
        // blob may be cut off and its size would mislead.
        if (box.x2 - box.x1 <= 3 || box.y2 - box.y1 <= 3 || box.x1 <= 0 || box.y1 <= 0 || box.x2 >= w - 1
            || box.y2 >= h - 1)
            return;
        const double bw = box.width();
        const double bh = box.height();
        const MarkGrid blob = gridOfBox(mask, box);
        const QPointF windowCentre(window.left() + w / 2.0 - 0.5, window.top() + h / 2.0 - 0.5);
        for (const PreparedTemplate &shape : templates) {
            const double sx = bw / shape.rect.width();
            const double sy = bh / shape.rect.height();
            if (std::abs(sx - 1) > kSizeTolerance || std::abs(sy - 1) > kSizeTolerance)
                continue;
            const size_t either = (blob | shape.grid).count();
            if (either == 0)
                continue;
            const size_t both = (blob & shape.grid).count();
            // Size error plus the share of the joint area that does not overlap. A box 10 percent
            // too wide with an overlap of 0.9 costs 0.055 + 0.1 = 0.155 and passes; with an
            // overlap of 0.85 it costs 0.205 and fails.
            const double z = 0.55 * std::max(std::abs(sx - 1), std::abs(sy - 1)) + (1 - double(both) / double(either));
            if (z > kMatchLimit)
                continue;
            // The box's centre less the scaled offset from the design point to the template's
            // centre. A box starting at 40 and 20 wide has its centre at 49.5; if the template's
            // centre lies 5 to the right of the design point, the result is 44.5 plus the window's
            // left.
            const QPointF position(
                window.left() + box.x1 + bw / 2 - 0.5 - sx * (shape.rect.x() + shape.rect.width() / 2),
                window.top() + box.y1 + bh / 2 - 0.5 - sy * (shape.rect.y() + shape.rect.height() / 2));
            // Distance is added after the limit, so it ranks matches but does not reject one.
            // Being off by the window's whole shorter side costs 0.15.
            const double cost = z + 0.15 * QLineF(position, windowCentre).length() / std::min(w, h);
            if (best.kind == MarkDetection::None || cost < best.score) {
                best.kind = MarkDetection::PrintedMarker;
                best.centre = position;
                best.score = cost;
            }
        }
    }
};

} // namespace

QVector<MarkTemplate> buildMarkTemplates(const QList<QPolygonF> &polygons, const QPointF &origin,
                                         double mmPerPixelX, double mmPerPixelY, const QSize &window)
{
    QVector<MarkTemplate> templates;
    const std::optional<MarkShapes> shapes = markShapes(polygons, origin);
    if (!shapes || !(mmPerPixelX > 0) || !(mmPerPixelY > 0))
        return templates;
    const QTransform scale = QTransform::fromScale(1 / mmPerPixelX, 1 / mmPerPixelY);
    // 72 rotations, so at most 144 templates when there is a stroked variant.
    for (int angle = 0; angle < 360; angle += 5) {
        QTransform rotation;
        rotation.rotate(angle);
        // Qt applies the left factor first: the mark is rotated in millimetres and then scaled to
        // pixels. The other order would stretch it along its own axes instead of the picture's
        // when the two pixel sizes differ.
        const QTransform toPixels = rotation * scale;
        if (const std::optional<MarkTemplate> filled = renderTemplate(shapes->filled, toPixels, window))
            templates.append(*filled);
        if (shapes->hasStroked) {
            if (const std::optional<MarkTemplate> stroked = renderTemplate(shapes->stroked, toPixels, window))
                templates.append(*stroked);
        }
    }
    return templates;
}

MarkDetection matchMarkerTemplate(const QImage &picture, const QRect &window, const QList<QPolygonF> &polygons,
                                  const QPointF &origin, double mmPerPixelX, double mmPerPixelY, int type,
                                  bool secondPassAdaptive)
{
    if (picture.isNull() || picture.format() != QImage::Format_Grayscale8 || polygons.isEmpty()
        || !(mmPerPixelX > 0) || !(mmPerPixelY > 0))
        return {};
    // A window that sticks out is clipped here, because the threshold functions refuse one that is
    // not inside the picture.
    const QRect searched = window & picture.rect();
    if (searched.isEmpty())
        return {};
    const std::optional<MarkShapes> shapes = markShapes(polygons, origin);
    if (!shapes)
        return {};
    std::vector<PreparedTemplate> templates;
    for (const MarkTemplate &shape : buildMarkTemplates(polygons, origin, mmPerPixelX, mmPerPixelY, searched.size()))
        templates.push_back({shape.rect, gridOfTemplate(shape.image)});
    if (templates.empty())
        return {};

    // The smaller pixel size gives the larger pixel count, so the lengths derived from it are
    // large enough for both axes.
    const double finest = std::min(mmPerPixelX, mmPerPixelY);
    const QRectF drawn = shapes->drawnBounds();
    // The diagonal bounds the mark at any rotation, with 18 percent to spare. A drawing of 30 x 40
    // mm at 0.1 mm per pixel reaches 590 pixels.
    const double reach = 1.18 * std::hypot(drawn.width(), drawn.height()) / finest;
    MatchSearch search{templates, searched, {}};
    // Both permitted polarities compete within a pass; the local-mean pass follows only if neither
    // gave a match.
    for (int pass = 0; pass < 2 && !search.best.found(); ++pass) {
        const bool adaptive = pass == 1;
        if (adaptive && !secondPassAdaptive)
            break;
        for (int polarity = 0; polarity < 2; ++polarity) {
            if (!typeAllowsPolarity(type, polarity))
                continue;
            // The mask is used without cleaning. A mark of 10 mm at 0.1 mm per pixel gives a size
            // hint of 180 and so a block of 181.
            const DetectionMask mask = adaptive
                ? thresholdAdaptive(picture, searched, polarity, 1.8 * shapes->size / finest)
                : thresholdGlobal(picture, searched, polarity);
            // The minimum of 6 pixels lies below the default of 24 or more, so that small pieces
            // of a broken mark survive to be joined.
            for (const BlobBox &box : candidateBoxes(findComponents(mask, 6), reach))
                search.examine(mask, box);
        }
    }
    return search.best;
}

} // namespace CameraDetection
