/*
 * Turns tool bar clicks, eraser strokes on the canvas and changes in the engrave panel into
 * undoable edits of pictures in the scene. An edit usually alters the item first and then pushes a
 * command holding the state before it, so that state has to be captured ahead of the change. Crop
 * and erase share one target and end through finishTool, which also runs when another tool is
 * picked. The engrave panel has its own target; its previews run on a pool thread, one at a time,
 * and a serial number ties each result to the opening of the panel that asked for it. Applying the
 * panel changes an already adjusted picture in place and otherwise leaves the source alone and
 * adds an adjusted copy.
 */
#include "engrave/ImageToolController.h"

#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "document/CropBoxItem.h"
#include "document/DeleteItemsCommand.h"
#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/DrawingTool.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ImageEditCommand.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "document/SceneItems.h"
#include "document/SetItemsVisibleCommand.h"
#include "document/ShowHiddenMembersCommand.h"
#include "document/UpdateCutLayerCommand.h"
#include "engrave/BitmapTrace.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEdits.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngravePanel.h"
#include "engrave/photo/PrepWindow.h"
#include "view/panels/ImageToolBar.h"

#include <QDialog>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Opens an undo macro with the first command pushed through it, and only
// when the action spans several pictures: a lone picture's command carries
// the text itself, and an action that changes nothing leaves no entry.
class ImageEditBatch
{
public:
    ImageEditBatch(QUndoStack *stack, const QString &text, bool grouped)
        : m_stack(stack)
        , m_text(text)
        , m_grouped(grouped)
    {
    }
    // The macro ends only when the batch goes out of scope, so the batch needs a block of its own
    // wherever later code expects a finished undo step.
    ~ImageEditBatch()
    {
        if (m_open)
            m_stack->endMacro();
    }
    // A copy would carry m_open along, and both destructors would then end the same macro.
    ImageEditBatch(const ImageEditBatch &) = delete;
    ImageEditBatch &operator=(const ImageEditBatch &) = delete;

    void push(QUndoCommand *command)
    {
        // With three pictures of which only the second changes, the macro opens at that one push
        // and holds one command. If none changes, beginMacro is not reached.
        if (m_grouped && !m_open) {
            m_stack->beginMacro(m_text);
            m_open = true;
        }
        m_stack->push(command);
    }

private:
    QUndoStack *m_stack;
    QString m_text;
    bool m_grouped;
    // True from the first grouped push to the destructor; it keeps beginMacro and endMacro paired.
    bool m_open = false;
};

// The picture, position and transform an edit starts from.
struct ImageEditStart
{
    // QImage shares its pixels until one side is written to, so this snapshot costs little even
    // for a large picture. It must be built before the edit, or undo would return to the edited
    // state.
    explicit ImageEditStart(const HV_ImageItem *item)
        : image(item->currentImage())
        , pos(item->pos())
        , transform(item->transform())
    {
    }
    QImage image;
    QPointF pos;
    QTransform transform;
};

// Runs the change on each picture; one that reports it altered its item
// gets a command holding the state before. Several pictures make one step.
void editImagesAsOneStep(HV_QGraphicsScene *scene, const QList<HV_ImageItem *> &images, const QString &text,
                         const std::function<bool(HV_ImageItem *)> &change)
{
    if (!scene || images.isEmpty())
        return;
    {
        // The inner block closes the macro before the scene is told about the new geometry. The
        // grouping follows the number of pictures selected, not the number that end up changed.
        ImageEditBatch batch(scene->undoStack(), text, images.size() > 1);
        for (HV_ImageItem *item : images) {
            const ImageEditStart start(item);
            // The return value decides about undo: a change that alters the item but returns false
            // could not be taken back.
            if (change(item))
                batch.push(new ImageEditCommand(scene, item, start.image, start.pos, start.transform, text));
        }
    }
    scene->selectionGeometryUpdated();
}

// Compares pixels and engrave settings only; a picture that was merely moved or resized does not
// count as needing a restore.
bool needsRestoring(const HV_ImageItem *item)
{
    return item->currentImage() != item->initialImage
        || item->engraveSettings != defaultEngraveSettings(item->initialImage, item->sourceName);
}

// The traced outlines of one picture as members of a new group in the scene,
// laid over the picture; null when nothing traced.
HV_GroupItem *traceIntoGroup(HV_QGraphicsScene *scene, HV_ImageItem *item)
{
    const QImage picture = item->engraveImage();
    const QList<TracedShape> shapes = traceImage(picture, autoTraceThreshold(picture));
    if (shapes.isEmpty())
        return nullptr;
    auto *group = new HV_GroupItem;
    // The group joins the scene here without an undo entry. performTrace registers it afterwards
    // through addItemsWithUndo, once it knows that something was traced.
    scene->addItem(group);
    QList<QGraphicsItem *> members;
    for (const TracedShape &shape : shapes) {
        // Holes become paths of their own beside their outline, so a ring gives two members of the
        // group rather than one compound path.
        members.append(new HV_PathItem(shape.outline));
        for (const QPainterPath &hole : shape.holes)
            members.append(new HV_PathItem(hole));
    }
    group->addMembers(members);
    // A rendered engraving has its own resolution; the outlines still have
    // to cover the picture as it lies on the canvas.
    const QImage &current = item->currentImage();
    QTransform scale;
    // With a picture 400 pixels wide whose engraving is 800 wide, the factor is 0.5 and an outline
    // point at x 800 lands at 400, the picture's right edge. The null checks also keep the divisor
    // from being zero.
    if (!current.isNull() && !picture.isNull() && current.size() != picture.size())
        scale.scale(double(current.width()) / picture.width(), double(current.height()) / picture.height());
    // In a QTransform product the left factor acts first: outlines shrink or grow to picture
    // pixels and only then follow the item's place, scale and rotation in the scene.
    group->setTransform(scale * item->sceneTransform());
    return group;
}

