#pragma once

#include <QPixmap>
#include <QWidget>

// The round jog control: four arrows on a disc around a centre button. It
// paints itself, lights the arrow under the mouse and the one pressed, and
// reports a completed click (left button pressed and released over the same
// zone) through zonePressed. It knows nothing of machines: whoever places
// it decides what a zone means (the move page's controller jogs Up as -Y,
// Down as +Y, Left as -X and Right as +X).
//
// Geometry, for a pad whose shorter side is s, centred in the widget: the
// centre button reaches s * 5/24 from the centre, the disc s * 10/21; the
// ring between them is cut into four quarters around the axes.
class JogPad : public QWidget
{
    Q_OBJECT

public:
    enum Zone {
        None = 0,  // outside the disc
        Up = 1,
        Down = 2,
        Left = 3,
        Right = 4,
        Centre = 5,
    };
    Q_ENUM(Zone)

    explicit JogPad(QWidget *parent = nullptr);

    // The zone at a point in widget coordinates. Boundaries at exactly 45,
    // 135, 225 and 315 degrees belong to Up, Left, Down and Right.
    Zone zoneAt(const QPoint &point) const;

    double sideLength() const;
    QPointF centrePoint() const;
    double centreRadius() const;
    // How far the stored (left) arrow turns for a zone, clockwise on screen.
    static double zoneAngle(Zone zone);

    Zone hoverZone() const { return m_hoverZone; }
    Zone pressedZone() const { return m_pressedZone; }
    void setHoverZone(Zone zone);

    // Not scaled for the screen's density: the page that places the pad
    // sizes it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void zonePressed(JogPad::Zone zone);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Zone m_hoverZone = None;
    Zone m_pressedZone = None;
    // Any of them is null when its artwork did not load; painting then
    // leaves that element out.
    QPixmap m_arrow;
    QPixmap m_litArrow;
    QPixmap m_arrowShadow;
    QPixmap m_centre;
};
