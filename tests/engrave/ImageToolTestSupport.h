#pragma once

#include "app/ToolButton.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/ImageToolController.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/ImageToolBar.h"

#include "common/WidgetTestSupport.h"
#include "document/SceneTestItems.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace ImageToolTest {

// A picture of one colour with an optional block of another.
inline QImage filledPicture(QSize size, QColor background, QRect block = QRect(), QColor ink = Qt::black,
                            QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(size, format);
    picture.fill(background);
    if (!block.isNull()) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(block, ink);
    }
    return picture;
}

// A picture item placed with a scale at a position, as an import places it.
inline HV_ImageItem *placedImage(const QImage &picture, double mmPerPixel, QPointF pos,
                                 const QString &name = QStringLiteral("picture.png"))
{
    auto *item = new HV_ImageItem(picture, name, QTransform::fromScale(mmPerPixel, mmPerPixel));
    item->setPos(pos);
    return item;
}

// One document on a canvas with the image tool row and its controller, as the
// program has them for the shown tab. The view shows 4 pixels per millimetre.
struct ImageToolFixture
{
    ImageToolFixture()
    {
        view.resize(800, 600);
        view.show();
        view.setDocumentScene(scene.get());
        view.setTransform(QTransform::fromScale(4, 4));
        view.centerOn(QPointF(50, 40));
    }
    ~ImageToolFixture()
    {
        // The controller first: it still has things to take off its scene.
        controller.reset();
        view.setDocumentScene(nullptr);
    }

    // Adds the items as one user edit and selects them.
    void addAndSelect(const QList<QGraphicsItem *> &items)
    {
        addToScene(*scene, items);
        select(items);
    }
    void select(const QList<QGraphicsItem *> &items)
    {
        scene->selectItems(items);
        scene->refreshSelectionNow();
    }
    QUndoStack *stack() const { return scene->undoStack(); }
    QPoint at(const QPointF &scenePos) const { return view.mapFromScene(scenePos); }
    // The scene point a press at the viewport point reaches the scene with.
    QPointF sceneAt(const QPointF &scenePos) const { return view.mapToScene(at(scenePos)); }
    WidgetPointer pointer() { return WidgetPointer(view.viewport()); }

    ImageToolBar bar;
    std::unique_ptr<HV_QGraphicsScene> scene = std::make_unique<HV_QGraphicsScene>();
    HV_QGraphicsView view;
    std::unique_ptr<ImageToolController> controller =
        std::make_unique<ImageToolController>(&bar, scene.get());
};

} // namespace ImageToolTest
