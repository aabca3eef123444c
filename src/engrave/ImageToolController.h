#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>

#include <functional>

class CropBoxItem;
class HV_ImageItem;
class HV_QGraphicsScene;
class ImageToolBar;
class QAbstractButton;

// The image tool row at work on the shown document: Invert, Trim, Restore,
// Crop, Erase and Vector act on the selected pictures, each user action one
// undo step. An edit changes the item first and then pushes a command that
// was given the state before it. One controller serves one scene; the hub
// replaces it when another document is shown.
class ImageToolController : public QObject
{
    Q_OBJECT

public:
    ImageToolController(ImageToolBar *toolBar, HV_QGraphicsScene *scene, QObject *parent = nullptr);
    // A running crop is dropped, an open erase stroke kept as its undo step.
    ~ImageToolController() override;

    // The pictures of the scene's selection list, in its order.
    QList<HV_ImageItem *> selectedImageItems() const;
    // The one selected picture (other kinds may be selected beside it), else null.
    HV_ImageItem *singleSelectedImage() const;
    // The picture when it is the only selected item, holds a picture and has
    // a positive size both ways; else null.
    HV_ImageItem *photoStudioSource() const;

    // Sets each selected picture to edit(its grey copy) when that is not
    // null and differs, one command per picture named undoText, one step in all.
    void applyToSelectedImages(const std::function<QImage(const QImage &)> &edit, const QString &undoText);

    // What Crop or Erase works on; null while neither runs.
    HV_ImageItem *toolTarget() const { return m_toolTarget; }
    CropBoxItem *cropBox() const { return m_cropBox; }
    bool isStrokeOpen() const { return m_strokeOpen; }
    // The erase brush radius in millimetres: half the bar's width, at least 0.5.
    double eraseRadius() const;

public slots:
    void onActiveToolChanged(QAbstractButton *button);
    void performInvert();
    void performTrim();
    void performRestore();
    void performTrace();
    void onEraseStroked(const QPointF &scenePos, bool strokeBegin);
    void onEraseStrokeEnded();

private:
    void onSelectionSummaryChanged();
    void finishTool(bool apply);
    void startCrop();
    void finishCrop(bool apply);
    void startErase();
    void finishErase();
    // Compares pointers only: the target may already be freed.
    bool targetInScene() const;

    QPointer<ImageToolBar> m_toolBar;
    QPointer<HV_QGraphicsScene> m_scene;
    HV_ImageItem *m_toolTarget = nullptr;
    CropBoxItem *m_cropBox = nullptr;
    QImage m_eraseBackup;
    bool m_strokeOpen = false;
};