// The prepared picture and the dots of one engrave preview, from copies
// taken on the GUI thread. Memory running out abandons the preview: two null
// pictures, and the panel keeps what it showed.
QPair<QImage, QImage> runEngravePreview(const QImage &source, const QSizeF &sizeMm, int dpi,
                                        const ImageEngraveSettings &settings)
{
    // An exception that left the task would be thrown again by QtConcurrent on the thread that
    // waits for the future or reads its result, which here is the GUI thread.
    try {
        QImage prepared = prepareEngraveImage(source, settings);
        // Rendering starts from the source again, not from the prepared picture, since it is given
        // the same settings and they would otherwise be applied twice.
        QImage engraved = renderEngraveImage(source, QTransform(), sizeMm, dpi, settings);
        return qMakePair(prepared, engraved);
    } catch (const std::bad_alloc &) {
        return qMakePair(QImage(), QImage());
    }
}

// Sizes count as equal when both sides are within 0.005 of each other: 50.004 against 50 is the
// same size, 50.006 is not. This keeps rounding noise from causing a resize or a new preview.
bool sizeDiffers(const QSizeF &a, const QSizeF &b)
{
    constexpr double tolerance = 0.005;
    return std::abs(a.width() - b.width()) > tolerance || std::abs(a.height() - b.height()) > tolerance;
}

// The lowest palette index without a cut layer, or fallback when all are used.
int firstFreePaletteIndex(const HV_QGraphicsScene *scene, int fallback)
{
    // Indices 0 to 29 are tried. Callers pass the source's own index as the fallback and later
    // compare the two: an equal index means the new picture shares the source's layer, whose
    // settings then stay untouched.
    for (int index = 0; index < 30; ++index) {
        if (!scene->cutLayer(index))
            return index;
    }
    return fallback;
}

} // namespace

ImageToolController::ImageToolController(ImageToolBar *toolBar, HV_QGraphicsScene *scene, QObject *parent)
    : QObject(parent)
    , m_toolBar(toolBar)
    , m_scene(scene)
{
    // Both the bar and the scene may be null; the connections that need them are then left out,
    // and the slots check again before use.
    if (toolBar) {
        connect(toolBar, &ImageToolBar::activeToolChanged, this, &ImageToolController::onActiveToolChanged);
        connect(toolBar->invertButton(), &QAbstractButton::clicked, this, &ImageToolController::performInvert);
        connect(toolBar->adjustButton(), &QAbstractButton::clicked, this, &ImageToolController::openEngravePanel);
        connect(toolBar->photoStudioButton(), &QAbstractButton::clicked, this,
                &ImageToolController::openPreparePhoto);
        connect(toolBar->trimButton(), &QAbstractButton::clicked, this, &ImageToolController::performTrim);
        connect(toolBar->restoreButton(), &QAbstractButton::clicked, this, &ImageToolController::performRestore);
        connect(toolBar->vectorButton(), &QAbstractButton::clicked, this, &ImageToolController::performTrace);
        toolBar->adjustButton()->setEnabled(true);
    }
    // Each start() of a running timer begins the 90 ms anew, so dragging a slider leads to a
    // preview shortly after the last move instead of one for each step.
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(90);
    connect(&m_previewTimer, &QTimer::timeout, this, &ImageToolController::startEngravePreview);
    connect(&m_previewWatcher, &QFutureWatcherBase::finished, this, &ImageToolController::onEngravePreviewReady);
    if (scene) {
        connect(scene, &QGraphicsScene::changed, this, &ImageToolController::onSceneChangedForEngrave);
        if (DrawingTool *tool = scene->drawingTool()) {
            connect(tool, &DrawingTool::eraseStroked, this, &ImageToolController::onEraseStroked);
            connect(tool, &DrawingTool::eraseStrokeEnded, this, &ImageToolController::onEraseStrokeEnded);
        }
        connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this,
                &ImageToolController::onSelectionSummaryChanged);
    }
    // A document shown again may already have its photo selected.
    if (toolBar)
        toolBar->photoStudioButton()->setEnabled(photoStudioSource() != nullptr);
}

ImageToolController::~ImageToolController()
{
    if (m_scene) {
        // Has to be read before finishTool, which clears both pointers.
        const bool running = m_toolTarget || m_cropBox;
        // False throws the crop frame away without cropping. An erase stroke that is still open is
        // recorded for undo all the same, because its pixels are already in the picture.
        finishTool(false);
        // The bar outlives this controller; its tool must not stay checked
        // with nothing behind it. Unchecking it must not reach this object.
        if (running && m_toolBar) {
            disconnect(m_toolBar, nullptr, this, nullptr);
            m_toolBar->clearActiveTool();
        }
    }
    closeAdjustment();
    m_engraveTarget = nullptr;
    // The task holds only copies, but its result must not outlive us.
    m_previewWatcher.disconnect(this);
    // Blocks for as long as a running preview still needs; the disconnect before it keeps the
    // finished signal from reaching a half-destroyed object.
    m_previewWatcher.waitForFinished();
    // The panel is a child of the tool bar's window and may have been deleted with it; the guarded
    // pointer is then null.
    if (m_panel) {
        m_panel->disconnect(this);
        delete m_panel.data();
    }
}

