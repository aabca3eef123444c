/*
 * Paints a round pad of four arrows and a centre button and turns mouse positions into zones.
 * zoneAt is the single hit test: moving the mouse stores its result as the hover zone, pressing
 * stores it as the pressed zone, and releasing compares the two ends of the click. Painting reads
 * just those two stored zones and the pixmaps made in the constructor. It works in a fixed
 * 168-unit frame, whose radii must agree with the ratios zoneAt uses on the real size.
 */
#include "machine/panels/JogPad.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <vector>

namespace {

// The drawing is designed in a square frame of this side, centred on the
// widget's centre and scaled to its shorter side.
constexpr double jogFrameSide = 168.0;
// In the 168-unit frame these give radii of 35 and 80, the sizes paintEvent draws. Changing a
// ratio without the drawing would make clicks miss what is seen.
constexpr double jogCentreRatio = 5.0 / 24.0;
constexpr double jogDiscRatio = 10.0 / 21.0;
// Room around the arrow for its blurred shadow.
constexpr int jogShadowMargin = 6;
constexpr int jogCentreSide = 69;

// Three passes of a five-wide box blur, across and then down, approach a
// Gaussian soft enough for a shadow; edges repeat their last cell.
QPixmap blurredArrowShadow(const QPixmap &arrow)
{
    // This format makes each pixel a plain QRgb, which the scan line cast below relies on.
    const QImage image = arrow.toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Each pass spreads the alpha by two cells, so three passes reach six, exactly the margin; a
    // wider blur needs a wider margin.
    const int width = w + 2 * jogShadowMargin;
    const int height = h + 2 * jogShadowMargin;
    std::vector<float> a(size_t(width) * size_t(height), 0.0f);
    std::vector<float> b(a.size(), 0.0f);
    const auto at = [width](int x, int y) { return size_t(y) * size_t(width) + size_t(x); };
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[at(x + jogShadowMargin, y + jogShadowMargin)] = qAlpha(line[x]) / 255.0f;
    }
    // The pass across reads a and writes b, the pass down reads b and writes back to a, so the
    // result is in a after every pass. Blurring within one buffer would mix in cells already
    // averaged.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                float sum = 0.0f;
                for (int k = -2; k <= 2; ++k)
                    sum += a[at(qBound(0, x + k, width - 1), y)];
                b[at(x, y)] = sum / 5.0f;
            }
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                float sum = 0.0f;
                for (int k = -2; k <= 2; ++k)
                    sum += b[at(x, qBound(0, y + k, height - 1))];
                a[at(x, y)] = sum / 5.0f;
            }
        }
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = qBound(0, int(std::lround(a[at(x, y)] * 255.0f)), 255);
            // The image format expects colours already multiplied by alpha, hence qPremultiply.
            line[x] = qPremultiply(qRgba(15, 23, 42, alpha));
        }
    }
    return QPixmap::fromImage(shadow);
}

QPixmap roundCentreCut(const QPixmap &background)
{
    QPixmap centre(jogCentreSide, jogCentreSide);
    centre.fill(Qt::transparent);
    QPainter painter(&centre);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, jogCentreSide, jogCentreSide));
    painter.setClipPath(clip);
    // The negative offset brings the background's pixel (45, 45) to the corner, so the cut shows
    // its pixels 45 to 113 both ways.
    painter.drawPixmap(-45, -45, background);
    return centre;
}

} // namespace

JogPad::JogPad(QWidget *parent)
    : QWidget(parent)
{
    // Zones also travel through queued connections and signal spies.
    qRegisterMetaType<JogPad::Zone>();
    // Without tracking, move events arrive only while a button is held, and nothing would light up
    // on hover.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);

    m_arrow = QPixmap(QStringLiteral(":/machinePanel_light/arrow_0.png"));
    m_litArrow = QPixmap(QStringLiteral(":/machinePanel_light/arrow_1.png"));
    if (!m_arrow.isNull())
        m_arrowShadow = blurredArrowShadow(m_arrow);
    const QPixmap background(QStringLiteral(":/machinePanel_light/moveControlBG.png"));
    if (!background.isNull())
        m_centre = roundCentreCut(background);
}

double JogPad::sideLength() const
{
    return double(qMin(width(), height()));
}

QPointF JogPad::centrePoint() const
{
    return QPointF(width() * 0.5, height() * 0.5);
}

double JogPad::centreRadius() const
{
    return sideLength() * jogCentreRatio;
}

// Both radii belong to the inner zone. On a pad of side 210 the centre reaches 43.75 pixels and
// the disc 100, so a point 85 above the middle has ux 0 and uy 85, fails the Right test and is Up.
JogPad::Zone JogPad::zoneAt(const QPoint &point) const
{
    const double side = sideLength();
    const double dx = point.x() - width() * 0.5;
    const double dy = point.y() - height() * 0.5;
    const double distance = std::hypot(dx, dy);
    if (distance <= side * jogCentreRatio)
        return Centre;
    if (distance > side * jogDiscRatio)
        return None;
    // Quarters [315, 45), [45, 135), [135, 225) and [225, 315) degrees,
    // counter-clockwise from the right. Compared without angles, so that a
    // point on a diagonal lands in its quarter exactly rather than by the
    // rounding of an arc tangent.
    const double ux = dx;
    // Screen y grows downwards, so it is flipped to measure the quarters counter-clockwise.
    const double uy = -dy;
    if (uy < ux && uy >= -ux)
        return Right;
    if (uy >= ux && uy > -ux)
        return Up;
    if (uy <= -ux && uy > ux)
        return Left;
    return Down;
}

