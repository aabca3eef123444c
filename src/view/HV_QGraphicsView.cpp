/*
 * Shows a document scene on a white sheet and turns mouse, wheel, key and drop events into
 * panning, zooming, selection and calls to the drawing tools. Scene units are millimetres, so the
 * transform's scale is in pixels per millimetre. Flags hold the input state (a running pan, space
 * held, pan mode, zoom-area mode, an open rubber band); the handlers test them in a fixed order,
 * and refreshToolCursor derives the cursor from them. Zooms and scrolls end in
 * viewTransformChanged, which listeners such as rulers follow. setDocumentScene moves the pen tool
 * and undo connections over to the new scene.
 */
#include "view/HV_QGraphicsView.h"

#include "document/CanvasDisplayState.h"
#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"
#include "document/SceneItems.h"
#include "tools/PenTool.h"
#include "view/ArrowKeyOffset.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double sheetMarginMm = 20.0;
constexpr double zoomInFactor = 1.15;
// This is 1 / 1.15, so one step out undoes one step in.
constexpr double zoomOutFactor = 0.8695652173913044;
// Both limits are multiples of m_baseScale, the scale at which the sheet fits. With a base of 2 px
// per mm the steps stay between 0.04 and 400 px per mm.
constexpr double minZoomFactor = 0.02;
constexpr double maxZoomFactor = 200.0;
constexpr int wheelScrollPx = 60;
constexpr double selectionZoomMargin = 0.1;
constexpr double sceneRectHalfMm = 10000.0;
constexpr double sceneRectGrowthMm = 1000.0;
// Counted in path elements over the whole scene; a total above this turns thin outlines on.
constexpr qint64 heavySceneElements = 250000;
// Qt keeps scroll positions in int: past 2^31 pixels the view centres on
// the wrong place. Fits stay at half that, with room for the viewport.
constexpr double largestScrollPx = 1073741824.0;

const QColor viewBackground(0xF4, 0xF4, 0xF4);
const QColor sheetColour(0xFF, 0xFF, 0xFF);
const QColor sheetBorder(0x80, 0x80, 0x80);
const QColor minorGridColour(0xEE, 0xF1, 0xF5);
const QColor majorGridColour(0xDD, 0xE2, 0xE9);
const QColor windowBandColour(0x39, 0x48, 0xEE);
const QColor crossingBandColour(0x82, 0xE6, 0xDC);

// Drops the keypad, Meta and other flags, so that callers can compare the result with ==.
Qt::KeyboardModifiers selectionModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// The grid step in millimetres that puts minor lines about 10 px apart.
double gridStepMm(double pxPerMm)
{
    // Keeps a vanishing scale away from the division and the logarithm below.
    if (pxPerMm < 0.000001)
        return 10000000.0;
    // c is the length of 10 px in millimetres, rounded up to 1, 2, 5 or 10 times a power of ten,
    // so minor lines are never closer than 10 px. At 4 px per mm c is 2.5, p is 1 and r is 2.5,
    // which gives a step of 5 mm, or 20 px.
    const double c = 10.0 / pxPerMm;
    const double p = std::pow(10.0, std::floor(std::log10(c)));
    const double r = c / p;
    if (r <= 1.0)
        return p;
    if (r <= 2.0)
        return 2.0 * p;
    if (r <= 5.0)
        return 5.0 * p;
    return 10.0 * p;
}

// Keeps local paths that name an existing file; folders and web addresses are left out, and null
// data gives an empty list. It asks the file system each time, and the drag handlers call it on
// every move.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList files;
    if (!data)
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

} // namespace

// Gives null for a null view, a view without a scene and a scene of another class alike, so
// callers need a single test.
HV_QGraphicsScene *sceneOf(QGraphicsView *view)
{
    return view ? qobject_cast<HV_QGraphicsScene *>(view->scene()) : nullptr;
}

HV_QGraphicsView::HV_QGraphicsView(QWidget *parent)
    : QGraphicsView(parent)
{
    setAcceptDrops(true);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // This is the resting anchor; the zoom steps below swap in their own for the duration of a
    // step and put this one back.
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorViewCenter);
    setDragMode(NoDrag);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(viewBackground);
    setViewportUpdateMode(MinimalViewportUpdate);
    // With this flag Qt does not restore the painter between the background and the items, so
    // drawing code has to set the pen and brush it needs.
    setOptimizationFlag(DontSavePainterState, true);
    // The bars stay on (they hold the scroll position) but take no room:
    // the canvas scrolls by panning and the wheel only.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal{height:0px;}"));
    verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:0px;}"));
    // Without tracking, moves arrive only while a button is down, and neither the hover cursor nor
    // the mouse position signal would follow a free pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_band->hide();

    setDocumentScene(new HV_QGraphicsScene(this));
    updateSceneRect();

    // Panning and wheel scrolling just set the bars' values and are reported through these two
    // connections.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &HV_QGraphicsView::viewTransformChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HV_QGraphicsView::viewTransformChanged);
}

HV_QGraphicsView::~HV_QGraphicsView()
{
    // The slots use members of this class, which are gone by the time the base destructors run, so
    // a late signal must not reach them.
    disconnect(m_undoConnection);
    disconnect(m_penToolConnection);
}

