#pragma once

#include "document/HV_PlotObject.h"
#include "engrave/ImageEngraveSettings.h"

#include <QGraphicsPixmapItem>
#include <QImage>

#include <memory>

class ImageLevels;
class QTimer;
template <typename T>
class QFutureWatcher;

// The raster object of a document: a picture sized and turned by its item
// transform (pixels to millimetres). It keeps the picture as first placed,
// the picture as edited, its engraving settings and pictures that serve only
// the screen. Pictures above 7,999,999 pixels never become a pixmap, which
// would be a second copy of them: they are drawn piecewise, and far out from
// a 2048-pixel preview built on the thread pool. The engraving picture of
// adjusted settings is rendered on the thread pool too: the item shows its
// last one until the new one is ready. Drawn small in a view, a picture is
// drawn from reductions made on the thread pool as well.
class HV_ImageItem : public QGraphicsPixmapItem, public HV_PlotObject
{
public:
    enum { Type = UserType + 5 };

    // Pictures with more pixels than this are drawn in large mode.
    static constexpr qint64 largeImageMaxPixmapPixels = 7999999;
    // The canvas preview of a large picture fits this square.
    static constexpr int canvasPreviewSide = 2048;

    HV_ImageItem();
    HV_ImageItem(const QImage &image, const QString &sourceName, const QTransform &transform,
                 QGraphicsItem *parent = nullptr);
    ~HV_ImageItem() override;

    int type() const override { return Type; }

    // The picture as first placed; edits never change it.
    QImage initialImage;
    // The imported file's path or a label; written to documents.
    QString sourceName;
    // Read by documents and clones; set through setEngraveSettings.
    ImageEngraveSettings engraveSettings;

    // The picture as edited: source of the pixmap, the previews and engraving.
    const QImage &currentImage() const { return m_currentImage; }
    bool isLargeImage() const { return m_largeImage; }
    const QImage &canvasPreview() const { return m_canvasPreview; }
    const QImage &processedImage() const { return m_processedImage; }

    void setImage(const QImage &image);
    // The same with the engraving picture already rendered (off the GUI
    // thread, as a document opens) from this picture for the item's
    // settings at `dpi`: it is taken instead of rendered here.
    void setImage(const QImage &image, const QImage &engraving, int dpi);
    void revertToOriginal();
    // Keeps the part of the picture under a scene rectangle, in place; false
    // when nothing would change.
    bool cropToSceneRect(const QRectF &sceneRect);
    // Stores the settings; the engraving picture they make follows from
    // the thread pool, the last one is shown meanwhile.
    void setEngraveSettings(const ImageEngraveSettings &settings);
    // The picture as it is to be engraved, up to date: rendered here when
    // the one shown is not (yet) that of the item's settings.
    QImage engraveImage();
    // The item's scan-line density: 50 to 1200 from its settings, else 254.
    int engraveDpi() const;
    // The density those settings' scan lines give, by the same rule.
    static int engraveDpiFor(int scanlinesPerInch);
    // The item's size on the scene along its own axes, in millimetres.
    QSizeF sceneCorner() const;
    // The rotation, mirroring and shear on the scene, without scale and translation.
    QTransform sceneOrientation() const;

    // True while the processed (engraving) picture is shown and engraved.
    bool processingApplies() const;
    // Whether settings make an engraving picture of their own from a picture.
    static bool processingAppliesTo(const ImageEngraveSettings &settings, const QImage &picture);
    QString processedImageKey() const;
    // Brings the engraving picture up to date now, on the calling thread:
    // for whoever draws or takes it at once.
    void refreshProcessedImage();
    // The thread that rendered the engraving picture shown (a test seam);
    // null while there is none or it was handed in.
    Qt::HANDLE processedRenderThread() const { return m_processedRenderThread; }
    // Whether a render is in flight on the thread pool (a test seam).
    bool processedRenderPending() const { return bool(m_processedRender); }
    // Whether a reduction for drawing small is in flight (a test seam).
    bool reductionPending() const;
    // The memory the kept reductions take, in bytes.
    qint64 reductionBytes() const;

    // The width of the reduced-drawing cache for a target width and a source width.
    static int scaledCacheWidth(int targetWidth, int sourceWidth);
    // The canvas preview of a picture: scaled to fit 2048 x 2048 (pictures
    // that scaling would first convert whole, in bands of 16 rows).
    static QImage makeCanvasPreview(const QImage &image);

    bool isRaster() const override;
    void applyAppearance(const QColor &layerColour, int renderFlags) override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    struct EngravingRender;

    void requestProcessedImage();
    bool takeRenderedEngraving();
    void dropProcessedImage();
    void scheduleProcessedRefresh(int delayMs);
    void startProcessedRender();
    void processedRenderFinished();
    QString processedImageKeyAt(int dpi) const;
    void startCanvasPreview();
    void canvasPreviewFinished();
    void paintReduced(QPainter *painter, const QImage &image, bool inView);
    ImageLevels &levels();
    void paintLargeImage(QPainter *painter, const QRectF &exposedRect, qreal levelOfDetail);

    QImage m_currentImage;
    QImage m_processedImage;
    QString m_processedKey;
    QImage m_renderedEngraving; // handed in by setImage, taken by the next refresh
    int m_renderedEngravingDpi = 0;
    Qt::HANDLE m_processedRenderThread = nullptr;
    std::unique_ptr<QTimer> m_processedRefreshTimer;
    // One render at a time: the one in flight, and what it renders.
    std::unique_ptr<QFutureWatcher<void>> m_processedWatcher;
    std::shared_ptr<EngravingRender> m_processedRender;
    bool m_largeImage = false;
    QImage m_canvasPreview;
    qint64 m_canvasPreviewSourceKey = 0;
    std::unique_ptr<QFutureWatcher<QImage>> m_canvasPreviewWatcher;
    std::unique_ptr<ImageLevels> m_levels;
};