double JogPad::zoneAngle(Zone zone)
{
    // None and Centre fall to 0 together with Left, whose arrow is drawn as stored.
    switch (zone) {
    case Up: return 90.0;
    case Down: return 270.0;
    case Right: return 180.0;
    default: return 0.0;
    }
}

void JogPad::setHoverZone(Zone zone)
{
    // Mouse moves arrive in quick succession; repainting is needed just when the zone changes.
    if (zone == m_hoverZone)
        return;
    m_hoverZone = zone;
    update();
}

QSize JogPad::sizeHint() const
{
    return QSize(210, 210);
}

QSize JogPad::minimumSizeHint() const
{
    return QSize(150, 150);
}

void JogPad::mouseMoveEvent(QMouseEvent *event)
{
    setHoverZone(zoneAt(event->pos()));
}

void JogPad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressedZone = zoneAt(event->pos());
    update();
}

void JogPad::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The zone is copied and the member cleared before the signal, so a receiver asking for
    // pressedZone gets None. A press outside the disc stored None and ends without a signal.
    const Zone pressed = m_pressedZone;
    m_pressedZone = None;
    update();
    if (pressed != None && zoneAt(event->pos()) == pressed)
        emit zonePressed(pressed);
}

void JogPad::leaveEvent(QEvent *event)
{
    // Clearing the pressed zone too means that a release arriving after the leave reports no
    // click.
    m_hoverZone = None;
    m_pressedZone = None;
    update();
    QWidget::leaveEvent(event);
}

void JogPad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!isEnabled())
        painter.setOpacity(0.65);
    // From here the origin is the pad's centre and one unit is 1/168 of the shorter side. On a
    // 210-pixel pad the scale is 1.25, and the disc's 80 units become 100 pixels.
    painter.translate(centrePoint());
    const double scale = sideLength() / jogFrameSide;
    painter.scale(scale, scale);

    // The disc with its soft shadow.
    painter.setPen(Qt::NoPen);
    // The gradient has the same centre and radius as the ellipse below, so it fades to nothing
    // exactly at the rim; most of its solid part is covered by the disc.
    QRadialGradient discShadow(QPointF(0, 2.5), 86);
    discShadow.setColorAt(0.8902325581395348, QColor(15, 23, 42, 34));
    discShadow.setColorAt(1.0, QColor(15, 23, 42, 0));
    painter.setBrush(discShadow);
    painter.drawEllipse(QRectF(-86, -83.5, 172, 172));
    QLinearGradient discFace(QPointF(0, -80), QPointF(0, 80));
    discFace.setColorAt(0.0, QColor(0xEF, 0xF1, 0xF4));
    discFace.setColorAt(1.0, QColor(0xE3, 0xE7, 0xEC));
    painter.setBrush(discFace);
    painter.setPen(QPen(QColor(0xD9, 0xDE, 0xE4), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawEllipse(QRectF(-80, -80, 160, 160));

    // The arrows; offsets come before the turn so that they always point
    // down the screen.
    if (!m_arrow.isNull()) {
        for (const Zone zone : {Left, Up, Right, Down}) {
            const bool pressedHere = m_pressedZone == zone;
            // While a zone is held, hover lights nothing else, even if the mouse drifts over
            // another arrow.
            const bool lit = (m_hoverZone == zone && m_pressedZone == None) || pressedHere;
            if (!m_arrowShadow.isNull()) {
                painter.save();
                painter.translate(0, pressedHere ? 0.8 : 2.4);
                painter.rotate(zoneAngle(zone));
                // Multiplied rather than set, so that a disabled pad's 0.65 still counts: 0.65 *
                // 0.38 gives about 0.25.
                painter.setOpacity(painter.opacity() * (pressedHere ? 0.22 : 0.38));
                // The arrow's own corner less the six-pixel shadow margin: -71.8 - 6 and -48 - 6.
                painter.drawPixmap(QPointF(-77.8, -54), m_arrowShadow);
                painter.restore();
            }
            painter.save();
            if (pressedHere)
                painter.translate(0, 0.6);
            painter.rotate(zoneAngle(zone));
            painter.drawPixmap(QPointF(-71.8, -48), lit && !m_litArrow.isNull() ? m_litArrow : m_arrow);
            painter.restore();
        }
    }

    // The centre button.
    painter.setPen(Qt::NoPen);
    // Drawn after the arrows, so the button and its shadow lie over their inner ends.
    QRadialGradient centreShadow(QPointF(0, 4), 42);
    centreShadow.setColorAt(0.7533333333333334, QColor(6, 40, 42, 70));
    centreShadow.setColorAt(1.0, QColor(6, 40, 42, 0));
    painter.setBrush(centreShadow);
    painter.drawEllipse(QRectF(-42, -38, 84, 84));
    if (!m_centre.isNull()) {
        // Stretches the 69-pixel cut to 70 units, the button's full diameter.
        const double side = m_centre.width() * 70.0 / 69.0;
        painter.drawPixmap(QRectF(-side / 2, -side / 2, side, side), m_centre, QRectF(m_centre.rect()));
    }
    const bool centrePressed = m_pressedZone == Centre;
    if ((m_hoverZone == Centre && m_pressedZone == None) || centrePressed) {
        // A translucent veil over the button, dark when pressed and light on hover.
        painter.setBrush(centrePressed ? QColor(6, 60, 62, 46) : QColor(255, 255, 255, 40));
        painter.drawEllipse(QRectF(-35, -35, 70, 70));
    }
}
