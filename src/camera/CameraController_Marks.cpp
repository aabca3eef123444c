// The camera controller's registration marks: the mark layer chosen or
// found and checked, its marks lettered A-D by their place on the canvas,
// shown in the page and as letters on the canvas; and the helpers that tell
// which mark comes next and where on the bed it should be.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"

#include <QComboBox>
#include <QGraphicsItem>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace {

// Counts separate polygons before merging, not finished marks. It also bounds the repeated pair
// comparisons in mergeTouchingMarkShapes.
constexpr int maxMarkShapes = 400;

struct MarkCandidate
{
    bool valid = false;
    QPointF centre;
    double size = 0.0;
    QList<QPolygonF> polygons;
};

// Touching pieces, or pieces closer than 0.02 mm, are one mark.
void mergeTouchingMarkShapes(QList<MarkShape> &shapes)
{
    // Each box grows by 0.01 on every side, so two facing edges together bridge 0.02. Growing also
    // gives a straight line's flat box some thickness; QRectF::intersects reports no overlap for a
    // box of zero width or height.
    const auto grown = [](const QRectF &rect) { return rect.adjusted(-0.01, -0.01, 0.01, 0.01); };
    bool merged = true;
    // The scan starts over after every merge, because the united box may now reach a shape that
    // was passed as separate before. Each merge removes one shape, so the loop ends.
    while (merged) {
        merged = false;
        for (int i = 0; i < shapes.size() && !merged; ++i) {
            for (int j = i + 1; j < shapes.size(); ++j) {
                if (!grown(shapes.at(i).rect).intersects(grown(shapes.at(j).rect)))
                    continue;
                shapes[i].rect = shapes.at(i).rect.united(shapes.at(j).rect);
                shapes[i].polygons += shapes.at(j).polygons;
                shapes.removeAt(j);
                merged = true;
                break;
            }
        }
    }
}

// The mark with the highest score gets the letter: A favours the smallest x + y, C the largest, B
// a large x with a small y, and D the reverse. A mark at (90, 10) scores -100 for A but 80 for B.
double markCornerScore(int letter, const QPointF &centre)
{
    switch (letter) {
    case 0:
        return -(centre.x() + centre.y());
    case 1:
        return centre.x() - centre.y();
    case 2:
        return centre.x() + centre.y();
    default:
        return centre.y() - centre.x();
    }
}

// The index is not checked, so callers must keep it within 0 to 3.
const QString &markLetterAt(int index)
{
    static const QString letters[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                      QStringLiteral("D")};
    return letters[index];
}

QIcon layerSwatch(int paletteIndex)
{
    QPixmap swatch(12, 12);
    swatch.fill(layerColor(paletteIndex));
    return QIcon(swatch);
}

} // namespace

// Returns the shapes in scene coordinates. A group contributes its visible children, recursively;
// an item that is no plot object, or has no path, gives an empty list, which isMarkLayerCandidate
// treats as a reason to reject the layer.
QList<QPolygonF> plotItemPolygons(const QGraphicsItem *item)
{
    const HV_PlotObject *object = plotObjectOf(item);
    if (!object)
        return {};
    QList<QPolygonF> polygons;
    if (item->type() == HV_GroupItem::Type) {
        for (const QGraphicsItem *child : item->childItems()) {
            if (child->isVisible())
                polygons += plotItemPolygons(child);
        }
        return polygons;
    }
    QPainterPath path = object->fillPath();
    if (path.isEmpty())
        path = object->outlinePath();
    if (path.isEmpty())
        return {};
    // The scene transform includes those of the parent items, so pieces inside a moved or turned
    // group land where they are drawn. Each subpath becomes its own polygon: a ring gives two,
    // which are merged into one mark later.
    return item->sceneTransform().map(path).toSubpathPolygons();
}

QString designMarkText(const QString &letter, const DesignMark *mark)
{
    if (!mark || !mark->valid)
        return CameraController::tr("%1: no mark").arg(letter);
    return CameraController::tr("%1: %2  (%3, %4)%5")
        .arg(letter, mark->label, QString::number(mark->centre.x(), 'f', 2),
             QString::number(mark->centre.y(), 'f', 2),
             mark->approximate ? CameraController::tr(" [approx]") : QString());
}

