#include "engrave/ImageToolController.h"

#include "app/ToolButton.h"
#include "document/CropBoxItem.h"
#include "document/DeleteItemsCommand.h"
#include "document/DrawingTool.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ImageEditCommand.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "document/SceneItems.h"
#include "document/SetItemsVisibleCommand.h"
#include "engrave/BitmapTrace.h"
#include "engrave/ImageEdits.h"
#include "view/panels/ImageToolBar.h"

#include <QSignalBlocker>
#include <QSpinBox>
#include <QUndoStack>

#include <algorithm>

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
    ~ImageEditBatch()
    {
        if (m_open)
            m_stack->endMacro();
    }
    ImageEditBatch(const ImageEditBatch &) = delete;
    ImageEditBatch &operator=(const ImageEditBatch &) = delete;

    void push(QUndoCommand *command)
    {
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
    bool m_open = false;
};

// The picture, position and transform an edit starts from.
struct ImageEditStart
{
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
        ImageEditBatch batch(scene->undoStack(), text, images.size() > 1);
        for (HV_ImageItem *item : images) {
            const ImageEditStart start(item);
            if (change(item))
                batch.push(new ImageEditCommand(scene, item, start.image, start.pos, start.transform, text));
        }
    }
    scene->selectionGeometryUpdated();
}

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
    scene->addItem(group);
    QList<QGraphicsItem *> members;
    for (const TracedShape &shape : shapes) {
        members.append(new HV_PathItem(shape.outline));
        for (const QPainterPath &hole : shape.holes)
            members.append(new HV_PathItem(hole));
    }
    group->addMembers(members);
    // A rendered engraving has its own resolution; the outlines still have
    // to cover the picture as it lies on the canvas.
    const QImage &current = item->currentImage();
    QTransform scale;
    if (!current.isNull() && !picture.isNull() && current.size() != picture.size())
        scale.scale(double(current.width()) / picture.width(), double(current.height()) / picture.height());
    group->setTransform(scale * item->sceneTransform());
    return group;
}

} // namespace

ImageToolController::ImageToolController(ImageToolBar *toolBar, HV_QGraphicsScene *scene, QObject *parent)
    : QObject(parent)
    , m_toolBar(toolBar)
    , m_scene(scene)
{
    if (toolBar) {
        connect(toolBar, &ImageToolBar::activeToolChanged, this, &ImageToolController::onActiveToolChanged);
        connect(toolBar->invertButton(), &QAbstractButton::clicked, this, &ImageToolController::performInvert);
        connect(toolBar->trimButton(), &QAbstractButton::clicked, this, &ImageToolController::performTrim);
        connect(toolBar->restoreButton(), &QAbstractButton::clicked, this, &ImageToolController::performRestore);
        connect(toolBar->vectorButton(), &QAbstractButton::clicked, this, &ImageToolController::performTrace);
        // Adjust has nothing to open yet.
        toolBar->adjustButton()->setEnabled(false);
    }
    if (scene) {
        if (DrawingTool *tool = scene->drawingTool()) {
            connect(tool, &DrawingTool::eraseStroked, this, &ImageToolController::onEraseStroked);
            connect(tool, &DrawingTool::eraseStrokeEnded, this, &ImageToolController::onEraseStrokeEnded);
        }
        connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this,
                &ImageToolController::onSelectionSummaryChanged);
    }
}

ImageToolController::~ImageToolController()
{
    if (!m_scene)
        return;
    const bool running = m_toolTarget || m_cropBox;
    finishTool(false);
    // The bar outlives this controller; its tool must not stay checked
    // with nothing behind it. Unchecking it must not reach this object.
    if (running && m_toolBar) {
        disconnect(m_toolBar, nullptr, this, nullptr);
        m_toolBar->clearActiveTool();
    }
}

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

HV_ImageItem *ImageToolController::singleSelectedImage() const
{
    const QList<HV_ImageItem *> images = selectedImageItems();
    return images.size() == 1 ? images.first() : nullptr;
}

