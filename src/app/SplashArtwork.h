#pragma once

#include <QLabel>
#include <QPixmap>

// The splash screen's illustration: the right-hand part of its picture,
// scaled smoothly onto the whole label.
class SplashArtwork : public QLabel
{
    Q_OBJECT

public:
    explicit SplashArtwork(const QPixmap &artwork, QWidget *parent = nullptr);

    // Pixmap columns left of this are covered by the card's text and never shown.
    static constexpr int hiddenLeftColumns = 477;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_artwork;
    QPixmap m_scaled;
};