int markSearchWindowPx(double markSizePx, const QSize &pictureSize)
{
    const int shorter = std::min(pictureSize.width(), pictureSize.height());
    // A mark without a positive size, or larger than three quarters of the picture's shorter side,
    // gives 0. In a 640 x 480 picture, 100 px gives a window of 240, 300 px is capped at 480, and
    // 400 px exceeds the limit of 360.
    if (shorter <= 0 || !(markSizePx > 0.0) || markSizePx > 0.75 * shorter)
        return 0;
    return std::min(int(std::floor(2.4 * markSizePx + 0.5)), shorter);
}

// Only the exact capital letters A to D are known. The lookups below turn the -1 into a null
// pointer, so callers must test the result before using it.
int CameraController::markIndex(const QString &letter)
{
    for (int i = 0; i < 4; ++i) {
        if (letter == markLetterAt(i))
            return i;
    }
    return -1;
}

DesignMark *CameraController::designMark(const QString &letter)
{
    const int index = markIndex(letter);
    return index < 0 ? nullptr : &designMarks[size_t(index)];
}

const DesignMark *CameraController::designMark(const QString &letter) const
{
    const int index = markIndex(letter);
    return index < 0 ? nullptr : &designMarks[size_t(index)];
}

MarkCapture *CameraController::markCapture(const QString &letter)
{
    const int index = markIndex(letter);
    return index < 0 ? nullptr : &markCaptures[size_t(index)];
}

const MarkCapture *CameraController::markCapture(const QString &letter) const
{
    const int index = markIndex(letter);
    return index < 0 ? nullptr : &markCaptures[size_t(index)];
}

// Overwrites an earlier capture of the same mark, with head and laser target starting out equal.
// The new point also withdraws useFitAnyway, as a change of mark layer does. An unknown letter
// changes nothing.
MarkCapture *CameraController::setMarkCapture(const QString &letter, const QPointF &point)
{
    MarkCapture *capture = markCapture(letter);
    if (!capture)
        return nullptr;
    capture->captured = true;
    capture->head = point;
    capture->laserTarget = point;
    useFitAnyway = false;
    return capture;
}

// Searches in letter order, not in order of capture, and hands out the laser target rather than
// the head position. Either output may be null.
bool CameraController::firstCapturedTarget(QPointF *target, QString *letter) const
{
    for (int i = 0; i < 4; ++i) {
        const MarkCapture &capture = markCaptures[size_t(i)];
        if (!capture.captured)
            continue;
        if (target)
            *target = capture.laserTarget;
        if (letter)
            *letter = markLetterAt(i);
        return true;
    }
    return false;
}

bool CameraController::hasCapturedMarks() const
{
    return std::any_of(markCaptures.cbegin(), markCaptures.cend(),
                       [](const MarkCapture &capture) { return capture.captured; });
}

void CameraController::forgetHeadAtMarkA()
{
    headAtMarkA = false;
}

// Decides whether a layer holds nothing but marks. The shapes are written to marks only on success
// and the reason only on rejection; without a scene it returns false and leaves both alone.
bool CameraController::isMarkLayerCandidate(const CutLayer &layer, QList<MarkShape> *marks, QString *reason) const
{
    if (!scene)
        return false;
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    QList<MarkShape> shapes;
    for (HV_PlotObject *object : scene->itemsOnLayer(layer.paletteIndex)) {
        // Children of a plot object are skipped because plotItemPolygons already collects them
        // through their group; counting them again would double the shapes. Hidden items neither
        // count as marks nor disqualify the layer.
        const QGraphicsItem *item = graphicsItemOf(object);
        if (!item || !item->isVisible() || object->hiddenIndividually
            || (item->parentItem() && plotObjectOf(item->parentItem())))
            continue;
        const QList<QPolygonF> polygons = plotItemPolygons(item);
        if (polygons.isEmpty())
            return fail(tr("it contains an object without vector geometry"));
        for (const QPolygonF &polygon : polygons)
            shapes.append(MarkShape{polygon.boundingRect(), {polygon}});
        if (shapes.size() > maxMarkShapes)
            return fail(tr("it holds artwork, not only marks"));
    }
    // Merging must come before the size check. A cross drawn as two 5 mm lines has pieces with no
    // thickness, which would fail the 1 mm minimum, but joined they measure 5 x 5 mm.
    mergeTouchingMarkShapes(shapes);
    for (const MarkShape &shape : qAsConst(shapes)) {
        const double longer = std::max(shape.rect.width(), shape.rect.height());
        const double shorter = std::min(shape.rect.width(), shape.rect.height());
        if (longer > 30.0 || shorter < 1.0)
            return fail(tr("it holds a shape %1 x %2 mm. Mark layer shapes must be 1 to 30 mm on each side")
                            .arg(QString::number(shape.rect.width(), 'f', 1),
                                 QString::number(shape.rect.height(), 'f', 1)));
    }
    if (shapes.isEmpty())
        return fail(tr("it holds no marks"));
    if (shapes.size() < 3)
        return fail(tr("it holds %1 mark(s); at least 3 are needed").arg(shapes.size()));
    if (marks)
        *marks = shapes;
    return true;
}