// Looks at the selected entries themselves, so a picture inside a selected group is not searched
// for. Without a scene the list is empty, which lets callers treat both cases alike.
QList<HV_ImageItem *> ImageToolController::selectedImageItems() const
{
    QList<HV_ImageItem *> images;
    if (!m_scene)
        return images;
    for (QGraphicsItem *item : m_scene->selectionCache()) {
        if (item->type() == HV_ImageItem::Type)
            images.append(static_cast<HV_ImageItem *>(item));
    }
    return images;
}

// Other kinds of items do not matter: one picture selected together with two paths still gives the
// picture, while two pictures give null.
HV_ImageItem *ImageToolController::singleSelectedImage() const
{
    const QList<HV_ImageItem *> images = selectedImageItems();
    return images.size() == 1 ? images.first() : nullptr;
}

// Stricter than singleSelectedImage: the picture must be the whole selection. It also needs pixels
// and a positive size, because openPreparePhoto divides by its width and height.
HV_ImageItem *ImageToolController::photoStudioSource() const
{
    if (!m_scene)
        return nullptr;
    const QList<QGraphicsItem *> &selection = m_scene->selectionCache();
    if (selection.size() != 1 || selection.first()->type() != HV_ImageItem::Type)
        return nullptr;
    auto *image = static_cast<HV_ImageItem *>(selection.first());
    // Written as a negated "greater than", the size test refuses NaN as well as zero and negative
    // values.
    const QSizeF size = image->sceneCorner();
    if (image->currentImage().isNull() || !(size.width() > 0.0) || !(size.height() > 0.0))
        return nullptr;
    return image;
}

// The spin box holds the brush's full width: 9 gives a radius of 4.5. Zero, or no tool bar, gives
// 0.5, so the disc does not vanish.
double ImageToolController::eraseRadius() const
{
    const int width = m_toolBar ? m_toolBar->brushSizeSpin()->value() : 0;
    return std::max(width / 2.0, 0.5);
}

void ImageToolController::onSelectionSummaryChanged()
{
    if (m_toolBar)
        m_toolBar->photoStudioButton()->setEnabled(photoStudioSource() != nullptr);
    // Crop and erase work on one picture, so selecting anything else ends them. Unchecking the
    // tool comes back through onActiveToolChanged, which applies a pending crop rather than
    // dropping it.
    if (m_toolTarget && singleSelectedImage() != m_toolTarget && m_toolBar)
        m_toolBar->clearActiveTool();
}

// Compares addresses with the scene's items and does not look into the target, because an undo or
// a delete may have removed the picture while the tool was active. Call it before using
// m_toolTarget.
bool ImageToolController::targetInScene() const
{
    if (!m_scene || !m_toolTarget)
        return false;
    const QList<QGraphicsItem *> all = m_scene->items();
    return all.contains(m_toolTarget);
}

void ImageToolController::applyToSelectedImages(const std::function<QImage(const QImage &)> &edit,
                                                 const QString &undoText)
{
    if (!edit)
        return;
    editImagesAsOneStep(m_scene, selectedImageItems(), undoText, [&edit](HV_ImageItem *item) {
        // The edit gets a grey version of the picture. A null, unchanged or too large result
        // leaves the item as it was, in its original colours and without an undo entry.
        const QImage result = edit(traceGrayscale(item->currentImage()));
        if (result.isNull() || result == item->currentImage() || !DocumentPicture::fits(result))
            return false;
        item->setImage(result);
        return true;
    });
}

// Inverts the pixels themselves and leaves the invert flag of the engrave settings as it is, so
// the two can be combined.
void ImageToolController::performInvert()
{
    editImagesAsOneStep(m_scene, selectedImageItems(), tr("Invert Image"), [](HV_ImageItem *item) {
        const QImage inverted = invertedColours(item->currentImage());
        if (inverted.isNull())
            return false;
        item->setImage(inverted);
        return true;
    });
}

void ImageToolController::performTrim()
{
    editImagesAsOneStep(m_scene, selectedImageItems(), tr("Trim Image"), [](HV_ImageItem *item) {
        const QRect box = imageContentBox(traceGrayscale(item->currentImage()), item->engraveSettings.invert);
        if (box.isEmpty())
            return false;
        // Drawn in by a hair: a scale that is no power of two would
        // otherwise round the edges back out to the next pixel.
        constexpr double hair = 1e-6;
        // Width and height lose two hairs so that the right and bottom edges move inward too: a
        // box from 10 to 110 becomes 10.000001 to 109.999999. The result is mapped because
        // cropToSceneRect takes scene coordinates.
        const QRectF pixels(box.x() + hair, box.y() + hair, box.width() - 2 * hair, box.height() - 2 * hair);
        return item->cropToSceneRect(item->mapRectToScene(pixels));
    });
}