HV_QGraphicsScene *HV_QGraphicsView::documentScene() const
{
    return qobject_cast<HV_QGraphicsScene *>(scene());
}

bool HV_QGraphicsView::drawingToolActive() const
{
    // Every mode other than Select counts, the pen and the pencil included.
    const HV_QGraphicsScene *doc = documentScene();
    return doc && doc->drawingTool() && doc->drawingTool()->mode() != DrawingTool::Select;
}

PenTool *HV_QGraphicsView::penTool() const
{
    const HV_QGraphicsScene *doc = documentScene();
    return doc ? doc->penTool() : nullptr;
}

bool HV_QGraphicsView::penToolEditing() const
{
    const PenTool *pen = penTool();
    return pen && pen->isEditing();
}

// ---------------------------------------------------------------------------
// Scene and sheet

void HV_QGraphicsView::setDocumentScene(QGraphicsScene *newScene)
{
    // The scene being left keeps its edited vector selected.
    if (newScene != scene()) {
        // Has to come before setScene, because penTool() looks at the scene currently shown.
        if (PenTool *leaving = penTool())
            leaving->endEditing(false);
    }
    disconnect(m_penToolConnection);
    setScene(newScene);
    // The values -1 match no real item count or undo index, so the next paint counts the new
    // scene's elements even if its numbers equal the old scene's.
    m_heavyCheckDue = true;
    m_lastItemCount = -1;
    m_lastUndoIndex = -1;

    buildPenToolbar();
    if (PenTool *pen = penTool()) {
        m_penToolConnection = connect(pen, &PenTool::stateChanged, this, &HV_QGraphicsView::syncPenToolbar);
        // setGridVisible tells only the pen of the scene on show, so a newly shown scene has to be
        // brought up to date here.
        pen->setGridSnapping(m_gridVisible);
    }
    syncPenToolbar();

    disconnect(m_undoConnection);
    HV_QGraphicsScene *doc = documentScene();
    if (doc && doc->undoStack()) {
        m_undoConnection = connect(doc->undoStack(), &QUndoStack::indexChanged, this, [this] {
            m_heavyCheckDue = true;
            // Runs in a later turn of the event loop, when the code that moved the undo index has
            // returned. The scene may have been taken away by then, hence the test.
            QTimer::singleShot(0, this, [this] {
                if (scene())
                    updateSceneRect();
            });
        });
    }
    if (newScene)
        updateSceneRect();
}

void HV_QGraphicsView::setSheetSize(double widthMm, double heightMm)
{
    m_sheetWidth = widthMm;
    m_sheetHeight = heightMm;
    // Grows the extent if needed before the fit. The fit drops whatever zoom the user had chosen.
    updateSceneRect();
    zoomToSheet();
}

QRectF HV_QGraphicsView::sheetRect() const
{
    return QRectF(0.0, 0.0, m_sheetWidth, m_sheetHeight);
}

void HV_QGraphicsView::updateSceneRect()
{
    if (!scene())
        return;
    // The extent is at least 20000 mm square about the origin and reaches 1000 mm past the visible
    // top-level items. An item ending at x = 12000 moves the right edge from 10000 to 13000.
    QRectF rect(-sceneRectHalfMm, -sceneRectHalfMm, 2.0 * sceneRectHalfMm, 2.0 * sceneRectHalfMm);
    if (const HV_QGraphicsScene *doc = documentScene()) {
        QRectF united;
        const QList<QGraphicsItem *> items = doc->topLevelItems();
        for (const QGraphicsItem *item : items) {
            if (item->isVisible())
                united |= item->sceneBoundingRect();
        }
        if (united.width() > 0.0 && united.height() > 0.0) {
            const double g = sceneRectGrowthMm;
            rect |= united.adjusted(-g, -g, g, g);
        }
    }
    // This runs after every undo step and before every fit, so an unchanged extent is left alone
    // and reports nothing.
    const QRectF current = sceneRect();
    if (!qFuzzyCompare(current.x(), rect.x()) || !qFuzzyCompare(current.y(), rect.y())
        || !qFuzzyCompare(current.width(), rect.width()) || !qFuzzyCompare(current.height(), rect.height())) {
        setSceneRect(rect);
        // A scene narrower or shorter than the viewport is centred in it, so
        // a new extent can move the canvas without moving a scroll bar.
        emit viewTransformChanged();
    }
}

void HV_QGraphicsView::updateBaseScale()
{
    // For a 210 x 297 mm sheet the margins make 250 x 337; a viewport of 1000 x 674 px then gives
    // min(4, 2), a base scale of 2. An empty viewport keeps the previous value, so the zoom limits
    // never collapse to zero.
    const double w = m_sheetWidth + 2.0 * sheetMarginMm;
    const double h = m_sheetHeight + 2.0 * sheetMarginMm;
    const QSize size = viewport()->size();
    if (w <= 0.0 || h <= 0.0 || size.isEmpty())
        return;
    m_baseScale = std::min(size.width() / w, size.height() / h);
}

// ---------------------------------------------------------------------------
// Zoom

double HV_QGraphicsView::currentScale() const
{
    return transform().m11();
}

