#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPoint>

class QToolButton;

// The base of the small anchored pop-up cards: a frameless translucent
// pop-up window that paints a white rounded card with a soft shadow inside a
// transparent band (12 left and right, 10 top, 14 bottom), places the card's
// top-right corner at an anchor while keeping the window on its screen, and
// makes the cards' round icon buttons. Subclasses keep their content inside
// the band with their contents margins.
class PopupSurface : public QFrame
{
    Q_OBJECT

public:
    explicit PopupSurface(QWidget *parent = nullptr);

    // Measures, places and shows the pop-up; the anchor is in global
    // coordinates, where the card's top-right corner should rest.
    void showAt(const QPoint &anchor);

    // A flat round button of the glyph; sizes scale with the parent's DPI
    // (not at all without a parent).
    static QToolButton *makeIconButton(int glyph, const QString &toolTip, QWidget *parent, const QColor &colour,
                                       int size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeAt(const QPoint &anchor);
};

// The glyph in the colour on a transparent square of the given final size.
QPixmap popupGlyphPixmap(int glyph, const QColor &colour, int size);