// Returns the palette index of the mark layer, or -1 with an explanation in note. A layer picked
// by the user is final: if it fails, no other is tried. The automatic search takes the first
// visible layer with output off that passes.
int CameraController::resolveMarkLayer(QList<MarkShape> *marks, QString *note) const
{
    if (note)
        note->clear();
    if (!scene)
        return -1;
    if (chosenMarkLayer >= 0) {
        const QString name = layerName(chosenMarkLayer);
        const CutLayer *layer = scene->cutLayer(chosenMarkLayer);
        // This reason stands when the scene has no such layer any more; isMarkLayerCandidate
        // replaces it when it rejects the layer.
        QString reason = tr("it no longer holds anything");
        if (layer && isMarkLayerCandidate(*layer, marks, &reason)) {
            // A picked layer is accepted even with output on, with a warning only, whereas the
            // automatic search passes such a layer over.
            if (layer->output && note)
                *note = tr("Layer %1 is set to output, so the marks will be cut. Turn its Output off in the Cuts "
                           "panel.")
                            .arg(name);
            return chosenMarkLayer;
        }
        if (note)
            *note = tr("Layer %1 cannot be the mark layer: %2.").arg(name, reason);
        return -1;
    }
    for (const CutLayer *layer : scene->cutLayers()) {
        if (!layer->output && layer->show && isMarkLayerCandidate(*layer, marks, nullptr))
            return layer->paletteIndex;
    }
    // Runs only after the search found nothing, and looks for a layer whose sole obstacle is its
    // output setting. It passes null for marks, so the caller's list is not filled with shapes
    // from a layer that is not being used.
    if (note) {
        for (const CutLayer *layer : scene->cutLayers()) {
            if (layer->output && layer->show && isMarkLayerCandidate(*layer, nullptr, nullptr)) {
                *note = tr("Layer %1 holds only marks but is set to output, so they would be cut. Turn its Output "
                           "off in the Cuts panel, or pick it in Mark layer.")
                            .arg(layerName(layer->paletteIndex));
                break;
            }
        }
    }
    return -1;
}

