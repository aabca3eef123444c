/*
 * Draws a crosshair, a zone box and a marker over whatever the label itself shows, be it a picture
 * or a message. The setters only store state and ask for a repaint, so paintEvent draws from the
 * values set last, and several changes before the next paint cost one paint. The zone box is
 * worked out afresh from the current widget size on each call of zoneRect, while the marker stays
 * at the coordinates it was given and does not move on a resize.
 */
#include "camera/CameraPreview.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QSizePolicy>

namespace {

QPen cameraOverlayPen(const QColor &colour, int width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width in device pixels even if the painter is given a scaling
    // transform.
    pen.setCosmetic(true);
    return pen;
}

// One axis of the zone box: the requested length cut to what fits inside
// the 8-pixel margins, at least 20, centred on the crosshair's line.
void cameraZoneSpan(int extent, int requested, int *start, int *length)
{
    // For an extent of 220 and a request of 120, avail is 204, size 120 and start 109 - 60 = 49.
    // An extent of 30 leaves avail at 14, so the size is 20 whatever was requested.
    const int avail = extent - 16;
    int size = 20;
    if (avail > 20)
        size = requested > avail ? avail : (requested > 20 ? requested : 20);
    const int offset = -(size / 2);
    *start = (extent - 1) / 2 + offset;
    *length = size;
}

} // namespace

CameraPreview::CameraPreview(QWidget *parent, bool dark)
    : QLabel(parent)
    , m_dark(dark)
{
    setMinimumSize(220, 150);
    setAlignment(Qt::AlignCenter);
    setScaledContents(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setObjectName(QStringLiteral("cameraPreview"));
    const QString font = QStringLiteral("Inter");
    if (m_dark) {
        setStyleSheet(QStringLiteral("QLabel#cameraPreview{background:#0B0F14;border:1px solid #2E3A40;"
                                     "border-radius:10px;color:#C9D3E0;font:normal bold 14px '%1';}")
                          .arg(font));
    } else {
        setStyleSheet(QStringLiteral("QLabel#cameraPreview{background:#EEF2F6;border:1px solid %1;"
                                     "border-radius:10px;color:%2;font:normal normal 12px '%3';}")
                          .arg(QStringLiteral("#E4E7EC"), QStringLiteral("#3C4450"), font));
    }
    showMessage(tr("Camera preview"));
}

void CameraPreview::showMessage(const QString &text)
{
    // Zone and marker state is left alone, so visible overlays are painted over the message too.
    clear();
    setText(text);
}

void CameraPreview::setZoneVisible(bool visible)
{
    m_zoneVisible = visible;
    update();
}

void CameraPreview::setZoneSize(const QSize &size)
{
    m_zoneSize = size;
    update();
}

QRect CameraPreview::zoneRect() const
{
    int left = 0;
    int top = 0;
    int w = 0;
    int h = 0;
    cameraZoneSpan(width(), m_zoneSize.width(), &left, &w);
    cameraZoneSpan(height(), m_zoneSize.height(), &top, &h);
    return QRect(left, top, w, h);
}

void CameraPreview::setMarker(const QPointF &centre, double radius, bool visible)
{
    m_markerCentre = centre;
    m_markerRadius = radius;
    m_markerVisible = visible;
    // Both marker setters write this flag, so the later call decides the shape.
    m_markerIsCross = false;
    update();
}

void CameraPreview::setCrossMarker(const QPointF &centre, bool visible)
{
    m_markerCentre = centre;
    m_markerRadius = 0.0;
    m_markerVisible = visible;
    m_markerIsCross = true;
    update();
}

int CameraPreview::heightForWidth(int width) const
{
    // Qt reads -1 as no preferred height; otherwise a width of 220 gives 165.
    return m_dark ? -1 : width * 3 / 4;
}

bool CameraPreview::hasHeightForWidth() const
{
    return !m_dark;
}

void CameraPreview::paintEvent(QPaintEvent *event)
{
    // The base class paints first, which puts the overlays on top, and it must be done before this
    // method opens its own painter on the widget.
    QLabel::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const int w = width();
    const int h = height();
    painter.setPen(cameraOverlayPen(QColor(214, 74, 74, 190), 1));
    // The integer centre (h - 1) / 2 is the one cameraZoneSpan uses; changing one alone would
    // shift the box off the crosshair.
    painter.drawLine(QPoint(8, (h - 1) / 2), QPoint((w - 1) - 8, (h - 1) / 2));
    painter.drawLine(QPoint((w - 1) / 2, 8), QPoint((w - 1) / 2, (h - 1) - 8));

    if (m_zoneVisible) {
        painter.setPen(cameraOverlayPen(QColor(40, 200, 80, 220), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(zoneRect());
    }

    if (m_markerVisible) {
        painter.setPen(cameraOverlayPen(QColor(QStringLiteral("#1A73E8")), 2));
        painter.setBrush(Qt::NoBrush);
        const double x = m_markerCentre.x();
        const double y = m_markerCentre.y();
        const double r = m_markerRadius;
        // The arms reach the ring's edge here, while the small cross has fixed arms of 6 pixels.
        if (!m_markerIsCross && r > 0.0) {
            painter.drawEllipse(QRectF(x - r, y - r, 2 * r, 2 * r));
            painter.drawLine(QLineF(x - r, y, x + r, y));
            painter.drawLine(QLineF(x, y - r, x, y + r));
        } else {
            painter.drawLine(QLineF(x - 6, y, x + 6, y));
            painter.drawLine(QLineF(x, y - 6, x, y + 6));
        }
    }
}
