/*
 * Lays numbered colour swatches out in a grid that adapts to the widget's width. swatchRect() is
 * the one source of geometry: painting and hit testing both use it, so what is drawn and what
 * reacts to the mouse agree. The mouse handlers turn positions into indices, and paintEvent()
 * reads the hover index and the used list that they and setUsedPalettes() leave behind.
 */
#include "view/panels/CutPaletteBar.h"

#include "document/LayerPalette.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int swatchSize = 26;
constexpr int pitch = 33;
constexpr int firstRowTop = 4;
constexpr int minColumns = 10;
constexpr int hintWidth = 339;
constexpr int barMinimumHeight = 34;

const QColor darkNumber(0x1F, 0x29, 0x37);
const QColor usedRing(0x1A, 0x73, 0xE8);
const QColor hoverRing(0x3C, 0x44, 0x50);

} // namespace

CutPaletteBar::CutPaletteBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cutPaletteBar"));
    // Moves must arrive without a pressed button for the hover ring to work.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(barMinimumHeight);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#cutPaletteBar{background:%1;border:0px;border-top:1px solid %2;}")
                      .arg(QStringLiteral("#F7F8FA"), QStringLiteral("#E4E7EC")));
}

int CutPaletteBar::columnCount() const
{
    const int w = width();
    // At 1032 px the division below would give 31 columns, more than there are swatches. Beyond
    // that width, and below 17 px, a single row is assumed. A width of 339 gives (339 - 9) / 33 =
    // 10 columns.
    if (w < 17 || w > 1031)
        return paletteSize;
    return std::max(minColumns, (w - 9) / pitch);
}

int CutPaletteBar::leftMargin(int columns) const
{
    // The last column has no gap after it: 10 columns take 330 - 7 = 323 px. At a width of 339 the
    // spare 16 px are too few to centre, so the margin is 8.
    const int grid = pitch * columns - (pitch - swatchSize);
    const int spare = width() - grid;
    return spare > 17 ? spare / 2 : 8;
}

QRect CutPaletteBar::swatchRect(int index) const
{
    const int columns = columnCount();
    return QRect(leftMargin(columns) + (index % columns) * pitch, firstRowTop + (index / columns) * pitch,
                 swatchSize, swatchSize);
}

int CutPaletteBar::swatchAt(const QPointF &point) const
{
    const QPoint p = point.toPoint();
    for (int i = 0; i < paletteSize; ++i) {
        if (swatchRect(i).contains(p))
            return i;
    }
    return -1;
}

QSize CutPaletteBar::sizeHint() const
{
    const int columns = columnCount();
    // Rounds up, so a part-filled row counts: 30 swatches in 20 columns need 2 rows and a height
    // of 67.
    const int rows = (paletteSize + columns - 1) / columns;
    return QSize(hintWidth, rows * pitch + 1);
}

void CutPaletteBar::setUsedPalettes(const QList<int> &indices)
{
    // Brought into one form before comparing, so order and repeats cause no repaint: 5, 2, 5, 31
    // becomes 2, 5.
    QList<int> used;
    for (int index : indices) {
        if (index >= 0 && index < paletteSize && !used.contains(index))
            used.append(index);
    }
    std::sort(used.begin(), used.end());
    if (used == m_usedPalettes)
        return;
    m_usedPalettes = used;
    update();
}

void CutPaletteBar::mousePressEvent(QMouseEvent *event)
{
    const int index = swatchAt(event->localPos());
    if (index >= 0) {
        emit paletteIndexClicked(index);
        return;
    }
    // The base class ignores the event, so a press between swatches goes on to the parent.
    QWidget::mousePressEvent(event);
}

void CutPaletteBar::mouseMoveEvent(QMouseEvent *event)
{
    const int index = swatchAt(event->localPos());
    if (index != m_hoverIndex) {
        m_hoverIndex = index;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CutPaletteBar::leaveEvent(QEvent *event)
{
    m_hoverIndex = -1;
    update();
    QWidget::leaveEvent(event);
}

void CutPaletteBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The preferred height depends on the width through the column count, so the parent layout has
    // to ask again.
    updateGeometry();
}

void CutPaletteBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(11);
    font.setWeight(75);
    painter.setFont(font);
    for (int i = 0; i < paletteSize; ++i) {
        const QRect r = swatchRect(i);
        const QColor colour = layerColor(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(r, 4, 4);

        // The number is dark on light swatches and white on the others.
        painter.setPen(colour.lightness() > 139 ? darkNumber : QColor(Qt::white));
        painter.drawText(r, Qt::AlignCenter, layerName(i));

        painter.setBrush(Qt::NoBrush);
        // A used swatch under the mouse keeps its used ring and gets no hover ring. Both rings lie
        // outside the swatch, within the 7 px gap.
        if (m_usedPalettes.contains(i)) {
            painter.setPen(QPen(usedRing, 2));
            painter.drawRoundedRect(QRect(r.left() - 2, r.top() - 2, 30, 30), 6, 6);
        } else if (i == m_hoverIndex) {
            painter.setPen(QPen(hoverRing, 1));
            painter.drawRoundedRect(QRect(r.left() - 1, r.top() - 1, 28, 28), 5, 5);
        }
    }
}