// Rebuilds the four design marks from the scene each time, so a letter can pass to another mark
// after an edit. Captured positions are not touched here.
void CameraController::refreshMarks()
{
    for (DesignMark &mark : designMarks)
        mark = DesignMark();
    fillMarkLayerBox();

    const int oldLayer = markLayer;
    QList<MarkShape> shapes;
    QString note;
    markLayer = resolveMarkLayer(&shapes, &note);
    if (markLayer < 0)
        shapes.clear();
    if (page) {
        page->markLayerWarning()->setText(note);
        page->markLayerWarning()->setVisible(!note.isEmpty());
    }
    markLayerMarkCount = shapes.size();
    // Compares layers, not their contents: useFitAnyway survives edits to the marks as long as the
    // same layer is resolved.
    if (markLayer != oldLayer)
        useFitAnyway = false;

    QString summary;
    if (markLayer >= 0) {
        QList<MarkCandidate> pool;
        for (const MarkShape &shape : qAsConst(shapes))
            pool.append(MarkCandidate{true, shape.rect.center(), std::max(shape.rect.width(), shape.rect.height()),
                                      shape.polygons});
        // Each letter takes its best mark out of the pool, so no mark gets two letters, and a tie
        // goes to the earlier one. With marks at (10, 10), (90, 10) and (10, 90), A and B take the
        // first two, C takes the one left, and D stays invalid.
        for (int letter = 0; letter < 4 && !pool.isEmpty(); ++letter) {
            int best = 0;
            for (int i = 1; i < pool.size(); ++i) {
                if (markCornerScore(letter, pool.at(i).centre) > markCornerScore(letter, pool.at(best).centre))
                    best = i;
            }
            const MarkCandidate taken = pool.takeAt(best);
            DesignMark &mark = designMarks[size_t(letter)];
            mark.valid = true;
            mark.label = tr("%1 mm mark, layer %2").arg(QString::number(taken.size, 'f', 1), layerName(markLayer));
            mark.centre = taken.centre;
            mark.outline = taken.polygons;
            mark.size = taken.size;
        }
        summary = markLayerMarkCount > 4
                      ? tr("Marks: layer %1, %2 marks - the 4 nearest the corners are used, lettered A-D on the "
                           "canvas.")
                            .arg(layerName(markLayer))
                            .arg(markLayerMarkCount)
                      : tr("Marks: layer %1, %2 marks, lettered A-D by position on the canvas.")
                            .arg(layerName(markLayer))
                            .arg(markLayerMarkCount);
    } else {
        summary = chosenMarkLayer < 0 ? tr("No marks yet. Put 3 or 4 marks alone on a layer with Output off: they "
                                           "are found and lettered A-D by themselves.")
                                      : tr("No marks: the chosen layer must hold only the marks, with Output off.");
    }
    if (page)
        page->markLayerHint()->setText(summary);
    // These three read designMarks, so they must follow the lettering above. They also run when no
    // layer was found, which clears old labels and canvas letters.
    updateDesignMarkLabels();
    updateFitStatus();
    updateCanvasMarkers();
}

void CameraController::fillMarkLayerBox()
{
    if (!page)
        return;
    QComboBox *box = page->markLayerCombo();
    // Signals are blocked so that clearing and refilling the box does not look like a new
    // selection.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(tr("Automatic"), QVariant(int(-1)));
    if (scene) {
        for (const CutLayer *layer : scene->cutLayers()) {
            const QString name = layerName(layer->paletteIndex);
            box->addItem(layerSwatch(layer->paletteIndex),
                         layer->output ? tr("Layer %1").arg(name) : tr("Layer %1 (Output off)").arg(name),
                         QVariant(layer->paletteIndex));
        }
    }
    int selected = box->findData(QVariant(chosenMarkLayer));
    // A chosen layer that has dropped out of the scene's list gets an entry of its own. Otherwise
    // the box would show Automatic while resolveMarkLayer still insists on the chosen layer.
    if (selected < 0 && chosenMarkLayer >= 0) {
        box->addItem(tr("Layer %1 (empty)").arg(layerName(chosenMarkLayer)), QVariant(chosenMarkLayer));
        selected = box->count() - 1;
    }
    box->setCurrentIndex(std::max(selected, 0));
}

void CameraController::onMarkLayerActivated(int index)
{
    if (!page)
        return;
    // The item data holds the palette index, or -1 for Automatic, as stored by fillMarkLayerBox.
    // Picking the current entry again returns early and so keeps useFitAnyway.
    const int chosen = page->markLayerCombo()->itemData(index, Qt::UserRole).toInt();
    if (chosen == chosenMarkLayer)
        return;
    chosenMarkLayer = chosen;
    useFitAnyway = false;
    refreshMarks();
}

void CameraController::updateDesignMarkLabels()
{
    if (!page)
        return;
    const QList<QLabel *> labels = page->markFoundLabels();
    for (int i = 0; i < 4 && i < labels.size(); ++i)
        labels.at(i)->setText(designMarkText(markLetterAt(i), &designMarks[size_t(i)]));
}

bool CameraController::cameraViewsShown() const
{
    return page && (page->isVisible() || page->isPositioningViewVisible());
}