void ImageToolController::performRestore()
{
    const QList<HV_ImageItem *> images = selectedImageItems();
    // none_of is true for an empty list, so this one test also covers an empty selection and a
    // missing scene; m_scene can be used without a check below it.
    if (std::none_of(images.cbegin(), images.cend(), needsRestoring))
        return;
    const QString text = tr("Restore Image");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    for (HV_ImageItem *item : images) {
        // Pixels and settings are compared separately and get a command each, so a picture with
        // only changed settings is not put through an image edit.
        if (item->currentImage() != item->initialImage) {
            const ImageEditStart start(item);
            item->revertToOriginal();
            stack->push(new ImageEditCommand(m_scene, item, start.image, start.pos, start.transform, text));
        }
        const ImageEngraveSettings defaults = defaultEngraveSettings(item->initialImage, item->sourceName);
        if (item->engraveSettings != defaults) {
            const ImageEngraveSettings previous = item->engraveSettings;
            item->setEngraveSettings(defaults);
            stack->push(new ImageEngraveSettingsCommand(item, previous, text));
        }
    }
    stack->endMacro();
    m_scene->selectionGeometryUpdated();
}

// Traces every picture before opening the macro, so that a run without any outlines leaves no undo
// entry.
void ImageToolController::performTrace()
{
    const QList<HV_ImageItem *> images = selectedImageItems();
    if (images.isEmpty())
        return;
    QList<QGraphicsItem *> groups;
    QList<QGraphicsItem *> sources;
    for (HV_ImageItem *item : images) {
        if (HV_GroupItem *group = traceIntoGroup(m_scene, item)) {
            groups.append(group);
            // Only pictures that gave outlines are listed, so one that traced to nothing is
            // neither hidden nor deleted below.
            sources.append(item);
        }
    }
    if (groups.isEmpty())
        return;
    for (QGraphicsItem *group : qAsConst(groups)) {
        const int palette = m_scene->outlineLayerForNewPaths();
        m_scene->assignItemToLayer(static_cast<HV_GroupItem *>(group), palette);
        // The members are plot objects with a layer of their own; assigning just the group here
        // would leave theirs to chance.
        const QList<QGraphicsItem *> members = group->childItems();
        for (QGraphicsItem *member : members) {
            if (HV_PlotObject *object = plotObjectOf(member))
                m_scene->assignItemToLayer(object, palette);
        }
    }

    const QString text = tr("Trace Image");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    m_scene->addItemsWithUndo(groups, text);
    // 1 hides the traced pictures, 2 deletes them, anything else leaves them in place, as does a
    // missing tool bar. Either command sits in the same macro, so one undo removes the outlines
    // and brings the pictures back.
    const int sourceAction = m_toolBar ? m_toolBar->traceSourceAction() : 0;
    if (sourceAction == 1)
        stack->push(new SetItemsVisibleCommand(sources, false, text));
    else if (sourceAction == 2)
        stack->push(new DeleteItemsCommand(m_scene, sources, text));
    stack->endMacro();

    {
        // Swapping the selection would otherwise report each intermediate state, including an
        // empty one. refreshSelection must follow once the blocker is gone, or the rest of the
        // program would not hear of the new selection.
        const QSignalBlocker blocker(m_scene.data());
        m_scene->clearSelection();
        for (QGraphicsItem *group : qAsConst(groups))
            group->setSelected(true);
    }
    m_scene->refreshSelection();
}

void ImageToolController::onActiveToolChanged(QAbstractButton *button)
{
    // The old tool is finished before the new one starts, since both use m_toolTarget. Switching
    // from crop to erase therefore applies the crop first; a null button only ends the tool.
    finishTool(true);
    if (!m_toolBar || !button)
        return;
    if (button == m_toolBar->cropButton())
        startCrop();
    else if (button == m_toolBar->eraseButton())
        startErase();
}

// The target is cleared last because both finishing steps still read it. finishErase may run when
// no eraser was active: without an open stroke and outside eraser mode it changes nothing.
void ImageToolController::finishTool(bool apply)
{
    if (m_cropBox)
        finishCrop(apply);
    finishErase();
    m_toolTarget = nullptr;
}

void ImageToolController::startCrop()
{
    // A target can only come from an existing scene, so m_scene needs no check of its own after
    // this; the tool bar was checked by onActiveToolChanged.
    m_toolTarget = singleSelectedImage();
    if (!m_toolTarget) {
        m_toolBar->clearActiveTool();
        return;
    }
    m_cropBox = new CropBoxItem(m_toolTarget->sceneBoundingRect());
    // Shown over the document, never part of it.
    m_cropBox->setData(overlayItemDataKey, true);
    m_scene->addItem(m_cropBox);
    if (DrawingTool *tool = m_scene->drawingTool()) {
        tool->setFocusItem(m_cropBox);
        tool->setMode(DrawingTool::Crop);
    }
}

void ImageToolController::finishCrop(bool apply)
{
    // A scene that went took the frame with it.
    if (!m_scene) {
        m_cropBox = nullptr;
        return;
    }
    // The rectangle must be read while the frame exists; the frame is deleted further down, before
    // the crop itself.
    const QRectF rect = m_cropBox->sceneRect();
    m_scene->removePlotItem(m_cropBox);
    if (DrawingTool *tool = m_scene->drawingTool()) {
        // The drawing tool lets go of the frame before it is deleted, or it would keep a dangling
        // pointer. The mode goes back to Select only if it is still Crop, so a mode chosen in the
        // meantime survives.
        tool->setFocusItem(nullptr);
        if (tool->mode() == DrawingTool::Crop)
            tool->setMode(DrawingTool::Select);
    }
    delete m_cropBox;
    m_cropBox = nullptr;
    if (!apply || !targetInScene())
        return;
    HV_ImageItem *item = m_toolTarget;
    const ImageEditStart start(item);
    // A crop that changes nothing returns false and leaves no undo entry.
    if (item->cropToSceneRect(rect)) {
        m_scene->undoStack()->push(
            new ImageEditCommand(m_scene, item, start.image, start.pos, start.transform, tr("Crop Image")));
    }
    m_scene->selectionGeometryUpdated();
}

