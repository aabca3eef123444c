#pragma once

#include "engrave/ImageEngraveSettings.h"

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QTransform>

#include <functional>

class CropBoxItem;
class HV_ImageItem;
class HV_QGraphicsScene;
class ImageEngravePanel;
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
    // null, differs and is no larger than a document may hold, one command
    // per picture named undoText, one step in all.
    void applyToSelectedImages(const std::function<QImage(const QImage &)> &edit, const QString &undoText);

    // What Crop or Erase works on; null while neither runs.
    HV_ImageItem *toolTarget() const { return m_toolTarget; }
    CropBoxItem *cropBox() const { return m_cropBox; }
    bool isStrokeOpen() const { return m_strokeOpen; }
    // The erase brush radius in millimetres: half the bar's width, at least 0.5.
    double eraseRadius() const;

    // Adjust: opens the engrave panel on the one selected picture.
    void openEngravePanel();
    ImageEngravePanel *engravePanel() const;
    bool isAdjusting() const { return m_adjusting; }
    // From the start of a preview task until its result has been taken.
    bool isPreviewRunning() const { return m_previewRunning; }
    bool isPreviewScheduled() const { return m_previewTimer.isActive() || m_previewPending; }
    // Preview tasks started so far.
    int previewRunCount() const { return m_previewRuns; }
    // Photo Studio: prepares the one selected photo in its window, modally.
    void openPreparePhoto();
    // Puts a prepared photo over its source, on a layer of its own. False,
    // and nothing added, for a photo larger than a document may hold, or
    // one that would take the document's pictures past their total.
    bool addPreparedPhoto(HV_ImageItem *source, const QImage &prepared, const QSizeF &sizeMm, int dpi);
    // Why a prepared photo cannot join the document; empty when it can.
    QString preparedPhotoRefusal(const QImage &prepared, const QSizeF &sizeMm, int dpi) const;
    // "C05 · Wood", "C05" for a layer without a name, "No layer".
    QString layerLabel(const HV_ImageItem *item) const;

public slots:
    void onActiveToolChanged(QAbstractButton *button);
    void performInvert();
    void performTrim();
    void performRestore();
    void performTrace();
    void onEngraveSettingsChanged(const ImageEngraveSettings &settings);
    void startEngravePreview();
    void onEngravePreviewReady();
    void applyEngrave();
    void discardEngrave();
    void onSceneChangedForEngrave();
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
    bool engraveTargetInScene() const;
    void closeAdjustment();
    void applyPanelLayerSettings(int paletteIndex, const QString &undoText);
    QTransform resizedTransform(const HV_ImageItem *item, const QSizeF &target) const;
    void applyInPlace(HV_ImageItem *item, const ImageEngraveSettings &settings, const QSizeF &size, bool resize);
    void applyAsCopy(HV_ImageItem *item, const ImageEngraveSettings &settings, const QSizeF &size, bool resize);

    QPointer<ImageToolBar> m_toolBar;
    QPointer<HV_QGraphicsScene> m_scene;
    // Parented to the bar's window, which may go first.
    QPointer<ImageEngravePanel> m_panel;
    HV_ImageItem *m_toolTarget = nullptr;
    CropBoxItem *m_cropBox = nullptr;
    QImage m_eraseBackup;
    bool m_strokeOpen = false;
    ImageEngraveSettings m_pendingSettings;
    bool m_adjusting = false;
    HV_ImageItem *m_engraveTarget = nullptr;
    QSizeF m_lastTargetSize{-1.0, -1.0};
    bool m_previewPending = false;
    bool m_previewRunning = false;
    // Which opening of the panel the running task renders for.
    int m_adjustmentSerial = 0;
    int m_previewSerial = 0;
    int m_previewRuns = 0;
    QTimer m_previewTimer;
    QFutureWatcher<QPair<QImage, QImage>> m_previewWatcher;
};
