#pragma once

#include <QGraphicsView>
#include <QMetaObject>
#include <QPoint>
#include <QPointF>

class HV_QGraphicsScene;
class PenTool;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRubberBand;
class QToolButton;

// The canvas: shows one document scene in millimetres on its sheet (the
// machine bed) with an optional grid; zooms, pans, selects with a rubber
// band or modifier clicks, nudges the selection with the arrow keys, takes
// dropped files and carries the floating pen tool bar.
class HV_QGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    // How a rubber band decides what it selects: by the drag direction
    // (leftward drags cross, rightward drags take what lies inside), or
    // always one of the two tests.
    enum SelectionDragMode { Automatic = 0, Window = 1, Crossing = 2 };
    Q_ENUM(SelectionDragMode)

    explicit HV_QGraphicsView(QWidget *parent = nullptr);
    ~HV_QGraphicsView() override;

    // Shows another scene (may be null); the view's own empty document
    // scene is shown until the first call.
    void setDocumentScene(QGraphicsScene *scene);

    // Stores the sheet size, refits the scene rectangle and the zoom.
    void setSheetSize(double widthMm, double heightMm);
    QRectF sheetRect() const;

    void zoomToSheet();
    // The same as zoomToSheet.
    void zoomToFit();
    // The selection when there is one, else the sheet.
    void zoomTo();

    // The scene rectangle: a fixed area round the origin, grown to the
    // visible items' bounds with a margin.
    void updateSceneRect();
    // The scale at which the sheet with its margins fits the viewport.
    void updateBaseScale();

    double baseScale() const { return m_baseScale; }
    // Pixels per millimetre of the view transform.
    double currentScale() const;
    bool isUserZoomed() const { return m_userZoomed; }
    SelectionDragMode selectionDragMode() const { return m_selectionDragMode; }
    bool isZoomAreaModeEnabled() const { return m_zoomAreaMode; }
    bool isPanModeEnabled() const { return m_panMode; }
    bool isPanning() const { return m_panning; }
    bool isBandActive() const { return m_bandActive; }
    QRubberBand *rubberBand() const { return m_band; }
    QWidget *penToolbar() const { return m_penToolbar; }

    void startPan(const QPoint &viewportPoint);
    void stopPan();
    // The topmost visible item at the point that is neither the selection
    // frame, one of its handles nor an overlay; null when there is none.
    QGraphicsItem *itemAtViewPoint(const QPoint &viewportPoint) const;

    // The pen tool bar: built once, kept in step with the shown scene's pen
    // tool and placed at the bottom centre of the viewport.
    void buildPenToolbar();
    void syncPenToolbar();
    void positionPenToolbar();

public slots:
    void zoomToSelection();
    void setSelectionDragMode(HV_QGraphicsView::SelectionDragMode mode);
    void zoomIn();
    void zoomOut();
    void setPanModeEnabled(bool enabled);
    void setZoomAreaModeEnabled(bool enabled);
    void refreshToolCursor();
    void setGridVisible(bool visible);
    bool gridVisible() const { return m_gridVisible; }

signals:
    void viewTransformChanged();
    void zoomAreaModeChanged(bool enabled);
    void escapePressed();
    void penToolRequested(bool pencil);
    void mouseScenePositionChanged(const QPointF &scenePosMm);
    void mouseLeftCanvas();
    void filesDropped(const QStringList &filePaths, const QPointF &scenePosMm);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    HV_QGraphicsScene *documentScene() const;
    bool drawingToolActive() const;
    PenTool *penTool() const;
    bool penToolEditing() const;
    void zoomBy(double factor);
    // Fits a scene rectangle keeping the aspect ratio, at most at the scale
    // Qt's integer scroll positions can still centre.
    void fitCapped(const QRectF &rect);
    void startBand(const QPoint &viewportPoint, Qt::KeyboardModifiers modifiers);
    void cancelBand();
    bool bandCrosses(Qt::KeyboardModifiers modifiers) const;
    void updateBandColour(Qt::KeyboardModifiers modifiers);
    void commitBandSelection(Qt::KeyboardModifiers modifiers);
    void zoomToBand();
    void updateHover(const QPoint &viewportPoint);
    void runHeavySceneCheck();
    void setViewportShape(Qt::CursorShape shape);
    void penToolbarDone();
    void applyPenPointFields();
    void focusCanvas();

    int m_lastItemCount = -1;
    int m_lastUndoIndex = -1;
    bool m_heavyCheckDue = true;
    bool m_gridVisible = false;

    QWidget *m_penToolbar = nullptr;
    QButtonGroup *m_penModes = nullptr;
    QComboBox *m_penHandleMirroring = nullptr;
    QLabel *m_penPointXLabel = nullptr;
    QDoubleSpinBox *m_penPointX = nullptr;
    QLabel *m_penPointYLabel = nullptr;
    QDoubleSpinBox *m_penPointY = nullptr;
    QLabel *m_penCornerRadiusLabel = nullptr;
    QDoubleSpinBox *m_penCornerRadius = nullptr;
    QToolButton *m_penDone = nullptr;
    QPointF m_penShownPoint;
    QMetaObject::Connection m_penToolConnection;

    double m_sheetWidth = 610.0;
    double m_sheetHeight = 458.0;
    bool m_sizedOnce = false;
    bool m_userZoomed = false;
    double m_baseScale = 1.0;
    bool m_panning = false;
    bool m_spaceHeld = false;
    bool m_panMode = false;
    QPoint m_lastPanPoint;
    bool m_zoomAreaMode = false;
    SelectionDragMode m_selectionDragMode = Automatic;
    QRubberBand *m_band = nullptr;
    QPoint m_bandOrigin;
    bool m_bandActive = false;
    QMetaObject::Connection m_undoConnection;
    bool m_hoverOverSelected = false;
    bool m_hoverOverUnselected = false;
};

// The view's scene as a document scene; null when it shows none or another
// kind of scene.
HV_QGraphicsScene *sceneOf(QGraphicsView *view);