void ImageToolController::startErase()
{
    m_toolTarget = singleSelectedImage();
    if (!m_toolTarget) {
        m_toolBar->clearActiveTool();
        return;
    }
    if (DrawingTool *tool = m_scene->drawingTool())
        tool->setMode(DrawingTool::Eraser);
}

void ImageToolController::finishErase()
{
    // Closes a stroke still in progress while m_toolTarget is set, so that it becomes an undo step
    // before the tool goes away.
    onEraseStrokeEnded();
    if (!m_scene)
        return;
    if (DrawingTool *tool = m_scene->drawingTool(); tool && tool->mode() == DrawingTool::Eraser)
        tool->setMode(DrawingTool::Select);
}

void ImageToolController::onEraseStroked(const QPointF &scenePos, bool strokeBegin)
{
    if (!targetInScene())
        return;
    HV_ImageItem *item = m_toolTarget;
    // The backup is taken once per stroke, so undo removes a whole stroke and not one dab. A
    // second begin inside an open stroke keeps the first backup, and a move without a begin is
    // ignored.
    if (strokeBegin && !m_strokeOpen) {
        m_eraseBackup = item->currentImage();
        m_strokeOpen = true;
    } else if (!m_strokeOpen) {
        return;
    }
    QImage grey = traceGrayscale(item->currentImage());
    // An empty area means the disc missed the picture; the item then keeps its image and is not
    // turned grey by a stroke beside it.
    if (eraseDisc(grey, item->sceneTransform(), scenePos, eraseRadius()).isEmpty())
        return;
    item->setImage(grey);
}

void ImageToolController::onEraseStrokeEnded()
{
    if (!m_strokeOpen)
        return;
    // Lowered first, since both the drawing tool's signal and finishErase lead here; the second
    // call then finds no open stroke.
    m_strokeOpen = false;
    // The pixels are compared because a stroke may have passed only over places that were already
    // blank. Position and transform are the current ones, as erasing does not alter them.
    if (targetInScene() && m_toolTarget->currentImage() != m_eraseBackup) {
        HV_ImageItem *item = m_toolTarget;
        m_scene->undoStack()->push(
            new ImageEditCommand(m_scene, item, m_eraseBackup, item->pos(), item->transform(), tr("Erase Image")));
    }
    // Gives up the copy of the picture, also when the target has left the scene and nothing was
    // recorded.
    m_eraseBackup = QImage();
}

QString ImageToolController::layerLabel(const HV_ImageItem *item) const
{
    if (!item || item->paletteIndex < 0)
        return tr("No layer");
    // Padded to two digits: index 3 gives "C03", and with a layer named Photo the label reads "C03
    // · Photo".
    const QString code = QStringLiteral("C%1").arg(item->paletteIndex, 2, 10, QLatin1Char('0'));
    const CutLayer *layer = m_scene ? m_scene->cutLayer(item->paletteIndex) : nullptr;
    // Both texts go into one arg() call, which fills the places in a single pass; a layer name
    // that contains "%1" is shown as it is.
    if (layer && !layer->name.isEmpty())
        return QStringLiteral("%1 · %2").arg(code, layer->name);
    return code;
}

ImageEngravePanel *ImageToolController::engravePanel() const
{
    return m_panel.data();
}

// The same address test as targetInScene, for the panel's target, which lives apart from that of
// crop and erase.
bool ImageToolController::engraveTargetInScene() const
{
    if (!m_scene || !m_engraveTarget)
        return false;
    const QList<QGraphicsItem *> all = m_scene->items();
    return all.contains(m_engraveTarget);
}

// Keeps m_engraveTarget, which applyEngrave still reads afterwards. A preview already running is
// not stopped; its result is ignored on arrival because m_adjusting is false.
void ImageToolController::closeAdjustment()
{
    m_adjusting = false;
    m_previewTimer.stop();
}

void ImageToolController::openEngravePanel()
{
    HV_ImageItem *target = singleSelectedImage();
    if (!target)
        return;
    closeAdjustment();
    m_engraveTarget = target;
    m_lastTargetSize = target->sceneCorner();
    m_pendingSettings = target->engraveSettings;
    m_adjusting = true;
    // A task started for an earlier opening carries the old number, and onEngravePreviewReady
    // drops its result.
    ++m_adjustmentSerial;

    // The panel is made once and refilled on later openings; connecting inside this block keeps
    // the signals from being connected twice.
    if (!m_panel) {
        m_panel = new ImageEngravePanel(m_toolBar ? m_toolBar->window() : nullptr);
        // Size and resolution are read from the panel when the preview starts, so this signal only
        // has to restart the timer. The settings travel with their signal and are stored first.
        connect(m_panel, &ImageEngravePanel::jobChanged, &m_previewTimer, qOverload<>(&QTimer::start));
        connect(m_panel, &ImageEngravePanel::settingsChanged, this, &ImageToolController::onEngraveSettingsChanged);
        connect(m_panel, &ImageEngravePanel::applyRequested, this, &ImageToolController::applyEngrave);
        connect(m_panel, &ImageEngravePanel::discardRequested, this, &ImageToolController::discardEngrave);
    }
    const PlotProperties *properties = target->plotProperties();
    m_panel->setPicturePixels(target->currentImage().size());
    m_panel->setTarget(m_lastTargetSize, target->engraveDpi(), properties ? properties->infill.dotTime : 0,
                       layerLabel(target));
    m_panel->setSettings(target->engraveSettings);
    m_panel->setPreview(QImage(), QImage());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    // Started at once, without the timer's delay, as there is no burst of changes to wait for.
    startEngravePreview();
}