void CameraController::updateCanvasMarkers()
{
    if (!scene)
        return;
    // The list is passed on even when empty, so hiding the camera views and calling this again
    // removes the letters from the canvas.
    QList<CanvasMarker> markers;
    if (cameraViewsShown()) {
        for (int i = 0; i < 4; ++i) {
            const DesignMark &mark = designMarks[size_t(i)];
            if (!mark.valid)
                continue;
            // Puts the letter at the corner with larger x and smaller y of a square around the
            // mark: centre (50, 50) and size 4 give (52, 48). A mark without a size uses a
            // distance of 2.
            const double r = mark.size > 0.0 ? mark.size / 2.0 : 2.0;
            markers.append(CanvasMarker{QPointF(mark.centre.x() + r, mark.centre.y() - r), markLetterAt(i)});
        }
    }
    scene->setCanvasMarkers(markers);
}

void CameraController::onSceneChanged()
{
    // A running timer is not restarted, so a steady stream of changes cannot keep postponing its
    // expiry, and a burst of them leads to just one. Changes made while no camera view is shown
    // are ignored.
    if (cameraViewsShown() && !markLayerTimer->isActive())
        markLayerTimer->start();
}

// Predicts a mark's bed position from marks already captured: one gives a plain shift, two or more
// add rotation and scale. Returns NaN coordinates when nothing is captured or the letter has no
// design mark, so callers must test for that.
QPointF CameraController::expectedMarkTarget(const QString &letter) const
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Pair
    {
        QPointF design;
        QPointF target;
    };
    QList<Pair> pairs;
    for (int i = 0; i < 4; ++i) {
        if (designMarks[size_t(i)].valid && markCaptures[size_t(i)].captured)
            pairs.append(Pair{designMarks[size_t(i)].centre, markCaptures[size_t(i)].laserTarget});
    }
    const DesignMark *asked = designMark(letter);
    if (pairs.isEmpty() || !asked || !asked->valid)
        return QPointF(nan, nan);
    const Pair &first = pairs.first();
    const QPointF offset = asked->centre - first.design;
    int far = -1;
    double farthest = -1.0;
    // The partner is the captured mark farthest from the first in the design, since a long
    // baseline keeps small capture errors from turning into large errors of angle.
    for (int i = 1; i < pairs.size(); ++i) {
        const QPointF d = pairs.at(i).design - first.design;
        const double distance = std::hypot(d.x(), d.y());
        if (distance > farthest) {
            farthest = distance;
            far = i;
        }
    }
    // With one pair, or marks less than 1 mm apart, only the shift is used; dividing by so short a
    // baseline would give a meaningless rotation, or a division by zero.
    if (far < 0 || farthest < 1.0)
        return first.target + offset;
    const auto complex = [](const QPointF &p) { return std::complex<double>(p.x(), p.y()); };
    // Dividing the two baselines as complex numbers gives rotation and uniform scale in one
    // factor. If design (0, 0) and (100, 0) were captured at (10, 10) and (10, 110), the factor is
    // i, a quarter turn, and design (100, 100) is expected at (-90, 110).
    const std::complex<double> ratio = (complex(pairs.at(far).target) - complex(first.target))
                                       / (complex(pairs.at(far).design) - complex(first.design));
    const std::complex<double> moved = complex(first.target) + complex(offset) * ratio;
    return QPointF(moved.real(), moved.imag());
}

QString CameraController::nextMarkToCapture() const
{
    // While the search waits for the user, its own mark comes first. Otherwise it is the first
    // letter with a design mark but no capture, and an empty string when none is left.
    if (findState == WaitingForUser)
        return findMark;
    for (int i = 0; i < 4; ++i) {
        if (designMarks[size_t(i)].valid && !markCaptures[size_t(i)].captured)
            return markLetterAt(i);
    }
    return QString();
}

QString CameraController::currentMarkLetter() const
{
    // A running search decides the letter, then the mark the detection was aimed at, and only then
    // the next one still to capture.
    if (findState != Idle && !findMark.isEmpty())
        return findMark;
    if (!detectionTargetMark.isEmpty())
        return detectionTargetMark;
    return nextMarkToCapture();
}