void HV_QGraphicsView::fitCapped(const QRectF &rect)
{
    // Items just added may lie past the scene's extent, which is grown only
    // after their undo step: grown now, the fit can centre on them.
    updateSceneRect();
    // Qt's fit keeps 2 px clear on every side; so does this one.
    const QRectF target = QRectF(viewport()->rect()).adjusted(2, 2, -2, -2);
    // Written as !(x > 0.0) so that NaN is turned away too, which a <= test would let through.
    if (target.isEmpty() || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return;
    double s = std::min(target.width() / rect.width(), target.height() / rect.height());
    const QRectF bounds = sceneRect();
    // The farthest edge from the origin decides the largest scroll position. With a reach of 10000
    // mm the scale is capped at about 107374 px per mm; the 1.0 keeps the divisor above zero.
    const double reach = std::max({std::abs(bounds.left()), std::abs(bounds.right()), std::abs(bounds.top()),
                                   std::abs(bounds.bottom()), 1.0});
    s = std::min(s, largestScrollPx / reach);
    // Replaces the whole transform without going through zoomBy, so the zoom limits do not apply
    // to fits. The caller reports the change and sets m_userZoomed.
    setTransform(QTransform::fromScale(s, s));
    centerOn(rect.center());
}

void HV_QGraphicsView::zoomToSheet()
{
    const QRectF area(-sheetMarginMm, -sheetMarginMm, m_sheetWidth + 2.0 * sheetMarginMm,
                      m_sheetHeight + 2.0 * sheetMarginMm);
    // When fitCapped finds no room and returns early, the view is left at scale 1.
    resetTransform();
    fitCapped(area);
    updateBaseScale();
    // While this is false, resizeEvent fits the sheet again at each new size.
    m_userZoomed = false;
    emit viewTransformChanged();
}

void HV_QGraphicsView::zoomToFit()
{
    zoomToSheet();
}

void HV_QGraphicsView::zoomTo()
{
    const HV_QGraphicsScene *doc = documentScene();
    if (doc && !doc->selectionCache().isEmpty())
        zoomToSelection();
    else
        zoomToSheet();
}

void HV_QGraphicsView::zoomToSelection()
{
    const HV_QGraphicsScene *doc = documentScene();
    if (!doc || doc->selectionCache().isEmpty())
        return;
    QRectF united;
    for (const QGraphicsItem *item : doc->selectionCache())
        united |= item->sceneBoundingRect();
    // Items without any extent give nothing to fit, and the view stays as it is.
    if (!(united.width() > 0.0) || !(united.height() > 0.0))
        return;
    // A tenth of the longer side goes on every side: a selection of 100 x 40 mm is fitted as 120 x
    // 60.
    const double m = selectionZoomMargin * std::max(united.width(), united.height());
    fitCapped(united.adjusted(-m, -m, m, m));
    // Keeps later resizes from throwing the view back to the whole sheet.
    m_userZoomed = true;
    emit viewTransformChanged();
}

void HV_QGraphicsView::zoomBy(double factor)
{
    const double s = currentScale();
    // A step past the limit is refused whole, not cut short: with an upper limit of 400, a step in
    // from 380 would give 437 and does nothing. Only the direction of travel is tested, so a view
    // that a fit took beyond one limit can still step back.
    if (factor > 1.0 ? s * factor > maxZoomFactor * m_baseScale : s * factor < minZoomFactor * m_baseScale)
        return;
    scale(factor, factor);
    m_userZoomed = true;
    emit viewTransformChanged();
}

void HV_QGraphicsView::zoomIn()
{
    // A zoom from a button or menu has no mouse point to hold on to, so the view's centre stays
    // put for this one step.
    const ViewportAnchor anchor = transformationAnchor();
    setTransformationAnchor(AnchorViewCenter);
    zoomBy(zoomInFactor);
    setTransformationAnchor(anchor);
}

void HV_QGraphicsView::zoomOut()
{
    const ViewportAnchor anchor = transformationAnchor();
    setTransformationAnchor(AnchorViewCenter);
    zoomBy(zoomOutFactor);
    setTransformationAnchor(anchor);
}

void HV_QGraphicsView::wheelEvent(QWheelEvent *event)
{
    // Only the sign counts: each event is one zoom step or 60 px of scrolling, however large the
    // delta. A purely sideways movement is left to the parent widget.
    const int d = event->angleDelta().y();
    if (d == 0) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int step = d > 0 ? -wheelScrollPx : wheelScrollPx;
    // Shift or Alt must be the only modifier to scroll; every other combination, Ctrl and none
    // included, zooms.
    if (modifiers == Qt::ShiftModifier) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + step);
    } else if (modifiers == Qt::AltModifier) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
    } else {
        // Zoom about the wheel's point: Qt's own anchor follows the global
        // cursor, which need not be where the wheel event happened.
        const QPointF pos = event->position();
        // The scene point under the wheel is remembered, the view is scaled without an anchor, and
        // the bars then take up the distance the point has moved. If it lands at x = 215 with the
        // wheel at 200, the horizontal bar advances by 15 and brings it back.
        const QPointF anchorScene = mapToScene(pos.toPoint());
        const ViewportAnchor anchor = transformationAnchor();
        setTransformationAnchor(NoAnchor);
        const double before = currentScale();
        zoomBy(d > 0 ? zoomInFactor : zoomOutFactor);
        // zoomBy may have refused the step at a limit, and then there is nothing to correct.
        if (currentScale() != before) {
            const QPointF drift = viewportTransform().map(anchorScene) - pos;
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(drift.x()));
            verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(drift.y()));
        }
        setTransformationAnchor(anchor);
    }
    event->accept();
}