void ImageToolController::onEngraveSettingsChanged(const ImageEngraveSettings &settings)
{
    if (!m_adjusting || !m_engraveTarget)
        return;
    m_pendingSettings = settings;
    m_previewTimer.start();
}

void ImageToolController::startEngravePreview()
{
    if (!m_panel || !m_adjusting || !engraveTargetInScene())
        return;
    // Until its result is taken, a finished task still counts as running: a
    // new future would drop the result the watcher has yet to deliver.
    if (m_previewRunning) {
        // Changes made during a run collapse into a single further run, which reads the values
        // current at that time.
        m_previewPending = true;
        return;
    }
    m_panel->setBusy(true);
    ++m_previewRuns;
    m_previewRunning = true;
    m_previewSerial = m_adjustmentSerial;
    // QtConcurrent copies the arguments into the task, so the worker does not touch the item or
    // the panel and both may change or go away while it runs.
    m_previewWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), runEngravePreview,
                                                 m_engraveTarget->currentImage(), m_panel->targetSize(),
                                                 m_panel->dpi(), m_pendingSettings));
}

void ImageToolController::onEngravePreviewReady()
{
    // Cleared before anything else; otherwise the restart below would see a running task and
    // merely queue itself again.
    m_previewRunning = false;
    if (!m_panel)
        return;
    // A task of an earlier opening drew another picture or older settings.
    if (m_adjusting && m_previewSerial == m_adjustmentSerial) {
        const QPair<QImage, QImage> result = m_previewWatcher.result();
        m_panel->setPreview(result.first, result.second);
    }
    if (m_previewPending) {
        m_previewPending = false;
        startEngravePreview();
        // A started follow-up keeps the busy sign on. If startEngravePreview declined, because the
        // adjustment ended or the picture left the scene, the sign is taken off here.
        if (m_previewRunning)
            return;
    }
    m_panel->setBusy(false);
}

// Previews are drawn from copies and the item is not altered before Apply, so there is nothing to
// roll back.
void ImageToolController::discardEngrave()
{
    if (m_adjusting)
        closeAdjustment();
}

void ImageToolController::onSceneChangedForEngrave()
{
    if (!m_adjusting || !m_engraveTarget || !m_panel)
        return;
    // The picture was deleted or its addition undone while the panel was open. The pointer is
    // dropped as well, so that later calls cannot reach a deleted item.
    if (!engraveTargetInScene()) {
        closeAdjustment();
        m_engraveTarget = nullptr;
        m_panel->hide();
        return;
    }
    // A crop or a resample changes the pixels that Pass-Through sends.
    m_panel->setPicturePixels(m_engraveTarget->currentImage().size());
    const QSizeF size = m_engraveTarget->sceneCorner();
    if (!sizeDiffers(size, m_lastTargetSize))
        return;
    m_lastTargetSize = size;
    // Resolution and dot time are handed back from the panel itself, so what the user entered
    // there survives; only the size and the layer label are renewed.
    m_panel->setTarget(size, m_panel->dpi(), m_panel->dotTime(), layerLabel(m_engraveTarget));
    m_previewTimer.start();
}

void ImageToolController::applyPanelLayerSettings(int paletteIndex, const QString &undoText)
{
    const CutLayer *layer = m_scene->cutLayer(paletteIndex);
    if (!layer || !m_panel)
        return;
    // The scene's layer is const here: the change is made on a copy and reaches the scene through
    // the command. If neither value differs, nothing is pushed. Callers have a macro open, so this
    // joins their undo step.
    CutLayer changed = *layer;
    changed.infill.scanlinesPerInch = m_panel->dpi();
    changed.infill.dotTime = m_panel->dotTime();
    if (changed.infill.scanlinesPerInch == layer->infill.scanlinesPerInch
        && changed.infill.dotTime == layer->infill.dotTime)
        return;
    m_scene->undoStack()->push(new UpdateCutLayerCommand(m_scene, paletteIndex, changed, undoText, false));
}

QTransform ImageToolController::resizedTransform(const HV_ImageItem *item, const QSizeF &target) const
{
    const QSizeF current = item->sceneCorner();
    if (!(current.width() > 0.0) || !(current.height() > 0.0))
        return item->transform();
    // The scale acts before the item's own transform, so it works along the picture's axes and
    // keeps rotation and position. From 100 x 50 to 150 x 50 the factors are 1.5 and 1.
    return QTransform::fromScale(target.width() / current.width(), target.height() / current.height())
        * item->transform();
}

