#include "app/SplashArtwork.h"

#include <QPainter>

SplashArtwork::SplashArtwork(const QPixmap &artwork, QWidget *parent)
    : QLabel(parent)
    , m_artwork(artwork)
{
}

void SplashArtwork::paintEvent(QPaintEvent *)
{
    if (m_artwork.isNull() || m_artwork.width() <= hiddenLeftColumns)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect source(hiddenLeftColumns, 0, m_artwork.width() - hiddenLeftColumns, m_artwork.height());
    painter.drawPixmap(rect(), m_artwork, source);
}
