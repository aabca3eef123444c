/*
 * Draws one handle, picks its cursor and turns mouse drags into calls on the selection box. A
 * press stores the frame, anchor, pivot and grab offset; the moves that follow measure from those
 * stored values, so rounding does not build up from one move to the next. Release commits the
 * transform and clears the stored frame. The pivot handle shares the same events but only moves
 * the pivot.
 */
#include "document/HV_SelectionHandle.h"

#include "document/HV_SelectionBox.h"
#include "document/SelectionFrameGeometry.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QHash>
#include <QPixmap>

#include <array>

namespace {

// The arrow is drawn once for role 0 and turned by a quarter for each further corner; edge middles
// and other roles take the unturned one.
int rotationCursorAngle(int role)
{
    switch (role) {
    case 2:
        return 90;
    case 4:
        return 180;
    case 6:
        return 270;
    default:
        return 0;
    }
}

QCursor buildRotationCursor(int angle)
{
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moves the origin to the pixmap's centre, turns, and moves back, so the arrow rotates in
    // place and stays inside the 28 by 28 pixels.
    painter.translate(14, 14);
    painter.rotate(angle);
    painter.translate(-14, -14);
    const QPolygonF head(QVector<QPointF>{QPointF(17.4282, 3.9378), QPointF(24.8923, 8.8660), QPointF(17.9641, 12.8660)});
    const std::array<QColor, 2> colours{QColor(Qt::white), QColor(110, 110, 110)};
    const std::array<double, 2> arcWidths{5.0, 2.6};
    const std::array<double, 2> headWidths{3.0, 1.0};
    // The wide white pass goes first and the narrower grey one covers its middle, leaving a white
    // rim of (5.0 - 2.6) / 2 = 1.2 pixels on each side of the arc, which shows on dark drawings.
    for (int pass = 0; pass < 2; ++pass) {
        painter.setPen(QPen(colours[pass], arcWidths[pass], Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // this one starts at 130 degrees and sweeps 260, ending at 30 beside the arrow head.
        painter.drawArc(QRectF(6, 6, 16, 16), 130 * 16, 260 * 16);
        painter.setPen(QPen(colours[pass], headWidths[pass], Qt::SolidLine, Qt::SquareCap));
        painter.setBrush(colours[pass]);
        painter.drawPolygon(head);
    }
    painter.end();
    return QCursor(pixmap, 14, 14);
}

// Built once per angle and kept for the life of the process.
const QCursor &rotationCursor(int angle)
{
    static QHash<int, QCursor> cursors;
    auto it = cursors.find(angle);
    if (it == cursors.end())
        it = cursors.insert(angle, buildRotationCursor(angle));
    return *it;
}

// Opposite handles have roles four apart and share a cursor, as both scale along the same line.
Qt::CursorShape scaleCursor(int role)
{
    switch (role) {
    case 0:
    case 4:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeAllCursor;
    }
}

} // namespace

HV_SelectionHandle::HV_SelectionHandle(int role, HV_SelectionBox *frame)
    : QGraphicsItem(frame)
    , m_frame(frame)
    , m_role(role)
{
    setZValue(1002);
    setFlag(ItemIgnoresTransformations, true);
    setAcceptHoverEvents(true);
}

QRectF HV_SelectionHandle::boundingRect() const
{
    // In device pixels, since the item ignores transformations. The painted box with its pen
    // reaches 4 from the centre; the rest leaves room for antialiasing and, through the default
    // shape(), makes the handle easier to grab.
    return {-5.5, -5.5, 11, 11};
}

void HV_SelectionHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QColor(90, 90, 90), 1.0));
    // The reference colour is tested first, so a reference handle stays red under the pointer.
    if (m_frame->referenceHandle() == this)
        painter->setBrush(QColor(250, 0, 0));
    else if (m_hovered)
        painter->setBrush(QColor(57, 72, 238));
    else
        painter->setBrush(QColor(150, 150, 150));
    const QRectF box(-3.5, -3.5, 7, 7);
    if (m_frame->handleMode() == 1)
        painter->drawEllipse(box);
    else
        painter->drawRect(box);
}

void HV_SelectionHandle::updateCursor()
{
    if (m_role == pivotHandleRole)
        setCursor(Qt::SizeAllCursor);
    else if (m_frame->handleMode() == 1)
        setCursor(rotationCursor(rotationCursorAngle(m_role)));
    else
        setCursor(scaleCursor(m_role));
}

void HV_SelectionHandle::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    m_hovered = true;
    updateCursor();
    update();
    QGraphicsItem::hoverEnterEvent(event);
}

void HV_SelectionHandle::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // Repeated on each move because the handle mode can change while the pointer is over the
    // handle.
    updateCursor();
    QGraphicsItem::hoverMoveEvent(event);
}

void HV_SelectionHandle::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    m_hovered = false;
    unsetCursor();
    update();
    QGraphicsItem::hoverLeaveEvent(event);
}

void HV_SelectionHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pivotDrag = m_role == pivotHandleRole;
    if (m_pivotDrag) {
        m_rotating = false;
    } else {
        m_rotating = m_frame->handleMode() == 1;
        // Opens the transform before the frame is read; the anchor and handle position below are
        // then taken from that one copy.
        m_frame->beginTransform();
        m_pressFrame = m_frame->dragFrame();
        m_pressAnchor = handleRoleOpposite(m_pressFrame, m_role);
        m_pressPosition = handleRolePoint(m_pressFrame, m_role);
        m_pressPivot = m_frame->pivotPoint();
        // Keeps the handle from jumping to the pointer. Grabbed at (103, 52) with the handle at
        // (100, 50), the offset is (3, 2), and a move to (113, 52) gives the point (110, 50).
        m_grabOffset = event->scenePos() - m_pressPosition;
    }
    event->accept();
}

void HV_SelectionHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_pivotDrag) {
        m_frame->movePivotTo(event->scenePos());
        event->accept();
        return;
    }
    // With no extent there is nothing to scale or rotate. Release resets the stored frame to this
    // state too.
    if (m_pressFrame.width() == 0.0 && m_pressFrame.height() == 0.0)
        return;
    const QPointF point = event->scenePos() - m_grabOffset;
    if (m_rotating) {
        m_frame->rotateBy(m_pressPosition, point, false);
    } else {
        // Modifiers are read anew on each move, so Alt can switch between pivot and opposite
        // point, and Shift can free the proportions, in the middle of a drag.
        const QPointF anchor = (event->modifiers() & Qt::AltModifier) ? m_pressPivot : m_pressAnchor;
        m_frame->scaleBy(anchor, m_pressPosition, point, !(event->modifiers() & Qt::ShiftModifier));
    }
    event->accept();
}

void HV_SelectionHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // A pivot drag never called beginTransform(), so it has nothing to commit.
    if (!m_pivotDrag)
        m_frame->commitTransform(QString());
    m_pressFrame = QRectF();
    m_rotating = false;
    m_pivotDrag = false;
    event->accept();
}

void HV_SelectionHandle::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // Any handle, the pivot included, becomes the reference; on the pivot a double-click also
    // resets its position.
    m_frame->setReferenceHandle(this);
    if (m_role == pivotHandleRole)
        m_frame->resetPivot();
    update();
    event->accept();
}