void ImageToolController::applyEngrave()
{
    if (!m_adjusting || !m_panel || !engraveTargetInScene())
        return;
    // Ends the adjustment before the item is touched, since the edits below change the scene and
    // onSceneChangedForEngrave would otherwise react to them.
    closeAdjustment();
    HV_ImageItem *item = m_engraveTarget;
    ImageEngraveSettings settings = m_panel->settings();
    settings.adjusted = true;
    const QSizeF size = m_panel->targetSize();
    const bool resize = sizeDiffers(size, item->sceneCorner());
    // Reads the flag the item had before this Apply. The first Apply on a placed picture makes a
    // copy marked as adjusted; applying again to that copy edits it in place.
    if (item->engraveSettings.adjusted)
        applyInPlace(item, settings, size, resize);
    else
        applyAsCopy(item, settings, size, resize);
}

void ImageToolController::applyInPlace(HV_ImageItem *item, const ImageEngraveSettings &settings, const QSizeF &size,
                                       bool resize)
{
    const QString text = tr("Adjust Image");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    if (resize) {
        const ImageEditStart start(item);
        item->setTransform(resizedTransform(item, size));
        stack->push(new ImageEditCommand(m_scene, item, start.image, start.pos, start.transform, text));
    }
    applyPanelLayerSettings(item->paletteIndex, text);
    const ImageEngraveSettings previous = item->engraveSettings;
    item->setEngraveSettings(settings);
    // Compares what the item holds after the call, not what was passed in, so a setting that had
    // no effect adds no command.
    if (item->engraveSettings != previous)
        stack->push(new ImageEngraveSettingsCommand(item, previous, text));
    stack->endMacro();
    m_scene->selectionGeometryUpdated();
}

void ImageToolController::applyAsCopy(HV_ImageItem *item, const ImageEngraveSettings &settings, const QSizeF &size,
                                      bool resize)
{
    // Cloning and its type check come before the macro, so a failure leaves the scene and the undo
    // stack untouched. Deleting a null clone does nothing.
    QGraphicsItem *clone = HV_QGraphicsScene::cloneItem(item, false);
    if (!clone || clone->type() != HV_ImageItem::Type) {
        delete clone;
        return;
    }
    auto *copy = static_cast<HV_ImageItem *>(clone);
    const int sourceIndex = item->paletteIndex;
    const int index = firstFreePaletteIndex(m_scene, sourceIndex);
    copy->sourceName = tr("Adjusted: %1").arg(item->sourceName);
    copy->paletteIndex = index;
    if (resize)
        copy->setTransform(resizedTransform(item, size));
    copy->setEngraveSettings(settings);

    const QString text = tr("Adjust Image");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    m_scene->addItem(copy);
    m_scene->addItemsWithUndo({copy}, text);
    // Looked up only after the copy was added, because a free index had no layer before that. A
    // layer that already has a name, such as the source's when all indices are taken, keeps it.
    if (const CutLayer *layer = m_scene->cutLayer(index); layer && layer->name.isEmpty()) {
        CutLayer named = *layer;
        named.name = tr("Dither");
        stack->push(new UpdateCutLayerCommand(m_scene, index, named, text, false));
    }
    bool hideSource = true;
    // On a shared layer the panel's resolution and dot time are not written, as they would change
    // the source and its neighbours too.
    if (index != sourceIndex) {
        applyPanelLayerSettings(index, text);
        // Only a layer the source has to itself goes off with it: other
        // pictures on it must stay on the canvas and in the job.
        const QList<HV_PlotObject *> onSourceLayer = m_scene->itemsOnLayer(sourceIndex);
        const bool sourceAlone = onSourceLayer.size() == 1 && onSourceLayer.first() == item;
        // The source disappears in one of two ways. Alone on a layer of pictures, its layer is
        // switched off for display and output; with a second picture on that layer, hideSource
        // stays true and just the item is dealt with.
        if (sourceAlone && m_scene->layerHoldsOnlyImages(sourceIndex)) {
            if (const CutLayer *layer = m_scene->cutLayer(sourceIndex)) {
                CutLayer off = *layer;
                off.output = false;
                off.show = false;
                stack->push(new UpdateCutLayerCommand(m_scene, sourceIndex, off, text, false));
                hideSource = false;
            }
        }
    }
    if (hideSource)
        stack->push(new ShowHiddenMembersCommand(m_scene, {item}, true, text));
    stack->endMacro();

    {
        const QSignalBlocker blocker(m_scene.data());
        m_scene->clearSelection();
        copy->setSelected(true);
    }
    m_scene->refreshSelection();
}