// ---------------------------------------------------------------------------
// Modes

void HV_QGraphicsView::setSelectionDragMode(HV_QGraphicsView::SelectionDragMode mode)
{
    m_selectionDragMode = mode;
}

void HV_QGraphicsView::setZoomAreaModeEnabled(bool enabled)
{
    if (m_zoomAreaMode == enabled)
        return;
    // Turning this mode on turns pan mode off, and setPanModeEnabled does the reverse, so the two
    // exclude each other. Turning it off drops a band still being drawn.
    m_zoomAreaMode = enabled;
    if (enabled)
        setPanModeEnabled(false);
    else if (m_bandActive)
        cancelBand();
    refreshToolCursor();
    emit zoomAreaModeChanged(enabled);
}

void HV_QGraphicsView::setPanModeEnabled(bool enabled)
{
    // Leaving the mode also ends a drag in progress, even with the button still down.
    m_panMode = enabled;
    if (enabled)
        setZoomAreaModeEnabled(false);
    else
        m_panning = false;
    refreshToolCursor();
}

void HV_QGraphicsView::setGridVisible(bool visible)
{
    if (m_gridVisible == visible)
        return;
    m_gridVisible = visible;
    // The pen snaps to the grid only while the grid shows.
    if (PenTool *pen = penTool())
        pen->setGridSnapping(visible);
    // The grid is part of the background, which a view may keep in a cache, so a repaint alone
    // might show the old one.
    resetCachedContent();
    viewport()->update();
}

void HV_QGraphicsView::startPan(const QPoint &viewportPoint)
{
    m_panning = true;
    // Kept in viewport pixels and moved along with each mouse move, so every move scrolls by its
    // own difference.
    m_lastPanPoint = viewportPoint;
    refreshToolCursor();
}

void HV_QGraphicsView::stopPan()
{
    if (!m_panning)
        return;
    m_panning = false;
    refreshToolCursor();
}

QGraphicsItem *HV_QGraphicsView::itemAtViewPoint(const QPoint &viewportPoint) const
{
    // Qt lists the topmost item first, so the first one that is not part of the selection frame or
    // an overlay is the answer.
    const QList<QGraphicsItem *> under = items(viewportPoint);
    for (QGraphicsItem *item : under) {
        if (!item->isVisible() || item->type() == selectionBoxItemType || item->type() == selectionHandleItemType
            || isOverlayItem(item))
            continue;
        return item;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Cursor

void HV_QGraphicsView::setViewportShape(Qt::CursorShape shape)
{
    QWidget *port = viewport();
    // Skips setting a shape that is already there. The attribute is tested as well, because a
    // widget without a cursor of its own reports the one it inherits.
    if (!port->testAttribute(Qt::WA_SetCursor) || port->cursor().shape() != shape)
        port->setCursor(shape);
}

// The order of the tests is the order of precedence: a running pan, then the pan and zoom modes,
// then the tools, then what lies under the mouse. Code that changes one of these flags has to call
// this afterwards.
void HV_QGraphicsView::refreshToolCursor()
{
    if (m_panning)
        setViewportShape(Qt::ClosedHandCursor);
    else if (m_spaceHeld || m_panMode)
        setViewportShape(Qt::OpenHandCursor);
    else if (m_zoomAreaMode)
        setViewportShape(Qt::CrossCursor);
    else if (penToolEditing())
        viewport()->setCursor(penTool()->cursor());
    else if (drawingToolActive())
        setViewportShape(Qt::CrossCursor);
    else if (m_hoverOverSelected)
        setViewportShape(Qt::SizeAllCursor);
    else if (m_hoverOverUnselected)
        setViewportShape(Qt::PointingHandCursor);
    else
        setViewportShape(Qt::ArrowCursor);
}

void HV_QGraphicsView::updateHover(const QPoint &viewportPoint)
{
    // Cleared first, so that a blocked mode, a handle or empty canvas leaves no old hover behind.
    m_hoverOverSelected = false;
    m_hoverOverUnselected = false;
    HV_QGraphicsScene *doc = documentScene();
    if (doc && !drawingToolActive() && !m_spaceHeld && !m_panning && !m_panMode && !m_zoomAreaMode) {
        HV_SelectionBox *box = doc->selectionBox();
        if (box && box->isVisible()) {
            // Children come in stacking order; test the topmost first.
            QList<QGraphicsItem *> handles = box->childItems();
            // After the reversal the child drawn last comes first, and the stable sort keeps that
            // order among handles with equal z values.
            std::reverse(handles.begin(), handles.end());
            std::stable_sort(handles.begin(), handles.end(),
                             [](const QGraphicsItem *a, const QGraphicsItem *b) { return a->zValue() > b->zValue(); });
            const QTransform viewTransform = viewportTransform();
            for (QGraphicsItem *handle : qAsConst(handles)) {
                if (handle->type() != HV_SelectionHandle::Type || !handle->isVisible())
                    continue;
                bool invertible = false;
                // The point is taken into the handle's own coordinates by its device transform,
                // which also holds for items that ignore the view's zoom. A handle whose transform
                // has no inverse cannot be hit.
                const QTransform toItem = handle->deviceTransform(viewTransform).inverted(&invertible);
                if (invertible && handle->contains(toItem.map(QPointF(viewportPoint)))) {
                    // Returns straight away, since refreshToolCursor would replace the handle's
                    // own cursor with the arrow.
                    viewport()->setCursor(handle->cursor());
                    return;
                }
            }
        }
        if (QGraphicsItem *item = doc->itemAtPoint(mapToScene(viewportPoint), false)) {
            m_hoverOverSelected = item->isSelected();
            m_hoverOverUnselected = !item->isSelected();
        }
    }
    refreshToolCursor();
}

// ---------------------------------------------------------------------------
// Rubber band

void HV_QGraphicsView::startBand(const QPoint &viewportPoint, Qt::KeyboardModifiers modifiers)
{
    m_bandActive = true;
    m_bandOrigin = viewportPoint;
    m_band->setGeometry(QRect(viewportPoint, QSize()));
    updateBandColour(modifiers);
    m_band->show();
}

void HV_QGraphicsView::cancelBand()
{
    m_bandActive = false;
    m_band->hide();
}

bool HV_QGraphicsView::bandCrosses(Qt::KeyboardModifiers modifiers) const
{
    // Alt, Shift with Ctrl, or the automatic mode let the drag direction decide. A drag that
    // starts at x = 300 and ends at 100 has its origin right of the middle at about 200 and
    // crosses; dragged the other way it selects by window. All other drags follow the set mode.
    const bool byDirection = (modifiers & Qt::AltModifier)
        || ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::ControlModifier)) || m_selectionDragMode == Automatic;
    if (!byDirection)
        return m_selectionDragMode == Crossing;
    const QRect r = m_band->geometry();
    return m_bandOrigin.x() > (r.left() + r.right()) / 2;
}

