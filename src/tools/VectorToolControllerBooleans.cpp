// The shape-combining operations of VectorToolController: the five boolean
// operations with their preview, Create Boundary and Simplify.

#include "tools/VectorToolController.h"

#include "app/BusyRunner.h"
#include "app/MessageBoxes.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "geometry/HV_Clipper.h"
#include "tools/BooleanGeometry.h"

#include <QGraphicsPathItem>
#include <QPen>


namespace {

// Boundary and Simplify run on the GUI thread, where nothing else would
// catch what Clipper throws for coordinates out of its range: such a
// failure reads like one of a busy run. True when the work finished.
template <typename Work>
bool runVectorToolWork(const Work &work, QString *failure)
{
    try {
        work();
        return true;
    } catch (...) {
        *failure = BusyRunnerDetail::currentExceptionText();
    }
    // Reached only through the catch, so failure has been assigned whenever false comes back.
    return false;
}

// Flattens the lists per item into one, keeping their order: lists of two and three polygons give
// five. Which item a polygon came from is lost here, so callers keep the gathered items beside it.
QList<QPolygonF> joinedVectorToolPolygons(const QList<QList<QPolygonF>> &lists)
{
    QList<QPolygonF> all;
    for (const QList<QPolygonF> &list : lists)
        all += list;
    return all;
}

} // namespace

// Walks the scene's click order and keeps the items that yield closed polygons. The two lists stay
// parallel: polygons[i] was read from items[i], and the boolean operations pass them on in click
// order.
VectorToolController::Operands VectorToolController::gatherOperands() const
{
    Operands gathered;
    if (!m_scene)
        return gathered;
    for (QGraphicsItem *item : m_scene->clickOrder()) {
        // The counter is handed over before the skip below, so an item without closed polygons can
        // still show in openCount.
        QList<QPolygonF> polygons = closedPolygons(item, &gathered.openCount);
        if (polygons.isEmpty())
            continue;
        gathered.items.append(item);
        gathered.polygons.append(std::move(polygons));
    }
    return gathered;
}

void VectorToolController::showComputationFailure(const QString &title, const QString &message) const
{
    MessageBoxes::warning(dialogParent(), title, message);
}

// True comes back only with a non-empty result and the operands it was made of. After false the
// callers still read openCount, so it is set before the first way out.
bool VectorToolController::computeOperation(BooleanPopup::Operation operation, QList<QPolygonF> &result,
                                            QList<QGraphicsItem *> &operands, QString &title,
                                            int &openCount) const
{
    const Operands gathered = gatherOperands();
    openCount = gathered.openCount;
    // A boolean operation needs two shapes that count: with one closed and one open item selected,
    // items holds one entry and nothing is computed.
    if (gathered.items.size() < 2)
        return false;

    QString label;
    switch (operation) {
    case BooleanPopup::Unite:
        title = tr("Unite");
        label = tr("Uniting %n shape(s)...", "", gathered.items.size());
        break;
    case BooleanPopup::Intersect:
        title = tr("Intersect");
        label = tr("Intersecting...");
        break;
    case BooleanPopup::SubtractAMinusB:
    // Both directions share their wording; the direction itself reaches combineShapes through
    // kind.
    case BooleanPopup::SubtractBMinusA:
        title = tr("Subtract");
        label = tr("Subtracting...");
        break;
    case BooleanPopup::Exclude:
        title = tr("Exclude");
        label = tr("Excluding...");
        break;
    default:
        return false;
    }

    // The task owns copies: after Cancel it may still run while the
    // document changes.
    const QList<QList<QPolygonF>> polygons = gathered.polygons;
    const int kind = int(operation);
    QList<QPolygonF> computed;
    // The wait runs an event loop: a tab change meanwhile ends this
    // controller, and its operands with their document.
    const QPointer<const VectorToolController> self(this);
    const BusyOutcome outcome = runBusy(
        dialogParent(), label,
        [polygons, kind](const std::atomic<bool> &cancel) { return combineShapes(kind, polygons, cancel); },
        &computed);
    // self has to be tested before m_scene, which is a member and gone with the controller. From
    // here on a failed test may touch nothing but the caller's variables; zero keeps the caller
    // from reporting open shapes of a vanished document.
    if (!self || !m_scene) {
        openCount = 0;
        return false;
    }
    if (!outcome.ok) {
        // A run that ended without a message is dropped silently.
        if (!outcome.message.isEmpty())
            showComputationFailure(title, outcome.message);
        result.clear();
        return false;
    }
    // An empty result counts as not computed, so the operands are never replaced by nothing.
    if (computed.isEmpty())
        return false;
    result = computed;
    operands = gathered.items;
    return true;
}