void ImageToolController::openPreparePhoto()
{
    HV_ImageItem *source = photoStudioSource();
    if (!source)
        return;
    const QRectF bounds = source->sceneBoundingRect();
    if (!(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return;

    // Pixels of the picture onto the unit square of its bounds on the scene.
    const QImage &picture = source->currentImage();
    const double w = picture.width();
    const double h = picture.height();
    // Three corners are enough for a transform made of scale, rotation, shear and offset; the
    // fourth follows from them.
    const QPointF topLeft = source->mapToScene(QPointF(0, 0));
    const QPointF topRight = source->mapToScene(QPointF(w, 0));
    const QPointF bottomLeft = source->mapToScene(QPointF(0, h));
    // Each edge is divided by its pixel count and by the bounds. A 200 x 100 picture lying upright
    // on 50 x 25 gets 50 / 200 / 50 = 0.005 across and 25 / 100 / 25 = 0.01 down, so pixel (200,
    // 100) maps to (1, 1).
    const QTransform placement(
        (topRight.x() - topLeft.x()) / w / bounds.width(), (topRight.y() - topLeft.y()) / w / bounds.height(),
        (bottomLeft.x() - topLeft.x()) / h / bounds.width(), (bottomLeft.y() - topLeft.y()) / h / bounds.height(),
        (topLeft.x() - bounds.x()) / bounds.width(), (topLeft.y() - bounds.y()) / bounds.height());

    QDialog host(m_toolBar ? m_toolBar->window() : nullptr);
    host.setModal(true);
    host.setWindowTitle(tr("Photo Studio"));
    host.resize(1180, 760);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    QImage prepared;
    QSizeF preparedSize;
    int preparedDpi = 0;
    // The callback writes to local variables by reference, which holds because the window belongs
    // to the dialog and both end with this method. The dialog is accepted only after all three
    // values are stored.
    auto *window = new PrepWindow(&host, picture, source->sourceName, bounds.size(), source->engraveDpi(), placement,
                                  source->sceneOrientation(),
                                  [&](const QImage &image, const QSizeF &sizeMm, int dpi) {
                                      // The window stays open for a lower resolution.
                                      const QString refusal = preparedPhotoRefusal(image, sizeMm, dpi);
                                      if (!refusal.isEmpty()) {
                                          MessageBoxes::warning(&host, tr("Photo Studio"), refusal);
                                          return;
                                      }
                                      prepared = image;
                                      preparedSize = sizeMm;
                                      preparedDpi = dpi;
                                      host.accept();
                                  });
    layout->addWidget(window);
    const QPointer<ImageToolController> guard(this);
    const int answer = PrepWindow::runDialog(host);
    // Events are handled while the dialog is open, so this controller or the picture may be gone.
    // The guard is tested first because photoStudioSource needs a living object, and source is
    // compared by address before it is used again.
    if (!guard || answer != QDialog::Accepted || prepared.isNull() || photoStudioSource() != source)
        return;
    addPreparedPhoto(source, prepared, preparedSize, preparedDpi);
}

// An empty text means the picture is accepted. The single picture is checked first, then the
// document's total with the picture and its engraving added.
QString ImageToolController::preparedPhotoRefusal(const QImage &prepared, const QSizeF &sizeMm, int dpi) const
{
    if (!DocumentPicture::fits(prepared))
        return DocumentPicture::tooLargeToKeepText(prepared.size());
    // It renders an engraving picture of its own at the layer's density.
    DocumentPictureTotal total(m_scene);
    total.addPicture(prepared);
    if (!prepared.isNull())
        total.addEngraving(QTransform::fromScale(sizeMm.width() / prepared.width(), sizeMm.height() / prepared.height()),
                           prepared.size(), HV_ImageItem::engraveDpiFor(dpi));
    return total.fits() ? QString() : DocumentPicture::tooManyText(tr("The prepared photo"));
}

bool ImageToolController::addPreparedPhoto(HV_ImageItem *source, const QImage &prepared, const QSizeF &sizeMm,
                                           int dpi)
{
    // The refusal is tested again here so that the method also holds its limits for a caller that
    // did not ask first; it returns false before anything has changed.
    if (!m_scene || !source || prepared.isNull() || !preparedPhotoRefusal(prepared, sizeMm, dpi).isEmpty())
        return false;
    const int sourceIndex = source->paletteIndex;
    const int index = firstFreePaletteIndex(m_scene, sourceIndex);
    // The source layer's values are copied before the scene is altered; a source without a layer
    // falls back to the defaults of a new one.
    CutLayer layerTemplate = CutLayer::newLayer(index);
    if (const CutLayer *layer = m_scene->cutLayer(sourceIndex))
        layerTemplate = *layer;

    auto *item = new HV_ImageItem(prepared, tr("Prepared: %1").arg(source->sourceName),
                                  QTransform::fromScale(sizeMm.width() / prepared.width(),
                                                        sizeMm.height() / prepared.height()));
    item->setPos(source->sceneBoundingRect().topLeft());
    item->paletteIndex = index;
    ImageEngraveSettings settings;
    settings.mode = EngravePassThrough;
    // Marks the photo as already adjusted, so that a later Apply from the engrave panel edits it
    // in place instead of adding another copy.
    settings.adjusted = true;
    item->setEngraveSettings(settings);

    const QString text = tr("Photo Studio");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    m_scene->addItem(item);
    m_scene->addItemsWithUndo({item}, text);
    if (index != sourceIndex) {
        if (const CutLayer *layer = m_scene->cutLayer(index)) {
            CutLayer named = *layer;
            named.name = tr("Prepared photo");
            named.infill = layerTemplate.infill;
            named.outline = layerTemplate.outline;
            named.output = layerTemplate.output;
            // Must come after the infill is copied, which would overwrite it with the source
            // layer's density. When no index was free, this block is skipped and the shared layer
            // keeps its own.
            named.infill.scanlinesPerInch = dpi;
            stack->push(new UpdateCutLayerCommand(m_scene, index, named, text, false));
        }
    }
    // Part of the same macro, so a single undo takes the prepared photo away and brings the source
    // back.
    stack->push(new ShowHiddenMembersCommand(m_scene, {source}, true, text));
    stack->endMacro();

    {
        const QSignalBlocker blocker(m_scene.data());
        m_scene->clearSelection();
        item->setSelected(true);
    }
    m_scene->refreshSelection();
    return true;
}