void HV_QGraphicsView::updateBandColour(Qt::KeyboardModifiers modifiers)
{
    // A zoom band selects nothing, so it keeps the window colour in either direction.
    const QColor colour = !m_zoomAreaMode && bandCrosses(modifiers) ? crossingBandColour : windowBandColour;
    QPalette palette = m_band->palette();
    palette.setColor(QPalette::Highlight, colour);
    m_band->setPalette(palette);
}

void HV_QGraphicsView::commitBandSelection(Qt::KeyboardModifiers modifiers)
{
    HV_QGraphicsScene *doc = documentScene();
    if (!doc)
        return;
    // The caller has already hidden the band, but a hidden widget keeps its geometry.
    const QPolygonF polygon = mapToScene(m_band->geometry());
    QPainterPath bandPath;
    bandPath.addPolygon(polygon);
    bandPath.closeSubpath();
    const QRectF bandBounds = polygon.boundingRect();
    const bool crossing = bandCrosses(modifiers);

    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Shift with Ctrl removes, either of them without the other adds, Alt by itself removes, and
    // no modifier replaces. Alt is tested last, so Alt with Shift still adds.
    HV_QGraphicsScene::BandEffect effect = HV_QGraphicsScene::BandEffect::Replace;
    if (shift && ctrl)
        effect = HV_QGraphicsScene::BandEffect::Remove;
    else if (shift || ctrl)
        effect = HV_QGraphicsScene::BandEffect::Add;
    else if (modifiers & Qt::AltModifier)
        effect = HV_QGraphicsScene::BandEffect::Remove;

    QList<QGraphicsItem *> chosen;
    QSet<QGraphicsItem *> seen;
    // A coarse first pass by bounding rectangle, which lets in items the band does not really
    // touch; the tests in the loop decide.
    const QList<QGraphicsItem *> candidates =
        doc->items(bandPath, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, viewportTransform());
    for (QGraphicsItem *candidate : candidates) {
        if (isSceneFurniture(candidate) || !candidate->isVisible())
            continue;
        QGraphicsItem *item = candidate;
        // Climbs to the nearest selectable ancestor, so a part inside a group stands for the
        // group. The climb may end at a top-level item that is not selectable either, and the test
        // below rejects that.
        while (!(item->flags() & QGraphicsItem::ItemIsSelectable) && item->parentItem())
            item = item->parentItem();
        // Several parts can lead to the same ancestor, which is then tested and added once.
        if (seen.contains(item))
            continue;
        seen.insert(item);
        if (!doc->isEffectivelyVisible(item) || !item->isEnabled() || !(item->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        // Crossing asks whether the item meets the band at all, window whether all four corners of
        // its bounds lie inside.
        bool caught = false;
        if (crossing) {
            caught = doc->itemIntersectsSceneRect(item, bandBounds);
        } else {
            const QRectF bounds = doc->itemSceneBounds(item);
            caught = bandPath.contains(bounds.topLeft()) && bandPath.contains(bounds.topRight())
                && bandPath.contains(bounds.bottomLeft()) && bandPath.contains(bounds.bottomRight());
        }
        if (caught)
            chosen.append(item);
    }
    // An empty list is passed on as well, so the scene also hears of a band that caught nothing.
    doc->applyBandSelection(chosen, effect);
}

void HV_QGraphicsView::zoomToBand()
{
    const QRect r = m_band->geometry();
    // A click or a tiny drag does not zoom: both sides have to exceed 3 px.
    if (r.width() <= 3 || r.height() <= 3)
        return;
    const QRectF bounds = mapToScene(r).boundingRect();
    if (!(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return;
    fitCapped(bounds);
    m_userZoomed = true;
    emit viewTransformChanged();
}

// ---------------------------------------------------------------------------
// Mouse

void HV_QGraphicsView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    // Panning is tested before anything else, so it works in every mode and with any tool. A
    // middle button press needs neither the space bar nor pan mode.
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && (m_spaceHeld || m_panMode))) {
        startPan(pos);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_zoomAreaMode) {
        startBand(pos, event->modifiers());
        event->accept();
        return;
    }
    HV_QGraphicsScene *doc = documentScene();
    // Settled before the press is handed on, because handling it may change the tool.
    const bool selecting = doc && !drawingToolActive();
    if (event->button() == Qt::LeftButton && selecting) {
        const Qt::KeyboardModifiers m = selectionModifiers(event->modifiers());
        // The code handed to selectItem: 0 for Ctrl, 1 for Shift, 2 for both. At -1, with no
        // modifier or with Alt in play, the click takes the normal way.
        int mode = -1;
        if (m == Qt::ControlModifier)
            mode = 0;
        else if (m == Qt::ShiftModifier)
            mode = 1;
        else if (m == (Qt::ShiftModifier | Qt::ControlModifier))
            mode = 2;
        if (mode >= 0) {
            // With no item under the mouse the press falls through, so that a band can start with
            // the modifiers held.
            if (QGraphicsItem *item = doc->itemAtPoint(mapToScene(pos), true)) {
                doc->selectItem(item, mode);
                event->accept();
                return;
            }
        }
    }
    // The base class offers the press to the scene and its items. One that comes back unaccepted
    // hit empty canvas and starts a band.
    QGraphicsView::mousePressEvent(event);
    if (selecting && !event->isAccepted() && event->button() == Qt::LeftButton)
        startBand(pos, event->modifiers());
}

void HV_QGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (m_panning) {
        // Last minus current makes the canvas follow the mouse: a move from x = 100 to 90 gives
        // +10, the bar advances, and the content shifts left by 10.
        const QPoint delta = m_lastPanPoint - pos;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
        m_lastPanPoint = pos;
        emit mouseScenePositionChanged(mapToScene(pos));
        event->accept();
        return;
    }
    if (m_bandActive) {
        // The drag may go in any direction, and normalising keeps the rectangle's width and height
        // positive. The colour is worked out on every move, as both direction and modifiers can
        // change during a drag.
        m_band->setGeometry(QRect(m_bandOrigin, pos).normalized());
        updateBandColour(event->modifiers());
    } else {
        QGraphicsView::mouseMoveEvent(event);
        const HV_QGraphicsScene *doc = documentScene();
        const HV_SelectionBox *box = doc ? doc->selectionBox() : nullptr;
        const QGraphicsItem *grabber = doc ? doc->mouseGrabberItem() : nullptr;
        // While the selection frame is moving, or it or one of its children holds the mouse, the
        // hover test is skipped. Otherwise the cursor would flicker as the pointer runs over other
        // items.
        const bool frameDrag = box
            && (box->isMoving() || (grabber && (grabber == box || grabber->parentItem() == box)));
        if (frameDrag) {
            m_hoverOverSelected = true;
            m_hoverOverUnselected = false;
            refreshToolCursor();
        } else {
            updateHover(pos);
        }
    }
    emit mouseScenePositionChanged(mapToScene(pos));
}

