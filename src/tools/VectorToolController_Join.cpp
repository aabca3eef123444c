// Close Paths of VectorToolController: the selection's vector shapes read
// into clean polylines on the pool, the dialog's choice of threshold and
// method, the joining on the pool, and one path item in their place.

#include "tools/VectorToolController.h"

#include "app/BusyRunner.h"
#include "app/MessageBoxes.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/ClosePathsDialog.h"
#include "tools/JoinInput.h"
#include "tools/ShapeJoining.h"

#include <QGraphicsPathItem>
#include <QPainterPath>

namespace {

// The selected items that hold vector shapes, in selection order, and
// those shapes in scene millimetres.
struct JoinSelection
{
    QList<QPainterPath> paths;
    QList<QGraphicsItem *> replacedItems;
    HV_PlotObject *layerSource = nullptr;
};

JoinSelection gatherJoinSelection(const QList<QGraphicsItem *> &ordered)
{
    JoinSelection gathered;
    for (QGraphicsItem *item : ordered) {
        QList<QGraphicsItem *> shapes;
        VectorToolController::collectPathItems(item, shapes);
        if (shapes.isEmpty())
            continue;
        if (!gathered.layerSource)
            gathered.layerSource = plotObjectOf(item);
        gathered.replacedItems.append(item);
        for (QGraphicsItem *shape : qAsConst(shapes))
            gathered.paths.append(shape->mapToScene(static_cast<QGraphicsPathItem *>(shape)->path()));
    }
    return gathered;
}

} // namespace

void VectorToolController::performJoin()
{
    if (!m_scene)
        return;
    const QString title = tr("Close Paths");
    const JoinSelection gathered = gatherJoinSelection(m_scene->clickOrder());
    if (gathered.paths.isEmpty())
        return;

    // The tasks own copies: after Cancel they may still run while the
    // document changes.
    JoinInput input;
    const QList<QPainterPath> paths = gathered.paths;
    // Each wait and the dialog run an event loop: a tab change meanwhile
    // ends this controller, and the gathered items with their document.
    const QPointer<VectorToolController> self(this);
    BusyOutcome outcome = runBusy(
        dialogParent(), tr("Reading %n path(s)...", "", paths.size()),
        [paths](const std::atomic<bool> &) { return buildJoinInput(paths); }, &input);
    if (!self || !m_scene)
        return;
    if (!outcome.ok) {
        if (!outcome.message.isEmpty())
            showComputationFailure(title, outcome.message);
        return;
    }
    if (input.openShapes.isEmpty() && input.closedShapes.isEmpty())
        return;

    double threshold = 0.0;
    bool joinWithLine = true;
    bool previewCurrent = false;
    Joined preview;
    {
        ClosePathsDialog dialog(input, dialogParent());
        dialog.updateCloseStatus();
        if (dialog.run() != QDialog::Accepted || !self || !m_scene)
            return;
        threshold = dialog.threshold();
        joinWithLine = dialog.joinWithLine();
        previewCurrent = dialog.previewCurrent();
        if (previewCurrent)
            preview = dialog.preview();
    }

    Joined joined;
    outcome = runBusy(
        dialogParent(), tr("Closing paths (%n open shape(s))...", "", input.openShapes.size()),
        [input, threshold, joinWithLine, previewCurrent, preview](const std::atomic<bool> &cancel) {
            Joined result = previewCurrent ? preview : closeOpenShapes(input, threshold, joinWithLine, &cancel);
            if (!cancel.load())
                result.path = buildJoinedPath(result.shapes);
            return result;
        },
        &joined);
    if (!self)
        return;
    if (!outcome.ok) {
        if (!outcome.message.isEmpty())
            showComputationFailure(title, outcome.message);
        return;
    }
    // The scene may have gone while the busy dialog ran its event loop.
    if (!m_scene || joined.path.isEmpty())
        return;

    HV_QGraphicsScene *scene = m_scene;
    auto *item = new HV_PathItem(joined.path);
    scene->addItem(item);
    if (gathered.layerSource && gathered.layerSource->paletteIndex >= 0)
        scene->assignItemToLayer(item, scene->vectorLayerFor(gathered.layerSource->paletteIndex));
    enterResultItem(item, title, gathered.replacedItems);
}