void VectorToolController::previewOperation(BooleanPopup::Operation operation)
{
    // The previous preview goes first, so a run that fails or is cancelled leaves no older result
    // to commit.
    discardPreview();
    QList<QPolygonF> result;
    QList<QGraphicsItem *> operands;
    QString title;
    int openCount = 0;
    const QPointer<VectorToolController> self(this);
    const bool computed = computeOperation(operation, result, operands, title, openCount);
    if (!self)
        return;
    // Stored even when nothing was computed: commitPreview has no result then and reports this
    // count instead.
    m_previewOpenCount = openCount;
    if (!computed || !m_scene)
        return;
    m_previewResult = result;
    m_previewOperands = operands;
    m_previewTitle = title;

    QPainterPath outline;
    for (const QPolygonF &polygon : qAsConst(result)) {
        outline.addPolygon(polygon);
        // addPolygon leaves its subpath open; closing it draws the edge from the last point back
        // to the first.
        outline.closeSubpath();
    }
    auto *preview = new QGraphicsPathItem(outline);
    QPen pen(QColor(0xD7, 0x4B, 0x41), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width of 2 pixels at any zoom.
    pen.setCosmetic(true);
    preview->setPen(pen);
    preview->setBrush(Qt::NoBrush);
    preview->setZValue(1000);
    preview->setFlag(QGraphicsItem::ItemIsSelectable, false);
    preview->setFlag(QGraphicsItem::ItemIsMovable, false);
    // Not document content: saving, the content checks and the item lists
    // pass over it.
    preview->setData(overlayItemDataKey, true);
    m_scene->addItem(preview);
    m_previewItem = preview;
}

void VectorToolController::commitPreview()
{
    // Without a stored result there is nothing to commit, and only the open shapes found by the
    // last preview run are reported.
    if (m_previewResult.isEmpty()) {
        noticeOpenShapes(tr("Boolean Operations"), m_previewOpenCount, false);
        return;
    }
    // These are copies taken before discardPreview, so the commit does not depend on what that
    // call leaves in the members.
    const QList<QPolygonF> result = m_previewResult;
    const QList<QGraphicsItem *> operands = m_previewOperands;
    const QString title = m_previewTitle;
    const int openCount = m_previewOpenCount;
    discardPreview();
    replaceWithResult(result, title, firstPlotObject(m_scene, operands), operands, false);
    noticeOpenShapes(title, openCount, true);
}

// Computes as the preview does, but puts the result in place of the operands at once, without
// passing through the preview members.
void VectorToolController::applyOperation(BooleanPopup::Operation operation)
{
    QList<QPolygonF> result;
    QList<QGraphicsItem *> operands;
    QString title;
    int openCount = 0;
    const QPointer<VectorToolController> self(this);
    const bool computed = computeOperation(operation, result, operands, title, openCount);
    // The wait inside computeOperation may have ended this controller; the notice below must not
    // run on it then.
    if (!self)
        return;
    if (computed) {
        replaceWithResult(result, title, firstPlotObject(m_scene, operands), operands, false);
        noticeOpenShapes(title, openCount, true);
    } else {
        noticeOpenShapes(tr("Boolean Operations"), openCount, false);
    }
}

void VectorToolController::performBoundary()
{
    if (!m_scene)
        return;
    const QString title = tr("Create Boundary");
    const Operands gathered = gatherOperands();
    const QList<QPolygonF> polygons = joinedVectorToolPolygons(gathered.polygons);
    // Looked up while the gathered items are untouched, before the result enters the document.
    HV_PlotObject *layerSource = firstPlotObject(m_scene, gathered.items);
    if (polygons.isEmpty()) {
        noticeOpenShapes(title, gathered.openCount, false);
        return;
    }
    QList<QPolygonF> outer;
    QString failure;
    // The work runs to its end inside this call, so capturing locals by reference is enough; the
    // pool tasks take copies instead.
    if (!runVectorToolWork([&polygons, &outer] { outer = outerBoundary(polygons); }, &failure)) {
        showComputationFailure(title, failure);
        return;
    }
    if (outer.isEmpty())
        return;
    // The empty list names no operands, unlike Simplify and the boolean operations, which pass the
    // gathered items.
    replaceWithResult(outer, tr("Boundary"), layerSource, {}, false);
    noticeOpenShapes(title, gathered.openCount, true);
}

void VectorToolController::performSimplify()
{
    if (!m_scene)
        return;
    const Operands gathered = gatherOperands();
    const QList<QPolygonF> polygons = joinedVectorToolPolygons(gathered.polygons);
    // Unlike Create Boundary, this ends without a notice when the selection has no closed shapes.
    if (polygons.isEmpty())
        return;
    QList<QPolygonF> simplified;
    QString failure;
    if (!runVectorToolWork([&polygons, &simplified] { simplified = HV_Clipper().cleanPolygons(polygons, false); },
                           &failure)) {
        showComputationFailure(tr("Simplify"), failure);
        return;
    }
    if (simplified.isEmpty())
        return;
    // polygons was not empty, so at least one item was gathered and first() has an element. The
    // layer follows the item clicked first.
    replaceWithResult(simplified, tr("Simplify"), plotObjectOf(gathered.items.first()), gathered.items, false);
}
