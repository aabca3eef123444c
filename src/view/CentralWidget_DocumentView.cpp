/*
 * Builds a grid with the canvas in the stretching middle cell, rulers along its four sides and
 * corner squares between them, and wires the parts together by signals. The view reports transform
 * and mouse changes, and the slots here pass them on to the rulers as scale, visible range and
 * cursor position. The utilities overlay drives zooming and the selection drag mode. Settings are
 * applied at the end of construction and again when a tab bar arrives; a later change to the
 * stored values shows here after another call to applyCanvasSettings.
 */
#include "view/CentralWidget_DocumentView.h"

#include "app/DpiScaling.h"
#include "document/HV_QGraphicsScene.h"
#include "view/CanvasSettings.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/RulerWidget.h"
#include "view/ViewUtilitiesWidget.h"

#include <QGridLayout>
#include <QToolButton>

namespace {

// Plain pixels, not scaled for the DPI. The same number is the tab bar's left inset while the left
// ruler shows.
constexpr int cornerSize = 22;
const QColor cornerColour(0xFA, 0xFA, 0xFA);

} // namespace

CentralWidget_DocumentView::CentralWidget_DocumentView(QWidget *parent)
    : QWidget(parent)
{
    m_view = new HV_QGraphicsView(this);
    m_topRuler = new RulerWidget(RulerWidget::Top, this);
    m_leftRuler = new RulerWidget(RulerWidget::Left, this);
    m_bottomRuler = new RulerWidget(RulerWidget::Bottom, this);
    m_rightRuler = new RulerWidget(RulerWidget::Right, this);
    // Given the view and left out of the grid, so it floats over the canvas; placeUtilities has to
    // position it by hand.
    m_utilities = new ViewUtilitiesWidget(m_view);
    m_utilities->raise();

    m_topLeftCorner = makeCorner();
    m_topRightCorner = makeCorner();
    m_bottomLeftCorner = makeCorner();
    m_bottomRightCorner = makeCorner();

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_grid->addWidget(m_topLeftCorner, 0, 0);
    m_grid->addWidget(m_topRuler, 0, 1);
    m_grid->addWidget(m_topRightCorner, 0, 2);
    m_grid->addWidget(m_leftRuler, 1, 0);
    m_grid->addWidget(m_view, 1, 1);
    m_grid->addWidget(m_rightRuler, 1, 2);
    m_grid->addWidget(m_bottomLeftCorner, 2, 0);
    m_grid->addWidget(m_bottomRuler, 2, 1);
    m_grid->addWidget(m_bottomRightCorner, 2, 2);
    // Only the middle row and column stretch, so spare room goes to the canvas and not to the
    // rulers.
    m_grid->setRowStretch(1, 1);
    m_grid->setColumnStretch(1, 1);

    // The style sheet selects by this name, which keeps the border and the rounding off the child
    // widgets.
    setObjectName(QStringLiteral("documentView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#documentView{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC")));

    connect(m_utilities, &ViewUtilitiesWidget::zoomToFitRequested, m_view, &HV_QGraphicsView::zoomToFit);
    connect(m_utilities, &ViewUtilitiesWidget::zoomToSelectionRequested, m_view, &HV_QGraphicsView::zoomToSelection);
    connect(m_utilities, &ViewUtilitiesWidget::zoomAreaModeToggled, m_view,
            &HV_QGraphicsView::setZoomAreaModeEnabled);
    // The view also leaves this mode by itself, after a band, on Escape or on losing focus, and
    // the button has to follow. The round trip ends because setZoomAreaModeEnabled returns early
    // when nothing changes.
    connect(m_view, &HV_QGraphicsView::zoomAreaModeChanged, m_utilities, &ViewUtilitiesWidget::setZoomAreaChecked);
    const auto applyDragMode = [this](bool crossing) {
        m_view->setSelectionDragMode(crossing ? HV_QGraphicsView::Crossing : HV_QGraphicsView::Window);
    };
    connect(m_utilities, &ViewUtilitiesWidget::crossingSelectionToggled, m_view, applyDragMode);
    // The signal reports later toggles, so the button's starting state is applied once by hand.
    applyDragMode(m_utilities->crossingSelectionButton()->isChecked());
    connect(m_view, &HV_QGraphicsView::viewTransformChanged, this, &CentralWidget_DocumentView::updateRulers);
    connect(m_view, &HV_QGraphicsView::mouseScenePositionChanged, this,
            &CentralWidget_DocumentView::updateRulerCursor);
    connect(m_view, &HV_QGraphicsView::mouseLeftCanvas, this, &CentralWidget_DocumentView::clearRulerCursor);

    applyCanvasSettings();
}