HV_ImageItem *ImageToolController::photoStudioSource() const
{
    if (!m_scene)
        return nullptr;
    const QList<QGraphicsItem *> &selection = m_scene->selectionCache();
    if (selection.size() != 1 || selection.first()->type() != HV_ImageItem::Type)
        return nullptr;
    auto *image = static_cast<HV_ImageItem *>(selection.first());
    const QSizeF size = image->sceneCorner();
    if (image->currentImage().isNull() || !(size.width() > 0.0) || !(size.height() > 0.0))
        return nullptr;
    return image;
}

double ImageToolController::eraseRadius() const
{
    const int width = m_toolBar ? m_toolBar->brushSizeSpin()->value() : 0;
    return std::max(width / 2.0, 0.5);
}

void ImageToolController::onSelectionSummaryChanged()
{
    if (m_toolTarget && singleSelectedImage() != m_toolTarget && m_toolBar)
        m_toolBar->clearActiveTool();
}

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
        const QImage result = edit(traceGrayscale(item->currentImage()));
        if (result.isNull() || result == item->currentImage())
            return false;
        item->setImage(result);
        return true;
    });
}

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
        const QRectF pixels(box.x() + hair, box.y() + hair, box.width() - 2 * hair, box.height() - 2 * hair);
        return item->cropToSceneRect(item->mapRectToScene(pixels));
    });
}

void ImageToolController::performRestore()
{
    const QList<HV_ImageItem *> images = selectedImageItems();
    if (std::none_of(images.cbegin(), images.cend(), needsRestoring))
        return;
    const QString text = tr("Restore Image");
    QUndoStack *stack = m_scene->undoStack();
    stack->beginMacro(text);
    for (HV_ImageItem *item : images) {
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
            sources.append(item);
        }
    }
    if (groups.isEmpty())
        return;
    for (QGraphicsItem *group : qAsConst(groups)) {
        const int palette = m_scene->outlineLayerForNewPaths();
        m_scene->assignItemToLayer(static_cast<HV_GroupItem *>(group), palette);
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
    const int sourceAction = m_toolBar ? m_toolBar->traceSourceAction() : 0;
    if (sourceAction == 1)
        stack->push(new SetItemsVisibleCommand(sources, false, text));
    else if (sourceAction == 2)
        stack->push(new DeleteItemsCommand(m_scene, sources, text));
    stack->endMacro();

    {
        const QSignalBlocker blocker(m_scene.data());
        m_scene->clearSelection();
        for (QGraphicsItem *group : qAsConst(groups))
            group->setSelected(true);
    }
    m_scene->refreshSelection();
}

void ImageToolController::onActiveToolChanged(QAbstractButton *button)
{
    finishTool(true);
    if (!m_toolBar || !button)
        return;
    if (button == m_toolBar->cropButton())
        startCrop();
    else if (button == m_toolBar->eraseButton())
        startErase();
}

void ImageToolController::finishTool(bool apply)
{
    if (m_cropBox)
        finishCrop(apply);
    finishErase();
    m_toolTarget = nullptr;
}

void ImageToolController::startCrop()
{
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
    const QRectF rect = m_cropBox->sceneRect();
    m_scene->removePlotItem(m_cropBox);
    if (DrawingTool *tool = m_scene->drawingTool()) {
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
    if (strokeBegin && !m_strokeOpen) {
        m_eraseBackup = item->currentImage();
        m_strokeOpen = true;
    } else if (!m_strokeOpen) {
        return;
    }
    QImage grey = traceGrayscale(item->currentImage());
    if (eraseDisc(grey, item->sceneTransform(), scenePos, eraseRadius()).isEmpty())
        return;
    item->setImage(grey);
}

void ImageToolController::onEraseStrokeEnded()
{
    if (!m_strokeOpen)
        return;
    m_strokeOpen = false;
    if (targetInScene() && m_toolTarget->currentImage() != m_eraseBackup) {
        HV_ImageItem *item = m_toolTarget;
        m_scene->undoStack()->push(
            new ImageEditCommand(m_scene, item, m_eraseBackup, item->pos(), item->transform(), tr("Erase Image")));
    }
    m_eraseBackup = QImage();
}