void HV_QGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    // Either button ends the pan, whichever one began it.
    if (m_panning && (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)) {
        m_panning = false;
        refreshToolCursor();
        event->accept();
        return;
    }
    if (m_bandActive && event->button() == Qt::LeftButton) {
        // Cleared before the mode is switched off below, so that setZoomAreaModeEnabled finds no
        // open band to cancel.
        m_bandActive = false;
        m_band->hide();
        if (m_zoomAreaMode) {
            zoomToBand();
            // Zoom-area mode lasts for one band, even when that band was too small to zoom.
            setZoomAreaModeEnabled(false);
        } else {
            commitBandSelection(event->modifiers());
        }
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void HV_QGraphicsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    HV_QGraphicsScene *doc = documentScene();
    if (!doc || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint pos = event->localPos().toPoint();
    PenTool *pen = doc->penTool();
    // A vector being edited gets the double click before any item under the mouse.
    if (pen && pen->isEditing()) {
        pen->mouseDoubleClick(mapToScene(pos));
        event->accept();
        return;
    }
    // A handle of the selection frame keeps its own double click and must not open the item
    // beneath it.
    const QList<QGraphicsItem *> under = items(pos);
    if (!under.isEmpty() && under.first()->type() == HV_SelectionHandle::Type) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    if (QGraphicsItem *item = doc->itemAtPoint(mapToScene(pos), false)) {
        // False means the pen cannot edit this item. The argument of penToolRequested is true for
        // the pencil and false for the pen.
        if (pen && pen->beginEditing(item)) {
            emit penToolRequested(false);
            event->accept();
            return;
        }
        // Other objects (a text, say) get their own double click.
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
}

void HV_QGraphicsView::enterEvent(QEvent *event)
{
    refreshToolCursor();
    QGraphicsView::enterEvent(event);
}

void HV_QGraphicsView::leaveEvent(QEvent *event)
{
    // The pointer is no longer over an item, and a later refresh must not bring back the old hover
    // cursor.
    m_hoverOverSelected = false;
    m_hoverOverUnselected = false;
    emit mouseLeftCanvas();
    QGraphicsView::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// Keys and focus

void HV_QGraphicsView::keyPressEvent(QKeyEvent *event)
{
    HV_QGraphicsScene *doc = documentScene();
    const int key = event->key();
    // Text being edited gets every key first, or typing a P, a space or Delete would set off the
    // shortcuts below. Escape is reported after the text has handled it.
    if (doc && doc->isEditingText()) {
        QGraphicsView::keyPressEvent(event);
        if (key == Qt::Key_Escape)
            emit escapePressed();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    PenTool *pen = doc ? doc->penTool() : nullptr;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (pen && pen->isEditing() && (enter || key == Qt::Key_Escape)) {
        // Escape passes true and Enter false. Both then return to the Select tool.
        pen->endEditing(key == Qt::Key_Escape);
        if (DrawingTool *tool = doc->drawingTool())
            tool->setMode(DrawingTool::Select);
        emit escapePressed();
        event->accept();
        return;
    }
    // editSelectedItem runs last in the chain and starts the editing itself; when it returns
    // false, Enter goes on to the tests below.
    if (pen && !pen->isEditing() && enter && modifiers == Qt::NoModifier && pen->editSelectedItem()) {
        emit penToolRequested(false);
        event->accept();
        return;
    }
    // P takes the pen and Shift+P the pencil; with Ctrl, Alt or Meta the key is left for other
    // uses.
    if (doc && key == Qt::Key_P && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        DrawingTool *tool = doc->drawingTool();
        const bool pencil = modifiers & Qt::ShiftModifier;
        if (tool)
            tool->setMode(pencil ? DrawingTool::Freehand : DrawingTool::Pen);
        if (!pencil && pen)
            pen->setMode(PenMode::Pen);
        emit penToolRequested(pencil);
        refreshToolCursor();
        event->accept();
        return;
    }
    // The pen sees the remaining keys before the canvas does, so it can claim Escape, Delete or
    // the arrows for itself.
    if (pen && pen->keyPress(event)) {
        event->accept();
        return;
    }
    // A held key repeats its press; only the first one sets the flag.
    if (key == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spaceHeld = true;
        refreshToolCursor();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        // Each press of Escape undoes one thing: first zoom-area mode, then an unfinished drawing,
        // and only when neither is there is the key reported.
        DrawingTool *tool = doc ? doc->drawingTool() : nullptr;
        if (m_zoomAreaMode)
            setZoomAreaModeEnabled(false);
        else if (tool && tool->drawnItem())
            tool->cancelDrawing();
        else
            emit escapePressed();
        event->accept();
        return;
    }
    if (!doc) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    // When nothing was deleted the key goes on to the base class.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && doc->deleteSelection() > 0) {
        event->accept();
        return;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (arrow && !doc->selectionCache().isEmpty()) {
        const Qt::KeyboardModifiers m = selectionModifiers(modifiers);
        // Millimetres per key press: 1 plain, 0.1 with Ctrl, 10 with Shift and 0.01 with Alt
        // alone. Ctrl is tested first, so Ctrl+Shift moves by 0.1, and Alt+Shift by 10.
        double step = 1.0;
        if (m & Qt::ControlModifier)
            step = 0.1;
        else if (m & Qt::ShiftModifier)
            step = 10.0;
        else if (m == Qt::AltModifier)
            step = 0.01;
        doc->moveSelection(arrowKeyOffset(key, step));
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void HV_QGraphicsView::keyReleaseEvent(QKeyEvent *event)
{
    const HV_QGraphicsScene *doc = documentScene();
    if (doc && doc->isEditingText()) {
        QGraphicsView::keyReleaseEvent(event);
        return;
    }
    if (PenTool *pen = doc ? doc->penTool() : nullptr; pen && pen->keyRelease(event)) {
        event->accept();
        return;
    }
    refreshToolCursor();
    // Auto-repeat sends releases too, and taking them would end the pan while the key is still
    // down. The real release also ends a drag in progress.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spaceHeld = false;
        m_panning = false;
        refreshToolCursor();
        event->accept();
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

bool HV_QGraphicsView::focusNextPrevChild(bool next)
{
    HV_QGraphicsScene *doc = documentScene();
    // Tab and Shift+Tab step through the scene's items here. During text editing, with a drawing
    // tool or without a document scene they move the keyboard focus as usual.
    if (!doc || doc->isEditingText() || drawingToolActive())
        return QGraphicsView::focusNextPrevChild(next);
    return doc->selectNextItem(next);
}

void HV_QGraphicsView::focusOutEvent(QFocusEvent *event)
{
    if (PenTool *pen = penTool())
        pen->commitPendingEdit();
    // Once the focus is gone, the release of the space bar or the mouse button may never arrive
    // here, so held states are dropped now and not left stuck.
    m_spaceHeld = false;
    m_panning = false;
    if (m_bandActive)
        cancelBand();
    setZoomAreaModeEnabled(false);
    refreshToolCursor();
    QGraphicsView::focusOutEvent(event);
}

// ---------------------------------------------------------------------------
// Painting and resizing

void HV_QGraphicsView::runHeavySceneCheck()
{
    HV_QGraphicsScene *doc = documentScene();
    // The flag is raised by a new scene or a moved undo index, so an ordinary repaint costs no
    // more than this test.
    if (!doc || !m_heavyCheckDue)
        return;
    m_heavyCheckDue = false;
    const QList<QGraphicsItem *> all = doc->items();
    const int itemCount = all.size();
    const int undoIndex = doc->undoStack() ? doc->undoStack()->index() : 0;
    // The count walks through every path, so it is skipped when neither the number of items nor
    // the undo index has changed.
    if (itemCount == m_lastItemCount && undoIndex == m_lastUndoIndex)
        return;
    m_lastItemCount = itemCount;
    m_lastUndoIndex = undoIndex;
    qint64 elements = 0;
    for (const QGraphicsItem *item : all) {
        // The type test is what makes the static cast valid: both classes have to stay derived
        // from QGraphicsPathItem.
        if (item->type() == HV_PathItem::Type || item->type() == HV_DrawingItem::Type)
            elements += static_cast<const QGraphicsPathItem *>(item)->path().elementCount();
    }
    const bool heavy = elements > heavySceneElements;
    if (heavy != thinOutlines()) {
        setThinOutlines(heavy);
        // This runs inside paintEvent, so the full repaint is asked for after the current one has
        // ended.
        QTimer::singleShot(0, this, [this] { viewport()->update(); });
    }
}

void HV_QGraphicsView::paintEvent(QPaintEvent *event)
{
    // Comes before the paint, so the outline setting already holds for it, and before the timer
    // starts, so the count is not measured as paint time.
    runHeavySceneCheck();
    QElapsedTimer timer;
    timer.start();
    QGraphicsView::paintEvent(event);
    if (HV_QGraphicsScene *doc = documentScene())
        doc->raiseSlowestPaintMs(timer.elapsed());
}

void HV_QGraphicsView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    positionPenToolbar();
    // Before the first layout the viewport can be too narrow for a fit, so the first one waits for
    // a width of at least 2 px.
    if (!m_sizedOnce) {
        if (viewport()->width() >= 2) {
            m_sizedOnce = true;
            zoomToSheet();
        }
    } else if (!m_userZoomed) {
        zoomToSheet();
    } else {
        // A zoom chosen by the user stays; only the base of the zoom limits follows the new size.
        // The signal is still due, since a different part of the scene is visible.
        updateBaseScale();
        emit viewTransformChanged();
    }
}

void HV_QGraphicsView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // Scrolling the viewport moves its child widgets with the canvas; the
    // pen tool bar keeps its place.
    positionPenToolbar();
}

void HV_QGraphicsView::drawBackground(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(rect, backgroundBrush());
    const QRectF sheet = sheetRect();
    painter->fillRect(sheet, sheetColour);

    if (m_gridVisible) {
        const double step = gridStepMm(currentScale());
        // Only the part of the sheet being repainted gets lines, which bounds the work when just a
        // strip is exposed.
        const QRectF area = sheet.intersected(rect);
        if (area.width() > 0.0 && area.height() > 0.0) {
            QVector<QLineF> minor;
            QVector<QLineF> major;
            // Each position is k times the step and not a running sum, so rounding does not build
            // up and partial repaints meet on the same lines. With the area's left at 12 and a
            // step of 5, k starts at 3 and the first line is at 15. Every fifth k is a major line,
            // here at 25, 50 and so on.
            for (double k = std::ceil(area.left() / step);; k += 1.0) {
                const double x = k * step;
                if (x > area.right())
                    break;
                (std::fmod(k, 5.0) == 0.0 ? major : minor).append(QLineF(x, area.top(), x, area.bottom()));
            }
            for (double k = std::ceil(area.top() / step);; k += 1.0) {
                const double y = k * step;
                if (y > area.bottom())
                    break;
                (std::fmod(k, 5.0) == 0.0 ? major : minor).append(QLineF(area.left(), y, area.right(), y));
            }
            // A cosmetic pen of width 0 stays one pixel wide at any zoom. The minor lines go
            // first, so the major ones lie on top where they cross.
            QPen pen(minorGridColour, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            pen.setCosmetic(true);
            painter->setPen(pen);
            painter->drawLines(minor);
            pen.setColor(majorGridColour);
            painter->setPen(pen);
            painter->drawLines(major);
        }
    }

    // Drawn after the grid, so the lines at the sheet's edge do not cover it.
    QPen border(sheetBorder, 0.0);
    border.setCosmetic(true);
    painter->setPen(border);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(sheet);

    // Comes last in the background, so the layer fills lie over sheet and grid but under the
    // items.
    if (HV_QGraphicsScene *doc = documentScene())
        doc->drawLayerFills(painter);
}

// ---------------------------------------------------------------------------
// Drops

void HV_QGraphicsView::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void HV_QGraphicsView::dragMoveEvent(QDragMoveEvent *event)
{
    // Decided here again on each move, because the base class would pass the event on to the
    // scene's items and let them accept or refuse it.
    if (droppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void HV_QGraphicsView::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The files go out together with the drop point in scene millimetres; opening or placing them
    // is left to the receiver.
    emit filesDropped(files, mapToScene(event->posF().toPoint()));
}