QWidget *CentralWidget_DocumentView::makeCorner()
{
    auto *corner = new QWidget(this);
    corner->setFixedSize(cornerSize, cornerSize);
    corner->setAutoFillBackground(true);
    QPalette palette = corner->palette();
    palette.setColor(QPalette::Window, cornerColour);
    corner->setPalette(palette);
    return corner;
}

void CentralWidget_DocumentView::setTabBar(QWidget *tabBar)
{
    // Row 3 lies below the bottom ruler and spans all three columns. The settings are applied
    // again because the constructor's pass ran while m_tabBar was still null and could not set the
    // inset.
    if (!tabBar)
        return;
    tabBar->setParent(this);
    m_tabBar = tabBar;
    m_grid->addWidget(tabBar, 3, 0, 1, 3);
    applyCanvasSettings();
}

void CentralWidget_DocumentView::applyCanvasSettings()
{
    const bool topLeft = CanvasSettings::rulersTopLeft();
    const bool bottomRight = CanvasSettings::rulersBottomRight();
    m_view->setGridVisible(CanvasSettings::showGrid());

    const bool animate = CanvasSettings::animateSelection();
    // The flag is process-wide; a scene sets it and re-arms its own ants.
    // Without a document scene on show, a passing one sets the flag.
    if (HV_QGraphicsScene *scene = sceneOf(m_view))
        scene->setSelectionAnimationEnabled(animate);
    else
        HV_QGraphicsScene().setSelectionAnimationEnabled(animate);

    m_topRuler->setVisible(topLeft);
    m_leftRuler->setVisible(topLeft);
    m_topLeftCorner->setVisible(topLeft);
    m_bottomRuler->setVisible(bottomRight);
    m_rightRuler->setVisible(bottomRight);
    m_bottomRightCorner->setVisible(bottomRight);
    // These two corners each touch a ruler of both pairs, so they need both: with just the top and
    // left rulers on, the top-left square is the only one to show.
    m_topRightCorner->setVisible(topLeft && bottomRight);
    m_bottomLeftCorner->setVisible(topLeft && bottomRight);

    // The cast gives null both before a tab bar is set and for a widget of another class; neither
    // gets an inset.
    if (auto *tabs = qobject_cast<DocumentTabBar *>(m_tabBar))
        tabs->setLeftInset(topLeft ? cornerSize : 0);
    updateRulers();
}

void CentralWidget_DocumentView::updateRulers()
{
    // One axis is enough, as the view zooms x and y by the same factor. At 4 px per mm an 800 px
    // wide viewport gives the top and bottom rulers a range of 200 mm.
    const double scale = m_view->transform().m11();
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    // Hidden rulers are fed too, so they are up to date when they are shown.
    for (RulerWidget *ruler : {m_topRuler, m_leftRuler, m_bottomRuler, m_rightRuler})
        ruler->setScale(scale);
    m_topRuler->setRange(visible.left(), visible.width());
    m_bottomRuler->setRange(visible.left(), visible.width());
    m_leftRuler->setRange(visible.top(), visible.height());
    m_rightRuler->setRange(visible.top(), visible.height());
}

void CentralWidget_DocumentView::updateRulerCursor(const QPointF &scenePosMm)
{
    m_topRuler->setCursorPosition(scenePosMm.x());
    m_bottomRuler->setCursorPosition(scenePosMm.x());
    m_leftRuler->setCursorPosition(scenePosMm.y());
    m_rightRuler->setCursorPosition(scenePosMm.y());
}

void CentralWidget_DocumentView::clearRulerCursor()
{
    for (RulerWidget *ruler : {m_topRuler, m_leftRuler, m_bottomRuler, m_rightRuler})
        ruler->clearCursor();
}

void CentralWidget_DocumentView::placeUtilities()
{
    m_utilities->move(scaledForDpi(this, 10), scaledForDpi(this, 10));
    m_utilities->raise();
}

void CentralWidget_DocumentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeUtilities();
}
