#include "app/SplashArtwork.h"

#include <QPainter>

SplashArtwork::SplashArtwork(const QPixmap &artwork, QWidget *parent)
    : QLabel(parent)
    , m_artwork(artwork)
{
}

void SplashArtwork::paintEvent(QPaintEvent *)
{
    if (m_artwork.isNull() || m_artwork.width() <= hiddenLeftColumns || rect().isEmpty())
        return;
    // The engraving's fine lines shimmer when a painter shrinks them on the
    // fly; an averaged copy at the label's size keeps them clean.
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.size() != target) {
        const QRect source(hiddenLeftColumns, 0, m_artwork.width() - hiddenLeftColumns, m_artwork.height());
        m_scaled = m_artwork.copy(source).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_scaled);
}
